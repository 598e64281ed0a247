// How the text of a setting is taken from the main ini file, the same for
// the program's options and for the drawing library, which reads the file
// itself: so that one line gives both the same text, byte for byte.  The
// text is the store's value as it stands (the blanks after "=" kept, one
// pair of enclosing quotes already taken off by the store), and an empty
// text stands for the setting's default.
#pragma once

#include <QString>

#include <optional>

class QNSettings;

// The text of key in section; nothing when the file has no such key.
std::optional<QString> settingText(const QNSettings &store, const QString &section, const QString &key);

// text, or defaultValue when text is empty: a key written without a value
// counts as not given.
QString textOrDefault(const QString &text, const QString &defaultValue);
