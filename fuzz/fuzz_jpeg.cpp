// The JPEG marker walk and the verdicts drawn from it.
#include "engine/images/VellocJPEG.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const velloc::TJPEGHeader header =
        velloc::ReadJPEGHeader(std::string_view(reinterpret_cast<const char*>(data), size));
    (void)velloc::JPEGHeaderProblem(header);
    (void)velloc::JPEGHeaderDamage(header);
    return 0;
}
