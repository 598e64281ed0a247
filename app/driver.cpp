#include "driver.h"

#include "app/help.h"
#include "app/language.h"
#include "app/messages.h"
#include "app/options.h"
#include "app/runstate.h"
#include "log/logtrim.h"
#include "log/output.h"
#include "timeutil/clock.h"
#include "timeutil/timeconv.h"
#include "timeutil/timeexpr.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextCodec>

#include <utility>

namespace {

const QString defaultIniPath = QStringLiteral("./halvex.ini");
const QString defaultLogPath = QStringLiteral("./halvex.log");
const double spanLineDarkPast = -99999999;

void setUpConventions()
{
    QTextCodec::setCodecForLocale(fileCodec());
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(locale);
    initUtcOffset();
    // The day file and the log's age limit are fixed by the moment the run starts.
    setRunStart(currentLocalDateTime());
    runState().statisTypes = {QStringLiteral("datetime"), QStringLiteral("smalldatetime"), QStringLiteral("date")};
}

// Every path but help ends here: stop line, log closed and trimmed, then the
// ini file saved (only when something in it changed).
int shutDown(int exitCode)
{
    closeLog();
    runState().ini.reset();
    runState().stationListStore.reset();
    return exitCode;
}

QString optionText(const QString &name, const QString &defaultValue = QString())
{
    const OptionList &options = runState().options;
    return optionValue(options, findOption(options, name), defaultValue);
}

bool onCommandLine(const QString &name)
{
    const int index = findOption(runState().options, name);
    return index >= 0 && index < runState().commandLineCount;
}

// The per-day log directory always ends in a path separator.
QString logDirectory()
{
    QString dir = optionText(QStringLiteral("dir"));
    if (!dir.isEmpty() && !dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    return dir;
}

// With a log directory the log is the run's day file there, and "log" names it.
QString useDayFile(const QString &dir)
{
    const QString path = dir + dayStamp() + QLatin1String(".log");
    setOption(&runState().options, QStringLiteral("log"), path, true);
    setLogDirectory(dir);
    return path;
}

// Before the ini is read, so that its problems reach a log named on the
// command line.
void openEarlyLog()
{
    const QString dir = logDirectory();
    if (!dir.isEmpty()) {
        openLog(useDayFile(dir));
        return;
    }
    const QString log = optionText(QStringLiteral("log"));
    if (onCommandLine(QStringLiteral("log")) && !log.isEmpty())
        openLog(log);
}

// The ini may name the log directory or file when the command line did not.
void openLogFromIni()
{
    RunState &state = runState();
    if (!onCommandLine(QStringLiteral("dir")))
        takeFromIni(&state.options, *state.ini, QStringLiteral("log"), QStringLiteral("dir"), false);
    const QString dir = logDirectory();
    if (!dir.isEmpty()) {
        const QString path = useDayFile(dir);
        if (!logIsOpen() || logFilePath() != path)
            openLog(path);
        return;
    }
    // -log with an empty value and no directory anywhere: no log in this run.
    if (onCommandLine(QStringLiteral("log")))
        return;
    takeFromIni(&state.options, *state.ini, QStringLiteral("log"), QStringLiteral("log"), false);
    openLog(optionText(QStringLiteral("log"), defaultLogPath));
}

bool loadMainIni(const QString &path)
{
    runState().ini = std::make_unique<QNSettings>(path, false);
    if (runState().ini->isOk())
        return true;
    print(tra(QStringLiteral("31"), path));
    print(runState().ini->lastErrorText());
    return false;
}

// -? counts only as the first option or right after a first -lang; the word
// after it names the topic.
bool helpRequested(QString *word)
{
    const QStringList &names = runState().options.names;
    int count = runState().commandLineCount;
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
    consoleOut(tra(QStringLiteral("29")));
    consoleOut(tra(QStringLiteral("30"), QCoreApplication::applicationVersion()));
    consoleOut(tra(QStringLiteral("29")));
}

// Now, or the start of the current UTC day with -m0.
double baseNow(bool m0)
{
    const double now = nowSeconds(true);
    return m0 ? utcDayStart(now) : now;
}

// The examined span from -tstart or -tbegin and -tend or -tqty; the second of
// each pair is not read when the first is given.  False after the message of
// the option that does not read.
bool computeSpan(bool m0, double *start, double *end)
{
    const OptionList &options = runState().options;
    const int tstart = findOption(options, QStringLiteral("tstart"));
    const int tbegin = findOption(options, QStringLiteral("tbegin"));
    if (tstart >= 0) {
        if (!parseInstant(options.values.at(tstart), m0, start)) {
            print(tra(QStringLiteral("39")));
            return false;
        }
    } else if (tbegin >= 0) {
        double seconds = 0;
        if (!optionReal(options.values.at(tbegin), &seconds)) {
            print(tra(QStringLiteral("40")));
            return false;
        }
        // A negative value counts back from now; UNIX seconds stay as given.
        *start = seconds < 0 ? baseNow(m0) + seconds : seconds;
    } else {
        *start = baseNow(m0);
    }

    const int tend = findOption(options, QStringLiteral("tend"));
    const int tqty = findOption(options, QStringLiteral("tqty"));
    if (tend >= 0) {
        if (!parseInstant(options.values.at(tend), m0, end)) {
            print(tra(QStringLiteral("41")));
            return false;
        }
    } else if (tqty >= 0) {
        double seconds = 0;
        if (!optionReal(options.values.at(tqty), &seconds)) {
            print(tra(QStringLiteral("42")));
            return false;
        }
        *end = *start + seconds;
    } else {
        *end = *start - 86400;
    }
    if (*start > *end)
        std::swap(*start, *end);
    return true;
}

QString spanLine(double start, double end)
{
    if (start < spanLineDarkPast)
        return tra(QStringLiteral("44"), instantText(end));
    return tra(QStringLiteral("43"), instantText(start), instantText(end), durationText(start, end, false, true, false));
}

}  // namespace

int runProgram(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.5"));
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    setUpConventions();

    RunState &state = runState();
    OptionList &options = state.options;
    state.commandLineCount = parseArguments(&options, QCoreApplication::arguments());

    const bool langMissing = selectLanguage(options);
    openEarlyLog();
    if (!loadMainIni(optionText(QStringLiteral("ini"), defaultIniPath)))
        return shutDown(1);
    QNSettings &ini = *state.ini;
    if (langMissing) {
        takeFromIni(&options, ini, QStringLiteral("system"), QStringLiteral("lang"), true);
        selectLanguage(options);
    }
    openLogFromIni();

    QString helpWord;
    if (helpRequested(&helpWord)) {
        showHelpFor(helpWord);
        // No stop line and no trimming; the ini has only been read, so
        // releasing its store writes nothing.
        state.ini.reset();
        return 0;
    }

    printBanner();
    buildWarningIntervals(&options, ini, &state.warningIntervals);
    mergeIniOptions(&options, ini);
    if (findOption(options, QStringLiteral("maxlogsize")) >= 0)
        setLogLimit(resolveLogLimit(options));
    if (!resolveStationSource(&options, ini, &state.stationListStore))
        return shutDown(1);
    resolveSettings(options, &state.settings);
    if (findOption(options, QStringLiteral("sta")) < 0) {
        print(tra(QStringLiteral("38")));
        return shutDown(1);
    }
    if (!computeSpan(state.settings.m0, &state.spanStart, &state.spanEnd))
        return shutDown(1);
    state.spanText = spanLine(state.spanStart, state.spanEnd);
    print(state.spanText);
    return shutDown(0);
}
