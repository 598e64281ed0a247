// The pages of the statistics site: index.html with every station and
// channel (latest state, latest data, availability over a day, a week and a
// month), or for a network of more than 1,000 channels only its channels
// without data, with data in the future or unchecked for a day (at most
// 1,000 of them) and a row per station with its count of healthy channels;
// one page per station with a timeline of each channel's states over
// the history span and its list of absences, and the style sheet they share.
// UTF-8, no script, nothing outside the site referenced; every code from the
// database is HTML-escaped, and a station page's file name holds only
// letters, digits and "-".
#pragma once

#include "halvexdl/channelhistory.h"
#include "halvexdl/texts.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct PageContext
{
    const Texts &texts;
    QString title;
    double now = 0;           // the time of the drawing, seconds since 1970 UTC
    double historyStart = 0;  // the left end of the timelines
};

// The style sheet's file name inside the site, and its text.
extern const char styleSheetName[];
QByteArray styleSheet();

// "sta_" + the code + ".html", every byte of the code's UTF-8 other than an
// ASCII letter or digit written as "-" and two hex digits (so distinct codes
// give distinct names); a very long code is cut and completed by a hash.
QString stationFileName(const QString &sta);
QString htmlEscaped(const QString &text);

QByteArray indexPage(const PageContext &context, const QVector<Station> &stations);
QByteArray stationPage(const PageContext &context, const Station &station);
