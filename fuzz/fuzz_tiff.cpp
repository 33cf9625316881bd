// The TIFF directory reader and the XObject builder: the file is read, and a page (chosen by
// the first byte) is loaded into a document, which builds its XObject when the page is usable.
#include "FuzzSupport.h"
#include "engine/images/VellocTIFF.h"
#include "engine/pdf/VellocDocument.h"
#include "engine/support/VellocStream.h"

#include <exception>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) {
        return -1;
    }
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (pagewell::fuzz::TiffTooLarge(bytes)) {
        return -1;
    }
    velloc::TPDFTIFF tiff;
    tiff.Read(bytes);
    velloc::TPDFDocument document;
    velloc::TVellocMemoryStream stream(bytes);
    // Exceptions (a bitmap beyond its memory limit) end a load as they do in the facade.
    try {
        document.AddImageFromStream(stream, data[0] % 4, data[0] >> 7);
    } catch (const std::exception&) {
    }
    return 0;
}
