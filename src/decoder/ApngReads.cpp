/*
 * Composes one frame of an animated PNG file as a browser shows it, with FreeImage decoding each
 * frame. ComposeApngFrame reads the whole file, splits it into chunks, gathers the header, the
 * palette and transparency tables and each fcTL frame with its data, rebuilds each frame as a
 * still PNG for FreeImage, and paints frames from the first up to the requested one onto an RGBA
 * canvas, applying each frame's blend and dispose operations. IsAnimatedPng and ComposesApngFrame
 * decide whether a request takes this path, and WriteFramePreview turns a composed frame into BGRA
 * pixels and a preview description.
 */
#include "decoder/ApngReads.h"

#include "core/DecodeProtocol.h"
#include "decoder/FreeImageReads.h"
#include "decoder/PixelFile.h"

#include <FreeImage.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace pagewell::decoder {

namespace {

// The most bytes of a file composed here, as for the other formats the reader takes whole.
constexpr uint64_t MaxFileBytes = uint64_t{1} << 30;
// The most bytes of RGBA the canvas may take.
constexpr uint64_t MaxCanvasBytes = uint64_t{1} << 30;

// PNG stores its integers most significant byte first.
uint32_t ReadBig32(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

void AppendBig32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

struct TChunk
{
    std::string Type;
    const uint8_t* Data = nullptr;
    uint32_t Length = 0;
};

// The chunks of the file up to IEND; false when one runs past the end of the file.
bool SplitChunks(const std::vector<uint8_t>& file, std::vector<TChunk>& chunks)
{
    static constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), Signature, 8) != 0) {
        return false;
    }
    size_t at = 8;
    // Each chunk needs 12 bytes of framing (length, type, CRC); the CRC is skipped, not checked. A
    // file that ends without IEND still succeeds, and fewer than 12 trailing bytes are ignored.
    while (file.size() - at >= 12) {
        const uint32_t length = ReadBig32(file.data() + at);
        // Comparing against the bytes left after the framing avoids overflow in the sum of offset
        // and length.
        if (length > file.size() - at - 12) {
            return false;
        }
        TChunk chunk{std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4),
                     file.data() + at + 8, length};
        at += size_t{length} + 12;
        if (chunk.Type == "IEND") {
            break;
        }
        chunks.push_back(std::move(chunk));
    }
    return true;
}

// A frame: where it goes, how it is drawn and left, and its image data.
struct TFramePart
{
    uint32_t Width = 0, Height = 0, Left = 0, Top = 0;
    uint8_t Dispose = 0, Blend = 0;
    std::vector<uint8_t> Data;
};

struct TApngLayout
{
    // Points at the 13 bytes of IHDR inside the file's buffer.
    const uint8_t* Header = nullptr;
    std::vector<TChunk> Tables;
    std::vector<TFramePart> Frames;
};

// Frame sizes, offsets, dispose and blend come from the fcTL fields at bytes 4, 8, 12, 16, 24 and
// 25; an fcTL of any length but 26 is ignored.
bool GatherFrames(const std::vector<TChunk>& chunks, TApngLayout& layout, std::string& reason)
{
    bool dataSeen = false;
    bool dataIsFrame = false;
    for (const TChunk& chunk : chunks) {
        if (chunk.Type == "IHDR" && chunk.Length == 13) {
            layout.Header = chunk.Data;
        } else if (chunk.Type == "PLTE" || chunk.Type == "tRNS") {
            layout.Tables.push_back(chunk);
        } else if (chunk.Type == "fcTL" && chunk.Length == 26) {
            const uint8_t* d = chunk.Data;
            layout.Frames.push_back({ReadBig32(d + 4),
                                     ReadBig32(d + 8),
                                     ReadBig32(d + 12),
                                     ReadBig32(d + 16),
                                     d[24],
                                     d[25],
                                     {}});
        } else if (chunk.Type == "IDAT") {
            // IDAT data belongs to the animation only when exactly one fcTL came before the first
            // IDAT; otherwise the default image is skipped.
            if (!dataSeen) {
                dataIsFrame = layout.Frames.size() == 1;
                dataSeen = true;
            }
            if (dataIsFrame) {
                layout.Frames.back().Data.insert(layout.Frames.back().Data.end(), chunk.Data,
                                                 chunk.Data + chunk.Length);
            }
        } else if (chunk.Type == "fdAT" && chunk.Length > 4 && !layout.Frames.empty()) {
            // Each fdAT begins with a 4-byte sequence number, dropped here; its data joins the
            // latest fcTL frame.
            layout.Frames.back().Data.insert(layout.Frames.back().Data.end(), chunk.Data + 4,
                                             chunk.Data + chunk.Length);
        }
    }
    if (layout.Header == nullptr || layout.Frames.empty()) {
        reason = "the animated PNG file has no header or no frames";
        return false;
    }
    return true;
}

// A still PNG file of one frame: the file's header with the frame's size, its tables and the
// frame's data.
std::vector<uint8_t> FramePng(const TApngLayout& layout, const TFramePart& frame)
{
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto chunk = [&png](const char* type, const uint8_t* data, size_t length) {
        AppendBig32(png, static_cast<uint32_t>(length));
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data, data + length);
        AppendBig32(png, FreeImage_ZLibCRC32(0, png.data() + start,
                                             static_cast<DWORD>(png.size() - start)));
    };
    std::vector<uint8_t> header(layout.Header, layout.Header + 13);
    std::vector<uint8_t> size;
    AppendBig32(size, frame.Width);
    AppendBig32(size, frame.Height);
    std::copy(size.begin(), size.end(), header.begin());
    chunk("IHDR", header.data(), header.size());
    for (const TChunk& table : layout.Tables) {
        chunk(table.Type.c_str(), table.Data, table.Length);
    }
    chunk("IDAT", frame.Data.data(), frame.Data.size());
    chunk("IEND", nullptr, 0);
    return png;
}

struct MemoryClose
{
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
struct BitmapUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using Bitmap = std::unique_ptr<FIBITMAP, BitmapUnload>;

// The frame's pixels as FreeImage decodes them, in 32-bit BGRA with the palette's and tRNS's
// transparency applied; none when FreeImage cannot decode them.
Bitmap DecodeFramePixels(const TApngLayout& layout, const TFramePart& frame)
{
    std::vector<uint8_t> png = FramePng(layout, frame);
    const std::unique_ptr<FIMEMORY, MemoryClose> memory(
        FreeImage_OpenMemory(png.data(), static_cast<DWORD>(png.size())));
    if (!memory) {
        return nullptr;
    }
    // A decode of another size is refused, so Paint never reads past the bitmap's rows.
    const Bitmap decoded(FreeImage_LoadFromMemory(FIF_PNG, memory.get(), PNG_IGNOREGAMMA));
    if (!decoded || FreeImage_GetWidth(decoded.get()) != frame.Width ||
        FreeImage_GetHeight(decoded.get()) != frame.Height) {
        return nullptr;
    }
    // The 32-bit copy is a new bitmap; the decoded one is unloaded when this returns.
    return Bitmap(FreeImage_ConvertTo32Bits(decoded.get()));
}

// The canvas in RGBA, rows from the top.
struct TCanvas
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Rgba;

    // No bounds check here; ComposeApngFrame checks that each frame lies inside the canvas before
    // painting.
    uint8_t* Pixel(uint32_t x, uint32_t y) { return &Rgba[(size_t{y} * Width + x) * 4]; }
};

// The "over" operator on 8-bit samples, rounded to the nearest.
void PutOver(uint8_t* under, const uint8_t red, const uint8_t green, const uint8_t blue,
             const uint8_t alpha)
{
    // Weights are alpha x 255 for the new colour and the old alpha x (255 - alpha) for the old.
    // Red 255 at alpha 128 over opaque black gives (255 x 32640 + 32512) / 65025 = 128 and alpha
    // (65025 + 127) / 255 = 255. The sum is never zero because callers pass alpha above 0.
    const uint32_t top = uint32_t{alpha} * 255;
    const uint32_t bottom = uint32_t{under[3]} * (255 - alpha);
    const uint32_t sum = top + bottom;
    const uint8_t colour[3] = {red, green, blue};
    for (int c = 0; c < 3; ++c) {
        under[c] = static_cast<uint8_t>((colour[c] * top + under[c] * bottom + sum / 2) / sum);
    }
    under[3] = static_cast<uint8_t>((sum + 127) / 255);
}

void Paint(TCanvas& canvas, const TFramePart& frame, FIBITMAP* pixels)
{
    for (uint32_t y = 0; y < frame.Height; ++y) {
        // FreeImage stores scan lines from the bottom, so row y of the frame is scan line Height -
        // 1 - y.
        const BYTE* line = FreeImage_GetScanLine(pixels, static_cast<int>(frame.Height - 1 - y));
        for (uint32_t x = 0; x < frame.Width; ++x) {
            const BYTE* in = line + size_t{x} * 4;
            const uint8_t alpha = in[FI_RGBA_ALPHA];
            uint8_t* out = canvas.Pixel(frame.Left + x, frame.Top + y);
            // Blending over applies only to partly transparent pixels; a fully transparent one
            // leaves the canvas as it is, and an opaque one or any pixel with blend 0 replaces it.
            if (frame.Blend == 1 && alpha != 255) {
                if (alpha != 0) {
                    PutOver(out, in[FI_RGBA_RED], in[FI_RGBA_GREEN], in[FI_RGBA_BLUE], alpha);
                }
                continue;
            }
            // Fully transparent pixels are written with zero colours, so the canvas holds no
            // hidden colour under alpha 0.
            const bool shown = alpha != 0;
            out[0] = shown ? in[FI_RGBA_RED] : 0;
            out[1] = shown ? in[FI_RGBA_GREEN] : 0;
            out[2] = shown ? in[FI_RGBA_BLUE] : 0;
            out[3] = alpha;
        }
    }
}

// Dispose operation 1: the frame's rectangle becomes transparent black.
void Clear(TCanvas& canvas, const TFramePart& frame)
{
    for (uint32_t y = 0; y < frame.Height; ++y) {
        std::memset(canvas.Pixel(frame.Left, frame.Top + y), 0, size_t{frame.Width} * 4);
    }
}

// Files over 1 GiB are refused; reading starts from offset 0 whatever the position was.
bool ReadWhole(TFileSource& file, std::vector<uint8_t>& bytes)
{
    if (file.Size() > MaxFileBytes) {
        return false;
    }
    bytes.resize(static_cast<size_t>(file.Size()));
    file.Seek(0, SEEK_SET);
    return file.Read(bytes.data(), bytes.size()) == bytes.size();
}

} // namespace

// Rgb holds 3 bytes and Alpha 1 byte a pixel; each is written out as B, G, R, A.
bool WriteFramePreview(const TComposedFrame& frame, decode::TPreviewReply& preview,
                       TPixelFile& pixels, std::string& reason)
{
    const size_t count = size_t{frame.Width} * frame.Height;
    if (!pixels.Create(uint64_t{count} * 4)) {
        reason = "not enough memory for the picture";
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        uint8_t* out = pixels.Data() + i * 4;
        out[0] = frame.Rgb[i * 3 + 2];
        out[1] = frame.Rgb[i * 3 + 1];
        out[2] = frame.Rgb[i * 3];
        out[3] = frame.Alpha[i];
    }
    const bool transparent = std::any_of(frame.Alpha.begin(), frame.Alpha.end(),
                                         [](uint8_t alpha) { return alpha != 255; });
    // The frame's own samples: 8-bit colours, with alpha where any pixel is not opaque.
    preview = {frame.Width,  frame.Height,          frame.Width,
               frame.Height, transparent ? 32 : 24, transparent ? 1u : 0u};
    return true;
}

// Walks chunk headers from byte 8, just past the signature, until acTL, IDAT or IEND; only an acTL
// coming before the image data and naming more than one frame makes the file animated.
bool IsAnimatedPng(TFileSource& file)
{
    uint8_t head[8];
    file.Seek(8, SEEK_SET);
    bool animated = false;
    while (file.Read(head, 8) == 8) {
        const std::string_view type(reinterpret_cast<const char*>(head + 4), 4);
        if (type == "IDAT" || type == "IEND") {
            break;
        }
        uint8_t count[4];
        if (type == "acTL") {
            animated = file.Read(count, 4) == 4 && ReadBig32(count) > 1;
            break;
        }
        // Skips the chunk's data and its 4-byte CRC.
        file.Seek(int64_t{ReadBig32(head)} + 4, SEEK_CUR);
    }
    // The file is rewound in every case, so the caller can read it from the start.
    file.Seek(0, SEEK_SET);
    return animated;
}

bool ComposesApngFrame(TFileSource& file, uint32_t& frame)
{
    // A request for the default picture uses frame 0 and the ordinary decoding, not composing.
    if (frame == decode::DefaultPictureFrame) {
        frame = 0;
        return false;
    }
    return IsAnimatedPng(file);
}

bool ComposeApngFrame(TFileSource& file, uint32_t frame, TComposedFrame& picture,
                      std::string& reason)
{
    std::vector<uint8_t> bytes;
    std::vector<TChunk> chunks;
    if (!ReadWhole(file, bytes) || !SplitChunks(bytes, chunks)) {
        reason = "the animated PNG file cannot be read";
        return false;
    }
    TApngLayout layout;
    if (!GatherFrames(chunks, layout, reason)) {
        return false;
    }
    TCanvas canvas{ReadBig32(layout.Header), ReadBig32(layout.Header + 4), {}};
    // The canvas is held to 2^28 pixels, 1 GiB of RGBA; a missing frame is named counting from 1.
    if (canvas.Width == 0 || canvas.Height == 0 ||
        uint64_t{canvas.Width} * canvas.Height > MaxCanvasBytes / 4 ||
        frame >= layout.Frames.size()) {
        reason = "the animated PNG file has no frame " + std::to_string(uint64_t{frame} + 1);
        return false;
    }
    canvas.Rgba.assign(size_t{canvas.Width} * canvas.Height * 4, 0);
    std::optional<std::vector<uint8_t>> saved;
    // Frames are painted in order up to the requested one; its own disposal is never applied,
    // since it is the picture shown.
    for (uint32_t i = 0; i <= frame; ++i) {
        const TFramePart& part = layout.Frames[i];
        if (part.Width == 0 || part.Height == 0 ||
            uint64_t{part.Left} + part.Width > canvas.Width ||
            uint64_t{part.Top} + part.Height > canvas.Height) {
            reason = "a frame of the animated PNG file lies outside its canvas";
            return false;
        }
        const Bitmap pixels = DecodeFramePixels(layout, part);
        if (!pixels) {
            reason = "FreeImage cannot decode frame " + std::to_string(uint64_t{i} + 1);
            return false;
        }
        // Restoring to the previous picture needs the canvas as it was; for the first frame
        // that is the empty canvas.
        if (part.Dispose == 2 && i < frame) {
            // A copy is made only when a later frame will need it; before the first frame the
            // canvas is still all zeros.
            saved = i == 0 ? std::vector<uint8_t>(canvas.Rgba.size(), 0) : canvas.Rgba;
        }
        Paint(canvas, part, pixels.get());
        if (i == frame) {
            break;
        }
        // Dispose 1 clears the frame's area; dispose 2 brings back the canvas as it was before
        // this frame was painted.
        if (part.Dispose == 1) {
            Clear(canvas, part);
        } else if (part.Dispose == 2 && saved) {
            canvas.Rgba = std::move(*saved);
            saved.reset();
        }
    }
    // The RGBA canvas is split into separate colour and alpha planes for the caller.
    picture.Width = canvas.Width;
    picture.Height = canvas.Height;
    const size_t count = size_t{canvas.Width} * canvas.Height;
    picture.Rgb.resize(count * 3);
    picture.Alpha.resize(count);
    for (size_t i = 0; i < count; ++i) {
        std::copy_n(&canvas.Rgba[i * 4], 3, &picture.Rgb[i * 3]);
        picture.Alpha[i] = canvas.Rgba[i * 4 + 3];
    }
    return true;
}

} // namespace pagewell::decoder
