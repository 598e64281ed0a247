/*
 * Builds the HTML report on the channels' data: an index page, one page per station, and the style
 * sheet they share. indexPage and stationPage each join one string in page order, from pageStart,
 * which opens the body and its outer div, to pageEnd, which closes them, and return it as UTF-8.
 * All figures come from the channel histories and from the PageContext, which carries the texts,
 * the current time and the start of the history. Helpers that return markup escape the plain text
 * they are given, so text is handed to them unescaped and their result is inserted as it is.
 * Nothing here writes a file.
 */
#include "halvexdl/htmlpages.h"

#include <QCryptographicHash>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <iterator>

// Every page links to the style sheet by this bare name, so the browser looks for it in the same
// directory as the page.
const char styleSheetName[] = "halvex.css";

namespace {

// Codes escape to at most this many characters in a file name.
constexpr int longestEscapedCode = 100;
// The timelines' width in SVG units, and the narrowest an absence is drawn.
constexpr double timelineWidth = 1000;
constexpr double narrowestMark = 2;
// A channel's list of absences stops after this many, newest first.
constexpr int listedAbsences = 20;
// At most this many labels on a timeline's axis.
constexpr int axisLabels = 8;
// In seconds. It serves both as the age beyond which a channel counts as stale and as the length
// of the detailed timeline.
constexpr double lastDay = 86400;
// Up to this many channels the index lists every channel.  A larger
// network's index would grow past what a browser shows in reasonable time
// (50,000 channels made 54 MB), so it lists only the channels with a problem,
// at most listedProblems of them, and a row per station.
constexpr int fullIndexChannels = 1000;
constexpr int listedProblems = 1000;

// The code builds several class names from a state's number: s0 to s2 for dots and badges, r0 to
// r2 for table rows. Renumbering the states would therefore swap colours here without any compile
// error. The colours of the timeline's rectangles are not taken from here but repeated inside each
// SVG, so a change to --data, --nodata or --future has to be made in timeline() too.
const char css[] = R"css(:root {
  --data: #2f9e44; --nodata: #e03131; --future: #7048e8; --unchecked: #dfe3e8;
  --ink: #1d2630; --muted: #5f6b77; --line: #dde2e7; --page: #f5f6f8; --card: #fff; --link: #1c5fb8;
}
* { box-sizing: border-box; }
body { margin: 0; background: var(--page); color: var(--ink);
  font: 15px/1.45 system-ui, -apple-system, "Segoe UI", Roboto, "DejaVu Sans", sans-serif; }
.page { max-width: 1180px; margin: 0 auto; padding: 28px 20px 40px; }
h1 { font-size: 26px; line-height: 1.2; margin: 0 0 4px; font-weight: 700; letter-spacing: -0.01em; }
.meta { color: var(--muted); margin: 0 0 16px; }
a { color: var(--link); }
.code { font-family: "DejaVu Sans Mono", ui-monospace, Menlo, Consolas, monospace; font-size: 0.93em; }
.summary { display: flex; flex-wrap: wrap; gap: 8px; list-style: none; padding: 0; margin: 0 0 18px; }
.summary li { background: var(--card); border: 1px solid var(--line); border-radius: 999px;
  padding: 4px 14px 4px 10px; font-weight: 600; }
.dot { display: inline-block; width: 10px; height: 10px; border-radius: 50%; margin-right: 6px; }
.s0 { background: var(--nodata); } .s1 { background: var(--data); }
.s2 { background: var(--future); } .sx { background: var(--unchecked); }
.badge { display: inline-block; padding: 1px 10px; border-radius: 999px; color: #fff; font-size: 13px;
  font-weight: 600; white-space: nowrap; }
.badge.sx { color: var(--ink); }
.legend { display: flex; flex-wrap: wrap; gap: 6px 18px; align-items: center; color: var(--muted);
  font-size: 13.5px; margin: 0 0 18px; }
.legend p { margin: 0; flex-basis: 100%; }
.sub { display: block; color: var(--muted); font-size: 12.5px; font-weight: 400; }
.none { color: var(--muted); }
table { width: 100%; border-collapse: collapse; background: var(--card); font-variant-numeric: tabular-nums; }
th, td { padding: 7px 10px; text-align: left; vertical-align: top; }
thead th { background: #edf0f3; font-size: 12px; text-transform: uppercase; letter-spacing: 0.04em;
  color: #46515c; border-bottom: 1px solid var(--line); }
table.channels { border: 1px solid var(--line); }
h2 { font-size: 19px; margin: 22px 0 10px; }
table.stations { border: 1px solid var(--line); max-width: 640px; }
table.stations td { border-top: 1px solid #eef0f2; padding: 3px 10px; }
table.stations tr.p { background: #fff4f4; }
tbody.station { border-top: 2px solid #c9d1d9; }
tbody.station tr + tr td { border-top: 1px solid #eef0f2; }
tbody.station tr + tr td.sta a { visibility: hidden; }
td.sta a { font-weight: 700; text-decoration: none; }
td.sta a:hover { text-decoration: underline; }
table.channels tr.r0 { background: #fff4f4; }
table.channels tr.r2 { background: #f5f2ff; }
td.avail { min-width: 96px; }
.bar { display: flex; height: 5px; margin-top: 4px; border-radius: 3px; overflow: hidden; background: var(--nodata); }
.bar i { display: block; height: 100%; }
.bar .b1 { background: var(--data); } .bar .b2 { background: var(--future); }
.back { display: inline-block; margin: 0 0 10px; text-decoration: none; font-weight: 600; }
section.channel { background: var(--card); border: 1px solid var(--line); border-radius: 8px;
  padding: 14px 18px 12px; margin: 0 0 16px; break-inside: avoid; }
section.channel h2 { font-size: 18px; margin: 0 0 10px; display: flex; gap: 10px; align-items: center; flex-wrap: wrap; }
dl.figures { display: grid; grid-template-columns: repeat(auto-fit, minmax(150px, 1fr)); gap: 8px 18px; margin: 0 0 12px; }
dl.figures dt { color: var(--muted); font-size: 12px; text-transform: uppercase; letter-spacing: 0.04em; }
dl.figures dd { margin: 0; font-weight: 600; }
.strip { font-size: 12px; color: var(--muted); margin: 4px 0 3px; }
.timeline svg { display: block; width: 100%; height: 30px; border-radius: 4px; background: var(--unchecked); }
.axis { position: relative; height: 22px; font-size: 12px; color: var(--muted); margin-bottom: 6px; }
.axis span { position: absolute; top: 0; padding: 2px 0 0 4px; border-left: 1px solid #aab3bc; white-space: nowrap; }
h3 { font-size: 14px; margin: 10px 0 6px; }
table.absences { font-size: 14px; border: 1px solid var(--line); }
table.absences td { border-top: 1px solid #eef0f2; }
footer { color: var(--muted); font-size: 12.5px; margin-top: 26px; }
@media (max-width: 720px) {
  .page { padding: 18px 12px 30px; }
  h1 { font-size: 22px; }
  table.channels, table.channels tbody, table.channels tr, table.channels td { display: block; width: 100%; }
  table.channels thead { display: none; }
  table.channels { border: 0; background: none; }
  tbody.station { border: 0; }
  table.channels tr { background: var(--card); border: 1px solid var(--line); border-radius: 8px; margin: 0 0 10px; padding: 4px 0; }
  tbody.station tr + tr td { border-top: 0; }
  tbody.station tr + tr td.sta a { visibility: visible; }
  table.channels td { display: grid; grid-template-columns: 44% 1fr; gap: 10px; padding: 3px 14px; }
  table.channels td > div { text-align: right; }
  table.channels td::before { content: attr(data-label); color: var(--muted); font-size: 13px; padding-top: 1px; }
  table.channels td.sta, table.channels td.chan, table.channels td.loc { display: inline-block; width: auto;
    padding: 8px 0 6px 14px; font-size: 17px; font-weight: 700; }
  table.channels td.sta::before, table.channels td.chan::before, table.channels td.loc::before { content: none; }
  table.channels td.loc.empty { display: none; }
  .axis span.minor { display: none; }
}
@media print {
  * { -webkit-print-color-adjust: exact; print-color-adjust: exact; }
  body { background: #fff; font-size: 10.5pt; }
  .page { max-width: none; padding: 0; }
  a { color: inherit; text-decoration: none; }
  .back { display: none; }
  thead { display: table-header-group; }
  tr, section.channel { break-inside: avoid; }
  section.channel { border-color: #b0b8c0; }
}
)css";

// Gives the key of a state's wording in Texts. Any value outside the three named states, such as
// the -1 that legend() passes, counts as unchecked.
const char *stateKey(int state)
{
    switch (state) {
    case NoData:
        return "stateNoData";
    case Data:
        return "stateData";
    case Future:
        return "stateFuture";
    default:
        return "stateUnchecked";
    }
}

// The range test relies on the states being consecutive numbers from NoData to Future. Everything
// outside it shares the class sx, in step with the default branch of stateKey().
QString stateClass(int state)
{
    return state >= NoData && state <= Future ? QStringLiteral("s%1").arg(state) : QStringLiteral("sx");
}

QString badge(const Texts &texts, int state)
{
    return QStringLiteral("<span class=\"badge %1\">%2</span>")
        .arg(stateClass(state), htmlEscaped(texts.get(stateKey(state))));
}

// An empty code is shown as a muted dash, so that a channel without a location code doesn't leave
// a blank table cell.
QString code(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("<span class=\"none\">&mdash;</span>")
                          : QStringLiteral("<span class=\"code\">%1</span>").arg(htmlEscaped(text));
}

// The caller must make sure that whole isn't zero, as availability() does by returning early.
QString percent(const Texts &texts, int part, int whole)
{
    // Cut, not rounded: 100 only when every check counts.
    const double share = std::floor(1000.0 * part / whole) / 10;
    return texts.decimal(share, 1) + QStringLiteral("&nbsp;%");
}

// Returns the percentage with a small bar under it. Only the data and future parts get an element
// of their own; what is left of the bar shows its background, which is the no-data colour. With 8
// checks, 6 with data and 1 future, the parts are 75.00% and 12.50% wide and the last 12.5% stays
// red.
QString availability(const Texts &texts, const WindowCount &window)
{
    if (window.checks == 0)
        return QStringLiteral("<span class=\"none\">%1</span>").arg(htmlEscaped(texts.get("noWindowChecks")));
    // Formats through QString::number, which always writes a decimal point. CSS needs that,
    // whatever the language of the page, so texts.decimal() is used for the visible figure only.
    const auto width = [&window](int part) { return QString::number(100.0 * part / window.checks, 'f', 2); };
    return percent(texts, window.data, window.checks)
           + QStringLiteral("<span class=\"bar\"><i class=\"b1\" style=\"width:%1%\"></i><i class=\"b2\" "
                            "style=\"width:%2%\"></i></span>")
                 .arg(width(window.data), width(window.future));
}

QString when(const PageContext &context, double instant)
{
    return htmlEscaped(context.texts.utcTime(instant, "dateTime"));
}

// Shows the time of the latest data with its age below it, or the word for never when the history
// holds none.
QString latestData(const PageContext &context, const ChannelHistory &history)
{
    const std::optional<double> data = history.latestData();
    if (!data)
        return QStringLiteral("<span class=\"none\">%1</span>").arg(htmlEscaped(context.texts.get("never")));
    // An unreadable time has no age to show either.
    if (!readableInstant(*data))
        return when(context, *data);
    // Negative when the latest data carries a time later than now. The sign then selects the
    // "ahead" wording instead of "ago".
    const double age = context.now - *data;
    const QString relative = context.texts.get(age >= 0 ? "ago" : "ahead", {context.texts.duration(age)});
    return when(context, *data)
           + QStringLiteral("<span class=\"sub\">%1</span>").arg(htmlEscaped(relative));
}

// Takes the title as plain text and escapes it here. The body and the page div stay open for the
// content, so each call needs a matching pageEnd().
QString pageStart(const PageContext &context, const QString &title)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"%1\">\n<head>\n<meta charset=\"utf-8\">\n"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
               "<title>%2</title>\n<link rel=\"stylesheet\" href=\"%3\">\n</head>\n<body>\n<div class=\"page\">\n")
        .arg(context.texts.htmlLanguage(), htmlEscaped(title), QLatin1String(styleSheetName));
}

// Writes the line under the heading: when the page was made, how long a history it covers, and
// optionally one more item. The parts are joined first and escaped once together, so more must be
// plain text; escaped text would show its entities.
QString meta(const PageContext &context, const QString &more)
{
    const Texts &texts = context.texts;
    QStringList parts{texts.get("generated", {texts.utcTime(context.now, "dateTime")}),
                      texts.get("history", {texts.duration(context.now - context.historyStart)})};
    if (!more.isEmpty())
        parts << more;
    return QStringLiteral("<p class=\"meta\">%1</p>\n").arg(htmlEscaped(parts.join(QStringLiteral(" · "))));
}

QString legend(const PageContext &context, bool withTimeline)
{
    const Texts &texts = context.texts;
    QString html = QStringLiteral("<div class=\"legend\"><span>%1</span>").arg(htmlEscaped(texts.get("legendStates")));
    // The -1 stands for time without a check. Only a timeline can show that, as bare background
    // between its rectangles, so the entry is left out on pages without one.
    for (int state : {int(Data), int(NoData), int(Future), -1}) {
        if (state == -1 && !withTimeline)
            continue;
        html += QStringLiteral("<span><span class=\"dot %1\"></span>%2</span>")
                    .arg(stateClass(state), htmlEscaped(texts.get(stateKey(state))));
    }
    html += QStringLiteral("<p>%1</p>").arg(htmlEscaped(texts.get("legendAvailability")));
    if (withTimeline)
        html += QStringLiteral("<p>%1</p>").arg(htmlEscaped(texts.get("legendTimeline")));
    return html + QStringLiteral("</div>\n");
}

QString pageEnd(const PageContext &context)
{
    return QStringLiteral("<footer>%1</footer>\n</div>\n</body>\n</html>\n")
        .arg(htmlEscaped(context.texts.get("footer")));
}

// The window of a timeline: the whole history span, or its last day.
struct Window
{
    double from;
    double to;

    // Maps an instant to a horizontal position from 0 to timelineWidth. In a window of one day, an
    // instant six hours after its start gives 250. Instants outside the window are clamped to its
    // edges, which is how a segment that began earlier is cut to the visible part. An empty or
    // reversed window gives 0 instead of a division by zero.
    double x(double instant) const
    {
        const double span = to - from;
        return std::clamp(span > 0 ? (instant - from) / span * timelineWidth : 0.0, 0.0, timelineWidth);
    }
};

// Draws one strip for the window: a rectangle per segment over the unchecked background, each with
// a tooltip, and below it an axis with time labels. The label names the strip and also goes into
// the text for screen readers.
QString timeline(const PageContext &context, const Channel &channel, const Window &window, const QString &label)
{
    const Texts &texts = context.texts;
    QString rects;
    for (const StateSegment &segment : channel.history.segments()) {
        if (segment.end < window.from)
            continue;
        // Both ends are already cut to the window here, while the tooltip below still gives the
        // segment's full times and length.
        const double x0 = window.x(segment.begin), x1 = window.x(segment.end);
        double width = x1 - x0;
        // Absences and future data stay visible however short they were.
        if (segment.state != Data)
            width = std::max(width, narrowestMark);
        // Drops data segments without any width, such as one made of a single check. Other states
        // have been widened by now and pass.
        if (width <= 0)
            continue;
        const QString tip =
            texts.get("segmentTip", {texts.get(stateKey(segment.state)), texts.utcTime(segment.begin, "dateTime"),
                                     texts.utcTime(segment.end, "dateTime"),
                                     texts.duration(segment.end - segment.begin), QString::number(segment.checks)});
        // The minimum keeps a widened mark inside the drawing: an absence that starts at the right
        // edge, x0 = 1000, with width 2 moves left to 998. The unit height is stretched to the
        // strip's real height by the SVG's scaling.
        rects +=
            QStringLiteral("<rect class=\"%1\" x=\"%2\" y=\"0\" width=\"%3\" height=\"1\"><title>%4</title></rect>")
                .arg(QStringLiteral("t%1").arg(segment.state),
                     QString::number(std::min(x0, timelineWidth - width), 'f', 2), QString::number(width, 'f', 2),
                     htmlEscaped(tip));
    }

    // The axis: the step that gives at most axisLabels labels, on UTC
    // hours or midnights.
    static const double steps[] = {3600,       2 * 3600,   3 * 3600,    6 * 3600,   12 * 3600,  86400,
                                   2 * 86400,  5 * 86400,  7 * 86400,   10 * 86400, 14 * 86400, 30 * 86400,
                                   60 * 86400, 91 * 86400, 182 * 86400, 365 * 86400};
    // The steps are in ascending order, so the first that fits gives the most labels allowed. For
    // 30 days, steps of 2 days would make 15 labels, so 5 days with 6 is taken; for one day it is
    // 3 hours with exactly 8.
    const double span = window.to - window.from;
    double step = steps[std::size(steps) - 1];
    for (double candidate : steps) {
        if (span / candidate <= axisLabels) {
            step = candidate;
            break;
        }
    }
    // Matters only for spans over 8 times 365 days, where no listed step fits. At 4000 days, 365
    // would give almost 11 labels, so the step doubles to 730 days.
    while (span / step > axisLabels)
        step *= 2;
    QString axis;
    int ticks = 0;
    // Rounds the start up to a multiple of the step, so that labels fall on whole hours or days
    // and not at odd offsets from the window's start. The end is excluded, which keeps a window of
    // exactly 8 steps at 8 labels.
    for (double tick = std::ceil(window.from / step) * step; tick < window.to; tick += step, ++ticks) {
        const double left = window.x(tick) / timelineWidth * 100;
        // A label extends to the right of its tick, so one this close to the edge would run out of
        // the strip. Positions only grow, hence the loop can stop here.
        if (left > 94)
            break;
        // Every second label gets the class minor, which the style sheet hides on narrow screens.
        // Steps of a day or more are labelled with a date, shorter ones with the time of day.
        axis += QStringLiteral("<span%1 style=\"left:%2%\">%3</span>")
                    .arg(ticks % 2 ? QStringLiteral(" class=\"minor\"") : QString(), QString::number(left, 'f', 2),
                         htmlEscaped(texts.utcTime(tick, step >= 86400 ? "axisDay" : "axisHour")));
    }
    // The viewBox width must equal timelineWidth, since all x values are computed on that scale.
    // Turning off the aspect ratio lets the strip fill whatever width the page has. The digits in
    // t0 to t2 are the state numbers used for the rectangles above.
    return QStringLiteral("<div class=\"timeline\"><div class=\"strip\">%1</div><svg viewBox=\"0 0 1000 1\" "
                          "preserveAspectRatio=\"none\" role=\"img\" aria-label=\"%2\"><style>.t0{fill:#e03131}"
                          ".t1{fill:#2f9e44}.t2{fill:#7048e8}</style>%3</svg><div class=\"axis\">%4</div></div>\n")
        .arg(htmlEscaped(label),
             htmlEscaped(texts.get("channelTitle", {channel.chan, channel.lcode}) + QStringLiteral(", ") + label),
             rects, axis);
}

// Lists the stretches without current data, future ones included, newest first. The order rests on
// segments() running from oldest to newest.
QString absences(const PageContext &context, const Channel &channel)
{
    const Texts &texts = context.texts;
    QVector<StateSegment> found;
    for (const StateSegment &segment : channel.history.segments()) {
        // Future data counts as an absence too, so this tests for anything but Data and not for
        // NoData alone.
        if (segment.state != Data)
            found.append(segment);
    }
    QString html = QStringLiteral("<h3>%1</h3>\n").arg(htmlEscaped(texts.get("absences")));
    if (found.isEmpty())
        return html + QStringLiteral("<p class=\"none\">%1</p>\n").arg(htmlEscaped(texts.get("absenceNone")));
    html +=
        QStringLiteral(
            "<table class=\"absences\"><thead><tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th></tr></thead><tbody>\n")
            .arg(htmlEscaped(texts.get("colState")), htmlEscaped(texts.get("absenceFrom")),
                 htmlEscaped(texts.get("absenceTo")), htmlEscaped(texts.get("absenceLength")));
    // The channel's last stretch, when it is one of these, still goes on.
    const StateSegment &last = channel.history.segments().constLast();
    // The last stretch must also agree with the latest state; otherwise it is listed with its own
    // end like the rest.
    const bool ongoing = last.state != Data && last.state == channel.history.latestState();
    int listed = 0;
    for (auto it = found.crbegin(); it != found.crend() && listed < listedAbsences; ++it, ++listed) {
        // When ongoing is set, the last segment is itself an absence and so the first one listed.
        // Its row says that it still goes on, and its length is counted up to now: begun at 1000,
        // last checked at 5000 and now at 5600, it shows 4600 seconds and not 4000.
        const bool current = ongoing && listed == 0;
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td></tr>\n")
                    .arg(badge(texts, it->state), when(context, it->begin),
                         current ? QStringLiteral("<strong>%1</strong>").arg(htmlEscaped(texts.get("ongoing")))
                                 : when(context, it->end),
                         htmlEscaped(texts.duration((current ? context.now : it->end) - it->begin)));
    }
    html += QStringLiteral("</tbody></table>\n");
    // With 25 absences, 20 are listed and the note gives the other 5.
    if (found.size() > listedAbsences)
        html += QStringLiteral("<p class=\"none\">%1</p>\n")
                    .arg(htmlEscaped(texts.get("absenceMore", {QString::number(found.size() - listedAbsences)})));
    return html;
}


// A channel that no check has reached for a day: its program runs no more,
// or no more for it.
bool isStale(const PageContext &context, const Channel &channel)
{
    // A check exactly one day old still counts as recent; only an older one makes the channel
    // stale.
    return channel.history.latestCheck() < context.now - lastDay;
}

// The one test for a problem: the latest state must be Data and recent enough to trust. A channel
// whose last check found data two days ago is therefore not healthy. The index page's counts and
// its filter both use this, so they agree.
bool isHealthy(const PageContext &context, const Channel &channel)
{
    return channel.history.latestState() == Data && !isStale(context, channel);
}

// The table of channels, a row each with its figures, for the channels that
// shown accepts, at most limit of them, grouped by station.
template <typename Shown>
QString channelTable(const PageContext &context, const QVector<Station> &stations, Shown shown, int limit)
{
    const Texts &texts = context.texts;
    // The order is that of the columns. cell() looks labels up by index, and the three window
    // columns start at 5, so a new or moved column means changing the numbers below as well.
    const QString labels[] = {texts.get("colStation"), texts.get("colChannel"), texts.get("colLocation"),
                              texts.get("colState"),   texts.get("colLatest"),  texts.get("colDay"),
                              texts.get("colWeek"),    texts.get("colMonth"),   texts.get("colChecked")};
    QString html = QStringLiteral("<table class=\"channels\">\n<thead><tr>");
    for (const QString &label : labels)
        html += QStringLiteral("<th>%1</th>").arg(htmlEscaped(label));
    html += QStringLiteral("</tr></thead>\n");
    // The value sits in a div of its own, so that a phone's card can put
    // the label beside it.
    const auto cell = [&labels](int column, const QString &content, const QString &cls) {
        // The content goes in as ready markup, so callers escape it beforehand. Only the label is
        // escaped here; it sits in an attribute that the style sheet displays on phones.
        return QStringLiteral("<td class=\"%1\" data-label=\"%2\"><div>%3</div></td>")
            .arg(cls, htmlEscaped(labels[column]), content);
    };
    int rows = 0;
    for (const Station &station : stations) {
        bool opened = false;
        const QString link = QStringLiteral("<a class=\"code\" href=\"%1\">%2</a>")
                                 .arg(stationFileName(station.sta), htmlEscaped(station.sta));
        for (const Channel *channel : station.channels) {
            // The limit is checked first, so shown isn't called once the table is full. The count
            // runs across all stations, and a station's group may be cut short in the middle.
            if (rows == limit || !shown(*channel))
                continue;
            // The group is opened only at a station's first accepted channel, so stations with
            // nothing to show leave no empty group behind.
            if (!opened)
                html += QStringLiteral("<tbody class=\"station\">\n");
            opened = true;
            ++rows;
            const ChannelHistory &history = channel->history;
            html += QStringLiteral("<tr class=\"r%1\">").arg(history.latestState());
            // Each row repeats the station's link. On wide screens the style sheet hides it in all
            // but the first row of a group, and on phones, where each row is a card, it shows
            // again. An empty location gets an extra class by which phones drop the cell.
            html += cell(0, link, QStringLiteral("sta")) + cell(1, code(channel->chan), QStringLiteral("chan"))
                    + cell(2, code(channel->lcode),
                           channel->lcode.isEmpty() ? QStringLiteral("loc empty") : QStringLiteral("loc"))
                    + cell(3, badge(texts, history.latestState()), QStringLiteral("state"))
                    + cell(4, latestData(context, history), QStringLiteral("latest"));
            // The windows fill columns 5 to 7 under the day, week and month labels, which holds
            // only while windowCount is 3. Column 8 follows as a fixed index.
            for (int window = 0; window < windowCount; ++window)
                html += cell(5 + window, availability(texts, history.window(window)), QStringLiteral("avail"));
            html += cell(8, when(context, history.latestCheck()), QStringLiteral("checked")) + QStringLiteral("</tr>\n");
        }
        if (opened)
            html += QStringLiteral("</tbody>\n");
    }
    return html + QStringLiteral("</table>\n");
}

// One row per station: its link, its channels, the healthy ones among them
// and the others.
QString stationTable(const PageContext &context, const QVector<Station> &stations)
{
    const Texts &texts = context.texts;
    QString html = QStringLiteral("<table class=\"stations\">\n<thead><tr><th>%1</th><th>%2</th><th>%3</th><th>%4</th>"
                                  "</tr></thead>\n<tbody>\n")
                       .arg(htmlEscaped(texts.get("colStation")), htmlEscaped(texts.get("colChannels")),
                            htmlEscaped(texts.get("colHealthy")), htmlEscaped(texts.get("colProblems")));
    for (const Station &station : stations) {
        int healthy = 0;
        // Adds 1 for a healthy channel and 0 otherwise.
        for (const Channel *channel : station.channels)
            healthy += isHealthy(context, *channel);
        // The rest counts as problems, whether the data is missing, in the future or merely stale.
        const int problems = int(station.channels.size()) - healthy;
        html += QStringLiteral("<tr%1><td><a class=\"code\" href=\"%2\">%3</a></td><td>%4</td><td>%5</td><td>%6</td></tr>\n")
                    .arg(problems > 0 ? QStringLiteral(" class=\"p\"") : QString(), stationFileName(station.sta),
                         htmlEscaped(station.sta), QString::number(station.channels.size()), QString::number(healthy),
                         QString::number(problems));
    }
    return html + QStringLiteral("</tbody></table>\n");
}

}  // namespace

QByteArray styleSheet()
{
    return QByteArray(css);
}

// Makes plain text fit for both element content and quoted attributes, which is why the two kinds
// of quotes are replaced as well. It must run exactly once per text: a second pass would turn
// &amp; into &amp;amp;.
QString htmlEscaped(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&#39;");
            break;
        // Only the tab is kept among the control characters. Line breaks are replaced too, so the
        // text always stays on one line of the source.
        default:
            // Control characters have no place in a page.
            escaped += (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F ? QChar(0xFFFD) : c;
        }
    }
    return escaped;
}

// Turns a station code into a file name that uses only ASCII letters, digits, hyphens, underscores
// and a dot. The links in both index tables use it, so a station's page has to be stored under the
// same name to be found.
QString stationFileName(const QString &sta)
{
    QString name;
    const QByteArray bytes = sta.toUtf8();
    for (char byte : bytes) {
        const unsigned char c = static_cast<unsigned char>(byte);
        // Other bytes become a hyphen and two hex digits: A_1 gives A-5F1. The hyphen itself is
        // escaped as -2D, so different codes can't end up with the same escaped text. Working on
        // UTF-8 bytes covers characters outside ASCII, each as several escapes.
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            name += QLatin1Char(char(c));
        else
            name += QStringLiteral("-%1").arg(c, 2, 16, QLatin1Char('0')).toUpper();
    }
    // Keeps long names within limits yet distinct. The first 59 characters stay, then come a
    // hyphen and the 40 hex digits of the SHA-1 hash, 100 in all. The hash is taken over the whole
    // code, so two long codes with the same beginning still get different names. The prefix and
    // the ending add 9 more characters.
    if (name.size() > longestEscapedCode)
        name = name.left(longestEscapedCode - 41) + QLatin1Char('-')
               + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
    return QStringLiteral("sta_") + name + QStringLiteral(".html");
}

// Counts all channels first, since the heading shows the totals and they decide between the full
// and the reduced form of the page.
QByteArray indexPage(const PageContext &context, const QVector<Station> &stations)
{
    const Texts &texts = context.texts;
    int channels = 0;
    int byState[3] = {};
    int stale = 0;
    int healthy = 0;
    for (const Station &station : stations) {
        for (const Channel *channel : station.channels) {
            ++channels;
            // The state serves as an index, so latestState() must return one of the three states,
            // 0 to 2; the unchecked value -1 would fall outside the array.
            ++byState[channel->history.latestState()];
            // Staleness is counted apart from the state, so a stale channel also appears in one of
            // the three state counts and the summary's numbers can add up to more than the total.
            stale += isStale(context, *channel);
            healthy += isHealthy(context, *channel);
        }
    }
    const bool full = channels <= fullIndexChannels;

    QString html = pageStart(context, context.title);
    html += QStringLiteral("<header>\n<h1>%1</h1>\n").arg(htmlEscaped(context.title));
    html += meta(context, texts.get("counts", {QString::number(stations.size()), QString::number(channels)}));
    html += QStringLiteral("<ul class=\"summary\">");
    // Indexed by state number, like byState, while the loop below shows Data first.
    const char *summaryKeys[3] = {"summaryNoData", "summaryData", "summaryFuture"};
    for (int state : {int(Data), int(NoData), int(Future)})
        html +=
            QStringLiteral("<li><span class=\"dot %1\"></span>%2</li>")
                .arg(stateClass(state), htmlEscaped(texts.get(summaryKeys[state], {QString::number(byState[state])})));
    if (!full)
        html += QStringLiteral("<li><span class=\"dot sx\"></span>%1</li>")
                    .arg(htmlEscaped(texts.get("summaryStale", {QString::number(stale)})));
    html += QStringLiteral("</ul>\n</header>\n<main>\n") + legend(context, false);

    if (stations.isEmpty()) {
        html += QStringLiteral("<p class=\"none\">%1</p>\n").arg(htmlEscaped(texts.get("noStatistics")));
    } else if (full) {
        // Accepts every channel, and with their total as the limit nothing is cut off.
        html += channelTable(context, stations, [](const Channel &) { return true; }, channels);
    } else {
        const int problems = channels - healthy;
        html += QStringLiteral("<p class=\"meta\">%1</p>\n")
                    .arg(htmlEscaped(texts.get("largeIndex", {QString::number(fullIndexChannels)})));
        html += QStringLiteral("<h2 id=\"problems\">%1</h2>\n").arg(htmlEscaped(texts.get("problemsTitle")));
        if (problems == 0) {
            html += QStringLiteral("<p class=\"none\">%1</p>\n").arg(htmlEscaped(texts.get("problemsNone")));
        } else {
            html += channelTable(context, stations,
                                 [&context](const Channel &channel) { return !isHealthy(context, channel); },
                                 listedProblems);
            // The table stopped at its limit, so the note gives the remainder: with 1,200
            // problems, 1,000 are listed and 200 mentioned.
            if (problems > listedProblems)
                html += QStringLiteral("<p class=\"none\">%1</p>\n")
                            .arg(htmlEscaped(texts.get("problemsMore", {QString::number(problems - listedProblems)})));
        }
        html += QStringLiteral("<h2 id=\"stations\">%1</h2>\n").arg(htmlEscaped(texts.get("stationsTitle")));
        html += stationTable(context, stations);
    }
    html += QStringLiteral("</main>\n") + pageEnd(context);
    return html.toUtf8();
}

// Writes a section per channel with its figures, one or two timelines and its absences. The index
// page is linked as index.html and so must be stored under that name beside this page.
QByteArray stationPage(const PageContext &context, const Station &station)
{
    const Texts &texts = context.texts;
    const QString title = texts.get("stationTitle", {station.sta});
    QString html = pageStart(context, title + QStringLiteral(" — ") + context.title);
    html += QStringLiteral("<header>\n<a class=\"back\" href=\"index.html\">&larr; %1</a>\n<h1>%2</h1>\n")
                .arg(htmlEscaped(texts.get("allStations")), htmlEscaped(title));
    html += meta(context, context.title) + QStringLiteral("</header>\n<main>\n") + legend(context, true);
    // Runs parallel to figures below: label and figure are paired by position, so both lists need
    // the same order and length. Windows 0, 1 and 2 are the day, the week and the month, as in the
    // index table.
    const QString figureLabels[] = {texts.get("colLatest"), texts.get("colChecked"), texts.get("colDay"),
                                    texts.get("colWeek"), texts.get("colMonth")};
    for (const Channel *channel : station.channels) {
        const ChannelHistory &history = channel->history;
        html += QStringLiteral("<section class=\"channel r%1\">\n<h2><span class=\"code\">%2</span>%3%4</h2>\n")
                    .arg(QString::number(history.latestState()), htmlEscaped(channel->chan),
                         channel->lcode.isEmpty()
                             ? QString()
                             : QStringLiteral(" <span class=\"code sub\">%1</span>").arg(htmlEscaped(channel->lcode)),
                         QLatin1Char(' ') + badge(texts, history.latestState()));
        const QString figures[] = {latestData(context, history), when(context, history.latestCheck()),
                                   availability(texts, history.window(0)), availability(texts, history.window(1)),
                                   availability(texts, history.window(2))};
        html += QStringLiteral("<dl class=\"figures\">");
        // The figures are finished markup from their helpers and go in unchanged; only the labels
        // still need escaping.
        for (int i = 0; i < 5; ++i)
            html += QStringLiteral("<div><dt>%1</dt><dd>%2</dd></div>").arg(htmlEscaped(figureLabels[i]), figures[i]);
        html += QStringLiteral("</dl>\n")
                + timeline(context, *channel, Window{context.historyStart, context.now},
                           texts.duration(context.now - context.historyStart));
        // A long history hides a short absence: the last day in detail.
        if (context.now - context.historyStart > 2 * lastDay)
            html += timeline(context, *channel, Window{context.now - lastDay, context.now}, texts.get("lastDay"));
        html += absences(context, *channel) + QStringLiteral("</section>\n");
    }
    html += QStringLiteral("</main>\n") + pageEnd(context);
    return html.toUtf8();
}
