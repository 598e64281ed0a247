// The quoted-token scanner and the list splitter.
#include "text/tokens.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Each slot ending in _data fills the rows for the slot of the same name, which runs once per row.
// Two slots share their names with the functions under test, so calls to those functions need the
// leading :: to get past the members.
class TokensTest : public QObject
{
    Q_OBJECT

private slots:
    void nextToken_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("token");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("skipped");
        // Separators ";, " and the quotes " and ' throughout.
        QTest::newRow("plain") << "abc" << 0 << "abc" << -1 << "";
        // The separators take up indexes 2 to 5, so the next token starts at 6.
        QTest::newRow("separator run skipped") << "ab ;, cd" << 0 << "ab" << 6 << " ;, ";
        QTest::newRow("from a position") << "ab;cd" << 3 << "cd" << -1 << "";
        QTest::newRow("run to the end") << "ab; " << 0 << "ab" << -1 << "; ";
        // A run at the very start ends an empty token at once; the scan does not skip ahead to
        // "ab".
        QTest::newRow("leading separator") << ";ab" << 0 << "" << 1 << ";";
        QTest::newRow("at the end") << "ab" << 2 << "" << -1 << "";
        QTest::newRow("negative position") << "ab" << -1 << "" << -1 << "";
        // The separator at index 2 lies inside quotes and joins the token; the one at 6 ends it,
        // leaving position 7.
        QTest::newRow("quotes group separators") << "\"a; b\";c" << 0 << "a; b" << 7 << ";";
        QTest::newRow("quoted part inside a token") << "x\"a b\"y z" << 0 << "xa by" << 8 << " ";
        QTest::newRow("doubled quote is literal") << "\"a\"\"b\"" << 0 << "a\"b" << -1 << "";
        QTest::newRow("other doubled quote inside is literal") << "\"a''b\"" << 0 << "a'b" << -1 << "";
        // Two different quote characters side by side inside a quoted part are an error, so the
        // text read so far is given up.
        QTest::newRow("different quote after a candidate") << "\"a\"'b\"" << 0 << "" << -1 << "";
        // The single ' is dropped but does not match the opening quote, so the ; after it is still
        // quoted text.
        QTest::newRow("other quote lost, part stays open") << "\"a'b;c\"" << 0 << "ab;c" << -1 << "";
        QTest::newRow("unclosed") << "\"ab" << 0 << "" << -1 << "";
        QTest::newRow("closed by another quote only") << "\"ab'" << 0 << "" << -1 << "";
        QTest::newRow("empty quotes") << "\"\"" << 0 << "" << -1 << "";
    }
    void nextToken()
    {
        QFETCH(QString, text);
        QFETCH(int, start);
        QFETCH(QString, token);
        QFETCH(int, position);
        QFETCH(QString, skipped);
        int at = start;
        // The old content shows that nextToken clears skipped even when it finds no separator or
        // returns early.
        QString collected = QStringLiteral("stale");
        QCOMPARE(::nextToken(text, int(text.size()), &at, ";, ", "\"'", &collected), token);
        QCOMPARE(at, position);
        QCOMPARE(collected, skipped);
    }

    // The separator at index 3 lies beyond the length of 2 and is not reached, so the text counts
    // as used up.
    void nextTokenStopsAtTheGivenLength()
    {
        int at = 0;
        QCOMPARE(::nextToken("abc;def", 2, &at, ";", "\""), QStringLiteral("ab"));
        QCOMPARE(at, -1);
    }

    // When no character separates, one call takes the whole text and merely removes the quotes.
    void nextTokenWithoutSeparatorsUnquotes_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("token");
        QTest::newRow("quoted") << "\"??\"" << "??";
        QTest::newRow("empty quotes") << "\"\"" << "";
        QTest::newRow("blanks stay") << "a b;c" << "a b;c";
    }
    void nextTokenWithoutSeparatorsUnquotes()
    {
        QFETCH(QString, text);
        QFETCH(QString, token);
        int at = 0;
        QCOMPARE(::nextToken(text, int(text.size()), &at, QString(), "\""), token);
    }

    void splitList_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two") << "a;b" << QStringList{"a", "b"};
        QTest::newRow("blank after separator") << "a; b" << QStringList{"a", "b"};
        QTest::newRow("blank only") << "a b" << QStringList{"a", "b"};
        QTest::newRow("double separator") << "a;;b" << QStringList{"a", "", "b"};
        // The run holds two non-blank separators; the first only separates and the second adds one
        // empty element.
        QTest::newRow("mixed run") << "a, ;b" << QStringList{"a", "", "b"};
        // After the last token each non-blank separator counts in full, hence one empty element
        // here and none for a trailing blank.
        QTest::newRow("trailing separator") << "a;" << QStringList{"a", ""};
        QTest::newRow("trailing blank") << "a " << QStringList{"a"};
        QTest::newRow("leading blank") << " a" << QStringList{"", "a"};
        QTest::newRow("leading separator") << ";a" << QStringList{"", "a"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("quoted separators") << "\"a, b\"@x;c@x" << QStringList{"a, b@x", "c@x"};
        QTest::newRow("a blank after quotes separates") << "\"a\" <b>" << QStringList{"a", "<b>"};
    }
    void splitList()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // The old element must be gone afterwards, in the row with an empty text too, since
        // clearing comes before the early return.
        QStringList list{"old"};
        ::splitList(text, ";, ", "\"", &list, true);
        QCOMPARE(list, expected);
    }

    void splitListAppendsWithoutClearing()
    {
        QStringList list{"old"};
        ::splitList("a;b", ";", "\"", &list, false);
        QCOMPARE(list, (QStringList{"old", "a", "b"}));
    }
};

QTEST_GUILESS_MAIN(TokensTest)
#include "tokens_test.moc"
