#include "decoder/JpegPictureReads.h"

#include "decoder/FreeImageReads.h"
#include "engine/images/VellocMPO.h"

#include <FreeImage.h>

#include <memory>
#include <string>

namespace pagewell::decoder {

namespace {

// Files past this size are not read into memory, as for the other whole-file readers.
constexpr uint64_t FileSizeLimit = uint64_t{1} << 30;

struct TMemoryClose
{
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};

} // namespace

FIBITMAP* LoadJPEGPicture(TFileSource& file, uint32_t frame, int flags)
{
    if (file.Size() > FileSizeLimit) {
        return nullptr;
    }
    std::string bytes(static_cast<size_t>(file.Size()), '\0');
    file.Seek(0, SEEK_SET);
    if (file.Read(bytes.data(), bytes.size()) != bytes.size() ||
        !velloc::SelectJPEGPicture(bytes, frame).empty()) {
        return nullptr;
    }
    // FreeImage only reads the memory it is given here.
    const std::unique_ptr<FIMEMORY, TMemoryClose> memory(FreeImage_OpenMemory(
        reinterpret_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size())));
    return memory ? FreeImage_LoadFromMemory(FIF_JPEG, memory.get(), flags) : nullptr;
}

} // namespace pagewell::decoder
