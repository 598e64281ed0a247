// Settings store benchmark: for ini files of 1,000, 10,000 and 100,000 keys
// (sections of ten channel keys), times one run's work on the main ini file:
// load, then for every key contains, value and setValue with names in other
// letter cases, then the save.  Leaves each generated file in the directory
// given as the first argument, so a peer can be timed on the same bytes.
// Then the take-back of a station's findings whose mail was refused, for
// 10,000 and 200,000 channels of one section: writing the mark and the
// state of every channel, against removing both again, last channel first,
// as a run does (check/warnings.cpp).  Then the heap the store holds per
// key (glibc's mallinfo2, the bytes in use and mapped) once it has loaded a file, and
// after the run's work on it, for 100,000 and 1,000,000 keys.
#include "ini/qnsettings.h"
#include "testing/filebytes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QStringList>
#include <QTextStream>

#include <algorithm>
#include <memory>
#include <cstdio>
#include <vector>

#include <malloc.h>

namespace {

const int keysPerSection = 10;
const int rounds = 15;

QString sectionName(int s)
{
    return QStringLiteral("Sta%1").arg(s, 5, 10, QLatin1Char('0'));
}

QString keyName(int k)
{
    return k % 2 ? QStringLiteral("Ch%1_Type").arg(k / 2) : QStringLiteral("Ch%1").arg(k / 2);
}

QByteArray generate(int sections)
{
    QString text = QStringLiteral("; generated for the settings store benchmark\n\n");
    for (int s = 0; s < sections; ++s) {
        text += QLatin1Char('[') + sectionName(s) + QLatin1String("]\n");
        for (int k = 0; k < keysPerSection; ++k)
            text += keyName(k) + (k % 2 ? QLatin1String("=1\n") : QLatin1String("=1766100000.125\n"));
        text += QLatin1Char('\n');
    }
    return text.toLatin1();
}

struct Names
{
    QStringList probe, read, write;
};

// Paths as a caller would spell them, each in another letter case than the file.
Names names(int sections)
{
    Names n;
    for (int s = 0; s < sections; ++s)
        for (int k = 0; k < keysPerSection; ++k) {
            const QString section = sectionName(s), key = keyName(k);
            n.probe << section.toLower() + QLatin1Char('/') + key.toLower();
            n.read << section.toUpper() + QLatin1Char('/') + key.toUpper();
            n.write << section.toLower() + QLatin1Char('/') + key.toUpper();
        }
    return n;
}

// One run on a fresh copy of the file; returns milliseconds, or -1.
double timeRun(const QString &path, const QByteArray &bytes, const Names &n, int *found)
{
    if (!writeFileBytes(path, bytes))
        return -1;
    QElapsedTimer timer;
    timer.start();
    QNSettings store(path, QNSettings::ReadWrite);
    if (!store.isOk())
        return -1;
    *found = 0;
    for (int i = 0; i < n.probe.size(); ++i) {
        if (store.contains(n.probe[i]))
            ++*found;
        const QString old = store.value(n.read[i]).toString();
        store.setValue(n.write[i], old + QLatin1Char('1'));
    }
    if (!store.save())
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

// Writes the mark and the state of `channels` new channels into one
// section of an empty store, then removes them again; the milliseconds of
// each half, or false.
bool timeTakeBack(const QString &path, int channels, double *writeMs, double *removeMs)
{
    QFile::remove(path);
    QNSettings store(path, QNSettings::ReadWrite);
    if (!store.isOk())
        return false;
    const QString section = QStringLiteral("STA01");
    QStringList marks, states;
    for (int c = 0; c < channels; ++c) {
        marks << QStringLiteral("C%1:00").arg(c);
        states << marks.back() + QLatin1String("_Type");
    }
    QElapsedTimer timer;
    timer.start();
    for (int c = 0; c < channels; ++c) {
        store.setValue(section, marks[c], 1766100000.125 + c);
        store.setValue(section, states[c], 1);
    }
    *writeMs = double(timer.nsecsElapsed()) / 1e6;
    timer.restart();
    for (int c = channels - 1; c >= 0; --c) {
        store.remove(section, marks[c]);
        store.remove(section, states[c]);
    }
    *removeMs = double(timer.nsecsElapsed()) / 1e6;
    return !store.contains(section + QLatin1Char('/') + marks.front());
}

// The heap in use: the arena's chunks and the large blocks mapped apart.
size_t heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The heap bytes per key that a store of the file at path holds after its
// load and after the run's work; false when the store failed.
bool measureHeap(const QString &path, const Names &n, double *afterLoad, double *afterRun)
{
    const size_t before = heapInUse();
    auto store = std::make_unique<QNSettings>(path, QNSettings::ReadOnly);
    if (!store->isOk())
        return false;
    const double keys = n.probe.size();
    *afterLoad = double(heapInUse() - before) / keys;
    for (int i = 0; i < n.probe.size(); ++i)
        store->setValue(n.write[i], store->value(n.read[i]).toString() + QLatin1Char('1'));
    *afterRun = double(heapInUse() - before) / keys;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <work directory>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (const int sections : {100, 1000, 10000}) {
        const int keys = sections * keysPerSection;
        const QByteArray bytes = generate(sections);
        if (!writeFileBytes(dir.filePath(QStringLiteral("keys%1.ini").arg(keys)), bytes))
            return 1;
        const Names n = names(sections);
        std::vector<double> times;
        int found = 0;
        for (int r = 0; r < rounds; ++r) {
            const double ms = timeRun(dir.filePath(QStringLiteral("run.ini")), bytes, n, &found);
            if (ms < 0 || found != keys) {
                std::fprintf(stderr, "run failed at %d keys\n", keys);
                return 1;
            }
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        std::printf("qnsettings %d keys: best %.2f ms, median %.2f ms\n", keys, times.front(), times[rounds / 2]);
    }
    for (const int sections : {10000, 100000}) {
        const int keys = sections * keysPerSection;
        const QString path = dir.filePath(QStringLiteral("heap%1.ini").arg(keys));
        if (!writeFileBytes(path, generate(sections)))
            return 1;
        double afterLoad = 0, afterRun = 0;
        {
            const Names n = names(sections);
            if (!measureHeap(path, n, &afterLoad, &afterRun)) {
                std::fprintf(stderr, "heap measurement failed at %d keys\n", keys);
                return 1;
            }
        }
        std::printf("qnsettings heap %d keys: %.0f B per key loaded, %.0f B per key after the run, file %.1f B per key\n",
                    keys, afterLoad, afterRun, double(QFileInfo(path).size()) / keys);
        std::fflush(stdout);
    }
    for (const int channels : {10000, 200000}) {
        const int takeBackRounds = 5;
        std::vector<double> writes, removals;
        for (int r = 0; r < takeBackRounds; ++r) {
            double writeMs = 0, removeMs = 0;
            if (!timeTakeBack(dir.filePath(QStringLiteral("takeback.ini")), channels, &writeMs, &removeMs)) {
                std::fprintf(stderr, "take-back failed at %d channels\n", channels);
                return 1;
            }
            writes.push_back(writeMs);
            removals.push_back(removeMs);
        }
        std::sort(writes.begin(), writes.end());
        std::sort(removals.begin(), removals.end());
        const double write = writes[takeBackRounds / 2], removal = removals[takeBackRounds / 2];
        std::printf("take-back %d findings: writing median %.2f ms, removing median %.2f ms, ratio %.2f\n",
                    channels, write, removal, removal / write);
        std::fflush(stdout);
    }
    return 0;
}
