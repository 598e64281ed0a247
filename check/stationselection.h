// The station list of a run: which stations, channels and location codes
// the STA option names, and the SITECHAN statement that lists every
// station/channel/location-code row of them for the channel check.
#pragma once

#include <QList>
#include <QString>

struct ChannelEntry
{
    QString name;       // after wildcard mapping: * -> %, ? -> _
    bool like = false;  // the code held a * or ?
};

struct StationEntry
{
    QString sta;           // after wildcard mapping; "%" names all stations
    QString lcode;         // as written; empty when none was written
    bool staLike = false;  // the code held a * or ?
    QList<ChannelEntry> channels;  // empty: all channels of the station
};

using StationList = QList<StationEntry>;

// Appends the entries of the STA text to *stations, in order.  On a syntax
// error shows the message that names it (Msg::BadStationName,
// Msg::StaColonMissing, Msg::StaChannelsExpected, Msg::StaCommaMissing,
// Msg::BadLocationCode or Msg::StaSemicolonExpected; console and log) and
// returns false, leaving the entries read so far.
bool parseStationOption(const QString &text, StationList *stations);

// "SELECT STA,CHAN,LCODE FROM SITECHAN WHERE <condition> ORDER BY
// STA,CHAN,LCODE;", without WHERE and condition when the list selects every
// row.  A single quote inside a code is doubled, so a code is always one SQL
// string.
QString buildStationStatement(const StationList &stations);
