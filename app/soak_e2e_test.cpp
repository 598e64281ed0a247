// Being written.
#include <QtTest>

class SoakE2eTest : public QObject
{
    Q_OBJECT
};

// Runs under a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(SoakE2eTest)
#include "soak_e2e_test.moc"
