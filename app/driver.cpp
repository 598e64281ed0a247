#include "driver.h"

#include "app/messages.h"
#include "app/runstate.h"
#include "log/output.h"
#include "timeutil/clock.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTextCodec>

namespace {

const QString defaultIniPath = QStringLiteral("./halvex.ini");
const QString defaultLogPath = QStringLiteral("./halvex.log");

void setUpConventions()
{
    QTextCodec::setCodecForLocale(fileCodec());
    QLocale locale = QLocale::system();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    QLocale::setDefault(locale);
    initUtcOffset();
    runState().statisTypes = {QStringLiteral("datetime"), QStringLiteral("smalldatetime"), QStringLiteral("date")};
}

// Every path but help ends here: stop line, log closed and trimmed, then the
// ini file saved (only when something in it changed).
int shutDown(int exitCode)
{
    closeLog();
    runState().ini.reset();
    return exitCode;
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

void printBanner()
{
    consoleOut(tra(QStringLiteral("29")));
    consoleOut(tra(QStringLiteral("30"), QCoreApplication::applicationVersion()));
    consoleOut(tra(QStringLiteral("29")));
}

}  // namespace

int runProgram(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("HALVEX"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.5"));
    QCoreApplication::setOrganizationName(QStringLiteral("VESKAR"));
    setUpConventions();

    if (!loadMainIni(defaultIniPath))
        return shutDown(1);
    openLog(defaultLogPath);
    printBanner();
    return shutDown(0);
}
