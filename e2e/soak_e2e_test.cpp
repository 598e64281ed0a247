// A soak of scheduled runs: the real binary started again and again on one
// ini file and one log, against a simulated network of some tens of channels
// that fail, recover and now and then get data dated in the future, at random
// from a printed seed, with a real SMTP server taking the mails (all in a
// private network namespace, see CMakeLists.txt).
//
// Simulated time moves five minutes per run.  The span of a run is given by
// -tstart and -tend, so whether a channel has data, and for how long it has
// had none, follow simulated time.  The program measures the interval since
// a channel's last warning from the mark in the ini by the real clock, so
// before every run each mark is placed as far back from the real clock,
// read just before the run, as simulated time has moved since the run that
// wrote it.  A model of the warning schedule of its own says, run by run,
// which channels are warned about, which marks are written and which mails
// go out; the mails the server received, the states and marks left in the
// ini, the ini's size and the log's size are held against it.
//
// HALVEX_SOAK_RUNS sets the number of runs (scripts/soak.sh runs 1000),
// HALVEX_SOAK_SEED the seed.
#include "e2e/scenario_test.h"
#include "testing/filebytes.h"
#include "testing/mailsink.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <random>

namespace {

constexpr double step = 300;     // simulated seconds per run
constexpr double window = 600;   // the span of a run ends at its simulated time
constexpr qint64 logLimit = 16384;
constexpr double never = -100000000001.0;

struct Pair
{
    double p1, p2;
};
// T1=1h-15n T2=3h-30n T3=1d-1h T4=1w-1d, and TFUTURE=1h.
const QList<Pair> pairs{{3600, 900}, {10800, 1800}, {86400, 3600}, {604800, 86400}};
constexpr double futureInterval = 3600;

const QString subjectBase = QStringLiteral("Halvex ALERT");
const QStringList recipients{"ops@nelta", "duty@nelta"};

enum Flow { Undetermined = -1, NoData = 0, Data = 1, Future = 2 };

struct Profile
{
    const char *name;
    double failChance, recoverChance;
};
const Profile profiles[] = {{"steady", 0.01, 0.15}, {"flaky", 0.05, 0.3}, {"fragile", 0.01, 0.004}};
constexpr double futureChance = 0.005;

// One channel: what the network does with it, and what the model says the
// program keeps about it.
struct Channel
{
    QString sta, chan;
    QVariant lcode;  // null: NULL
    bool hasData = true;      // false: SITECHAN only, never any data
    const Profile *profile = nullptr;
    bool failed = false;
    std::optional<double> latest;  // the latest real data
    std::optional<double> ahead;   // a data file dated ahead of the latest
    // The model's memory of the program's ini.
    int state = Undetermined;
    int markRun = -1;          // the run that last wrote the mark
    QString markText;          // the mark as the next run finds it

    QString location() const { return lcode.isNull() ? QStringLiteral("NULL") : lcode.toString(); }
    QString markKey() const { return chan + QLatin1Char(':') + (lcode.isNull() ? QString() : lcode.toString()); }
    QString markPath() const { return sta + QLatin1Char('/') + markKey(); }
    QString statePath() const { return markPath() + QStringLiteral("_TYPE"); }
    std::optional<double> lastTime() const
    {
        if (latest && ahead)
            return std::max(*latest, *ahead);
        return latest ? latest : ahead;
    }
    QString name() const { return sta + QLatin1Char('/') + markKey(); }
};

struct Finding
{
    int channel;
    int kind;
    double time;
};

struct StationWarning
{
    QString sta;
    QList<Finding> findings;
};

// The kind a station's subject names: the most urgent of its findings, no
// data (0) before future (2) before restored after future (3) before
// restored (1).
int mostUrgent(const StationWarning &station)
{
    const QList<int> order{0, 2, 3, 1};
    int urgent = station.findings.first().kind;
    for (const Finding &finding : station.findings)
        if (order.indexOf(finding.kind) < order.indexOf(urgent))
            urgent = finding.kind;
    return urgent;
}

// The length of time from t0 to t1, signed, with separators.
QString signedDuration(double t0, double t1)
{
    qint64 d = qint64(std::fabs(t1 - t0));
    const QString sign = t1 < t0 ? QStringLiteral("-") : QStringLiteral("+");
    auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString body;
    if (d < 60)
        body = "00:" + two(d);
    else if (d < 3600)
        body = two(d / 60) + ":" + two(d % 60);
    else if (d < 86400)
        body = two(d / 3600) + ":" + two(d / 60 % 60) + ":" + two(d % 60);
    else
        body = QString::number(d / 86400) + "d " + two(d % 86400 / 3600) + ":" + two(d / 60 % 60) + ":"
               + two(d % 60);
    return sign + body;
}

QString subjectSuffix(int kind)
{
    switch (kind) {
    case 1: return QStringLiteral("_restored)");
    case 2: return QStringLiteral("_future)");
    case 3: return QStringLiteral("_Frestored)");
    default: return QStringLiteral("_no data)");
    }
}

// A mail as lines to compare: the subject and envelope, then the body after
// its header line, which holds the local clock.
QStringList mailText(const QString &subject, const QString &from, const QStringList &rcpts, const QString &to,
                     const QString &cc, const QStringList &body)
{
    return QStringList{"Subject: " + subject, "From: " + from, "Rcpt: " + rcpts.join(QLatin1Char(' ')),
                       "To: " + to, "Cc: " + cc}
           + body;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

}  // namespace

class SoakE2eTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(sink.start(&error), qPrintable(error));
    }

    void scheduledRuns();

private:
    MailSink sink;
};

void SoakE2eTest::scheduledRuns()
{
    const int runs = envInt("HALVEX_SOAK_RUNS", 80);
    const unsigned seed = unsigned(envInt("HALVEX_SOAK_SEED", 1917));
    qInfo("soak: %d runs, seed %u (HALVEX_SOAK_SEED)", runs, seed);
    std::mt19937 random(seed);
    auto chance = [&random](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    auto pick = [&random](const QList<double> &values) {
        return values.at(std::uniform_int_distribution<int>(0, int(values.size()) - 1)(random));
    };

    // Twelve stations of three channels, a few with location codes, and two
    // channels that never had data; in the order of the station statement.
    QList<Channel> channels;
    const QStringList stations{"ANN", "ARU", "BOR", "KIV", "LSA", "MAG", "NRI", "OBN", "SEY", "TIX", "YAK", "ZAK"};
    for (const QString &sta : stations) {
        const QVariant lcode = sta == "KIV" || sta == "SEY" ? QVariant("00") : sta == "TIX" ? QVariant("??")
                                                                                           : QVariant();
        for (const char *chan : {"BHE", "BHN", "BHZ"}) {
            Channel channel;
            channel.sta = sta;
            channel.chan = chan;
            channel.lcode = lcode;
            channel.profile = &profiles[std::uniform_int_distribution<int>(0, 2)(random)];
            channels << channel;
        }
        if (sta == "OBN" || sta == "YAK") {
            Channel silent;
            silent.sta = sta;
            silent.chan = "SHZ";
            silent.lcode = sta == "YAK" ? QVariant("00") : QVariant();
            silent.hasData = false;
            channels << silent;
        }
    }

    // Simulated time runs ahead of the real clock, so a channel that never
    // had data counts as absent for longer than every pair covers.
    const double start = std::ceil(utcNow() / step) * step + 3600;
    auto simulated = [start](int run) { return start + run * step; };

    // Before the first run some channels have been down for a while.
    for (Channel &channel : channels) {
        if (!channel.hasData)
            continue;
        if (chance(0.2)) {
            channel.failed = true;
            channel.latest = start - pick({1800, 7200, 18000, 72000, 259200});
        } else {
            channel.latest = start - pick({0, 30, 60, 120, 300});
        }
    }

    QTemporaryDir home;
    const QString iniPath = home.filePath("halvex.ini");
    const QString logPath = home.filePath("halvex.log");
    {
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(iniOf({"[SYSTEM]", "STA=*", "T1=1h-15n", "T2=3h-30n", "T3=1d-1h", "T4=1w-1d", "TFUTURE=1h",
                         "[MAIL]", "TO=" + recipients.join(','), "FROM=halvex@nelta", "MS=127.0.0.1", "RESTORE=1",
                         "[LOG]", "MAXLOGSIZE=16k"}));
    }
    Scenario scenario;
    QList<SiteChanRow> siteChan;
    for (const Channel &channel : channels)
        siteChan << SiteChanRow{channel.sta, channel.chan, channel.lcode};
    QString error;
    QVERIFY2(scenario.setUp(siteChan, {}, &error), qPrintable(error));

    int transitions = 0;
    int mailCount = 0;
    int findingCount = 0;
    int trims = 0;
    int kinds[4] = {0, 0, 0, 0};
    int repeats = 0;        // warnings of a channel whose state stayed
    int futureRepeats = 0;
    QList<int> repeatsByPair(pairs.size(), 0);
    int edges = 0;          // data exactly at the span's start
    qint64 logMax = 0;
    qint64 iniBound = 0;
    qint64 iniFirst = 0;
    qint64 iniMax = 0;
    int iniLineCount = 0;
    QList<double> runSeconds;
    QList<int> runMails;
    QList<qint64> iniSizes;
    QByteArray logBefore;
    QList<int> lastClass(channels.size(), Undetermined);
    // Some runs meet a data source that does not open; their own stream of
    // chances leaves the network's as it is for a seed.
    std::mt19937 sourceRandom(seed + 1);
    auto sourceChance = [&sourceRandom](double p) {
        return std::uniform_real_distribution<double>(0, 1)(sourceRandom) < p;
    };
    bool down = false;
    int downSince = -1;      // the first failed run of the outage
    int noticeRun = -1;      // the run whose failure notice went out last
    int failedRuns = 0;
    int failureNotices = 0;
    int recoveryNotices = 0;

    for (int run = 0; run < runs; ++run) {
        const double spanEnd = simulated(run);
        const double spanStart = spanEnd - window;
        const QString where = QStringLiteral("run %1 (seed %2): ").arg(run).arg(seed);
        const bool wasDown = down;
        const int sinceBefore = downSince;
        const int noticeBefore = noticeRun;
        down = run > 0 && sourceChance(wasDown ? 0.6 : 0.06);

        // The network between the last run and this one.
        if (run > 0) {
            for (Channel &channel : channels) {
                if (!channel.hasData)
                    continue;
                if (channel.failed)
                    channel.failed = !chance(channel.profile->recoverChance);
                else
                    channel.failed = chance(channel.profile->failChance);
                if (!channel.failed)
                    channel.latest = std::max(channel.latest.value_or(0), spanEnd - pick({0, 30, 60, 120, 300}));
                if (chance(futureChance))
                    channel.ahead = spanEnd + pick({60, 900, 3600, 7200});
                if (channel.ahead && channel.latest && *channel.ahead <= *channel.latest)
                    channel.ahead.reset();
            }
        }
        QString sql = QStringLiteral("DELETE FROM FILELIST;\n");
        for (const Channel &channel : channels) {
            for (const std::optional<double> &time : {channel.latest, channel.ahead}) {
                if (!time)
                    continue;
                const FileListRow row = dataUpTo(channel.sta, channel.chan, channel.lcode, *time);
                sql += QStringLiteral("INSERT INTO FILELIST VALUES (%1,%2,%3,%4,%5,%6);\n")
                           .arg(NeltaDb::literal(row.sta), NeltaDb::literal(row.ch), NeltaDb::literal(row.lcode),
                                NeltaDb::literal(row.tbegin), NeltaDb::literal(row.tend),
                                NeltaDb::literal(row.tqty));
            }
        }
        QVERIFY2(scenario.db().execute(sql, &error), qPrintable(where + error));

        // The model: what this run finds and warns about.
        QList<StationWarning> warnings;
        int empties = 0;
        int restored = 0;
        QList<bool> markExpected(channels.size(), false);
        auto record = [&warnings](const Channel &channel, int index, int kind, double time) {
            auto it = std::find_if(warnings.begin(), warnings.end(),
                                   [&](const StationWarning &w) { return w.sta == channel.sta; });
            if (it == warnings.end())
                it = warnings.insert(warnings.end(), StationWarning{channel.sta, {}});
            it->findings << Finding{index, kind, time};
        };
        for (int i = 0; i < channels.size() && !down; ++i) {
            Channel &channel = channels[i];
            const std::optional<double> last = channel.lastTime();
            const int found = !last ? NoData
                              : *last > spanEnd   ? Future
                              : *last >= spanStart ? Data
                                                   : NoData;
            const double sinceMark = channel.markRun < 0 ? 0 : (run - channel.markRun) * step;
            if (found != lastClass[i] && lastClass[i] != Undetermined)
                ++transitions;
            lastClass[i] = found;
            if (found == Data) {
                if (*last == spanStart)
                    ++edges;
                markExpected[i] = true;
                // A channel first seen with data is not restored.
                if (channel.state == NoData || channel.state == Future) {
                    record(channel, i, channel.state == Future ? 3 : 1, *last);
                    ++restored;
                }
            } else if (found == Future) {
                if (channel.state != Future || sinceMark >= futureInterval) {
                    repeats += channel.state == Future;
                    futureRepeats += channel.state == Future;
                    markExpected[i] = true;
                    record(channel, i, 2, *last);
                    ++empties;
                }
            } else {
                bool due = channel.state != NoData;
                int pairIndex = -1;
                if (!due) {
                    QVERIFY2(channel.markRun >= 0, qPrintable(where + channel.name() + " has a state but no mark"));
                    // A channel that never had data is absent for longer than
                    // the last pair covers.
                    const double absence = last ? spanEnd - *last : pairs.last().p1 + 1;
                    pairIndex = int(pairs.size()) - 1;
                    for (int p = 0; p < pairs.size(); ++p)
                        if (pairs.at(p).p1 >= absence) {
                            pairIndex = p;
                            break;
                        }
                    due = sinceMark >= pairs.at(pairIndex).p2;
                }
                if (due) {
                    if (pairIndex >= 0) {
                        ++repeats;
                        ++repeatsByPair[pairIndex];
                    }
                    markExpected[i] = true;
                    record(channel, i, 0, last ? *last : never);
                    ++empties;
                }
            }
            channel.state = found;
        }

        QStringList expected;
        const QString spanLine = QStringLiteral("Time span: from \"%1\" to \"%2\" (10:00)")
                                     .arg(reportInstant(spanStart), reportInstant(spanEnd));
        for (const StationWarning &station : warnings) {
            QStringList body{spanLine};
            for (const Finding &finding : station.findings) {
                const Channel &channel = channels.at(finding.channel);
                // Each line tells its own channel's finding.
                const QString marker = finding.kind == 1 ? QStringLiteral("RESTORED")
                                       : finding.kind == 3 ? QStringLiteral("f-RESTORED")
                                                           : QString();
                body << reportLine(channel.sta, channel.chan, channel.location(),
                                   finding.time < -100000000000.0
                                       ? QStringLiteral(": no data")
                                       : dataFinding(finding.time, signedDuration(spanEnd, finding.time), marker));
            }
            expected << mailText(subjectBase + " (" + station.sta + subjectSuffix(mostUrgent(station)), "halvex@nelta",
                                 recipients, recipients.first(), recipients.mid(1).join(','), body);
            findingCount += int(station.findings.size());
            for (const Finding &finding : station.findings)
                ++kinds[finding.kind];
        }

        // The notices of the check itself: told at the first failed run, then
        // by the pairs by how long checks have failed; once checks work
        // again after a notice, told that too.
        QStringList expectedNotices;
        if (down) {
            bool due = downSince < 0;
            if (downSince < 0)
                downSince = run;
            if (!due) {
                const double absence = (run - downSince) * step;
                Pair pair = pairs.last();
                for (const Pair &candidate : pairs)
                    if (candidate.p1 >= absence) {
                        pair = candidate;
                        break;
                    }
                due = (run - noticeRun) * step >= pair.p2;
            }
            if (due) {
                noticeRun = run;
                expectedNotices << subjectBase + " (check_failed)";
            }
        } else if (downSince >= 0) {
            expectedNotices << subjectBase + " (check_restored)";
            downSince = -1;
            noticeRun = -1;
        }

        // The marks, placed by the real clock as far back as simulated time
        // has moved since the runs that wrote them.
        if (run > 0) {
            QNSettings store(iniPath, QNSettings::ReadWrite);
            QVERIFY2(store.isOk(), qPrintable(where + store.lastErrorText()));
            const double now = utcNow();
            for (Channel &channel : channels) {
                if (channel.markRun < 0)
                    continue;
                channel.markText = QString::number(now - (run - channel.markRun) * step, 'f', 3);
                store.setValue(channel.markPath(), channel.markText);
            }
            // So are the first failed run and the last notice.
            if (wasDown) {
                store.setValue("HALVEX-CHECK/SINCE", QString::number(now - (run - sinceBefore) * step, 'f', 3));
                store.setValue("HALVEX-CHECK/MARK", QString::number(now - (run - noticeBefore) * step, 'f', 3));
            }
            QVERIFY2(store.save(), qPrintable(where + store.lastErrorText()));
        }

        QElapsedTimer timer;
        timer.start();
        QStringList runArgs{"-ini=" + iniPath, "-log=" + logPath, "-tstart=" + absoluteTime(spanStart),
                            "-tend=" + absoluteTime(spanEnd)};
        if (down)
            runArgs << "-odbc=nosuch";
        const HalvexResult result = scenario.run(runArgs);
        runSeconds << timer.elapsed() / 1000.0;
        QVERIFY2(result.finished && result.exitCode == (down ? 2 : 0), qPrintable(where + describe(result)));
        QVERIFY2(result.errors.isEmpty(), qPrintable(where + "standard error: " + QString::fromLocal8Bit(result.errors)));
        const QString resultLine = down ? QStringLiteral("No results due to the error (see the log)!")
                                        : QStringLiteral("Empties = %1, restored = %2").arg(empties).arg(restored);
        QVERIFY2(result.consoleText().contains(resultLine),
                 qPrintable(where + "expected " + resultLine + "\n" + result.consoleText()));
        failedRuns += down;

        // The mails, in the order of the stations' first findings.
        QStringList received;
        QStringList receivedNotices;
        const QList<ReceivedMail> mails = sink.take();
        for (const ReceivedMail &mail : mails) {
            if (mail.subject.endsWith(QLatin1String("(check_failed)"))
                || mail.subject.endsWith(QLatin1String("(check_restored)"))) {
                receivedNotices << mail.subject;
                continue;
            }
            QStringList body = linesOf(mail.body);
            const QString header = body.isEmpty() ? QString() : body.takeFirst();
            QVERIFY2(QRegularExpression(R"(^Local run-time: \d\d:\d\d:\d\d \d\d\.\d\d\.\d{4} \(UTC00h\)$)")
                         .match(header)
                         .hasMatch(),
                     qPrintable(where + "mail header line " + header));
            received << mailText(mail.subject, mail.mailFrom, mail.rcptTos, mail.to, mail.cc, body);
        }
        mailCount += int(mails.size());
        runMails << int(mails.size());
        if (received != expected)
            QFAIL(qPrintable(where + "mails differ from the schedule\nexpected:\n" + expected.join('\n')
                             + "\nreceived:\n" + received.join('\n') + "\nconsole:\n" + result.consoleText()));
        if (receivedNotices != expectedNotices)
            QFAIL(qPrintable(where + "notices of the check differ from the schedule\nexpected:\n"
                             + expectedNotices.join('\n') + "\nreceived:\n" + receivedNotices.join('\n')
                             + "\nconsole:\n" + result.consoleText()));
        failureNotices += int(receivedNotices.count(subjectBase + " (check_failed)"));
        recoveryNotices += int(receivedNotices.count(subjectBase + " (check_restored)"));

        // The states and marks the run left for the next one.
        const QByteArray iniBytes = readFileBytes(iniPath);
        {
            QNSettings store(iniPath, QNSettings::ReadOnly);
            for (int i = 0; i < channels.size(); ++i) {
                Channel &channel = channels[i];
                const QString state = store.value(channel.statePath()).toString();
                QVERIFY2(state == QString::number(channel.state),
                         qPrintable(where + channel.name() + " state " + state + ", expected "
                                    + QString::number(channel.state)));
                const QString mark = store.value(channel.markPath()).toString();
                const bool written = !mark.isEmpty() && mark != channel.markText;
                QVERIFY2(written == markExpected[i],
                         qPrintable(where + channel.name() + (markExpected[i] ? " mark not written" : " mark written")
                                    + ": " + mark));
                if (written) {
                    channel.markRun = run;
                    channel.markText = mark;
                }
            }
        }

        // The ini holds every channel from the first run on and then stays
        // as it is, but for the widths of the marks and the section of the
        // check's health, which comes after them with the first failed run.
        const qsizetype health = iniBytes.indexOf("[HALVEX-CHECK]");
        const QByteArray channelPart = health < 0 ? iniBytes : iniBytes.left(health);
        const int iniLineTotal = int(iniLines(channelPart).size());
        if (run == 0) {
            iniFirst = iniBytes.size();
            iniBound = iniFirst + 4 * channels.size();
            iniLineCount = iniLineTotal;
        }
        QVERIFY2(iniLineTotal == iniLineCount,
                 qPrintable(where + QStringLiteral("the ini has %1 lines, after the first run %2:\n")
                                        .arg(iniLineTotal)
                                        .arg(iniLineCount)
                            + QString::fromLatin1(iniBytes)));
        QVERIFY2(channelPart.size() <= iniBound,
                 qPrintable(where + QStringLiteral("the ini has %1 bytes, bound %2").arg(channelPart.size()).arg(iniBound)));
        iniMax = std::max(iniMax, qint64(iniBytes.size()));
        iniSizes << iniBytes.size();

        // The log is cut to its limit at the end of every run, at a line's
        // start, and ends with the run's stop line.
        const QByteArray log = readFileBytes(logPath);
        QVERIFY2(log.size() <= logLimit, qPrintable(where + QStringLiteral("log of %1 bytes").arg(log.size())));
        QVERIFY2(QRegularExpression(R"(^\d\d:\d\d:\d\d \d\d\.\d\d\.\d{4} #\[HALVEX\] )")
                     .match(QString::fromLatin1(log.left(40)))
                     .hasMatch(),
                 qPrintable(where + "the log starts inside a line: " + QString::fromLatin1(log.left(80))));
        QVERIFY2(log.endsWith("] Halvex v1.5 stopping, log-file closing#\n"),
                 qPrintable(where + "log ends with " + QString::fromLatin1(log.right(80))));
        if (!logBefore.isEmpty() && !log.startsWith(logBefore.left(64)))
            ++trims;
        logBefore = log;
        logMax = std::max(logMax, qint64(log.size()));
    }

    const int tenth = std::max(1, runs / 10);
    qInfo("soak figures: runs %d, channels %d, transitions %d, mails %d, findings %d", runs, int(channels.size()),
          transitions, mailCount, findingCount);
    qInfo("soak figures: findings no data %d, restored %d, future %d, f-restored %d; data at the span's start %d",
          kinds[0], kinds[1], kinds[2], kinds[3], edges);
    qInfo("soak figures: runs that met an unreachable data source %d, failure notices %d, recovery notices %d",
          failedRuns, failureNotices, recoveryNotices);
    qInfo("soak figures: repeated warnings %d: future %d, no data by pair T1..T4 %d %d %d %d", repeats,
          futureRepeats, repeatsByPair.at(0), repeatsByPair.at(1), repeatsByPair.at(2), repeatsByPair.at(3));
    QStringList iniOverTime;
    for (int run = 0; run < runs; run += tenth)
        iniOverTime << QStringLiteral("%1:%2").arg(run).arg(iniSizes.at(run));
    iniOverTime << QStringLiteral("%1:%2").arg(runs - 1).arg(iniSizes.last());
    qInfo("soak figures: ini bytes after the first run %lld, max %lld (bound %lld); by run %s", iniFirst, iniMax,
          iniBound, qPrintable(iniOverTime.join(' ')));
    qInfo("soak figures: log max %lld bytes, limit %lld, trimmed in %d runs", logMax, logLimit, trims);
    qInfo("soak figures: run time median first tenth %.3f s, last tenth %.3f s", median(runSeconds.mid(0, tenth)),
          median(runSeconds.mid(runs - tenth)));
    // The time of a run depends on the mails it sends, so the runs that send
    // none are shown apart, by tenth.
    QStringList byTenth;
    for (int first = 0; first + tenth <= runs; first += tenth) {
        QList<double> quiet;
        int mailsOfTenth = 0;
        for (int run = first; run < first + tenth; ++run) {
            mailsOfTenth += runMails.at(run);
            if (runMails.at(run) == 0)
                quiet << runSeconds.at(run);
        }
        byTenth << QStringLiteral("%1 s/%2 mails/%3 quiet")
                       .arg(median(runSeconds.mid(first, tenth)), 0, 'f', 3)
                       .arg(mailsOfTenth)
                       .arg(quiet.isEmpty() ? QStringLiteral("none")
                                            : QString::number(median(quiet), 'f', 3) + QStringLiteral(" s"));
    }
    qInfo("soak figures: by tenth (median, mails, median of the runs without mail): %s",
          qPrintable(byTenth.join(QStringLiteral("; "))));
    QVERIFY2(trims > 0 || runs < 20, "the log was never cut");
}

QTEST_GUILESS_MAIN(SoakE2eTest)
#include "soak_e2e_test.moc"
