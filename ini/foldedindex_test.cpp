// The folded-name index: names match exactly when their case-folded forms
// do, also where folding is not plain ASCII, and a name stays found at its
// position through insertions, moves and erasures that shift the slots
// around it.
#include "ini/foldedindex.h"

#include <QtTest>

#include <map>

namespace {

QString fromUnits(std::initializer_list<char16_t> units)
{
    QString text;
    for (const char16_t unit : units)
        text += QChar(unit);
    return text;
}

}  // namespace

class FoldedIndexTest : public QObject
{
    Q_OBJECT

private slots:
    void folding_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");

        QTest::newRow("ASCII in other case") << "Ch0_Type" << "CH0_type";
        QTest::newRow("ASCII differing") << "BHZ:00" << "BHZ:01";
        QTest::newRow("lengths differ") << "BHZ" << "BHZ ";
        QTest::newRow("Cyrillic") << QStringLiteral("Станция") << QStringLiteral("сТАНЦИЯ");
        QTest::newRow("Cyrillic yo and ye differ") << QStringLiteral("Ёж") << QStringLiteral("еж");
        QTest::newRow("Kelvin sign folds to k") << QStringLiteral("\u212Aey") << "KEY";
        QTest::newRow("final sigma and sigma") << QStringLiteral("\u03C2") << QStringLiteral("\u03A3");
        QTest::newRow("sharp s is no ss") << QStringLiteral("stra\u00DFe") << "STRASSE";
        QTest::newRow("dotted capital I") << QStringLiteral("\u0130") << "i";
        QTest::newRow("Deseret pair in other case") << fromUnits({0xD801, 0xDC00, u'x'}) << fromUnits({0xD801, 0xDC28, u'X'});
        QTest::newRow("lone low surrogate after a pair") << fromUnits({0xD801, 0xDC00, 0xDC00})
                                                         << fromUnits({0xD801, 0xDC28, 0xFFFD});
        QTest::newRow("lone high surrogate") << fromUnits({u'a', 0xD801}) << fromUnits({u'A', 0xD801});
        QTest::newRow("empty") << "" << "";
    }
    void folding()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        const bool same = a.toCaseFolded() == b.toCaseFolded();
        const FoldedName foldedA = foldedName(a), foldedB = foldedName(b);
        const QString expected = a.toCaseFolded();
        QCOMPARE(QString(reinterpret_cast<const QChar *>(foldedA.constData()), foldedA.size()), expected);
        QCOMPARE(foldsTo(a, foldedB), same);
        QCOMPARE(foldsTo(b, foldedA), same);
        QVERIFY(foldsTo(a, foldedA));
        if (same)
            QCOMPARE(foldedHash(foldedA), foldedHash(foldedB));
    }

    // Names whose hashes share the low bits crowd into runs of slots (a
    // new table has 8); erasing from a run must leave every other name
    // found, whichever way the run wraps around the end of the table.
    void crowdedSlots_data()
    {
        QTest::addColumn<QList<uint32_t>>("hashes");  // of the names at positions 0, 1, ...
        QTest::addColumn<QList<int>>("erased");       // positions, in order

        QTest::newRow("one home, the run wraps") << QList<uint32_t>{7, 7, 7, 7, 7, 7} << QList<int>{1, 3, 0};
        QTest::newRow("wrapped run, then a name in its own home")
            << QList<uint32_t>{6, 6, 0} << QList<int>{0};
        QTest::newRow("a name in its own home inside a run")
            << QList<uint32_t>{2, 2, 3, 4, 3} << QList<int>{0, 2};
        QList<uint32_t> many;
        QList<int> everyOther;
        for (int i = 0; i < 200; ++i) {
            many << uint32_t(7 + 3 * (i % 40) + 4096 * i);
            if (i % 2)
                everyOther << i;
        }
        QTest::newRow("many, after growing") << many << everyOther;
    }
    void crowdedSlots()
    {
        QFETCH(QList<uint32_t>, hashes);
        QFETCH(QList<int>, erased);
        FoldedIndex index;
        // position -> hash, the names still in the index
        std::map<int, uint32_t> present;
        for (int i = 0; i < hashes.size(); ++i) {
            index.insert(hashes[i], i);
            present[i] = hashes[i];
        }
        const auto verifyAll = [&] {
            for (const auto &[position, hash] : present)
                QCOMPARE(index.find(hash, [&](int at) { return at == position; }), position);
        };
        verifyAll();
        for (const int i : erased) {
            index.erase(hashes[i], i);
            present.erase(i);
            QCOMPARE(index.find(hashes[i], [&](int at) { return at == i; }), -1);
            verifyAll();
        }
        // A moved name is found at its new position only, and so is every
        // name after all positions shift.
        const int first = present.begin()->first;
        const uint32_t firstHash = present.begin()->second;
        index.move(firstHash, first, 1000);
        present.erase(first);
        present[1000] = firstHash;
        QCOMPARE(index.find(firstHash, [&](int at) { return at == first; }), -1);
        verifyAll();
        index.remap([](int at) { return at + 1; });
        std::map<int, uint32_t> shifted;
        for (const auto &[position, hash] : present)
            shifted[position + 1] = hash;
        present = shifted;
        verifyAll();
    }
};

QTEST_APPLESS_MAIN(FoldedIndexTest)
#include "foldedindex_test.moc"
