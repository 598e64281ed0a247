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

QString addressLiteral(const QHostAddress &address)
{
    bool ipv4 = false;
    const quint32 v4 = address.toIPv4Address(&ipv4);
    if (ipv4)
        return QLatin1Char('[') + QHostAddress(v4).toString() + QLatin1Char(']');
    QHostAddress unscoped = address;
    unscoped.setScopeId(QString());
    return QStringLiteral("[IPv6:") + unscoped.toString() + QLatin1Char(']');
}

QString helloName(const QHostAddress &localAddress)
{
    return fullyQualifiedHostName().value_or(addressLiteral(localAddress));
}
