/*
 * Tells WebP, HEIF and AVIF files apart by their first bytes, reads the whole file into memory and
 * decodes one frame with libwebp or libheif into a TRasterPicture: RGB samples of 8 or 16 bits, an
 * alpha plane kept only when some pixel is not opaque, and the ICC profile. Measuring parses only
 * the container or opens only the primary image, and it always sets the resolution to 72 dpi. The
 * three Write functions turn one decoded picture into a reply. These are the engine's packed
 * samples, a 32-bit B, G, R, A preview, or 16-bit samples in native byte order for verification,
 * each written into a TPixelFile that they create themselves.
 */
#include "decoder/PictureReads.h"

#include "engine/images/VellocPictureSignatures.h"

#include <libheif/heif.h>
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

namespace pagewell::decoder {

namespace {

// Pictures above this many pixels are not decoded: the decoder's planes, the samples here and
// the reply's pixel file of the largest stay within the reader's memory cap.
constexpr uint64_t MaxPixels = uint64_t{1} << 27;

// What a reader assumes for a file without a resolution: 72 dpi.
constexpr uint32_t DefaultDotsPerMeter = 2835;

// Reads at most the first 128 bytes from the start of the file, wherever earlier reads left it. A
// shorter file gives a shorter view, and the engine's signature check decides the container from
// those bytes alone.
velloc::TPictureContainer ContainerOf(TFileSource& file)
{
    char head[128] = {};
    file.Seek(0, SEEK_SET);
    const size_t got = file.Read(head, sizeof head);
    return velloc::PictureContainerOf(std::string_view(head, got));
}

// Both sizes come in below 2^32, so the 64-bit product cannot wrap. With MaxPixels at 2^27, 16384
// × 8192 passes exactly and 16384 × 8193 is refused; a zero side is refused first, with its own
// reason.
bool SizeFits(uint64_t width, uint64_t height, std::string& reason)
{
    if (width == 0 || height == 0) {
        reason = "the image has no pixels";
        return false;
    }
    if (width * height > MaxPixels) {
        reason = "image too large";
        return false;
    }
    return true;
}

// Keeps the alpha plane only when some pixel is not opaque.
void DropOpaqueAlpha(TRasterPicture& picture)
{
    // Depth must already be set when the rows are taken, since the opaque value comes from it: 255
    // for 8-bit samples, 65535 for 16-bit ones. An empty alpha plane also passes all_of and stays
    // empty.
    const uint16_t opaque = picture.Depth == 16 ? 0xFFFF : 0xFF;
    if (std::all_of(picture.Alpha.begin(), picture.Alpha.end(),
                    [opaque](uint16_t sample) { return sample == opaque; })) {
        picture.Alpha.clear();
    }
}

// Rows of 8-bit RGB or RGBA pixels, `stride` bytes apart.
void TakeEightBitRows(const uint8_t* rows, size_t stride, bool alpha, TRasterPicture& picture)
{
    // Each output pixel takes the first three bytes at its input position as R, G and B; with
    // alpha, the fourth byte goes to the alpha plane, so input pixels are 4 bytes apart, otherwise
    // 3. Rows start `stride` bytes apart, which may be more than width × step when the decoder
    // pads them.
    const size_t pixels = size_t{picture.Width} * picture.Height;
    picture.Color.resize(pixels * 3);
    picture.Alpha.resize(alpha ? pixels : 0);
    const size_t step = alpha ? 4 : 3;
    for (uint32_t y = 0; y < picture.Height; ++y) {
        const uint8_t* in = rows + y * stride;
        const size_t first = size_t{y} * picture.Width;
        for (uint32_t x = 0; x < picture.Width; ++x, in += step) {
            std::copy(in, in + 3, picture.Color.begin() + static_cast<ptrdiff_t>((first + x) * 3));
            if (alpha) {
                picture.Alpha[first + x] = in[3];
            }
        }
    }
    DropOpaqueAlpha(picture);
}

// --- WebP ---

struct TWebPDemuxDelete
{
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

struct TWebPAnimDecoderDelete
{
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Only a demuxed file whose header flags an ICC profile is looked at. The first ICCP chunk (chunks
// count from 1) is copied into the string before the iterator is released, so the result does not
// point into the file's bytes. Any failure gives an empty profile, as for a file without one.
std::string WebPProfile(const WebPData& data)
{
    const std::unique_ptr<WebPDemuxer, TWebPDemuxDelete> demux(WebPDemux(&data));
    if (!demux || (WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG) == 0) {
        return {};
    }
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
        return {};
    }
    std::string profile(reinterpret_cast<const char*>(chunk.chunk.bytes), chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
    return profile;
}

// The decoder allocates its own output buffer, RGBA or RGB as the bitstream reports alpha. That
// buffer is freed on the failing path and after the rows are copied, so none of it outlives the
// call. The status code tells a cut-short file apart from damaged data.
bool ReadStillWebP(const std::string& bytes, const WebPBitstreamFeatures& features,
                   TRasterPicture& picture, std::string& reason)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) {
        reason = "the WebP decoder cannot be set up";
        return false;
    }
    config.options.use_threads = 0;
    const bool alpha = features.has_alpha != 0;
    config.output.colorspace = alpha ? MODE_RGBA : MODE_RGB;
    const VP8StatusCode status =
        WebPDecode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &config);
    if (status != VP8_STATUS_OK) {
        WebPFreeDecBuffer(&config.output);
        reason = status == VP8_STATUS_NOT_ENOUGH_DATA ? "the WebP data is cut short"
                                                      : "the WebP data is damaged";
        return false;
    }
    picture.Width = static_cast<uint32_t>(config.output.width);
    picture.Height = static_cast<uint32_t>(config.output.height);
    TakeEightBitRows(config.output.u.RGBA.rgba, static_cast<size_t>(config.output.u.RGBA.stride),
                     alpha, picture);
    WebPFreeDecBuffer(&config.output);
    return true;
}

// Frames come composed on the canvas as RGBA. The frame count is checked before the canvas size,
// so a frame past the end is refused with its own reason.
bool ReadAnimatedWebP(const WebPData& data, uint32_t frame, TRasterPicture& picture,
                      std::string& reason)
{
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        reason = "the WebP decoder cannot be set up";
        return false;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, TWebPAnimDecoderDelete> decoder(
        WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info)) {
        reason = "the WebP animation is damaged";
        return false;
    }
    // Frames count from 0 here but are named from 1 in the reason: asking for frame 2 of a
    // two-frame file reads "has no frame 3".
    if (frame >= info.frame_count) {
        reason = "the WebP file has no frame " + std::to_string(uint64_t{frame} + 1);
        return false;
    }
    if (!SizeFits(info.canvas_width, info.canvas_height, reason)) {
        return false;
    }
    // Each frame is drawn over the ones before it, so every frame up to the one asked for is
    // decoded.
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // For frame 2 the loop runs for i = 0, 1 and 2, so three frames are drawn, and the canvas then
    // shows the third.
    for (uint32_t i = 0; i <= frame; ++i) {
        if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp)) {
            reason = "WebP frame " + std::to_string(uint64_t{i} + 1) + " is damaged";
            return false;
        }
    }
    picture.Width = info.canvas_width;
    picture.Height = info.canvas_height;
    // The canvas belongs to the decoder and stays valid only until the decoder advances or is
    // deleted, so its rows are copied here, before the decoder goes out of scope. The canvas is
    // packed RGBA, hence a stride of width × 4. Alpha is always passed in and is then dropped when
    // every pixel is opaque.
    TakeEightBitRows(canvas, size_t{info.canvas_width} * 4, true, picture);
    return true;
}

// WebPGetFeatures reads only the header, which says whether the file is animated. An animation is
// composed frame by frame, while a still picture must be asked for as frame 0 and is checked for
// size before it is decoded. The ICC profile is attached on both paths.
bool ReadWebP(const std::string& bytes, uint32_t frame, TRasterPicture& picture,
              std::string& reason)
{
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &features) !=
        VP8_STATUS_OK) {
        reason = "the WebP header is damaged";
        return false;
    }
    // WebPData only points at the string's bytes, so `bytes` must outlive every use of `data`.
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    if (features.has_animation != 0) {
        if (!ReadAnimatedWebP(data, frame, picture, reason)) {
            return false;
        }
    } else {
        if (frame != 0) {
            reason = "the file has one picture, not " + std::to_string(uint64_t{frame} + 1);
            return false;
        }
        if (!SizeFits(static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height),
                      reason) ||
            !ReadStillWebP(bytes, features, picture, reason)) {
            return false;
        }
    }
    picture.Profile = WebPProfile(data);
    return true;
}

// The demuxer parses the container without decoding any frame; the resolution is added later by
// MeasurePicture.
bool MeasureWebP(const std::string& bytes, decode::TMeasureReply& measure, std::string& reason)
{
    const WebPData data{reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    const std::unique_ptr<WebPDemuxer, TWebPDemuxDelete> demux(WebPDemux(&data));
    if (!demux) {
        reason = "the WebP header is damaged";
        return false;
    }
    // The canvas, which every frame of an animation is drawn on.
    measure.Width = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
    measure.Height = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
    return true;
}

// --- HEIF and AVIF ---

struct THeifContextFree
{
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct THeifHandleRelease
{
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct THeifImageRelease
{
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct THeifOptionsFree
{
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

using THeifContext = std::unique_ptr<heif_context, THeifContextFree>;
using THeifHandle = std::unique_ptr<heif_image_handle, THeifHandleRelease>;

// Adds libheif's own message after a colon when there is one, as in "the AVIF file is damaged: "
// followed by that message; a null or empty message leaves the text as it is.
std::string HeifReason(const char* what, const heif_error& error)
{
    std::string reason = what;
    if (error.message != nullptr && *error.message != '\0') {
        reason += std::string(": ") + error.message;
    }
    return reason;
}

// The primary image of the file, whose data the context reads in place.
bool OpenPrimaryImage(const std::string& bytes, const std::string& format, THeifContext& context,
                      THeifHandle& handle, std::string& reason)
{
    context.reset(heif_context_alloc());
    if (!context) {
        reason = "not enough memory for the HEIF decoder";
        return false;
    }
    // Decoding on this thread only: the reader may not start threads of its own at will.
    heif_context_set_max_decoding_threads(context.get(), 0);
    // The context reads from `bytes` in place, so the string must stay alive and unchanged for as
    // long as the context. In ReadHeif and MeasureHeif the context is a local that ends before
    // their caller's string does.
    heif_error error = heif_context_read_from_memory_without_copy(context.get(), bytes.data(),
                                                                  bytes.size(), nullptr);
    if (error.code != heif_error_Ok) {
        reason = HeifReason(("the " + format + " file is damaged").c_str(), error);
        return false;
    }
    heif_image_handle* primary = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &primary);
    // The handle takes over the returned pointer even when the call fails, so whatever the library
    // gave back is released with it. Callers declare the context before the handle, so the handle
    // is released first when both go out of scope.
    handle.reset(primary);
    if (error.code != heif_error_Ok || !handle) {
        reason = HeifReason(("the " + format + " file has no primary image").c_str(), error);
        return false;
    }
    return true;
}

// Only an ICC profile, stored as prof or rICC, is returned. A colour box of any other kind, or a
// profile of zero size or one that cannot be read, gives an empty string.
std::string HeifProfile(const heif_image_handle* handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) {
        return {};
    }
    std::string profile(heif_image_handle_get_raw_color_profile_size(handle), '\0');
    if (profile.empty() ||
        heif_image_handle_get_raw_color_profile(handle, profile.data()).code != heif_error_Ok) {
        return {};
    }
    return profile;
}

// Samples of `bits` bits (9 to 16) in big-endian pairs, scaled to 16 bits.
void TakeDeepRows(const uint8_t* rows, size_t stride, bool alpha, int bits, TRasterPicture& picture)
{
    const size_t pixels = size_t{picture.Width} * picture.Height;
    picture.Color.resize(pixels * 3);
    picture.Alpha.resize(alpha ? pixels : 0);
    // Samples are rounded from 0..most onto 0..65535, and values above most are clamped first.
    // With 10 bits, most is 1023: 1023 maps to 65535, and 512 maps to (512 × 65535 + 511) / 1023 =
    // 32800.
    const uint32_t most = (uint32_t{1} << bits) - 1;
    auto scaled = [most](const uint8_t* at) {
        const uint32_t value = std::min<uint32_t>(uint32_t{at[0]} << 8 | at[1], most);
        return static_cast<uint16_t>((value * 65535u + most / 2) / most);
    };
    // Each sample takes two bytes, high byte first, so an RGB pixel takes 6 bytes and an RGBA one
    // 8. Rows again start `stride` bytes apart.
    const size_t step = alpha ? 8 : 6;
    for (uint32_t y = 0; y < picture.Height; ++y) {
        const uint8_t* in = rows + y * stride;
        const size_t first = size_t{y} * picture.Width;
        for (uint32_t x = 0; x < picture.Width; ++x, in += step) {
            for (size_t c = 0; c < 3; ++c) {
                picture.Color[(first + x) * 3 + c] = scaled(in + c * 2);
            }
            if (alpha) {
                picture.Alpha[first + x] = scaled(in + 6);
            }
        }
    }
    DropOpaqueAlpha(picture);
}

// A soft mask takes colours that are not yet multiplied by their alpha.
void UndoPremultipliedAlpha(TRasterPicture& picture)
{
    // Each colour sample is divided by its alpha, rescaled and rounded, and capped at the top
    // value. With 8 bits, alpha 128 and a stored 64 give (64 × 255 + 64) / 128 = 128. Fully
    // transparent and fully opaque pixels are skipped, which also avoids dividing by zero, and an
    // empty alpha plane leaves the picture as it is.
    const uint32_t most = picture.Depth == 16 ? 0xFFFF : 0xFF;
    for (size_t i = 0; i < picture.Alpha.size(); ++i) {
        const uint32_t alpha = picture.Alpha[i];
        if (alpha == 0 || alpha == most) {
            continue;
        }
        for (size_t c = 0; c < picture.Channels; ++c) {
            uint16_t& sample = picture.Color[i * picture.Channels + c];
            sample = static_cast<uint16_t>(std::min(most, (sample * most + alpha / 2) / alpha));
        }
    }
}

bool ReadHeif(const std::string& bytes, const std::string& format, uint32_t frame,
              TRasterPicture& picture, std::string& reason)
{
    // Only the primary image is decoded, so any frame but 0 is refused before the file is parsed.
    if (frame != 0) {
        reason = "the file has one picture, not " + std::to_string(uint64_t{frame} + 1);
        return false;
    }
    THeifContext context;
    THeifHandle handle;
    if (!OpenPrimaryImage(bytes, format, context, handle, reason)) {
        return false;
    }
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    // The handle's size is checked before decoding. A side that is not positive leaves `reason`
    // empty, and it is then given the no-pixels text, while a reason set by SizeFits is kept.
    if (width <= 0 || height <= 0 ||
        !SizeFits(static_cast<uint32_t>(width), static_cast<uint32_t>(height), reason)) {
        reason = reason.empty() ? "the image has no pixels" : reason;
        return false;
    }
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    // Luma deeper than 8 bits asks for big-endian 16-bit interleaved samples, otherwise for 8-bit
    // ones. Alpha adds a fourth interleaved channel either way.
    const bool deep = heif_image_handle_get_luma_bits_per_pixel(handle.get()) > 8;
    const heif_chroma chroma =
        deep ? (alpha ? heif_chroma_interleaved_RRGGBBAA_BE : heif_chroma_interleaved_RRGGBB_BE)
             : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
    const std::unique_ptr<heif_decoding_options, THeifOptionsFree> options(
        heif_decoding_options_alloc());
    if (!options) {
        reason = "not enough memory for the HEIF decoder";
        return false;
    }
    // The file's rotation and mirroring are applied here, and only here: the page draws the
    // picture as it comes, and no orientation tag in the file turns it again.
    options->ignore_transformations = 0;
    // Keeps samples deeper than 8 bits as they are, so that the 16-bit path below receives them.
    options->convert_hdr_to_8bit = 0;
    heif_image* decoded = nullptr;
    const heif_error error =
        heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
    const std::unique_ptr<heif_image, THeifImageRelease> image(decoded);
    if (error.code != heif_error_Ok || !image) {
        reason = HeifReason(("the " + format + " image cannot be decoded").c_str(), error);
        return false;
    }
    int stride = 0;
    const uint8_t* rows =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    // The rows are read with the decoded image's own size, stride and bit range. A deep image must
    // report 9 to 16 bits, the range TakeDeepRows scales from, and its size is checked once more
    // against the pixel cap.
    const int decodedWidth = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decodedHeight = heif_image_get_height(image.get(), heif_channel_interleaved);
    const int bits = heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved);
    if (rows == nullptr || decodedWidth <= 0 || decodedHeight <= 0 || stride <= 0 ||
        (deep && (bits <= 8 || bits > 16)) ||
        !SizeFits(static_cast<uint32_t>(decodedWidth), static_cast<uint32_t>(decodedHeight),
                  reason)) {
        reason = "the " + format + " decoder gave no usable picture";
        return false;
    }
    picture.Width = static_cast<uint32_t>(decodedWidth);
    picture.Height = static_cast<uint32_t>(decodedHeight);
    // Depth is set before the rows are taken, because DropOpaqueAlpha and UndoPremultipliedAlpha
    // read it.
    picture.Depth = deep ? 16 : 8;
    if (deep) {
        TakeDeepRows(rows, static_cast<size_t>(stride), alpha, bits, picture);
    } else {
        TakeEightBitRows(rows, static_cast<size_t>(stride), alpha, picture);
    }
    // This runs after the rows are taken, on samples already at their final depth. If
    // DropOpaqueAlpha emptied the alpha plane, nothing changes.
    if (heif_image_handle_is_premultiplied_alpha(handle.get()) != 0) {
        UndoPremultipliedAlpha(picture);
    }
    picture.Profile = HeifProfile(handle.get());
    return true;
}

bool MeasureHeif(const std::string& bytes, const std::string& format,
                 decode::TMeasureReply& measure, std::string& reason)
{
    // Only the container is parsed and the primary image's handle opened; nothing is decoded. A
    // negative side reported by the library becomes 0, which MeasurePicture then refuses.
    THeifContext context;
    THeifHandle handle;
    if (!OpenPrimaryImage(bytes, format, context, handle, reason)) {
        return false;
    }
    // The size after rotation, as the picture is decoded.
    measure.Width = static_cast<uint32_t>(std::max(heif_image_handle_get_width(handle.get()), 0));
    measure.Height = static_cast<uint32_t>(std::max(heif_image_handle_get_height(handle.get()), 0));
    return true;
}

// --- replies ---

std::string HeifFormatName(velloc::TPictureContainer container)
{
    // Called only after WebP and unknown files are ruled out, so any container but AVIF is named
    // HEIF.
    return container == velloc::TPictureContainer::AVIF ? "AVIF" : "HEIF";
}

// Counts colour samples only, in 64 bits: a 16384 × 8192 RGB picture has 402,653,184.
uint64_t SampleCount(const TRasterPicture& picture)
{
    return uint64_t{picture.Width} * picture.Height * picture.Channels;
}

} // namespace

void SetUpPictureReaders()
{
    heif_init(nullptr);
}

bool IsPictureFile(TFileSource& file)
{
    return ContainerOf(file) != velloc::TPictureContainer::None;
}

// The container is told from the first bytes before the whole file is read, so a file of another
// format is refused without loading it. WebP goes to libwebp; HEIF and AVIF go to libheif together
// with their format name for the reasons.
bool ReadPicture(TFileSource& file, uint32_t frame, TRasterPicture& picture, std::string& reason)
{
    const velloc::TPictureContainer container = ContainerOf(file);
    std::string bytes;
    if (container == velloc::TPictureContainer::None) {
        reason = "the file is not a WebP, HEIF or AVIF image";
        return false;
    }
    if (!ReadWholeFile(file, bytes, reason)) {
        return false;
    }
    return container == velloc::TPictureContainer::WebP
               ? ReadWebP(bytes, frame, picture, reason)
               : ReadHeif(bytes, HeifFormatName(container), frame, picture, reason);
}

bool MeasurePicture(TFileSource& file, decode::TMeasureReply& measure, std::string& reason)
{
    const velloc::TPictureContainer container = ContainerOf(file);
    std::string bytes;
    // When the container is unknown, `reason` is still empty and gets the format text; a failed
    // ReadWholeFile keeps its own reason.
    if (container == velloc::TPictureContainer::None || !ReadWholeFile(file, bytes, reason)) {
        reason = reason.empty() ? "the file is not a WebP, HEIF or AVIF image" : reason;
        return false;
    }
    const bool measured = container == velloc::TPictureContainer::WebP
                              ? MeasureWebP(bytes, measure, reason)
                              : MeasureHeif(bytes, HeifFormatName(container), measure, reason);
    if (!measured) {
        return false;
    }
    // The resolution of these formats is not read, so each measure reports 72 dpi (2835 dots per
    // metre, from 72 / 0.0254 ≈ 2834.6). A zero side, such as a clamped negative HEIF size, is
    // refused after that.
    measure.DotsPerMeterX = DefaultDotsPerMeter;
    measure.DotsPerMeterY = DefaultDotsPerMeter;
    if (measure.Width == 0 || measure.Height == 0) {
        reason = "the image has no pixels";
        return false;
    }
    return true;
}

// Lays out the pixel file as all colour samples, then the alpha plane, then the ICC profile bytes,
// with no padding between them. 16-bit samples are written high byte first, and 8-bit samples as
// single bytes. For a 2 × 2 16-bit RGB picture with alpha and a 500-byte profile, that makes 24 +
// 8 + 500 = 532 bytes.
bool WriteDecodedPicture(const TRasterPicture& picture, decode::TDecodedPictureReply& reply,
                         TPixelFile& pixels, std::string& reason)
{
    const uint64_t sampleBytes = picture.Depth / 8;
    const uint64_t colorBytes = SampleCount(picture) * sampleBytes;
    const uint64_t alphaBytes = picture.Alpha.size() * sampleBytes;
    // The profile's length must fit the reply's 32-bit field; a profile that is too large is
    // reported in the same way as a failed allocation.
    if (picture.Profile.size() > std::numeric_limits<uint32_t>::max() ||
        !pixels.Create(colorBytes + alphaBytes + picture.Profile.size())) {
        reason = "not enough memory for the picture";
        return false;
    }
    uint8_t* out = pixels.Data();
    // `out` keeps moving across both calls, so alpha follows colour directly and the profile
    // follows alpha.
    auto put = [&out, sampleBytes](const std::vector<uint16_t>& samples) {
        for (const uint16_t sample : samples) {
            if (sampleBytes == 2) {
                *out++ = static_cast<uint8_t>(sample >> 8);
            }
            *out++ = static_cast<uint8_t>(sample);
        }
    };
    put(picture.Color);
    put(picture.Alpha);
    std::memcpy(out, picture.Profile.data(), picture.Profile.size());
    reply.Color = {picture.Width, picture.Height, picture.Channels, picture.Depth};
    reply.HasAlpha = picture.Alpha.empty() ? 0 : 1;
    reply.ProfileBytes = static_cast<uint32_t>(picture.Profile.size());
    reply.DotsPerInchX = picture.DotsPerInchX;
    reply.DotsPerInchY = picture.DotsPerInchY;
    return true;
}

bool WritePreviewPicture(const TRasterPicture& picture, decode::TPreviewReply& preview,
                         TPixelFile& pixels, std::string& reason)
{
    const size_t count = size_t{picture.Width} * picture.Height;
    if (!pixels.Create(uint64_t{count} * 4)) {
        reason = "not enough memory for the picture";
        return false;
    }
    // 16-bit samples keep their high byte (a shift of 8), while 8-bit samples are copied as they
    // are (a shift of 0).
    const unsigned shift = picture.Depth - 8;
    for (size_t i = 0; i < count; ++i) {
        uint8_t* out = pixels.Data() + i * 4;
        const uint16_t* color = picture.Color.data() + i * picture.Channels;
        // A grey picture has one channel, so green and blue index it too, and all three bytes
        // repeat the grey value. The output order is B, G, R, A, with 255 when there is no alpha.
        const size_t green = picture.Channels == 3 ? 1 : 0;
        const size_t blue = picture.Channels == 3 ? 2 : 0;
        out[0] = static_cast<uint8_t>(color[blue] >> shift);
        out[1] = static_cast<uint8_t>(color[green] >> shift);
        out[2] = static_cast<uint8_t>(color[0] >> shift);
        out[3] = picture.Alpha.empty() ? 0xFF : static_cast<uint8_t>(picture.Alpha[i] >> shift);
    }
    // The reply gets the picture's size in both of its size pairs, and the bits per pixel of the
    // decoded samples rather than of the 32-bit output. For example, 8-bit RGB with alpha gives 8
    // × 4 = 32, and 16-bit RGB without alpha gives 16 × 3 = 48.
    const auto bitsPerPixel = picture.Depth * (picture.Channels + (picture.Alpha.empty() ? 0 : 1));
    preview = {picture.Width,
               picture.Height,
               picture.Width,
               picture.Height,
               static_cast<int32_t>(bitsPerPixel),
               picture.Alpha.empty() ? 0u : 1u};
    return true;
}

// Copies the samples as they are stored, in 16-bit units of native byte order, colour first and
// alpha straight after, whatever the depth: 8-bit samples keep values up to 255. The alpha shape
// stays empty when the picture has no alpha plane.
bool WriteSourcePicture(const TRasterPicture& picture, decode::TSourceReply& source,
                        TPixelFile& pixels, std::string& reason)
{
    const uint64_t colorCount = SampleCount(picture);
    if (!pixels.Create((colorCount + picture.Alpha.size()) * sizeof(uint16_t))) {
        reason = "not enough memory for the picture";
        return false;
    }
    auto* out = reinterpret_cast<uint16_t*>(pixels.Data());
    std::copy(picture.Color.begin(), picture.Color.end(), out);
    std::copy(picture.Alpha.begin(), picture.Alpha.end(), out + colorCount);
    source.Color = {picture.Width, picture.Height, picture.Channels, picture.Depth};
    source.HasAlpha = picture.Alpha.empty() ? 0 : 1;
    source.Alpha = picture.Alpha.empty()
                       ? decode::TRasterShape{}
                       : decode::TRasterShape{picture.Width, picture.Height, 1, picture.Depth};
    return true;
}

} // namespace pagewell::decoder
