/*
 * Decodes PDF image XObjects and soft masks into TRaster form and compares them with source
 * pictures decoded by the image reader process. DecodePdfImage reads the size and depth, resolves
 * the colour space through ReadColorSpace (device, ICCBased, or Indexed over one of those), bounds
 * the sample count with AllocateRaster, then unpacks each row of packed samples: palettes are
 * looked up, a swapped Decode range inverts gray, and samples under 8 bits are scaled.
 * CompareRasters reports the first mismatch in words, StackRasters joins strips top to bottom, and
 * SoftMaskDifference runs a /SMask through the same decode and comparison.
 */
#include "core/VerifyRaster.h"

#include "core/DecodeHelper.h"
#include "core/PackedSample.h"
#include "engine/pdf/VellocFileReader.h"
#include "engine/pdf/VellocStructure.h"

#include <algorithm>
#include <string_view>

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

// Pictures above this many samples are not decoded for comparison.
constexpr uint64_t MaxSamples = uint64_t{1} << 31;

// Fails on a zero side or on more than MaxSamples samples, counted in 64 bits so that, say, 70000
// x 70000 x 3 is caught rather than wrapped; the raster is left untouched on failure and
// zero-filled on success.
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

// Accepts both the full device names and the abbreviated ones used by inline images; 0 tells the
// caller the name is no device space.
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

// The channels of a device space or of an ICCBased space (its profile stream's /N); 0 for any
// other space. A profile's colours are compared as they are stored, untransformed.
uint32_t SpaceChannels(velloc::TPDFFileReader& reader, TPDFObject* obj)
{
    // Resolving first lets a space given by indirect reference be read like a direct one.
    obj = reader.Resolve(obj);
    if (const auto* name = ObjectAs<TPDFName>(obj)) {
        return DeviceChannels(name->Value());
    }
    const auto* array = ObjectAs<TPDFArray>(obj);
    const auto* family = array ? ObjectAs<TPDFName>(reader.Resolve(array->ItemAt(0))) : nullptr;
    const auto* profile = array ? ObjectAs<TPDFStream>(reader.Resolve(array->ItemAt(1))) : nullptr;
    if (family == nullptr || family->Value() != "ICCBased" || profile == nullptr) {
        return 0;
    }
    // Any /N other than 1, 3 or 4, including a missing one, yields 0 and so rejects the space.
    const int32_t channels = profile->Dictionary()->GetInteger("N", 0);
    return channels == 1 || channels == 3 || channels == 4 ? static_cast<uint32_t>(channels) : 0;
}

} // namespace

// A plain device or ICCBased space is tried first; only when that gives 0 channels is the object
// read as [ /Indexed base highest lookup ].
bool ReadColorSpace(velloc::TPDFFileReader& reader, TPDFObject* obj, TColorSpace& space)
{
    space.Channels = SpaceChannels(reader, obj);
    if (space.Channels != 0) {
        return true;
    }
    const auto* array = ObjectAs<TPDFArray>(reader.Resolve(obj));
    const auto* family = array ? ObjectAs<TPDFName>(reader.Resolve(array->ItemAt(0))) : nullptr;
    if (family == nullptr || (family->Value() != "Indexed" && family->Value() != "I") ||
        array->Count() < 4) {
        return false;
    }
    const auto* highest = ObjectAs<TPDFNumeric>(reader.Resolve(array->ItemAt(2)));
    TPDFObject* lookup = reader.Resolve(array->ItemAt(3));
    // The highest index must fit a byte, 0 to 255, which also keeps the lookup size arithmetic
    // below small.
    if (highest == nullptr || highest->AsInteger() < 0 || highest->AsInteger() > 255) {
        return false;
    }
    // The base must itself be a device or ICCBased space; an indexed base gives 0 channels and
    // fails at the final check.
    space.Channels = SpaceChannels(reader, array->ItemAt(1));
    space.Indexed = true;
    space.HighestIndex = static_cast<uint32_t>(highest->AsInteger());
    // The lookup may be a string or a stream; any other object leaves Lookup empty, which the size
    // check then rejects.
    if (const auto* text = ObjectAs<TPDFString>(lookup)) {
        space.Lookup = text->Value();
    } else if (const auto* stream = ObjectAs<TPDFStream>(lookup)) {
        space.Lookup = stream->DecodedData();
    }
    // The table must cover every index: for example highest 15 over RGB needs at least 16 x 3 = 48
    // bytes; extra bytes are allowed.
    return space.Channels != 0 && space.Lookup.size() >= (space.HighestIndex + 1) * space.Channels;
}

namespace {

// True when the Decode array swaps the range of a one-channel image ([ 1 0 ]).
bool InvertsSamples(velloc::TPDFFileReader& reader, const TPDFDictionary& dictionary)
{
    // Only the first pair of Decode is read, and only for one-channel non-indexed images; for
    // example [ 1 0 ] gives low 1 above high 0, so samples are inverted.
    const auto* decode = ObjectAs<TPDFArray>(reader.Resolve(dictionary.Get("Decode")));
    if (decode == nullptr || decode->Count() < 2) {
        return false;
    }
    const auto* low = ObjectAs<TPDFNumeric>(reader.Resolve(decode->ItemAt(0)));
    const auto* high = ObjectAs<TPDFNumeric>(reader.Resolve(decode->ItemAt(1)));
    return low != nullptr && high != nullptr && low->Value() > high->Value();
}

} // namespace

TDecoded<TSourcePicture> DecodeSourcePicture(const std::string& utf8FileName, uint32_t frame)
{
    // The lease holds a decode helper for the length of this call.
    const TDecodeHelperLease helper;
    return helper->DecodeSource(utf8FileName, frame);
}

TDecoded<TSourcePicture> DecodeSourceBytes(std::string_view file)
{
    const TDecodeHelperLease helper;
    return helper->DecodeSourceBytes(file);
}

std::optional<TRaster> DecodePdfImage(velloc::TPDFFileReader& reader, TPDFStream& image,
                                      std::string& reason)
{
    const TPDFDictionary& dictionary = *image.Dictionary();
    // A missing Width, Height or BitsPerComponent reads as 0 and fails the check below.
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
    // Indexed images are always 8 bits deep because their lookup entries are bytes; other 16-bit
    // images keep 16-bit samples.
    const uint32_t depth = bits == 16 && !space.Indexed ? 16 : 8;
    // The size is bounded first, so that the row arithmetic below cannot overflow.
    if (!AllocateRaster(raster, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                        space.Channels, depth)) {
        reason = "the image is too large to compare";
        return std::nullopt;
    }
    const std::string data = image.DecodedData();
    const uint32_t samplesPerPixel = space.Indexed ? 1 : space.Channels;
    // Rows start on byte boundaries: a gray row 10 pixels wide at 1 bit takes (10 + 7) / 8 = 2
    // bytes.
    const uint64_t rowBytes =
        (uint64_t{raster.Width} * samplesPerPixel * static_cast<uint32_t>(bits) + 7) / 8;
    // Data beyond the needed rows is ignored; empty data is reported as undecodable rather than as
    // short.
    if (data.size() < rowBytes * raster.Height) {
        reason = data.empty() ? "the image data cannot be decoded"
                              : "the image data is shorter than its size needs";
        return std::nullopt;
    }
    // The largest sample of the depth: 15 for 4 bits, 65535 for 16.
    const uint32_t maximum = (1u << bits) - 1;
    const bool invert = space.Channels == 1 && !space.Indexed && InvertsSamples(reader, dictionary);
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    uint16_t* out = raster.Samples.data();
    for (uint32_t y = 0; y < raster.Height; ++y) {
        const uint8_t* row = bytes + y * rowBytes;
        for (size_t i = 0; i < size_t{raster.Width} * samplesPerPixel; ++i) {
            uint32_t value = PackedSample(row, i, static_cast<uint32_t>(bits));
            if (space.Indexed) {
                // An index above the highest one is clamped to it: with highest 3 and value 7 the
                // fourth entry is used.
                const size_t entry = std::min(value, space.HighestIndex) * space.Channels;
                for (uint32_t c = 0; c < space.Channels; ++c) {
                    *out++ = static_cast<uint8_t>(space.Lookup[entry + c]);
                }
                continue;
            }
            if (invert) {
                // Inversion happens before scaling, so a 1-bit 0 under [ 1 0 ] becomes 1 and then
                // 255.
                value = maximum - value;
            }
            // Samples below 8 bits spread over the 8-bit range, as decoders show them.
            *out++ = static_cast<uint16_t>(bits < 8 ? value * 255 / maximum : value);
        }
    }
    return raster;
}

// Size, then depth, then channels are checked in that order, and the first disagreement is
// reported before any sample is read.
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
    // Gray against RGB is the only channel mismatch allowed.
    const bool grayAgainstRgb =
        (pdf.Channels == 1 && source.Channels == 3) || (pdf.Channels == 3 && source.Channels == 1);
    if (pdf.Channels != source.Channels && !grayAgainstRgb) {
        return "the image has " + std::to_string(pdf.Channels) + " channels, the source " +
               std::to_string(source.Channels);
    }
    const uint32_t channels = std::max(pdf.Channels, source.Channels);
    // The raster with fewer channels, the gray one, gives its one sample for every channel, so
    // gray 128 matches RGB 128 128 128.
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
            // The pixel index becomes x and y by the width: in a raster 4 wide, pixel 9 is (1, 2).
            return "pixel (" + std::to_string(pixel % pdf.Width) + ", " +
                   std::to_string(pixel / pdf.Width) + "): " + samplesOf(pdf) + " in the PDF, " +
                   samplesOf(source) + " in the source";
        }
    }
    return {};
}

// The first part is moved in and the others appended; heights are summed without check, but any
// part differing in width, channels or depth makes the whole result empty.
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

// A mask without source alpha, or source alpha without a mask, is a difference; neither gives
// empty.
std::string SoftMaskDifference(velloc::TPDFFileReader& reader, TPDFStream& image,
                               const TRaster* sourceAlpha)
{
    auto* mask = ObjectAs<TPDFStream>(reader.Resolve(image.Dictionary()->Get("SMask")));
    if ((sourceAlpha != nullptr) != (mask != nullptr)) {
        return sourceAlpha != nullptr ? "the source's alpha channel has no soft mask"
                                      : "the image has a soft mask the source lacks";
    }
    if (mask == nullptr) {
        return {};
    }
    std::string reason;
    // The mask is decoded like any image, so its depth and channel count must match the alpha
    // raster for CompareRasters to pass.
    const std::optional<TRaster> alpha = DecodePdfImage(reader, *mask, reason);
    if (!alpha) {
        return "soft mask: " + reason;
    }
    std::string difference = CompareRasters(*alpha, *sourceAlpha);
    return difference.empty() ? difference : "soft mask: " + difference;
}

} // namespace pagewell
