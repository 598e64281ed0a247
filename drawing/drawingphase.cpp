#include "drawingphase.h"

#include "log/output.h"
#include "text/messages.h"
#include "timeutil/timeconv.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>

namespace {

// The progress line of a stage stays open on the console and in the log
// while the library works, and is completed with the time the stage took.
// A line that the library or the thread object logs meanwhile ends the open
// line first; the stage's text is then repeated in front of its time, so
// every line stays whole and says what it is about.
struct ProgressLine
{
    QMutex lock;
    QString stageText;
    bool open = false;
};
ProgressLine progress;

// Called with progress.lock held.
void endOpenLine()
{
    if (!progress.open)
        return;
    print(QString(), LineEnd::End, Stamp::Bare);
    progress.open = false;
}

// The host print function and the library log callback handed over: each
// prints one stamped line.
void hostLine(const QString &text, char type)
{
    QMutexLocker locker(&progress.lock);
    endOpenLine();
    printText(text, type);
}

void libraryLine(const char16_t *text, qint32 value)
{
    QMutexLocker locker(&progress.lock);
    endOpenLine();
    printWide(text, value);
}

void openStage(const QString &text)
{
    QMutexLocker locker(&progress.lock);
    print(text, LineEnd::Open);
    progress.stageText = text;
    progress.open = true;
}

void closeStage(double t0, double t1)
{
    const QString doneIn = tra(Msg::DrawingDoneIn, durationText(t0, t1, DurationFlag::Separators));
    QMutexLocker locker(&progress.lock);
    if (progress.open)
        print(doneIn, LineEnd::End, Stamp::Bare);
    else
        print(progress.stageText + doneIn);
    progress.open = false;
    progress.stageText.clear();
}

}  // namespace

std::unique_ptr<dbthread> runDrawingPhase(const QString &stLib, const QString &stIni)
{
    auto thread = std::make_unique<dbthread>();
    thread->hostLog_ = hostLine;
    thread->setLibrary(stLib);
    thread->setCustomLog(libraryLine);
    thread->setup(stIni);

    openStage(tra(Msg::DrawingStarted));
    thread->start();
    double t0 = nowSeconds(Clock::Utc);
    // The library is asked for the html stage between waits of at most a
    // millisecond on the thread, so the main thread does not keep a
    // processor busy for the whole drawing; once the stage is announced
    // there is nothing left to ask.
    bool htmlAnnounced = false;
    while (!htmlAnnounced && !thread->wait(QDeadlineTimer(1))) {
        if (thread->isDrawingHtml()) {
            const double t1 = nowSeconds(Clock::Utc);
            closeStage(t0, t1);
            openStage(tra(Msg::DrawingHtml));
            htmlAnnounced = true;
            t0 = t1;
        }
    }
    thread->wait();
    closeStage(t0, nowSeconds(Clock::Utc));

    print(tra(thread->isDBError() ? Msg::DrawingStoppedDbError : Msg::DrawingStopped));
    return thread;
}
