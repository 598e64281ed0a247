// Message composition: header lines, recipients, subject encoding and the
// quoted-printable, dot-stuffed body, checked line by line without a server.
#include "mail/mimemessage.h"
#include "timeutil/clock.h"

#include <QTextCodec>
#include <QtTest>

namespace {

using Lines = QList<QByteArray>;

// QByteArray takes the count before the character, and the tests count on that order when they
// build lines of an exact width.
QByteArray repeated(int count, char c)
{
    return QByteArray(count, c);
}

// The message lines after the blank line that ends the header.
Lines bodyOf(const MimeMessage &message)
{
    // The first empty entry is the separator, so empty body lines further down stay in the result.
    // With no separator at all indexOf gives -1, mid starts at 0, and a failing comparison then
    // shows the whole message.
    const Lines &all = message.messageLines();
    return all.mid(all.indexOf(QByteArray()) + 1);
}

// The value as a reader unfolds it: each continuation line (one that opens
// with a blank) joined to the line before without its line end.
QByteArray headerValue(const MimeMessage &message, const QByteArray &name)
{
    const Lines &lines = message.messageLines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // The match is case-sensitive and takes the first line that fits. The search does not stop
        // at the end of the header, so for a missing field a body line such as "CC: x" would be
        // taken instead; keep such lines out of test bodies.
        if (!lines[i].startsWith(name + ": "))
            continue;
        QByteArray value = lines[i].mid(name.size() + 2);
        // The index moves on inside the field found, and the empty separator line stops it because
        // it opens with neither blank. The blank that opens a continuation line is kept, so a fold
        // made at a blank unfolds to the text as it was.
        while (++i < lines.size() && (lines[i].startsWith(' ') || lines[i].startsWith('\t')))
            value += lines[i];
        return value;
    }
    // A marker rather than an empty array, so that a test can tell a field that was left out from
    // one sent with an empty value.
    return "(none)";
}

// The header lines as sent, up to the blank line.
Lines headerLinesOf(const MimeMessage &message)
{
    // Without a separator the length passed to mid is -1, which QList takes as everything, so the
    // line checks then cover the whole message.
    const Lines &all = message.messageLines();
    return all.mid(0, all.indexOf(QByteArray()));
}

// The text of a subject sent as encoded words, each decoded on its own;
// a word that ends inside a character gives a replacement character.
QString decodedWords(const QByteArray &value)
{
    QString text;
    // Splitting at single blanks relies on a blank of the text itself being inside the Base64. The
    // blanks between words only separate them and are not added to the result.
    for (const QByteArray &word : value.split(' ')) {
        // "=?koi8-r?B?7sXU?=" splits into "=", "koi8-r", "B", the Base64 text and "=". Base64 has
        // no question mark, so any other number of parts means the value is not built as expected.
        // The letter B itself is not checked here.
        const QList<QByteArray> parts = word.split('?');
        if (parts.size() != 5)
            return "(not an encoded word: " + QString::fromLatin1(word) + ")";
        text += QTextCodec::codecForName(parts[1])->toUnicode(QByteArray::fromBase64(parts[3]));
    }
    return text;
}

// The lines of one header field: its first line and the continuation lines
// after it.
Lines fieldLines(const MimeMessage &message, const QByteArray &name)
{
    // Unlike headerValue this stays within the header, keeps the lines apart and leaves the field
    // name on the first one, because addressLists measures the lines as they are sent. Only a
    // space counts as the start of a continuation, not a tab.
    const Lines header = headerLinesOf(message);
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (!header[i].startsWith(name + ": "))
            continue;
        Lines lines{header[i]};
        while (++i < header.size() && header[i].startsWith(' '))
            lines << header[i];
        return lines;
    }
    return {};
}

// Whether a comma outside double quotes stands in the text.
bool hasUnquotedComma(const QByteArray &text)
{
    // Going byte by byte works in both charsets of the address fields, as neither Windows-1251 nor
    // UTF-8 uses the bytes of a quote or a comma inside another character. A quote escaped with a
    // backslash would flip the state too, so test names must not hold one.
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            return true;
    }
    return false;
}

// Cuts at every comma, quoted ones included. That does no harm here because the given and the
// unfolded list are cut the same way, and trimming removes the difference a fold makes by putting
// a blank after a comma.
QStringList trimmedPieces(const QString &list)
{
    QStringList pieces = list.split(',');
    for (QString &piece : pieces)
        piece = piece.trimmed();
    return pieces;
}

} // namespace

// Qt Test runs the private slots as test functions in the order they are declared. A slot ending
// in _data fills the table for the function of the same name without that ending, which then runs
// once for each row, so column names and types must match its QFETCH lines.
class SmtpComposeTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, even when a failed QCOMPARE
    // has returned early. A test that fixes the clock therefore needs no release of its own, and
    // the fixed time does not reach the next test.
    void cleanup() { releaseClock(); }

    void wholeMessage()
    {
        fixClock(1226930607000);  // 14:03:27 17.11.2008 UTC; the test runs with TZ=UTC
        MimeMessage message;
        message.composeMessage("halvex@nelta", "ops@nelta", "chief@nelta, duty@nelta",
                               "Halvex ALERT (OBN_no data)", {"OBN BHZ: no data", "", "a=b"});
        // The order of the header lines is part of what is checked. The Message-ID is copied from
        // the message because its last number is not fixed by the clock; messageId checks its
        // form. In the body "=" becomes "=3D", and the empty body line stays distinct from the
        // separator above it.
        const Lines expected{
            "From: halvex@nelta",
            "To: ops@nelta",
            "CC: chief@nelta, duty@nelta",
            "Subject: Halvex ALERT (OBN_no data)",
            "Date: Mon, 17 Nov 2008 14:03:27 +0000",
            "Message-ID: " + headerValue(message, "Message-ID"),
            "MIME-Version: 1.0",
            "Content-Type: text/plain; charset=windows-1251",
            "Content-Disposition: inline",
            "Content-transfer-encoding: quoted-printable",
            "",
            "OBN BHZ: no data",
            "",
            "a=3Db",
        };
        QCOMPARE(message.messageLines(), expected);
        QCOMPARE(message.recipients(), QStringList({"ops@nelta", "chief@nelta", "duty@nelta"}));
    }

    // Every mail has a Message-ID of its own, even two composed in the same
    // millisecond by one process, or by one MimeMessage.
    void messageId()
    {
        fixClock(1226930607000);
        // The part before the first dot is the fixed clock in milliseconds and the second is the
        // process id. Both are the same for all messages here, so only the last number is left to
        // make them differ.
        const QRegularExpression form(QString("^<1226930607000\\.%1\\.[0-9]+@[A-Za-z0-9.-]+>$")
                                          .arg(QCoreApplication::applicationPid()));
        MimeMessage first;
        MimeMessage second;
        QSet<QByteArray> ids;
        // The first object comes twice, which covers a second composition by the same MimeMessage
        // as well as one by another object.
        for (MimeMessage *message : {&first, &second, &first}) {
            message->composeMessage("f@x", "t@x", "", "s", {});
            const QByteArray id = headerValue(*message, "Message-ID");
            QVERIFY2(form.match(QString::fromLatin1(id)).hasMatch(), id.constData());
            ids << id;
        }
        // The set drops duplicates, so a repeated id would leave fewer than three.
        QCOMPARE(ids.size(), 3);
    }

    void recipients_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QStringList>("expected");
        // True in exactly the rows whose cc text is not empty. A cc of "," still gives a CC line
        // although it names nobody.
        QTest::addColumn<bool>("ccLine");

        QTest::newRow("one address, no cc") << "a@x" << "" << QStringList{"a@x"} << false;
        QTest::newRow("blanks trimmed") << "  a@x , b@x" << " c@x " << QStringList{"a@x", "b@x", "c@x"} << true;
        // A plain split at commas would make two pieces of the first address, one of them without
        // an address.
        QTest::newRow("comma inside quotes") << "\"Doe, John\" <j@x>,k@x" << ""
                                             << QStringList{"j@x", "k@x"} << false;
        QTest::newRow("display names left out")
            << "Ops Desk <ops@nelta>, duty@nelta" << QString::fromUtf8("Дежурный <duty2@nelta>,<chief@nelta>")
            << QStringList{"ops@nelta", "duty@nelta", "duty2@nelta", "chief@nelta"} << true;
        QTest::newRow("angle brackets inside quotes are name")
            << "\"a <b@x>\" <c@x>" << "" << QStringList{"c@x"} << false;
        QTest::newRow("empty angle brackets name nobody") << "<>, a@x" << "" << QStringList{"a@x"} << false;
        QTest::newRow("empty pieces left out") << "a@x,,b@x," << " , ,c@x" << QStringList{"a@x", "b@x", "c@x"} << true;
        QTest::newRow("empty first element") << "" << ",b@x" << QStringList{"b@x"} << true;
        QTest::newRow("only empty pieces") << " , " << "," << QStringList{} << true;
        QTest::newRow("empty piece in quotes") << "\"\",a@x" << "" << QStringList{"a@x"} << false;
        QTest::newRow("nothing at all") << "" << "" << QStringList{} << false;
    }
    void recipients()
    {
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QStringList, expected);
        QFETCH(bool, ccLine);
        MimeMessage message;
        message.composeMessage("f@x", to, cc, "s", {});
        QCOMPARE(message.recipients(), expected);
        QTextCodec *wire = QTextCodec::codecForName("windows-1251");
        // The header keeps the text as given, with its blanks and empty pieces, and only the
        // recipient list is cleaned. The To line is written even when to is empty: the row
        // "nothing at all" expects an empty value, not "(none)".
        QCOMPARE(headerValue(message, "To"), wire->fromUnicode(to));
        QCOMPARE(headerValue(message, "CC"), ccLine ? wire->fromUnicode(cc) : QByteArray("(none)"));
    }

    // The envelope's sender is the address alone; the From line keeps the
    // name as it was given.
    void sender_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("envelope");

        QTest::newRow("bare") << "halvex@nelta" << "halvex@nelta";
        QTest::newRow("display name") << "Halvex Monitor <halvex@nelta>" << "halvex@nelta";
        QTest::newRow("quoted name with brackets") << "\"Mon <x@y>\" <halvex@nelta>" << "halvex@nelta";
        // Only the envelope address loses these blanks. The From line is compared with the text as
        // given and must still hold them.
        QTest::newRow("blanks inside the brackets") << "Halvex < halvex@nelta >" << "halvex@nelta";
        QTest::newRow("brackets alone") << "<halvex@nelta>" << "halvex@nelta";
        QTest::newRow("blanks around") << "  halvex@nelta " << "halvex@nelta";
    }
    void sender()
    {
        QFETCH(QString, from);
        QFETCH(QString, envelope);
        MimeMessage message;
        message.composeMessage(from, "t@x", "", "s", {});
        QCOMPARE(message.from(), envelope);
        // The senders in this table are plain ASCII, so toLatin1 gives the bytes of the header; a
        // sender with other letters belongs in nonAsciiAddresses.
        QCOMPARE(headerValue(message, "From"), from.toLatin1());
    }

    void subject_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QByteArray>("expected");

        // Together the rows fix the order of choice: plain ASCII as it is, then koi8-r, then
        // windows-1251, then utf-8, each taken only when those before it cannot carry the text.
        QTest::newRow("ascii") << "Halvex ALERT (OBN_no data)" << QByteArray("Halvex ALERT (OBN_no data)");
        QTest::newRow("empty") << "" << QByteArray("");
        QTest::newRow("cyrillic in koi8-r")
            << QString::fromUtf8("Нет данных")
            << "=?koi8-r?B?" + QByteArray::fromHex("eec5d420c4c1ceced9c8").toBase64() + "?=";
        QTest::newRow("euro sign only in windows-1251")
            << QString::fromUtf8("Цена €")
            << "=?windows-1251?B?" + QByteArray::fromHex("d6e5ede02088").toBase64() + "?=";
        QTest::newRow("chinese only in utf-8")
            << QString::fromUtf8("站 OBN") << "=?utf-8?B?" + QString::fromUtf8("站 OBN").toUtf8().toBase64() + "?=";
        // All of this is ASCII, yet it has to be encoded: sent plain, the text after the line
        // break would be read as a Bcc field of its own.
        QTest::newRow("line break never plain")
            << "OBN\r\nBcc: x@y" << "=?koi8-r?B?" + QByteArray("OBN\r\nBcc: x@y").toBase64() + "?=";
        QTest::newRow("latin-1 letters never plain")
            << QString::fromUtf8("café") << "=?utf-8?B?" + QString::fromUtf8("café").toUtf8().toBase64() + "?=";
        QTest::newRow("long value in words of whole characters")
            << QString::fromUtf8("Ж").repeated(100)
            << "=?koi8-r?B?" + repeated(39, '\xf6').toBase64() + "?= =?koi8-r?B?" + repeated(45, '\xf6').toBase64()
                   + "?= =?koi8-r?B?" + repeated(16, '\xf6').toBase64() + "?=";
        // The text is 259 characters long and has to be folded. It compares equal after unfolding
        // only if the fold keeps the blank as the start of the next line and adds none.
        QTest::newRow("long ascii value folded at its blanks")
            << QString("OBN_no data, ").repeated(20).trimmed() << QString("OBN_no data, ").repeated(20).trimmed().toLatin1();
    }
    void subject()
    {
        QFETCH(QString, subject);
        QFETCH(QByteArray, expected);
        MimeMessage message;
        message.composeMessage("f@x", "t@x", "", subject, {});
        QCOMPARE(headerValue(message, "Subject"), expected);
        // Each entry of messageLines is one line without its ending. A CR or LF left inside an
        // entry would become an extra line on the connection.
        for (const QByteArray &line : message.messageLines()) {
            QVERIFY(!line.contains('\r'));
            QVERIFY(!line.contains('\n'));
        }
    }

    // Long header values in folded lines: no line over 998 bytes, none over
    // 78 where blanks allow a fold, none over 76 that holds an encoded word,
    // no encoded word over 75 characters or split inside a character, and
    // the value as a reader unfolds and decodes it the text given.
    void longHeaders_data()
    {
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<bool>("encoded");

        QString addresses;
        // The list comes to 1103 characters, so on a single line it would break the limit of 998
        // bytes as well as that of 78. The second arg call replaces both places marked %2.
        for (int i = 0; i < 45; ++i)
            addresses += QString("%1duty%2@station-%2.nelta").arg(i ? ", " : "").arg(i);
        QTest::newRow("cc of 45 addresses") << "s" << addresses << false;
        // Plain ASCII, but with no blank to fold at and over 998 bytes, so encoded words are the
        // only way to break it up.
        QTest::newRow("ascii word too long for a line") << QString(1200, 'S') << "" << true;
        QTest::newRow("long cyrillic subject")
            << QString::fromUtf8("Halvex ТРЕВОГА (OBN_нет данных) ").repeated(30) << "" << true;
        QTest::newRow("long subject only utf-8 carries")
            << QString::fromUtf8("地震台站 OBN ").repeated(60) << "" << true;
        // The first character takes two QChar units in a QString and four bytes in UTF-8, the
        // second one unit and two bytes. A cut that counts units or bytes without regard to
        // characters would show up as replacement characters in decodedWords.
        QTest::newRow("characters beyond 16 bits") << QString::fromUtf8("𝄞ж").repeated(200) << "" << true;
        QTest::newRow("line breaks in a long subject")
            << QString("OBN\r\nBcc: x@y ").repeated(50) << "" << true;
    }
    void longHeaders()
    {
        QFETCH(QString, subject);
        QFETCH(QString, cc);
        QFETCH(bool, encoded);
        MimeMessage message;
        message.composeMessage("f@x", "t@x", cc, subject, {});
        for (const QByteArray &line : headerLinesOf(message)) {
            QVERIFY2(line.size() <= 998, line.constData());
            QVERIFY2(!line.trimmed().isEmpty(), "a header line of blanks only");
            // A line with an encoded word has the tighter limit. The trim in the other branch
            // drops the blank left by a fold, so a single long word on a continuation line may
            // pass 78, as there is nowhere to fold it.
            if (line.contains("=?"))
                QVERIFY2(line.size() <= 76, line.constData());
            else if (line.trimmed().contains(' '))
                QVERIFY2(line.size() <= 78, line.constData());
        }
        QCOMPARE(headerValue(message, "CC"), cc.isEmpty() ? QByteArray("(none)") : cc.toLatin1());
        const QByteArray value = headerValue(message, "Subject");
        QCOMPARE(value.startsWith("=?"), encoded);
        if (!encoded)
            return;
        for (const QByteArray &word : value.split(' '))
            QVERIFY2(word.size() <= 75, word.constData());
        QCOMPARE(decodedWords(value), subject);
    }

    // Address lists fold only after the commas between their addresses:
    // every line of the field but its last ends with a comma, none passes
    // 998 bytes, one passes 78 only when it holds a single address, and the
    // unfolded value names the addresses as given.
    void addressLists_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QByteArray>("charset");  // of the address fields

        // The arg call replaces every %1 in the pattern, so the local part and the domain of an
        // address get the same number.
        const auto list = [](const QString &pattern, int count, const QString &separator) {
            QStringList addresses;
            for (int i = 0; i < count; ++i)
                addresses << pattern.arg(i);
            return addresses.join(separator);
        };
        // There is no blank to fold at, so the fold has to add one after a comma; the test
        // therefore compares these lists piece by piece.
        QTest::newRow("45 addresses without blanks")
            << "ops@nelta" << list("duty%1@station-%1.nelta", 45, ",") << QByteArray("windows-1251");
        QTest::newRow("display names with blanks")
            << list("Night Duty Officer %1 <duty%1@station-%1.nelta>", 45, ", ") << "" << QByteArray("windows-1251");
        QTest::newRow("quoted names holding commas and blanks")
            << "ops@nelta" << list("\"Duty, night shift %1\" <d%1@station-%1.nelta>", 30, ", ")
            << QByteArray("windows-1251");
        QTest::newRow("blanks inside the angle brackets")
            << list("Duty %1 < duty%1@station-%1.nelta >", 30, ",") << "" << QByteArray("windows-1251");
        QTest::newRow("cyrillic display names")
            << "ops@nelta" << list(QString::fromUtf8("Дежурный по станции %1 <duty%1@station-%1.nelta>"), 40, ", ")
            << QByteArray("windows-1251");
        QTest::newRow("cyrillic addresses without blanks, in utf-8")
            << list(QString::fromUtf8("дежурный%1@станция-%1.нелта"), 45, ",") << "" << QByteArray("utf-8");
        // The middle address has 134 characters. It must stand on a line of its own, over 78,
        // rather than be cut.
        QTest::newRow("an address longer than a line stays whole")
            << "ops@nelta" << "a@x," + QString(120, 'n') + "@station.nelta,b@x" << QByteArray("windows-1251");
    }
    void addressLists()
    {
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QByteArray, charset);
        MimeMessage message;
        message.composeMessage("halvex@nelta", to, cc, "s", {});
        QTextCodec *codec = QTextCodec::codecForName(charset);
        for (const QByteArray &line : headerLinesOf(message))
            QVERIFY2(line.size() <= 998, line.constData());
        const QList<std::pair<QByteArray, QString>> fields{{"To", to}, {"CC", cc}};
        for (const auto &[name, value] : fields) {
            if (value.isEmpty())
                continue;
            const Lines lines = fieldLines(message, name);
            QVERIFY(!lines.isEmpty());
            // This compares the bare value, while the line also holds four characters of name and
            // colon. It holds because the values here are either short or well over 78; a row with
            // a value close to that width would not fit this check.
            QCOMPARE(lines.size() > 1, value.size() > 78);
            for (qsizetype i = 0; i < lines.size(); ++i) {
                const QByteArray &line = lines[i];
                const QByteArray text = codec->toUnicode(line).toUtf8();
                if (i + 1 < lines.size())
                    QVERIFY2(line.endsWith(','), text.constData());
                // What is left is the address text, without the field name and without the comma
                // at which the line was folded. A comma still outside quotes then means that the
                // line holds more than one address and could have been folded earlier.
                const QByteArray content = line.mid(i == 0 ? name.size() + 2 : 0).chopped(line.endsWith(',') ? 1 : 0);
                QVERIFY2(line.size() <= 78 || !hasUnquotedComma(content), text.constData());
            }
            const QString unfolded = codec->toUnicode(headerValue(message, name));
            QCOMPARE(trimmedPieces(unfolded), trimmedPieces(value));
            // Where each comma already has a blank after it, folding has nothing to add, and the
            // unfolded value must match the given one exactly.
            if (!value.contains(QRegularExpression(",[^ ]")))
                QCOMPARE(unfolded, value);
        }
    }

    // A message whose envelope has an address that is not plain ASCII
    // names it (it goes out only under SMTPUTF8) and carries its address
    // fields as UTF-8; an ASCII envelope keeps them in Windows-1251, display
    // names included.
    void nonAsciiAddresses_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("cc");
        QTest::addColumn<QString>("address");  // none when empty
        QTest::addColumn<QByteArray>("charset");

        QTest::newRow("ascii") << "halvex@nelta" << "ops@nelta" << "duty@nelta" << "" << QByteArray("windows-1251");
        QTest::newRow("cyrillic display names only")
            << QString::fromUtf8("Халвекс <halvex@nelta>") << QString::fromUtf8("Дежурный <duty@nelta>") << ""
            << "" << QByteArray("windows-1251");
        QTest::newRow("cyrillic local part in To")
            << "Halvex <halvex@nelta>" << QString::fromUtf8("Дежурный <дежурный@nelta>") << ""
            << QString::fromUtf8("дежурный@nelta") << QByteArray("utf-8");
        QTest::newRow("cyrillic domain in From")
            << QString::fromUtf8("Халвекс <halvex@нелта.рф>") << "ops@nelta" << "duty@nelta"
            << QString::fromUtf8("halvex@нелта.рф") << QByteArray("utf-8");
        QTest::newRow("in CC after ascii ones")
            << "halvex@nelta" << "ops@nelta" << QString::fromUtf8("duty@nelta, \"Смена, ночь\" <смена@nelta>")
            << QString::fromUtf8("смена@nelta") << QByteArray("utf-8");
        // Both addresses qualify, so this row fixes the order of the search: the sender comes
        // before the recipients.
        QTest::newRow("the sender's first")
            << QString::fromUtf8("кто@nelta") << QString::fromUtf8("кому@nelta") << ""
            << QString::fromUtf8("кто@nelta") << QByteArray("utf-8");
        // The limit is ASCII, not one byte per character: a letter that Latin-1 can carry still
        // makes the address one that needs SMTPUTF8.
        QTest::newRow("a latin-1 letter") << "halvex@nelta" << QString::fromUtf8("josé@nelta") << ""
                                          << QString::fromUtf8("josé@nelta") << QByteArray("utf-8");
    }
    void nonAsciiAddresses()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, cc);
        QFETCH(QString, address);
        QFETCH(QByteArray, charset);
        MimeMessage message;
        message.composeMessage(from, to, cc, QString::fromUtf8("Тревога"), {});
        QCOMPARE(message.nonAsciiAddress().value_or("(none)"), address.isEmpty() ? "(none)" : address);
        QTextCodec *codec = QTextCodec::codecForName(charset);
        // The address fields carry the bytes of the charset directly, display names included, and
        // not encoded words. One address outside ASCII in one field moves all three fields to
        // UTF-8.
        QCOMPARE(headerValue(message, "From"), codec->fromUnicode(from));
        QCOMPARE(headerValue(message, "To"), codec->fromUnicode(to));
        QCOMPARE(headerValue(message, "CC"), cc.isEmpty() ? QByteArray("(none)") : codec->fromUnicode(cc));
        // The subject goes as encoded words either way.
        QVERIFY(headerValue(message, "Subject").startsWith("=?koi8-r?B?"));
    }

    void quotedPrintable_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<Lines>("expected");

        // 75 is the most a body line holds before the "=" of a soft line break, which brings it to
        // 76. A text line of 76 characters is therefore cut, even though it would fit without the
        // "=".
        const QString x75 = QString(75, 'x');
        QTest::newRow("empty line") << "" << Lines{""};
        QTest::newRow("75 bytes stay whole") << x75 << Lines{repeated(75, 'x')};
        QTest::newRow("76 bytes") << x75 + "y" << Lines{repeated(75, 'x') + "=", "y"};
        QTest::newRow("80 bytes") << x75 + "yyyyy" << Lines{repeated(75, 'x') + "=", "yyyyy"};
        QTest::newRow("cyrillic, tab, equals") << QString::fromUtf8("На\t=") << Lines{"=CD=E0=09=3D"};
        QTest::newRow("one trailing space") << "end " << Lines{"end=20"};
        // Only the last blank is at risk of being lost at the end of a line, so only that one is
        // escaped.
        QTest::newRow("two trailing spaces") << "end  " << Lines{"end =20"};
        QTest::newRow("only spaces") << "   " << Lines{"  =20"};
        // A line with a single dot ends the message after DATA, so a leading dot is doubled and
        // the receiving server takes the extra one off again.
        QTest::newRow("leading dot") << "." << Lines{".."};
        QTest::newRow("leading dot and trailing space") << ". end " << Lines{".. end=20"};
        // "=3D" takes positions 73 to 75 and still fits. In the next two rows it would end at 76
        // or 77, and since an escape must not be split it moves to the next line as a whole.
        QTest::newRow("escape at 73rd byte stays")
            << QString(72, 'x') + "=yyy" << Lines{repeated(72, 'x') + "=3D=", "yyy"};
        QTest::newRow("escape at 74th byte moves")
            << QString(73, 'x') + "=yy" << Lines{repeated(73, 'x') + "=", "=3Dyy"};
        QTest::newRow("escape at 75th byte moves")
            << QString(74, 'x') + "=y" << Lines{repeated(74, 'x') + "=", "=3Dy"};
        QTest::newRow("trailing =20 moves whole") << QString(74, 'x') + " " << Lines{repeated(74, 'x') + "=", "=20"};
        // The doubling applies to each line as sent, so a dot that only a soft break brings to the
        // front is doubled too.
        QTest::newRow("continuation starting with a dot") << x75 + ".abc" << Lines{repeated(75, 'x') + "=", "..abc"};
        // The cut counts the added dot: two dots, 73 letters and the "=" make 76, and 7 of the 80
        // letters are left over.
        QTest::newRow("extra dot counts inside the window")
            << x75 + "." + QString(80, 'y')
            << Lines{repeated(75, 'x') + "=", ".." + repeated(73, 'y') + "=", repeated(7, 'y')};
        // Whether the rest fits on one line is judged before the dot is added. The dot and 74
        // letters are 75, so there is no cut, and the second dot brings the line to 76.
        QTest::newRow("last line with extra dot reaches 76")
            << x75 + "." + QString(74, 'y') << Lines{repeated(75, 'x') + "=", ".." + repeated(74, 'y')};
        QTest::newRow("stuffed first line cut at 75")
            << "." + QString(80, 'x') << Lines{".." + repeated(73, 'x') + "=", repeated(7, 'x')};
        // After the "x", 24 escapes of three characters reach position 73. Another would end at
        // 76, so the line breaks there and 6 of the 30 are left.
        QTest::newRow("cyrillic run cut between escapes")
            << "x" + QString::fromUtf8("Ю").repeated(30)
            << Lines{"x" + QByteArray("=DE").repeated(24) + "=", QByteArray("=DE").repeated(6)};
    }
    void quotedPrintable()
    {
        QFETCH(QString, line);
        QFETCH(Lines, expected);
        MimeMessage message;
        message.composeMessage("f@x", "t@x", "", "s", {line});
        QCOMPARE(bodyOf(message), expected);
        // The output has just been found equal to the expected lines, so measuring those measures
        // the output as well.
        for (const QByteArray &out : expected)
            QVERIFY(out.size() <= 76);
    }

    void emptyBody()
    {
        MimeMessage message;
        message.composeMessage("f@x", "t@x", "", "s", {});
        // The separator is sent even with no body lines, so it is the last line of the message and
        // nothing comes after it.
        QCOMPARE(message.messageLines().last(), QByteArray());
        QCOMPARE(bodyOf(message), Lines{});
    }

    // The body's charset falls back to utf-8 when it cannot carry the text,
    // and stays there for the later messages of the same message.
    void bodyCharset()
    {
        // One object serves all three messages on purpose, since the charset is state that passes
        // from one to the next.
        MimeMessage message;
        message.composeMessage("f@x", "t@x", "", "s", {QString::fromUtf8("Привет")});
        QCOMPARE(message.charset(), QString("windows-1251"));
        QCOMPARE(bodyOf(message), Lines{"=CF=F0=E8=E2=E5=F2"});

        // A single character that windows-1251 lacks moves the whole message to utf-8; the
        // Content-Type line has to name the same charset as the body uses.
        message.composeMessage("f@x", "t@x", "", "s", {"ok", QString::fromUtf8("站")});
        QCOMPARE(message.charset(), QString("utf-8"));
        QCOMPARE(headerValue(message, "Content-Type"), QByteArray("text/plain; charset=utf-8"));
        QCOMPARE(bodyOf(message), Lines({"ok", "=E7=AB=99"}));

        // This is the text of the first message and would fit windows-1251 again. It now takes
        // twelve escaped bytes instead of six, which shows that the body really is encoded in the
        // charset kept.
        message.composeMessage("f@x", "t@x", "", "s", {QString::fromUtf8("Привет")});
        QCOMPARE(message.charset(), QString("utf-8"));
        QCOMPARE(bodyOf(message), Lines{"=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82"});
    }

    void usAsciiUsesLatin1Codec()
    {
        MimeMessage message;
        // The name is given in capitals and comes back in small letters. The accented letter fits
        // the codec behind it, so there is no fallback to utf-8 as in bodyCharset.
        message.setCharset("US-ASCII");
        message.composeMessage("f@x", "t@x", "", "s", {QString::fromUtf8("café")});
        QCOMPARE(message.charset(), QString("us-ascii"));
        QCOMPARE(bodyOf(message), Lines{"caf=E9"});
    }
};

// Supplies a main with a QCoreApplication and no GUI, so the test needs no display. The include
// after it is required because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(SmtpComposeTest)
#include "smtpcompose_test.moc"
