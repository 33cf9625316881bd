#ifndef VELLOC_IMAGE_PREFETCH_H
#define VELLOC_IMAGE_PREFETCH_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velloc {

class TPNGReader;
class TVellocSwapFile;

// How a queued file is to be read: the same settings the load would use.
struct TPrefetchSettings
{
    int32_t Option = 0;
    TVellocSwapFile* Swap = nullptr;
    bool Compact = false;

    bool operator==(const TPrefetchSettings&) const = default;
};

// Reads, checks and decodes the PNG files a caller is about to load, on worker threads and in
// the order they were queued, a few files ahead of the caller. The caller then builds the
// image from the prepared reader on its own thread, in its own order, so the document comes
// out exactly as without the workers. Files that are no PNG, fail on the way, changed since they
// were read or were written too shortly before to tell are not prepared: the caller loads them
// itself as usual.
//
// Jobs are found by their sequence number whenever the lock is taken again, never by a pointer
// or iterator kept across a wait, so a worker may finish a job the caller dropped meanwhile.
class TImagePrefetcher
{
  public:
    explicit TImagePrefetcher(unsigned workers);
    // Stops the workers; a decode under way ends early.
    ~TImagePrefetcher();
    TImagePrefetcher(const TImagePrefetcher&) = delete;
    TImagePrefetcher& operator=(const TImagePrefetcher&) = delete;

    void Queue(const std::u16string& fileName, const TPrefetchSettings& settings);
    // The reader prepared for this file with these settings, waited for when it is still being
    // read; nullptr when there is none. Files queued before it are dropped, also while a
    // worker still reads them.
    std::unique_ptr<TPNGReader> Take(const std::u16string& fileName,
                                     const TPrefetchSettings& settings);
    // Waits until the workers have read every file within their reach, so that a test can
    // change a file after it was prepared.
    void WaitUntilPrepared();

  private:
    struct TRequest;
    struct TJob;
    struct TPrepared;
    using TJobs = std::map<uint64_t, std::unique_ptr<TJob>>;

    void work();
    // Prepares one file; no reader when the caller should load it itself.
    TPrepared prepare(const TRequest& request) const noexcept;
    // The next waiting job within reach of the caller, or end.
    TJobs::iterator nextWaitingJob();
    bool anyRunning() const;

    std::mutex m_Mutex;
    std::condition_variable m_Changed;
    // By sequence number, in the order the files were queued.
    TJobs m_Jobs;
    uint64_t m_NextSequence = 0;
    std::atomic<bool> m_Stop{false};
    // How many files ahead of the caller the workers may go: their results wait in memory
    // (or in the swap file) until taken.
    size_t m_Reach;
    std::vector<std::thread> m_Workers;
};

} // namespace velloc

#endif
