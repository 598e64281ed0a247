/*
 * Lays the values found in the ini file over the defaults that the caller's DrawSettings already
 * holds.
 */
#include "halvexdl/drawsettings.h"

#include "halvexdl/inireader.h"
#include "timeutil/period.h"

QString drawIniPath(const QString &handedPath)
{
    return handedPath.isEmpty() ? QStringLiteral("./halvex.ini") : handedPath;
}

bool readDrawSettings(const QString &iniPath, DrawSettings *settings, QString *error)
{
    IniReader ini;
    if (!ini.load(iniPath, error))
        return false;
    // An empty value leaves the field untouched, which is how a missing key keeps its default.
    const auto read = [&ini](const char *section, const char *key, QString *field) {
        const QString value = ini.value(QLatin1String(section), QLatin1String(key));
        if (!value.isEmpty())
            *field = value;
    };
    read("DATABASE", "ODBC", &settings->odbc);
    read("DATABASE", "USER", &settings->user);
    read("DATABASE", "PASSWORD", &settings->password);
    read("STATS", "DIR", &settings->outputDir);
    read("STATS", "TITLE", &settings->title);
    settings->language = languageOf(ini.value(QStringLiteral("SYSTEM"), QStringLiteral("LANG")));

    const QString span = ini.value(QStringLiteral("STATS"), QStringLiteral("SPAN"));
    double seconds = 0;
    // The period goes into a local first, so a text that does not parse cannot disturb the
    // default; 2w gives 1209600 seconds.
    if (!span.isEmpty() && parsePeriod(span, false, &seconds, nullptr) && seconds > 0)
        settings->historySpan = seconds;
    return true;
}
