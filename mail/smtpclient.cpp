#include "mail/smtpclient.h"

#include "mail/localname.h"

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
    : host_(host)
    , user_(user)
    , password_(password)
    , port_(port)
    , wireCodec_(QTextCodec::codecForName("windows-1251"))
    , utf8Codec_(QTextCodec::codecForName("utf-8"))
{
}

SmtpClient::~SmtpClient()
{
    if (connected_)
        sendCommand(QStringLiteral("QUIT"));
}

void SmtpClient::setRussian(bool russian)
{
    russian_ = russian;
}

void SmtpClient::setTimeout(int milliseconds)
{
    timeout_ = milliseconds;
}

bool SmtpClient::sendMail(const QString &from, const QString &to, const QString &cc,
                          const QString &subject, const QStringList &bodyLines)
{
    connected_ = false;
    transcriptLines_.clear();
    messageSpan_.reset();
    unsentAddress_.reset();
    message_.composeMessage(from, to, cc, subject, bodyLines);
    if (message_.addressHasLineBreak()) {
        transcriptLines_ << fixed(lineBreakText, russian_);
        return false;
    }
    if (message_.recipients().isEmpty()) {
        transcriptLines_ << fixed(noRecipientText, russian_);
        return false;
    }

    const QString server = host_.isEmpty() ? QStringLiteral("localhost") : host_;
    socket_ = std::make_unique<QTcpSocket>();
    // Bounds what one wait can pull in; a reply never needs more.
    socket_->setReadBufferSize(maxReplyBytes);
    received_.clear();
    const qsizetype connectLine = transcriptLines_.size();
    transcriptLines_ << fixed(connectText, russian_) + QLatin1Char('"') + server + QStringLiteral("\"...");

    if (!connectSocket(server)) {
        transcriptLines_[connectLine] += fixed(failedText, russian_);
        return false;
    }
    connected_ = true;
    localAddress_ = socket_->localAddress();
    esmtp_ = false;
    authLoginOffered_ = false;
    smtpUtf8Offered_ = false;
    eightBitMimeOffered_ = false;

    const qint16 greeting = readReply(ReplyKind::Plain);
    if (greeting >= 200 && greeting <= 299) {
        transcriptLines_[connectLine] += fixed(connectedText, russian_);
        return runStep(1);
    }
    transcriptLines_[connectLine] += fixed(failedText, russian_);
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
    socket_->setProxy(QNetworkProxy::NoProxy);
    // A blocking lookup has no bound, so the name is looked up on a thread
    // of its own and the whole connection, lookup included, gets the timeout.
    const QDeadlineTimer deadline(timeout_ < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeout_));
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
        QObject::connect(socket_.get(), &QAbstractSocket::stateChanged, &loop,
                         [&loop](QAbstractSocket::SocketState state) {
                             if (state == QAbstractSocket::ConnectedState || state == QAbstractSocket::UnconnectedState)
                                 loop.quit();
                         });
        QTimer expiry;
        expiry.setSingleShot(true);
        QObject::connect(&expiry, &QTimer::timeout, &loop, &QEventLoop::quit);
        socket_->connectToHost(address, port_, QIODevice::ReadWrite);
        if (socket_->state() != QAbstractSocket::ConnectedState && socket_->state() != QAbstractSocket::UnconnectedState) {
            if (!deadline.isForever())
                expiry.start(int(qMax<qint64>(0, deadline.remainingTime())));
            loop.exec();
        }
        if (socket_->state() == QAbstractSocket::ConnectedState)
            return true;
        if (socket_->state() != QAbstractSocket::UnconnectedState) {
            socket_->abort();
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
        // A server may refuse a name without a domain, such as "localhost".
        const QString name = helloName(localAddress_);
        esmtp_ = positive(sendCommand(QStringLiteral("EHLO ") + name));
        if (!esmtp_ && !positive(sendCommand(QStringLiteral("HELO ") + name)))
            return false;
        if (user_.isEmpty() || (esmtp_ && !authLoginOffered_))
            return runStep(5);
    }
    if (n <= 2 && !positive(sendCommand(QStringLiteral("AUTH LOGIN"))))
        return runStep(5);
    if (n <= 3 && !positive(sendCommand(QString::fromLatin1(user_.toUtf8().toBase64()), Recording::Hidden)))
        return quitAfterFailure();
    if (n <= 4 && !positive(sendCommand(QString::fromLatin1(password_.toUtf8().toBase64()), Recording::Hidden)))
        return quitAfterFailure();
    if (n <= 5) {
        // An address that is not plain ASCII can only be spoken under
        // SMTPUTF8; sent in any other form it would reach another mailbox,
        // or none.  Its message is 8-bit (UTF-8 header fields), which a
        // server that offers 8BITMIME is told.
        QString mailFrom = QStringLiteral("MAIL FROM: <") + message_.from() + QLatin1Char('>');
        if (const std::optional<QString> &address = message_.nonAsciiAddress()) {
            if (!smtpUtf8Offered_) {
                unsentAddress_ = UnsentAddress{*address, transcriptLines_.size()};
                return quitAfterFailure();
            }
            if (eightBitMimeOffered_)
                mailFrom += QStringLiteral(" BODY=8BITMIME");
            mailFrom += QStringLiteral(" SMTPUTF8");
        }
        if (!positive(sendCommand(mailFrom)))
            return quitAfterFailure();
    }
    if (n <= 6) {
        for (const QString &recipient : message_.recipients()) {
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
    if (!connected_)
        return 0;
    if (recording == Recording::Shown)
        transcriptLines_ << text;
    // Commands are ASCII but for the addresses of a message sent under
    // SMTPUTF8, which are UTF-8.
    writeAndFlush(text.toUtf8() + "\r\n");
    const qint16 code = readReply(text.left(4) == QLatin1String("EHLO") ? ReplyKind::Ehlo : ReplyKind::Plain);
    // An over-long reply has dropped the connection already.
    if (text == QLatin1String("QUIT") && connected_)
        dropConnection();
    return code;
}

qint16 SmtpClient::sendData()
{
    if (!connected_)
        return 0;
    // The whole message goes out in one write: the lines are the same as
    // line by line, without a wait per line.
    QByteArray bytes;
    const qsizetype first = transcriptLines_.size();
    QTextCodec *shownAs = message_.nonAsciiAddress() ? utf8Codec_ : wireCodec_;
    for (const QByteArray &line : message_.messageLines()) {
        transcriptLines_ << shownAs->toUnicode(line);
        bytes += line;
        bytes += "\r\n";
    }
    messageSpan_ = LineSpan{first, transcriptLines_.size() - first};
    bytes += ".\r\n";
    transcriptLines_ << QStringLiteral(".");
    if (writeAndFlush(bytes) == Writing::Interrupted) {
        // The server has answered before the end of the message, so the
        // message did not go out whole, whatever the reply says; the rest of
        // it would be read as commands, so the connection goes without QUIT.
        readReply(ReplyKind::Plain);
        if (connected_)
            dropConnection();
        return 0;
    }
    return readReply(ReplyKind::Plain);
}

qint16 SmtpClient::readReply(ReplyKind kind)
{
    // One deadline for the whole reply: a peer that sends it a byte at a time
    // would otherwise hold the run for a timeout per byte.
    const QDeadlineTimer deadline(timeout_);
    Reply reply;
    qsizetype replyBytes = 0;
    for (;;) {
        qsizetype used = 0;
        for (qsizetype end; (end = received_.indexOf('\n', used)) >= 0; used = end + 1) {
            if (reply.lineCount == maxReplyLines)
                return dropLongReply();
            replyBytes += end + 1 - used;
            if (replyBytes > maxReplyBytes)
                return dropLongReply();
            takeReplyLine(received_.mid(used, end - used), kind, reply);
        }
        received_.remove(0, used);
        if (reply.done)
            return reply.code;
        if (replyBytes + received_.size() > maxReplyBytes)
            return dropLongReply();
        if (deadline.hasExpired()) {
            addErrorLines(QAbstractSocket::SocketTimeoutError, QString::fromLatin1(waitTimedOutText));
            return reply.code;
        }
        if (!socket_->waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            // A peer that hangs up right after its last line may leave out
            // the line end; what it sent is still its last line.
            received_ += socket_->readAll();
            if (socket_->state() != QAbstractSocket::ConnectedState && !received_.isEmpty()) {
                if (reply.lineCount == maxReplyLines)
                    return dropLongReply();
                takeReplyLine(received_, kind, reply);
                received_.clear();
                if (reply.done)
                    return reply.code;
            }
            addSocketErrorLines();
            return reply.code;
        }
        received_ += socket_->readAll();
    }
}

void SmtpClient::takeReplyLine(QByteArray raw, ReplyKind kind, Reply &reply)
{
    if (raw.endsWith('\r'))
        raw.chop(1);
    const QString line = wireCodec_->toUnicode(raw);
    transcriptLines_ << line;
    if (kind == ReplyKind::Ehlo && reply.lineCount > 0) {
        const QStringList words = line.mid(4).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.contains(QLatin1String("AUTH"), Qt::CaseInsensitive)
            && words.contains(QLatin1String("LOGIN"), Qt::CaseInsensitive))
            authLoginOffered_ = true;
        const QString keyword = words.value(0);
        if (keyword.compare(QLatin1String("SMTPUTF8"), Qt::CaseInsensitive) == 0)
            smtpUtf8Offered_ = true;
        else if (keyword.compare(QLatin1String("8BITMIME"), Qt::CaseInsensitive) == 0)
            eightBitMimeOffered_ = true;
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
    if (socket_->state() != QAbstractSocket::ConnectedState)
        return Writing::Done;
    socket_->write(bytes);
    socket_->flush();
    // A server that stops reading a message it refuses may say so at once;
    // the write looks for that between its waits, which therefore last no
    // longer than replyWatchInterval each.  A write that makes no progress
    // for the timeout cannot finish, which shows as a missing reply after.
    QDeadlineTimer stalled(timeout_);
    while (socket_->state() == QAbstractSocket::ConnectedState && socket_->bytesToWrite() > 0) {
        const qint64 left = stalled.remainingTime();
        const bool progressed =
            socket_->waitForBytesWritten(left < 0 || left > replyWatchInterval ? replyWatchInterval : int(left));
        received_ += socket_->readAll();
        if (received_.contains('\n') || received_.size() > maxReplyBytes)
            return Writing::Interrupted;
        if (progressed)
            stalled.setRemainingTime(timeout_);
        else if (stalled.hasExpired())
            break;
    }
    return Writing::Done;
}

void SmtpClient::addSocketErrorLines()
{
    addErrorLines(socket_->error(), socket_->errorString());
}

void SmtpClient::addErrorLines(QAbstractSocket::SocketError error, const QString &text)
{
    transcriptLines_ << fixed(socketErrorText, russian_) + QString::number(static_cast<int>(error))
                            + fixed(socketErrorTailText, russian_);
    transcriptLines_ << text;
}

// Past the bound the replies can no longer be matched to commands, so the
// connection goes without QUIT.
qint16 SmtpClient::dropLongReply()
{
    transcriptLines_ << fixed(longReplyText, russian_).arg(maxReplyLines).arg(maxReplyBytes);
    dropConnection();
    return 0;
}

void SmtpClient::dropConnection()
{
    socket_->close();
    socket_.reset();
    received_.clear();
    connected_ = false;
}
