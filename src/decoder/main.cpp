// pagewell-decode: the process every FreeImage, libwebp and libheif call on a file from outside
// runs in. The
// program that starts it hands over one end of a socket pair as descriptor 3 and then sends
// requests, each with an open file; the reader answers each and ends when the socket closes.
// It is confined before it reads anything, so that a file that takes over FreeImage finds no
// way out, and a crash, hang or exhausted memory here costs the other side one file.
#include "core/DecodeProtocol.h"
#include "decoder/DecoderConfinement.h"
#include "decoder/DecoderRequests.h"
#include "decoder/FreeImageReads.h"
#include "decoder/PictureReads.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using namespace pagewell;

// What PAGEWELL_DECODE_FAULT makes the reader do with every request but a probe, so that tests
// can see the other side survive it.
enum class TFault : uint8_t {
    None,
    Abort,
    Hang,
    // Takes memory until none is left.
    Memory,
    // A reply whose fields make no sense.
    Nonsense,
    // Pixels in a memory file shorter than the reply says.
    Short,
    // Pixels in a memory file that is not sealed.
    Unsealed,
    // A refusal whose reason would clear the terminal it is printed on.
    Escape,
};

TFault FaultFromEnvironment()
{
    const char* text = std::getenv("PAGEWELL_DECODE_FAULT");
    const std::string_view name = text != nullptr ? text : "";
    const std::pair<std::string_view, TFault> faults[] = {
        {"abort", TFault::Abort},       {"hang", TFault::Hang},   {"memory", TFault::Memory},
        {"nonsense", TFault::Nonsense}, {"short", TFault::Short}, {"unsealed", TFault::Unsealed},
        {"escape", TFault::Escape},
    };
    for (const auto& [faultName, fault] : faults) {
        if (name == faultName) {
            return fault;
        }
    }
    return TFault::None;
}

[[noreturn]] void TakeAllMemory()
{
    constexpr size_t Chunk = size_t{64} << 20;
    // Bounded, so that a reader whose cap is missing still cannot take the whole machine.
    const uint64_t most = decoder::MemoryBudget() + (uint64_t{1} << 30);
    for (uint64_t taken = 0; taken < most; taken += Chunk) {
        // Private anonymous memory, as a large malloc takes it (and counted as it is), in huge
        // pages where the system has them: touching gigabytes a small page at a time takes
        // many seconds on some machines.
        void* chunk =
            mmap(nullptr, Chunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (chunk == MAP_FAILED) {
            break;
        }
        madvise(chunk, Chunk, MADV_HUGEPAGE);
        // One byte a page makes every page real.
        for (size_t offset = 0; offset < Chunk; offset += 4096) {
            static_cast<volatile unsigned char*>(chunk)[offset] = 0x5A;
        }
    }
    std::abort();
}

// The faults that strike before the work.
void StrikeBefore(TFault fault)
{
    switch (fault) {
    case TFault::Abort:
        std::abort();
    case TFault::Hang:
        for (;;) {
            sleep(1000);
        }
    case TFault::Memory:
        TakeAllMemory();
    default:
        break;
    }
}

// A memory file of `bytes` zero bytes; sealed unless `sealed` is false.
decode::TDescriptor MemoryFile(uint64_t bytes, bool sealed)
{
    decode::TDescriptor file(memfd_create("pagewell-fault", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!file.Valid() || ftruncate(file.Get(), static_cast<off_t>(bytes)) != 0) {
        std::abort();
    }
    if (sealed) {
        fcntl(file.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
    }
    return file;
}

// The faults that spoil the answer.
void StrikeAfter(TFault fault, decode::TReply& reply, decode::TDescriptor& pixels)
{
    switch (fault) {
    case TFault::Nonsense: {
        const decode::TReply header = reply;
        unsigned char garbage[sizeof reply];
        std::memset(garbage, 0x5A, sizeof garbage);
        std::memcpy(&reply, garbage, sizeof reply);
        reply.Magic = header.Magic;
        reply.Version = header.Version;
        reply.Serial = header.Serial;
        reply.Kind = header.Kind;
        pixels.Reset();
        break;
    }
    case TFault::Short:
        // One byte is shorter than any picture; a reply without pixels gets an unasked file.
        pixels = MemoryFile(1, true);
        break;
    case TFault::Unsealed:
        pixels = MemoryFile(reply.PixelBytes != 0 ? reply.PixelBytes : 1, false);
        break;
    case TFault::Escape: {
        const decode::TReply header = reply;
        reply = {};
        reply.Magic = header.Magic;
        reply.Version = header.Version;
        reply.Serial = header.Serial;
        reply.Kind = header.Kind;
        reply.Status = decode::TReplyStatus::Refused;
        std::strcpy(reply.Reason, "\x1B[2Jdamaged");
        pixels.Reset();
        break;
    }
    default:
        break;
    }
}

[[noreturn]] void Serve(TFault fault)
{
    for (;;) {
        decode::TRequest request;
        decode::TDescriptor file;
        switch (decode::ReceiveMessage(decode::ReaderSocket, &request, sizeof request, file)) {
        case decode::TReceived::Message:
            break;
        case decode::TReceived::End:
            // No destructors and no leak check: the process has nothing left to give back.
            _exit(0);
        case decode::TReceived::Broken:
            _exit(1);
        }
        if (request.Magic != decode::ProtocolMagic || request.Version != decode::ProtocolVersion) {
            _exit(1);
        }
        const bool probe = request.Kind == decode::TRequestKind::Probe;
        if (!probe) {
            StrikeBefore(fault);
        }
        decode::TDescriptor pixels;
        decode::TReply reply = decoder::AnswerRequest(request, file.Get(), pixels);
        file.Reset();
        if (!probe) {
            StrikeAfter(fault, reply, pixels);
        }
        if (!decode::SendMessage(decode::ReaderSocket, &reply, sizeof reply, pixels.Get())) {
            _exit(1);
        }
    }
}

pid_t ParentFromArguments(int argc, char** argv)
{
    if (argc < 2) {
        return 0;
    }
    const std::string_view text = argv[1];
    pid_t parent = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parent);
    return error == std::errc() && end == text.data() + text.size() ? parent : 0;
}

} // namespace

int main(int argc, char** argv)
{
    struct stat status = {};
    if (fstat(decode::ReaderSocket, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        std::fputs("pagewell-decode: this program reads images for Pagewell, which starts it\n",
                   stderr);
        return 2;
    }
    // Nothing but the socket and the standard streams stays open in here.
    close_range(decode::ReaderSocket + 1, ~0U, 0);
    decoder::SetUpReaders();
    decoder::SetUpPictureReaders();
    const TFault fault = FaultFromEnvironment();
    std::string problem;
    if (!decoder::ConfineProcess(ParentFromArguments(argc, argv), problem)) {
        std::fprintf(stderr, "pagewell-decode: cannot confine itself: %s\n", problem.c_str());
        _exit(1);
    }
    Serve(fault);
}
