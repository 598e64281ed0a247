// The name the machine gives itself in mail: its fully qualified domain name,
// found without asking a name server (the host name where it holds a dot,
// or the host name joined with the resolver's local domain), so finding it
// never holds the run.  In EHLO and HELO a machine without such a name gives
// the address its end of the connection has, as an address literal, which
// servers that want a fully qualified name accept.
#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

// None where the machine knows no name with a domain.
std::optional<QString> fullyQualifiedHostName();

// The address literal of address: "[192.0.2.1]" (also for an IPv4 address
// carried in IPv6), "[IPv6:2001:db8::1]" without any scope.
QString addressLiteral(const QHostAddress &address);

// What EHLO and HELO name: the fully qualified name, or else the address
// literal of localAddress, the client's end of the connection.
QString helloName(const QHostAddress &localAddress);
