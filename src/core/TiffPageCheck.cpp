#include "core/TiffPageCheck.h"

#include "core/DecodeHelper.h"
#include "core/VerifyRaster.h"
#include "engine/pdf/VellocFileReader.h"
#include "engine/pdf/VellocStructure.h"

#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

namespace pagewell {

namespace {

using velloc::ObjectAs;
using velloc::TPDFStream;

// A sample of 8 or 16 bits as 8 bits, rounded as libtiff's RGBA interface rounds.
uint32_t EightBits(uint32_t sample, uint32_t depth)
{
    return depth == 16 ? (sample * 255 + 32767) / 65535 : sample;
}

// A pixel of the page as libtiff's RGBA interface gives it: RGB, CMYK turned into RGB as
// libtiff turns it, the alpha multiplied in.
void PagePixelAsRGBA(const TRaster& color, const std::optional<TRaster>& alpha, size_t pixel,
                     uint32_t rgba[4])
{
    const uint32_t channels = color.Channels;
    uint32_t samples[4] = {};
    for (uint32_t c = 0; c < channels && c < 4; ++c) {
        samples[c] = EightBits(color.Samples[pixel * channels + c], color.Depth);
    }
    if (channels == 1) {
        rgba[0] = rgba[1] = rgba[2] = samples[0];
    } else if (channels == 4) {
        const uint32_t white = 255 - samples[3];
        for (uint32_t c = 0; c < 3; ++c) {
            rgba[c] = white * (255 - samples[c]) / 255;
        }
    } else {
        rgba[0] = samples[0];
        rgba[1] = samples[1];
        rgba[2] = samples[2];
    }
    rgba[3] = alpha ? EightBits(alpha->Samples[pixel], alpha->Depth) : 255;
    for (uint32_t c = 0; c < 3; ++c) {
        rgba[c] = (rgba[c] * rgba[3] + 127) / 255;
    }
}

// libtiff multiplies the alpha into some layouts' colours and not into others' (grey and
// alpha): the page's pixel may match either.
bool WithinOneLevel(const uint32_t page[4], const uint32_t file[4])
{
    auto near = [](uint32_t left, uint32_t right) {
        return std::abs(static_cast<int>(left) - static_cast<int>(right)) <= 1;
    };
    if (!near(page[3], file[3])) {
        return false;
    }
    bool asGiven = true;
    bool multiplied = true;
    for (uint32_t c = 0; c < 3; ++c) {
        asGiven = asGiven && near(page[c], file[c]);
        multiplied = multiplied && near(page[c], (file[c] * file[3] + 127) / 255);
    }
    return asGiven || multiplied;
}

// Empty when every sample of the page is within one level of libtiff's picture.
std::string RGBADifference(const TRaster& color, const std::optional<TRaster>& alpha,
                           const TSourcePicture& source)
{
    const TRaster& rgb = source.Color;
    if (rgb.Width != color.Width || rgb.Height != color.Height || rgb.Channels != 3) {
        return "the image is " + std::to_string(color.Width) + " x " +
               std::to_string(color.Height) + " pixels, the source " + std::to_string(rgb.Width) +
               " x " + std::to_string(rgb.Height);
    }
    const size_t pixels = size_t{color.Width} * color.Height;
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        uint32_t page[4] = {};
        PagePixelAsRGBA(color, alpha, pixel, page);
        const uint32_t file[4] = {rgb.Samples[pixel * 3], rgb.Samples[pixel * 3 + 1],
                                  rgb.Samples[pixel * 3 + 2],
                                  source.Alpha ? source.Alpha->Samples[pixel] : 255u};
        if (!WithinOneLevel(page, file)) {
            {
                return "pixel (" + std::to_string(pixel % color.Width) + ", " +
                       std::to_string(pixel / color.Width) + "): " + std::to_string(page[0]) + " " +
                       std::to_string(page[1]) + " " + std::to_string(page[2]) + " " +
                       std::to_string(page[3]) + " in the PDF, " + std::to_string(file[0]) + " " +
                       std::to_string(file[1]) + " " + std::to_string(file[2]) + " " +
                       std::to_string(file[3]) +
                       " from the file as libtiff reads it (alpha multiplied in)";
            }
        }
    }
    return {};
}

// FreeImage gives a CMYK page deeper than 8 bits as RGB, each colour (1 - ink) (1 - black)
// at the same depth: the page's ink must give the same within one level.
std::string CmykAsRGBDifference(const TRaster& cmyk, const TRaster& rgb)
{
    if (rgb.Width != cmyk.Width || rgb.Height != cmyk.Height || rgb.Depth != cmyk.Depth) {
        return CompareRasters(cmyk, rgb);
    }
    const uint64_t full = (uint64_t{1} << cmyk.Depth) - 1;
    const size_t pixels = size_t{cmyk.Width} * cmyk.Height;
    for (size_t pixel = 0; pixel < pixels; ++pixel) {
        const uint16_t* ink = cmyk.Samples.data() + pixel * 4;
        for (uint32_t c = 0; c < 3; ++c) {
            const uint64_t value = (full - ink[c]) * (full - ink[3]) / full;
            const uint16_t source = rgb.Samples[pixel * 3 + c];
            if (std::abs(static_cast<int64_t>(value) - int64_t{source}) > 1) {
                return "pixel (" + std::to_string(pixel % cmyk.Width) + ", " +
                       std::to_string(pixel / cmyk.Width) + "): ink " + std::to_string(ink[0]) +
                       " " + std::to_string(ink[1]) + " " + std::to_string(ink[2]) + " " +
                       std::to_string(ink[3]) + " in the PDF, " +
                       std::to_string(rgb.Samples[pixel * 3]) + " " +
                       std::to_string(rgb.Samples[pixel * 3 + 1]) + " " +
                       std::to_string(rgb.Samples[pixel * 3 + 2]) + " (RGB) in the source";
            }
        }
    }
    return {};
}

// Empty when the page's image and soft mask each match the source's colours and alpha, as
// `compare` (page raster, source raster) finds them.
template <typename TCompare>
std::string PictureDifference(const TRaster& color, const std::optional<TRaster>& alpha,
                              const TSourcePicture& source, TCompare compare)
{
    if (std::string difference = compare(color, source.Color); !difference.empty()) {
        return difference;
    }
    if (alpha.has_value() != source.Alpha.has_value()) {
        return alpha ? "the image has a soft mask the source lacks"
                     : "the source's alpha channel has no soft mask";
    }
    if (alpha) {
        if (std::string difference = compare(*alpha, *source.Alpha); !difference.empty()) {
            return "soft mask: " + difference;
        }
    }
    return {};
}

// Empty when the page holds FreeImage's samples and alpha exactly.
std::string FreeImageDifference(const TRaster& color, const std::optional<TRaster>& alpha,
                                const TSourcePicture& source)
{
    return PictureDifference(color, alpha, source, [](const TRaster& page, const TRaster& file) {
        return page.Channels == 4 && file.Channels == 3 ? CmykAsRGBDifference(page, file)
                                                        : CompareRasters(page, file);
    });
}

// Each sample of the page within one level of the source's.
std::string SamplesWithinOneLevel(const TRaster& page, const TRaster& file)
{
    if (page.Width != file.Width || page.Height != file.Height || page.Channels != file.Channels ||
        page.Depth != file.Depth) {
        return CompareRasters(page, file);
    }
    for (size_t i = 0; i < page.Samples.size(); ++i) {
        if (std::abs(int{page.Samples[i]} - int{file.Samples[i]}) > 1) {
            const size_t pixel = i / page.Channels;
            return "pixel (" + std::to_string(pixel % page.Width) + ", " +
                   std::to_string(pixel / page.Width) + "): sample " +
                   std::to_string(page.Samples[i]) + " in the PDF, " +
                   std::to_string(file.Samples[i]) + " read from the file's rows";
        }
    }
    return {};
}

// The reader gives pages of samples libtiff's RGBA interface cannot decode at 16 bits, as
// they are (grey, RGB or CMYK ink, alpha as stored), read apart from the code that made the
// page: the page must hold them within one level.
std::string DeepDifference(const TRaster& color, const std::optional<TRaster>& alpha,
                           const TSourcePicture& source)
{
    return PictureDifference(color, alpha, source, SamplesWithinOneLevel);
}

TTiffPageProof Proof(TPageVerdict verdict, std::string detail = {})
{
    return {verdict, std::move(detail)};
}

} // namespace

std::string RawTiffStrip(TIFF* tiff, uint32_t strip)
{
    const tmsize_t size = TIFFRawStripSize(tiff, strip);
    std::string bytes(static_cast<size_t>(std::max<tmsize_t>(size, 0)), '\0');
    tmsize_t got = size > 0 ? TIFFReadRawStrip(tiff, strip, bytes.data(), size) : 0;
    if (got < 0 && size > 0) {
        got = pread(TIFFFileno(tiff), bytes.data(), bytes.size(),
                    static_cast<off_t>(TIFFGetStrileOffset(tiff, strip)));
    }
    bytes.resize(static_cast<size_t>(std::max<tmsize_t>(got, 0)));
    return bytes;
}

bool TiffCodecHasPredictor(uint16_t compression)
{
    return compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE ||
           compression == COMPRESSION_DEFLATE || compression == COMPRESSION_LZMA ||
           compression == COMPRESSION_ZSTD;
}

TTiffPageProof ProveTiffPage(velloc::TPDFFileReader& reader,
                             const std::vector<velloc::TPDFStream*>& images,
                             const std::string& utf8FileName, uint32_t frame)
{
    std::string reason;
    std::vector<TRaster> parts;
    for (TPDFStream* image : images) {
        std::optional<TRaster> part = DecodePdfImage(reader, *image, reason);
        if (!part) {
            return Proof(TPageVerdict::Differs, reason);
        }
        parts.push_back(std::move(*part));
    }
    const std::optional<TRaster> color = StackRasters(std::move(parts));
    if (!color) {
        return Proof(TPageVerdict::Differs, "the page's strip images do not fit together");
    }
    std::optional<TRaster> alpha;
    if (auto* mask =
            ObjectAs<TPDFStream>(reader.Resolve(images.front()->Dictionary()->Get("SMask")))) {
        alpha = DecodePdfImage(reader, *mask, reason);
        if (!alpha) {
            return Proof(TPageVerdict::Differs, "soft mask: " + reason);
        }
    }

    // FreeImage first: it compares every sample at full depth.
    const TDecoded<TSourcePicture> freeImage = DecodeSourcePicture(utf8FileName, frame);
    std::string freeImageDifference;
    if (freeImage.Done()) {
        freeImageDifference = FreeImageDifference(*color, alpha, freeImage.Value);
        if (freeImageDifference.empty()) {
            return Proof(TPageVerdict::ReencodedIdentical);
        }
    }
    // FreeImage cannot read every TIFF page libtiff reads (2-bit samples, CMYK, tiles of some
    // codecs), and reads some of them otherwise: libtiff's RGBA interface has the last word.
    const TDecodeHelperLease helper;
    const TDecoded<TSourcePicture> rgba = helper->DecodeTiffRGBA(utf8FileName, frame);
    if (!rgba.Done()) {
        if (!freeImageDifference.empty()) {
            return Proof(TPageVerdict::Differs, freeImageDifference);
        }
        return Proof(TPageVerdict::NotChecked,
                     "neither FreeImage nor libtiff decodes the source (" + freeImage.Reason +
                         "; " + rgba.Reason + ")");
    }
    const std::string difference = rgba.Value.Color.Depth == 16
                                       ? DeepDifference(*color, alpha, rgba.Value)
                                       : RGBADifference(*color, alpha, rgba.Value);
    if (!difference.empty()) {
        return Proof(TPageVerdict::Differs, difference);
    }
    return Proof(TPageVerdict::ReencodedIdentical);
}

} // namespace pagewell
