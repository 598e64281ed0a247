#include "ini/settingtext.h"

#include "ini/qnsettings.h"

std::optional<QString> settingText(QNSettings &store, const QString &section, const QString &key)
{
    const QString path = section + QLatin1Char('/') + key;
    if (!store.contains(path))
        return std::nullopt;
    return store.value(path).toString();
}

QString textOrDefault(const QString &text, const QString &defaultValue)
{
    return text.isEmpty() ? defaultValue : text;
}
