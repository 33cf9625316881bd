#include "core/HeaderMeasure.h"

#include "core/ImageFiles.h"
#include "core/StreamReaders.h"
#include "engine/images/VellocImage.h"
#include "engine/images/VellocJPEG.h"
#include "engine/images/VellocJPX.h"
#include "engine/images/VellocMPO.h"
#include "engine/support/VellocFiles.h"
#include "engine/support/VellocUnicode.h"

#include <tiffio.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>

namespace pagewell {

namespace {

// What the image reader gives a picture whose file names no resolution: 72 dpi.
constexpr uint32_t DefaultDotsPerMeter = 2835;

constexpr double MetresPerInch = 0.0254;

uint32_t BigEndian32(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           bytes[3];
}

uint32_t BigEndian16(const uint8_t* bytes)
{
    return (uint32_t{bytes[0]} << 8) | bytes[1];
}

uint32_t LittleEndian16(const uint8_t* bytes)
{
    return uint32_t{bytes[0]} | (uint32_t{bytes[1]} << 8);
}

template <size_t Count> bool ReadExactly(std::istream& in, std::array<uint8_t, Count>& bytes)
{
    return static_cast<bool>(in.read(reinterpret_cast<char*>(bytes.data()), Count));
}

// Dots per unit as the reader turns them into dots per metre: rounded half up, in doubles.
uint32_t PerInchToPerMeter(double perInch)
{
    return static_cast<uint32_t>(perInch / MetresPerInch + 0.5);
}

uint32_t PerCentimetreToPerMeter(double perCentimetre)
{
    return static_cast<uint32_t>(perCentimetre * 100.0 + 0.5);
}

bool HasSize(const TImageMeasure& measure)
{
    return measure.Width != 0 && measure.Height != 0;
}

// A chunk's type and data, and whether its CRC holds.
struct TPngChunk
{
    std::string Type;
    std::string Data;
    bool CrcHolds = false;
};

// Chunks longer than this are skipped unread; no chunk the header needs comes near it.
constexpr uint32_t LongestReadChunk = 1 << 20;

std::optional<TPngChunk> ReadPngChunk(std::istream& in, bool readData)
{
    std::array<uint8_t, 8> header{};
    if (!ReadExactly(in, header)) {
        return std::nullopt;
    }
    const uint32_t length = BigEndian32(header.data());
    TPngChunk chunk;
    chunk.Type.assign(reinterpret_cast<const char*>(header.data() + 4), 4);
    if (!readData || length > LongestReadChunk) {
        in.seekg(std::streamoff{length} + 4, std::ios::cur);
        return in ? std::optional(std::move(chunk)) : std::nullopt;
    }
    chunk.Data.resize(length);
    std::array<uint8_t, 4> crc{};
    if (!in.read(chunk.Data.data(), length) || !ReadExactly(in, crc)) {
        return std::nullopt;
    }
    uLong computed = crc32(0, header.data() + 4, 4);
    computed = crc32(computed, reinterpret_cast<const Bytef*>(chunk.Data.data()), length);
    chunk.CrcHolds = computed == BigEndian32(crc.data());
    return chunk;
}

bool IsCriticalChunk(const std::string& type)
{
    return (type[0] & 0x20) == 0;
}

// Chunks up to the first IDAT: the reader looks at no chunk after it for a header. A critical
// chunk with a wrong CRC makes the reader refuse the file; an ancillary one is dropped. The
// first sound pHYs counts; one in another unit than the metre is no resolution.
std::optional<TImageMeasure> MeasurePng(std::istream& in)
{
    constexpr uint32_t IhdrLength = 13;
    constexpr uint32_t PhysLength = 9;
    constexpr uint8_t PhysUnitMetre = 1;
    in.ignore(8);
    const std::optional<TPngChunk> ihdr = ReadPngChunk(in, true);
    if (!ihdr || ihdr->Type != "IHDR" || ihdr->Data.size() != IhdrLength || !ihdr->CrcHolds) {
        return std::nullopt;
    }
    const auto* header = reinterpret_cast<const uint8_t*>(ihdr->Data.data());
    TImageMeasure measure{BigEndian32(header), BigEndian32(header + 4), DefaultDotsPerMeter,
                          DefaultDotsPerMeter};
    bool physSeen = false;
    for (;;) {
        std::optional<TPngChunk> chunk = ReadPngChunk(in, true);
        if (!chunk || chunk->Type == "IDAT" || chunk->Type == "IEND") {
            break;
        }
        if (!chunk->CrcHolds) {
            if (IsCriticalChunk(chunk->Type)) {
                return std::nullopt;
            }
            continue;
        }
        if (chunk->Type == "pHYs" && chunk->Data.size() == PhysLength && !physSeen) {
            physSeen = true;
            const auto* phys = reinterpret_cast<const uint8_t*>(chunk->Data.data());
            if (phys[8] == PhysUnitMetre) {
                measure.DotsPerMeterX = BigEndian32(phys);
                measure.DotsPerMeterY = BigEndian32(phys + 4);
            }
        }
    }
    return HasSize(measure) ? std::optional(measure) : std::nullopt;
}

bool IsFrameHeader(uint8_t marker)
{
    // SOF0 to SOF15, but for DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The JFIF density of an APP0 segment's data, when it is one.
void TakeJfifDensity(const std::string& data, TImageMeasure& measure)
{
    constexpr size_t JfifLength = 14;
    if (data.size() < JfifLength || data.compare(0, 5, std::string("JFIF\0", 5)) != 0) {
        return;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    const uint8_t unit = bytes[7];
    const uint32_t x = BigEndian16(bytes + 8);
    const uint32_t y = BigEndian16(bytes + 10);
    if (unit == 1) {
        measure.DotsPerMeterX = PerInchToPerMeter(x);
        measure.DotsPerMeterY = PerInchToPerMeter(y);
    } else if (unit == 2) {
        measure.DotsPerMeterX = PerCentimetreToPerMeter(x);
        measure.DotsPerMeterY = PerCentimetreToPerMeter(y);
    } else {
        measure.DotsPerMeterX = DefaultDotsPerMeter;
        measure.DotsPerMeterY = DefaultDotsPerMeter;
    }
}

// Whether an APP0 segment's data is a JFIF one that names a unit and both densities.
bool JfifNamesResolution(const std::string& data)
{
    constexpr size_t JfifLength = 14;
    if (data.size() < JfifLength || data.compare(0, 5, std::string("JFIF\0", 5)) != 0) {
        return false;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
    return bytes[7] != 0 && BigEndian16(bytes + 8) != 0 && BigEndian16(bytes + 10) != 0;
}

// Segments up to the start of the scan: every JFIF segment there sets the density, the last
// one counting; the first frame header gives the size. Without a JFIF density in a unit, the
// first Exif block's resolution counts, as cameras write it there.
std::optional<TImageMeasure> MeasureJpeg(std::istream& in)
{
    constexpr uint8_t App0 = 0xE0;
    constexpr uint8_t App1 = 0xE1;
    constexpr uint8_t StartOfScan = 0xDA;
    constexpr uint8_t EndOfImage = 0xD9;
    in.ignore(2);
    TImageMeasure measure{0, 0, DefaultDotsPerMeter, DefaultDotsPerMeter};
    bool frameSeen = false;
    bool jfifResolution = false;
    velloc::TExifResolution exif;
    for (;;) {
        int byte = in.get();
        while (byte == 0xFF) {
            byte = in.get();
        }
        if (byte == std::char_traits<char>::eof()) {
            break;
        }
        const auto marker = static_cast<uint8_t>(byte);
        if (marker == StartOfScan || marker == EndOfImage) {
            break;
        }
        // Markers without a length: TEM and the restart markers.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            continue;
        }
        std::array<uint8_t, 2> lengthBytes{};
        if (!ReadExactly(in, lengthBytes) || BigEndian16(lengthBytes.data()) < 2) {
            return std::nullopt;
        }
        const uint32_t length = BigEndian16(lengthBytes.data()) - 2;
        if (IsFrameHeader(marker) && !frameSeen) {
            std::array<uint8_t, 5> frame{};
            if (length < frame.size() || !ReadExactly(in, frame)) {
                return std::nullopt;
            }
            frameSeen = true;
            measure.Height = BigEndian16(frame.data() + 1);
            measure.Width = BigEndian16(frame.data() + 3);
            in.seekg(length - frame.size(), std::ios::cur);
        } else if (marker == App0) {
            std::string data(length, '\0');
            if (!in.read(data.data(), length)) {
                return std::nullopt;
            }
            TakeJfifDensity(data, measure);
            jfifResolution = JfifNamesResolution(data);
        } else if (marker == App1 && exif.DotsPerInchX == 0) {
            std::string data(length, '\0');
            if (!in.read(data.data(), length)) {
                return std::nullopt;
            }
            if (data.starts_with(std::string_view("Exif\0", 5))) {
                exif = velloc::ReadExifResolution(data);
            }
        } else {
            in.seekg(length, std::ios::cur);
        }
        if (!in) {
            return std::nullopt;
        }
    }
    if (!jfifResolution && exif.DotsPerInchX != 0) {
        measure.DotsPerMeterX = PerInchToPerMeter(exif.DotsPerInchX);
        measure.DotsPerMeterY = PerInchToPerMeter(exif.DotsPerInchY);
    }
    return frameSeen && HasSize(measure) ? std::optional(measure) : std::nullopt;
}

// A later picture of a multi-picture JPEG file, measured as the JPEG file it is.
std::optional<TImageMeasure> MeasureJpegPicture(velloc::TVellocStream& stream, uint32_t frame)
{
    velloc::TMPOPicture picture;
    if (!velloc::FindJPEGPicture(stream, frame, picture) || picture.Size == 0) {
        return std::nullopt;
    }
    std::string bytes(static_cast<size_t>(picture.Size), '\0');
    const auto offset = static_cast<int64_t>(picture.Offset);
    if (stream.Seek(offset, velloc::TSeekOrigin::Start) != offset ||
        stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())) !=
            static_cast<int64_t>(bytes.size())) {
        return std::nullopt;
    }
    velloc::TVellocMemoryStream pictureStream(std::move(bytes));
    TEngineInputStream in(pictureStream);
    return MeasureJpeg(in);
}

std::optional<TImageMeasure> MeasureGif(std::istream& in)
{
    std::array<uint8_t, 10> header{};
    if (!ReadExactly(in, header)) {
        return std::nullopt;
    }
    const TImageMeasure measure{LittleEndian16(header.data() + 6),
                                LittleEndian16(header.data() + 8), DefaultDotsPerMeter,
                                DefaultDotsPerMeter};
    return HasSize(measure) ? std::optional(measure) : std::nullopt;
}

// A direction whose resolution tag is missing gets no resolution (0); a resolution without a
// unit counts in inches.
std::optional<TImageMeasure> MeasureTiff(velloc::TVellocStream& stream, uint32_t frame)
{
    const TTiffHandle tiff = OpenTiffOnStream(stream);
    if (!tiff || TIFFSetDirectory(tiff.get(), static_cast<tdir_t>(frame)) == 0) {
        return std::nullopt;
    }
    uint32_t width = 0;
    uint32_t height = 0;
    if (TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) == 0 ||
        TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) == 0) {
        return std::nullopt;
    }
    TImageMeasure measure{width, height, 0, 0};
    float x = 0;
    float y = 0;
    const bool hasX = TIFFGetField(tiff.get(), TIFFTAG_XRESOLUTION, &x) != 0;
    const bool hasY = TIFFGetField(tiff.get(), TIFFTAG_YRESOLUTION, &y) != 0;
    uint16_t unit = RESUNIT_INCH;
    TIFFGetField(tiff.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
    // The reader assumes 300 dpi for a missing tag when it decides the unit.
    if (unit == RESUNIT_NONE && (hasX ? x : 300.0F) > 0 && (hasY ? y : 300.0F) > 0) {
        unit = RESUNIT_INCH;
    }
    const auto perMetre = [unit](float value) -> uint32_t {
        if (unit == RESUNIT_INCH) {
            return PerInchToPerMeter(value);
        }
        return unit == RESUNIT_CENTIMETER ? PerCentimetreToPerMeter(value) : DefaultDotsPerMeter;
    };
    measure.DotsPerMeterX = hasX ? perMetre(x) : 0;
    measure.DotsPerMeterY = hasY ? perMetre(y) : 0;
    return HasSize(measure) ? std::optional(measure) : std::nullopt;
}

// The image header's size and the resolution boxes, read by the engine's box reader (no
// decoder runs here); the whole file is read, as the boxes' lengths are checked against it.
std::optional<TImageMeasure> MeasureJpeg2000(velloc::TVellocStream& stream)
{
    const int64_t size = stream.Size();
    constexpr int64_t LargestRead = int64_t{1} << 30;
    if (size <= 0 || size > LargestRead) {
        return std::nullopt;
    }
    stream.Seek(0, velloc::TSeekOrigin::Start);
    TEngineInputStream in(stream);
    std::string bytes(static_cast<size_t>(size), '\0');
    if (!in.read(bytes.data(), size)) {
        return std::nullopt;
    }
    const velloc::TJPXHeader header = velloc::ReadJPXHeader(bytes);
    if (!velloc::JPXHeaderProblem(header).empty()) {
        return std::nullopt;
    }
    const bool resolution = header.DotsPerMeterX != 0 && header.DotsPerMeterY != 0;
    return TImageMeasure{header.Width, header.Height,
                         resolution ? header.DotsPerMeterX : DefaultDotsPerMeter,
                         resolution ? header.DotsPerMeterY : DefaultDotsPerMeter};
}

// The image reader measures a file's first picture only; every frame of an animated WebP
// file has the size of its canvas.
TDecoded<TImageMeasure> MeasureByReader(const std::string& utf8FileName, uint32_t frame)
{
    if (frame > 0 && ImageFileFormat(utf8FileName) != velloc::TImageFormat::WebP) {
        return {TDecodeOutcome::Refused, {}, "damaged or unreadable page header"};
    }
    return MeasureImageFile(utf8FileName);
}

} // namespace

TDecoded<TImageMeasure> MeasurePageFile(const std::string& utf8FileName, uint32_t frame)
{
    if (const std::optional<TImageMeasure> measure = MeasureFromHeader(utf8FileName, frame)) {
        return {TDecodeOutcome::Done, *measure, {}};
    }
    return MeasureByReader(utf8FileName, frame);
}

TDecoded<TImageMeasure> MeasurePageStream(velloc::TVellocStream& stream,
                                          const std::string& utf8FileName, uint32_t frame)
{
    if (const std::optional<TImageMeasure> measure = MeasureFromHeader(stream, frame)) {
        return {TDecodeOutcome::Done, *measure, {}};
    }
    return MeasureByReader(utf8FileName, frame);
}

std::optional<TImageMeasure> MeasureFromHeader(const std::string& utf8FileName, uint32_t frame)
{
    try {
        velloc::TVellocWideFileStream stream(velloc::Utf8ToUtf16(utf8FileName),
                                             velloc::FileModeReadShareRead);
        return MeasureFromHeader(stream, frame);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<TImageMeasure> MeasureFromHeader(velloc::TVellocStream& stream, uint32_t frame)
{
    stream.Seek(0, velloc::TSeekOrigin::Start);
    TEngineInputStream in(stream);
    std::array<uint8_t, 8> signature{};
    if (!ReadExactly(in, signature)) {
        return std::nullopt;
    }
    in.seekg(0);
    const bool tiff =
        std::memcmp(signature.data(), "II", 2) == 0 || std::memcmp(signature.data(), "MM", 2) == 0;
    const bool gif = std::memcmp(signature.data(), "GIF87a", 6) == 0 ||
                     std::memcmp(signature.data(), "GIF89a", 6) == 0;
    if (signature[0] == 0xFF && signature[1] == 0xD8) {
        return frame == 0 ? MeasureJpeg(in) : MeasureJpegPicture(stream, frame);
    }
    // An animated PNG file's frames all have the size of its canvas.
    const bool png = std::memcmp(signature.data(), "\x89PNG\r\n\x1A\n", 8) == 0;
    if (frame > 0 && !tiff && !gif && !png) {
        return std::nullopt;
    }
    if (png) {
        return MeasurePng(in);
    }
    if (gif) {
        return MeasureGif(in);
    }
    if (tiff) {
        return MeasureTiff(stream, frame);
    }
    if (velloc::IsJPXSignature(
            std::string_view(reinterpret_cast<const char*>(signature.data()), signature.size()))) {
        return MeasureJpeg2000(stream);
    }
    return std::nullopt;
}

} // namespace pagewell
