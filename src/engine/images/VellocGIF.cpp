#include "engine/images/VellocGIF.h"

#include "engine/images/VellocBitmap.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

namespace velloc {

// The logical screen as it is being drawn: its colours, and in a viewer's walk how much of each
// pixel a frame has covered (0 where the screen is still transparent, 255 where it is drawn).
struct TGIFScreen
{
    TVellocBitmap Colors;
    TVellocBitmap Coverage;

    bool Covers() const { return Coverage.Width() != 0; }
};

namespace {

// The bytes giflib reads through its input function.
struct TGIFSource
{
    std::string_view Bytes;
    size_t Position = 0;
};

int ReadGIFBytes(GifFileType* gif, GifByteType* buffer, int count)
{
    auto& source = *static_cast<TGIFSource*>(gif->UserData);
    const size_t n =
        std::min(static_cast<size_t>(std::max(count, 0)), source.Bytes.size() - source.Position);
    std::memcpy(buffer, source.Bytes.data() + source.Position, n);
    source.Position += n;
    return static_cast<int>(n);
}

struct GIFClose
{
    void operator()(GifFileType* gif) const
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};
using GIFFile = std::unique_ptr<GifFileType, GIFClose>;

std::string GIFError(const char* what, int code)
{
    const char* text = GifErrorString(code);
    return std::string(what) + (text != nullptr ? std::string(": ") + text : std::string());
}

// The rows of an interlaced block come in four passes: every 8th row from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1.
std::vector<int> RowOrder(int height, bool interlaced)
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(height));
    if (!interlaced) {
        for (int y = 0; y < height; ++y) {
            rows.push_back(y);
        }
        return rows;
    }
    constexpr int Starts[4] = {0, 4, 2, 1};
    constexpr int Steps[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        for (int y = Starts[pass]; y < height; y += Steps[pass]) {
            rows.push_back(y);
        }
    }
    return rows;
}

void FillWith(TVellocBitmap& canvas, const GifColorType& colour)
{
    for (uint32_t y = 0; y < canvas.Height(); ++y) {
        char* row = canvas.Row(y);
        for (uint32_t x = 0; x < canvas.Width(); ++x) {
            row[x * 3] = static_cast<char>(colour.Red);
            row[x * 3 + 1] = static_cast<char>(colour.Green);
            row[x * 3 + 2] = static_cast<char>(colour.Blue);
        }
    }
}

// Draws one decoded row of a block onto the screen, cut to it; indices outside the table are
// black, and the transparent index (when not negative) leaves the screen as it is.
void DrawRow(TGIFScreen& screen, const std::vector<GifPixelType>& line, int left, int top,
             const ColorMapObject* table, int transparent)
{
    TVellocBitmap& canvas = screen.Colors;
    if (top < 0 || static_cast<uint32_t>(top) >= canvas.Height()) {
        return;
    }
    char* row = canvas.Row(static_cast<uint32_t>(top));
    char* covered = screen.Covers() ? screen.Coverage.Row(static_cast<uint32_t>(top)) : nullptr;
    for (size_t i = 0; i < line.size(); ++i) {
        const int64_t x = int64_t{left} + static_cast<int64_t>(i);
        if (x < 0 || x >= canvas.Width() || line[i] == transparent) {
            continue;
        }
        GifColorType colour{0, 0, 0};
        if (table != nullptr && line[i] < table->ColorCount) {
            colour = table->Colors[line[i]];
        }
        row[x * 3] = static_cast<char>(colour.Red);
        row[x * 3 + 1] = static_cast<char>(colour.Green);
        row[x * 3 + 2] = static_cast<char>(colour.Blue);
        if (covered != nullptr) {
            covered[x] = static_cast<char>(0xFF);
        }
    }
}

// Clears a block's area, cut to the screen, back to transparent black: browsers show the page
// beneath there, not the file's background colour index.
void ClearArea(TGIFScreen& screen, const GifImageDesc& area)
{
    const int64_t right = std::min<int64_t>(int64_t{area.Left} + area.Width, screen.Colors.Width());
    const int64_t bottom =
        std::min<int64_t>(int64_t{area.Top} + area.Height, screen.Colors.Height());
    for (int64_t y = std::max(area.Top, 0); y < bottom; ++y) {
        char* row = screen.Colors.Row(static_cast<uint32_t>(y));
        char* covered = screen.Coverage.Row(static_cast<uint32_t>(y));
        for (int64_t x = std::max(area.Left, 0); x < right; ++x) {
            row[x * 3] = row[x * 3 + 1] = row[x * 3 + 2] = 0;
            covered[x] = 0;
        }
    }
}

// Whether any pixel of the screen was left transparent.
bool AnyUncovered(const TVellocBitmap& coverage)
{
    return coverage.Samples().find('\0') != std::string::npos;
}

// Steps over an extension's sub-blocks; false when the data breaks off. A graphic control
// extension is read into control.
bool ReadExtension(GifFileType* gif, GraphicsControlBlock& control)
{
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
        return false;
    }
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4) {
        DGifExtensionToGCB(block[0], block + 1, &control);
    }
    while (block != nullptr) {
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
            return false;
        }
    }
    return true;
}

// Steps over a block's compressed pixels without decoding them.
bool SkipImageData(GifFileType* gif)
{
    int codeSize = 0;
    GifByteType* block = nullptr;
    if (DGifGetCode(gif, &codeSize, &block) == GIF_ERROR) {
        return false;
    }
    while (block != nullptr) {
        if (DGifGetCodeNext(gif, &block) == GIF_ERROR) {
            return false;
        }
    }
    return true;
}

GraphicsControlBlock NoGraphicControl()
{
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    return control;
}

// The block drawn last, kept until the next one is drawn, when a viewer disposes of it.
struct TDrawnBlock
{
    GifImageDesc Area{};
    int Disposal = DISPOSAL_UNSPECIFIED;
    // The screen before the block, for DISPOSE_PREVIOUS.
    std::optional<TGIFScreen> Before;
};

void Dispose(TGIFScreen& screen, TDrawnBlock& drawn)
{
    if (drawn.Disposal == DISPOSE_BACKGROUND) {
        ClearArea(screen, drawn.Area);
    } else if (drawn.Disposal == DISPOSE_PREVIOUS && drawn.Before) {
        screen = std::move(*drawn.Before);
    }
}

std::string FrameNumberText(uint32_t frame)
{
    return std::to_string(uint64_t{frame} + 1);
}

} // namespace

// What a walk over the blocks draws: every block as stored, or the blocks up to one frame as a
// viewer shows them.
struct TPDFGIFDecoder::TWalk
{
    std::optional<uint32_t> Frame;
};

bool TPDFGIFDecoder::fail(std::string reason)
{
    m_FailureReason = std::move(reason);
    return false;
}

bool TPDFGIFDecoder::Decode(std::string_view file, TVellocBitmap& canvas)
{
    TGIFScreen screen;
    const bool drawn = draw(file, TWalk{}, screen);
    canvas = std::move(screen.Colors);
    return drawn;
}

bool TPDFGIFDecoder::DecodeFrame(std::string_view file, uint32_t frame, TVellocBitmap& canvas,
                                 TVellocBitmap& coverage)
{
    TGIFScreen screen;
    const bool drawn = draw(file, TWalk{frame}, screen);
    canvas = std::move(screen.Colors);
    coverage =
        drawn && AnyUncovered(screen.Coverage) ? std::move(screen.Coverage) : TVellocBitmap();
    return drawn;
}

uint32_t TPDFGIFDecoder::CountFrames(std::string_view file)
{
    TGIFSource source{file};
    int error = 0;
    const GIFFile gif(DGifOpen(&source, ReadGIFBytes, &error));
    if (!gif) {
        return 0;
    }
    uint32_t blocks = 0;
    GraphicsControlBlock control = NoGraphicControl();
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE) {
            break;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), control)) {
                break;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) == GIF_ERROR ||
            gif->Image.Width <= 0 || gif->Image.Height <= 0) {
            break;
        }
        ++blocks;
        if (!SkipImageData(gif.get())) {
            break;
        }
    }
    return blocks;
}

bool TPDFGIFDecoder::draw(std::string_view file, const TWalk& walk, TGIFScreen& screen)
{
    m_FailureReason.clear();
    m_Warnings.clear();
    TGIFSource source{file};
    int error = 0;
    const GIFFile gif(DGifOpen(&source, ReadGIFBytes, &error));
    if (!gif) {
        return fail(GIFError("damaged GIF file", error));
    }
    const auto width = static_cast<uint32_t>(std::max(gif->SWidth, 0));
    const auto height = static_cast<uint32_t>(std::max(gif->SHeight, 0));
    if (width == 0 || height == 0) {
        return fail("the GIF logical screen has no size");
    }
    if (!TVellocBitmap::SizeAllowed(width, height, TBitmapLayout::RGB)) {
        return fail("image too large");
    }
    const bool asViewer = walk.Frame.has_value();
    const ColorMapObject* global = gif->SColorMap;
    screen.Colors = TVellocBitmap(width, height, TBitmapLayout::RGB);
    if (asViewer) {
        // A viewer's screen starts transparent, whatever background colour the file names.
        screen.Coverage = TVellocBitmap(width, height, TBitmapLayout::Gray);
    } else {
        const GifColorType white{255, 255, 255};
        FillWith(screen.Colors, global != nullptr && gif->SBackGroundColor < global->ColorCount
                                    ? global->Colors[gif->SBackGroundColor]
                                    : white);
    }
    GraphicsControlBlock control = NoGraphicControl();
    TDrawnBlock previous;
    uint32_t blocks = 0;
    bool drewBlock = false;
    bool reachedFrame = false;
    std::string damage;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) {
            break;
        }
        if (record == TERMINATE_RECORD_TYPE) {
            break;
        }
        if (record == EXTENSION_RECORD_TYPE) {
            if (!ReadExtension(gif.get(), control)) {
                break;
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif.get()) == GIF_ERROR) {
            break;
        }
        const GifImageDesc& block = gif->Image;
        if (block.Width <= 0 || block.Height <= 0) {
            break;
        }
        // Such a block cannot be right, and decoding it would take time for nothing.
        if (static_cast<uint32_t>(block.Width) > width ||
            static_cast<uint32_t>(block.Height) > height) {
            damage = "a GIF frame of " + std::to_string(block.Width) + " x " +
                     std::to_string(block.Height) +
                     " pixels is larger than its logical screen of " + std::to_string(width) +
                     " x " + std::to_string(height);
            break;
        }
        if (asViewer) {
            reachedFrame = blocks == *walk.Frame;
            Dispose(screen, previous);
            previous = TDrawnBlock{block, control.DisposalMode, std::nullopt};
            if (control.DisposalMode == DISPOSE_PREVIOUS && blocks < *walk.Frame) {
                previous.Before = screen;
            }
        }
        // A block's own table stands for that block; the others use the global one.
        const ColorMapObject* table = block.ColorMap != nullptr ? block.ColorMap : global;
        const int transparent = asViewer ? control.TransparentColor : NO_TRANSPARENT_COLOR;
        control = NoGraphicControl();
        std::vector<GifPixelType> line(static_cast<size_t>(block.Width));
        bool complete = true;
        for (const int y : RowOrder(block.Height, block.Interlace)) {
            if (DGifGetLine(gif.get(), line.data(), block.Width) == GIF_ERROR) {
                complete = false;
                break;
            }
            DrawRow(screen, line, block.Left, block.Top + y, table, transparent);
            drewBlock = true;
        }
        if (!complete) {
            damage = asViewer ? "the GIF data breaks off inside frame " + FrameNumberText(blocks)
                              : "the GIF data breaks off inside an image block";
            break;
        }
        if (asViewer && blocks == *walk.Frame) {
            return true;
        }
        ++blocks;
    }
    if (asViewer && (!reachedFrame || !drewBlock)) {
        // The frame was never reached: what lies on the screen is an earlier picture.
        return fail(!damage.empty() ? damage
                                    : "the GIF file has no frame " + FrameNumberText(*walk.Frame));
    }
    if (!drewBlock) {
        if (!damage.empty()) {
            return fail(damage);
        }
        return fail(gif->Error != 0 ? GIFError("no image in the GIF file", gif->Error)
                                    : "no image in the GIF file");
    }
    if (!damage.empty()) {
        m_Warnings.push_back(std::move(damage));
    }
    return true;
}

} // namespace velloc
