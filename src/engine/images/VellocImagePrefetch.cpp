#include "engine/images/VellocImagePrefetch.h"

#include "engine/images/VellocImage.h"
#include "engine/images/VellocPNG.h"
#include "engine/support/VellocFiles.h"
#include "engine/support/VellocSourceFile.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace velloc {

namespace {

using TClock = std::chrono::system_clock;

// A time stamp moves in clock ticks, on some file systems in steps of up to two seconds. A file
// written this shortly before it is read may be written again without a new identity, so what
// was read from it cannot be told from its content at the load.
constexpr auto SettlingTime = std::chrono::seconds(2);

bool SettledBefore(const TFileIdentity& identity, TClock::time_point readAt)
{
    const auto modified = std::chrono::seconds(identity.ModifiedSeconds) +
                          std::chrono::nanoseconds(identity.ModifiedNanoseconds);
    return TClock::time_point(std::chrono::duration_cast<TClock::duration>(modified)) <
           readAt - SettlingTime;
}

// The identity of the file under the name now; nullopt when it cannot be told.
std::optional<TFileIdentity> CurrentIdentity(const std::u16string& fileName) noexcept
{
    try {
        return IdentityOfFile(WideToPath(fileName));
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

struct TImagePrefetcher::TPrepared
{
    std::unique_ptr<TPNGReader> Reader;
    // Of the very file the reader read, taken from the open file rather than by name.
    std::optional<TFileIdentity> Identity;
};

struct TImagePrefetcher::TRequest
{
    std::u16string FileName;
    TPrefetchSettings Settings;
};

struct TImagePrefetcher::TJob
{
    enum class TState : uint8_t { Waiting, Running, Done };

    // Shared with the worker reading it, which may outlive the job.
    std::shared_ptr<const TRequest> Request;
    TState State = TState::Waiting;
    TPrepared Prepared;
};

TImagePrefetcher::TImagePrefetcher(unsigned workers) : m_Reach(2 * std::max(workers, 1u))
{
    for (unsigned i = 0; i < workers; ++i) {
        m_Workers.emplace_back([this] { work(); });
    }
}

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
    job->Request = std::make_shared<const TRequest>(TRequest{fileName, settings});
    {
        const std::lock_guard lock(m_Mutex);
        m_Jobs.emplace(m_NextSequence++, std::move(job));
    }
    m_Changed.notify_all();
}

std::unique_ptr<TPNGReader> TImagePrefetcher::Take(const std::u16string& fileName,
                                                   const TPrefetchSettings& settings)
{
    std::unique_lock lock(m_Mutex);
    const auto match = std::find_if(m_Jobs.begin(), m_Jobs.end(), [&](const auto& entry) {
        const TRequest& request = *entry.second->Request;
        return request.FileName == fileName && request.Settings == settings;
    });
    if (match == m_Jobs.end()) {
        return nullptr;
    }
    const uint64_t sequence = match->first;
    // Files the caller skipped are not wanted any more; one being read finishes unseen.
    m_Jobs.erase(m_Jobs.begin(), match);
    m_Changed.notify_all();
    if (match->second->State == TJob::TState::Waiting) {
        // Not started yet: the caller is as quick at it as a worker.
        m_Jobs.erase(match);
        return nullptr;
    }
    TJobs::iterator taken;
    m_Changed.wait(lock, [&] {
        taken = m_Jobs.find(sequence);
        return taken == m_Jobs.end() || taken->second->State == TJob::TState::Done;
    });
    if (taken == m_Jobs.end()) {
        return nullptr;
    }
    TPrepared prepared = std::move(taken->second->Prepared);
    m_Jobs.erase(taken);
    m_Changed.notify_all();
    lock.unlock();
    // A file changed since it was read gives what it holds now.
    if (!prepared.Reader || !prepared.Identity || CurrentIdentity(fileName) != prepared.Identity) {
        return nullptr;
    }
    return std::move(prepared.Reader);
}

void TImagePrefetcher::WaitUntilPrepared()
{
    std::unique_lock lock(m_Mutex);
    m_Changed.wait(lock, [&] {
        return m_Stop || m_Workers.empty() || (nextWaitingJob() == m_Jobs.end() && !anyRunning());
    });
}

TImagePrefetcher::TJobs::iterator TImagePrefetcher::nextWaitingJob()
{
    size_t position = 0;
    for (auto job = m_Jobs.begin(); job != m_Jobs.end() && position < m_Reach; ++job, ++position) {
        if (job->second->State == TJob::TState::Waiting) {
            return job;
        }
    }
    return m_Jobs.end();
}

bool TImagePrefetcher::anyRunning() const
{
    return std::any_of(m_Jobs.begin(), m_Jobs.end(), [](const auto& entry) {
        return entry.second->State == TJob::TState::Running;
    });
}

void TImagePrefetcher::work()
{
    std::unique_lock lock(m_Mutex);
    for (;;) {
        TJobs::iterator job;
        m_Changed.wait(lock, [&] { return m_Stop || (job = nextWaitingJob()) != m_Jobs.end(); });
        if (m_Stop) {
            return;
        }
        const uint64_t sequence = job->first;
        job->second->State = TJob::TState::Running;
        const std::shared_ptr<const TRequest> request = job->second->Request;
        lock.unlock();
        TPrepared prepared = prepare(*request);
        lock.lock();
        if (const auto found = m_Jobs.find(sequence); found != m_Jobs.end()) {
            found->second->Prepared = std::move(prepared);
            found->second->State = TJob::TState::Done;
        }
        m_Changed.notify_all();
        if (prepared.Reader) {
            // Nobody wants it any more; it goes without holding up the others.
            lock.unlock();
            prepared.Reader.reset();
            lock.lock();
        }
    }
}

TImagePrefetcher::TPrepared TImagePrefetcher::prepare(const TRequest& request) const noexcept
{
    const TPrefetchSettings& settings = request.Settings;
    try {
        const TClock::time_point readAt = TClock::now();
        TVellocWideFileStream stream(request.FileName, FileModeReadShareRead);
        const std::unique_ptr<TSourceFile> source = stream.SourceFile();
        if (!source || !SettledBefore(source->Identity(), readAt)) {
            return {};
        }
        return {ReadPNGForLoad(stream, settings.Option, settings.Swap, settings.Compact, &m_Stop),
                source->Identity()};
    } catch (...) {
        // Whatever went wrong, the caller's own load meets it again and reports it.
        return {};
    }
}

} // namespace velloc
