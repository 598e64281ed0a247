#include "testing/postfixserver.h"
#include "testing/filebytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <sys/stat.h>

namespace {

// Enough for a slow machine; Postfix greets within a second.
constexpr int startWaitMs = 30000;
// start() looks for the master program here, so a system that keeps it elsewhere counts as one
// without Postfix.
const QString daemonDirectory = QStringLiteral("/usr/lib/postfix/sbin");

// Whether a server on 127.0.0.1:25 greets with 220.
bool greets()
{
    // A fresh connection for each try, with waits of a second at a time, so that a server not yet
    // listening costs little and the caller can ask again.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), 25);
    if (!socket.waitForConnected(1000))
        return false;
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(1000))
            return false;
    const bool ready = socket.readLine().startsWith("220");
    // Closes the dialogue the way SMTP expects; the reply is not awaited, since the answer is
    // already known.
    socket.write("QUIT\r\n");
    socket.waitForBytesWritten(1000);
    return ready;
}

}  // namespace

PostfixServer::PostfixServer(const QString &relayHost, const QStringList &settings)
    : relayHost_(relayHost), settings_(settings)
{
}

PostfixServer::~PostfixServer()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Closing the input comes first and the script has 20 seconds to end by itself; killing it is
    // the last resort.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(20000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool PostfixServer::start(QString *error)
{
    // Checked first, so that a machine without Postfix gets a clear error before anything is
    // written or run.
    if (!QFile::exists(daemonDirectory + QStringLiteral("/master"))) {
        *error = QStringLiteral("Postfix is not installed (no %1/master); scripts/setup.sh installs it")
                     .arg(daemonDirectory);
        return false;
    }
    if (!dir_.isValid()) {
        *error = QStringLiteral("no temporary directory for Postfix");
        return false;
    }
    // Postfix's processes run as its own user, which must reach the
    // directories under the test's.
    ::chmod(QFile::encodeName(dir_.path()).constData(), 0755);
    const QString config = dir_.filePath(QStringLiteral("etc"));
    // The data and queue paths must be the ones that main.cf names below.
    for (const QString &path : {config, dir_.filePath(QStringLiteral("data")), dir_.filePath(QStringLiteral("queue"))}) {
        if (!QDir().mkpath(path)) {
            *error = QStringLiteral("cannot make ") + path;
            return false;
        }
    }
    // The relay is a remote client to this Postfix (no header rewriting for
    // it, so a mail without a Message-ID or Date stays without), every
    // address is relayed to the test's host, and no name is looked up.
    QStringList mainCf{
        "compatibility_level = 3.6",
        "queue_directory = " + dir_.filePath("queue"),
        "data_directory = " + dir_.filePath("data"),
        "maillog_file = " + dir_.filePath("maillog"),
        "maillog_file_prefixes = " + dir_.path(),
        "myhostname = mx.nelta.test",
        "inet_interfaces = 127.0.0.1",
        "inet_protocols = ipv4",
        "mynetworks = 127.0.0.0/8",
        "mydestination =",
        "relayhost = [" + relayHost_ + "]:25",
        "local_header_rewrite_clients =",
        "alias_maps =",
        "alias_database =",
        "smtp_dns_support_level = disabled",
    };
    // Postfix keeps the last value given for a parameter, so the test's settings, added at the
    // end, override those above.
    mainCf << settings_;
    // join() puts line feeds between the lines, so the last one needs its own.
    if (!writeFileBytes(config + QStringLiteral("/main.cf"), mainCf.join('\n').toUtf8() + '\n')) {
        *error = QStringLiteral("cannot write the configuration in ") + config;
        return false;
    }

    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(HALVEX_TEST_PYTHON), {QStringLiteral(HALVEX_POSTFIX_SCRIPT), config});
    if (!process_.waitForStarted(startWaitMs)) {
        *error = QStringLiteral("postfixserver.py: ") + process_.errorString();
        return false;
    }
    // The arrival of a line is what counts here; its text is not looked at. The error carries the
    // mail log, which may still be empty.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(startWaitMs)) {
            *error = QStringLiteral("Postfix did not start: ") + log();
            return false;
        }
    }
    const QDeadlineTimer deadline(startWaitMs);
    // The script's line does not show that the SMTP port answers, so the port itself is tried
    // until it greets. The deadline is tested between tries, so the last one may run past it; a
    // script that has ended stops the loop at once.
    while (!greets()) {
        if (deadline.hasExpired() || process_.state() == QProcess::NotRunning) {
            *error = QStringLiteral("Postfix does not greet on 127.0.0.1:25: ") + log()
                     + QString::fromUtf8(readFileBytes(config + QStringLiteral("/master.out")));
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

QString PostfixServer::log() const
{
    // The path is the one main.cf gives as maillog_file; before Postfix writes there the result is
    // empty.
    return QString::fromUtf8(readFileBytes(dir_.filePath(QStringLiteral("maillog"))));
}
