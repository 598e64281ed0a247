// Fuzz target: the mail client's reading of replies.  A peer on loopback
// answers the client's dialogue with the input: its first piece as the
// greeting, then one piece after every line the client sends and whenever
// the client waits with nothing to read (or, as a server that does not wait
// for the commands would, all pieces at once), and hangs up when the input
// is used up.  The client always finishes, never takes in a reply of more
// than 100 lines or 65536 bytes, and reports success only after the server
// has had the whole message and the QUIT.
//
// The peer runs on the client's own thread: every wait of the client on its
// socket is a call of ppoll, and this target's ppoll lets the peer act
// first.  So no execution waits on a timer or another thread, and each
// replays alike.
#include "fuzz/fuzzcheck.h"
#include "mail/localname.h"
#include "mail/mimemessage.h"
#include "mail/smtpclient.h"

#include <QCoreApplication>
#include <QSet>
#include <QTextCodec>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int replyLineBound = 100;
constexpr qsizetype replyByteBound = 65536;
// Between the pieces of the input.  A dialogue has fewer client lines than
// the pieces used; whatever follows the last piece goes with it.
constexpr char pieceMark = '\x01';
constexpr qsizetype pieceCount = 24;

const QString from = QStringLiteral("halvex@localhost");
const QString to = QStringLiteral("operator@localhost");
const QString subject = QStringLiteral("Halvex ALERT");
const QStringList body = {QStringLiteral("OBN BHZ: no data"), QStringLiteral(".")};
const QString user = QStringLiteral("fuzz");
const QString password = QStringLiteral("word");

// The server side of one dialogue, driven from the client's waits.
struct Peer
{
    int listener = -1;
    quint16 port = 0;

    bool active = false;
    int connection = -1;
    QList<QByteArray> pieces;
    qsizetype next = 0;
    QByteArray pending;  // accepted for sending, not yet sent
    QByteArray partial;  // the start of a line from the client
    bool hungUp = false;
    QList<QByteArray> lines;  // what the client sent, line by line

    void start(const QList<QByteArray> &input, bool atOnce)
    {
        active = true;
        connection = -1;
        pieces = input;
        next = atOnce ? pieces.size() : 0;
        pending = atOnce ? pieces.join() : QByteArray();
        partial.clear();
        hungUp = false;
        lines.clear();
    }

    // Reads what the client sent; a piece follows each line.
    void take()
    {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::recv(connection, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got <= 0)
                return;
            partial.append(buffer, got);
            for (qsizetype end; (end = partial.indexOf('\n')) >= 0;) {
                QByteArray line = partial.left(end);
                if (line.endsWith('\r'))
                    line.chop(1);
                lines << line;
                partial.remove(0, end + 1);
                if (next < pieces.size())
                    pending += pieces[next++];
            }
        }
    }

    void give()
    {
        while (!pending.isEmpty()) {
            const ssize_t sent = ::send(connection, pending.constData(), size_t(pending.size()),
                                        MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            pending.remove(0, sent);
        }
    }

    // The client is about to wait: answer what it sent, and when it waits
    // to read with nothing coming, give it the next piece, or hang up.
    void serve(const pollfd *fds, nfds_t count)
    {
        if (connection < 0) {
            connection = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (connection < 0)
                return;
            // A piece right after one the client has not acknowledged yet
            // would otherwise wait for that acknowledgement.
            const int on = 1;
            ::setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        }
        take();
        bool reading = false;
        for (nfds_t i = 0; i < count; ++i)
            reading = reading || (fds[i].events & POLLIN);
        while (reading && pending.isEmpty() && !hungUp) {
            if (next < pieces.size()) {
                pending += pieces[next++];
            } else {
                ::shutdown(connection, SHUT_WR);
                hungUp = true;
            }
        }
        give();
    }

    void finish()
    {
        active = false;
        if (connection < 0)
            return;
        take();
        // Closed with a reset, so that a million connections leave no
        // sockets waiting behind them.
        const linger abrupt{1, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
        ::close(connection);
        connection = -1;
    }
};

Peer peer;

// The lines the client itself puts into the transcript.
QSet<QString> clientLines()
{
    // The client's end of the connection is 127.0.0.1, as the peer's is.
    const QString name = helloName(QHostAddress(QHostAddress::LocalHost));
    QSet<QString> lines = {QStringLiteral("EHLO ") + name,       QStringLiteral("HELO ") + name,
                           QStringLiteral("AUTH LOGIN"),     QStringLiteral("MAIL FROM: <") + from + QLatin1Char('>'),
                           QStringLiteral("RCPT TO: <") + to + QLatin1Char('>'), QStringLiteral("DATA"),
                           QStringLiteral("."),             QStringLiteral("QUIT")};
    MimeMessage message;
    message.composeMessage(from, to, QString(), subject, body);
    for (const QByteArray &line : message.messageLines())
        lines << QTextCodec::codecForName("windows-1251")->toUnicode(line);
    return lines;
}

// Walks the transcript: every run of lines that are not the client's own
// (commands, message lines, error lines) is one reply, or what was read of
// it before the client gave up on it.  From AUTH LOGIN on, a run may hold
// three: the user name and the password are sent but not recorded.
void checkReplyBounds(const QStringList &transcript, const QString &shown)
{
    static const QSet<QString> own = clientLines();
    const QString socketError = QStringLiteral("(timeout?) Socket error ");
    const QString tooLong = QStringLiteral("Reply too long (over %1 lines or %2 bytes), connection dropped")
                                .arg(replyLineBound)
                                .arg(replyByteBound);
    int lines = 0;
    qsizetype bytes = 0;
    int replies = 1;
    for (qsizetype i = 1; i < transcript.size(); ++i) {
        const QString &line = transcript[i];
        if (own.contains(line) || line.startsWith(QLatin1String("Date: "))
            || line.startsWith(QLatin1String("Message-ID: ")) || line == tooLong) {
            lines = 0;
            bytes = 0;
            if (line == QLatin1String("AUTH LOGIN"))
                replies = 3;
            continue;
        }
        if (line.startsWith(socketError)) {
            ++i;  // the socket's own text of the error
            lines = 0;
            bytes = 0;
            continue;
        }
        ++lines;
        // One byte per character in Windows-1251, and a line end after every
        // line but maybe the last.
        bytes += (lines > 1 ? 1 : 0) + line.size();
        const int lineLimit = replies * replyLineBound;
        const qsizetype byteLimit = replies * (replyByteBound + 1) - 1;
        if (lines <= lineLimit && bytes <= byteLimit)
            continue;
        QStringList run;
        for (qsizetype k = i - lines - 2; k <= i + 2; ++k)
            if (k >= 0 && k < transcript.size())
                run << QStringLiteral("%1: %2").arg(k).arg(transcript[k].left(100));
        const QString where = shown + QStringLiteral("\n%1 lines, %2 bytes:\n").arg(lines).arg(bytes)
                              + run.join(QLatin1Char('\n'));
        fuzzCheck(lines <= lineLimit, "a reply taken in has at most 100 lines", where);
        fuzzCheck(bytes <= byteLimit, "a reply taken in has at most 65536 bytes", where);
    }
}

} // namespace

// Every wait of the client on its socket comes here first.
extern "C" int ppoll(pollfd *fds, nfds_t count, const timespec *timeout, const sigset_t *mask)
{
    using Ppoll = int (*)(pollfd *, nfds_t, const timespec *, const sigset_t *);
    static const auto system = reinterpret_cast<Ppoll>(::dlsym(RTLD_NEXT, "ppoll"));
    if (peer.active)
        peer.serve(fds, count);
    return system(fds, count, timeout, mask);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    peer.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (peer.listener < 0 || ::bind(peer.listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(peer.listener, 16) != 0
        || ::getsockname(peer.listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        fuzzFailure("the peer listens on loopback", QString::fromLocal8Bit(strerror(errno)));
    peer.port = ntohs(address.sin_port);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const bool authenticating = data[0] & 1;
    const bool atOnce = data[0] & 2;
    QList<QByteArray> pieces = fuzzBytes(data + 1, size - 1).split(pieceMark);
    if (pieces.size() > pieceCount)
        pieces = pieces.mid(0, pieceCount - 1) << pieces.mid(pieceCount - 1).join(pieceMark);
    const QString shown = QStringLiteral("input of %1 bytes").arg(size);

    bool sent = false;
    QStringList transcript;
    peer.start(pieces, atOnce);
    {
        SmtpClient client(QStringLiteral("127.0.0.1"), authenticating ? user : QString(),
                          authenticating ? password : QString(), peer.port);
        // A wait that runs out is a fault of the peer here: it always
        // answers or hangs up before the client waits.
        client.setTimeout(10000);
        sent = client.sendMail(from, to, QString(), subject, body);
        transcript = client.transcript();
    }
    peer.finish();

    checkReplyBounds(transcript, shown);
    if (sent) {
        const qsizetype data = peer.lines.indexOf("DATA");
        const qsizetype end = peer.lines.indexOf(".", data + 1);
        fuzzCheck(data >= 0 && end > data && peer.lines.indexOf("QUIT", end + 1) > end,
                  "a mail reported sent reached the server whole, and QUIT after it", shown);
    }
    return 0;
}
