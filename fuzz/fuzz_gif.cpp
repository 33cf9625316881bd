// The GIF decoder, drawing every image block onto the logical screen, and a frame as a browser
// shows it.
#include "FuzzSupport.h"
#include "engine/images/VellocBitmap.h"
#include "engine/images/VellocGIF.h"

#include <exception>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (pagewell::fuzz::GifTooLarge(bytes)) {
        return -1;
    }
    velloc::TVellocBitmap canvas;
    velloc::TPDFGIFDecoder decoder;
    try {
        decoder.Decode(bytes, canvas);
    } catch (const std::exception&) {
    }
    // The second frame as a browser shows it, over a screen that starts transparent.
    try {
        velloc::TVellocBitmap coverage;
        decoder.DecodeFrame(bytes, 1, canvas, coverage);
    } catch (const std::exception&) {
    }
    return 0;
}
