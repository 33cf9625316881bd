// The whole import of a file into a document, as LoadImageFile does it after opening the file:
// format detection, the check, and the build for PNG, JPEG, TIFF, GIF and BMP, and of an
// animation's second frame. The last byte gives the load option (-1 to 6).
#include "FuzzSupport.h"
#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocDocument.h"
#include "engine/support/VellocStream.h"

#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) {
        return -1;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size - 1);
    using namespace pagewell::fuzz;
    if (PngTooLarge(bytes) || GifTooLarge(bytes) || TiffTooLarge(bytes) || BmpTooLarge(bytes)) {
        return -1;
    }
    const int32_t option = static_cast<int32_t>(data[size - 1] % 8) - 1;
    // Exceptions end a check or a load as they do in the facade.
    try {
        velloc::TVellocMemoryStream check(bytes);
        std::string reason;
        velloc::CheckImageStream(check, option, reason);
    } catch (const std::exception&) {
    }
    try {
        velloc::TPDFDocument document;
        velloc::TVellocMemoryStream stream(bytes);
        document.AddImageFromStream(stream, option, 1);
    } catch (const std::exception&) {
    }
    // The second frame of an animation, composed over the first (GIF and animated PNG).
    try {
        velloc::TPDFDocument document;
        velloc::TVellocMemoryStream stream(bytes);
        document.AddImageFromStream(stream, option, 1, nullptr, nullptr, 1u);
    } catch (const std::exception&) {
    }
    return 0;
}
