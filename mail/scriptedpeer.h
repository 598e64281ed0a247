// For the mail tests: a small SMTP peer that follows a script, on a thread
// of its own so that the client under test can block on the main thread.  It
// listens on a free port of the given address.  Its line reading and writing
// serve the other peers of the tests too.
#pragma once

#include <QHostAddress>
#include <QSemaphore>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <atomic>
#include <memory>

// The next line from the client, its line end removed; false once the
// client is gone or the peer is told to stop.
inline bool readPeerLine(QTcpSocket &socket, QByteArray &line, const std::atomic<bool> &stopping)
{
    for (;;) {
        if (socket.canReadLine()) {
            line = socket.readLine();
            line.chop(line.endsWith("\r\n") ? 2 : 1);
            return true;
        }
        if (socket.state() != QAbstractSocket::ConnectedState || stopping)
            return false;
        socket.waitForReadyRead(50);
    }
}

// Writes the bytes and waits until they are out; false when the client
// stops taking them.
inline bool writePeerBytes(QTcpSocket &socket, const QByteArray &bytes)
{
    socket.write(bytes);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(2000))
            return false;
    }
    return true;
}

// The peer sends the first scripted entry as the greeting and then one entry
// for each line it receives (a message counts as one line, ended by "."); with
// the script used up it answers QUIT and stays silent otherwise.  An entry is
// sent with "\n" as CR LF, in pieces split at "|" with a pause between them;
// "" sends nothing, "<lines>" floods continuation lines, "<bytes>" one
// endless line, "<huge>" one line of 8 MB with its line end, "<drip>"
// continuation lines one every 20 ms for as long as the client listens,
// "<trickle>" before a text sends it a byte every 100 ms, and "<close>"
// after a text (or alone) hangs up once the text is out.  An entry
// "<early>" and a text, due at the end of a message, goes out instead after
// the message's first earlyLines lines, and then the peer reads no more.
class ScriptedPeer : public QThread
{
public:
    static constexpr int earlyLines = 1000;

    // Port 0 takes a free one.
    explicit ScriptedPeer(const QStringList &script, const QHostAddress &address = QHostAddress::LocalHost,
                          quint16 port = 0)
        : script_(script), address_(address), port_(port)
    {
    }

    quint16 begin()
    {
        start();
        ready_.acquire();
        return port_;
    }
    void finish()
    {
        stopping_ = true;
        wait();
    }

    // Read only after finish().
    bool wasConnected_ = false;
    QStringList commands_;
    QList<QByteArray> dataLines_;

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(address_, port_);
        port_ = server.serverPort();
        ready_.release();
        while (!server.waitForNewConnection(50)) {
            if (stopping_)
                return;
        }
        wasConnected_ = true;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        // Whatever the peer leaves unread stays with the client's writes.
        socket->setReadBufferSize(65536);
        send(*socket, nextEntry(QString()));
        bool inData = false;
        QByteArray line;
        while (readPeerLine(*socket, line, stopping_)) {
            if (inData) {
                if (line == ".") {
                    inData = false;
                    send(*socket, nextEntry(QString()));
                    continue;
                }
                dataLines_ << line;
                if (dataLines_.size() == earlyLines && !script_.isEmpty() && script_.first().startsWith("<early>")) {
                    send(*socket, script_.takeFirst().mid(7));
                    while (!stopping_)
                        msleep(20);
                    return;
                }
                continue;
            }
            const QString command = QString::fromLatin1(line);
            commands_ << command;
            const QString entry = nextEntry(command);
            send(*socket, entry);
            inData = command == "DATA" && entry.startsWith('3');
        }
    }

private:
    QString nextEntry(const QString &command)
    {
        if (!script_.isEmpty())
            return script_.takeFirst();
        return command == "QUIT" ? QStringLiteral("221 bye\n") : QString();
    }

    void send(QTcpSocket &socket, const QString &entry)
    {
        if (entry == "<lines>") {
            const QByteArray chunk = QByteArray("250-flood\r\n").repeated(100);
            for (int i = 0; i < 1000 && writePeerBytes(socket, chunk); ++i) {
            }
        } else if (entry == "<bytes>") {
            const QByteArray chunk(65536, 'x');
            for (int i = 0; i < 64 && writePeerBytes(socket, chunk); ++i) {
            }
        } else if (entry == "<huge>") {
            writePeerBytes(socket, QByteArray(8 << 20, 'x') + "\r\n");
        } else if (entry == "<drip>") {
            while (!stopping_ && writePeerBytes(socket, "250-drip\r\n"))
                msleep(20);
        } else if (entry.startsWith("<trickle>")) {
            const QByteArray text = entry.mid(9).toLatin1().replace("\n", "\r\n");
            for (qsizetype i = 0; i < text.size() && !stopping_ && writePeerBytes(socket, text.mid(i, 1)); ++i)
                msleep(100);
        } else if (entry.endsWith("<close>")) {
            writePeerBytes(socket, entry.chopped(7).toLatin1().replace("\n", "\r\n"));
            socket.disconnectFromHost();
        } else {
            const QStringList pieces = entry.split('|');
            for (int i = 0; i < pieces.size(); ++i) {
                if (i > 0)
                    msleep(100);  // lets the client see the reply in two reads
                writePeerBytes(socket, pieces[i].toLatin1().replace("\n", "\r\n"));
            }
        }
    }

    QStringList script_;
    QHostAddress address_;
    QSemaphore ready_;
    quint16 port_ = 0;
    std::atomic<bool> stopping_{false};
};
