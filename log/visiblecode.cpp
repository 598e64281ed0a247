#include "log/visiblecode.h"

QString visibleCode(const QString &code)
{
    // Nearly every code has no control character: it is shown as it is.
    qsizetype first = 0;
    while (first < code.size() && code.at(first).category() != QChar::Other_Control)
        ++first;
    if (first == code.size())
        return code;
    QString shown = code.left(first);
    for (const QChar c : QStringView(code).mid(first)) {
        if (c.category() == QChar::Other_Control)
            shown += QLatin1String("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
