/*
 * Picks the message and help resource paths by one index shared by the whole file; any value but 1
 * means English.
 */
#include "language.h"

namespace {
int currentLangIndex = 0;
}

int langIndex()
{
    return currentLangIndex;
}

QString messageResource()
{
    return currentLangIndex == 1 ? QStringLiteral(":/res/lang_ru.txt") : QStringLiteral(":/res/lang_en.txt");
}

QString helpResource()
{
    return currentLangIndex == 1 ? QStringLiteral(":/res/readme_ru.txt") : QStringLiteral(":/res/readme_en.txt");
}
