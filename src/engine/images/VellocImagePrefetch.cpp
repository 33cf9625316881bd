#include "engine/images/VellocImagePrefetch.h"

#include "engine/images/VellocImage.h"
#include "engine/images/VellocPNG.h"
#include "engine/support/VellocFiles.h"
#include "engine/support/VellocSourceFile.h"

#include <algorithm>
#include <optional>

namespace velloc {

struct TImagePrefetcher::TJob
{
    enum class TState : uint8_t { Waiting, Running, Done };

    std::u16string FileName;
    TPrefetchSettings Settings;
    TState State = TState::Waiting;
    std::optional<TFileIdentity> Identity;
    std::unique_ptr<TPNGReader> Reader;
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
            m_Changed.wait(lock, [&] { return (*job)->State == TJob::TState::Done; });
        }
    }
    std::unique_ptr<TJob> taken = std::move(*match);
    m_Jobs.erase(m_Jobs.begin(), match + 1);
    m_Changed.notify_all();
    if (taken->State == TJob::TState::Waiting) {
        // Not started yet: the caller is as quick at it as a worker.
        return nullptr;
    }
    m_Changed.wait(lock, [&] { return taken->State == TJob::TState::Done; });
    lock.unlock();
    // A file changed since it was read gives what it holds now.
    if (!taken->Reader || IdentityOfFile(WideToPath(fileName)) != taken->Identity) {
        return nullptr;
    }
    return std::move(taken->Reader);
}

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
        m_Changed.wait(lock, [&] { return m_Stop || (job = nextWaitingJob()) != nullptr; });
        if (m_Stop) {
            return;
        }
        job->State = TJob::TState::Running;
        lock.unlock();
        std::unique_ptr<TPNGReader> reader;
        const std::optional<TFileIdentity> identity = IdentityOfFile(WideToPath(job->FileName));
        if (identity) {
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
