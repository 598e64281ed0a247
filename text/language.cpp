#include "language.h"

#include "log/output.h"
#include "text/tokens.h"

#include <QTextCodec>

namespace {

int currentLangIndex = 0;

bool isDecimal(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The codec name of the encoding part of the option: code page numbers are
// spelled the way the codec registry knows them, anything else is a name.
QString codecNameFor(const QString &encoding)
{
    int position = 0;
    QString name = nextToken(encoding, encoding.size(), &position, QString(), QStringLiteral("\""));
    if (name.startsWith(QLatin1String("cp"), Qt::CaseInsensitive))
        name.remove(0, 2);
    if (!isDecimal(name))
        return name;
    bool ok = false;
    const int number = name.toInt(&ok);
    if (!ok)
        return QString();
    if (number == 949)
        return QStringLiteral("CP949");
    if (number == 866 || number == 850 || number == 874)
        return QLatin1String("IBM ") + QString::number(number);
    if (number >= 1250 && number <= 1258)
        return QLatin1String("Windows-") + QString::number(number);
    return QString();
}

}  // namespace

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

bool selectLanguage(const QString &langValue)
{
    QString lang = langValue;
    const bool missing = lang.isEmpty();
    if (missing)
        lang = QStringLiteral("en");

    currentLangIndex = lang.startsWith(QLatin1String("ru")) ? 1 : 0;

    QString codecName;
    if (lang.size() > 3 && lang.at(2) == QLatin1Char(':'))
        codecName = codecNameFor(lang.mid(3));
    // No codec, or one the registry does not know, leaves the console on its
    // default, IBM 866.
    setConsoleCodec(codecName.isEmpty() ? nullptr : QTextCodec::codecForName(codecName.toLatin1()));
    return missing;
}
