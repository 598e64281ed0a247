// Real messages through a real SMTP server: the test support's mail sink
// (aiosmtpd on 127.0.0.1:25) in a private network namespace (see
// CMakeLists.txt), with Python's email package as the independent decoder.
// The decoded subject and body must be the original text exactly.
#include "mail/smtpclient.h"
#include "testing/mailsink.h"

#include <QtTest>

namespace {

// Enough for a slow machine; the server answers in milliseconds.
constexpr int serverWait = 30000;

// The body as the decoder gives it back: every line ended by CR LF.
QString decodedBody(const QStringList &lines)
{
    // With no lines the result stays empty, as the "empty body" row needs; a blank line adds a
    // bare CR LF.
    QString body;
    for (const QString &line : lines)
        body += line + "\r\n";
    return body;
}

// Lines of 74 to 80 characters with an escape or a dot or a trailing space
// at each place around the 73rd to 76th byte, where the soft breaks fall.
QStringList linesAroundSoftBreaks()
{
    QStringList lines;
    const QStringList specials{"=", "\t", QString::fromUtf8("Ж"), ".", " "};
    // For each special, a length gives one line per place from 70 up, then the line of c. Length
    // 74 has places 70 to 73, so 5 lines; length 80 has 11. Over seven lengths and five specials
    // that makes 280 lines.
    for (int length = 74; length <= 80; ++length) {
        for (const QString &special : specials) {
            for (int at = 70; at < length; ++at)
                lines << QString(at, 'a') + special + QString(length - at - 1, 'b');
            lines << QString(length - 1, 'c') + special;
        }
    }
    return lines;
}

} // namespace

// One server, started before the first test, takes the mail of all of them. Each test sends
// through a client of its own and then collects with take(), so a test that left mail behind would
// upset the count in the next one.
class SmtpServerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
    }

    void message_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QStringList>("bodyLines");
        // The start of the Subject header as it was sent, before decoding. It tells a subject that
        // went out as plain text from one sent as base64 encoded words, which the decoded subject
        // alone can't show.
        QTest::addColumn<QString>("rawSubjectStart");

        QTest::newRow("ascii") << "Halvex ALERT (OBN_no data)"
                               << QStringList{"OBN BHZ: no data", "Last data: 12:00:00 01.01.2009 (-02:15:00)"}
                               << "Halvex ALERT";
        // The last body line has №, a long dash and angle quotes, which windows-1251 holds and
        // koi8-r doesn't: the body can't share the subject's charset.
        QTest::newRow("cyrillic")
            << QString::fromUtf8("Halvex ТРЕВОГА (OBN_нет данных)")
            << QStringList{QString::fromUtf8("Станция OBN, канал BHZ: нет данных"),
                           QString::fromUtf8("Последние данные: 12:00:00 01.01.2009 (-02:15:00)"),
                           QString::fromUtf8("ЁЖИК ёжик №1 — «кавычки»")}
            << "=?koi8-r?B?";
        QTest::newRow("lines around soft breaks") << "Long lines" << linesAroundSoftBreaks() << "Long lines";
        // A line with a lone dot ends an SMTP message, so leading dots must be doubled on the way
        // and come back single. In the last line the dot follows 75 characters, where a soft break
        // can put it first on a line.
        QTest::newRow("lines starting with a dot")
            << "Dots" << QStringList{".", "..", ".hidden", ". spaced ", "...", QString(75, 'x') + ".after"}
            << "Dots";
        QTest::newRow("lines ending in spaces")
            << "Spaces" << QStringList{"one ", "two  ", "   ", "tab\t", "", "middle  end"} << "Spaces";
        QTest::newRow("empty body") << "Nothing" << QStringList{} << "Nothing";
        // 1199 characters, far more than one encoded word may hold; the decoder must join the
        // pieces with no space gained or lost.
        QTest::newRow("long cyrillic subject in words")
            << QString::fromUtf8("Halvex ТРЕВОГА (OBN_нет данных, BHZ_нет данных) ").repeated(25).trimmed()
            << QStringList{"body"} << "=?koi8-r?B?";
        // 1349 characters with spaces to fold at, so the subject can stay plain; the next row has
        // no space, and its 1200 characters exceed the 998 a mail line may have.
        QTest::newRow("long ascii subject folded")
            << QString("Halvex ALERT (OBN_no data) ").repeated(50).trimmed() << QStringList{"body"} << "Halvex ALERT";
        QTest::newRow("ascii word too long for a line")
            << QString(1200, 'S') << QStringList{"body"} << "=?koi8-r?B?";
        // The break must travel inside the encoded word and come back as part of the subject. Sent
        // as it is, it would start a Bcc header, which the list of names in message() would show.
        QTest::newRow("line break in the subject")
            << "Halvex ALERT (OBN\r\nBcc: victim@x)" << QStringList{"body"} << "=?koi8-r?B?";
    }
    void message()
    {
        QFETCH(QString, subject);
        QFETCH(QStringList, bodyLines);
        QFETCH(QString, rawSubjectStart);

        SmtpClient client("127.0.0.1", QString(), QString(), 25);
        client.setTimeout(serverWait);
        QVERIFY2(client.sendMail("halvex@nelta", "ops@nelta", "duty@nelta, chief@nelta", subject, bodyLines),
                 qPrintable(client.transcript().join('\n')));

        const QList<ReceivedMail> mails = server.take();
        QCOMPARE(mails.size(), 1);
        const ReceivedMail &mail = mails.first();
        QCOMPARE(mail.mailFrom, QString("halvex@nelta"));
        // The To address comes first, then the CC string split at its comma, in the order given.
        QCOMPARE(mail.rcptTos, QStringList({"ops@nelta", "duty@nelta", "chief@nelta"}));
        // A new client starts with windows-1251, and every row's body fits it, the ASCII ones
        // included.
        QCOMPARE(mail.charset, QString("windows-1251"));
        QCOMPARE(mail.subject, subject);
        QCOMPARE(mail.body, decodedBody(bodyLines));

        QStringList names;
        QString rawSubject;
        for (const QStringList &header : mail.headers) {
            names << header.value(0);
            if (names.last() == "Subject")
                rawSubject = header.value(1);
        }
        // Names and order must match exactly, so an extra header fails too. CC is here because the
        // mail has one.
        QCOMPARE(names, QStringList({"From", "To", "CC", "Subject", "Date", "Message-ID", "MIME-Version", "Content-Type",
                                     "Content-Disposition", "Content-transfer-encoding"}));
        QVERIFY2(rawSubject.startsWith(rawSubjectStart), qPrintable(rawSubject));
    }

    // The server takes the addresses alone in the envelope, while the header
    // lines keep the display names.
    void displayNames()
    {
        SmtpClient client("127.0.0.1", QString(), QString(), 25);
        client.setTimeout(serverWait);
        // The comma inside the quotes belongs to the name: splitting there would give two CC
        // recipients instead of one.
        QVERIFY2(client.sendMail("Halvex Monitor <halvex@nelta>", "Ops Desk <ops@nelta>", "\"Duty, night\" <duty@nelta>",
                                 "Names", {"body"}),
                 qPrintable(client.transcript().join('\n')));
        const QList<ReceivedMail> mails = server.take();
        QCOMPARE(mails.size(), 1);
        QCOMPARE(mails.first().mailFrom, QString("halvex@nelta"));
        QCOMPARE(mails.first().rcptTos, QStringList({"ops@nelta", "duty@nelta"}));
        QCOMPARE(mails.first().header("From"), QString("Halvex Monitor <halvex@nelta>"));
        QCOMPARE(mails.first().cc, QString("\"Duty, night\" <duty@nelta>"));
    }

    // A text that only utf-8 carries switches the body to utf-8 for good; each
    // message goes over a connection of its own.
    void twoMessagesThroughOneClient()
    {
        SmtpClient client(QString(), QString(), QString(), 25);
        client.setTimeout(serverWait);
        const QString chinese = QString::fromUtf8("地震台站 OBN");
        QVERIFY2(client.sendMail("halvex@nelta", "ops@nelta", "", chinese, {chinese, QString::fromUtf8("и ещё")}),
                 qPrintable(client.transcript().join('\n')));
        // On an empty list value(0) gives a default-constructed mail, where first() would be out
        // of range.
        const ReceivedMail first = server.take().value(0);
        QCOMPARE(first.charset, QString("utf-8"));
        QCOMPARE(first.subject, chinese);
        QCOMPARE(first.body, decodedBody({chinese, QString::fromUtf8("и ещё")}));

        // This text would fit windows-1251, so the utf-8 expected below shows that the client kept
        // the charset of the first mail.
        const QString cyrillic = QString::fromUtf8("Данные снова поступают");
        QVERIFY2(client.sendMail("halvex@nelta", "ops@nelta", "", cyrillic, {cyrillic}),
                 qPrintable(client.transcript().join('\n')));
        const QStringList transcript = client.transcript();
        QVERIFY(transcript.first().endsWith(" connected"));
        QVERIFY(transcript.at(1).startsWith("220 "));
        // Just one entry follows QUIT, the place of the server's answer to it.
        QCOMPARE(transcript.at(transcript.size() - 2), QString("QUIT"));
        const ReceivedMail second = server.take().value(0);
        QCOMPARE(second.charset, QString("utf-8"));
        QCOMPARE(second.subject, cyrillic);
        QCOMPARE(second.body, decodedBody({cyrillic}));
        // A reused connection would show the same client port twice.
        QVERIFY(first.clientPort != second.clientPort);
        QVERIFY(first.header("Message-ID").startsWith('<'));
        QVERIFY(first.header("Message-ID") != second.header("Message-ID"));
    }

private:
    MailSink server;
};

QTEST_GUILESS_MAIN(SmtpServerTest)
#include "smtpserver_test.moc"
