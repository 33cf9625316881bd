#include "core/VerifyRaster.h"

#include "engine/VellocFileReader.h"
#include "engine/VellocStructure.h"

#include <FreeImage.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <type_traits>

namespace pagewell {

namespace {

using velloc::ObjectAs;
using velloc::TPDFArray;
using velloc::TPDFDictionary;
using velloc::TPDFName;
using velloc::TPDFNumeric;
using velloc::TPDFObject;
using velloc::TPDFStream;
using velloc::TPDFString;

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

// Pictures above this many samples are not decoded for comparison.
constexpr uint64_t MaxSamples = uint64_t{1} << 31;

bool AllocateRaster(TRaster& raster, uint32_t width, uint32_t height, uint32_t channels,
                    uint32_t depth)
{
    const uint64_t count = uint64_t{width} * height * channels;
    if (width == 0 || height == 0 || count > MaxSamples) {
        return false;
    }
    raster.Width = width;
    raster.Height = height;
    raster.Channels = channels;
    raster.Depth = depth;
    raster.Samples.assign(static_cast<size_t>(count), 0);
    return true;
}

// The bits of sample `index` of a row packed from the most significant bit.
uint32_t PackedSample(const uint8_t* row, size_t index, uint32_t bits)
{
    if (bits == 8) {
        return row[index];
    }
    if (bits == 16) {
        return (uint32_t{row[2 * index]} << 8) | row[2 * index + 1];
    }
    const size_t bit = index * bits;
    const uint32_t shift = 8 - bits - static_cast<uint32_t>(bit % 8);
    return (row[bit / 8] >> shift) & ((1u << bits) - 1);
}

// --- FreeImage side ---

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
bool ReadPaletteBitmap(FIBITMAP* bitmap, TRaster& raster)
{
    const unsigned bpp = FreeImage_GetBPP(bitmap);
    const RGBQUAD* palette = FreeImage_GetPalette(bitmap);
    const unsigned colors = FreeImage_GetColorsUsed(bitmap);
    if (palette == nullptr || colors == 0) {
        return false;
    }
    const bool gray = IsGrayPalette(palette, colors);
    if (!AllocateRaster(raster, FreeImage_GetWidth(bitmap), FreeImage_GetHeight(bitmap),
                        gray ? 1 : 3, 8)) {
        return false;
    }
    for (uint32_t y = 0; y < raster.Height; ++y) {
        // FreeImage keeps the bottom row first.
        const BYTE* line = FreeImage_GetScanLine(bitmap, static_cast<int>(raster.Height - 1 - y));
        uint16_t* out = raster.Samples.data() + size_t{y} * raster.Width * raster.Channels;
        for (uint32_t x = 0; x < raster.Width; ++x) {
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
// when `alpha` is given.
bool ReadTrueColorBitmap(FIBITMAP* bitmap, TRaster& raster, TRaster* alpha)
{
    const unsigned bytesPerPixel = FreeImage_GetBPP(bitmap) / 8;
    const uint32_t width = FreeImage_GetWidth(bitmap);
    const uint32_t height = FreeImage_GetHeight(bitmap);
    if (!AllocateRaster(raster, width, height, 3, 8) ||
        (alpha != nullptr && !AllocateRaster(*alpha, width, height, 1, 8))) {
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const BYTE* line = FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y));
        uint16_t* out = raster.Samples.data() + size_t{y} * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            const BYTE* pixel = line + size_t{x} * bytesPerPixel;
            *out++ = pixel[FI_RGBA_RED];
            *out++ = pixel[FI_RGBA_GREEN];
            *out++ = pixel[FI_RGBA_BLUE];
            if (alpha != nullptr) {
                alpha->Samples[size_t{y} * width + x] = pixel[FI_RGBA_ALPHA];
            }
        }
    }
    return true;
}

// 16-bit gray, RGB or RGBA samples.
template <class TPixel>
bool ReadSixteenBitBitmap(FIBITMAP* bitmap, uint32_t channels, TRaster& raster, TRaster* alpha)
{
    const uint32_t width = FreeImage_GetWidth(bitmap);
    const uint32_t height = FreeImage_GetHeight(bitmap);
    if (!AllocateRaster(raster, width, height, channels, 16) ||
        (alpha != nullptr && !AllocateRaster(*alpha, width, height, 1, 16))) {
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        const auto* line = reinterpret_cast<const TPixel*>(
            FreeImage_GetScanLine(bitmap, static_cast<int>(height - 1 - y)));
        uint16_t* out = raster.Samples.data() + size_t{y} * width * channels;
        for (uint32_t x = 0; x < width; ++x) {
            const TPixel& pixel = line[x];
            if constexpr (std::is_same_v<TPixel, WORD>) {
                *out++ = pixel;
            } else {
                *out++ = pixel.red;
                *out++ = pixel.green;
                *out++ = pixel.blue;
                if constexpr (std::is_same_v<TPixel, FIRGBA16>) {
                    if (alpha != nullptr) {
                        alpha->Samples[size_t{y} * width + x] = pixel.alpha;
                    }
                }
            }
        }
    }
    return true;
}

bool ReadBitmap(FIBITMAP* bitmap, TSourcePicture& picture)
{
    switch (FreeImage_GetImageType(bitmap)) {
    case FIT_UINT16:
        return ReadSixteenBitBitmap<WORD>(bitmap, 1, picture.Color, nullptr);
    case FIT_RGB16:
        return ReadSixteenBitBitmap<FIRGB16>(bitmap, 3, picture.Color, nullptr);
    case FIT_RGBA16:
        picture.Alpha.emplace();
        return ReadSixteenBitBitmap<FIRGBA16>(bitmap, 3, picture.Color, &*picture.Alpha);
    case FIT_BITMAP:
        break;
    default:
        return false;
    }
    switch (FreeImage_GetBPP(bitmap)) {
    case 1:
    case 4:
    case 8:
        return ReadPaletteBitmap(bitmap, picture.Color);
    case 24:
        return ReadTrueColorBitmap(bitmap, picture.Color, nullptr);
    case 32:
        picture.Alpha.emplace();
        return ReadTrueColorBitmap(bitmap, picture.Color, &*picture.Alpha);
    default: {
        // 16-bit BMP layouts: their colours as 24-bit RGB.
        const FreeImageBitmap converted(FreeImage_ConvertTo24Bits(bitmap));
        return converted && ReadTrueColorBitmap(converted.get(), picture.Color, nullptr);
    }
    }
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

// Every frame drawn on the logical screen in its own table colours, over the screen's
// background colour (white without one): what the engine promises for a GIF file.
std::optional<TSourcePicture> DecodeGif(const std::string& fileName, std::string& reason)
{
    const FreeImageMultiBitmap gif(
        FreeImage_OpenMultiBitmap(FIF_GIF, fileName.c_str(), FALSE, TRUE, FALSE, 0));
    const int pages = gif ? FreeImage_GetPageCount(gif.get()) : 0;
    if (pages <= 0) {
        reason = "FreeImage cannot decode the GIF file";
        return std::nullopt;
    }
    TSourcePicture picture;
    TRaster& canvas = picture.Color;
    for (int page = 0; page < pages; ++page) {
        FIBITMAP* frame = FreeImage_LockPage(gif.get(), page);
        if (frame == nullptr) {
            break;
        }
        const RGBQUAD* palette = FreeImage_GetPalette(frame);
        const unsigned colors = FreeImage_GetColorsUsed(frame);
        const unsigned bpp = FreeImage_GetBPP(frame);
        bool usable = palette != nullptr && colors > 0 && (bpp == 1 || bpp == 4 || bpp == 8);
        if (usable && page == 0) {
            WORD width = 0;
            WORD height = 0;
            usable = AnimationValue(frame, "LogicalWidth", width) &&
                     AnimationValue(frame, "LogicalHeight", height) &&
                     AllocateRaster(canvas, width, height, 3, 8);
            RGBQUAD background{255, 255, 255, 0};
            FreeImage_GetBackgroundColor(frame, &background);
            for (size_t i = 0; usable && i < canvas.Samples.size(); i += 3) {
                canvas.Samples[i] = background.rgbRed;
                canvas.Samples[i + 1] = background.rgbGreen;
                canvas.Samples[i + 2] = background.rgbBlue;
            }
        }
        WORD left = 0;
        WORD top = 0;
        AnimationValue(frame, "FrameLeft", left);
        AnimationValue(frame, "FrameTop", top);
        const uint32_t width = FreeImage_GetWidth(frame);
        const uint32_t height = FreeImage_GetHeight(frame);
        for (uint32_t y = 0; usable && y < height && top + y < canvas.Height; ++y) {
            const BYTE* line = FreeImage_GetScanLine(frame, static_cast<int>(height - 1 - y));
            for (uint32_t x = 0; x < width && left + x < canvas.Width; ++x) {
                const RGBQUAD& colour =
                    palette[std::min<unsigned>(PackedSample(line, x, bpp), colors - 1)];
                uint16_t* out =
                    canvas.Samples.data() + (size_t{top + y} * canvas.Width + left + x) * 3;
                out[0] = colour.rgbRed;
                out[1] = colour.rgbGreen;
                out[2] = colour.rgbBlue;
            }
        }
        FreeImage_UnlockPage(gif.get(), frame, FALSE);
        if (!usable) {
            reason = "FreeImage cannot decode the GIF frames";
            return std::nullopt;
        }
    }
    return picture;
}

// --- PDF side ---

struct TColorSpace
{
    uint32_t Channels = 0;
    // For an indexed space: the base colours of every index, Channels bytes each.
    bool Indexed = false;
    uint32_t HighestIndex = 0;
    std::string Lookup;
};

uint32_t DeviceChannels(std::string_view name)
{
    if (name == "DeviceGray" || name == "G") {
        return 1;
    }
    if (name == "DeviceRGB" || name == "RGB") {
        return 3;
    }
    if (name == "DeviceCMYK" || name == "CMYK") {
        return 4;
    }
    return 0;
}

bool ReadColorSpace(velloc::TPDFFileReader& reader, TPDFObject* obj, TColorSpace& space)
{
    obj = reader.Resolve(obj);
    if (const auto* name = ObjectAs<TPDFName>(obj)) {
        space.Channels = DeviceChannels(name->Value());
        return space.Channels != 0;
    }
    const auto* array = ObjectAs<TPDFArray>(obj);
    const auto* family = array ? ObjectAs<TPDFName>(reader.Resolve(array->ItemAt(0))) : nullptr;
    if (family == nullptr || (family->Value() != "Indexed" && family->Value() != "I") ||
        array->Count() < 4) {
        return false;
    }
    const auto* base = ObjectAs<TPDFName>(reader.Resolve(array->ItemAt(1)));
    const auto* highest = ObjectAs<TPDFNumeric>(reader.Resolve(array->ItemAt(2)));
    TPDFObject* lookup = reader.Resolve(array->ItemAt(3));
    if (base == nullptr || highest == nullptr || highest->AsInteger() < 0 ||
        highest->AsInteger() > 255) {
        return false;
    }
    space.Channels = DeviceChannels(base->Value());
    space.Indexed = true;
    space.HighestIndex = static_cast<uint32_t>(highest->AsInteger());
    if (const auto* text = ObjectAs<TPDFString>(lookup)) {
        space.Lookup = text->Value();
    } else if (const auto* stream = ObjectAs<TPDFStream>(lookup)) {
        space.Lookup = stream->DecodedData();
    }
    return space.Channels != 0 && space.Lookup.size() >= (space.HighestIndex + 1) * space.Channels;
}

// True when the Decode array swaps the range of a one-channel image ([ 1 0 ]).
bool InvertsSamples(velloc::TPDFFileReader& reader, const TPDFDictionary& dictionary)
{
    const auto* decode = ObjectAs<TPDFArray>(reader.Resolve(dictionary.Get("Decode")));
    if (decode == nullptr || decode->Count() < 2) {
        return false;
    }
    const auto* low = ObjectAs<TPDFNumeric>(reader.Resolve(decode->ItemAt(0)));
    const auto* high = ObjectAs<TPDFNumeric>(reader.Resolve(decode->ItemAt(1)));
    return low != nullptr && high != nullptr && low->Value() > high->Value();
}

} // namespace

std::optional<TSourcePicture> DecodeSourcePicture(const std::string& utf8FileName,
                                                  std::string& reason)
{
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(utf8FileName.c_str(), 0);
    if (format == FIF_GIF) {
        return DecodeGif(utf8FileName, reason);
    }
    // The converter keeps the stored samples and leaves gamma to the reader of the PDF, so the
    // source is compared as stored too.
    const int flags = format == FIF_PNG ? PNG_IGNOREGAMMA : 0;
    const FreeImageBitmap bitmap(
        format == FIF_UNKNOWN ? nullptr : FreeImage_Load(format, utf8FileName.c_str(), flags));
    TSourcePicture picture;
    if (!bitmap || !FreeImage_HasPixels(bitmap.get())) {
        reason = "FreeImage cannot decode the source file";
        return std::nullopt;
    }
    if (!ReadBitmap(bitmap.get(), picture)) {
        reason = "FreeImage gives the source in a form that is not compared";
        return std::nullopt;
    }
    return picture;
}

std::optional<TRaster> DecodePdfImage(velloc::TPDFFileReader& reader, TPDFStream& image,
                                      std::string& reason)
{
    const TPDFDictionary& dictionary = *image.Dictionary();
    const int32_t width = dictionary.GetInteger("Width", 0);
    const int32_t height = dictionary.GetInteger("Height", 0);
    const int32_t bits = dictionary.GetInteger("BitsPerComponent", 0);
    TColorSpace space;
    if (width <= 0 || height <= 0 ||
        (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)) {
        reason = "the image has no valid size or depth";
        return std::nullopt;
    }
    if (!ReadColorSpace(reader, dictionary.Get("ColorSpace"), space)) {
        reason = "the image's colour space is not one the converter writes";
        return std::nullopt;
    }
    TRaster raster;
    const uint32_t depth = bits == 16 && !space.Indexed ? 16 : 8;
    // The size is bounded first, so that the row arithmetic below cannot overflow.
    if (!AllocateRaster(raster, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                        space.Channels, depth)) {
        reason = "the image is too large to compare";
        return std::nullopt;
    }
    const std::string data = image.DecodedData();
    const uint32_t samplesPerPixel = space.Indexed ? 1 : space.Channels;
    const uint64_t rowBytes =
        (uint64_t{raster.Width} * samplesPerPixel * static_cast<uint32_t>(bits) + 7) / 8;
    if (data.size() < rowBytes * raster.Height) {
        reason = data.empty() ? "the image data cannot be decoded"
                              : "the image data is shorter than its size needs";
        return std::nullopt;
    }
    const uint32_t maximum = (1u << bits) - 1;
    const bool invert = space.Channels == 1 && !space.Indexed && InvertsSamples(reader, dictionary);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    uint16_t* out = raster.Samples.data();
    for (uint32_t y = 0; y < raster.Height; ++y) {
        const uint8_t* row = bytes + y * rowBytes;
        for (size_t i = 0; i < size_t{raster.Width} * samplesPerPixel; ++i) {
            uint32_t value = PackedSample(row, i, static_cast<uint32_t>(bits));
            if (space.Indexed) {
                const size_t entry = std::min(value, space.HighestIndex) * space.Channels;
                for (uint32_t c = 0; c < space.Channels; ++c) {
                    *out++ = static_cast<uint8_t>(space.Lookup[entry + c]);
                }
                continue;
            }
            if (invert) {
                value = maximum - value;
            }
            // Samples below 8 bits spread over the 8-bit range, as decoders show them.
            *out++ = static_cast<uint16_t>(bits < 8 ? value * 255 / maximum : value);
        }
    }
    return raster;
}

std::string CompareRasters(const TRaster& pdf, const TRaster& source)
{
    if (pdf.Width != source.Width || pdf.Height != source.Height) {
        return "the image is " + std::to_string(pdf.Width) + " x " + std::to_string(pdf.Height) +
               " pixels, the source " + std::to_string(source.Width) + " x " +
               std::to_string(source.Height);
    }
    if (pdf.Depth != source.Depth) {
        return "the image has " + std::to_string(pdf.Depth) + "-bit samples, the source " +
               std::to_string(source.Depth) + "-bit ones";
    }
    const bool grayAgainstRgb =
        (pdf.Channels == 1 && source.Channels == 3) || (pdf.Channels == 3 && source.Channels == 1);
    if (pdf.Channels != source.Channels && !grayAgainstRgb) {
        return "the image has " + std::to_string(pdf.Channels) + " channels, the source " +
               std::to_string(source.Channels);
    }
    const uint32_t channels = std::max(pdf.Channels, source.Channels);
    auto sample = [channels](const TRaster& raster, size_t pixel, uint32_t channel) {
        return raster.Channels == channels ? raster.Samples[pixel * channels + channel]
                                           : raster.Samples[pixel];
    };
    const size_t pixels = size_t{pdf.Width} * pdf.Height;
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        for (uint32_t c = 0; c < channels; ++c) {
            if (sample(pdf, pixel, c) == sample(source, pixel, c)) {
                continue;
            }
            auto samplesOf = [&](const TRaster& raster) {
                std::string text;
                for (uint32_t k = 0; k < channels; ++k) {
                    if (k > 0) {
                        text += ' ';
                    }
                    text += std::to_string(sample(raster, pixel, k));
                }
                return text;
            };
            return "pixel (" + std::to_string(pixel % pdf.Width) + ", " +
                   std::to_string(pixel / pdf.Width) + "): " + samplesOf(pdf) + " in the PDF, " +
                   samplesOf(source) + " in the source";
        }
    }
    return {};
}

std::optional<TRaster> StackRasters(std::vector<TRaster> parts)
{
    if (parts.empty()) {
        return std::nullopt;
    }
    TRaster stacked = std::move(parts.front());
    for (size_t i = 1; i < parts.size(); ++i) {
        const TRaster& part = parts[i];
        if (part.Width != stacked.Width || part.Channels != stacked.Channels ||
            part.Depth != stacked.Depth) {
            return std::nullopt;
        }
        stacked.Height += part.Height;
        stacked.Samples.insert(stacked.Samples.end(), part.Samples.begin(), part.Samples.end());
    }
    return stacked;
}

} // namespace pagewell
