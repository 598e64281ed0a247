// The quoted-token scanner and the list splitter shared by the option
// handling, the language option and the station parser.
#pragma once

#include <QString>
#include <QStringList>

// Reads one token of text[0, length) from *position on and advances
// *position (-1 once the text is used up or on a quoting error).  Quote
// characters group separators into the token; a doubled quote character is a
// literal one.  The run of separators after the token is skipped and, when
// skipped is given, handed to it.
QString nextToken(const QString &text, int length, int *position, const QString &separators,
                  const QString &quotes, QString *skipped = nullptr);
// Splits text into target by nextToken.  Blanks between elements separate
// only; every further non-blank separator adds an empty element.
void splitList(const QString &text, const QString &separators, const QString &quotes,
               QStringList *target, bool clear);
