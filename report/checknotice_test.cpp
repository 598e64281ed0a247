// The decision about the notices of the check itself, on plain values: the
// first failed run tells at once, later ones follow the warning schedule by
// how long checks have failed, and the first working run after a notice
// tells that checks work again.
#include "report/checknotice.h"

#include <QtTest>

namespace {

constexpr double now = 1700000000;
const QList<WarningInterval> schedule = {{3600, 900}, {86400, 3600}};

QString text(const std::optional<double> &time)
{
    return time ? QString::number(*time, 'f', 0) : QStringLiteral("(none)");
}

}  // namespace

class CheckNoticeTest : public QObject
{
    Q_OBJECT

private slots:
    void decide_data()
    {
        QTest::addColumn<bool>("failing");      // stored
        QTest::addColumn<double>("since");      // stored; 0: absent
        QTest::addColumn<double>("lastNotice"); // stored; 0: absent, -1: ahead of the clock
        QTest::addColumn<bool>("failed");       // this run
        QTest::addColumn<int>("notice");
        QTest::addColumn<bool>("failingAfter");
        QTest::addColumn<QString>("sinceAfter");
        QTest::addColumn<QString>("lastNoticeAfter");

        const int none = int(CheckNotice::None);
        const int failure = int(CheckNotice::Failure);
        const int recovery = int(CheckNotice::Recovery);
        const QString nowText = text(now);
        QTest::newRow("working, works") << false << 0.0 << 0.0 << false << none << false << "(none)" << "(none)";
        QTest::newRow("first failed run") << false << 0.0 << 0.0 << true << failure << true << nowText << nowText;
        QTest::newRow("failing 10 min, told 10 min ago")
            << true << now - 600 << now - 600 << true << none << true << text(now - 600) << text(now - 600);
        QTest::newRow("failing 20 min, told 15 min ago")
            << true << now - 1200 << now - 900 << true << failure << true << text(now - 1200) << nowText;
        QTest::newRow("failing 2 h, told 20 min ago")
            << true << now - 7200 << now - 1200 << true << none << true << text(now - 7200) << text(now - 1200);
        QTest::newRow("failing 2 h, told an hour ago")
            << true << now - 7200 << now - 3600 << true << failure << true << text(now - 7200) << nowText;
        // The notice of an earlier run did not go out: due again at once.
        QTest::newRow("failing, never told") << true << now - 600 << 0.0 << true << failure << true
                                             << text(now - 600) << nowText;
        QTest::newRow("works again after a notice") << true << now - 7200 << now - 600 << false << recovery << false
                                                    << "(none)" << "(none)";
        QTest::newRow("works again, never told") << true << now - 600 << 0.0 << false << none << false << "(none)"
                                                 << "(none)";
        QTest::newRow("works again after a notice sent while the clock was ahead")
            << true << now - 600 << -1.0 << false << recovery << false << "(none)" << "(none)";
        QTest::newRow("failing, told while the clock was ahead: due again")
            << true << now - 600 << -1.0 << true << failure << true << text(now - 600) << nowText;
    }
    void decide()
    {
        QFETCH(bool, failing);
        QFETCH(double, since);
        QFETCH(double, lastNotice);
        QFETCH(bool, failed);
        QFETCH(int, notice);
        QFETCH(bool, failingAfter);
        QFETCH(QString, sinceAfter);
        QFETCH(QString, lastNoticeAfter);
        CheckHealth stored;
        stored.failing = failing;
        if (since > 0)
            stored.since = since;
        // A mark ahead of the clock (lastNotice -1) is no usable time, yet
        // it tells that a notice went out.
        if (lastNotice > 0)
            stored.lastNotice = lastNotice;
        stored.notified = failing && lastNotice != 0;
        const CheckNoticeDecision decision = decideCheckNotice(stored, failed, schedule, now);
        QCOMPARE(int(decision.notice), notice);
        QCOMPARE(decision.health.failing, failingAfter);
        QCOMPARE(text(decision.health.since), sinceAfter);
        QCOMPARE(text(decision.health.lastNotice), lastNoticeAfter);
    }

    // Without pairs every failed run tells.
    void withoutIntervalsEveryRun()
    {
        CheckHealth stored;
        stored.failing = true;
        stored.since = now - 60;
        stored.lastNotice = now - 1;
        QCOMPARE(int(decideCheckNotice(stored, true, {}, now).notice), int(CheckNotice::Failure));
    }
};

QTEST_GUILESS_MAIN(CheckNoticeTest)
#include "checknotice_test.moc"
