#include "mail/localname.h"

#include <QHostInfo>

std::optional<QString> fullyQualifiedHostName()
{
    const QString host = QHostInfo::localHostName();
    if (host.isEmpty() || host.startsWith(QLatin1Char('.')) || host.endsWith(QLatin1Char('.')))
        return std::nullopt;
    if (host.contains(QLatin1Char('.')))
        return host;
    const QString domain = QHostInfo::localDomainName();
    if (domain.isEmpty() || domain.startsWith(QLatin1Char('.')))
        return std::nullopt;
    return host + QLatin1Char('.') + domain;
}
