// Being written.
#include <QtTest>

// With Q_OBJECT in a .cpp, the .moc include must stay.
class DiskfaultsE2eTest : public QObject
{
    Q_OBJECT
};

QTEST_GUILESS_MAIN(DiskfaultsE2eTest)
#include "diskfaults_e2e_test.moc"
