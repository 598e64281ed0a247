#include "driver.h"

#include "app/optionlist.h"
#include "app/prepareini.h"
#include "app/runsettings.h"
#include "app/runstate.h"
#include "app/stationsources.h"
#include "check/channelcheck.h"
#include "check/silences.h"
#include "report/checknotice.h"
#include "report/reports.h"
#include "report/statisticsnotice.h"
#include "report/statuslisting.h"
#include "check/statistable.h"
#include "check/stationselection.h"
#include "db/connection.h"
#include "log/logtrim.h"
#include "log/output.h"
#include "metrics/metricsfile.h"
#include "metrics/runmetrics.h"
#include "report/mailing.h"
#include "drawing/drawingphase.h"
#include "odbc/login.h"
#include "text/help.h"
#include "text/language.h"
#include "text/messages.h"
#include "timeutil/clock.h"
#include "timeutil/period.h"
#include "timeutil/timeconv.h"
#include "timeutil/timeexpr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QTextCodec>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <utility>

namespace {

// The exit code of a run that could not check every channel; 1 is a
// configuration error.
constexpr int exitCheckFailed = 2;

const double spanLineDarkPast = -99999999;
// How long a run waits for another run on the same ini by default: beyond
// the usual scheduler interval, yet bounded, so that runs do not pile up
// behind one that hangs.
const double defaultLockWait = 600;
const double longestLockWait = 365 * 86400.0;

void setUpConventions(RunState &state)
{
    QTextCodec::setCodecForLocale(fileCodec());
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(locale);
    initUtcOffset();
    // The day file and the log's age limit are fixed by the moment the run starts.
    state.logPolicy.runStart = currentLocalDateTime();
    state.statisTypes = {QStringLiteral("datetime"), QStringLiteral("smalldatetime"), QStringLiteral("date")};
}

void openRunLog(const QString &path)
{
    openLog(path, tra(Msg::LogStarted, QCoreApplication::applicationVersion()));
}

QString optionText(const RunState &state, const QString &name, const QString &defaultValue = QString())
{
    return optionValue(state.options, findOption(state.options, name), defaultValue);
}

bool onCommandLine(const RunState &state, const QString &name)
{
    const int index = findOption(state.options, name);
    return index >= 0 && index < state.commandLineCount;
}

// With -prom, the metrics file gets the figures of the run however it ended,
// once the option is known: from the command line at once, from the ini
// once it is merged.  The last successful check is carried over from the
// previous file when this run's check did not succeed.  A file that cannot
// be written is told on the console and in the log and changes nothing else.
void writeRunMetrics(const RunState &state, int exitCode)
{
    const QString path = optionText(state, QStringLiteral("prom"));
    if (path.isEmpty() || state.statusOnly)
        return;
    RunMetrics metrics;
    metrics.start = state.startedAt;
    metrics.exitCode = exitCode;
    addCheckFigures(state.check, &metrics);
    metrics.lastSuccessfulCheck = metrics.checkSucceeded
                                      ? std::optional<double>(metrics.start)
                                      : lastSuccessfulCheckIn(readPreviousMetrics(path), metrics.start);
    const MailTally mails = mailTally();
    metrics.mailsSent = mails.sent;
    metrics.mailsFailed = mails.failed;
    metrics.connectSeconds = state.connectSeconds;
    metrics.duration = state.runTimer.elapsed() / 1000.0;
    QString error;
    if (!writeMetricsFile(path, metricsText(metrics), &error))
        print(tra(Msg::PromWriteError, path, error));
}

// Every path but help ends here.  The ini is saved before the log closes, so
// that a save that fails (the channel marks would be lost) is reported on
// the console and in the log, and so is the metrics file of -prom; then the
// stop line, and the log is trimmed.
int shutDown(RunState &state, int exitCode)
{
    if (state.ini && !state.ini->save())
        print(tra(Msg::IniSaveError, state.ini->fileName(), state.ini->lastErrorText()));
    writeRunMetrics(state, exitCode);
    // Where the trim must shorten this run's own lines, a line in the
    // run's language says so.
    state.logPolicy.gapText = tra(Msg::LogRunShortened);
    // The drawing library may still log while it is stopped.
    closeLog(tra(Msg::LogStopping, QCoreApplication::applicationVersion()), state.logPolicy,
             [&state] { state.drawing.reset(); });
    state.ini.reset();
    state.iniLock.reset();
    return exitCode;
}

// The per-day log directory, ending in "/" (a trailing "\" counts as one).
QString logDirectory(const RunState &state)
{
    return normalizedLogDirectory(optionText(state, QStringLiteral("dir")));
}

// With a log directory the log is the run's day file there, and "log" names
// it; the trim then deals with the day files of that directory.
QString useDayFile(RunState &state, const QString &dir)
{
    state.logPolicy.directory = dir;
    const QString path = dayFilePath(state.logPolicy);
    setOption(&state.options, QStringLiteral("log"), path, OnExisting::Replace);
    return path;
}

// Before the ini is read, so that its problems reach a log named on the
// command line.
void openEarlyLog(RunState &state)
{
    const QString dir = logDirectory(state);
    if (!dir.isEmpty()) {
        openRunLog(useDayFile(state, dir));
        return;
    }
    const QString log = optionText(state, QStringLiteral("log"));
    if (onCommandLine(state, QStringLiteral("log")) && !log.isEmpty())
        openRunLog(log);
}

// The ini may name the log directory or file when the command line did not.
void openLogFromIni(RunState &state)
{
    if (!onCommandLine(state, QStringLiteral("dir")))
        takeFromIni(&state.options, *state.ini, QStringLiteral("log"), QStringLiteral("dir"), OnExisting::Keep);
    const QString dir = logDirectory(state);
    if (!dir.isEmpty()) {
        const QString path = useDayFile(state, dir);
        if (!logIsOpen() || logFilePath() != path)
            openRunLog(path);
        return;
    }
    // -log with an empty value and no directory anywhere: no log in this run.
    if (onCommandLine(state, QStringLiteral("log")))
        return;
    takeFromIni(&state.options, *state.ini, QStringLiteral("log"), QStringLiteral("log"), OnExisting::Keep);
    openRunLog(optionText(state, QStringLiteral("log"), defaultLogPath));
}

// The limit of this run's log trim, once the ini is merged in; a run that
// ends before that keeps the default.
void applyLogLimit(RunState &state)
{
    state.logPolicy.limit = resolveLogLimit(state.options);
}

// -lockwait, from the command line only: it counts before the ini is read.
double lockWait(const RunState &state)
{
    const QString text = onCommandLine(state, QStringLiteral("lockwait"))
                             ? optionText(state, QStringLiteral("lockwait"))
                             : QString();
    double seconds = 0;
    if (!parsePeriod(text, false, &seconds, nullptr))
        return defaultLockWait;
    // A negative wait is none; any wait is shorter than a year.
    return seconds > 0 ? qMin(seconds, longestLockWait) : 0;
}

// Whole seconds, or tenths below ten seconds, so that a short wait does not
// read as none.
QString secondsText(double seconds)
{
    return QString::number(seconds, 'f', seconds < 10 && seconds != std::floor(seconds) ? 1 : 0);
}

// How the wait for another run on the same ini went.
struct LockWait
{
    RunLock::Outcome outcome = RunLock::Locked;
    bool busy = false;      // another run held the lock when this one came
    double bound = 0;       // seconds
    double waited = 0;      // seconds
};

// A run that holds the lock clears what killed saves left; -status, which
// writes nothing, leaves them.
LockWait lockMainIni(RunState &state, const QString &path, bool clearTemporaries)
{
    state.iniLock = std::make_unique<RunLock>(path);
    LockWait wait;
    wait.bound = lockWait(state);
    QElapsedTimer timer;
    timer.start();
    wait.outcome = state.iniLock->acquire(wait.bound, [&] {
        wait.busy = true;
        print(tra(Msg::IniLockBusy, state.iniLock->lockPath(), secondsText(wait.bound)));
    });
    wait.waited = timer.elapsed() / 1000.0;
    // Under the lock no other run saves: a temporary beside the ini is what
    // a killed run left.
    if (wait.outcome == RunLock::Locked && clearTemporaries)
        removeLeftSaveTemporaries(path);
    return wait;
}

// Told once the language and the log of the ini are known.  A lock file that
// cannot be opened does not stop the run: the ini's own directory refuses
// it, so a save there fails as well and is reported.
void reportLockWait(const RunState &state, const LockWait &wait)
{
    const QString lockPath = state.iniLock ? state.iniLock->lockPath() : QString();
    switch (wait.outcome) {
    case RunLock::Locked:
        if (wait.busy)
            print(tra(Msg::IniLockTaken, lockPath, secondsText(wait.waited)));
        break;
    case RunLock::Unavailable:
        print(tra(Msg::IniLockUnavailable, lockPath, state.iniLock->lastErrorText()));
        break;
    case RunLock::TimedOut:
        print(tra(Msg::IniLockTimedOut, lockPath, secondsText(wait.bound)));
        break;
    }
}

bool loadMainIni(RunState &state, const QString &path, QNSettings::Access access)
{
    state.ini = std::make_unique<QNSettings>(path, access);
    if (state.ini->isOk())
        return true;
    print(tra(Msg::IniOpenError, path));
    print(state.ini->lastErrorText());
    return false;
}

// Whether prepare-ini's configuration was read; when not, says why.  The
// store takes a missing file for an empty one; a missing configuration
// would leave the next run without its options.
bool configurationRead(const QNSettings &config)
{
    if (QFileInfo::exists(config.fileName()) && config.isOk())
        return true;
    print(tra(Msg::IniOpenError, config.fileName()));
    print(config.isOk() ? qt_error_string(ENOENT) : config.lastErrorText());
    return false;
}

// -prepareini=CONFIG: the ini file (-ini) made afresh from CONFIG and the
// marks it holds, under the lock of the runs on it, so that the marks a run
// saves meanwhile are never replaced by an older copy.  It writes nothing
// but that file: no log.  An error leaves the file as it was.
int prepareIni(RunState &state, bool langMissing)
{
    const QString configPath = optionText(state, QStringLiteral("prepareini"));
    // Read once before the lock for the language of what the wait prints,
    // and so that a missing configuration fails without a wait.
    QNSettings config(configPath, QNSettings::ReadOnly);
    if (!configurationRead(config))
        return 1;
    if (langMissing) {
        takeFromIni(&state.options, config, QStringLiteral("system"), QStringLiteral("lang"), OnExisting::Replace);
        selectLanguage(optionText(state, QStringLiteral("lang")));
    }
    const QString livePath = iniPathOf(state.options);
    const LockWait wait = lockMainIni(state, livePath, true);
    reportLockWait(state, wait);
    if (wait.outcome == RunLock::TimedOut)
        return 1;
    // The configuration may be the run's ini file itself, or a link to it:
    // read before the wait, it would put back the marks that a run saved
    // meanwhile as they were.  What is merged is read under the lock.
    config.load();
    if (!configurationRead(config))
        return 1;
    const QNSettings previous(livePath, QNSettings::ReadOnly);
    if (!previous.isOk()) {
        print(tra(Msg::IniOpenError, livePath));
        print(previous.lastErrorText());
        return 1;
    }
    carryMarks(previous, &config);
    // The file holds the database password.
    if (!config.writeTo(livePath, QNSettings::Readers::OwnerAndGroup)) {
        print(tra(Msg::IniSaveError, livePath, config.lastErrorText()));
        return 1;
    }
    return 0;
}

// -? counts only as the first option or right after a first -lang; the word
// after it names the topic.
bool helpRequested(const RunState &state, QString *word)
{
    const QStringList &names = state.options.names;
    int count = state.commandLineCount;
    int first = 0;
    if (count > 0 && names.at(0) == QLatin1String("lang")) {
        --count;
        first = 1;
    }
    if (count <= 0 || names.at(first) != QLatin1String("?"))
        return false;
    *word = count > 1 ? names.at(first + 1) : QString();
    return true;
}

void printBanner()
{
    consoleOut(tra(Msg::BannerRule));
    consoleOut(tra(Msg::BannerTitle, QCoreApplication::applicationVersion()));
    consoleOut(tra(Msg::BannerRule));
}

ScheduleSettings warningSchedule(const RunState &state)
{
    const RunSettings &settings = state.settings;
    ScheduleSettings schedule;
    schedule.spanStart = settings.spanStart;
    schedule.spanEnd = settings.spanEnd;
    schedule.intervals = state.warningIntervals;
    schedule.futureGiven = settings.tfuture.has_value();
    schedule.futureInterval = settings.tfuture.value_or(0);
    schedule.restore = settings.mail.restore;
    return schedule;
}

// The database phase: one connection, the statistics table prepared with
// -usestat, the channel check on the two queries, and the connection gone
// again before anything is reported.  Without a connection the check has
// not run: the run has no results.  judged hears of every channel, for
// -status.
void checkDatabase(RunState &state, const StationList &stations, const Silences &silences,
                   StatisticsTable &statistics, const std::function<void(const JudgedChannel &)> &judged = {})
{
    const RunSettings &settings = state.settings;
    statistics.types = state.statisTypes;
    statistics.tstBeginGiven = settings.tstBegin.has_value();
    statistics.tstBegin = settings.tstBegin.value_or(0);
    statistics.maxDel = settings.maxDel;
    statistics.verbosity = settings.v;
    StatisticsRows statisticsRows(statistics);
    ChannelCheckSettings check;
    check.schedule = warningSchedule(state);
    check.useTend = settings.useTend;
    check.verbosity = settings.v;
    check.logFileName = logFilePath();
    check.silences = silences;
    check.judged = judged;
    state.check = CheckOutcome();
    QString connectError;
    // The connection is open when the work starts; one that fails ends the
    // phase at once.
    QElapsedTimer connecting;
    connecting.start();
    const bool opened = runDatabasePhase(
        settings.odbc, settings.user, settings.password,
        [&](QSqlQuery &stationQuery, QSqlQuery &workQuery) {
            state.connectSeconds = connecting.elapsed() / 1000.0;
            if (settings.useStat && prepareStatistics(stationQuery, statistics))
                check.statistics = &statisticsRows;
            state.check = checkChannels(stationQuery, workQuery, buildStationStatement(stations), check, *state.ini);
        },
        &connectError);
    if (!opened) {
        state.connectSeconds = connecting.elapsed() / 1000.0;
        state.check.failure = CheckFailure{CheckStep::Connection, connectError, std::nullopt};
    }
    // A driver may repeat the password in an error text; the connection's
    // own text is masked already.
    if (state.check.failure && state.check.failure->step != CheckStep::Connection)
        state.check.failure->errorText = withoutPassword(state.check.failure->errorText, settings.password);
}

void reportRun(RunState &state, const StatisticsTable &statistics)
{
    const RunSettings &settings = state.settings;
    ReportInputs inputs;
    inputs.mail = settings.mail;
    inputs.spanEnd = settings.spanEnd;
    inputs.spanText = state.spanText;
    const QList<int> unsent = reportResults(state.check, inputs);
    for (const int station : unsent)
        takeBackFindings(*state.ini, state.check.warnings.at(station));
    CheckNoticeInputs notice;
    notice.mail = settings.mail;
    notice.odbc = withoutPwdValue(settings.odbc);
    notice.spanText = state.spanText;
    notice.intervals = state.warningIntervals;
    reportCheckNotice(state.check, notice, *state.ini);
    // A run without results reports nothing more.
    if (!state.check.ran)
        return;
    reportStatisticsNotice(statistics, settings.mail);
}

// The silences of [QUIET]; each entry that does not read is told once, on
// the console and in the log (-status keeps none), and left out.  None is a
// configuration error.
Silences readSilences(const QNSettings &ini)
{
    QList<QuietEntry> unreadable;
    const Silences silences = Silences::fromEntries(quietEntries(ini), &unreadable);
    for (const QuietEntry &entry : unreadable)
        print(tra(Msg::QuietEntryUnreadable, entry.key + QLatin1Char('=') + entry.value));
    return silences;
}

// -status: the check of a run on the ini as it was read, without statistics,
// then every channel, the counts and the mails a run would send now.  The
// marks the walk writes stay in the read-only store, and nothing is sent,
// drawn or logged.  Returns the exit code of a run.
int showStatus(RunState &state, const StationList &stations, const Silences &silences)
{
    state.settings.useStat = false;
    QList<JudgedChannel> channels;
    StatisticsTable statistics;
    checkDatabase(state, stations, silences, statistics,
                  [&channels](const JudgedChannel &channel) { channels << channel; });
    const MailSettings &mail = state.settings.mail;
    if (state.check.ran) {
        const bool recipients = !mailRecipients(mail.to).isEmpty();
        for (const QString &line : statusLines(channels, warningSchedule(state), recipients))
            consoleOut(line);
        consoleOut(QString());
    }
    QList<PlannedMail> mails;
    for (const WarningMail &warning : warningMails(mail, state.check.warnings))
        mails << PlannedMail{warning.recipients, warning.subject};
    const bool failed = state.check.failure.has_value();
    const CheckNotice notice = dueCheckNotice(failed, state.warningIntervals, *state.ini);
    const AdminRecipients admins = adminRecipients(mail);
    if (notice != CheckNotice::None && !admins.addresses.isEmpty())
        mails << PlannedMail{admins.addresses, checkNoticeSubject(mail.sub, notice)};
    for (const QString &line : plannedMailLines(mails))
        consoleOut(line);
    return failed ? exitCheckFailed : 0;
}

QString spanLine(double start, double end)
{
    if (start < spanLineDarkPast)
        return tra(Msg::TimeSpanDarkPast, instantText(end));
    return tra(Msg::TimeSpan, instantText(start), instantText(end), durationText(start, end, DurationFlag::Separators));
}

}  // namespace

int runProgram(int argc, char **argv)
{
    // A console whose reader has gone must not end the run before the marks
    // are saved and the mails sent; failed console writes are ignored.
    std::signal(SIGPIPE, SIG_IGN);
    // Likewise a file-size limit (ulimit -f): a write beyond it must fail and
    // be reported, not kill the run in the middle of the ini save.
    std::signal(SIGXFSZ, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
    QCoreApplication::setApplicationVersion(QStringLiteral(HALVEX_VERSION));
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    RunState state;
    state.runTimer.start();
    state.startedAt = nowSeconds(Clock::Utc);
    setUpConventions(state);

    OptionList &options = state.options;
    state.commandLineCount = parseArguments(&options, QCoreApplication::arguments());

    const bool langMissing = selectLanguage(optionText(state, QStringLiteral("lang")));
    QString helpWord;
    const bool help = helpRequested(state, &helpWord);
    if (!help && onCommandLine(state, QStringLiteral("prepareini")))
        return prepareIni(state, langMissing);
    // -status writes nothing: no log, no ini, no mail.
    const bool status = !help && onCommandLine(state, QStringLiteral("status"));
    state.statusOnly = status;
    if (!status)
        openEarlyLog(state);
    const QString iniPath = iniPathOf(options);
    // Help only reads the ini, which the store never leaves half written, so
    // it does not wait for a run.  A run whose wait passed its bound still
    // reads the ini, for the language and the log that are to hear of it.
    // -status waits out a run that saves, as a run does, but lets go of the
    // lock as soon as the ini is read, so that it never holds up a run.  It
    // makes no lock file either: where there is none, no run holds one.
    const bool noLockFile = status && !QFileInfo::exists(RunLock(iniPath).lockPath());
    const LockWait wait = help || noLockFile ? LockWait() : lockMainIni(state, iniPath, !status);
    const bool locked = wait.outcome != RunLock::TimedOut;
    const bool writable = locked && !status;
    if (!loadMainIni(state, iniPath, writable ? QNSettings::ReadWrite : QNSettings::ReadOnly)) {
        // The log is trimmed by the limit the command line gives, if any:
        // the default could cut a larger log the operator asked to keep.
        applyLogLimit(state);
        return shutDown(state, 1);
    }
    if (state.iniLock && status)
        state.iniLock->release();
    QNSettings &ini = *state.ini;
    if (langMissing) {
        takeFromIni(&options, ini, QStringLiteral("system"), QStringLiteral("lang"), OnExisting::Replace);
        selectLanguage(optionText(state, QStringLiteral("lang")));
    }
    if (!status)
        openLogFromIni(state);
    reportLockWait(state, wait);
    if (!locked) {
        // It ends as any run ends: the log trimmed by the limit that the
        // command line or the ini gives, not by the default.
        mergeIniOptions(&options, ini);
        applyLogLimit(state);
        return shutDown(state, 1);
    }

    if (help) {
        showHelpFor(helpWord);
        // No stop line and no trimming; the ini has only been read, so
        // releasing its store writes nothing.
        state.ini.reset();
        return 0;
    }

    printBanner();
    buildWarningIntervals(&options, ini, &state.warningIntervals);
    mergeIniOptions(&options, ini);
    applyLogLimit(state);
    if (!resolveStationSource(&options, ini))
        return shutDown(state, 1);
    if (!resolveSettings(options, &state.settings))
        return shutDown(state, 1);
    StationList stations;
    if (!parseStationOption(state.settings.sta, &stations))
        return shutDown(state, 1);
    state.spanText = spanLine(state.settings.spanStart, state.settings.spanEnd);
    print(state.spanText);
    const Silences silences = readSilences(ini);
    if (status)
        return shutDown(state, showStatus(state, stations, silences));

    StatisticsTable statistics;
    checkDatabase(state, stations, silences, statistics);
    reportRun(state, statistics);
    if (state.settings.stdr)
        state.drawing = runDrawingPhase(state.settings.stLib, state.settings.stIni);
    // A run that could not check every channel did not do its job.
    return shutDown(state, state.check.failure ? exitCheckFailed : 0);
}
