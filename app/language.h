// The run's language: which message and help resources are read.  English
// until a language is selected.
#pragma once

#include <QString>

int langIndex();  // 0 English, 1 Russian
QString messageResource();
QString helpResource();
