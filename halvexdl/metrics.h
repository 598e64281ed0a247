// The metrics file beside the pages (halvex.prom), in the text format that a
// node exporter's textfile collector reads: per channel its latest state,
// the times of its latest data and latest check, and its availability over
// a day, a week and a month, labelled sta, chan, lcode (and window).
#pragma once

#include "halvexdl/channelhistory.h"

#include <QByteArray>
#include <QVector>

extern const char metricsFileName[];

QByteArray metricsText(const QVector<Station> &stations);
