/*
 * Codes 1-bit rows as CCITT Group 4 fax data and back by passing them through libtiff as a
 * one-strip TIFF file held in memory. The callbacks give libtiff read, write, seek and size over a
 * TMemoryTiff whose Limit caps how far it grows, and NoteMessage records every libtiff error or
 * warning on a handle so that the result can be rejected. EncodeGroup4 writes the rows as an
 * encoded strip and copies the coded strip out of the file. DecodeGroup4 wraps raw data in a new
 * file with the same tags, reopens that file for reading and decodes the strip.
 * Group4DecodeParmsText gives the matching PDF filter parameters.
 */
#include "engine/support/VellocGroup4.h"

#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace velloc {

namespace {

// A TIFF file in memory for libtiff, which the codec reads and writes through. Writes that
// would take it past its limit fail, so that coding that grows too large stops early.
struct TMemoryTiff
{
    // The file's contents, which grow only through WriteMemory.
    std::string Bytes;
    uint64_t Position = 0;
    // Writes and seeks that would end past this offset fail.
    uint64_t Limit = 0;
};

TMemoryTiff& FileOf(thandle_t handle)
{
    return *static_cast<TMemoryTiff*>(handle);
}

// Returns 0 at or past the end; otherwise it copies what remains, up to size. With 10 bytes left
// and a size of 16, it copies 10.
tmsize_t ReadMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    TMemoryTiff& file = FileOf(handle);
    if (size <= 0 || file.Position >= file.Bytes.size()) {
        return 0;
    }
    const uint64_t count =
        std::min<uint64_t>(static_cast<uint64_t>(size), file.Bytes.size() - file.Position);
    std::memcpy(buffer, file.Bytes.data() + file.Position, static_cast<size_t>(count));
    file.Position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t WriteMemory(thandle_t handle, void* buffer, tmsize_t size)
{
    TMemoryTiff& file = FileOf(handle);
    // A write that would end past Limit returns 0, which libtiff sees as a failed write. Growth
    // within the limit resizes Bytes, so a gap left by a seek past the end is filled with zero
    // bytes.
    if (size < 0 || file.Position + static_cast<uint64_t>(size) > file.Limit) {
        return 0;
    }
    const uint64_t end = file.Position + static_cast<uint64_t>(size);
    if (end > file.Bytes.size()) {
        file.Bytes.resize(static_cast<size_t>(end));
    }
    std::memcpy(file.Bytes.data() + file.Position, buffer, static_cast<size_t>(size));
    file.Position = end;
    return size;
}

toff_t SeekMemory(thandle_t handle, toff_t offset, int whence)
{
    TMemoryTiff& file = FileOf(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) {
        base = file.Position;
    } else if (whence == SEEK_END) {
        base = file.Bytes.size();
    }
    // A seek may go past the current end but not past Limit; an offset larger than the limit is
    // refused before it is added.
    if (offset > file.Limit || base + offset > file.Limit) {
        return static_cast<toff_t>(-1);
    }
    file.Position = base + offset;
    return file.Position;
}

// Closing does nothing because the TMemoryTiff belongs to the caller; its bytes are still read
// after TIFFClose.
int CloseMemory(thandle_t)
{
    return 0;
}

toff_t SizeOfMemory(thandle_t handle)
{
    return FileOf(handle).Bytes.size();
}

// Returning 0 means mapping is refused, so libtiff reads through ReadMemory instead.
int MapNothing(thandle_t, void**, toff_t*)
{
    return 0;
}

void UnmapNothing(thandle_t, void*, toff_t) {}

// What libtiff reported on one handle: the first message, kept for the reason. Warnings count
// too, since the decoder warns of data that ends early or rows of the wrong length.
struct TTiffMessages
{
    bool Any = false;
    std::string First;
};

// Only the first message is formatted, cut to 255 characters; later messages leave just Any set.
int NoteMessage(TIFF*, void* userData, const char*, const char* format, va_list arguments)
{
    auto& messages = *static_cast<TTiffMessages*>(userData);
    if (!messages.Any) {
        messages.Any = true;
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        messages.First = text;
    }
    // Handled here: libtiff's process-wide handlers print nothing.
    return 1;
}

struct TTiffCloser
{
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
using TTiff = std::unique_ptr<TIFF, TTiffCloser>;

TTiff OpenMemoryTiff(TMemoryTiff& file, const char* mode, TTiffMessages& messages)
{
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (options == nullptr) {
        return nullptr;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options, NoteMessage, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options, NoteMessage, &messages);
    // Rewinds first, because DecodeGroup4 writes the file through one handle and then reads it
    // through another.
    file.Position = 0;
    TTiff tiff(TIFFClientOpenExt("fax", mode, &file, ReadMemory, WriteMemory, SeekMemory,
                                 CloseMemory, SizeOfMemory, MapNothing, UnmapNothing, options));
    TIFFOpenOptionsFree(options);
    return tiff;
}

// The tags of a one-strip page of fax-coded rows. Coding takes 0 bits for white runs, which
// the photometric tag says; the bits are never turned round by libtiff.
bool SetFaxPageTags(TIFF* tiff, uint32_t width, uint32_t height)
{
    // The chain stops at the first tag libtiff refuses. A ROWSPERSTRIP equal to the height puts
    // the whole page in strip 0, which both coders rely on.
    return TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width) != 0 &&
           TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height) != 0 &&
           TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 1) != 0 &&
           TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1) != 0 &&
           TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height) != 0 &&
           TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) != 0 &&
           TIFFSetField(tiff, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) != 0 &&
           TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) != 0 &&
           TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) != 0;
}

uint64_t RowBytes(uint32_t width)
{
    // Rows are padded to whole bytes, so a width of 10 takes 2 bytes.
    return (uint64_t{width} + 7) / 8;
}

// Whether more samples are 1 than 0, the bits past the width left out.
bool MostSamplesAreOne(std::string_view rows, uint32_t width, uint32_t height)
{
    const auto rowBytes = static_cast<size_t>(RowBytes(width));
    // Keeps only the bits of the last byte that lie within the width. A width of 10 gives a shift
    // of (8 - 2) % 8 = 6 and the mask 0xC0; a width that is a multiple of 8 gives the mask 0xFF.
    const auto lastMask = static_cast<uint8_t>(0xFF << ((8 - width % 8) % 8));
    uint64_t ones = 0;
    for (uint32_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint8_t*>(rows.data()) + size_t{y} * rowBytes;
        for (size_t i = 0; i + 1 < rowBytes; ++i) {
            ones += static_cast<uint64_t>(std::popcount(row[i]));
        }
        ones += static_cast<uint64_t>(
            std::popcount(static_cast<uint8_t>(row[rowBytes - 1] & lastMask)));
    }
    // An exact tie does not count as most. For a width of 10 and a height of 1, 6 ones give 12 >
    // 10, which is true.
    return ones * 2 > uint64_t{width} * height;
}

void InvertBits(std::string& bytes)
{
    for (char& byte : bytes) {
        byte = static_cast<char>(~static_cast<uint8_t>(byte));
    }
}

bool SizeCodable(uint32_t width, uint32_t height)
{
    // Refuses a zero width or height. It also bounds RowBytes(width) * height before both coders
    // cast that product to size_t.
    return width != 0 && height != 0 && RowBytes(width) * height <= MaxGroup4RowsSize;
}

// Room for the TIFF header and directory around the strip.
constexpr uint64_t TiffOverhead = 4096;

} // namespace

std::optional<TGroup4Data> EncodeGroup4(std::string_view rows, uint32_t width, uint32_t height,
                                        uint64_t limit)
{
    // Rows are refused if there are too few bytes; bytes past RowBytes(width) * height are
    // ignored.
    if (!SizeCodable(width, height) || rows.size() < RowBytes(width) * height) {
        return std::nullopt;
    }
    const auto size = static_cast<size_t>(RowBytes(width) * height);
    TGroup4Data result;
    std::string samples(rows.substr(0, size));
    // White runs are coded as 0 bits; the decoder gives them back as 0 with BlackIs1 and as 1
    // without it.
    result.BlackIs1 = !MostSamplesAreOne(samples, width, height);
    // Inverting when most samples are 1 makes the more common value always code as white (0); an
    // all-ones page becomes all zeros with BlackIs1 false.
    if (!result.BlackIs1) {
        InvertBits(samples);
    }
    TMemoryTiff file;
    // The file may exceed the limit by TiffOverhead for its header and directory; the strip itself
    // is held to the limit below.
    file.Limit = limit + TiffOverhead;
    TTiffMessages messages;
    TTiff tiff = OpenMemoryTiff(file, "w", messages);
    if (!tiff || !SetFaxPageTags(tiff.get(), width, height) ||
        TIFFWriteEncodedStrip(tiff.get(), 0, samples.data(), static_cast<tmsize_t>(size)) < 0) {
        return std::nullopt;
    }
    // The coded strip is found by its offset and byte count in the memory file and copied out; the
    // rest of the TIFF is dropped.
    const uint64_t offset = TIFFGetStrileOffset(tiff.get(), 0);
    const uint64_t count = TIFFGetStrileByteCount(tiff.get(), 0);
    // Any libtiff message, an empty strip, a strip reaching the limit or one lying past the
    // written bytes means failure; with a limit of 1000, a count of 1000 is refused.
    if (messages.Any || count == 0 || count >= limit || offset + count > file.Bytes.size()) {
        return std::nullopt;
    }
    result.Bytes = file.Bytes.substr(static_cast<size_t>(offset), static_cast<size_t>(count));
    return result;
}

std::optional<std::string> DecodeGroup4(std::string_view data, uint32_t width, uint32_t height,
                                        bool blackIs1, std::string& reason)
{
    if (!SizeCodable(width, height)) {
        reason = "the fax-coded image has no size or is too large";
        return std::nullopt;
    }
    if (data.empty()) {
        reason = "the fax-coded image has no data";
        return std::nullopt;
    }
    // The data goes into a TIFF file of one strip, which libtiff then decodes.
    TMemoryTiff file;
    file.Limit = data.size() + TiffOverhead;
    TTiffMessages messages;
    {
        TTiff writer = OpenMemoryTiff(file, "w", messages);
        std::string strip(data);
        if (!writer || !SetFaxPageTags(writer.get(), width, height) ||
            TIFFWriteRawStrip(writer.get(), 0, strip.data(), static_cast<tmsize_t>(strip.size())) <
                0 ||
            TIFFWriteDirectory(writer.get()) == 0) {
            reason = "the fax-coded image cannot be wrapped for decoding";
            return std::nullopt;
        }
    }
    // One messages object collects messages from both handles, so a warning raised while wrapping
    // also fails the decode.
    TTiff tiff = OpenMemoryTiff(file, "r", messages);
    const auto size = static_cast<size_t>(RowBytes(width) * height);
    std::string rows(size, '\0');
    const tmsize_t got =
        tiff ? TIFFReadEncodedStrip(tiff.get(), 0, rows.data(), static_cast<tmsize_t>(size)) : -1;
    // A failed open (got -1), a short read or any message rejects the data; the reason adds the
    // first libtiff message in parentheses.
    if (messages.Any || got != static_cast<tmsize_t>(size)) {
        reason = "the fax-coded data is damaged" +
                 (messages.First.empty() ? std::string() : " (" + messages.First + ")");
        return std::nullopt;
    }
    // Decoded white is 0; without BlackIs1 the rows are inverted so that white comes back as 1,
    // which undoes the encoder's inversion.
    if (!blackIs1) {
        InvertBits(rows);
    }
    return rows;
}

std::string Group4DecodeParmsText(uint32_t width, uint32_t height, bool blackIs1)
{
    // K -1 selects pure two-dimensional coding in the PDF CCITTFaxDecode filter, and BlackIs1 is
    // written only when true. For example, (10, 2, false) gives "<< /K -1 /Columns 10 /Rows 2 >>".
    return "<< /K -1 /Columns " + std::to_string(width) + " /Rows " + std::to_string(height) +
           (blackIs1 ? " /BlackIs1 true >>" : " >>");
}

} // namespace velloc
