// Silences: the [QUIET] section of the main ini, read.  An entry keeps a
// station ("STA"), a channel ("STA:CHAN") or one location code of a
// channel ("STA:CHAN:LCODE", "NULL" for a location code that is not set)
// quiet until an absolute instant (UTC, as -tstart and -tend read one, its
// date written in full so that every run reads the same moment) or
// "always"; a ";" after the value starts a comment.  A quiet channel is
// checked as any other, but its warnings go in no mail and leave its mark
// and state as they were.  Reading the entries is a pure function; nothing here prints.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

class QNSettings;

// The main ini's section of the silences.  No station may use it (see
// stationlessSections in check/channelcheck.h).
inline const QString quietSection = QStringLiteral("QUIET");

// One line of [QUIET] as the file holds it.
struct QuietEntry
{
    QString key;
    QString value;
};

// How long a silence lasts.
struct Silence
{
    std::optional<double> until;  // UTC seconds; absent: always
};

// What an entry silences: a whole station, one channel of it, or one
// location code of that channel.
enum class SilenceReach { Station, Channel, Location };

// One readable entry.  Codes are kept as written; they match without regard
// to letter case, as the channel marks of the ini are found.
struct SilenceEntry
{
    SilenceReach reach = SilenceReach::Station;
    QString sta;
    QString chan;                  // empty for a station
    std::optional<QString> lcode;  // for a location: absent when it names NULL
    Silence silence;
};

class Silences
{
public:
    // The readable entries of [QUIET]; the others go to *unreadable as
    // written (a key of another shape, a value that is neither "always" nor
    // an absolute instant, one with a part that would count as 0, or one
    // that takes a part from the day or time it is read at).
    static Silences fromEntries(const QList<QuietEntry> &entries, QList<QuietEntry> *unreadable);

    bool isEmpty() const { return entries_.isEmpty(); }
    // The readable entries in the file's order.
    const QList<SilenceEntry> &entries() const { return entries_; }

    // Whether a channel is quiet at now, and until when.  The most specific
    // entry decides: the location's over the channel's over the station's,
    // even when it has passed, so that one channel of a quiet station can be
    // given a shorter silence.  A silence that has passed (until <= now) is
    // none.  Codes come without the blanks that pad them, as the marks
    // name them, and match without regard to letter case.
    std::optional<Silence> quietUntil(const QString &sta, const QString &chan, const std::optional<QString> &lcode,
                                      double now) const;

private:
    QList<SilenceEntry> entries_;
    // The entry of each scope, by scopeKey.
    QHash<QString, int> index_;
};

// The entries of the ini's [QUIET], in the file's order.
QList<QuietEntry> quietEntries(const QNSettings &ini);
