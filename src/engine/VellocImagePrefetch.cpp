/*
 * Reads and decodes queued image files on worker threads ahead of their loads, handing the
 * prepared PNG reader to the load that asks for it. Queue appends jobs, and a worker takes the
 * first waiting job within m_Reach of the front, marks it Running, prepares it outside the lock
 * and marks it Done with the file's identity. Take finds the matching job and drops every job
 * before it, first waiting for any that is running. It returns the reader only when the file is
 * unchanged. All job state is guarded by m_Mutex, m_Changed signals each change, and the
 * destructor sets m_Stop and joins the workers.
 */
#include "engine/VellocImagePrefetch.h"

#include "engine/VellocImage.h"
#include "engine/VellocPNG.h"
#include "engine/support/VellocFiles.h"

#include <algorithm>
#include <sys/stat.h>

namespace velloc {

namespace {

// What tells a file's content apart from the one read earlier: a rewrite changes its time
// stamp, a replacement its inode.
struct TFileIdentity
{
    bool Known = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;
    int64_t ModifiedSeconds = 0;
    int64_t ModifiedNanoseconds = 0;

    bool operator==(const TFileIdentity&) const = default;
};

// A file that cannot be examined or is not a regular file has an unknown identity, and its job
// prepares nothing.
TFileIdentity IdentityOf(const std::u16string& fileName)
{
    struct stat status = {};
    if (stat(WideToPath(fileName).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    return {true,
            status.st_dev,
            status.st_ino,
            status.st_size,
            static_cast<int64_t>(status.st_mtim.tv_sec),
            static_cast<int64_t>(status.st_mtim.tv_nsec)};
}

} // namespace

// A job's State moves from Waiting to Running to Done only under m_Mutex; its worker writes
// Identity and Reader when it sets Done.
struct TImagePrefetcher::TJob
{
    enum class TState : uint8_t { Waiting, Running, Done };

    std::u16string FileName;
    TPrefetchSettings Settings;
    TState State = TState::Waiting;
    TFileIdentity Identity;
    std::unique_ptr<TPNGReader> Reader;
};

// Twice the workers and at least 2, so with 4 workers only the first 8 queued jobs start, which
// bounds the decoded readers held ahead of the loads.
TImagePrefetcher::TImagePrefetcher(unsigned workers) : m_Reach(2 * std::max(workers, 1u))
{
    for (unsigned i = 0; i < workers; ++i) {
        m_Workers.emplace_back([this] { work(); });
    }
}

// m_Stop is set under the lock, so no worker can miss the wake-up between testing its predicate
// and waiting.
TImagePrefetcher::~TImagePrefetcher()
{
    {
        const std::lock_guard lock(m_Mutex);
        m_Stop = true;
    }
    m_Changed.notify_all();
    for (std::thread& worker : m_Workers) {
        worker.join();
    }
}

void TImagePrefetcher::Queue(const std::u16string& fileName, const TPrefetchSettings& settings)
{
    auto job = std::make_unique<TJob>();
    job->FileName = fileName;
    job->Settings = settings;
    {
        const std::lock_guard lock(m_Mutex);
        m_Jobs.push_back(std::move(job));
    }
    m_Changed.notify_one();
}

std::unique_ptr<TPNGReader> TImagePrefetcher::Take(const std::u16string& fileName,
                                                   const TPrefetchSettings& settings)
{
    std::unique_lock lock(m_Mutex);
    // Name and settings must both match, so the same file queued with another option is not taken.
    const auto match = std::find_if(m_Jobs.begin(), m_Jobs.end(), [&](const auto& job) {
        return job->FileName == fileName && job->Settings == settings;
    });
    if (match == m_Jobs.end()) {
        return nullptr;
    }
    // Files the caller skipped are not wanted any more; one already being read finishes
    // unseen, as its worker holds the job until then.
    for (auto job = m_Jobs.begin(); job != match; ++job) {
        if ((*job)->State == TJob::TState::Running) {
            // Erasing a running job would leave its worker writing through a dangling pointer, so
            // Take waits for it first.
            m_Changed.wait(lock, [&] { return (*job)->State == TJob::TState::Done; });
        }
    }
    std::unique_ptr<TJob> taken = std::move(*match);
    m_Jobs.erase(m_Jobs.begin(), match + 1);
    // Erasing moves later jobs within reach, so the workers look again.
    m_Changed.notify_all();
    if (taken->State == TJob::TState::Waiting) {
        // Not started yet: the caller is as quick at it as a worker.
        return nullptr;
    }
    // Running: its worker still writes into the job through its pointer, which stays valid because
    // taken owns it now.
    m_Changed.wait(lock, [&] { return taken->State == TJob::TState::Done; });
    lock.unlock();
    // A file changed since it was read gives what it holds now.
    if (!taken->Reader || !(IdentityOf(fileName) == taken->Identity)) {
        return nullptr;
    }
    return std::move(taken->Reader);
}

// Jobs past the first m_Reach wait, even while workers are idle.
TImagePrefetcher::TJob* TImagePrefetcher::nextWaitingJob()
{
    const size_t reach = std::min(m_Jobs.size(), m_Reach);
    for (size_t i = 0; i < reach; ++i) {
        if (m_Jobs[i]->State == TJob::TState::Waiting) {
            return m_Jobs[i].get();
        }
    }
    return nullptr;
}

void TImagePrefetcher::work()
{
    std::unique_lock lock(m_Mutex);
    for (;;) {
        TJob* job = nullptr;
        // The predicate stores the job it finds, so job is set whenever the wait ends without
        // m_Stop.
        m_Changed.wait(lock, [&] { return m_Stop || (job = nextWaitingJob()) != nullptr; });
        if (m_Stop) {
            return;
        }
        job->State = TJob::TState::Running;
        // The lock is released for the read, so Queue, Take and the other workers go on meanwhile.
        lock.unlock();
        std::unique_ptr<TPNGReader> reader;
        // The identity is taken before the read, so a change during it still differs from what
        // Take sees.
        TFileIdentity identity = IdentityOf(job->FileName);
        if (identity.Known) {
            reader = prepare(*job);
        }
        lock.lock();
        job->Identity = identity;
        job->Reader = std::move(reader);
        job->State = TJob::TState::Done;
        m_Changed.notify_all();
    }
}

std::unique_ptr<TPNGReader> TImagePrefetcher::prepare(const TJob& job) const
{
    // Any exception gives nullptr, so the load reads the file itself.
    try {
        TVellocWideFileStream stream(job.FileName, FileModeReadShareRead);
        const TPrefetchSettings& settings = job.Settings;
        return ReadPNGForLoad(stream, settings.Option, settings.Swap, settings.Compact, &m_Stop);
    } catch (...) {
        // Whatever went wrong, the caller's own load meets it again and reports it.
        return nullptr;
    }
}

} // namespace velloc
