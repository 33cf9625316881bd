/*
 * Recognises text for a list of page jobs on worker threads that the constructor starts. Each
 * worker builds its own recogniser and claims the next job index from an atomic counter, so jobs
 * start in index order. Results go into a mutex-guarded vector of optional texts, and a condition
 * variable wakes Take, which waits for one index and moves its text out. Cancel only sets a flag,
 * which both the workers and the recogniser read.
 */
#include "core/PageRecognition.h"

#include "core/RecognitionPixels.h"
#include "core/VerifyRaster.h"
#include "engine/support/VellocUnicode.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace pagewell {

TPageRecognition::TPageRecognition(std::string languages, size_t threads,
                                   std::vector<TRecognitionJob> jobs)
    : m_Languages(std::move(languages)), m_Jobs(std::move(jobs)), m_Texts(m_Jobs.size())
{
    LimitRecognizerThreads();
    // Clamps the thread count to between 1 and the job count; for example, 8 threads for 3 jobs
    // start 3. With no jobs, one thread still starts and exits at once.
    threads = std::max<size_t>(1, std::min(threads, m_Jobs.size()));
    for (size_t i = 0; i < threads; ++i) {
        m_Threads.emplace_back([this] { work(); });
    }
}

TPageRecognition::~TPageRecognition()
{
    // Cancelling before joining makes the workers mark their remaining pages Cancelled instead of
    // recognising them, so the join does not wait on whole pages.
    Cancel();
    for (std::thread& thread : m_Threads) {
        thread.join();
    }
}

void TPageRecognition::Cancel()
{
    m_Cancelled = true;
}

TPageText TPageRecognition::Take(size_t index, const std::function<bool()>& stopRequested)
{
    std::unique_lock lock(m_Mutex);
    // The timed wait lets stopRequested be polled every 100 ms even while no worker finishes a
    // page.
    while (!m_Texts.at(index)) {
        if (stopRequested && stopRequested()) {
            Cancel();
            TPageText stopped;
            stopped.Cancelled = true;
            return stopped;
        }
        m_Done.wait_for(lock, std::chrono::milliseconds(100));
    }
    return std::move(*m_Texts[index]);
}

void TPageRecognition::work()
{
    TTextRecognizer recognizer(m_Languages);
    // The atomic post-increment gives each index to exactly one worker. A worker stops once its
    // claimed index is past the last job.
    for (size_t index = m_Next++; index < m_Jobs.size(); index = m_Next++) {
        TPageText text;
        // After a cancel, every remaining index still gets a filled slot, so a Take waiting on it
        // returns instead of blocking.
        if (m_Cancelled) {
            text.Cancelled = true;
        } else if (!recognizer.Ready()) {
            text.Error = recognizer.Error();
        } else {
            text = recognize(recognizer, m_Jobs[index]);
        }
        const std::lock_guard lock(m_Mutex);
        m_Texts[index] = std::move(text);
        m_Done.notify_all();
    }
}

TPageText TPageRecognition::recognize(TTextRecognizer& recognizer, const TRecognitionJob& job)
{
    TRecognitionImage image;
    {
        // The decoded picture, at full depth, goes as soon as its 8-bit upright copy is made.
        const TDecoded<TSourcePicture> decoded =
            DecodeSourcePicture(velloc::Utf16ToUtf8(job.Source.File), job.Source.Frame);
        if (!decoded.Done()) {
            TPageText failed;
            failed.Error = decoded.Reason;
            return failed;
        }
        image =
            RecognitionImageOf(decoded.Value, job.Orientation, job.Background, job.DpiX, job.DpiY);
    }
    return TPageText{recognizer.Recognize(image, &m_Cancelled), image.Width, image.Height};
}

} // namespace pagewell
