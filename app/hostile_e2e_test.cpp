// Being written.
#include <QtTest>

class HostileE2eTest : public QObject
{
    Q_OBJECT
};

// Builds main() around QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(HostileE2eTest)
#include "hostile_e2e_test.moc"
