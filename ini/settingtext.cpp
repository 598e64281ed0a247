/*
 * Reads setting texts and substitutes defaults in two independent steps.
 */
#include "ini/settingtext.h"

#include "ini/qnsettings.h"

std::optional<QString> settingText(const QNSettings &store, const QString &section, const QString &key)
{
    return store.text(section, key);
}

QString textOrDefault(const QString &text, const QString &defaultValue)
{
    // Blanks alone are not empty, so they stay.
    return text.isEmpty() ? defaultValue : text;
}
