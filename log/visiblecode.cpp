#include "log/visiblecode.h"

QString visibleCode(const QString &code)
{
    QString shown;
    for (const QChar c : code) {
        if (c.category() == QChar::Other_Control)
            shown += QLatin1String("\\x") + QString::number(c.unicode(), 16).rightJustified(2, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}
