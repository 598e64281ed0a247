/*
 * Reads the drawing's ini file into a DrawSettings that already holds its defaults: a text key
 * replaces its field only when it has a value, and the span only when it parses to more than zero
 * seconds.
 */
#include "halvexdl/drawsettings.h"

#include "ini/qnsettings.h"
#include "ini/settingtext.h"
#include "timeutil/period.h"

QString drawIniPath(const QString &handedPath)
{
    return handedPath.isEmpty() ? QStringLiteral("./halvex.ini") : handedPath;
}

bool readDrawSettings(const QString &iniPath, DrawSettings *settings, QString *error)
{
    QNSettings ini(iniPath, QNSettings::ReadOnly);
    if (!ini.isOk()) {
        *error = ini.lastErrorText();
        return false;
    }
    const auto text = [&ini](const char *section, const char *key) {
        return settingText(ini, QLatin1String(section), QLatin1String(key)).value_or(QString());
    };
    // The field's present value serves as its own default, so whatever the caller set beforehand
    // survives a missing or empty key.
    const auto read = [&text](const char *section, const char *key, QString *field) {
        *field = textOrDefault(text(section, key), *field);
    };
    read("DATABASE", "ODBC", &settings->odbc);
    read("DATABASE", "USER", &settings->user);
    read("DATABASE", "PASSWORD", &settings->password);
    read("STATS", "DIR", &settings->outputDir);
    read("STATS", "TITLE", &settings->title);
    settings->language = languageOf(text("SYSTEM", "LANG"));

    const QString span = text("STATS", "SPAN");
    // Parsed into a local, so that a refused period leaves historySpan untouched.
    double seconds = 0;
    if (!span.isEmpty() && parsePeriod(span, false, &seconds, nullptr) && seconds > 0)
        settings->historySpan = seconds;
    return true;
}
