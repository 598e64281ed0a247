// Text from outside the program (codes from the database, a server's
// replies, a driver's error texts) as the console, the log and the mails
// show it: control characters as \xNN, so that such text can never break or
// forge a line (a line break and "[X]" in a location code would give a log
// line without a stamp).
#pragma once

#include <QString>

QString visibleCode(const QString &code);
