// Being written.
#include <QtTest>

// Q_OBJECT inside a .cpp needs the .moc include at the end.
class CrashE2eTest : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(CrashE2eTest)
#include "crash_e2e_test.moc"
