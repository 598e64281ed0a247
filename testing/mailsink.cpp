/*
 * Runs a Python mail peer as a child process and reads back what it saves. start() turns the
 * behaviour into command-line options and waits for the child to say it is ready; from then on the
 * two sides meet in the temporary directory, where the child leaves one JSON file for a message
 * and a file that counts connections. take() and waitFor() share taken_, the number of files
 * already handed out.
 */
#include "testing/mailsink.h"
#include "testing/filebytes.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

namespace {

// Enough for a slow machine; the peer is ready in well under a second.
constexpr int startWaitMs = 30000;

// A value that is no array gives an empty list; an item that is no string becomes an empty one, so
// the others keep their places.
QStringList strings(const QJsonValue &value)
{
    QStringList list;
    for (const QJsonValue &item : value.toArray())
        list << item.toString();
    return list;
}

}  // namespace

QString ReceivedMail::header(const QString &name) const
{
    // value() gives an empty string for a missing name or value, where at() would need the element
    // to exist.
    for (const QStringList &field : headers)
        if (field.value(0).compare(name, Qt::CaseInsensitive) == 0)
            return field.value(1).trimmed();
    return QStringLiteral("(none)");
}

MailSink::MailSink(const QString &host, const MailSinkBehaviour &behaviour) : host_(host), behaviour_(behaviour) {}

MailSink::~MailSink()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // The child gets five seconds to end by itself once its input is closed, then it is killed.
    // This body runs before the members are destroyed, so the child is gone before its directory
    // is removed.
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished();
    }
}

bool MailSink::start(QString *error)
{
    // The directory is made with the object, but a failure to make it can be reported first here.
    if (!dir_.isValid()) {
        *error = QStringLiteral("no temporary directory for the mail sink");
        return false;
    }
    QStringList args{QStringLiteral(HALVEX_MAILSINK_SCRIPT), dir_.path(), host_};
    // Options are passed on just where the behaviour departs from the plain server; stallSeconds
    // has no effect without stallAt.
    if (behaviour_.refuseRcptOf > 0)
        args << QStringLiteral("--refuse-rcpt") << QString::number(behaviour_.refuseRcptOf);
    if (behaviour_.refuseDataOf > 0)
        args << QStringLiteral("--refuse-data") << QString::number(behaviour_.refuseDataOf);
    if (!behaviour_.stallAt.isEmpty())
        args << QStringLiteral("--stall") << behaviour_.stallAt << QStringLiteral("--stall-seconds")
             << QString::number(behaviour_.stallSeconds);
    if (!behaviour_.smtpUtf8)
        args << QStringLiteral("--no-smtputf8");
    // The child's error output goes to the test's own, which leaves standard output for the ready
    // line alone.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(HALVEX_TEST_PYTHON), args);
    if (!process_.waitForStarted(startWaitMs)) {
        *error = QStringLiteral("mail sink: ") + process_.errorString();
        return false;
    }
    // Data may arrive in part of a line, hence the loop. The limit holds for one wait, not for the
    // whole loop, and a child that exits early ends the wait as well.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(startWaitMs)) {
            *error = QStringLiteral("mail sink on ") + host_ + QStringLiteral(":25 did not get ready (")
                     + process_.errorString() + QLatin1Char(')');
            return false;
        }
    }
    const QByteArray line = process_.readLine().trimmed();
    if (line != "ready") {
        *error = QStringLiteral("mail sink said: ") + QString::fromUtf8(line);
        return false;
    }
    return true;
}

QList<ReceivedMail> MailSink::take()
{
    QList<ReceivedMail> mails;
    // Sorting by name is what gives the order of arrival, and taken_ is an index into this list:
    // new files must sort after the old ones. With taken_ at 2 and five files, indexes 2 to 4 are
    // read and taken_ becomes 5.
    const QStringList names = QDir(dir_.path()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name);
    for (int i = taken_; i < names.size(); ++i) {
        const QJsonObject record = QJsonDocument::fromJson(readFileBytes(dir_.filePath(names.at(i)))).object();
        ReceivedMail mail;
        mail.accepted = record[QLatin1String("accepted")].toBool();
        mail.clientPort = record[QLatin1String("clientPort")].toInt();
        mail.mailFrom = record[QLatin1String("mailFrom")].toString();
        mail.mailOptions = strings(record[QLatin1String("mailOptions")]);
        mail.rcptTos = strings(record[QLatin1String("rcptTos")]);
        mail.subject = record[QLatin1String("subject")].toString();
        mail.to = record[QLatin1String("to")].toString();
        mail.cc = record[QLatin1String("cc")].toString();
        mail.charset = record[QLatin1String("charset")].toString();
        mail.body = record[QLatin1String("body")].toString();
        mail.longestHeaderLine = record[QLatin1String("longestHeaderLine")].toInt();
        for (const QJsonValue &field : record[QLatin1String("headers")].toArray())
            mail.headers << strings(field);
        mails << mail;
    }
    taken_ = int(names.size());
    return mails;
}

bool MailSink::waitFor(int count, int timeoutMs) const
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // Counts the files without reading them or moving taken_, so a later take() still returns
        // them. With three saved and one taken, a count of 2 is met.
        const qsizetype saved = QDir(dir_.path()).entryList({QStringLiteral("*.json")}, QDir::Files).size();
        if (saved - taken_ >= count)
            return true;
        // Tested after the count, so even a timeout of 0 looks once.
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
}

int MailSink::connections() const
{
    // One line feed stands for one connection; a file not there yet reads as empty and gives 0.
    return int(readFileBytes(dir_.filePath(QStringLiteral("connections"))).count('\n'));
}

QStringList subjectsOf(const QList<ReceivedMail> &mails)
{
    QStringList subjects;
    for (const ReceivedMail &mail : mails)
        subjects << mail.subject + (mail.accepted ? QString() : QStringLiteral(" (refused)"));
    return subjects;
}
