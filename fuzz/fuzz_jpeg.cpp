// The JPEG marker walk, the verdicts drawn from it and the embedded colour profile.
#include "engine/images/VellocColorProfile.h"
#include "engine/images/VellocJPEG.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const velloc::TJPEGHeader header = velloc::ReadJPEGHeader(bytes);
    (void)velloc::JPEGHeaderProblem(header);
    (void)velloc::JPEGHeaderDamage(header);
    (void)velloc::EmbeddedColorProfile(bytes);
    return 0;
}
