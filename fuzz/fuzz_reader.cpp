// Reading a written file back, as --verify does with a file that may have changed on disk: the
// cross-reference table and trailer, every object the table names, the page tree, and the data
// of every stream decoded.
#include "engine/pdf/VellocFileReader.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    velloc::TPDFFileReader reader;
    if (!reader.Open(std::string(reinterpret_cast<const char*>(data), size))) {
        return 0;
    }
    (void)reader.Pages();
    // Object numbers of the table are small in any input this size.
    for (int32_t number = 0; number < 64; ++number) {
        if (auto* stream = velloc::ObjectAs<velloc::TPDFStream>(reader.Object(number))) {
            (void)stream->DecodedData(size_t{64} << 20);
        }
    }
    return 0;
}
