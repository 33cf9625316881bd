#include "decoder/TiffLabColours.h"

#include <lcms2.h>

#include <algorithm>
#include <memory>
#include <type_traits>

namespace pagewell::decoder {

namespace {

struct TProfileCloser
{
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using TProfile = std::unique_ptr<std::remove_pointer_t<cmsHPROFILE>, TProfileCloser>;

struct TTransformDeleter
{
    void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using TTransform = std::unique_ptr<std::remove_pointer_t<cmsHTRANSFORM>, TTransformDeleter>;

// A stored a* or b*: two's complement, whose whole numbers are the 8-bit sample's (a 16-bit
// sample holds 256ths).
double SignedAxis(uint16_t sample, uint32_t depth)
{
    if (depth == 8) {
        return sample >= 0x80 ? sample - 256.0 : static_cast<double>(sample);
    }
    return (sample >= 0x8000 ? sample - 65536.0 : static_cast<double>(sample)) / 256.0;
}

} // namespace

// The samples are turned into sRGB here rather than kept as a PDF Lab colour space: readers
// differ in how they draw Lab (some with a colour manager, some with their own formula), while
// sRGB samples show alike everywhere. libtiff's own CIELab helpers are no good for this: they
// put the colours, measured against D50, through a display's matrix without adapting the
// white, and stray from a colour-managed conversion by up to 20 levels; Little CMS adapts the
// white (relative colorimetric), as Pillow's ImageCms does.
bool TiffLabToSRGB(std::vector<uint16_t>& samples, uint32_t depth, std::string& reason)
{
    const TProfile lab(cmsCreateLab4Profile(nullptr));
    const TProfile srgb(cmsCreate_sRGBProfile());
    if (!lab || !srgb) {
        reason = "Little CMS cannot make the profiles for the TIFF page's CIELab colours";
        return false;
    }
    const TTransform transform(cmsCreateTransform(lab.get(), TYPE_Lab_DBL, srgb.get(), TYPE_RGB_16,
                                                  INTENT_RELATIVE_COLORIMETRIC, 0));
    if (!transform) {
        reason = "Little CMS cannot turn the TIFF page's CIELab colours into RGB";
        return false;
    }
    const double full = depth == 8 ? 255.0 : 65535.0;
    const size_t pixels = samples.size() / 3;
    // A few thousand pixels at a time keep the doubles small beside the page.
    constexpr size_t Batch = 4096;
    std::vector<cmsCIELab> labs;
    std::vector<uint16_t> rgb;
    for (size_t start = 0; start < pixels; start += Batch) {
        const size_t count = std::min(Batch, pixels - start);
        labs.resize(count);
        rgb.resize(count * 3);
        for (size_t i = 0; i < count; ++i) {
            const uint16_t* pixel = samples.data() + (start + i) * 3;
            labs[i] = {pixel[0] * 100.0 / full, SignedAxis(pixel[1], depth),
                       SignedAxis(pixel[2], depth)};
        }
        cmsDoTransform(transform.get(), labs.data(), rgb.data(),
                       static_cast<cmsUInt32Number>(count));
        for (size_t i = 0; i < count * 3; ++i) {
            samples[start * 3 + i] =
                depth == 8 ? static_cast<uint16_t>((uint32_t{rgb[i]} * 255 + 32767) / 65535)
                           : rgb[i];
        }
    }
    return true;
}

} // namespace pagewell::decoder
