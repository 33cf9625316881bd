/*
 * Measures and decodes user images in separate helper processes (pagewell-decode), each reached
 * over a Unix seqpacket socket pair, and believes a reply only after checking it. TReaderProcess
 * owns one helper: it starts it on first use through the single long-lived TSpawner thread, sends
 * a request with a descriptor (the user's file opened here, or a sealed in-memory copy of bytes),
 * and waits for a reply until a deadline taken from DecodeTimeoutSeconds. TDecodeHelper::TProcess
 * builds each kind of request, checks the reply's fields, maps the sealed pixel file and copies
 * the pixels out; any reply that does not add up kills the helper and answers ReaderFailed.
 * THelperPool lends idle helpers through TDecodeHelperLease, the last one given back lent first,
 * so processes are reused across threads and calls.
 */
#include "core/DecodeHelper.h"

#include "PagewellBuildConfig.h"
#include "core/CompanionFiles.h"
#include "core/DecodeProtocol.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

// The process environment, handed unchanged to each helper by posix_spawn.
extern char** environ;

namespace pagewell {

namespace {

using decode::TDescriptor;
using Clock = std::chrono::steady_clock;

// The allowance for one exchange when PAGEWELL_DECODE_TIMEOUT is absent, unreadable, not finite or
// not above zero.
constexpr double DefaultTimeoutSeconds = 10;
// Far beyond any decode; keeps the deadline's arithmetic in range.
constexpr double LongestTimeoutSeconds = 1e6;

// The program name CompanionPath turns into the helper's path.
constexpr const char* HelperName = "pagewell-decode";

// The seals a pixel file must carry before it is mapped, and the ones SealedCopy puts on its
// copies: no shrinking, no growing, no writing and no further seal changes, so neither side can
// alter the contents or size once the file is handed over.
constexpr int RequiredSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL;

// Pictures above this many samples are not decoded for comparison (as in the reader).
constexpr uint64_t MaxSourceSamples = uint64_t{1} << 31;

// The system's text for an errno value, used in every reason that quotes a system error.
std::string ErrorText(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

// --- starting helpers ---

int SpawnNow(const std::string& path, int socket, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Every other descriptor of this process is close-on-exec; the socket is the one that
    // stays, as descriptor 3. Standard error stays too, for the reader's last words.
    posix_spawn_file_actions_adddup2(&actions, socket, decode::ReaderSocket);
    // The helper's standard input and output are /dev/null, so it neither reads this process's
    // input nor writes into its output.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // An empty mask: the helper starts with no signal blocked, whatever the spawner thread blocks.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    // A group of its own: the terminal's Ctrl+C stops a conversion between files, and must not
    // end the reader in the middle of one.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Without these flags posix_spawn ignores the mask and the process group set above.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    // The helper gets this process's id as its one argument after its own name.
    std::string parent = std::to_string(getpid());
    std::string program = path;
    char* arguments[] = {program.data(), parent.data(), nullptr};
    // posix_spawn returns its error number instead of setting errno; it is passed back as it is,
    // and both attribute objects are destroyed either way.
    const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

// Starts every helper from one thread that lives as long as the process. A helper is killed
// when the thread that started it ends (its parent-death signal follows the thread, not the
// process), and the threads that decode come and go: a conversion's read-ahead threads, the
// list's reading thread; their helpers stay in the pool for others.
class TSpawner
{
  public:
    TSpawner() : m_Thread([this] { serve(); }) {}
    // serve returns only when the queue is empty, so jobs queued before m_Stopping is set still
    // run before join returns.
    ~TSpawner()
    {
        {
            const std::lock_guard lock(m_Lock);
            m_Stopping = true;
        }
        m_Wake.notify_one();
        m_Thread.join();
    }
    TSpawner(const TSpawner&) = delete;
    TSpawner& operator=(const TSpawner&) = delete;

    // posix_spawn's error number, 0 when the helper runs as `pid`.
    int Spawn(const std::string& path, int socket, pid_t& pid)
    {
        // The task refers to the caller's path, socket and pid; they stay valid because Spawn
        // waits at result.get() until the task has run.
        std::packaged_task<int()> job([&] { return SpawnNow(path, socket, pid); });
        std::future<int> result = job.get_future();
        {
            const std::lock_guard lock(m_Lock);
            m_Jobs.push_back(std::move(job));
        }
        m_Wake.notify_one();
        // Blocks the calling thread until the spawner thread has run posix_spawn and returns its
        // error number.
        return result.get();
    }

  private:
    void serve()
    {
        for (;;) {
            std::packaged_task<int()> job;
            {
                std::unique_lock lock(m_Lock);
                // The predicate keeps a spurious wake-up from taking a job that is not there.
                m_Wake.wait(lock, [this] { return m_Stopping || !m_Jobs.empty(); });
                // An empty queue here means m_Stopping was set, so the thread ends only after
                // every queued job ran.
                if (m_Jobs.empty()) {
                    return;
                }
                job = std::move(m_Jobs.front());
                m_Jobs.pop_front();
            }
            // The job runs outside the lock, so other threads can queue spawns while this one is
            // in progress.
            job();
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::packaged_task<int()>> m_Jobs;
    bool m_Stopping = false;
    // Last, so that it starts once everything it uses is made.
    std::thread m_Thread;
};

// Made on the first call, by whichever thread first needs a helper; destroyed at process exit,
// which joins its thread.
TSpawner& Spawner()
{
    static TSpawner spawner;
    return spawner;
}

// Read for each exchange, so the environment variable is consulted every time a deadline is set.
Clock::duration TimeoutDuration()
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(DecodeTimeoutSeconds()));
}

// A terminated string of printable ASCII: a reason goes to a terminal or a window as it is,
// and one from a reader taken over must not carry control sequences.
bool IsPlainText(const char* text, size_t size)
{
    // memchr looks only within `size` bytes, so a reason with no terminator fails instead of being
    // read past its buffer; a tab or newline also fails, being below 0x20.
    const char* end = static_cast<const char*>(std::memchr(text, '\0', size));
    return end != nullptr && std::all_of(text, end, [](char c) { return c >= 0x20 && c < 0x7F; });
}

// --- the helper process ---

enum class TExchange : uint8_t {
    // The envelope was sound; the reply may still be a refusal, which exchange turns into a
    // Refused answer.
    Replied,
    // The helper crashed, hung or answered what no reply may be; it has been stopped.
    Failed,
    // No helper could be started.
    Missing,
};

// One helper process and its end of the socket pair; none until the first exchange.
class TReaderProcess
{
  public:
    TReaderProcess() = default;
    ~TReaderProcess() { Stop(); }
    TReaderProcess(const TReaderProcess&) = delete;
    TReaderProcess& operator=(const TReaderProcess&) = delete;

    pid_t Pid() const { return m_Pid; }

    // Sends the request (with `file` unless it is negative) and waits for a reply whose
    // envelope is sound until the deadline. `problem` says why when no helper could be started.
    TExchange Exchange(decode::TRequest request, int file, decode::TReply& reply,
                       TDescriptor& pixels, std::string& problem)
    {
        // Set once, before any attempt, so a helper restarted after a failed send takes its time
        // from the same allowance.
        const Clock::time_point deadline = Clock::now() + TimeoutDuration();
        // Each request on this object gets a new serial that the reply must echo, so a reply is
        // matched to the request that asked for it.
        request.Serial = ++m_Serial;
        // At most two attempts: the first failed send stops the helper and retries with a new one,
        // the second returns Failed.
        for (int attempt = 0;; ++attempt) {
            if (!ensureRunning(problem)) {
                return TExchange::Missing;
            }
            if (decode::SendMessage(m_Socket.Get(), &request, sizeof request, file)) {
                break;
            }
            // A helper that ended while it waited (say, killed from outside) is replaced once;
            // the request itself has not reached any helper yet.
            Stop();
            if (attempt > 0) {
                return TExchange::Failed;
            }
        }
        // A timeout or an unsound reply stops the helper, so the next exchange starts a fresh one
        // rather than reading a stale answer.
        if (!awaitReply(deadline, request, reply, pixels)) {
            Stop();
            return TExchange::Failed;
        }
        return TExchange::Replied;
    }

    // Kills and reaps the helper; the next exchange starts a new one.
    void Stop()
    {
        // Closing our end first; the helper is then killed outright and reaped so no zombie
        // remains, waitpid being retried when a signal interrupts it.
        m_Socket.Reset();
        if (m_Pid <= 0) {
            return;
        }
        kill(m_Pid, SIGKILL);
        int status = 0;
        while (waitpid(m_Pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Zero means no helper, so ensureRunning starts a new one.
        m_Pid = 0;
    }

  private:
    bool ensureRunning(std::string& problem)
    {
        // A non-blocking waitpid tells whether the helper still runs: 0 means it does and the
        // existing socket is kept.
        if (m_Pid > 0) {
            int status = 0;
            pid_t ended = 0;
            do {
                ended = waitpid(m_Pid, &status, WNOHANG);
            } while (ended < 0 && errno == EINTR);
            if (ended == 0) {
                return true;
            }
            // Ended and reaped now, or reaped by someone else.
            m_Pid = 0;
            m_Socket.Reset();
        }
        int ends[2];
        // SOCK_SEQPACKET keeps message boundaries, so each reply arrives as one message;
        // close-on-exec keeps both ends out of other spawned programs, and the dup2 in SpawnNow
        // gives the helper a copy without that flag.
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
            problem = "the image reader cannot be started: " + ErrorText(errno);
            return false;
        }
        TDescriptor mine(ends[0]);
        // Closed when this returns, so after the spawn only the helper holds that end.
        const TDescriptor theirs(ends[1]);
        const std::string path = DecodeHelperPath();
        pid_t pid = 0;
        const int error = Spawner().Spawn(path, theirs.Get(), pid);
        // ENOENT gives the "missing" message with the path; any other error gives the system's
        // text for it.
        if (error != 0) {
            problem = error == ENOENT ? "the image reader program is missing (" + path + ")"
                                      : "the image reader program cannot be started (" + path +
                                            ": " + ErrorText(error) + ")";
            return false;
        }
        m_Pid = pid;
        m_Socket = std::move(mine);
        return true;
    }

    bool awaitReply(Clock::time_point deadline, const decode::TRequest& request,
                    decode::TReply& reply, TDescriptor& pixels)
    {
        for (;;) {
            // Rounding up means a fraction of a millisecond left still waits one millisecond
            // rather than giving up; zero or less means the deadline has passed.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                return false;
            }
            pollfd socket{m_Socket.Get(), POLLIN, 0};
            // The wait is capped at the largest int; with LongestTimeoutSeconds it is at most 1e9
            // milliseconds, within range.
            const int ready = poll(
                &socket, 1,
                static_cast<int>(std::min<int64_t>(left.count(), std::numeric_limits<int>::max())));
            // Any readiness, a hang-up included, leaves the loop; ReceiveMessage then decides
            // whether a message came.
            if (ready > 0) {
                break;
            }
            // An interrupted poll waits again with the time recomputed; any other poll error fails
            // the exchange.
            if (ready < 0 && errno != EINTR) {
                return false;
            }
        }
        // Anything but one whole message, such as the helper's end closing, fails the exchange.
        if (decode::ReceiveMessage(m_Socket.Get(), &reply, sizeof reply, pixels) !=
            decode::TReceived::Message) {
            return false;
        }
        // The envelope must match: magic, version, this request's serial and kind, a status of
        // Done or Refused, a plain-text reason, and for a refusal a non-empty reason with no pixel
        // file and no pixel bytes. A Done reply's own fields are checked later by TProcess.
        const bool refused = reply.Status == decode::TReplyStatus::Refused;
        return reply.Magic == decode::ProtocolMagic && reply.Version == decode::ProtocolVersion &&
               reply.Serial == request.Serial && reply.Kind == request.Kind &&
               (refused || reply.Status == decode::TReplyStatus::Done) &&
               IsPlainText(reply.Reason, sizeof reply.Reason) &&
               (!refused || (reply.Reason[0] != '\0' && !pixels.Valid() && reply.PixelBytes == 0));
    }

    // Zero while no helper runs.
    pid_t m_Pid = 0;
    TDescriptor m_Socket;
    // Only increases for the life of this object, across helper restarts.
    uint64_t m_Serial = 0;
};

// --- what comes back ---

template <class TValue> TDecoded<TValue> ReaderFailedAnswer()
{
    // Every ReaderFailed answer built here carries the one shared reason; exchange gives the
    // startup problem instead when no helper could be started.
    return {TDecodeOutcome::ReaderFailed, {}, ReaderFailedReason};
}

template <class TValue> TDecoded<TValue> RefusedAnswer(std::string reason)
{
    return {TDecodeOutcome::Refused, {}, std::move(reason)};
}

template <class TValue> TDecoded<TValue> DoneAnswer(TValue value)
{
    return {TDecodeOutcome::Done, std::move(value), {}};
}

// The pixels of a reply: its memory file mapped read-only, once it is certain that nobody can
// shrink or change it and that it holds `bytes`, so that no read of them can fault.
std::shared_ptr<const TSharedPixels> MapPixels(const TDescriptor& file, uint64_t bytes)
{
    // No pixel file, no bytes, or a count that size_t cannot hold gives no mapping.
    if (!file.Valid() || bytes == 0 || bytes > std::numeric_limits<size_t>::max()) {
        return nullptr;
    }
    // The seals are checked before the size: with growing and shrinking sealed, the size fstat
    // reports cannot change afterwards, so reading `bytes` of the mapping cannot fault.
    const int seals = fcntl(file.Get(), F_GET_SEALS);
    struct stat status = {};
    if (seals < 0 || (seals & RequiredSeals) != RequiredSeals || fstat(file.Get(), &status) != 0 ||
        !S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<uint64_t>(status.st_size) < bytes) {
        return nullptr;
    }
    // A shared read-only mapping of exactly `bytes`; it stays valid after the descriptor is
    // closed.
    void* data = mmap(nullptr, static_cast<size_t>(bytes), PROT_READ, MAP_SHARED, file.Get(), 0);
    if (data == MAP_FAILED) {
        return nullptr;
    }
    // TSharedPixels takes the mapping and unmaps it in its destructor.
    return std::make_shared<const TSharedPixels>(static_cast<const uint8_t*>(data),
                                                 static_cast<size_t>(bytes));
}

// The user's file, opened here so that the helper gets a descriptor and never a name. A FIFO
// or a device would make a reader wait forever or read without end.
bool OpenUserFile(const std::string& utf8FileName, TDescriptor& file, std::string& reason)
{
    // O_NONBLOCK makes opening a FIFO return at once instead of waiting for a writer; fstat then
    // refuses anything that is not a regular file.
    file.Reset(open(utf8FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.Valid()) {
        reason = "the file cannot be opened: " + ErrorText(errno);
        return false;
    }
    struct stat status = {};
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        reason = "not a regular file";
        return false;
    }
    return true;
}

// A copy of `bytes` in a sealed memory file, to hand to the helper as a file.
TDescriptor SealedCopy(std::string_view bytes)
{
    // MFD_ALLOW_SEALING is needed for the F_ADD_SEALS below; without it sealing would fail and the
    // copy would be refused.
    TDescriptor file(memfd_create("pagewell-image", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.Valid()) {
        return {};
    }
    // Writes until every byte is in, retrying an interrupted write; a write of zero or an error
    // gives an empty descriptor. Empty bytes skip the loop and give a sealed empty file.
    for (size_t written = 0; written < bytes.size();) {
        const ssize_t count = write(file.Get(), bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return {};
        }
        written += static_cast<size_t>(count);
    }
    // Once sealed, not even this process can change the copy while the helper reads it.
    if (fcntl(file.Get(), F_ADD_SEALS, RequiredSeals) != 0) {
        return {};
    }
    return file;
}

// Reply booleans must be exactly 0 or 1; any other value makes the reply unsound.
bool IsFlag(uint32_t value)
{
    return value == 0 || value == 1;
}

bool SamplesFit(const decode::TRasterShape& shape)
{
    return shape.Width != 0 && shape.Height != 0 && (shape.Channels == 1 || shape.Channels == 3 || shape.Channels == 4) &&
           (shape.Depth == 8 || shape.Depth == 16) &&
           uint64_t{shape.Width} * shape.Height * shape.Channels <= MaxSourceSamples;
}

bool SameShape(const decode::TRasterShape& left, const decode::TRasterShape& right)
{
    return left.Width == right.Width && left.Height == right.Height &&
           left.Channels == right.Channels && left.Depth == right.Depth;
}

// Copies the samples of one raster out of the pixel file; false when a sample does not fit
// its depth.
bool CopyRaster(const decode::TRasterShape& shape, const uint16_t* samples, TRaster& raster)
{
    // Called only after SamplesFit held for the colour shape, so the count below fits in size_t
    // and in the mapping.
    raster.Width = shape.Width;
    raster.Height = shape.Height;
    raster.Channels = shape.Channels;
    raster.Depth = shape.Depth;
    const size_t count = size_t{shape.Width} * shape.Height * shape.Channels;
    raster.Samples.assign(samples, samples + count);
    // Samples always travel as 16-bit values; at depth 8 each must be at most 255.
    if (shape.Depth == 8) {
        for (const uint16_t sample : raster.Samples) {
            if (sample > 255) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

TSharedPixels::~TSharedPixels()
{
    // Unmaps the region MapPixels mapped, with its size.
    munmap(const_cast<uint8_t*>(m_Data), m_Size);
}

// The requests of one helper, each answered Done only when every field of the reply makes
// sense; anything else stops the helper and answers ReaderFailed.
class TDecodeHelper::TProcess
{
  public:
    pid_t Pid() const { return m_Reader.Pid(); }

    // Shared by MeasureListed and MeasurePage, which differ only in request kind and in whether a
    // zero side is accepted.
    TDecoded<TImageMeasure> Measure(const std::string& utf8FileName, decode::TRequestKind kind)
    {
        decode::TRequest request;
        request.Kind = kind;
        decode::TReply reply;
        TDescriptor pixels;
        // Holds an answer when the file was refused here, the helper failed or refused; empty
        // means a Done reply whose fields are checked below.
        std::optional<TDecoded<TImageMeasure>> early =
            ask<TImageMeasure>(utf8FileName, request, reply, pixels);
        if (early) {
            return std::move(*early);
        }
        const decode::TMeasureReply& measure = reply.Measure;
        // A page needs area; the list shows what the header says, 0 included.
        if (pixels.Valid() || reply.PixelBytes != 0 ||
            (kind == decode::TRequestKind::MeasurePage &&
             (measure.Width == 0 || measure.Height == 0))) {
            return nonsense<TImageMeasure>();
        }
        return DoneAnswer(TImageMeasure{measure.Width, measure.Height, measure.DotsPerMeterX,
                                        measure.DotsPerMeterY});
    }

    TDecoded<TPreviewPixels> Preview(const std::string& utf8FileName, uint32_t frame,
                                     uint32_t maxWidth, uint32_t maxHeight)
    {
        decode::TRequest request;
        request.Kind = decode::TRequestKind::Preview;
        request.Frame = frame;
        request.MaxWidth = maxWidth;
        request.MaxHeight = maxHeight;
        decode::TReply reply;
        TDescriptor pixels;
        std::optional<TDecoded<TPreviewPixels>> early =
            ask<TPreviewPixels>(utf8FileName, request, reply, pixels);
        if (early) {
            return std::move(*early);
        }
        const decode::TPreviewReply& preview = reply.Preview;
        // The rows must fit Qt's int sizes; a picture is never larger than its image, and a
        // whole one is the image's size.
        constexpr uint32_t LargestSide = std::numeric_limits<int32_t>::max() / 4;
        constexpr uint32_t LargestImageSide = std::numeric_limits<int32_t>::max();
        // Both limits at 0 ask for the whole picture, which must then be exactly the image's size.
        const bool whole = maxWidth == 0 && maxHeight == 0;
        const bool sound =
            preview.Width != 0 && preview.Height != 0 && preview.Width <= LargestSide &&
            preview.Height <= LargestSide && preview.ImageWidth >= preview.Width &&
            preview.ImageHeight >= preview.Height && preview.ImageWidth <= LargestImageSide &&
            preview.ImageHeight <= LargestImageSide &&
            (!whole ||
             (preview.ImageWidth == preview.Width && preview.ImageHeight == preview.Height)) &&
            preview.BitsPerPixel > 0 && preview.BitsPerPixel <= 128 &&
            IsFlag(preview.Transparent) &&
            reply.PixelBytes == uint64_t{preview.Width} * preview.Height * 4;
        std::shared_ptr<const TSharedPixels> mapped =
            sound ? MapPixels(pixels, reply.PixelBytes) : nullptr;
        if (!mapped) {
            return nonsense<TPreviewPixels>();
        }
        TPreviewPixels value;
        // The preview keeps the shared mapping instead of copying its pixels.
        value.Pixels = std::move(mapped);
        value.Width = preview.Width;
        value.Height = preview.Height;
        value.ImageWidth = preview.ImageWidth;
        value.ImageHeight = preview.ImageHeight;
        value.BitsPerPixel = preview.BitsPerPixel;
        value.Transparent = preview.Transparent != 0;
        return DoneAnswer(std::move(value));
    }

    // DecodeTiffRGBA calls this with TiffRGBASource; every other caller takes the default kind.
    TDecoded<TSourcePicture> Source(const std::string& utf8FileName, uint32_t frame,
                                    decode::TRequestKind kind = decode::TRequestKind::SourcePicture)
    {
        decode::TRequest request;
        request.Kind = kind;
        request.Frame = frame;
        decode::TReply reply;
        TDescriptor pixels;
        std::optional<TDecoded<TSourcePicture>> early =
            ask<TSourcePicture>(utf8FileName, request, reply, pixels);
        if (early) {
            return std::move(*early);
        }
        return sourceFromReply(reply, pixels);
    }

    // Frame is left as the request's default; the bytes are sent as a sealed copy.
    TDecoded<TSourcePicture> SourceBytes(std::string_view file)
    {
        decode::TRequest request;
        request.Kind = decode::TRequestKind::SourcePicture;
        decode::TReply reply;
        TDescriptor pixels;
        std::optional<TDecoded<TSourcePicture>> early =
            askAboutBytes<TSourcePicture>(file, request, reply, pixels);
        if (early) {
            return std::move(*early);
        }
        return sourceFromReply(reply, pixels);
    }

    TDecoded<velloc::TJPXReaderHeader> JPEG2000Header(std::string_view file)
    {
        using velloc::TJPXReaderHeader;
        decode::TRequest request;
        request.Kind = decode::TRequestKind::JPEG2000Header;
        decode::TReply reply;
        TDescriptor pixels;
        std::optional<TDecoded<TJPXReaderHeader>> early =
            askAboutBytes<TJPXReaderHeader>(file, request, reply, pixels);
        if (early) {
            return std::move(*early);
        }
        const decode::TJPEG2000Reply& header = reply.JPEG2000;
        // A header reply carries no pixels and must give a width, a height and a component count
        // above zero.
        if (pixels.Valid() || reply.PixelBytes != 0 || header.Width == 0 || header.Height == 0 ||
            header.Components == 0) {
            return nonsense<TJPXReaderHeader>();
        }
        return DoneAnswer(
            TJPXReaderHeader{header.Width, header.Height, header.Components, header.Depth});
    }

  private:
    // Shared by Source and SourceBytes: checks the colour and alpha shapes and the byte count,
    // maps the pixel file and copies both rasters out of it.
    TDecoded<TSourcePicture> sourceFromReply(const decode::TReply& reply, const TDescriptor& pixels)
    {
        const decode::TSourceReply& source = reply.Source;
        // An alpha raster has the colour's size and depth with one channel; without alpha the
        // reply's alpha shape must be all default.
        const decode::TRasterShape alphaShape{source.Color.Width, source.Color.Height, 1,
                                              source.Color.Depth};
        const bool alpha = source.HasAlpha == 1;
        const bool sound = SamplesFit(source.Color) && IsFlag(source.HasAlpha) &&
                           SameShape(source.Alpha, alpha ? alphaShape : decode::TRasterShape{});
        // The pixel file holds colour samples then alpha samples, 2 bytes each: a 10 by 10 RGB
        // picture with alpha has 300 plus 100 samples, so PixelBytes must be 800.
        const uint64_t colorCount =
            uint64_t{source.Color.Width} * source.Color.Height * source.Color.Channels;
        const uint64_t alphaCount = alpha ? uint64_t{source.Color.Width} * source.Color.Height : 0;
        const std::shared_ptr<const TSharedPixels> mapped =
            sound && reply.PixelBytes == (colorCount + alphaCount) * sizeof(uint16_t)
                ? MapPixels(pixels, reply.PixelBytes)
                : nullptr;
        if (!mapped) {
            return nonsense<TSourcePicture>();
        }
        const auto* samples = reinterpret_cast<const uint16_t*>(mapped->Data());
        TSourcePicture picture;
        bool fits = CopyRaster(source.Color, samples, picture.Color);
        if (alpha) {
            // The alpha copy comes first in the expression, so it runs whatever the colour copy
            // gave; either failing makes the reply unsound.
            fits = CopyRaster(alphaShape, samples + colorCount, picture.Alpha.emplace()) && fits;
        }
        if (!fits) {
            return nonsense<TSourcePicture>();
        }
        return DoneAnswer(std::move(picture));
    }

  public:
    TDecoded<velloc::TVellocBitmap> Bitmap(std::string_view file, velloc::TBitmapFileKind kind)
    {
        using velloc::TBitmapLayout;
        using velloc::TVellocBitmap;
        decode::TRequest request;
        request.Kind = decode::TRequestKind::Bitmap;
        request.BitmapKind = static_cast<uint32_t>(kind);
        decode::TReply reply;
        TDescriptor pixels;
        std::optional<TDecoded<TVellocBitmap>> early =
            askAboutBytes<TVellocBitmap>(file, request, reply, pixels);
        if (early) {
            return std::move(*early);
        }
        const decode::TBitmapReply& shape = reply.Bitmap;
        // The layout number is cast first and then accepted only when it is Mono, Gray or RGB.
        const auto layout = static_cast<TBitmapLayout>(shape.Layout);
        const bool knownLayout = layout == TBitmapLayout::Mono || layout == TBitmapLayout::Gray ||
                                 layout == TBitmapLayout::RGB;
        // PixelBytes must equal the bitmap's row bytes for this width and layout times the height,
        // with rows back to back in the pixel file.
        const bool sound =
            knownLayout && TVellocBitmap::SizeAllowed(shape.Width, shape.Height, layout) &&
            IsFlag(shape.ZeroIsBlack) &&
            reply.PixelBytes ==
                uint64_t{TVellocBitmap::RowBytesFor(shape.Width, layout)} * shape.Height;
        const std::shared_ptr<const TSharedPixels> mapped =
            sound ? MapPixels(pixels, reply.PixelBytes) : nullptr;
        if (!mapped) {
            return nonsense<TVellocBitmap>();
        }
        TVellocBitmap bitmap(shape.Width, shape.Height, layout);
        bitmap.SetZeroIsBlack(shape.ZeroIsBlack != 0);
        const size_t rowBytes = bitmap.RowBytes();
        // Each row is copied into the bitmap's own row storage through Row(y), taking rowBytes
        // from the file per row.
        for (uint32_t y = 0; y < shape.Height; ++y) {
            std::memcpy(bitmap.Row(y), mapped->Data() + size_t{y} * rowBytes, rowBytes);
        }
        return DoneAnswer(std::move(bitmap));
    }

    TDecoded<velloc::TDecodedPicture> Picture(std::string_view file, uint32_t frame)
    {
        using velloc::TDecodedPicture;
        decode::TRequest request;
        request.Kind = decode::TRequestKind::DecodedPicture;
        request.Frame = frame;
        decode::TReply reply;
        TDescriptor pixels;
        std::optional<TDecoded<TDecodedPicture>> early =
            askAboutBytes<TDecodedPicture>(file, request, reply, pixels);
        if (early) {
            return std::move(*early);
        }
        const decode::TDecodedPictureReply& shape = reply.Picture;
        TDecodedPicture picture;
        picture.Width = shape.Color.Width;
        picture.Height = shape.Color.Height;
        picture.Channels = shape.Color.Channels;
        picture.BitsPerSample = shape.Color.Depth;
        // Comparing RowBytes with MemoryLimit divided by the height keeps the colour bytes within
        // the limit without multiplying first; SamplesFit runs first, so the height is not zero
        // there.
        const bool sound = SamplesFit(shape.Color) && IsFlag(shape.HasAlpha) &&
                           picture.RowBytes() <= TDecodedPicture::MemoryLimit / picture.Height;
        const uint64_t colorBytes = sound ? picture.RowBytes() * picture.Height : 0;
        // One alpha sample per pixel at the colour's depth: a 10 by 10 picture at 16 bits has 200
        // alpha bytes.
        const uint64_t alphaBytes = shape.HasAlpha != 0 ? uint64_t{picture.Width} * picture.Height *
                                                              (picture.BitsPerSample / 8)
                                                        : 0;
        // The pixel file holds colour, then alpha, then the ICC profile, and its size must be
        // exactly their sum.
        const std::shared_ptr<const TSharedPixels> mapped =
            sound && reply.PixelBytes == colorBytes + alphaBytes + shape.ProfileBytes
                ? MapPixels(pixels, reply.PixelBytes)
                : nullptr;
        if (!mapped) {
            return nonsense<TDecodedPicture>();
        }
        const auto* data = reinterpret_cast<const char*>(mapped->Data());
        picture.Samples.assign(data, colorBytes);
        picture.Alpha.assign(data + colorBytes, alphaBytes);
        picture.ICCProfile.assign(data + colorBytes + alphaBytes, shape.ProfileBytes);
        picture.ResolutionX = shape.DotsPerInchX;
        picture.ResolutionY = shape.DotsPerInchY;
        // A Done reply's reason is the damage found while decoding, already checked as plain text;
        // it is empty when there was none.
        picture.Damage = reply.Reason;
        return DoneAnswer(std::move(picture));
    }

    // Sends no file; every error number in the reply must lie from 0 to 4095, and the reply must
    // carry no pixels.
    TDecoded<TConfinementProbe> Probe()
    {
        decode::TRequest request;
        request.Kind = decode::TRequestKind::Probe;
        decode::TReply reply;
        TDescriptor pixels;
        std::optional<TDecoded<TConfinementProbe>> early =
            exchange<TConfinementProbe>(request, TDescriptor(), reply, pixels);
        if (early) {
            return std::move(*early);
        }
        const decode::TProbeReply& probe = reply.Probe;
        auto isErrno = [](int32_t error) { return error >= 0 && error < 4096; };
        if (reply.Status != decode::TReplyStatus::Done || pixels.Valid() || reply.PixelBytes != 0 ||
            !isErrno(probe.OpenError) || !isErrno(probe.SocketError) ||
            !isErrno(probe.SignalError) || !isErrno(probe.ForkError) ||
            !isErrno(probe.SpawnError) || !isErrno(probe.ThreadError)) {
            return nonsense<TConfinementProbe>();
        }
        return DoneAnswer(TConfinementProbe{probe.OpenError, probe.SocketError, probe.SignalError,
                                            probe.ForkError, probe.SpawnError, probe.ThreadError});
    }

  private:
    // Stopping the helper makes the next request start a fresh process after a reply that did not
    // add up.
    template <class TValue> TDecoded<TValue> nonsense()
    {
        m_Reader.Stop();
        return ReaderFailedAnswer<TValue>();
    }

    // Opens the user's file and exchanges; an answer when it is settled before the reply's
    // own fields are looked at (the file refused here, the helper failed, a refusal).
    template <class TValue>
    std::optional<TDecoded<TValue>> ask(const std::string& utf8FileName,
                                        const decode::TRequest& request, decode::TReply& reply,
                                        TDescriptor& pixels)
    {
        TDescriptor file;
        std::string reason;
        if (!OpenUserFile(utf8FileName, file, reason)) {
            return RefusedAnswer<TValue>(std::move(reason));
        }
        return exchange<TValue>(request, file, reply, pixels);
    }

    // The same for a file held in memory, handed over as a sealed copy.
    template <class TValue>
    std::optional<TDecoded<TValue>> askAboutBytes(std::string_view file,
                                                  const decode::TRequest& request,
                                                  decode::TReply& reply, TDescriptor& pixels)
    {
        const TDescriptor copy = SealedCopy(file);
        if (!copy.Valid()) {
            // The reason quotes errno as left by the call in SealedCopy that failed.
            return RefusedAnswer<TValue>("the file cannot be handed to the image reader: " +
                                         ErrorText(errno));
        }
        return exchange<TValue>(request, copy, reply, pixels);
    }

    template <class TValue>
    std::optional<TDecoded<TValue>> exchange(const decode::TRequest& request,
                                             const TDescriptor& file, decode::TReply& reply,
                                             TDescriptor& pixels)
    {
        std::string problem;
        // A helper that could not be started answers ReaderFailed with its own problem; one that
        // failed mid-exchange answers with the shared reason.
        switch (m_Reader.Exchange(request, file.Get(), reply, pixels, problem)) {
        case TExchange::Replied:
            break;
        case TExchange::Failed:
            return ReaderFailedAnswer<TValue>();
        case TExchange::Missing:
            return TDecoded<TValue>{TDecodeOutcome::ReaderFailed, {}, std::move(problem)};
        }
        // A refusal leaves the helper running; only a failure or an unsound reply stops it.
        if (reply.Status == decode::TReplyStatus::Refused) {
            return RefusedAnswer<TValue>(reply.Reason);
        }
        // No answer yet: the reply is Done and the caller checks its own fields.
        return std::nullopt;
    }

    TReaderProcess m_Reader;
};

// The process object starts no helper; the first request does.
TDecodeHelper::TDecodeHelper() : m_Process(std::make_unique<TProcess>()) {}

TDecodeHelper::~TDecodeHelper() = default;

// Accepts a header that gives a zero side, unlike MeasurePage.
TDecoded<TImageMeasure> TDecodeHelper::MeasureListed(const std::string& utf8FileName)
{
    return m_Process->Measure(utf8FileName, decode::TRequestKind::MeasureListed);
}

TDecoded<TImageMeasure> TDecodeHelper::MeasurePage(const std::string& utf8FileName)
{
    return m_Process->Measure(utf8FileName, decode::TRequestKind::MeasurePage);
}

TDecoded<TPreviewPixels> TDecodeHelper::DecodePreview(const std::string& utf8FileName,
                                                      uint32_t maxWidth, uint32_t maxHeight,
                                                      uint32_t frame)
{
    return m_Process->Preview(utf8FileName, frame, maxWidth, maxHeight);
}

TDecoded<TSourcePicture> TDecodeHelper::DecodeSource(const std::string& utf8FileName,
                                                     uint32_t frame)
{
    return m_Process->Source(utf8FileName, frame);
}

TDecoded<TSourcePicture> TDecodeHelper::DecodeTiffRGBA(const std::string& utf8FileName,
                                                       uint32_t frame)
{
    return m_Process->Source(utf8FileName, frame, decode::TRequestKind::TiffRGBASource);
}

TDecoded<velloc::TVellocBitmap> TDecodeHelper::DecodeBitmap(std::string_view file,
                                                            velloc::TBitmapFileKind kind)
{
    return m_Process->Bitmap(file, kind);
}

TDecoded<velloc::TDecodedPicture> TDecodeHelper::DecodePicture(std::string_view file,
                                                               uint32_t frame)
{
    return m_Process->Picture(file, frame);
}

TDecoded<velloc::TJPXReaderHeader> TDecodeHelper::CheckJPEG2000(std::string_view file)
{
    return m_Process->JPEG2000Header(file);
}

TDecoded<TSourcePicture> TDecodeHelper::DecodeSourceBytes(std::string_view file)
{
    return m_Process->SourceBytes(file);
}

TDecoded<TConfinementProbe> TDecodeHelper::ProbeConfinement()
{
    return m_Process->Probe();
}

pid_t TDecodeHelper::ProcessId() const
{
    return m_Process->Pid();
}

namespace {

// The idle helpers of the process. The one given back last is lent first, so a thread that
// decodes one file after another keeps getting the same process.
class THelperPool
{
  public:
    // The last helper given back is taken first; a new one is made outside the lock when none is
    // idle.
    std::unique_ptr<TDecodeHelper> Take()
    {
        {
            const std::lock_guard lock(m_Lock);
            if (!m_Idle.empty()) {
                std::unique_ptr<TDecodeHelper> helper = std::move(m_Idle.back());
                m_Idle.pop_back();
                return helper;
            }
        }
        return std::make_unique<TDecodeHelper>();
    }

    // Given back to the end, where the next Take finds it first; the pool keeps every helper ever
    // given back.
    void Give(std::unique_ptr<TDecodeHelper> helper)
    {
        const std::lock_guard lock(m_Lock);
        m_Idle.push_back(std::move(helper));
    }

  private:
    std::mutex m_Lock;
    std::vector<std::unique_ptr<TDecodeHelper>> m_Idle;
};

// Made on first use and kept for the process; helpers it holds are destroyed, and their processes
// stopped, when it is.
THelperPool& Pool()
{
    static THelperPool pool;
    return pool;
}

} // namespace

// Takes a helper for the lease's lifetime and gives it back when the lease ends, with its process
// still running.
TDecodeHelperLease::TDecodeHelperLease() : m_Helper(Pool().Take()) {}

TDecodeHelperLease::~TDecodeHelperLease()
{
    Pool().Give(std::move(m_Helper));
}

// CompanionPath resolves the helper's name against the installed companion folder.
std::string DecodeHelperPath()
{
    return CompanionPath(HelperName, PAGEWELL_INSTALLED_COMPANION_FOLDER);
}

double DecodeTimeoutSeconds()
{
    // Read on every call, so a change to the variable takes effect at the next exchange.
    const char* text = std::getenv("PAGEWELL_DECODE_TIMEOUT");
    if (text == nullptr) {
        return DefaultTimeoutSeconds;
    }
    // from_chars reads a decimal point whatever the locale says.
    const std::string_view value(text);
    double seconds = 0;
    // The whole text must be a number: "2.5" gives 2.5 seconds, "2.5s", "0" and "-1" give the
    // default, and "1e9" is held to LongestTimeoutSeconds.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    if (error != std::errc() || end != value.data() + value.size() || !std::isfinite(seconds) ||
        seconds <= 0) {
        return DefaultTimeoutSeconds;
    }
    return std::min(seconds, LongestTimeoutSeconds);
}

} // namespace pagewell
