#include "text/tokens.h"

QString nextToken(const QString &text, int length, int *position, const QString &separators,
                  const QString &quotes, QString *skipped)
{
    if (skipped)
        skipped->clear();
    const int end = qMin(length, int(text.size()));
    int i = *position;
    if (i < 0 || i >= end) {
        *position = -1;
        return QString();
    }

    QString token;
    QChar opener;  // the quote character of the open quoted part, null outside one
    while (i < end) {
        const QChar c = text.at(i);
        if (opener.isNull()) {
            if (quotes.contains(c)) {
                opener = c;
                ++i;
            } else if (separators.contains(c)) {
                int runEnd = i;
                while (runEnd < end && separators.contains(text.at(runEnd)))
                    ++runEnd;
                if (skipped)
                    *skipped = text.mid(i, runEnd - i);
                *position = runEnd < end ? runEnd : -1;
                return token;
            } else {
                token += c;
                ++i;
            }
            continue;
        }
        if (!quotes.contains(c)) {
            token += c;
            ++i;
            continue;
        }
        // A quote inside a quoted part: a closing candidate, dropped.
        if (i + 1 < end && quotes.contains(text.at(i + 1))) {
            if (text.at(i + 1) != c) {
                *position = -1;
                return QString();
            }
            token += c;  // a doubled quote is a literal one
            i += 2;
            continue;
        }
        if (c == opener)
            opener = QChar();
        ++i;
    }
    *position = -1;
    return opener.isNull() ? token : QString();
}

void splitList(const QString &text, const QString &separators, const QString &quotes,
               QStringList *target, bool clear)
{
    if (clear)
        target->clear();
    if (text.isEmpty())
        return;
    int position = 0;
    QString skipped;
    while (position != -1) {
        target->append(nextToken(text, text.size(), &position, separators, quotes, &skipped));
        int marks = 0;
        for (const QChar c : qAsConst(skipped))
            if (c != QLatin1Char(' '))
                ++marks;
        // Between two tokens one mark only separates; after the last each one
        // stands for an empty element.
        const int empties = position == -1 ? marks : marks - 1;
        for (int k = 0; k < empties; ++k)
            target->append(QString());
    }
}
