// The run's language and console encoding: which message and help resources
// are read, and in which codec the console gets its bytes.  English and
// IBM 866 until a language is selected.
#pragma once

#include <QString>

int langIndex();  // 0 English, 1 Russian
QString messageResource();
QString helpResource();

// Chooses the language and the console codec from the value of the "lang"
// option (language[:encoding]).  Returns true when the value is empty (the
// option missing or given without a value), so that the caller can let the
// ini file supply it and call again.
bool selectLanguage(const QString &langValue);
