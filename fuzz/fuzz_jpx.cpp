// The JPEG 2000 box walk and codestream header, and the verdicts drawn from them.
#include "engine/images/VellocJPX.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const velloc::TJPXHeader header = velloc::ReadJPXHeader(bytes);
    (void)velloc::JPXHeaderDamage(header);
    if (velloc::JPXHeaderProblem(header).empty()) {
        (void)velloc::JPXPassThroughProblem(header);
        (void)velloc::JPXArchivalProblem(header);
    }
    return 0;
}
