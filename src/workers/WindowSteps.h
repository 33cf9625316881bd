#ifndef PAGEWELL_WINDOW_STEPS_H
#define PAGEWELL_WINDOW_STEPS_H

#include "core/PageSource.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

class QObject;

namespace pagewell {

// A worker is running: the conversion, or the reading of new list rows. Written by the
// worker, read by the Start button.
inline std::atomic<bool> ConversionRunning{false};
inline std::atomic<bool> ReadingRunning{false};

// Which worker puts the window into its busy state.
enum class TBusyVariant : uint8_t {
    Conversion,
    Reading,
};

// One row of the image list: one picture of a file, a page of its own.
struct TImageRow
{
    // The full path; with the frame, the row's identity for the preview and for duplicates.
    QString FileName;
    QString Dimensions;
    QString Resolution;
    QString FileSize;
    bool Checked = true;
    // From 0, of the FrameCount pictures the file holds (the pages of a TIFF file, the frames
    // of an animated GIF file); most files hold one.
    uint32_t Frame = 0;
    uint32_t FrameCount = 1;

    TPageSource Source() const { return {FileName.toStdU16String(), Frame, FrameCount}; }
};

// The full path, and for a file of several pictures which one: "/scans/a.tif [2/5]".
inline QString ShownName(const TPageSource& source)
{
    return QString::fromStdU16String(PageSourceName(source.File, source));
}

inline QString ShownName(const TImageRow& row)
{
    return ShownName(row.Source());
}

// Runs `step` on the thread that owns `window` and returns when it has run. Workers change the
// window only this way; the window thread must therefore never wait for a worker that may be
// inside such a step, except while it keeps handling its events.
void RunOnWindowThread(QObject* window, const std::function<void()>& step);

// Runs `step` on the thread that owns `window` without waiting for it, for news that needs no
// answer. Steps of one worker run in the order it sent them, whether posted or run. The step is
// dropped should the window go first, so it keeps copies of what it uses.
void PostToWindowThread(QObject* window, std::function<void()> step);

} // namespace pagewell

#endif
