// The name the machine gives itself in mail: its fully qualified domain name,
// found without asking a name server (the host name where it holds a dot,
// or the host name joined with the resolver's local domain), so finding it
// never holds the run.
#pragma once

#include <QString>

#include <optional>

// None where the machine knows no name with a domain.
std::optional<QString> fullyQualifiedHostName();
