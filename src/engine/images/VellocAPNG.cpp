// Animated PNG files: the walk over their frame chunks, the decoding of each frame's image data
// into RGBA and the composing of the frames on the canvas as browsers show them. A still PNG
// file never comes here; the PNG reader keeps its data as it is.

#include "engine/images/VellocAPNG.h"

#include "engine/images/VellocBitmap.h"
#include "engine/images/VellocDecodedPicture.h"
#include "engine/images/VellocImageBuilding.h"
#include "engine/images/VellocPNG.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocZlib.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace velloc {

namespace {

constexpr std::string_view Signature = "\x89PNG\r\n\x1A\n";
// Length, type and checksum around a chunk's data.
constexpr size_t ChunkFrame = 12;

// The ways a frame leaves the canvas for the next one, and how it is drawn.
constexpr uint8_t DisposeNone = 0;
constexpr uint8_t DisposeBackground = 1;
constexpr uint8_t DisposePrevious = 2;
constexpr uint8_t BlendSource = 0;
// The largest animated file read whole, as for the other formats read whole.
constexpr int64_t FileSizeLimit = int64_t{1} << 30;

uint32_t BigEndian32(std::string_view bytes, size_t at)
{
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
    }
    return value;
}

// One frame: its fcTL chunk's region and operations, and its image data (IDAT or fdAT data,
// the sequence numbers taken off), one zlib stream.
struct TFrameChunks
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint32_t Left = 0;
    uint32_t Top = 0;
    uint8_t Dispose = DisposeNone;
    uint8_t Blend = BlendSource;
    std::string Data;
};

struct TAnimatedPNG
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    uint8_t BitDepth = 0;
    uint8_t ColorType = 0;
    uint8_t Interlace = 0;
    std::string Palette;
    std::string Transparency;
    uint32_t DeclaredFrames = 0;
    std::vector<TFrameChunks> Frames;
    // Dots per inch, 0 without a pHYs chunk.
    uint32_t ResolutionX = 0;
    uint32_t ResolutionY = 0;
};

// The resolution a pHYs chunk gives, with the still-PNG reader's arithmetic, so that every
// page of the file takes the same size as a still file would.
void ReadPhysicalSize(std::string_view data, TAnimatedPNG& png)
{
    uint32_t x = BigEndian32(data, 0);
    uint32_t y = BigEndian32(data, 4);
    if (x == 0 || y == 0) {
        x = 96;
        y = 96;
    }
    if (data[8] == 1) {
        png.ResolutionX = x * uint32_t{254} / uint32_t{10000};
        png.ResolutionY = y * uint32_t{254} / uint32_t{10000};
    } else {
        png.ResolutionX = 96;
        png.ResolutionY = y * uint32_t{96} / x;
    }
}

std::string FrameName(size_t index)
{
    return "frame " + std::to_string(uint64_t{index} + 1);
}

// Checks a frame's fcTL chunk against the canvas; empty when it fits.
std::string FrameControlProblem(const TAnimatedPNG& png, const TFrameChunks& frame, size_t index)
{
    if (frame.Width == 0 || frame.Height == 0 || uint64_t{frame.Left} + frame.Width > png.Width ||
        uint64_t{frame.Top} + frame.Height > png.Height) {
        return "the fcTL chunk of " + FrameName(index) + " puts it outside the canvas";
    }
    if (frame.Dispose > DisposePrevious || frame.Blend > 1) {
        return "the fcTL chunk of " + FrameName(index) + " names an unknown operation";
    }
    return {};
}

void ReadHeader(std::string_view data, TAnimatedPNG& png)
{
    png.Width = BigEndian32(data, 0);
    png.Height = BigEndian32(data, 4);
    png.BitDepth = static_cast<uint8_t>(data[8]);
    png.ColorType = static_cast<uint8_t>(data[9]);
    png.Interlace = static_cast<uint8_t>(data[12]);
}

TFrameChunks ReadFrameControl(std::string_view data)
{
    TFrameChunks frame;
    frame.Width = BigEndian32(data, 4);
    frame.Height = BigEndian32(data, 8);
    frame.Left = BigEndian32(data, 12);
    frame.Top = BigEndian32(data, 16);
    frame.Dispose = static_cast<uint8_t>(data[24]);
    frame.Blend = static_cast<uint8_t>(data[25]);
    return frame;
}

// Walks the chunks; empty when every frame has its control and its data, otherwise what is
// wrong, naming the chunk.
std::string ReadAnimatedPNG(std::string_view file, TAnimatedPNG& png)
{
    if (file.substr(0, Signature.size()) != Signature) {
        return "not a PNG file";
    }
    size_t at = Signature.size();
    // Whether the IDAT data is the first frame's: its fcTL chunk came before it.
    std::optional<bool> imageDataIsFrame;
    while (at + ChunkFrame <= file.size()) {
        const uint32_t length = BigEndian32(file, at);
        const std::string type(file.substr(at + 4, 4));
        if (length > file.size() - at - ChunkFrame) {
            return "the " + type + " chunk is cut off";
        }
        const std::string_view data = file.substr(at + 8, length);
        if (ZlibCrc32(ZlibCrc32(0, type), data) != BigEndian32(file, at + 8 + length)) {
            return "bad checksum in the " + type + " chunk";
        }
        at += ChunkFrame + length;
        if (type == "IHDR" && length == 13) {
            ReadHeader(data, png);
        } else if (type == "PLTE") {
            png.Palette = data;
        } else if (type == "tRNS") {
            png.Transparency = data;
        } else if (type == "pHYs" && length >= 9) {
            ReadPhysicalSize(data, png);
        } else if (type == "acTL" && length == 8) {
            png.DeclaredFrames = BigEndian32(data, 0);
        } else if (type == "fcTL") {
            if (length != 26) {
                return "the fcTL chunk of " + FrameName(png.Frames.size()) + " is damaged";
            }
            png.Frames.push_back(ReadFrameControl(data));
            if (std::string problem =
                    FrameControlProblem(png, png.Frames.back(), png.Frames.size() - 1);
                !problem.empty()) {
                return problem;
            }
        } else if (type == "IDAT") {
            if (!imageDataIsFrame) {
                imageDataIsFrame = png.Frames.size() == 1;
            }
            if (*imageDataIsFrame) {
                png.Frames.front().Data += data;
            }
        } else if (type == "fdAT") {
            if (length < 4 || png.Frames.empty() ||
                (imageDataIsFrame.value_or(false) && png.Frames.size() == 1)) {
                return "an fdAT chunk has no frame of its own";
            }
            png.Frames.back().Data += data.substr(4);
        } else if (type == "IEND") {
            break;
        }
    }
    for (size_t i = 0; i < png.Frames.size(); ++i) {
        if (png.Frames[i].Data.empty()) {
            return FrameName(i) + " has no image data";
        }
    }
    if (png.DeclaredFrames != png.Frames.size()) {
        return "the acTL chunk declares " + std::to_string(png.DeclaredFrames) +
               " frames, the file holds " + std::to_string(png.Frames.size());
    }
    return {};
}

uint32_t ChannelsOf(uint8_t colorType)
{
    switch (colorType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

// A rectangle of RGBA pixels, rows from the top.
struct TRgba
{
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels;

    uint8_t* At(uint32_t x, uint32_t y) { return Pixels.data() + (size_t{y} * Width + x) * 4; }
};

// The seven passes of an interlaced image: first column and row, then the steps between.
struct TPass
{
    uint32_t X, Y, StepX, StepY;
};
constexpr std::array<TPass, 7> Adam7 = {{{0, 0, 8, 8},
                                         {4, 0, 8, 8},
                                         {0, 4, 4, 8},
                                         {2, 0, 4, 4},
                                         {0, 2, 2, 4},
                                         {1, 0, 2, 2},
                                         {0, 1, 1, 2}}};
constexpr std::array<TPass, 1> WholeImage = {{{0, 0, 1, 1}}};

uint32_t PassSize(uint32_t size, uint32_t start, uint32_t step)
{
    return size > start ? (size - start + step - 1) / step : 0;
}

// Undoes the row filters of one pass in place; false for an unknown filter type.
bool Unfilter(uint8_t* rows, uint32_t height, size_t rowBytes, size_t pixelBytes)
{
    const uint8_t* above = nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* row = rows + y * (rowBytes + 1);
        const uint8_t filter = row[0];
        uint8_t* samples = row + 1;
        for (size_t i = 0; i < rowBytes; ++i) {
            const uint8_t left = i >= pixelBytes ? samples[i - pixelBytes] : 0;
            const uint8_t up = above != nullptr ? above[i] : 0;
            const uint8_t corner = above != nullptr && i >= pixelBytes ? above[i - pixelBytes] : 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                samples[i] = static_cast<uint8_t>(samples[i] + left);
                break;
            case 2:
                samples[i] = static_cast<uint8_t>(samples[i] + up);
                break;
            case 3:
                samples[i] = static_cast<uint8_t>(samples[i] + (left + up) / 2);
                break;
            case 4:
                samples[i] =
                    static_cast<uint8_t>(samples[i] + TPNGReader::PaethPredictor(left, up, corner));
                break;
            default:
                return false;
            }
        }
        above = samples;
    }
    return true;
}

// Reads the samples of one frame's pixels and turns them into RGBA, applying the palette and
// tRNS as browsers do.
class TPixelReader
{
  public:
    explicit TPixelReader(const TAnimatedPNG& png)
        : m_Png(png), m_Channels(ChannelsOf(png.ColorType)), m_Depth(png.BitDepth)
    {
    }

    size_t PixelBits() const { return size_t{m_Channels} * m_Depth; }
    size_t RowBytes(uint32_t width) const { return (width * PixelBits() + 7) / 8; }

    void Read(const uint8_t* row, uint32_t x, uint8_t* rgba) const
    {
        std::array<uint32_t, 4> raw{};
        std::array<uint8_t, 4> high{};
        for (uint32_t c = 0; c < m_Channels; ++c) {
            raw[c] = sample(row, size_t{x} * m_Channels + c);
            high[c] = m_Depth == 16 ? static_cast<uint8_t>(raw[c] >> 8) : scaled(raw[c]);
        }
        switch (m_Png.ColorType) {
        case 0:
            setRgba(rgba, high[0], high[0], high[0], keyed(raw, 1) ? 0 : 255);
            break;
        case 2:
            setRgba(rgba, high[0], high[1], high[2], keyed(raw, 3) ? 0 : 255);
            break;
        case 3:
            readIndex(raw[0], rgba);
            break;
        case 4:
            setRgba(rgba, high[0], high[0], high[0], high[1]);
            break;
        default:
            setRgba(rgba, high[0], high[1], high[2], high[3]);
            break;
        }
    }

  private:
    uint32_t sample(const uint8_t* row, size_t index) const
    {
        if (m_Depth == 16) {
            return (uint32_t{row[index * 2]} << 8) | row[index * 2 + 1];
        }
        if (m_Depth == 8) {
            return row[index];
        }
        const size_t bit = index * m_Depth;
        const uint32_t shift = 8 - m_Depth - static_cast<uint32_t>(bit % 8);
        return (row[bit / 8] >> shift) & ((1u << m_Depth) - 1);
    }

    // A gray sample of fewer than 8 bits spread over 0 to 255; palette indices stay as they are.
    uint8_t scaled(uint32_t value) const
    {
        if (m_Png.ColorType == 3 || m_Depth == 8) {
            return static_cast<uint8_t>(value);
        }
        return static_cast<uint8_t>(value * 255 / ((1u << m_Depth) - 1));
    }

    // Whether the samples are the tRNS chunk's one transparent colour (2 bytes a sample).
    bool keyed(const std::array<uint32_t, 4>& raw, uint32_t samples) const
    {
        if (m_Png.Transparency.size() < size_t{samples} * 2) {
            return false;
        }
        for (uint32_t c = 0; c < samples; ++c) {
            const auto byte = [&](size_t i) {
                return uint32_t{static_cast<uint8_t>(m_Png.Transparency[i])};
            };
            if (((byte(c * 2) << 8) | byte(c * 2 + 1)) != raw[c]) {
                return false;
            }
        }
        return true;
    }

    void readIndex(uint32_t index, uint8_t* rgba) const
    {
        // An index past the palette is black, as browsers draw it.
        if (size_t{index} * 3 + 3 > m_Png.Palette.size()) {
            setRgba(rgba, 0, 0, 0, 255);
            return;
        }
        const auto entry = [&](size_t i) { return static_cast<uint8_t>(m_Png.Palette[i]); };
        const uint8_t alpha = index < m_Png.Transparency.size()
                                  ? static_cast<uint8_t>(m_Png.Transparency[index])
                                  : 255;
        setRgba(rgba, entry(index * 3), entry(index * 3 + 1), entry(index * 3 + 2), alpha);
    }

    static void setRgba(uint8_t* rgba, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
    {
        rgba[0] = red;
        rgba[1] = green;
        rgba[2] = blue;
        rgba[3] = alpha;
    }

    const TAnimatedPNG& m_Png;
    uint32_t m_Channels;
    uint32_t m_Depth;
};

// The inflated size of a frame's data: each pass's rows with their filter bytes.
template <size_t N>
uint64_t InflatedSize(const std::array<TPass, N>& passes, const TPixelReader& reader,
                      uint32_t width, uint32_t height)
{
    uint64_t size = 0;
    for (const TPass& pass : passes) {
        const uint32_t w = PassSize(width, pass.X, pass.StepX);
        const uint32_t h = PassSize(height, pass.Y, pass.StepY);
        if (w != 0 && h != 0) {
            size += uint64_t{h} * (reader.RowBytes(w) + 1);
        }
    }
    return size;
}

template <size_t N>
bool ReadPasses(const std::array<TPass, N>& passes, const TPixelReader& reader,
                std::string& inflated, TRgba& pixels)
{
    auto* at = reinterpret_cast<uint8_t*>(inflated.data());
    const size_t pixelBytes = std::max<size_t>(1, reader.PixelBits() / 8);
    for (const TPass& pass : passes) {
        const uint32_t w = PassSize(pixels.Width, pass.X, pass.StepX);
        const uint32_t h = PassSize(pixels.Height, pass.Y, pass.StepY);
        if (w == 0 || h == 0) {
            continue;
        }
        const size_t rowBytes = reader.RowBytes(w);
        if (!Unfilter(at, h, rowBytes, pixelBytes)) {
            return false;
        }
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = at + y * (rowBytes + 1) + 1;
            for (uint32_t x = 0; x < w; ++x) {
                reader.Read(row, x, pixels.At(pass.X + x * pass.StepX, pass.Y + y * pass.StepY));
            }
        }
        at += h * (rowBytes + 1);
    }
    return true;
}

// One frame's pixels as RGBA; empty, with a reason, when its data is damaged.
std::string DecodeFrame(const TAnimatedPNG& png, const TFrameChunks& frame, size_t index,
                        TRgba& pixels)
{
    const TPixelReader reader(png);
    const bool interlaced = png.Interlace == 1;
    const uint64_t expected = interlaced
                                  ? InflatedSize(Adam7, reader, frame.Width, frame.Height)
                                  : InflatedSize(WholeImage, reader, frame.Width, frame.Height);
    if (expected > TVellocBitmap::MemoryLimit) {
        return "image too large";
    }
    TInflateResult inflated =
        ZlibInflate(frame.Data, static_cast<size_t>(expected), static_cast<size_t>(expected));
    if (inflated.Outcome != TInflateOutcome::Complete || inflated.Data.size() != expected) {
        return "the image data of " + FrameName(index) + " is damaged";
    }
    pixels.Width = frame.Width;
    pixels.Height = frame.Height;
    pixels.Pixels.assign(size_t{frame.Width} * frame.Height * 4, 0);
    const bool read = interlaced ? ReadPasses(Adam7, reader, inflated.Data, pixels)
                                 : ReadPasses(WholeImage, reader, inflated.Data, pixels);
    return read ? std::string() : "the image data of " + FrameName(index) + " is damaged";
}

// Source over destination with 8-bit alpha; a pixel left without cover is transparent black.
void BlendOver(const uint8_t* source, uint8_t* target)
{
    const uint32_t sourceAlpha = source[3];
    if (sourceAlpha == 255) {
        std::copy_n(source, 4, target);
        return;
    }
    if (sourceAlpha == 0) {
        return;
    }
    const uint32_t sourceWeight = sourceAlpha * 255;
    const uint32_t targetWeight = uint32_t{target[3]} * (255 - sourceAlpha);
    const uint32_t total = sourceWeight + targetWeight;
    for (size_t c = 0; c < 3; ++c) {
        target[c] = static_cast<uint8_t>(
            (source[c] * sourceWeight + target[c] * targetWeight + total / 2) / total);
    }
    target[3] = static_cast<uint8_t>((total + 127) / 255);
}

void DrawFrame(const TFrameChunks& frame, TRgba& pixels, TRgba& canvas)
{
    for (uint32_t y = 0; y < frame.Height; ++y) {
        for (uint32_t x = 0; x < frame.Width; ++x) {
            uint8_t* source = pixels.At(x, y);
            if (source[3] == 0) {
                std::fill_n(source, 3, uint8_t{0});
            }
            uint8_t* target = canvas.At(frame.Left + x, frame.Top + y);
            if (frame.Blend == BlendSource) {
                std::copy_n(source, 4, target);
            } else {
                BlendOver(source, target);
            }
        }
    }
}

void ClearRegion(const TFrameChunks& frame, TRgba& canvas)
{
    for (uint32_t y = 0; y < frame.Height; ++y) {
        std::fill_n(canvas.At(frame.Left, frame.Top + y), size_t{frame.Width} * 4, uint8_t{0});
    }
}

bool HeaderUsable(const TAnimatedPNG& png, std::string& reason)
{
    if (png.Width == 0 || png.Height == 0 || png.Width > TPNGReader::MaxDimension ||
        png.Height > TPNGReader::MaxDimension || !TPNGReader::DepthAllowedFor(png.ColorType, png.BitDepth) ||
        png.Interlace > 1) {
        reason = "the IHDR chunk is damaged";
        return false;
    }
    if (uint64_t{png.Width} * png.Height * 4 > TVellocBitmap::MemoryLimit) {
        reason = "image too large";
        return false;
    }
    return true;
}

void TakePicture(const TAnimatedPNG& png, TRgba& canvas, TDecodedPicture& picture)
{
    picture = TDecodedPicture();
    picture.ResolutionX = png.ResolutionX;
    picture.ResolutionY = png.ResolutionY;
    picture.Width = canvas.Width;
    picture.Height = canvas.Height;
    picture.Channels = 3;
    picture.BitsPerSample = 8;
    const size_t count = size_t{canvas.Width} * canvas.Height;
    picture.Samples.resize(count * 3);
    std::string alpha(count, '\0');
    bool opaque = true;
    for (size_t i = 0; i < count; ++i) {
        std::copy_n(canvas.Pixels.data() + i * 4, 3,
                    reinterpret_cast<uint8_t*>(picture.Samples.data()) + i * 3);
        alpha[i] = static_cast<char>(canvas.Pixels[i * 4 + 3]);
        opaque = opaque && canvas.Pixels[i * 4 + 3] == 255;
    }
    if (!opaque) {
        picture.Alpha = std::move(alpha);
    }
}

} // namespace

namespace {

// What the chunk headers before a PNG file's image data say of its animation.
struct TAnimationDeclaration
{
    bool Animated = false;
    // An fcTL chunk came before the image data, which is then the first frame's.
    bool ImageDataIsFrame = false;
};

TAnimationDeclaration ReadAnimationDeclaration(TVellocStream& stream)
{
    const int64_t start = stream.Position();
    TAnimationDeclaration declaration;
    char signature[8];
    if (stream.Read(signature, 8) == 8 && std::string_view(signature, 8) == Signature) {
        char head[8];
        while (stream.Read(head, 8) == 8) {
            const std::string_view type(head + 4, 4);
            if (type == "IDAT" || type == "IEND") {
                break;
            }
            const uint32_t length = BigEndian32(std::string_view(head, 8), 0);
            if (type == "acTL") {
                char control[4];
                declaration.Animated = length == 8 && stream.Read(control, 4) == 4 &&
                                       BigEndian32(std::string_view(control, 4), 0) > 1;
                if (!declaration.Animated) {
                    break;
                }
                // The frame count is read; the play count and the CRC remain.
                stream.Seek(int64_t{length}, TSeekOrigin::Current);
                continue;
            }
            if (type == "fcTL") {
                declaration.ImageDataIsFrame = true;
            }
            stream.Seek(int64_t{length} + 4, TSeekOrigin::Current);
        }
    }
    stream.Seek(start, TSeekOrigin::Start);
    return declaration;
}

} // namespace

bool DeclaresAPNGAnimation(TVellocStream& stream)
{
    return ReadAnimationDeclaration(stream).Animated;
}

bool APNGDefaultImageIsApart(TVellocStream& stream)
{
    const TAnimationDeclaration declaration = ReadAnimationDeclaration(stream);
    return declaration.Animated && !declaration.ImageDataIsFrame;
}

uint32_t CountAPNGFrames(std::string_view file)
{
    TAnimatedPNG png;
    if (!ReadAnimatedPNG(file, png).empty()) {
        // A file whose frame chunks cannot be walked is still one picture to try, so that its
        // load tells what is wrong with it.
        return png.DeclaredFrames > 0 ? 1 : 0;
    }
    return static_cast<uint32_t>(png.Frames.size());
}

bool ComposeAPNGFrame(std::string_view file, uint32_t frame, TDecodedPicture& picture,
                      std::string& reason)
{
    TAnimatedPNG png;
    reason = ReadAnimatedPNG(file, png);
    if (!reason.empty() || !HeaderUsable(png, reason)) {
        return false;
    }
    if (frame >= png.Frames.size()) {
        reason = "the PNG file has no frame " + std::to_string(uint64_t{frame} + 1);
        return false;
    }
    TRgba canvas{png.Width, png.Height, {}};
    canvas.Pixels.assign(size_t{png.Width} * png.Height * 4, 0);
    for (size_t i = 0; i <= frame; ++i) {
        const TFrameChunks& current = png.Frames[i];
        // The first frame's "previous" is the empty canvas, as the format says.
        const uint8_t dispose =
            i == 0 && current.Dispose == DisposePrevious ? DisposeBackground : current.Dispose;
        if (i < frame && dispose == DisposePrevious) {
            // Drawn and then put back: the next frame finds the canvas as it is.
            continue;
        }
        TRgba pixels;
        reason = DecodeFrame(png, current, i, pixels);
        if (!reason.empty()) {
            return false;
        }
        DrawFrame(current, pixels, canvas);
        if (i < frame && dispose == DisposeBackground) {
            ClearRegion(current, canvas);
        }
    }
    TakePicture(png, canvas, picture);
    return true;
}

std::string ComposeAPNGStreamFrame(TVellocStream& stream, uint32_t frame, TDecodedPicture& picture)
{
    const int64_t size = stream.Size();
    if (size > FileSizeLimit) {
        return "image file too large";
    }
    stream.Seek(0, TSeekOrigin::Start);
    const std::string file = ReadStreamStart(stream, std::max<int64_t>(size, 0));
    std::string reason;
    if (!ComposeAPNGFrame(file, frame, picture, reason)) {
        return reason.empty() ? "the PNG frame cannot be drawn" : reason;
    }
    return {};
}

uint32_t CountPNGStreamFrames(TVellocStream& stream)
{
    if (!DeclaresAPNGAnimation(stream)) {
        return 1;
    }
    const int64_t size = stream.Size();
    if (size > FileSizeLimit) {
        return 1;
    }
    stream.Seek(0, TSeekOrigin::Start);
    return std::max<uint32_t>(CountAPNGFrames(ReadStreamStart(stream, std::max<int64_t>(size, 0))),
                              1);
}

} // namespace velloc
