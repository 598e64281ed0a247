/*
 * Turns the figures of one run into Prometheus text and reads one figure back out of such a text.
 * A caller fills a RunMetrics, partly through addCheckFigures; metricsText then writes it in a
 * fixed order through small helpers that append to one QByteArray. lastSuccessfulCheckIn goes the
 * other way and looks for the line metricsText wrote under lastSuccessfulCheckName, so both depend
 * on the same form: name, one space, value. Nothing is kept between calls.
 */
#include "metrics/runmetrics.h"

#include <cmath>

namespace {

// Seconds to the millisecond: enough for a dashboard, and the same text
// for the same figure on every machine.
QByteArray seconds(double value)
{
    // The 'f' format never switches to an exponent, and the last digit is rounded: 0.0126 becomes
    // 0.013.
    return QByteArray::number(value, 'f', 3);
}

// Kept apart from the samples because the format allows one TYPE line per name, however many
// labelled samples follow. The help text goes in unescaped, so it must hold no backslash or line
// break.
void family(QByteArray &text, const char *name, const char *help)
{
    text += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + " gauge\n";
}

void gauge(QByteArray &text, const char *name, const char *help, const QByteArray &value)
{
    family(text, name, help);
    text += QByteArray(name) + ' ' + value + '\n';
}

// A double passed here would lose its fraction, so times go through seconds() first.
void gauge(QByteArray &text, const char *name, const char *help, int value)
{
    gauge(text, name, help, QByteArray::number(value));
}

// The label's value is not escaped: it must hold no quote, backslash or line break.
void labelled(QByteArray &text, const char *name, const char *label, const char *value, int count)
{
    text += QByteArray(name) + '{' + label + "=\"" + value + "\"} " + QByteArray::number(count) + '\n';
}

}  // namespace

void addCheckFigures(const CheckOutcome &check, RunMetrics *metrics)
{
    metrics->checkRan = check.ran;
    // A check that never ran may carry no failure, so the absence of one is not enough.
    metrics->checkSucceeded = check.ran && !check.failure;
    metrics->channels = check.channels;
    metrics->quietChannels = check.quietChannels;
    // The findings are added to what metrics already holds, while the figures above are
    // overwritten: a second call on the same object would count every finding twice.
    for (const StationWarnings &station : check.warnings) {
        for (const Finding &finding : station.findings) {
            switch (finding.kind) {
            case FindingKind::NoData:
                ++metrics->noDataFindings;
                break;
            case FindingKind::Future:
                ++metrics->futureFindings;
                break;
            case FindingKind::Restored:
                ++metrics->restoredFindings;
                break;
            case FindingKind::FutureRestored:
                ++metrics->futureRestoredFindings;
                break;
            }
        }
    }
}

QByteArray metricsText(const RunMetrics &metrics)
{
    QByteArray text;
    gauge(text, "halvex_run_start_timestamp_seconds", "Time the latest run started.", seconds(metrics.start));
    gauge(text, "halvex_run_duration_seconds", "How long the latest run took.", seconds(metrics.duration));
    gauge(text, "halvex_run_exit_code",
          "Exit code of the latest run: 0 checked, 1 configuration error, 2 could not check.", metrics.exitCode);
    gauge(text, "halvex_check_ran", "Whether the latest run's check ran (1) or not (0).", int(metrics.checkRan));
    gauge(text, "halvex_check_succeeded", "Whether the latest run checked every channel (1) or not (0).",
          int(metrics.checkSucceeded));
    // Written as 0, an absent time would read as a success in 1970.
    if (metrics.lastSuccessfulCheck)
        gauge(text, lastSuccessfulCheckName, "Start time of the last run that checked every channel.",
              seconds(*metrics.lastSuccessfulCheck));

    family(text, "halvex_channels", "Channels the latest run checked, by the state it found.");
    labelled(text, "halvex_channels", "state", "no_data", metrics.channels.noData);
    labelled(text, "halvex_channels", "state", "data", metrics.channels.data);
    labelled(text, "halvex_channels", "state", "future", metrics.channels.future);
    family(text, "halvex_findings", "Findings the latest run recorded, by kind.");
    labelled(text, "halvex_findings", "kind", "no_data", metrics.noDataFindings);
    labelled(text, "halvex_findings", "kind", "future", metrics.futureFindings);
    labelled(text, "halvex_findings", "kind", "restored", metrics.restoredFindings);
    labelled(text, "halvex_findings", "kind", "future_restored", metrics.futureRestoredFindings);

    gauge(text, "halvex_mails_sent", "Mails the latest run sent.", metrics.mailsSent);
    gauge(text, "halvex_mails_failed", "Mails the latest run tried and could not send.", metrics.mailsFailed);
    gauge(text, "halvex_quiet_channels", "Channels of the latest run that were silenced.", metrics.quietChannels);
    if (metrics.connectSeconds)
        gauge(text, "halvex_database_connect_duration_seconds",
              "How long the latest run took to open its database connection, or to fail to.",
              seconds(*metrics.connectSeconds));
    return text;
}

std::optional<double> lastSuccessfulCheckIn(const QByteArray &previousText, double runStart)
{
    // The space at the end keeps out labelled samples and longer names that begin the same way.
    const QByteArray prefix = QByteArray(lastSuccessfulCheckName) + ' ';
    for (const QByteArray &line : previousText.split('\n')) {
        if (!line.startsWith(prefix))
            continue;
        bool readable = false;
        const double value = line.mid(prefix.size()).toDouble(&readable);
        // NaN has to be caught by isfinite, since both comparisons are false for it. The first
        // matching line decides: when it is refused, later lines are not tried.
        if (!readable || !std::isfinite(value) || value < 0 || value > runStart)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}
