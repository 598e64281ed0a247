// Being written.
#include <QtTest>

// Declares no test slots, so running it checks nothing itself.
class OverlapE2eTest : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(OverlapE2eTest)
#include "overlap_e2e_test.moc"
