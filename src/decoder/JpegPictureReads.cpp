/*
 * Loads one picture of a multi-picture JPEG through FreeImage. The whole file is read into memory,
 * the frame is checked against those bytes with velloc::SelectJPEGPicture, and FreeImage decodes
 * from a memory stream that is closed on return.
 */
#include "decoder/JpegPictureReads.h"

#include "decoder/FreeImageReads.h"
#include "engine/images/VellocMPO.h"

#include <FreeImage.h>

#include <memory>
#include <string>

namespace pagewell::decoder {

namespace {

struct TMemoryClose
{
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};

} // namespace

FIBITMAP* LoadJPEGPicture(TFileSource& file, uint32_t frame, int flags)
{
    std::string bytes;
    std::string reason;
    // A non-empty answer from SelectJPEGPicture gives nullptr, as a failed read does, and the
    // reason text is dropped.
    if (!ReadWholeFile(file, bytes, reason) || !velloc::SelectJPEGPicture(bytes, frame).empty()) {
        return nullptr;
    }
    // FreeImage only reads the memory it is given here.
    const std::unique_ptr<FIMEMORY, TMemoryClose> memory(FreeImage_OpenMemory(
        reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
    return memory ? FreeImage_LoadFromMemory(FIF_JPEG, memory.get(), flags) : nullptr;
}

} // namespace pagewell::decoder
