#include "mail/smtpclient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QTextCodec>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <netdb.h>
#include <sys/socket.h>

namespace {

// No real server sends a reply this long; a peer that does (continuation
// lines for ever, or one endless line) would otherwise hold the run and its
// memory, since each piece arrives within the timeout.
constexpr int maxReplyLines = 100;
constexpr qsizetype maxReplyBytes = 65536;
// How long a write that is still going out waits before it looks for a reply.
constexpr int replyWatchInterval = 100;

// The client's own transcript texts, in English and Russian.
struct FixedText
{
    const char *english;
    const char *russian;
};
constexpr FixedText connectText{"Trying to connect to smtp-server ", "Попытка подключения к smtp-серверу "};
constexpr FixedText failedText{" failed", " неудачно"};
constexpr FixedText connectedText{" connected", " подключено"};
constexpr FixedText socketErrorText{"(timeout?) Socket error ", "(таймаут?) Ошибка сокета "};
constexpr FixedText socketErrorTailText{" (Qt code) with this message:", " (код Qt) со следующим сообщением:"};
constexpr FixedText lineBreakText{
    "Message not sent: the sender or a recipient address contains a line break",
    "Письмо не отправлено: адрес отправителя или получателя содержит перевод строки"};
constexpr FixedText noRecipientText{"Message not sent: no recipient address",
                                    "Письмо не отправлено: нет адреса получателя"};
constexpr FixedText longReplyText{
    "Reply too long (over %1 lines or %2 bytes), connection dropped",
    "Слишком длинный ответ (более %1 строк или %2 байт), соединение разорвано"};

// The socket's own words for a wait that ran out and for a connection not
// made in time, so that a deadline of the client's reads like any other
// time-out.
constexpr char waitTimedOutText[] = "Network operation timed out";
constexpr char connectTimedOutText[] = "Socket operation timed out";

QString fixed(const FixedText &text, bool russian)
{
    return QString::fromUtf8(russian ? text.russian : text.english);
}

bool positive(qint16 code)
{
    return code / 100 == 2 || code / 100 == 3;
}

qint16 codeOf(const QString &digits)
{
    bool ok = false;
    const int code = digits.toInt(&ok, 10);
    return ok ? static_cast<qint16>(code) : 0;
}

} // namespace

SmtpClient::SmtpClient(const QString &host, const QString &user, const QString &password, quint16 port)
    : host(host)
    , user(user)
    , password(password)
    , port(port)
    , wireCodec(QTextCodec::codecForName("windows-1251"))
{
}

SmtpClient::~SmtpClient()
{
    if (connected)
        sendCommand(QStringLiteral("QUIT"));
}

void SmtpClient::setRussian(bool russian)
{
    this->russian = russian;
}

void SmtpClient::setTimeout(int milliseconds)
{
    timeout = milliseconds;
}

bool SmtpClient::sendMail(const QString &from, const QString &to, const QString &cc,
                          const QString &subject, const QStringList &bodyLines)
{
    connected = false;
    transcriptLines.clear();
    message.composeMessage(from, to, cc, subject, bodyLines);
    if (message.addressHasLineBreak()) {
        transcriptLines << fixed(lineBreakText, russian);
        return false;
    }
    if (message.recipients().isEmpty()) {
        transcriptLines << fixed(noRecipientText, russian);
        return false;
    }

    const QString server = host.isEmpty() ? QStringLiteral("localhost") : host;
    socket = std::make_unique<QTcpSocket>();
    // Bounds what one wait can pull in; a reply never needs more.
    socket->setReadBufferSize(maxReplyBytes);
    received.clear();
    const qsizetype connectLine = transcriptLines.size();
    transcriptLines << fixed(connectText, russian) + QLatin1Char('"') + server + QStringLiteral("\"...");

    if (!connectSocket(server)) {
        transcriptLines[connectLine] += fixed(failedText, russian);
        return false;
    }
    connected = true;
    esmtp = false;
    authLoginOffered = false;

    const qint16 greeting = readReply(ReplyKind::Plain);
    if (greeting >= 200 && greeting <= 299) {
        transcriptLines[connectLine] += fixed(connectedText, russian);
        return runStep(1);
    }
    transcriptLines[connectLine] += fixed(failedText, russian);
    return false;
}

namespace {

// One name lookup, shared with the thread that does it: that thread may
// outlive the wait, and it is detached, so a run that gave up on a silent
// name server ends without waiting for the resolver either.
struct Lookup
{
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    QList<QHostAddress> addresses;
};

// The addresses of name, by the system's resolver, waited for until
// deadline.  *timedOut tells a lookup that ran out from a name that has no
// address.
QList<QHostAddress> lookUp(const QString &name, const QDeadlineTimer &deadline, bool *timedOut)
{
    const QHostAddress literal(name);
    if (!literal.isNull())
        return {literal};
    auto lookup = std::make_shared<Lookup>();
    std::thread([lookup, host = name.toUtf8()] {
        addrinfo hints = {};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo *found = nullptr;
        QList<QHostAddress> addresses;
        if (::getaddrinfo(host.constData(), nullptr, &hints, &found) == 0) {
            for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
                const QHostAddress address(entry->ai_addr);
                if (!address.isNull() && !addresses.contains(address))
                    addresses << address;
            }
            ::freeaddrinfo(found);
        }
        std::lock_guard<std::mutex> guard(lookup->lock);
        lookup->addresses = addresses;
        lookup->finished = true;
        lookup->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> guard(lookup->lock);
    const auto finished = [&lookup] { return lookup->finished; };
    if (deadline.isForever())
        lookup->done.wait(guard, finished);
    else if (!lookup->done.wait_for(guard, std::chrono::milliseconds(deadline.remainingTime()), finished)) {
        *timedOut = true;
        return {};
    }
    return lookup->addresses;
}

}  // namespace

bool SmtpClient::connectSocket(const QString &server)
{
    // The server is reached directly, whatever proxy the environment names
    // (http_proxy): a web proxy is no way to an SMTP server.
    socket->setProxy(QNetworkProxy::NoProxy);
    // A blocking lookup has no bound, so the name is looked up on a thread
    // of its own and the whole connection, lookup included, gets the timeout.
    const QDeadlineTimer deadline(timeout < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeout));
    bool timedOut = false;
    const QList<QHostAddress> addresses = lookUp(server, deadline, &timedOut);
    if (timedOut) {
        addErrorLines(QAbstractSocket::SocketTimeoutError, QString::fromLatin1(connectTimedOutText));
        return false;
    }
    if (addresses.isEmpty()) {
        addErrorLines(QAbstractSocket::HostNotFoundError, QStringLiteral("Host not found"));
        return false;
    }
    // Each address in turn, as the socket would try them for a name, in an
    // event loop of its own that the deadline ends.
    for (const QHostAddress &address : addresses) {
        QEventLoop loop;
        QObject::connect(socket.get(), &QAbstractSocket::stateChanged, &loop,
                         [&loop](QAbstractSocket::SocketState state) {
                             if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState)
                                 loop.quit();
                         });
        QTimer expiry;
        expiry.setSingleShot(true);
        QObject::connect(&expiry, &QTimer::timeout, &loop, &QEventLoop::quit);
        socket->connectToHost(address, port, QIODevice::ReadWrite);
        if (socket->state() != QAbstractSocket::ConnectedState && socket->state() != QAbstractSocket::UnconnectedState) {
            if (!deadline.isForever())
                expiry.start(int(qMax<qint64>(0, deadline.remainingTime())));
            loop.exec();
        }
        if (socket->state() == QAbstractSocket::ConnectedState)
            return true;
        if (socket->state() != QAbstractSocket::UnconnectedState) {
            socket->abort();
            addErrorLines(QAbstractSocket::SocketTimeoutError, QString::fromLatin1(connectTimedOutText));
            return false;
        }
        if (deadline.hasExpired())
            break;
    }
    addSocketErrorLines();
    return false;
}

bool SmtpClient::runStep(int n)
{
    const auto quitAfterFailure = [this] {
        sendCommand(QStringLiteral("QUIT"));
        return false;
    };
    if (n <= 1) {
        esmtp = positive(sendCommand(QStringLiteral("EHLO localhost")));
        if (!esmtp && !positive(sendCommand(QStringLiteral("HELO localhost"))))
            return false;
        if (user.isEmpty() || (esmtp && !authLoginOffered))
            return runStep(5);
    }
    if (n <= 2 && !positive(sendCommand(QStringLiteral("AUTH LOGIN"))))
        return runStep(5);
    if (n <= 3 && !positive(sendCommand(QString::fromLatin1(user.toUtf8().toBase64()), Recording::Hidden)))
        return quitAfterFailure();
    if (n <= 4 && !positive(sendCommand(QString::fromLatin1(password.toUtf8().toBase64()), Recording::Hidden)))
        return quitAfterFailure();
    if (n <= 5 && !positive(sendCommand(QStringLiteral("MAIL FROM: <") + message.from() + QLatin1Char('>'))))
        return quitAfterFailure();
    if (n <= 6) {
        for (const QString &recipient : message.recipients()) {
            if (!positive(sendCommand(QStringLiteral("RCPT TO: <") + recipient + QLatin1Char('>'))))
                return quitAfterFailure();
        }
    }
    if (n <= 7 && (!positive(sendCommand(QStringLiteral("DATA"))) || !positive(sendData())))
        return false;
    return positive(sendCommand(QStringLiteral("QUIT")));
}

qint16 SmtpClient::sendCommand(const QString &text, Recording recording)
{
    if (!connected)
        return 0;
    if (recording == Recording::Shown)
        transcriptLines << text;
    writeAndFlush(wireCodec->fromUnicode(text) + "\r\n");
    const qint16 code = readReply(text.left(4) == QLatin1String("EHLO") ? ReplyKind::Ehlo : ReplyKind::Plain);
    // An over-long reply has dropped the connection already.
    if (text == QLatin1String("QUIT") && connected)
        dropConnection();
    return code;
}

qint16 SmtpClient::sendData()
{
    if (!connected)
        return 0;
    // The whole message goes out in one write: the lines are the same as
    // line by line, without a wait per line.
    QByteArray bytes;
    for (const QByteArray &line : message.messageLines()) {
        transcriptLines << wireCodec->toUnicode(line);
        bytes += line;
        bytes += "\r\n";
    }
    bytes += ".\r\n";
    transcriptLines << QStringLiteral(".");
    if (writeAndFlush(bytes) == Writing::Interrupted) {
        // The server has answered before the end of the message, so the
        // message did not go out whole, whatever the reply says; the rest of
        // it would be read as commands, so the connection goes without QUIT.
        readReply(ReplyKind::Plain);
        if (connected)
            dropConnection();
        return 0;
    }
    return readReply(ReplyKind::Plain);
}

qint16 SmtpClient::readReply(ReplyKind kind)
{
    // One deadline for the whole reply: a peer that sends it a byte at a time
    // would otherwise hold the run for a timeout per byte.
    const QDeadlineTimer deadline(timeout);
    Reply reply;
    qsizetype replyBytes = 0;
    for (;;) {
        qsizetype used = 0;
        for (qsizetype end; (end = received.indexOf('\n', used)) >= 0; used = end + 1) {
            if (reply.lineCount == maxReplyLines)
                return dropLongReply();
            replyBytes += end + 1 - used;
            if (replyBytes > maxReplyBytes)
                return dropLongReply();
            takeReplyLine(received.mid(used, end - used), kind, reply);
        }
        received.remove(0, used);
        if (reply.done)
            return reply.code;
        if (replyBytes + received.size() > maxReplyBytes)
            return dropLongReply();
        if (deadline.hasExpired()) {
            addErrorLines(QAbstractSocket::SocketTimeoutError, QString::fromLatin1(waitTimedOutText));
            return reply.code;
        }
        if (!socket->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // A peer that hangs up right after its last line may leave out
            // the line end; what it sent is still its last line.
            received += socket->readAll();
            if (socket->state() != QAbstractSocket::ConnectedState && !received.isEmpty()) {
                if (reply.lineCount == maxReplyLines)
                    return dropLongReply();
                takeReplyLine(received, kind, reply);
                received.clear();
                if (reply.done)
                    return reply.code;
            }
            addSocketErrorLines();
            return reply.code;
        }
        received += socket->readAll();
    }
}

void SmtpClient::takeReplyLine(QByteArray raw, ReplyKind kind, Reply &reply)
{
    if (raw.endsWith('\r'))
        raw.chop(1);
    const QString line = wireCodec->toUnicode(raw);
    transcriptLines << line;
    if (kind == ReplyKind::Ehlo && reply.lineCount > 0) {
        const QStringList words = line.mid(4).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.contains(QLatin1String("AUTH"), Qt::CaseInsensitive)
            && words.contains(QLatin1String("LOGIN"), Qt::CaseInsensitive))
            authLoginOffered = true;
    }
    ++reply.lineCount;
    if (line.size() < 4) {
        reply.done = true;
        reply.code = codeOf(line);
    } else if (line.at(3) == QLatin1Char(' ')) {
        reply.done = true;
        reply.code = codeOf(line.left(3));
    }
}

SmtpClient::Writing SmtpClient::writeAndFlush(const QByteArray &bytes)
{
    // After a hang-up the socket keeps the error that says so for the
    // transcript; a write would replace it with a meaningless one.
    if (socket->state() != QAbstractSocket::ConnectedState)
        return Writing::Done;
    socket->write(bytes);
    socket->flush();
    // A server that stops reading a message it refuses may say so at once;
    // the write looks for that between its waits, which therefore last no
    // longer than replyWatchInterval each.  A write that makes no progress
    // for the timeout cannot finish, which shows as a missing reply after.
    QDeadlineTimer stalled(timeout);
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        const qint64 left = stalled.remainingTime();
        const bool progressed =
            socket->waitForBytesWritten(left < 0 || left > replyWatchInterval ? replyWatchInterval : int(left));
        received += socket->readAll();
        if (received.contains('\n') || received.size() > maxReplyBytes)
            return Writing::Interrupted;
        if (progressed)
            stalled.setRemainingTime(timeout);
        else if (stalled.hasExpired())
            break;
    }
    return Writing::Done;
}

void SmtpClient::addSocketErrorLines()
{
    addErrorLines(socket->error(), socket->errorString());
}

void SmtpClient::addErrorLines(QAbstractSocket::SocketError error, const QString &text)
{
    transcriptLines << fixed(socketErrorText, russian) + QString::number(static_cast<int>(error))
                           + fixed(socketErrorTailText, russian);
    transcriptLines << text;
}

// Past the bound the replies can no longer be matched to commands, so the
// connection goes without QUIT.
qint16 SmtpClient::dropLongReply()
{
    transcriptLines << fixed(longReplyText, russian).arg(maxReplyLines).arg(maxReplyBytes);
    dropConnection();
    return 0;
}

void SmtpClient::dropConnection()
{
    socket->close();
    socket.reset();
    received.clear();
    connected = false;
}
