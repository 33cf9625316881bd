#include "decoder/FreeImageReads.h"

#include "core/PackedSample.h"
#include "decoder/ApngReads.h"
#include "decoder/JpegPictureReads.h"
#include "decoder/OpenJpegReads.h"
#include "decoder/TiffReads.h"

#include <FreeImage.h>
#include <tiffio.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>

#if FREEIMAGE_COLORORDER != FREEIMAGE_COLORORDER_BGR
#error "The preview hands FreeImage's 32-bit pixels on as B, G, R, A bytes"
#endif

namespace pagewell::decoder {

namespace {

// --- FreeImage on a TFileSource ---

// fread's contract: whole items read; the position moves by every byte read.
unsigned DLL_CALLCONV ReadItems(void* buffer, unsigned size, unsigned count, fi_handle handle)
{
    if (size == 0) {
        return 0;
    }
    const size_t read =
        static_cast<TFileSource*>(handle)->Read(buffer, static_cast<size_t>(size) * count);
    return static_cast<unsigned>(read / size);
}

unsigned DLL_CALLCONV WriteNothing(void*, unsigned, unsigned, fi_handle)
{
    return 0;
}

int DLL_CALLCONV SeekTo(fi_handle handle, long offset, int origin)
{
    return static_cast<TFileSource*>(handle)->Seek(offset, origin) ? 0 : -1;
}

long DLL_CALLCONV TellPosition(fi_handle handle)
{
    return static_cast<long>(static_cast<TFileSource*>(handle)->Tell());
}

FreeImageIO SourceIO()
{
    return FreeImageIO{ReadItems, WriteNothing, SeekTo, TellPosition};
}

struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

struct FreeImageCloseMulti
{
    void operator()(FIMULTIBITMAP* bitmap) const { FreeImage_CloseMultiBitmap(bitmap, 0); }
};
using FreeImageMultiBitmap = std::unique_ptr<FIMULTIBITMAP, FreeImageCloseMulti>;

// Every read starts at the file's first byte, whatever the one before left behind.
FREE_IMAGE_FORMAT FormatOf(TFileSource& file)
{
    FreeImageIO io = SourceIO();
    file.Seek(0, SEEK_SET);
    return FreeImage_GetFileTypeFromHandle(&io, &file, 0);
}

FreeImageBitmap Load(TFileSource& file, FREE_IMAGE_FORMAT format, int flags)
{
    FreeImageIO io = SourceIO();
    file.Seek(0, SEEK_SET);
    return FreeImageBitmap(FreeImage_LoadFromHandle(format, &io, &file, flags));
}

constexpr const char* UnknownTypeReason = "the file is not an image of a type the reader knows";
constexpr const char* HeaderReason = "the image reader cannot read the image's header";

// FreeImage gives a TIFF file without resolution tags 300 dpi of its own; such a file names no
// resolution, so the directions whose tag is missing get none (and the page then 72 dpi, as for
// every other format). The first directory is the page that is measured.
void KeepOnlyTaggedTIFFResolution(TFileSource& file, decode::TMeasureReply& measure)
{
    TTiffMessages messages;
    const TTiffFile tiff = OpenTiffSource(file, messages);
    if (!tiff) {
        return;
    }
    float resolution = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &resolution) == 0) {
        measure.DotsPerMeterX = 0;
    }
    if (TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &resolution) == 0) {
        measure.DotsPerMeterY = 0;
    }
}

// --- the GIF block walk ---

constexpr uint8_t GifImageDescriptor = 0x2C;
constexpr uint8_t GifExtension = 0x21;
constexpr uint8_t GifTrailer = 0x3B;
// In the packed byte of the screen and of an image descriptor: a colour table follows, of
// 2 << (packed & 7) entries of three bytes.
constexpr uint8_t GifColorTableFollows = 0x80;

bool ReadByte(TFileSource& in, uint8_t& byte)
{
    return in.Read(&byte, 1) == 1;
}

bool ReadBytes(TFileSource& in, uint8_t* bytes, size_t count)
{
    return in.Read(bytes, count) == count;
}

void SkipColorTable(TFileSource& in, uint8_t packed)
{
    if ((packed & GifColorTableFollows) != 0) {
        in.Seek(3 * (2 << (packed & 7)), SEEK_CUR);
    }
}

// Data sub-blocks: a length byte and that many bytes, until a length of 0.
bool SkipSubBlocks(TFileSource& in)
{
    uint8_t length = 0;
    if (!ReadByte(in, length)) {
        return false;
    }
    while (length != 0) {
        in.Seek(length, SEEK_CUR);
        if (!ReadByte(in, length)) {
            return false;
        }
    }
    return true;
}

uint32_t LittleEndian16(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8);
}

// FreeImage's GIF reader has no header-only mode. Before it decodes, it walks every block up to
// the trailer and gives up on a block it does not know or on a file that ends before the
// trailer; then it makes a bitmap of the first frame's size, at 72 dpi. The same walk here
// skips the pixel data.
std::optional<decode::TMeasureReply> MeasureGifFrame(TFileSource& in)
{
    in.Seek(0, SEEK_SET);
    uint8_t signature[6];
    if (!ReadBytes(in, signature, sizeof signature) ||
        (std::memcmp(signature, "GIF87a", 6) != 0 && std::memcmp(signature, "GIF89a", 6) != 0)) {
        return std::nullopt;
    }
    // Width, height, packed byte, background colour index, aspect ratio.
    uint8_t screen[7];
    if (!ReadBytes(in, screen, sizeof screen)) {
        return std::nullopt;
    }
    SkipColorTable(in, screen[4]);
    std::optional<decode::TMeasureReply> firstFrame;
    for (;;) {
        uint8_t block = 0;
        if (!ReadByte(in, block)) {
            return std::nullopt;
        }
        if (block == GifTrailer) {
            break;
        }
        if (block == GifImageDescriptor) {
            // Left, top, width, height, packed byte; then the LZW code size before the data.
            uint8_t descriptor[9];
            if (!ReadBytes(in, descriptor, sizeof descriptor)) {
                return std::nullopt;
            }
            if (!firstFrame) {
                firstFrame = decode::TMeasureReply{LittleEndian16(descriptor + 4),
                                                   LittleEndian16(descriptor + 6), 0, 0};
            }
            SkipColorTable(in, descriptor[8]);
            in.Seek(1, SEEK_CUR);
        } else if (block == GifExtension) {
            uint8_t label = 0;
            if (!ReadByte(in, label)) {
                return std::nullopt;
            }
        } else {
            return std::nullopt;
        }
        if (!SkipSubBlocks(in)) {
            return std::nullopt;
        }
    }
    if (!firstFrame || firstFrame->Width == 0 || firstFrame->Height == 0) {
        return std::nullopt;
    }
    return firstFrame;
}

decode::TMeasureReply MeasureOf(FIBITMAP* bitmap)
{
    return {FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap),
            FreeImage_GetDotsPerMeterX(bitmap), FreeImage_GetDotsPerMeterY(bitmap)};
}

template <class TValue> bool AnimationValue(FIBITMAP* bitmap, const char* key, TValue& value)
{
    FITAG* tag = nullptr;
    if (!FreeImage_GetMetadata(FIMD_ANIMATION, bitmap, key, &tag) || tag == nullptr ||
        FreeImage_GetTagLength(tag) < sizeof(TValue)) {
        return false;
    }
    value = *static_cast<const TValue*>(FreeImage_GetTagValue(tag));
    return true;
}

// A locked page of a multi-page bitmap, unlocked unchanged with its owner.
class TLockedPage
{
  public:
    TLockedPage(FIMULTIBITMAP* file, int page)
        : m_File(file), m_Page(FreeImage_LockPage(file, page))
    {
    }
    ~TLockedPage()
    {
        if (m_Page != nullptr) {
            FreeImage_UnlockPage(m_File, m_Page, FALSE);
        }
    }
    TLockedPage(const TLockedPage&) = delete;
    TLockedPage& operator=(const TLockedPage&) = delete;

    FIBITMAP* Get() const { return m_Page; }

  private:
    FIMULTIBITMAP* m_File;
    FIBITMAP* m_Page;
};

// A page of a multi-page file (a TIFF page), its own copy. The first page of any file is loaded
// as a one-page file is, so that such files read as they always have.
FreeImageBitmap LoadFrame(TFileSource& file, FREE_IMAGE_FORMAT format, uint32_t frame, int flags)
{
    if (frame > 0 && format == FIF_JPEG) {
        return FreeImageBitmap(LoadJPEGPicture(file, frame, flags));
    }
    if (frame == 0 || format != FIF_TIFF) {
        return frame == 0 ? Load(file, format, flags) : nullptr;
    }
    FreeImageIO io = SourceIO();
    file.Seek(0, SEEK_SET);
    const FreeImageMultiBitmap pages(
        FreeImage_OpenMultiBitmapFromHandle(format, &io, &file, flags));
    if (!pages || frame >= static_cast<uint32_t>(FreeImage_GetPageCount(pages.get()))) {
        return nullptr;
    }
    const TLockedPage locked(pages.get(), static_cast<int>(frame));
    return FreeImageBitmap(locked.Get() != nullptr ? FreeImage_Clone(locked.Get()) : nullptr);
}

// A GIF file's logical screen, and how much of each pixel the frames cover (0 transparent,
// 255 drawn).
struct TGifCanvas : TComposedFrame
{
    uint8_t* At(uint32_t x, uint32_t y) { return Rgb.data() + (size_t{y} * Width + x) * 3; }
};

// FreeImage's names for a frame's disposal method.
constexpr BYTE DisposeToBackground = 2;
constexpr BYTE DisposeToPrevious = 3;

// Clears an area, cut to the screen, to transparent black.
void ClearGifArea(TGifCanvas& canvas, uint32_t left, uint32_t top, uint32_t width, uint32_t height)
{
    for (uint32_t y = top; y < std::min(top + height, canvas.Height); ++y) {
        for (uint32_t x = left; x < std::min(left + width, canvas.Width); ++x) {
            std::fill_n(canvas.At(x, y), 3, uint8_t{0});
            canvas.Alpha[size_t{y} * canvas.Width + x] = 0;
        }
    }
}

// Draws the frames up to viewerFrame on the logical screen as a browser shows them, from
// FreeImage's own decoding of each frame: the screen starts transparent, transparent pixels
// leave what lies below, and each frame is disposed of as it asks before the next is drawn
// (its area cleared to transparent, or the screen put back as it was before it). This is
// composed apart from the converter's own GIF reader, so that --verify does not compare that
// reader with itself.
bool ComposeGif(TFileSource& file, uint32_t viewerFrame, TGifCanvas& canvas, std::string& reason)
{
    FreeImageIO io = SourceIO();
    file.Seek(0, SEEK_SET);
    const FreeImageMultiBitmap gif(FreeImage_OpenMultiBitmapFromHandle(FIF_GIF, &io, &file, 0));
    const int pages = gif ? FreeImage_GetPageCount(gif.get()) : 0;
    if (pages <= 0 || viewerFrame >= static_cast<uint32_t>(pages)) {
        reason = "FreeImage cannot decode the GIF file";
        return false;
    }
    // The area and disposal of the frame drawn before, and the screen before it.
    struct
    {
        uint32_t Left = 0, Top = 0, Width = 0, Height = 0;
        BYTE Disposal = 0;
        std::optional<TGifCanvas> Before;
    } previous;
    for (int page = 0; page <= static_cast<int>(viewerFrame); ++page) {
        const TLockedPage locked(gif.get(), page);
        FIBITMAP* frame = locked.Get();
        const RGBQUAD* palette = frame != nullptr ? FreeImage_GetPalette(frame) : nullptr;
        const unsigned colors = frame != nullptr ? FreeImage_GetColorsUsed(frame) : 0;
        const unsigned bpp = frame != nullptr ? FreeImage_GetBPP(frame) : 0;
        bool usable = palette != nullptr && colors > 0 && (bpp == 1 || bpp == 4 || bpp == 8);
        if (usable && page == 0) {
            WORD width = 0;
            WORD height = 0;
            usable = AnimationValue(frame, "LogicalWidth", width) &&
                     AnimationValue(frame, "LogicalHeight", height) && width > 0 && height > 0;
            canvas.Width = width;
            canvas.Height = height;
            canvas.Rgb.assign(size_t{width} * height * 3, 0);
            canvas.Alpha.assign(size_t{width} * height, 0);
        }
        if (!usable) {
            reason = "FreeImage cannot decode the GIF frames";
            return false;
        }
        WORD left = 0;
        WORD top = 0;
        BYTE disposal = 0;
        AnimationValue(frame, "FrameLeft", left);
        AnimationValue(frame, "FrameTop", top);
        AnimationValue(frame, "DisposalMethod", disposal);
        const uint32_t width = FreeImage_GetWidth(frame);
        const uint32_t height = FreeImage_GetHeight(frame);
        if (previous.Disposal == DisposeToBackground) {
            ClearGifArea(canvas, previous.Left, previous.Top, previous.Width, previous.Height);
        } else if (previous.Disposal == DisposeToPrevious && previous.Before) {
            canvas = std::move(*previous.Before);
        }
        previous = {left, top, width, height, disposal, std::nullopt};
        if (disposal == DisposeToPrevious && page < static_cast<int>(viewerFrame)) {
            previous.Before = canvas;
        }
        const int transparent =
            FreeImage_IsTransparent(frame) ? FreeImage_GetTransparentIndex(frame) : -1;
        for (uint32_t y = 0; y < height && top + y < canvas.Height; ++y) {
            const BYTE* line = FreeImage_GetScanLine(frame, static_cast<int>(height - 1 - y));
            for (uint32_t x = 0; x < width && left + x < canvas.Width; ++x) {
                const uint32_t index = PackedSample(line, x, bpp);
                if (static_cast<int>(index) == transparent) {
                    continue;
                }
                const RGBQUAD& colour = palette[std::min<unsigned>(index, colors - 1)];
                uint8_t* out = canvas.At(left + x, top + y);
                out[0] = colour.rgbRed;
                out[1] = colour.rgbGreen;
                out[2] = colour.rgbBlue;
                canvas.Alpha[size_t{top + y} * canvas.Width + left + x] = 255;
            }
        }
    }
    return true;
}

// The frame of an animated GIF the preview draws itself; none for a still GIF, which
// FreeImage's own reading previews.
std::optional<uint32_t> ViewerFrame(TFileSource& file, uint32_t frame)
{
    FreeImageIO io = SourceIO();
    file.Seek(0, SEEK_SET);
    const FreeImageMultiBitmap gif(FreeImage_OpenMultiBitmapFromHandle(FIF_GIF, &io, &file, 0));
    const int pages = gif ? FreeImage_GetPageCount(gif.get()) : 0;
    return pages > 1 ? std::optional(frame) : std::nullopt;
}

} // namespace

void SetUpReaders()
{
    FreeImage_Initialise(FALSE);
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
}

bool MeasureListedImage(TFileSource& file, decode::TMeasureReply& measure, std::string& reason)
{
    if (IsJPEG2000File(file)) {
        return MeasureJPEG2000(file, measure, reason);
    }
    const FREE_IMAGE_FORMAT format = FormatOf(file);
    if (format == FIF_UNKNOWN) {
        reason = UnknownTypeReason;
        return false;
    }
    if (format == FIF_GIF) {
        const std::optional<decode::TMeasureReply> frame = MeasureGifFrame(file);
        if (!frame) {
            reason = HeaderReason;
            return false;
        }
        measure = *frame;
        return true;
    }
    // Only formats the engine does not import lack a header-only mode; they are loaded whole.
    const int flags = FreeImage_FIFSupportsNoPixels(format) ? FIF_LOAD_NOPIXELS : 0;
    const FreeImageBitmap bitmap = Load(file, format, flags);
    if (!bitmap) {
        reason = HeaderReason;
        return false;
    }
    measure = MeasureOf(bitmap.get());
    // The row shows the resolution the page will have.
    if (format == FIF_TIFF) {
        KeepOnlyTaggedTIFFResolution(file, measure);
    }
    return true;
}

bool MeasurePageImage(TFileSource& file, decode::TMeasureReply& measure, std::string& reason)
{
    if (IsJPEG2000File(file)) {
        return MeasureJPEG2000(file, measure, reason);
    }
    const FREE_IMAGE_FORMAT format = FormatOf(file);
    if (format == FIF_UNKNOWN) {
        reason = UnknownTypeReason;
        return false;
    }
    const FreeImageBitmap bitmap = Load(file, format, FIF_LOAD_NOPIXELS);
    if (!bitmap) {
        reason = HeaderReason;
        return false;
    }
    measure = MeasureOf(bitmap.get());
    // FreeImage gives a GIF file's first frame, which may be smaller than the logical screen
    // the import draws every frame onto; the screen's size is kept with the frame.
    if (format == FIF_GIF) {
        FITAG* tag = nullptr;
        if (FreeImage_GetMetadata(FIMD_ANIMATION, bitmap.get(), "LogicalWidth", &tag) &&
            FreeImage_GetTagType(tag) == FIDT_SHORT) {
            measure.Width = *static_cast<const WORD*>(FreeImage_GetTagValue(tag));
        }
        if (FreeImage_GetMetadata(FIMD_ANIMATION, bitmap.get(), "LogicalHeight", &tag) &&
            FreeImage_GetTagType(tag) == FIDT_SHORT) {
            measure.Height = *static_cast<const WORD*>(FreeImage_GetTagValue(tag));
        }
    }
    if (format == FIF_TIFF) {
        KeepOnlyTaggedTIFFResolution(file, measure);
    }
    if (measure.Width == 0 || measure.Height == 0) {
        reason = "the image has no pixels";
        return false;
    }
    return true;
}

// --- the preview ---

namespace {

// 32-bit BGRA. Images of 16 bits per sample, and grey ones of 16 bits, are first brought to
// 8 bits per sample, which is all a screen shows anyway.
FreeImageBitmap To32Bits(FIBITMAP* image)
{
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image);
    if (type == FIT_BITMAP || type == FIT_RGB16 || type == FIT_RGBA16) {
        return FreeImageBitmap(FreeImage_ConvertTo32Bits(image));
    }
    const FreeImageBitmap standard(FreeImage_ConvertToStandardType(image, TRUE));
    if (!standard) {
        return nullptr;
    }
    return FreeImageBitmap(FreeImage_ConvertTo32Bits(standard.get()));
}

// FreeImage's JPEG reader takes a size in pixels in the upper 16 bits of its flags and decodes
// at 1/2, 1/4 or 1/8 scale as long as the larger side stays at least that long. A picture
// shown whole within maxWidth x maxHeight is never drawn larger than that on its larger side,
// so the larger of the two is the size to ask for. A size from 32768 up reads as negative in
// FreeImage's signed flags, which asks for full size: what any JPEG (at most 65535 pixels a
// side) would get at such a size anyway.
int ReducedJpegFlags(uint32_t maxWidth, uint32_t maxHeight)
{
    const uint32_t size = std::min<uint32_t>(std::max(maxWidth, maxHeight), 65535);
    return JPEG_DEFAULT | static_cast<int>(size << 16);
}

} // namespace

// An animated GIF's frame as the page shows it, in 32-bit BGRA.
bool ReadGifFramePreview(TFileSource& file, uint32_t frame, decode::TPreviewReply& preview,
                         TPixelFile& pixels, std::string& reason)
{
    TGifCanvas canvas;
    return ComposeGif(file, frame, canvas, reason) &&
           WriteFramePreview(canvas, preview, pixels, reason);
}

bool ReadPreview(TFileSource& file, uint32_t frame, uint32_t maxWidth, uint32_t maxHeight,
                 decode::TPreviewReply& preview, TPixelFile& pixels, std::string& reason)
{
    if (frame == 0 && IsJPEG2000File(file)) {
        return ReadJPEG2000Preview(file, maxWidth, maxHeight, preview, pixels, reason);
    }
    const FREE_IMAGE_FORMAT format = FormatOf(file);
    if (format == FIF_UNKNOWN) {
        reason = UnknownTypeReason;
        return false;
    }
    if (format == FIF_GIF && ViewerFrame(file, frame)) {
        return ReadGifFramePreview(file, frame, preview, pixels, reason);
    }
    if (format == FIF_PNG && ComposesApngFrame(file, frame)) {
        TComposedFrame composed;
        return ComposeApngFrame(file, frame, composed, reason) &&
               WriteFramePreview(composed, preview, pixels, reason);
    }
    int flags = 0;
    std::optional<decode::TMeasureReply> header;
    if (format == FIF_JPEG && (maxWidth != 0 || maxHeight != 0)) {
        // A reduced picture no longer tells the image's own size; its header does.
        const FreeImageBitmap headerOnly = Load(file, format, FIF_LOAD_NOPIXELS);
        if (!headerOnly) {
            reason = HeaderReason;
            return false;
        }
        header = MeasureOf(headerOnly.get());
        flags = ReducedJpegFlags(maxWidth, maxHeight);
    }
    const FreeImageBitmap image = LoadFrame(file, format, frame, flags);
    if (!image || FreeImage_GetWidth(image.get()) == 0 || FreeImage_GetHeight(image.get()) == 0) {
        reason = "the image reader cannot decode the file";
        return false;
    }
    const FreeImageBitmap converted = To32Bits(image.get());
    if (!converted) {
        reason = "the image reader cannot convert the picture for the screen";
        return false;
    }
    const uint32_t width = FreeImage_GetWidth(converted.get());
    const uint32_t height = FreeImage_GetHeight(converted.get());
    const size_t rowBytes = size_t{width} * 4;
    if (!pixels.Create(uint64_t{rowBytes} * height)) {
        reason = "not enough memory for the picture";
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first.
        const BYTE* line = FreeImage_GetScanLine(converted.get(), static_cast<int>(height - 1 - y));
        std::memcpy(pixels.Data() + y * rowBytes, line, rowBytes);
    }
    preview.Width = width;
    preview.Height = height;
    preview.ImageWidth = header ? std::max(header->Width, width) : width;
    preview.ImageHeight = header ? std::max(header->Height, height) : height;
    preview.BitsPerPixel = static_cast<int32_t>(FreeImage_GetBPP(image.get()));
    preview.Transparent = FreeImage_IsTransparent(image.get()) != FALSE ? 1 : 0;
    return true;
}

// --- the source picture ---

namespace {

// Pictures above this many samples are not decoded for comparison.
constexpr uint64_t MaxSamples = uint64_t{1} << 31;

// Where the samples of a source picture go: the colour raster, then the alpha raster, in the
// pixel file of the reply.
class TSourceWriter
{
  public:
    TSourceWriter(decode::TSourceReply& shape, TPixelFile& pixels)
        : m_Shape(shape), m_Pixels(pixels)
    {
    }

    bool Allocate(uint32_t width, uint32_t height, uint32_t channels, uint32_t depth, bool alpha)
    {
        const uint64_t count = uint64_t{width} * height * channels;
        if (width == 0 || height == 0 || count > MaxSamples) {
            return false;
        }
        const uint64_t alphaCount = alpha ? uint64_t{width} * height : 0;
        if (!m_Pixels.Create((count + alphaCount) * sizeof(uint16_t))) {
            return false;
        }
        m_Shape.Color = {width, height, channels, depth};
        m_Shape.HasAlpha = alpha ? 1 : 0;
        m_Shape.Alpha =
            alpha ? decode::TRasterShape{width, height, 1, depth} : decode::TRasterShape{};
        m_Color = reinterpret_cast<uint16_t*>(m_Pixels.Data());
        m_Alpha = alpha ? m_Color + count : nullptr;
        return true;
    }

    uint16_t* Color() const { return m_Color; }
    uint16_t* Alpha() const { return m_Alpha; }
    const decode::TRasterShape& Shape() const { return m_Shape.Color; }

  private:
    decode::TSourceReply& m_Shape;
    TPixelFile& m_Pixels;
    uint16_t* m_Color = nullptr;
    uint16_t* m_Alpha = nullptr;
};

bool IsGrayPalette(const RGBQUAD* palette, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        if (palette[i].rgbRed != palette[i].rgbGreen || palette[i].rgbRed != palette[i].rgbBlue) {
            return false;
        }
    }
    return true;
}

// A palette bitmap of 1, 4 or 8 bits with its colours looked up.
bool ReadPaletteBitmap(FIBITMAP* bitmap, TSourceWriter& writer)
{
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    const unsigned colors = FreeImage_GetColorsUsed(bitmap);
    if (palette == nullptr || colors == 0) {
        return false;
    }
    const bool gray = IsGrayPalette(palette, colors);
    const uint32_t width = FreeImage_GetWidth(bitmap);
    const uint32_t height = FreeImage_GetHeight(bitmap);
    if (!writer.Allocate(width, height, gray ? 1 : 3, 8, false)) {
        return false;
    }
    const uint32_t channels = writer.Shape().Channels;
    for (uint32_t y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first.
        const BYTE* line = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
        uint16_t* out = writer.Color() + size_t{y} * width * channels;
        for (uint32_t x = 0; x < width; ++x) {
            const unsigned index = std::min(PackedSample(line, x, bpp), colors - 1);
            const RGBQUAD& colour = palette[index];
            if (gray) {
                *out++ = colour.rgbRed;
            } else {
                *out++ = colour.rgbRed;
                *out++ = colour.rgbGreen;
                *out++ = colour.rgbBlue;
            }
        }
    }
    return true;
}

// 24 or 32 bits per pixel in FreeImage's byte order; the fourth byte becomes the alpha raster
// when `alpha` is set.
bool ReadTrueColorBitmap(FIBITMAP* bitmap, TSourceWriter& writer, bool alpha)
{
    const unsigned bytesPerPixel = FreeImage_GetBPP(bitmap) / 8;
    const uint32_t width = FreeImage_GetWidth(bitmap);
    const uint32_t height = FreeImage_GetHeight(bitmap);
    if (!writer.Allocate(width, height, 3, 8, alpha)) {
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
        uint16_t* out = writer.Color() + size_t{y} * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            const BYTE* pixel = line + size_t{x} * bytesPerPixel;
            *out++ = pixel[FI_RGBA_RED];
            *out++ = pixel[FI_RGBA_GREEN];
            *out++ = pixel[FI_RGBA_BLUE];
            if (alpha) {
                writer.Alpha()[size_t{y} * width + x] = pixel[FI_RGBA_ALPHA];
            }
        }
    }
    return true;
}

// 16-bit gray, RGB or RGBA samples.
template <class TPixel>
bool ReadSixteenBitBitmap(FIBITMAP* bitmap, uint32_t channels, TSourceWriter& writer, bool alpha)
{
    const uint32_t width = FreeImage_GetWidth(bitmap);
    const uint32_t height = FreeImage_GetHeight(bitmap);
    if (!writer.Allocate(width, height, channels, 16, alpha)) {
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const TPixel*>(
            FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y)));
        uint16_t* out = writer.Color() + size_t{y} * width * channels;
        for (uint32_t x = 0; x < width; ++x) {
            const TPixel& pixel = line[x];
            if constexpr (std::is_same_v<TPixel, WORD>) {
                *out++ = pixel;
            } else {
                *out++ = pixel.red;
                *out++ = pixel.green;
                *out++ = pixel.blue;
                if constexpr (std::is_same_v<TPixel, FIRGBA16>) {
                    if (alpha) {
                        writer.Alpha()[size_t{y} * width + x] = pixel.alpha;
                    }
                }
            }
        }
    }
    return true;
}

bool ReadBitmap(FIBITMAP* bitmap, TSourceWriter& writer)
{
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_UINT16:
        return ReadSixteenBitBitmap<WORD>(bitmap, 1, writer, false);
    case FIT_RGB16:
        return ReadSixteenBitBitmap<FIRGB16>(bitmap, 3, writer, false);
    case FIT_RGBA16:
        return ReadSixteenBitBitmap<FIRGBA16>(bitmap, 3, writer, true);
    case FIT_BITMAP:
        break;
    default:
        return false;
    }
    switch (FreeImage_GetBPP(bitmap)) {
    case 1:
    case 4:
    case 8:
        return ReadPaletteBitmap(bitmap, writer);
    case 24:
        return ReadTrueColorBitmap(bitmap, writer, false);
    case 32:
        return ReadTrueColorBitmap(bitmap, writer, true);
    default: {
        // 16-bit BMP layouts: their colours as 24-bit RGB.
        const FreeImageBitmap converted(FreeImage_ConvertTo24Bits(bitmap));
        return converted && ReadTrueColorBitmap(converted.get(), writer, false);
    }
    }
}

// Composed RGB samples, and their alpha when any pixel is not opaque.
bool WriteComposed(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgb,
                   const std::vector<uint8_t>& alpha, TSourceWriter& writer, std::string& reason)
{
    const bool withAlpha =
        std::any_of(alpha.begin(), alpha.end(), [](uint8_t a) { return a != 255; });
    if (!writer.Allocate(width, height, 3, 8, withAlpha)) {
        reason = "not enough memory for the picture";
        return false;
    }
    std::copy(rgb.begin(), rgb.end(), writer.Color());
    if (withAlpha) {
        std::copy(alpha.begin(), alpha.end(), writer.Alpha());
    }
    return true;
}

// A GIF file's frame (a still GIF's one picture alike) as a browser shows it, with an alpha
// channel where any pixel is left transparent: what the engine promises for a GIF file.
bool ReadGif(TFileSource& file, uint32_t frame, TSourceWriter& writer, std::string& reason)
{
    TGifCanvas canvas;
    return ComposeGif(file, frame, canvas, reason) &&
           WriteComposed(canvas.Width, canvas.Height, canvas.Rgb, canvas.Alpha, writer, reason);
}

} // namespace

bool ReadSourcePicture(TFileSource& file, uint32_t frame, decode::TSourceReply& source,
                       TPixelFile& pixels, std::string& reason)
{
    if (frame == 0 && IsJPEG2000File(file)) {
        return ReadJPEG2000Source(file, source, pixels, reason);
    }
    TSourceWriter writer(source, pixels);
    const FREE_IMAGE_FORMAT format = FormatOf(file);
    if (format == FIF_GIF) {
        return ReadGif(file, frame, writer, reason);
    }
    if (format == FIF_PNG && ComposesApngFrame(file, frame)) {
        TComposedFrame composed;
        return ComposeApngFrame(file, frame, composed, reason) &&
               WriteComposed(composed.Width, composed.Height, composed.Rgb, composed.Alpha, writer,
                             reason);
    }
    // The converter keeps the stored samples and leaves gamma to the reader of the PDF, so the
    // source is compared as stored too.
    const int flags = format == FIF_PNG ? PNG_IGNOREGAMMA : 0;
    const FreeImageBitmap bitmap =
        format == FIF_UNKNOWN ? nullptr : LoadFrame(file, format, frame, flags);
    if (!bitmap || !FreeImage_HasPixels(bitmap.get())) {
        reason = "FreeImage cannot decode the source file";
        return false;
    }
    if (!ReadBitmap(bitmap.get(), writer)) {
        reason = "FreeImage gives the source in a form that is not compared";
        return false;
    }
    return true;
}

// --- the engine's BMP and TIFF pictures ---

namespace {

bool IsBlack(const RGBQUAD& entry)
{
    return entry.rgbRed == 0 && entry.rgbGreen == 0 && entry.rgbBlue == 0;
}

bool IsWhite(const RGBQUAD& entry)
{
    return entry.rgbRed == 255 && entry.rgbGreen == 255 && entry.rgbBlue == 255;
}

// A two-colour palette of black and white, in either order; other colours need RGB samples.
bool IsBlackAndWhite(FIBITMAP* bitmap)
{
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    return palette != nullptr && FreeImage_GetColorsUsed(bitmap) == 2 &&
           ((IsBlack(palette[0]) && IsWhite(palette[1])) ||
            (IsWhite(palette[0]) && IsBlack(palette[1])));
}

bool IsGrayRamp(FIBITMAP* bitmap)
{
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    if (palette == nullptr || FreeImage_GetColorsUsed(bitmap) != 256) {
        return false;
    }
    for (unsigned i = 0; i < 256; ++i) {
        if (palette[i].rgbRed != i || palette[i].rgbGreen != i || palette[i].rgbBlue != i) {
            return false;
        }
    }
    return true;
}

const char* KindName(velloc::TBitmapFileKind kind)
{
    return kind == velloc::TBitmapFileKind::BMP ? "BMP" : "TIFF";
}

} // namespace

bool ReadBitmapFile(TFileSource& file, velloc::TBitmapFileKind kind, decode::TBitmapReply& bitmap,
                    TPixelFile& pixels, std::string& reason)
{
    using velloc::TBitmapLayout;
    using velloc::TVellocBitmap;
    if (file.Size() > std::numeric_limits<DWORD>::max()) {
        reason = "image too large";
        return false;
    }
    const FREE_IMAGE_FORMAT format = kind == velloc::TBitmapFileKind::BMP ? FIF_BMP : FIF_TIFF;
    // The header first: FreeImage makes room for all pixels a header names before it reads
    // them, which for a damaged header can be many gigabytes.
    const FreeImageBitmap header = Load(file, format, FIF_LOAD_NOPIXELS);
    if (header &&
        !TVellocBitmap::SizeAllowed(FreeImage_GetWidth(header.get()),
                                    FreeImage_GetHeight(header.get()), TBitmapLayout::RGB)) {
        reason = "image too large";
        return false;
    }
    FreeImageBitmap decoded = Load(file, format, 0);
    if (!decoded || !FreeImage_HasPixels(decoded.get())) {
        reason = std::string("the ") + KindName(kind) + " file cannot be decoded";
        return false;
    }
    if (FreeImage_GetImageType(decoded.get()) != FIT_BITMAP) {
        decoded.reset(FreeImage_ConvertToStandardType(decoded.get(), TRUE));
    }
    const unsigned bpp = decoded ? FreeImage_GetBPP(decoded.get()) : 0;
    TBitmapLayout layout = TBitmapLayout::RGB;
    if (bpp == 1 && IsBlackAndWhite(decoded.get())) {
        layout = TBitmapLayout::Mono;
    } else if (bpp == 8 && IsGrayRamp(decoded.get())) {
        layout = TBitmapLayout::Gray;
    } else if (decoded && bpp != 24) {
        decoded.reset(FreeImage_ConvertTo24Bits(decoded.get()));
    }
    if (!decoded) {
        reason = std::string("the ") + KindName(kind) + " file cannot be converted to RGB";
        return false;
    }
    const uint32_t width = FreeImage_GetWidth(decoded.get());
    const uint32_t height = FreeImage_GetHeight(decoded.get());
    if (!TVellocBitmap::SizeAllowed(width, height, layout)) {
        reason = "image too large";
        return false;
    }
    const size_t rowBytes = TVellocBitmap::RowBytesFor(width, layout);
    if (!pixels.Create(uint64_t{rowBytes} * height)) {
        reason = "out of memory";
        return false;
    }
    bitmap.Width = width;
    bitmap.Height = height;
    bitmap.Layout = static_cast<uint32_t>(layout);
    bitmap.ZeroIsBlack =
        layout == TBitmapLayout::Mono && FreeImage_GetPalette(decoded.get())[0].rgbRed != 0 ? 0 : 1;
    for (uint32_t y = 0; y < height; ++y) {
        // FreeImage keeps the bottom row first.
        const BYTE* line = FreeImage_GetScanLine(decoded.get(), static_cast<int>(height - 1 - y));
        uint8_t* row = pixels.Data() + size_t{y} * rowBytes;
        if (layout != TBitmapLayout::RGB) {
            std::memcpy(row, line, rowBytes);
            continue;
        }
        for (uint32_t x = 0; x < width; ++x) {
            const BYTE* pixel = line + size_t{x} * 3;
            row[x * 3] = pixel[FI_RGBA_RED];
            row[x * 3 + 1] = pixel[FI_RGBA_GREEN];
            row[x * 3 + 2] = pixel[FI_RGBA_BLUE];
        }
    }
    return true;
}

} // namespace pagewell::decoder
