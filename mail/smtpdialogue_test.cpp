// The SMTP dialogue against scripted peers: every failure row, the reply
// rules, the transcript lines, and whether QUIT went out.  Runs in a private
// network namespace (see CMakeLists.txt).
#include "mail/localname.h"
#include "mail/scriptedpeer.h"
#include "mail/smtpclient.h"
#include "timeutil/clock.h"

#include <QTextCodec>
#include <QtTest>

namespace {

// The client names the machine by its fully qualified name, or else by the
// address of its end of the connection, 127.0.0.1 against every peer here.
const QString ehlo = "EHLO " + fullyQualifiedHostName().value_or("[127.0.0.1]");
// The fallback command after a refused or failed EHLO has to name the machine exactly as EHLO did,
// so both strings are built from the same expression.
const QString helo = "HELO " + fullyQualifiedHostName().value_or("[127.0.0.1]");

// Script replies carry their own line end, while the transcript columns show the same lines
// without it. The blank after the code marks a final line, and a hyphen there, as in "250-peer",
// announces more to come.
const QString greeting = "220 peer ready\n";
const QString ehloReply = "250-peer\n250 SIZE 1000\n";
const QString ok = "250 ok\n";
const QString goAhead = "354 go\n";

// The outcome brings its own leading blank, so " connected" gives the line ending in ..."
// connected" and the connected and failed forms share one spelling.
QString connectLine(const QString &server, const QString &outcome)
{
    return "Trying to connect to smtp-server \"" + server + "\"..." + outcome;
}

// The dialogue's transcript from greeting to the end-of-data reply, as in
// every successful exchange with ehloReply; "<message>" stands for the
// message lines.
QStringList acceptedUpToEnd(const QStringList &recipients)
{
    // Seven lines come before the first recipient, each recipient adds two, and DATA to the last
    // reply adds five. One recipient therefore gives 14 entries, a count that the row "end of data
    // refused" relies on when it cuts the list.
    QStringList lines{connectLine("127.0.0.1", " connected"), "220 peer ready", ehlo, "250-peer",
                      "250 SIZE 1000", "MAIL FROM: <f@x>", "250 ok"};
    for (const QString &recipient : recipients)
        lines << "RCPT TO: <" + recipient + ">" << "250 ok";
    // The placeholder stays a single entry here and is only expanded in dialogue(), because the
    // message lines depend on the row's addresses and on the Message-ID.
    lines << "DATA" << "354 go" << "<message>" << "." << "250 ok";
    return lines;
}

// The number is Qt's QAbstractSocket::SocketError value: 5 is a socket timeout, and the 1 in the
// next constant is the remote host closing the connection. The system's own error text follows on
// a separate transcript line, which the rows write as "*".
const QString timeoutLine = "(timeout?) Socket error 5 (Qt code) with this message:";
const QString hangUpLine = "(timeout?) Socket error 1 (Qt code) with this message:";
// These are the commands as the peer receives them for the single recipient a@x, without user or
// HELO. QUIT is left out because rows differ in whether it arrives.
const QStringList sentUpToData{ehlo, "MAIL FROM: <f@x>", "RCPT TO: <a@x>", "DATA"};

// The first of lines that starts with start, or an empty one.
QByteArray fieldOf(const QList<QByteArray> &lines, const QByteArray &start)
{
    for (const QByteArray &line : lines)
        if (line.startsWith(start))
            return line;
    return {};
}

} // namespace

// Each test slot takes its rows from the slot of the same name ending in _data, as Qt Test pairs
// them. The tests share one order: start the peer to learn its port, run the client in an inner
// scope and copy its transcript there, let the client's destructor run, call finish() on the peer,
// and only then compare. Whatever the destructor sends is thus seen by the peer but is absent from
// the transcript.
class SmtpDialogueTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after every row, even a failed one. A failing QCOMPARE returns from the
    // test at once, so a release at the end of dialogue() would be skipped and the fixed clock
    // would leak into later rows.
    void cleanup() { releaseClock(); }

    // A script holds the greeting first and then one reply for each command, with the end of the
    // message counting as a command of its own. When the script runs out, the peer answers QUIT
    // with "221 bye". A row whose received list has QUIT while its transcript has none is one
    // where the destructor sent it.
    void dialogue_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<bool>("russian");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("result");
        // "*" stands for any non-empty line (the socket's error text),
        // "<message>" for the message lines.
        QTest::addColumn<QStringList>("transcript");
        // Commands only: the message lines and the closing dot do not appear here, as the peer
        // keeps the message in dataLines_.
        QTest::addColumn<QStringList>("received");

        const QString peer = "127.0.0.1";
        // Long enough that no row using it should end by timing out, so such a row fails on its
        // content and not on a slow machine. The short value below is for rows in which the
        // timeout itself is the expected result, and keeps them quick.
        const int patient = 20000;
        const int impatient = 300;
        // The client decides between the two outcomes only once the greeting is read, so "failed"
        // also appears when the TCP connection was made but the greeting was refused or did not
        // come.
        const QString failed = connectLine(peer, " failed");
        const QString connected = connectLine(peer, " connected");
        // These are the first two script entries of a row, the greeting and the EHLO reply. Rows
        // append what follows, starting with the reply to AUTH LOGIN.
        const QStringList authOffered{greeting, "250-peer\n250 AUTH PLAIN LOGIN\n"};

        // The seven replies answer, in order, the connection, EHLO, MAIL FROM, two RCPT TO, DATA
        // and the end of the message. A Cc address gets its RCPT TO after those of To.
        QTest::newRow("two recipients accepted")
            << peer << "" << "f@x" << "a@x" << "b@x" << false << patient
            << QStringList{greeting, ehloReply, ok, ok, ok, goAhead, ok} << true
            << acceptedUpToEnd({"a@x", "b@x"}) + QStringList{"QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "RCPT TO: <a@x>", "RCPT TO: <b@x>", "DATA", "QUIT"};
        // The comma inside the quoted name must not split the Cc field: "Duty, night" <b@x> is one
        // recipient, so two RCPT TO commands are expected and not three.
        QTest::newRow("display names kept out of the envelope")
            << peer << "" << "Halvex Monitor <f@x>" << "Ops <a@x>" << "\"Duty, night\" <b@x>" << false << patient
            << QStringList{greeting, ehloReply, ok, ok, ok, goAhead, ok} << true
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 SIZE 1000",
                           "MAIL FROM: <f@x>", "250 ok", "RCPT TO: <a@x>", "250 ok", "RCPT TO: <b@x>", "250 ok",
                           "DATA", "354 go", "<message>", ".", "250 ok", "QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "RCPT TO: <a@x>", "RCPT TO: <b@x>", "DATA", "QUIT"};
        // The bar marks where the peer breaks off its sending. The breaks fall inside the text,
        // between two lines, inside the code and just before the line end, and the transcript must
        // be the same as if each reply had come in one piece.
        QTest::newRow("replies split across reads")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{"220 pe|er ready\n", "250-peer\n|250 SIZE 1000\n", "25|0 ok\n", "250 ok|\n", goAhead, ok}
            << true << acceptedUpToEnd({"a@x"}) + QStringList{"QUIT", "221 bye"} << sentUpToData + QStringList{"QUIT"};
        QTest::newRow("empty host is localhost")
            << "" << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "250 peer\n", ok, ok, goAhead, ok} << true
            << QStringList{connectLine("localhost", " connected"), "220 peer ready", ehlo, "250 peer",
                           "MAIL FROM: <f@x>", "250 ok", "RCPT TO: <a@x>", "250 ok", "DATA", "354 go", "<message>",
                           ".", "250 ok", "QUIT", "221 bye"}
            << sentUpToData + QStringList{"QUIT"};
        // A line that ends after its three digits has no fourth character to mark a continuation,
        // so it is final. Were it taken as unfinished, the client would wait here for the rest
        // until its timeout.
        QTest::newRow("bare 354 is final")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "250 peer\n", ok, ok, "354\n", ok} << true
            << QStringList{connected, "220 peer ready", ehlo, "250 peer", "MAIL FROM: <f@x>", "250 ok",
                           "RCPT TO: <a@x>", "250 ok", "DATA", "354", "<message>", ".", "250 ok", "QUIT", "221 bye"}
            << sentUpToData + QStringList{"QUIT"};

        // A refused greeting ends sendMail without a QUIT in the transcript, but the connection is
        // still open, so the destructor sends the one the peer receives.
        QTest::newRow("4xx greeting")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{"421 busy\n"} << false
            << QStringList{failed, "421 busy"} << QStringList{"QUIT"};
        // The same code that lets the message through after DATA is a refusal as a greeting: the
        // accepted class of reply depends on the step.
        QTest::newRow("3xx greeting")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{"354 odd\n"} << false
            << QStringList{failed, "354 odd"} << QStringList{"QUIT"};
        // Only the client's own lines change with the language; the peer's reply is shown as it
        // came.
        QTest::newRow("4xx greeting, russian")
            << peer << "" << "f@x" << "a@x" << "" << true << patient << QStringList{"421 busy\n"} << false
            << QStringList{QString::fromUtf8("Попытка подключения к smtp-серверу \"127.0.0.1\"... неудачно"),
                           "421 busy"}
            << QStringList{"QUIT"};

        QTest::newRow("EHLO refused, HELO accepted")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "502 no\n", "250 hi\n", ok, ok, goAhead, ok} << true
            << QStringList{connected, "220 peer ready", ehlo, "502 no", helo, "250 hi",
                           "MAIL FROM: <f@x>", "250 ok", "RCPT TO: <a@x>", "250 ok", "DATA", "354 go", "<message>",
                           ".", "250 ok", "QUIT", "221 bye"}
            << QStringList{ehlo, helo, "MAIL FROM: <f@x>", "RCPT TO: <a@x>", "DATA", "QUIT"};
        // With both greetings refused the dialogue stops without a QUIT of its own, and the one
        // received comes from the destructor. Compare a refused MAIL FROM, where QUIT and its
        // reply are part of the transcript.
        QTest::newRow("HELO refused after EHLO")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "502 no\n", "501 no\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "502 no", helo, "501 no"}
            << QStringList{ehlo, helo, "QUIT"};
        // A HELO reply lists no extensions, so the client cannot know whether AUTH LOGIN is
        // supported and tries it because a user is given. The 502 is not fatal, and the mail goes
        // out without a login.
        QTest::newRow("HELO with a user tries AUTH LOGIN, refused")
            << peer << "alice" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "502 no\n", "250 hi\n", "502 unknown\n", ok, ok, goAhead, ok} << true
            << QStringList{connected, "220 peer ready", ehlo, "502 no", helo, "250 hi",
                           "AUTH LOGIN", "502 unknown", "MAIL FROM: <f@x>", "250 ok", "RCPT TO: <a@x>", "250 ok",
                           "DATA", "354 go", "<message>", ".", "250 ok", "QUIT", "221 bye"}
            << QStringList{ehlo, helo, "AUTH LOGIN", "MAIL FROM: <f@x>", "RCPT TO: <a@x>",
                           "DATA", "QUIT"};

        // Refusing the AUTH LOGIN command itself only skips the login. Once the server has asked
        // for the user name, a refusal ends the dialogue, as the rows "user name refused" and
        // "password refused" show.
        QTest::newRow("AUTH LOGIN offered and refused")
            << peer << "alice" << "f@x" << "a@x" << "" << false << patient
            << authOffered + QStringList{"504 no\n", ok, ok, goAhead, ok} << true
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 AUTH PLAIN LOGIN",
                           "AUTH LOGIN", "504 no", "MAIL FROM: <f@x>", "250 ok", "RCPT TO: <a@x>", "250 ok", "DATA",
                           "354 go", "<message>", ".", "250 ok", "QUIT", "221 bye"}
            << QStringList{ehlo, "AUTH LOGIN", "MAIL FROM: <f@x>", "RCPT TO: <a@x>", "DATA", "QUIT"};
        // The two credential lines are in the received list only. In the transcript each 334 is
        // followed directly by the next reply, so a change that logs every line sent would break
        // this row.
        QTest::newRow("AUTH LOGIN accepted, credentials kept out")
            << peer << "alice" << "f@x" << "a@x" << "" << false << patient
            << authOffered + QStringList{"334 VXNlcm5hbWU6\n", "334 UGFzc3dvcmQ6\n", "235 welcome\n", ok, ok, goAhead, ok}
            << true
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 AUTH PLAIN LOGIN",
                           "AUTH LOGIN", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 welcome", "MAIL FROM: <f@x>",
                           "250 ok", "RCPT TO: <a@x>", "250 ok", "DATA", "354 go", "<message>", ".", "250 ok", "QUIT",
                           "221 bye"}
            << QStringList{ehlo, "AUTH LOGIN", "YWxpY2U=", "c2VjcmV0", "MAIL FROM: <f@x>",
                           "RCPT TO: <a@x>", "DATA", "QUIT"};
        // The password must not be sent after the user name was refused: the received list goes
        // from the user name straight to QUIT.
        QTest::newRow("user name refused")
            << peer << "alice" << "f@x" << "a@x" << "" << false << patient
            << authOffered + QStringList{"334 VXNlcm5hbWU6\n", "535 no\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 AUTH PLAIN LOGIN",
                           "AUTH LOGIN", "334 VXNlcm5hbWU6", "535 no", "QUIT", "221 bye"}
            << QStringList{ehlo, "AUTH LOGIN", "YWxpY2U=", "QUIT"};
        QTest::newRow("password refused")
            << peer << "alice" << "f@x" << "a@x" << "" << false << patient
            << authOffered + QStringList{"334 VXNlcm5hbWU6\n", "334 UGFzc3dvcmQ6\n", "535 no\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 AUTH PLAIN LOGIN",
                           "AUTH LOGIN", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "535 no", "QUIT", "221 bye"}
            << QStringList{ehlo, "AUTH LOGIN", "YWxpY2U=", "c2VjcmV0", "QUIT"};
        // AUTH LOGIN being sent shows that the keyword is matched without regard to case. The 553
        // to MAIL FROM merely ends the row early, a device the next rows use too.
        QTest::newRow("lower-case auth login counts")
            << peer << "alice" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "250-peer\n250-auth login\n250 OK\n", "504 no\n", "553 no\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250-auth login", "250 OK",
                           "AUTH LOGIN", "504 no", "MAIL FROM: <f@x>", "553 no", "QUIT", "221 bye"}
            << QStringList{ehlo, "AUTH LOGIN", "MAIL FROM: <f@x>", "QUIT"};
        // The words are split at blanks, so "AUTH=LOGIN" is one word and offers nothing. The
        // client then goes on to MAIL FROM without a login although a user is set.
        QTest::newRow("AUTH=LOGIN is not LOGIN")
            << peer << "alice" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "250-peer\n250-AUTH=LOGIN\n250 OK\n", "553 no\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250-AUTH=LOGIN", "250 OK",
                           "MAIL FROM: <f@x>", "553 no", "QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "QUIT"};
        // The first line of an EHLO reply holds the server's name and free text, not an extension,
        // so the search for AUTH starts with the second line.
        QTest::newRow("AUTH in the first line does not count")
            << peer << "alice" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "250-x AUTH LOGIN\n250 OK\n", "553 no\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-x AUTH LOGIN", "250 OK",
                           "MAIL FROM: <f@x>", "553 no", "QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "QUIT"};

        // In "AUTH LOGIN" the first four characters are taken as code and separator, which leaves
        // only "LOGIN" and no AUTH keyword. The line is not final either, as its fourth character
        // is H and not a blank, so reading goes on to "250 OK".
        QTest::newRow("words are read from the fifth character")
            << peer << "alice" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "250-peer\nAUTH LOGIN\n250 OK\n", "553 no\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "AUTH LOGIN", "250 OK",
                           "MAIL FROM: <f@x>", "553 no", "QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "QUIT"};

        // Both lines answer RCPT TO because they arrive together. The transcript keeps both, but
        // the 550 decides, so DATA is not sent.
        QTest::newRow("last final line of one read counts")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, ehloReply, ok, "250 ok\n550 no after all\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 SIZE 1000",
                           "MAIL FROM: <f@x>", "250 ok", "RCPT TO: <a@x>", "250 ok", "550 no after all", "QUIT",
                           "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "RCPT TO: <a@x>", "QUIT"};
        // Fewer than four characters make the line final, as with a bare 354, so there is no wait.
        // The text does not begin with an accepting digit, which makes it a refusal.
        QTest::newRow("two-letter reply counts as refusal")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{greeting, ehloReply, "ok\n"}
            << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 SIZE 1000",
                           "MAIL FROM: <f@x>", "ok", "QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "QUIT"};
        // One refused recipient stops the whole message, even for those already accepted: DATA is
        // not sent, and nobody gets a copy.
        QTest::newRow("second recipient refused")
            << peer << "" << "f@x" << "a@x" << "b@x" << false << patient
            << QStringList{greeting, ehloReply, ok, ok, "550 no such user\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 SIZE 1000",
                           "MAIL FROM: <f@x>", "250 ok", "RCPT TO: <a@x>", "250 ok", "RCPT TO: <b@x>",
                           "550 no such user", "QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "RCPT TO: <a@x>", "RCPT TO: <b@x>", "QUIT"};
        // Splitting "a@x,,b@x" and ", " at the commas leaves empty or blank pieces. None of them
        // may become an "RCPT TO: <>", so only two such commands are expected.
        QTest::newRow("empty recipients skipped")
            << peer << "" << "f@x" << "a@x,,b@x" << ", " << false << patient
            << QStringList{greeting, ehloReply, ok, ok, ok, goAhead, ok} << true
            << acceptedUpToEnd({"a@x", "b@x"}) + QStringList{"QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "RCPT TO: <a@x>", "RCPT TO: <b@x>", "DATA", "QUIT"};
        QTest::newRow("empty first recipient skipped")
            << peer << "" << "f@x" << "" << ",b@x" << false << patient
            << QStringList{greeting, ehloReply, ok, ok, goAhead, ok} << true
            << acceptedUpToEnd({"b@x"}) + QStringList{"QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "RCPT TO: <b@x>", "DATA", "QUIT"};
        // This is found before any connection is attempted, so it is the only transcript line. A
        // transcript column of exactly one line makes dialogue() check that the peer was not
        // contacted.
        const QString noRecipient = "Message not sent: no recipient address";
        QTest::newRow("only empty recipients")
            << peer << "" << "f@x" << " , " << "," << false << patient << QStringList{greeting} << false
            << QStringList{noRecipient} << QStringList{};
        QTest::newRow("no recipient at all, russian")
            << peer << "" << "f@x" << "" << "" << true << patient << QStringList{greeting} << false
            << QStringList{QString::fromUtf8("Письмо не отправлено: нет адреса получателя")} << QStringList{};
        // After a refused DATA the transcript ends with the reply and the QUIT is left to the
        // destructor, unlike a refused MAIL FROM or RCPT TO, where sendMail sends it.
        QTest::newRow("DATA refused")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, ehloReply, ok, ok, "554 no\n"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 SIZE 1000",
                           "MAIL FROM: <f@x>", "250 ok", "RCPT TO: <a@x>", "250 ok", "DATA", "554 no"}
            << sentUpToData + QStringList{"QUIT"};
        // The list for one recipient has 14 entries; taking the first 13 keeps everything up to
        // the closing dot and drops the final "250 ok", which the refusal replaces.
        QTest::newRow("end of data refused")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, ehloReply, ok, ok, goAhead, "552 too big\n"} << false
            << acceptedUpToEnd({"a@x"}).mid(0, 13) + QStringList{"552 too big"} << sentUpToData + QStringList{"QUIT"};
        // sendMail reports failure here although the server has already accepted the message with
        // "250 ok". The received list also shows that the destructor does not send a second QUIT.
        QTest::newRow("QUIT refused after the message")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, ehloReply, ok, ok, goAhead, ok, "500 what\n"} << false
            << acceptedUpToEnd({"a@x"}) + QStringList{"QUIT", "500 what"} << sentUpToData + QStringList{"QUIT"};

        // An empty script entry makes the peer keep the connection open and say nothing. It is
        // still open after the timeout, which is why the destructor's QUIT arrives.
        QTest::newRow("silent server")
            << peer << "" << "f@x" << "a@x" << "" << false << impatient << QStringList{""} << false
            << QStringList{failed, timeoutLine, "*"} << QStringList{"QUIT"};
        QTest::newRow("silent server, russian")
            << peer << "" << "f@x" << "a@x" << "" << true << impatient << QStringList{""} << false
            << QStringList{QString::fromUtf8("Попытка подключения к smtp-серверу \"127.0.0.1\"... неудачно"),
                           QString::fromUtf8("(таймаут?) Ошибка сокета 5 (код Qt) со следующим сообщением:"), "*"}
            << QStringList{"QUIT"};
        // A timeout in the middle of the dialogue is followed by a QUIT inside sendMail, and as
        // the script is used up by then, the peer answers it normally.
        QTest::newRow("silent after MAIL FROM")
            << peer << "" << "f@x" << "a@x" << "" << false << impatient << QStringList{greeting, ehloReply, ""}
            << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 SIZE 1000",
                           "MAIL FROM: <f@x>", timeoutLine, "*", "QUIT", "221 bye"}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "QUIT"};
        // Text left without a line end when the connection closes still counts as a reply, so the
        // QUIT succeeds and no socket error is added.
        QTest::newRow("QUIT reply without line end, then hang-up")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, ehloReply, ok, ok, goAhead, ok, "221 bye<close>"} << true
            << acceptedUpToEnd({"a@x"}) + QStringList{"QUIT", "221 bye"} << sentUpToData + QStringList{"QUIT"};
        // The unfinished 553 is heard as a refusal first. The client then tries QUIT on the closed
        // connection, which gives the hang-up lines, and the peer does not receive it.
        QTest::newRow("refusal without line end, then hang-up")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, ehloReply, "553 no<close>"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 SIZE 1000",
                           "MAIL FROM: <f@x>", "553 no", "QUIT", hangUpLine, "*"}
            << QStringList{ehlo, "MAIL FROM: <f@x>"};
        // The leftover text is recorded, but its hyphen promises more, so the hang-up is an error
        // and not the end of a reply. The client treats it like a refused EHLO and tries HELO,
        // which fails the same way and is not received.
        QTest::newRow("continuation without line end, then hang-up")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, "250-peer\n250-SIZE 1000<close>"} << false
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250-SIZE 1000", hangUpLine,
                           "*", helo, hangUpLine, "*"}
            << QStringList{ehlo};
        // The machine is still named by its end of the connection, which
        // the socket forgets at the hang-up.
        QTest::newRow("greeting without line end, then hang-up")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{"220 peer ready<close>"}
            << false << QStringList{connected, "220 peer ready", ehlo, hangUpLine, "*", helo, hangUpLine, "*"}
            << QStringList{};
        QTest::newRow("server hangs up")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{greeting, "<close>"} << false
            << QStringList{connected, "220 peer ready", ehlo, hangUpLine, "*", helo,
                           hangUpLine, "*"}
            << QStringList{ehlo};

        // Exceeding either bound drops the connection at once, so in these rows neither HELO nor
        // QUIT reaches the peer after the reply that ran over.
        const QString tooLong = "Reply too long (over 100 lines or 65536 bytes), connection dropped";
        QStringList flood{connected, "220 peer ready", ehlo};
        // A hundred lines are within the bound and are all recorded; only going beyond them brings
        // the tooLong line, which therefore stands after exactly 100 entries.
        for (int i = 0; i < 100; ++i)
            flood << "250-flood";
        QTest::newRow("continuation lines for ever")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{greeting, "<lines>"} << false
            << flood + QStringList{tooLong} << QStringList{ehlo};
        // The byte bound ends this one, as no line is ever completed. The oversized text itself is
        // not put in the transcript.
        QTest::newRow("one endless line")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{greeting, "<bytes>"} << false
            << QStringList{connected, "220 peer ready", ehlo, tooLong} << QStringList{ehlo};
        QTest::newRow("endless greeting")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{"<bytes>"} << false
            << QStringList{failed, tooLong} << QStringList{};
        QStringList floodLines;
        for (int i = 0; i < 100; ++i)
            floodLines << "250-flood";
        // The message was accepted before the flood, yet the result is false, as with a refused
        // QUIT. QUIT is not repeated, since the connection is already dropped.
        QTest::newRow("QUIT answered for ever")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, ehloReply, ok, ok, goAhead, ok, "<lines>"} << false
            << acceptedUpToEnd({"a@x"}) + QStringList{"QUIT"} + floodLines + QStringList{tooLong}
            << sentUpToData + QStringList{"QUIT"};
        // The flood comes after the transcript was copied, so it leaves no trace there. What the
        // row shows is that the destructor returns at all.
        QTest::newRow("destructor's QUIT answered for ever")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{"421 busy\n", "<lines>"}
            << false << QStringList{failed, "421 busy"} << QStringList{"QUIT"};

        // These lines come slowly, but the patient timeout leaves room for a hundred of them, so
        // the line bound ends the reply. In slowPeers() the same peer meets a short timeout, and
        // the deadline ends it instead.
        QStringList drip{connected, "220 peer ready", ehlo};
        for (int i = 0; i < 100; ++i)
            drip << "250-drip";
        QTest::newRow("continuation lines dripping in for ever")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{greeting, "<drip>"} << false
            << drip + QStringList{tooLong} << QStringList{ehlo};
        // Unlike the endless line, this one does end. The byte bound must still apply, so finding
        // a line end is not enough to accept a reply of any length.
        QTest::newRow("a line of eight megabytes with its line end")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{greeting, "<huge>"} << false
            << QStringList{connected, "220 peer ready", ehlo, tooLong} << QStringList{ehlo};

        // Binary noise, control characters and a NUL among it, taken as
        // Windows-1251 text like any reply.
        const QByteArray noise("\xff\xfe\0 \x1b[2J\x07 noise", 15);
        const QString noiseText = QTextCodec::codecForName("windows-1251")->toUnicode(noise);
        // Latin-1 maps each byte to the character of the same number, so raw bytes can travel
        // through the QString script unchanged. The fourth byte of the noise is a blank, which
        // makes it a final line and hence an immediate refusal.
        const QString noiseReply = QString::fromLatin1(noise) + "\n";
        QTest::newRow("noise as the greeting")
            << peer << "" << "f@x" << "a@x" << "" << false << patient << QStringList{noiseReply} << false
            << QStringList{failed, noiseText} << QStringList{"QUIT"};
        QTest::newRow("noise as the replies to EHLO and HELO")
            << peer << "" << "f@x" << "a@x" << "" << false << patient
            << QStringList{greeting, noiseReply, noiseReply} << false
            << QStringList{connected, "220 peer ready", ehlo, noiseText, helo, noiseText}
            << QStringList{ehlo, helo, "QUIT"};
        // No fourth character that is a blank: not a final line, so the
        // client waits for one until its timeout.
        const QByteArray openNoise("\xff\xfe\xfd\xfc\x01", 5);
        QTest::newRow("noise that is never a final line")
            << peer << "" << "f@x" << "a@x" << "" << false << impatient
            << QStringList{QString::fromLatin1(openNoise) + "\n"} << false
            << QStringList{failed, QTextCodec::codecForName("windows-1251")->toUnicode(openNoise), timeoutLine, "*"}
            << QStringList{"QUIT"};

        // The check runs before connecting and before the address is put in a command, where a
        // line break would end the command and start another.
        const QString lineBreak = "Message not sent: the sender or a recipient address contains a line break";
        // Placed in MAIL FROM as it stands, this sender would make two lines, the second an RCPT
        // TO for a recipient nobody named.
        QTest::newRow("line break in the sender")
            << peer << "" << "f@x>\r\nRCPT TO: <evil@x" << "a@x" << "" << false << patient << QStringList{greeting}
            << false << QStringList{lineBreak} << QStringList{};
        QTest::newRow("line break in To")
            << peer << "" << "f@x" << "a@x>\nRCPT TO: <evil@x" << "" << false << patient << QStringList{greeting}
            << false << QStringList{lineBreak} << QStringList{};
        // A lone carriage return counts too, even at the very end of an address, where trimming
        // blanks first would silently remove it.
        QTest::newRow("line break in CC, russian")
            << peer << "" << "f@x" << "a@x" << "b@x\r" << true << patient << QStringList{greeting} << false
            << QStringList{QString::fromUtf8(
                   "Письмо не отправлено: адрес отправителя или получателя содержит перевод строки")}
            << QStringList{};
        // The host is not split at the colon: the whole text is looked up as a name, giving Qt's
        // error 2, host not found. The port is a separate argument of the client.
        QTest::newRow("host with a port fails the lookup")
            << "localhost:25" << "" << "f@x" << "a@x" << "" << false << patient << QStringList{greeting} << false
            << QStringList{connectLine("localhost:25", " failed"),
                           "(timeout?) Socket error 2 (Qt code) with this message:", "*"}
            << QStringList{};
    }
    // Runs one row and compares the transcript, the result, the commands received and, where the
    // message was sent, its lines as they arrived.
    void dialogue()
    {
        QFETCH(QString, host);
        QFETCH(QString, user);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(bool, russian);
        QFETCH(int, timeout);
        QFETCH(QStringList, script);
        QFETCH(bool, result);
        QFETCH(QStringList, transcript);
        QFETCH(QStringList, received);

        // The message as the client composes it, Date line included.
        fixClock(1226930607000);
        // The body covers a line starting with a dot, which SMTP has to tell apart from the lone
        // dot that ends the data, and an empty line, which must not be lost.
        const QStringList body{"first", ".dot first", "", "last"};
        // Composed from the same arguments and under the same fixed clock as the client's own
        // message, so that the two differ only in the Message-ID.
        MimeMessage composed;
        composed.composeMessage(from, to, cc, "Test", body);
        const QList<QByteArray> composedLines = composed.messageLines();

        ScriptedPeer peer(script);
        const quint16 port = peer.begin();
        bool sent = false;
        QStringList actual;
        {
            // The inner scope decides when the destructor runs: after the transcript is copied and
            // before finish(). Without it the client would outlive the comparisons, and the
            // destructor's QUIT would be missing from the received commands.
            SmtpClient client(host, user, "secret", port);
            client.setTimeout(timeout);
            client.setRussian(russian);
            sent = client.sendMail(from, to, cc, "Test", body);
            actual = client.transcript();
        }  // the destructor sends QUIT on a connection left open
        peer.finish();

        // Each composition has a Message-ID of its own, so the one the peer
        // got stands in for the test's, once it has the same form.
        QList<QByteArray> message = composedLines;
        const QByteArray idHead = "Message-ID: <";
        // The ID is taken over only if both lines stand at the same position and the peer's has
        // the expected start and closing bracket. Otherwise the test's own ID stays, and the
        // comparison below fails.
        for (qsizetype i = 0; i < message.size() && i < peer.dataLines_.size(); ++i) {
            if (message[i].startsWith(idHead) && peer.dataLines_[i].startsWith(idHead)
                && peer.dataLines_[i].endsWith('>'))
                message[i] = peer.dataLines_[i];
        }

        // The placeholder is expanded before the "*" entries are matched, since those are compared
        // by position and one "<message>" stands for many lines.
        QStringList expected;
        for (const QString &line : std::as_const(transcript)) {
            if (line == "<message>") {
                for (const QByteArray &messageLine : std::as_const(message))
                    expected << QString::fromLatin1(messageLine);
            } else {
                expected << line;
            }
        }
        // A "*" takes over the actual line if there is one and it is not empty; if not, the star
        // stays and the comparison fails. Lists of different length also still fail, as nothing is
        // added or removed.
        for (qsizetype i = 0; i < expected.size() && i < actual.size(); ++i) {
            if (expected[i] == "*" && !actual[i].isEmpty())
                expected[i] = actual[i];
        }
        QCOMPARE(actual, expected);
        QCOMPARE(sent, result);
        QCOMPARE(peer.commands_, received);
        // Rows that never got as far as the message have no lines to compare.
        if (transcript.contains("<message>"))
            QCOMPARE(peer.dataLines_, message);
        // A single transcript line occurs only in rows refused before connecting, such as those
        // without a recipient. The others have at least the connection line and a reply or error.
        if (transcript.size() == 1)
            QVERIFY(!peer.wasConnected_);
    }

    // Peers that keep a reply coming slower than the line and byte bounds
    // notice (a byte at a time): one deadline covers a whole reply, so the
    // dialogue ends after a few timeouts, whatever the peer would still send.
    void slowPeers_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QStringList>("start");  // the transcript's first lines
        QTest::addColumn<QStringList>("received");
        // How many times the timeout line must appear, that is, how many replies ran into the
        // deadline within sendMail.
        QTest::addColumn<int>("timeouts");

        const QString connected = connectLine("127.0.0.1", " connected");
        // Each byte that arrives must not restart the deadline, or the whole greeting would get
        // through in the end. One timeout is expected, as the destructor's QUIT comes after the
        // transcript was copied.
        QTest::newRow("a greeting trickling in")
            << QStringList{"<trickle>" + greeting} << QStringList{connectLine("127.0.0.1", " failed"), timeoutLine}
            << QStringList{"QUIT"} << 1;
        // EHLO and HELO each use up one deadline, which makes two. The drip goes on during HELO,
        // so no proper reply to it gets through.
        QTest::newRow("continuation lines dripping in after EHLO")
            << QStringList{greeting, "<drip>"} << QStringList{connected, "220 peer ready", ehlo, "250-drip"}
            << QStringList{ehlo, helo, "QUIT"} << 2;
        // The line is longer than the byte bound of 65536, but at one byte at a time the deadline
        // passes first. MAIL FROM times out, and so does QUIT, whose reply cannot come before the
        // rest of the line.
        QTest::newRow("an endless line trickling in after MAIL FROM")
            << QStringList{greeting, ehloReply, "<trickle>" + QString(100000, 'x')}
            << QStringList{connected, "220 peer ready", ehlo, "250-peer", "250 SIZE 1000",
                           "MAIL FROM: <f@x>", timeoutLine}
            << QStringList{ehlo, "MAIL FROM: <f@x>", "QUIT"} << 2;
    }
    void slowPeers()
    {
        QFETCH(QStringList, script);
        QFETCH(QStringList, start);
        QFETCH(QStringList, received);
        QFETCH(int, timeouts);

        ScriptedPeer peer(script);
        const quint16 port = peer.begin();
        // Starts as the opposite of the expected result, so the check below holds only if sendMail
        // really returned false.
        bool sent = true;
        QStringList transcript;
        {
            SmtpClient client("127.0.0.1", QString(), QString(), port);
            client.setTimeout(300);
            sent = client.sendMail("f@x", "a@x", "", "Test", {"body"});
            transcript = client.transcript();
        }
        peer.finish();
        QVERIFY(!sent);
        // Only the beginning is compared, because the number of dripped lines that arrive before
        // the deadline depends on timing.
        QCOMPARE(transcript.mid(0, start.size()), start);
        QCOMPARE(transcript.count(timeoutLine), timeouts);
        // The last line is the socket's error text, which varies, so the timeout line is looked
        // for just before it: the dialogue must end with a timeout.
        QCOMPARE(transcript.value(transcript.size() - 2), timeoutLine);
        // Staying under 100 lines shows that the deadline stopped the reply and not the line
        // bound.
        QVERIFY2(transcript.size() < 100, qPrintable(transcript.join('\n')));
        QCOMPARE(peer.commands_, received);
    }

    // An address that is not plain ASCII goes out under SMTPUTF8, in UTF-8,
    // where the server offers it (and as 8BITMIME where it offers that too),
    // and otherwise the client quits before MAIL FROM and says which
    // address and where its line belongs.  An ASCII message never asks for
    // SMTPUTF8.
    void nonAsciiAddresses_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("script");  // the greeting, the reply to EHLO and HELO and what follows
        QTest::addColumn<QString>("mailFrom");    // the MAIL FROM sent; none when empty
        QTest::addColumn<QString>("unsent");      // the address named for the refusal; none when empty

        const QString cyrillic = QString::fromUtf8("дежурный@нелта.рф");
        // Replies to MAIL FROM, RCPT TO, DATA and the end of the message. Rows that expect a
        // refusal leave them out, as the client quits before MAIL FROM.
        const QStringList rest{ok, ok, goAhead, ok};
        const QString both = "250-peer\n250-8BITMIME\n250 SMTPUTF8\n";
        QTest::newRow("SMTPUTF8 and 8BITMIME offered")
            << "f@x" << cyrillic << QStringList{greeting, both} + rest
            << "MAIL FROM: <f@x> BODY=8BITMIME SMTPUTF8" << "";
        // With 8BITMIME not offered, the BODY parameter must be absent, and the extension is
        // recognised in lower case.
        QTest::newRow("SMTPUTF8 alone, in lower case")
            << "f@x" << cyrillic << QStringList{greeting, "250-peer\n250 smtputf8\n"} + rest
            << "MAIL FROM: <f@x> SMTPUTF8" << "";
        QTest::newRow("a cyrillic sender")
            << QString::fromUtf8("Халвекс <кто@нелта.рф>") << "a@x" << QStringList{greeting, both} + rest
            << QString::fromUtf8("MAIL FROM: <кто@нелта.рф> BODY=8BITMIME SMTPUTF8") << "";
        // The Cyrillic here is only in the display name. That belongs to the header, not the
        // envelope, so the address a@x needs no extension although the server offers both.
        QTest::newRow("an ascii message asks for nothing")
            << "f@x" << QString::fromUtf8("Дежурный <a@x>") << QStringList{greeting, both} + rest
            << "MAIL FROM: <f@x>" << "";
        // The first recipient would pass, but one address that cannot be sent stops the whole
        // message, and the client has to name that one.
        QTest::newRow("not offered") << "f@x" << "a@x, " + cyrillic << QStringList{greeting, ehloReply} << ""
                                     << cyrillic;
        // An extension is the first word of its line. Here that is X-NOTE, and SMTPUTF8 is merely
        // its parameter, so it does not count as offered.
        QTest::newRow("only a word of another line")
            << "f@x" << cyrillic << QStringList{greeting, "250-peer\n250 X-NOTE SMTPUTF8\n"} << "" << cyrillic;
        // HELO lists no extensions, and unlike AUTH LOGIN the client does not try this one on the
        // chance that it works.
        QTest::newRow("a server without EHLO") << "f@x" << cyrillic << QStringList{greeting, "502 no\n", ok} << ""
                                               << cyrillic;
    }
    void nonAsciiAddresses()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QStringList, script);
        QFETCH(QString, mailFrom);
        QFETCH(QString, unsent);

        ScriptedPeer peer(script);
        const quint16 port = peer.begin();
        bool sent = false;
        QStringList transcript;
        std::optional<SmtpClient::UnsentAddress> unsentAddress;
        // Supplies the bare recipient address and tells whether any address is outside ASCII, so
        // the expectations below need no parsing of their own.
        MimeMessage composed;
        composed.composeMessage(from, to, "", "Test", {"body"});
        {
            SmtpClient client("127.0.0.1", QString(), QString(), port);
            client.setTimeout(20000);
            sent = client.sendMail(from, to, "", "Test", {"body"});
            transcript = client.transcript();
            unsentAddress = client.unsentAddress();
        }
        peer.finish();
        // The peer keeps each received byte as one character, so the expected command is encoded
        // as UTF-8 and read back as Latin-1. A single Cyrillic letter such as U+0434 becomes the
        // two characters D0 and B4.
        const auto wire = [](const QString &command) { return QString::fromLatin1(command.toUtf8()); };
        // A row names an unsent address exactly when sending must fail, so the empty column
        // doubles as the expected success.
        QCOMPARE(sent, unsent.isEmpty());
        if (!unsent.isEmpty()) {
            QVERIFY(unsentAddress);
            QCOMPARE(unsentAddress->address, unsent);
            // The line goes where the client gave up: before its QUIT.
            QCOMPARE(transcript.value(unsentAddress->line), QString("QUIT"));
            // Checked on both sides: the command must neither be logged nor have reached the peer.
            QCOMPARE(transcript.filter("MAIL FROM"), QStringList());
            QCOMPARE(peer.commands_.last(), QString("QUIT"));
            QCOMPARE(peer.commands_.filter("MAIL FROM"), QStringList());
            return;
        }
        QVERIFY(!unsentAddress);
        QCOMPARE(transcript.filter("MAIL FROM"), QStringList{mailFrom});
        // The first command is EHLO, which is skipped. The recipient is the bare address, as a
        // display name does not belong in RCPT TO.
        QCOMPARE(peer.commands_.mid(1),
                 QStringList({wire(mailFrom), wire("RCPT TO: <" + composed.recipients().value(0) + ">"), "DATA",
                              "QUIT"}));
        // The address fields went as UTF-8 where an address needed it; the
        // transcript shows them as text.
        QTextCodec *fields = QTextCodec::codecForName(composed.nonAsciiAddress() ? "utf-8" : "windows-1251");
        // If the peer got no To line, fieldOf() returns an empty array and the comparison fails.
        // The whole field is compared, display name included.
        QCOMPARE(fieldOf(peer.dataLines_, "To: "), "To: " + fields->fromUnicode(to));
        QVERIFY(transcript.contains("To: " + to));
    }

    // A message far larger than the socket buffers: the server takes it
    // whole, or refuses it part way through and reads no more of it; that
    // refusal is heard at once and is the transcript's last line, not a
    // time-out.
    void largeMessage_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<bool>("result");
        // Only the end of the transcript is given, as the message fills the rest with about two
        // hundred thousand lines.
        QTest::addColumn<QStringList>("tail");
        QTest::addColumn<bool>("whole");

        // Five replies bring the client to the point of sending the message, so the sixth entry is
        // what the peer does with the message itself.
        const QStringList upToData{greeting, ehloReply, ok, ok, goAhead};
        QTest::newRow("taken whole") << upToData + QStringList{ok} << true
                                     << QStringList{".", "250 ok", "QUIT", "221 bye"} << true;
        // The peer answers while the client is still sending. The transcript closes the message
        // with its dot all the same and puts the refusal right after it, with no QUIT to follow.
        QTest::newRow("refused part way") << upToData + QStringList{"<early>552 message too big\n"} << false
                                          << QStringList{".", "552 message too big"} << false;
        QTest::newRow("hung up part way") << upToData + QStringList{"<early><close>"} << false
                                          << QStringList{".", hangUpLine, "*"} << false;
    }
    void largeMessage()
    {
        QFETCH(QStringList, script);
        QFETCH(bool, result);
        QFETCH(QStringList, tail);
        QFETCH(bool, whole);

        ScriptedPeer peer(script);
        const quint16 port = peer.begin();
        const QStringList body(200000, QString(70, 'x'));  // about 14 MB
        // Set to the wrong answer first, so that the comparison proves the value came from
        // sendMail.
        bool sent = !result;
        QStringList transcript;
        {
            SmtpClient client("127.0.0.1", QString(), QString(), port);
            client.setTimeout(5000);
            sent = client.sendMail("f@x", "a@x", "", "Test", body);
            transcript = client.transcript();
        }
        peer.finish();
        QCOMPARE(sent, result);
        QStringList actualTail = transcript.mid(transcript.size() - tail.size());
        // Here the star replaces the actual line, the other way round from dialogue(), but again
        // only if that line is not empty.
        for (qsizetype i = 0; i < tail.size() && i < actualTail.size(); ++i) {
            if (tail[i] == "*" && !actualTail[i].isEmpty())
                actualTail[i] = "*";
        }
        QCOMPARE(actualTail, tail);
        // A client that kept writing or waiting after the refusal would end in the timeout line,
        // and the tail alone would not tell why.
        QVERIFY(!transcript.contains(timeoutLine));
        // QUIT reaches the peer only when the message was taken, since after an early refusal or
        // hang-up the peer reads no more.
        QCOMPARE(peer.commands_, sentUpToData + (result ? QStringList{"QUIT"} : QStringList{}));
        // The message lines are those strictly between "354 go" and the dot: with these at
        // positions 10 and 15, 15 - 10 - 1 gives 4. A peer that breaks off has read just its fixed
        // number of lines.
        QCOMPARE(peer.dataLines_.size(), whole ? transcript.indexOf(".") - transcript.indexOf("354 go") - 1
                                               : ScriptedPeer::earlyLines);
    }
};

// Runs the class with a QCoreApplication, so the sockets have an application object while no
// display is needed.
QTEST_GUILESS_MAIN(SmtpDialogueTest)
#include "smtpdialogue_test.moc"
