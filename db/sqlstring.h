// Values from outside (STA, the codes of SITECHAN) placed in a statement as
// SQL strings: every single quote doubled, so that a value always stays one
// string.  MariaDB and MySQL sessions take backslashes literally (see the
// database phase), so doubling quotes is the whole escape.
#pragma once

#include <QString>

// The value with every single quote doubled, for a statement that supplies
// the quotes around it itself.
QString doubledQuotes(const QString &value);
// The value as an SQL string: between single quotes, its own quotes doubled.
QString sqlString(const QString &value);
