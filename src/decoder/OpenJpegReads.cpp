/*
 * Decodes JPEG 2000 files, raw codestreams or JP2-wrapped, with OpenJPEG over the whole file held
 * in memory. TOpenJpegRead binds a codec and an input stream to the bytes through the read, skip
 * and seek callbacks and reads the header, and Open must succeed before Image, MostReduce or
 * Decode are used. DecodeBytes checks the size, decodes at a clamped reduction and copies the
 * components into TJPEG2000Planes. Those planes become 32-bit BGRA screen pixels for the preview,
 * an 8- or 16-bit TRasterPicture for the engine, or interleaved 16-bit samples for comparison,
 * while measuring reads only the header.
 */
#include "decoder/OpenJpegReads.h"

#include "decoder/FreeImageReads.h"
#include "engine/images/VellocJPX.h"

#include <openjpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace pagewell::decoder {

namespace {

// Pictures above this many samples are not decoded.
constexpr uint64_t MaxSamples = uint64_t{1} << 31;
// What the image reader gives a picture whose file names no resolution: 72 dpi.
constexpr uint32_t DefaultDotsPerMeter = 2835;

// Every reader here except the signature check takes the whole file through this one call, with
// the same message.
bool ReadAll(TFileSource& file, std::string& bytes, std::string& reason)
{
    return ReadWholeFile(file, bytes, reason, "the JPEG 2000 file cannot be read");
}

// --- OpenJPEG on bytes in memory ---

struct TMemoryInput
{
    // Points at the caller's string, which must outlive the stream. Position is the next byte to
    // hand out, and the read, skip and seek callbacks keep it within 0 to the string's size.
    const std::string* Bytes = nullptr;
    size_t Position = 0;
};

// OpenJPEG's read callback: copies at most count bytes from Position onward. With 10 bytes and
// Position 8, a request for 5 copies 2 and leaves Position at 10.
OPJ_SIZE_T ReadInput(void* buffer, OPJ_SIZE_T count, void* data)
{
    auto* input = static_cast<TMemoryInput*>(data);
    const size_t left = input->Bytes->size() - input->Position;
    if (left == 0) {
        // At the end, (OPJ_SIZE_T)-1 rather than 0 is what OpenJPEG takes as the end of the
        // stream.
        return static_cast<OPJ_SIZE_T>(-1);
    }
    const size_t part = std::min<size_t>(count, left);
    std::memcpy(buffer, input->Bytes->data() + input->Position, part);
    input->Position += part;
    return part;
}

OPJ_OFF_T SkipInput(OPJ_OFF_T count, void* data)
{
    auto* input = static_cast<TMemoryInput*>(data);
    const auto left = static_cast<OPJ_OFF_T>(input->Bytes->size() - input->Position);
    // Forward and backward skips are cut short at the ends of the bytes, and the step actually
    // taken is returned. With 100 bytes at Position 90, a skip of 20 moves 10, and a skip of -95
    // moves -90 to 0.
    const OPJ_OFF_T step =
        std::clamp<OPJ_OFF_T>(count, -static_cast<OPJ_OFF_T>(input->Position), left);
    input->Position = static_cast<size_t>(static_cast<OPJ_OFF_T>(input->Position) + step);
    return step;
}

OPJ_BOOL SeekInput(OPJ_OFF_T position, void* data)
{
    auto* input = static_cast<TMemoryInput*>(data);
    // Seeking exactly to the size is allowed, which leaves nothing to read; any point beyond it,
    // or below 0, fails and leaves Position unchanged.
    if (position < 0 || static_cast<uint64_t>(position) > input->Bytes->size()) {
        return OPJ_FALSE;
    }
    input->Position = static_cast<size_t>(position);
    return OPJ_TRUE;
}

// OpenJPEG's last error message, kept as the reason a read fails.
void KeepError(const char* message, void* data)
{
    // The data pointer is the reader's m_Error. Each message overwrites the last, and trailing
    // newlines and spaces are cut, so "Stream too short\n" is kept as "Stream too short". A null
    // message leaves it empty.
    auto* kept = static_cast<std::string*>(data);
    std::string text = message != nullptr ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    *kept = text;
}

// Warnings and information messages are dropped, so OpenJPEG prints nothing.
void Ignore(const char*, void*) {}

// The closers let the unique_ptrs below free OpenJPEG's objects on every return path.
struct TCodecClose
{
    void operator()(opj_codec_t* codec) const { opj_destroy_codec(codec); }
};
struct TStreamClose
{
    void operator()(opj_stream_t* stream) const { opj_stream_destroy(stream); }
};
struct TImageClose
{
    void operator()(opj_image_t* image) const { opj_image_destroy(image); }
};

// A decompressor over the bytes, its header read.
class TOpenJpegRead
{
  public:
    bool Open(const std::string& bytes, std::string& reason)
    {
        m_Input.Bytes = &bytes;
        // Only the first 12 bytes decide between the JP2 box reader and the bare codestream
        // reader; a shorter file passes what it has.
        const bool wrapped = velloc::ReadJPXHeader(std::string_view(bytes).substr(0, 12)).Wrapped;
        m_Codec.reset(opj_create_decompress(wrapped ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
        // OPJ_TRUE makes this an input stream.
        m_Stream.reset(opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE));
        if (!m_Codec || !m_Stream) {
            reason = "not enough memory for the JPEG 2000 reader";
            return false;
        }
        // Errors land in m_Error, which failure() appends to the reason.
        opj_set_error_handler(m_Codec.get(), KeepError, &m_Error);
        opj_set_warning_handler(m_Codec.get(), Ignore, nullptr);
        opj_set_info_handler(m_Codec.get(), Ignore, nullptr);
        // No free function is given, since m_Input is a member and not owned by the stream.
        opj_stream_set_user_data(m_Stream.get(), &m_Input, nullptr);
        // Giving the total length lets OpenJPEG know where the data ends when it seeks.
        opj_stream_set_user_data_length(m_Stream.get(), bytes.size());
        opj_stream_set_read_function(m_Stream.get(), ReadInput);
        opj_stream_set_skip_function(m_Stream.get(), SkipInput);
        opj_stream_set_seek_function(m_Stream.get(), SeekInput);
        opj_dparameters_t parameters;
        opj_set_default_decoder_parameters(&parameters);
        opj_image_t* image = nullptr;
        // The header is read only when setup succeeded.
        const bool read = opj_setup_decoder(m_Codec.get(), &parameters) != OPJ_FALSE &&
                          opj_read_header(m_Stream.get(), m_Codec.get(), &image) != OPJ_FALSE;
        // The image is kept even after a failed read, so that it is still freed.
        m_Image.reset(image);
        // Rejecting a header with no components or an empty area lets later code use comps[0] and
        // take x1 - x0 and y1 - y0 without wrapping round.
        if (!read || !m_Image || m_Image->numcomps == 0 || m_Image->x1 <= m_Image->x0 ||
            m_Image->y1 <= m_Image->y0) {
            reason = failure("the JPEG 2000 header cannot be read");
            return false;
        }
        return true;
    }

    // Valid only after Open returned true.
    const opj_image_t& Image() const { return *m_Image; }

    // The most the picture can be reduced by: one less than the fewest resolution levels.
    uint32_t MostReduce()
    {
        // Components with 6 and 5 resolution levels give 4. Missing codestream information, or no
        // per-component information, gives 0, which decodes at full size.
        opj_codestream_info_v2_t* info = opj_get_cstr_info(m_Codec.get());
        if (info == nullptr) {
            return 0;
        }
        uint32_t levels = std::numeric_limits<uint32_t>::max();
        const opj_tile_info_v2_t& tile = info->m_default_tile_info;
        // The loop stops at once when tccp_info is null, which leaves levels at its maximum and so
        // gives 0.
        for (uint32_t i = 0; i < info->nbcomps && tile.tccp_info != nullptr; ++i) {
            levels = std::min(levels, tile.tccp_info[i].numresolutions);
        }
        opj_destroy_cstr_info(&info);
        return levels == std::numeric_limits<uint32_t>::max() || levels == 0 ? 0 : levels - 1;
    }

    bool Decode(uint32_t reduce, std::string& reason)
    {
        // When the factor cannot be set, the error it recorded is cleared so that it is not
        // reported as the cause of a later failure, and the decode goes ahead.
        if (reduce > 0 && !opj_set_decoded_resolution_factor(m_Codec.get(), reduce)) {
            m_Error.clear();
        }
        // The codestream is only complete once opj_end_decompress has also succeeded.
        if (!opj_decode(m_Codec.get(), m_Stream.get(), m_Image.get()) ||
            !opj_end_decompress(m_Codec.get(), m_Stream.get())) {
            reason = failure("the JPEG 2000 data cannot be decoded");
            return false;
        }
        // A component left without data counts as a failure even when OpenJPEG reported success.
        for (uint32_t i = 0; i < m_Image->numcomps; ++i) {
            if (m_Image->comps[i].data == nullptr) {
                reason = "the JPEG 2000 data cannot be decoded";
                return false;
            }
        }
        return true;
    }

  private:
    std::string failure(const std::string& what) const
    {
        // For example, "the JPEG 2000 header cannot be read: " followed by OpenJPEG's last
        // message, or the plain text when there was none.
        return m_Error.empty() ? what : what + ": " + m_Error;
    }

    // m_Input and m_Error are declared before the OpenJPEG objects, so they are destroyed after
    // them; the stream and codec hold their addresses.
    TMemoryInput m_Input;
    std::string m_Error;
    // The image goes before the codec and the stream it came from.
    std::unique_ptr<opj_codec_t, TCodecClose> m_Codec;
    std::unique_ptr<opj_stream_t, TStreamClose> m_Stream;
    std::unique_ptr<opj_image_t, TImageClose> m_Image;
};

// Maps OpenJPEG's colour space. Unknown and unspecified both become Unknown, and any other value,
// such as e-YCC, becomes Other.
TJPEG2000Colors ColorsOf(OPJ_COLOR_SPACE space)
{
    switch (space) {
    case OPJ_CLRSPC_GRAY:
        return TJPEG2000Colors::Gray;
    case OPJ_CLRSPC_SRGB:
        return TJPEG2000Colors::SRGB;
    case OPJ_CLRSPC_SYCC:
        return TJPEG2000Colors::SYCC;
    case OPJ_CLRSPC_CMYK:
        return TJPEG2000Colors::CMYK;
    case OPJ_CLRSPC_UNKNOWN:
    case OPJ_CLRSPC_UNSPECIFIED:
        return TJPEG2000Colors::Unknown;
    default:
        return TJPEG2000Colors::Other;
    }
}

bool TakePlanes(const opj_image_t& image, TJPEG2000Planes& planes, std::string& reason)
{
    // The sample count runs over all components together, so three planes of 40000 by 20000 (2.4
    // billion samples) fail where one would pass.
    planes = {};
    uint64_t samples = 0;
    for (uint32_t i = 0; i < image.numcomps; ++i) {
        const opj_image_comp_t& component = image.comps[i];
        TJPEG2000Plane plane;
        plane.Width = component.w;
        plane.Height = component.h;
        // A step of at least 1 keeps PlaneSample's divisions away from zero.
        plane.StepX = std::max<uint32_t>(component.dx, 1);
        plane.StepY = std::max<uint32_t>(component.dy, 1);
        plane.Depth = component.prec;
        plane.Signed = component.sgnd != 0;
        plane.Alpha = component.alpha != 0;
        samples += uint64_t{plane.Width} * plane.Height;
        // A depth above 31 is refused so that the depth shifts elsewhere in this code stay within
        // 64 bits and the samples fit in 32 bits.
        if (plane.Width == 0 || plane.Height == 0 || samples > MaxSamples || plane.Depth == 0 ||
            plane.Depth > 31) {
            reason = "the decoded JPEG 2000 picture is too large or has no samples";
            return false;
        }
        // OpenJPEG's 32-bit samples are copied row by row, width times height of them.
        plane.Samples.assign(component.data, component.data + size_t{plane.Width} * plane.Height);
        planes.Planes.push_back(std::move(plane));
    }
    // The image's area stays on the full reference grid; the components are reduced by the
    // factor they were decoded at.
    const uint32_t factor = std::min<uint32_t>(image.comps[0].factor, 31);
    const auto reduced = [factor](uint32_t from, uint32_t to) {
        const uint64_t step = uint64_t{1} << factor;
        // Ceiling division of both ends: x0 3, x1 1001 and factor 1 give 501 - 2 = 499 columns,
        // and x0 0, x1 1000 and factor 2 give 250.
        return static_cast<uint32_t>((to + step - 1) / step - (from + step - 1) / step);
    };
    planes.Width = reduced(image.x0, image.x1);
    planes.Height = reduced(image.y0, image.y1);
    planes.Colors = ColorsOf(image.color_space);
    if (image.icc_profile_buf != nullptr && image.icc_profile_len > 0) {
        planes.Profile.assign(reinterpret_cast<const char*>(image.icc_profile_buf),
                              image.icc_profile_len);
    }
    return true;
}

// A raw codestream has no box to name an opacity channel, and OpenJPEG marks none; the engine's
// header rule says which one it is, so that the planes are read as the page will hold them.
void MarkCodestreamAlpha(const velloc::TJPXHeader& header, TJPEG2000Planes& planes)
{
    // Only the last plane is marked, and only when the plane count matches the header's component
    // count, even if the header counts more than one opacity channel.
    if (!header.Wrapped && header.OpacityChannels > 0 &&
        planes.Planes.size() == header.Components()) {
        planes.Planes.back().Alpha = true;
    }
}

bool DecodeBytes(const std::string& bytes, uint32_t reduce, TJPEG2000Planes& planes,
                 std::string& reason)
{
    TOpenJpegRead read;
    if (!read.Open(bytes, reason)) {
        return false;
    }
    const opj_image_t& image = read.Image();
    // Each reduction level quarters the samples, so the limit grows fourfold per level, with the
    // shift capped at 15. A 100000 by 100000 picture with 3 components (3e10 samples) fails at
    // reduction 0 and passes at 2, where the limit is 2^35.
    if (uint64_t{image.x1 - image.x0} * (image.y1 - image.y0) * image.numcomps >
        MaxSamples << (2 * std::min<uint32_t>(reduce, 15))) {
        reason = "the JPEG 2000 picture is too large to decode";
        return false;
    }
    // A reduction beyond the codestream's resolution levels is cut down to the most it allows.
    if (!read.Decode(std::min(reduce, read.MostReduce()), reason) ||
        !TakePlanes(read.Image(), planes, reason)) {
        return false;
    }
    // The header is read again from all the bytes here to learn whether a codestream has an
    // opacity channel.
    MarkCodestreamAlpha(velloc::ReadJPXHeader(bytes), planes);
    return true;
}

// --- the picture for the screen and for the comparison ---

// A sample of the plane at a pixel of the full grid, without sign, within the plane's depth.
uint32_t PlaneSample(const TJPEG2000Plane& plane, uint32_t x, uint32_t y)
{
    // Maps a pixel of the picture's grid onto the plane by its step, clamped to the plane's last
    // column and row. The plane's width and height are at least 1, as TakePlanes ensures.
    const uint32_t px = std::min(x / plane.StepX, plane.Width - 1);
    const uint32_t py = std::min(y / plane.StepY, plane.Height - 1);
    int64_t value = plane.Samples[size_t{py} * plane.Width + px];
    if (plane.Signed) {
        // Signed samples are moved up by half the range: at depth 8, -128 becomes 0 and 127
        // becomes 255.
        value += int64_t{1} << (plane.Depth - 1);
    }
    const int64_t most = (int64_t{1} << plane.Depth) - 1;
    return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, most));
}

// The same scaled to 8 bits.
uint8_t ScreenSample(const TJPEG2000Plane& plane, uint32_t x, uint32_t y)
{
    const uint64_t most = (uint64_t{1} << plane.Depth) - 1;
    // Rounds down: a 12-bit 4095 gives 255 and 2048 gives 127.
    return static_cast<uint8_t>(PlaneSample(plane, x, y) * uint64_t{255} / most);
}

uint8_t Clamped(double value)
{
    // Rounds halves up and pins the result to a byte, so 300 gives 255 and -3.2 gives 0.
    return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0));
}

// Red, green and blue from the colour planes, which are gray, RGB, sYCC or CMYK.
void ScreenColor(const TJPEG2000Planes& picture, const std::vector<const TJPEG2000Plane*>& color,
                 uint32_t x, uint32_t y, uint8_t* bgr)
{
    // With fewer than three colour planes the first is shown as grey, and a second plane is
    // ignored.
    if (color.size() < 3) {
        bgr[0] = bgr[1] = bgr[2] = ScreenSample(*color.front(), x, y);
        return;
    }
    const double a = ScreenSample(*color[0], x, y);
    const double b = ScreenSample(*color[1], x, y);
    const double c = ScreenSample(*color[2], x, y);
    // The output is in blue, green, red order. sYCC uses centre 128 on the 8-bit samples: Y 100
    // with Cr 228 gives red 240.
    if (picture.Colors == TJPEG2000Colors::SYCC) {
        bgr[2] = Clamped(a + 1.402 * (c - 128));
        bgr[1] = Clamped(a - 0.344136 * (b - 128) - 0.714136 * (c - 128));
        bgr[0] = Clamped(a + 1.772 * (b - 128));
    } else if (color.size() == 4 || picture.Colors == TJPEG2000Colors::CMYK) {
        const double k = color.size() > 3 ? ScreenSample(*color[3], x, y) : 0;
        bgr[2] = Clamped((255 - a) * (255 - k) / 255);
        bgr[1] = Clamped((255 - b) * (255 - k) / 255);
        bgr[0] = Clamped((255 - c) * (255 - k) / 255);
    } else {
        bgr[2] = static_cast<uint8_t>(a);
        bgr[1] = static_cast<uint8_t>(b);
        bgr[0] = static_cast<uint8_t>(c);
    }
}

// The picture's full-grid size in pixels at the decoded scale: that of its first plane.
bool WriteScreenPixels(const TJPEG2000Planes& picture, decode::TPreviewReply& preview,
                       TPixelFile& pixels, std::string& reason)
{
    std::vector<const TJPEG2000Plane*> color;
    const TJPEG2000Plane* alpha = nullptr;
    for (const TJPEG2000Plane& plane : picture.Planes) {
        // Only the first opacity plane is used. At most four colour planes are collected, in file
        // order.
        if (plane.Alpha) {
            alpha = alpha != nullptr ? alpha : &plane;
        } else if (color.size() < 4) {
            color.push_back(&plane);
        }
    }
    if (color.empty()) {
        reason = "the JPEG 2000 picture has no colour channel";
        return false;
    }
    const uint32_t width = picture.Width;
    const uint32_t height = picture.Height;
    // Four bytes per pixel: blue, green, red and opacity, which is 255 when there is no opacity
    // plane.
    if (!pixels.Create(uint64_t{width} * height * 4)) {
        reason = "not enough memory for the picture";
        return false;
    }
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* out = pixels.Data() + size_t{y} * width * 4;
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            ScreenColor(picture, color, x, y, out);
            out[3] = alpha != nullptr ? ScreenSample(*alpha, x, y) : 255;
        }
    }
    preview.Width = width;
    preview.Height = height;
    // The first colour plane's depth times the planes shown: three 8-bit planes with opacity give
    // 32, and one 12-bit grey plane gives 12.
    preview.BitsPerPixel =
        static_cast<int32_t>(color.front()->Depth * (color.size() + (alpha != nullptr ? 1 : 0)));
    preview.Transparent = alpha != nullptr ? 1 : 0;
    return true;
}

// --- the picture the engine writes anew ---

// A sample of `from` bits stretched over `to` bits; equal depths keep it.
uint16_t Stretched(uint32_t value, uint32_t from, uint32_t to)
{
    // Both depths are at most 31, and here the target is 8 or 16, so an unchanged value fits in 16
    // bits.
    if (from == to) {
        return static_cast<uint16_t>(value);
    }
    const uint64_t fromMost = (uint64_t{1} << from) - 1;
    const uint64_t toMost = (uint64_t{1} << to) - 1;
    // Rounds to the nearest: a 5-bit 31 becomes an 8-bit (31*255+15)/31 = 255, and a 12-bit 2048
    // becomes (2048*255+2047)/4095 = 128.
    return static_cast<uint16_t>((value * toMost + fromMost / 2) / fromMost);
}

// Red, green and blue of an sYCC pixel, at the depth of its planes.
std::array<uint32_t, 3> RgbOfSycc(const std::array<uint32_t, 3>& ycc, uint32_t depth)
{
    // Cb and Cr are centred at half the range. At depth 8, Y 100, Cb 128 and Cr 228 give red 240,
    // green 29 and blue 100. Depth is at least 1, as TakePlanes ensures.
    const double half = static_cast<double>(uint64_t{1} << (depth - 1));
    const double most = static_cast<double>((uint64_t{1} << depth) - 1);
    const double y = ycc[0];
    const double cb = ycc[1] - half;
    const double cr = ycc[2] - half;
    const auto clamped = [most](double value) {
        return static_cast<uint32_t>(std::clamp(value + 0.5, 0.0, most));
    };
    return {clamped(y + 1.402 * cr), clamped(y - 0.344136 * cb - 0.714136 * cr),
            clamped(y + 1.772 * cb)};
}

// The colour planes (grey, or three of RGB or sYCC) and the first opacity plane of the picture.
bool PicturePlanes(const TJPEG2000Planes& decoded, std::vector<const TJPEG2000Plane*>& color,
                   const TJPEG2000Plane*& alpha, std::string& reason)
{
    // Every non-opacity plane is counted here, with no cap, so four colour planes are refused
    // below. The vectors are appended to, so the caller passes empty ones.
    for (const TJPEG2000Plane& plane : decoded.Planes) {
        if (!plane.Alpha) {
            color.push_back(&plane);
        } else if (alpha == nullptr) {
            alpha = &plane;
        }
    }
    // Unknown colours pass this check; ReadJPEG2000Picture decides on them after it has looked at
    // the header.
    const bool colors =
        decoded.Colors != TJPEG2000Colors::CMYK && decoded.Colors != TJPEG2000Colors::Other;
    if ((color.size() != 1 && color.size() != 3) || !colors) {
        reason = "the JPEG 2000 picture has " + std::to_string(color.size()) +
                 " colour channels of a kind that cannot be converted (only grey, RGB and sYCC)";
        return false;
    }
    // RgbOfSycc works at the first plane's depth for all three planes, so mixed depths are
    // refused.
    if (color.size() == 3 && decoded.Colors == TJPEG2000Colors::SYCC &&
        !std::ranges::all_of(
            color, [&](const auto* plane) { return plane->Depth == color.front()->Depth; })) {
        reason = "the JPEG 2000 picture's sYCC channels differ in bit depth";
        return false;
    }
    return true;
}

void FillPicture(const TJPEG2000Planes& decoded, const std::vector<const TJPEG2000Plane*>& color,
                 const TJPEG2000Plane* alpha, TRasterPicture& picture)
{
    // Opacity counts toward the depth, so 8-bit RGB with 10-bit opacity gives a 16-bit picture in
    // which 8-bit 255 becomes 65535.
    uint32_t deepest = alpha != nullptr ? alpha->Depth : 0;
    for (const TJPEG2000Plane* plane : color) {
        deepest = std::max(deepest, plane->Depth);
    }
    picture.Width = decoded.Width;
    picture.Height = decoded.Height;
    picture.Channels = static_cast<uint32_t>(color.size());
    // Any plane deeper than 8 bits, up to 31, makes the picture 16 bits, and planes deeper than 16
    // bits are scaled down.
    picture.Depth = deepest <= 8 ? 8 : 16;
    const bool sycc = color.size() == 3 && decoded.Colors == TJPEG2000Colors::SYCC;
    const size_t area = size_t{picture.Width} * picture.Height;
    picture.Color.reserve(area * color.size());
    if (alpha != nullptr) {
        picture.Alpha.reserve(area);
    }
    for (uint32_t y = 0; y < picture.Height; ++y) {
        for (uint32_t x = 0; x < picture.Width; ++x) {
            std::array<uint32_t, 3> samples{};
            // Colour samples are interleaved pixel by pixel in plane order, while opacity goes
            // into its own vector.
            for (size_t c = 0; c < color.size(); ++c) {
                samples[c] = PlaneSample(*color[c], x, y);
            }
            if (sycc) {
                // sYCC becomes RGB at the planes' own depth, before the stretch to the picture's
                // depth.
                samples = RgbOfSycc(samples, color.front()->Depth);
            }
            for (size_t c = 0; c < color.size(); ++c) {
                picture.Color.push_back(Stretched(samples[c], color[c]->Depth, picture.Depth));
            }
            if (alpha != nullptr) {
                picture.Alpha.push_back(
                    Stretched(PlaneSample(*alpha, x, y), alpha->Depth, picture.Depth));
            }
        }
    }
}

uint32_t DotsPerInch(uint32_t dotsPerMeter)
{
    // 2835 gives 72.009, which rounds to 72, and 11811 gives 300.
    return static_cast<uint32_t>(std::lround(dotsPerMeter * 0.0254));
}

// The largest reduction whose picture still covers the size asked for.
uint32_t ReduceFor(uint32_t width, uint32_t height, uint32_t maxWidth, uint32_t maxHeight)
{
    uint32_t reduce = 0;
    // Zero limits count as 1. For 4000 by 3000 with 800 by 600 asked, reduction 2 gives 1000 by
    // 750, and 3 would give 500 columns, below 800, so the answer is 2.
    while (reduce < 31 && ((width >> (reduce + 1)) >= std::max(maxWidth, 1U)) &&
           ((height >> (reduce + 1)) >= std::max(maxHeight, 1U))) {
        ++reduce;
    }
    return reduce;
}

} // namespace

bool IsJPEG2000File(TFileSource& file)
{
    char head[12] = {};
    // Rewinding before and after leaves the file at its start for whichever reader comes next. A
    // file shorter than 12 bytes is checked on the bytes it has.
    file.Seek(0, SEEK_SET);
    const size_t got = file.Read(head, sizeof head);
    file.Seek(0, SEEK_SET);
    return velloc::IsJPXSignature(std::string_view(head, got));
}

bool DecodeJPEG2000(TFileSource& file, uint32_t reduce, TJPEG2000Planes& planes,
                    std::string& reason)
{
    std::string bytes;
    // The reduction asked for is cut down inside DecodeBytes to what the codestream allows.
    return ReadAll(file, bytes, reason) && DecodeBytes(bytes, reduce, planes, reason);
}

bool ReadJPEG2000Picture(TFileSource& file, TRasterPicture& picture, std::string& reason)
{
    std::string bytes;
    TJPEG2000Planes decoded;
    std::vector<const TJPEG2000Plane*> color;
    const TJPEG2000Plane* alpha = nullptr;
    // The engine's picture is always decoded at full size.
    if (!ReadAll(file, bytes, reason) || !DecodeBytes(bytes, 0, decoded, reason) ||
        !PicturePlanes(decoded, color, alpha, reason)) {
        return false;
    }
    const velloc::TJPXHeader header = velloc::ReadJPXHeader(bytes);
    // A raw codestream's channels are device grey or RGB, as when it is passed through; a JP2
    // file's colours must be named for its samples to mean anything.
    if (header.Wrapped && decoded.Colors == TJPEG2000Colors::Unknown && decoded.Profile.empty()) {
        reason = "the JPEG 2000 file's colour space cannot be converted (only grey, sRGB, sYCC "
                 "and ICC profiles)";
        return false;
    }
    // Reset first, so that without a resolution in the header the picture keeps its default dots
    // per inch.
    picture = {};
    FillPicture(decoded, color, alpha, picture);
    // A profile describes the file's own colours, not those of sYCC turned into RGB.
    if (decoded.Colors != TJPEG2000Colors::SYCC) {
        picture.Profile = std::move(decoded.Profile);
    }
    // A resolution is taken only when both axes are named.
    if (header.DotsPerMeterX != 0 && header.DotsPerMeterY != 0) {
        picture.DotsPerInchX = DotsPerInch(header.DotsPerMeterX);
        picture.DotsPerInchY = DotsPerInch(header.DotsPerMeterY);
    }
    return true;
}

bool CheckJPEG2000Header(TFileSource& file, decode::TJPEG2000Reply& header, std::string& reason)
{
    std::string bytes;
    TOpenJpegRead read;
    if (!ReadAll(file, bytes, reason) || !read.Open(bytes, reason)) {
        return false;
    }
    const opj_image_t& image = read.Image();
    // Header fields are filled before the decode, so they are set even when the decode then fails.
    header.Width = image.x1 - image.x0;
    header.Height = image.y1 - image.y0;
    header.Components = image.numcomps;
    // comps[0] exists because Open refuses zero components. Depth is 0 when any component's
    // precision differs from the first's.
    header.Depth = image.comps[0].prec;
    for (uint32_t i = 1; i < image.numcomps; ++i) {
        if (image.comps[i].prec != header.Depth) {
            header.Depth = 0;
        }
    }
    // Decoding at the smallest resolution shows the data can be decoded at a low cost; the decoded
    // samples are then dropped.
    return read.Decode(read.MostReduce(), reason);
}

bool MeasureJPEG2000(TFileSource& file, decode::TMeasureReply& measure, std::string& reason)
{
    std::string bytes;
    TOpenJpegRead read;
    if (!ReadAll(file, bytes, reason) || !read.Open(bytes, reason)) {
        return false;
    }
    const velloc::TJPXHeader header = velloc::ReadJPXHeader(bytes);
    // One axis alone is not used; both then fall back to 72 dpi.
    const bool resolution = header.DotsPerMeterX != 0 && header.DotsPerMeterY != 0;
    measure.Width = read.Image().x1 - read.Image().x0;
    measure.Height = read.Image().y1 - read.Image().y0;
    measure.DotsPerMeterX = resolution ? header.DotsPerMeterX : DefaultDotsPerMeter;
    measure.DotsPerMeterY = resolution ? header.DotsPerMeterY : DefaultDotsPerMeter;
    return true;
}

bool ReadJPEG2000Preview(TFileSource& file, uint32_t maxWidth, uint32_t maxHeight,
                         decode::TPreviewReply& preview, TPixelFile& pixels, std::string& reason)
{
    std::string bytes;
    // This first read only learns the full size; DecodeBytes opens its own reader over the same
    // bytes.
    TOpenJpegRead header;
    if (!ReadAll(file, bytes, reason) || !header.Open(bytes, reason)) {
        return false;
    }
    const uint32_t width = header.Image().x1 - header.Image().x0;
    const uint32_t height = header.Image().y1 - header.Image().y0;
    // Both limits zero means full size. The reduction may still be cut down to what the codestream
    // allows, so the preview can be larger than asked.
    const uint32_t reduce =
        maxWidth == 0 && maxHeight == 0 ? 0 : ReduceFor(width, height, maxWidth, maxHeight);
    TJPEG2000Planes picture;
    if (!DecodeBytes(bytes, reduce, picture, reason) ||
        !WriteScreenPixels(picture, preview, pixels, reason)) {
        return false;
    }
    // Only a full-size decode must match the header's size exactly.
    if (reduce == 0 && (preview.Width != width || preview.Height != height)) {
        reason = "the decoded JPEG 2000 picture is not of the image's size";
        return false;
    }
    // The larger of the header and decoded sizes is reported as the image's size.
    preview.ImageWidth = std::max(width, preview.Width);
    preview.ImageHeight = std::max(height, preview.Height);
    return true;
}

bool ReadJPEG2000Source(TFileSource& file, decode::TSourceReply& source, TPixelFile& pixels,
                        std::string& reason)
{
    TJPEG2000Planes picture;
    if (!DecodeJPEG2000(file, 0, picture, reason)) {
        return false;
    }
    const std::vector<TJPEG2000Plane>& planes = picture.Planes;
    const uint32_t channels = static_cast<uint32_t>(planes.size());
    // Only one or three unsigned planes, all of the picture's size and of one depth of at most 16
    // bits, with no opacity, are accepted. The samples go out as stored, with no colour
    // conversion.
    const bool comparable =
        (channels == 1 || channels == 3) && std::ranges::all_of(planes, [&](const auto& plane) {
            return plane.Width == picture.Width && plane.Height == picture.Height &&
                   plane.Depth == planes.front().Depth && plane.Depth <= 16 && !plane.Signed &&
                   !plane.Alpha;
        });
    if (!comparable) {
        reason = "the JPEG 2000 picture is not of a kind that is compared";
        return false;
    }
    const uint64_t count = uint64_t{picture.Width} * picture.Height * channels;
    // Each sample takes 16 bits whatever its depth, interleaved pixel by pixel in plane order.
    if (!pixels.Create(count * sizeof(uint16_t))) {
        reason = "not enough memory for the picture";
        return false;
    }
    auto* out = reinterpret_cast<uint16_t*>(pixels.Data());
    const size_t area = size_t{picture.Width} * picture.Height;
    for (size_t i = 0; i < area; ++i) {
        for (const TJPEG2000Plane& plane : planes) {
            *out++ = static_cast<uint16_t>(std::max(plane.Samples[i], 0));
        }
    }
    // The depth is reported as 8 bits for planes of up to 8 bits and as 16 bits above that.
    source.Color = {picture.Width, picture.Height, channels, planes.front().Depth <= 8 ? 8U : 16U};
    source.HasAlpha = 0;
    return true;
}

} // namespace pagewell::decoder
