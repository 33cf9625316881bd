// The image reader's helper process, driven as the program drives it: the list's and the
// page's measure, the preview and the source picture of --verify, for any bytes. The helper
// may crash, hang or run out of memory on them; this process must not, and must get an answer
// of the three kinds for every request.
#include "core/DecodeHelper.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

// The bytes in a memory file, reached by a name as a user's file is.
class TMemoryFile
{
  public:
    TMemoryFile(const uint8_t* data, size_t size)
        : m_Descriptor(memfd_create("pagewell-fuzz-decode", MFD_CLOEXEC))
    {
        if (m_Descriptor < 0) {
            std::abort();
        }
        for (size_t written = 0; written < size;) {
            const ssize_t count = write(m_Descriptor, data + written, size - written);
            if (count <= 0) {
                std::abort();
            }
            written += static_cast<size_t>(count);
        }
    }
    ~TMemoryFile() { close(m_Descriptor); }
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;

    std::string Name() const { return "/proc/self/fd/" + std::to_string(m_Descriptor); }

  private:
    int m_Descriptor;
};

template <class TValue> void ExpectAnswer(const pagewell::TDecoded<TValue>& answer)
{
    using pagewell::TDecodeOutcome;
    if (answer.Outcome != TDecodeOutcome::Done && answer.Reason.empty()) {
        // A failure without a reason would leave the user guessing.
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A hang costs a second a request, so that four of them stay within the fuzzer's timeout.
    static const bool timeoutSet = setenv("PAGEWELL_DECODE_TIMEOUT", "1", 0) == 0;
    (void)timeoutSet;
    // One helper for the whole run, as a worker thread keeps its own.
    static pagewell::TDecodeHelper helper;
    const TMemoryFile file(data, size);
    const std::string name = file.Name();
    ExpectAnswer(helper.MeasureListed(name));
    ExpectAnswer(helper.MeasurePage(name));
    ExpectAnswer(helper.DecodePreview(name, 64, 64));
    ExpectAnswer(helper.DecodeSource(name));
    return 0;
}
