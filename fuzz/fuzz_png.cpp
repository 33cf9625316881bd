// The PNG reader: the chunk walk, the damage checks, the pass-through test and the decoder, with
// the reduction and predictor switches taken from the last byte; the header-only check runs on the
// same bytes, and so does the reading of the embedded colour profile.
#include "FuzzSupport.h"
#include "engine/images/VellocColorProfile.h"
#include "engine/images/VellocPNG.h"
#include "engine/support/VellocStream.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (pagewell::fuzz::PngTooLarge(bytes)) {
        return -1;
    }
    const uint8_t switches = size > 0 ? data[size - 1] : 0;
    velloc::TVellocMemoryStream stream(bytes);
    velloc::TPNGReader reader;
    reader.SetReduceColor16((switches & 1) != 0);
    reader.SetReduceAlpha16((switches & 2) != 0);
    reader.SetPredictPlanes((switches & 4) != 0);
    reader.ReadChunks(stream);
    if (!reader.ColorData().empty()) {
        (void)reader.PaletteColorSpace();
    }
    velloc::TVellocMemoryStream again(bytes);
    velloc::TPNGReader checker;
    checker.CheckChunks(again);
    (void)velloc::EmbeddedColorProfile(bytes);
    return 0;
}
