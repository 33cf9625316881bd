#ifndef PAGEWELL_WINDOW_STEPS_H
#define PAGEWELL_WINDOW_STEPS_H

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

// One row of the image list.
struct TImageRow
{
    // The full path; also the row's identity for the preview and for duplicates.
    QString FileName;
    QString Dimensions;
    QString Resolution;
    QString FileSize;
    bool Checked = true;
};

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
