// The drawing's own texts, for its pages and its log lines, in English or
// Russian: looked up by key in its resources (":/halvexdl/texts_en.txt",
// ":/halvexdl/texts_ru.txt", lines "key: text"), placeholders ###0### to
// ###4### filled in order.  Also the language's date forms.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QString>
#include <QStringList>

enum class Language { English, Russian };

class Texts
{
public:
    explicit Texts(Language language = Language::English);

    Language language() const { return language_; }
    // The text of key with its placeholders filled; a key that no line
    // carries gives "?key?" so that it shows on a page.
    QString get(const char *key, const QStringList &arguments = QStringList()) const;
    // An instant (seconds since 1970 UTC) in the format of the text under
    // formatKey, as UTC, with the language's month names.  One outside the
    // years 1 to 9999, or not finite, is the text "unreadableTime", never a
    // date.
    QString utcTime(double instant, const char *formatKey) const;
    // "2 d 3 h", "3 h 10 min", "5 min", "12 s": the two largest units.  One
    // longer than the years 1 to 9999 span, or not finite, is the text
    // "unreadableTime".
    QString duration(double seconds) const;
    // A number in the language's form, with digits after the decimal point.
    QString decimal(double value, int digits) const;
    // The language's code for the html lang attribute.
    QString htmlLanguage() const;

private:
    Language language_;
    QLocale locale;
    QHash<QString, QString> texts;
};

// Whether utcTime shows the instant as a date: finite, and within the years
// 1 to 9999.
bool readableInstant(double instant);

// Russian when the value of [SYSTEM] LANG begins with "ru", like the
// program's own choice; English otherwise.
Language languageOf(const QString &langOption);

// text with each placeholder ###0### to ###9### that has an argument
// replaced by it, in one pass, so that an argument holding a placeholder
// stays as it is; a placeholder without an argument stays too.  Keeps no
// state, so that the page threads can share it.
QString fillPlaceholders(QStringView text, const QStringList &arguments);
