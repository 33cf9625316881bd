/*
 * Checks TPNGReader against PngSuite files, against FreeImage's decoding of the same files, and
 * against PNG files built byte by byte here, covering pass-through, unfiltering, Adam7, 16-bit
 * reduction, damage reports and size limits. Every read goes through Read, which runs the full
 * ReadChunks and the header-only CheckChunks on the same bytes and cross-checks their verdicts.
 * Decoded planes are inflated with zlib's own inflate and turned into RGBA pixels by
 * ReaderPicture, so ExpectSamePicture can compare them with FreeImagePicture. The global operator
 * new replacements record the largest single request while g_WatchAllocations is set; the two
 * huge-header tests use that to bound what the reader allocates.
 */
#include "engine/images/VellocPNG.h"

#include "../../support/PngBytes.h"
#include "../PngSuiteFiles.h"
#include "engine/support/VellocStream.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

using namespace velloc;
using namespace velloc::testing;
using namespace pagewell::test::png;
using namespace std::string_literals;

// Every allocation of the test program goes through here, so a test can see the largest single
// request made while it watches. GCC sees malloc behind new and free behind delete once both are
// inlined and takes the pair for a mismatch; it is the replacement's own pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Set only around the reads of the huge-header tests; relaxed ordering is enough because it merely
// gates the recording below.
std::atomic<bool> g_WatchAllocations{false};
// The largest single request seen while watching; each test that reads it stores 0 first, so it
// reflects only that test's reads.
std::atomic<size_t> g_LargestAllocation{0};
} // namespace

namespace {

// Records the request and then allocates with malloc. A zero-byte request is turned into one byte
// because malloc(0) may return null, which the throwing form would take for a failure, and new
// must give a distinct pointer even for zero bytes.
void* WatchedAllocation(std::size_t size) noexcept
{
    if (g_WatchAllocations.load(std::memory_order_relaxed)) {
        size_t largest = g_LargestAllocation.load(std::memory_order_relaxed);
        // compare_exchange_weak reloads `largest` when it fails, so the loop ends as soon as the
        // stored maximum is at least `size` or this store wins; the weak form may fail spuriously,
        // hence the loop. For example, with 10 stored and two threads asking 20 and 30, whichever
        // order they land in leaves 30.
        while (size > largest && !g_LargestAllocation.compare_exchange_weak(largest, size)) {
        }
    }
    return std::malloc(size != 0 ? size : 1);
}

// The form behind plain new: a null from malloc must become std::bad_alloc rather than a null
// pointer.
void* WatchedAllocationOrThrow(std::size_t size)
{
    if (void* memory = WatchedAllocation(size)) {
        return memory;
    }
    throw std::bad_alloc();
}

} // namespace

// All unaligned forms, so that no library pairs its own new with this delete (AddressSanitizer
// brings its own of each).
void* operator new(std::size_t size)
{
    // Each new form ends in malloc, so each delete form below must end in free.
    return WatchedAllocationOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return WatchedAllocationOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return WatchedAllocation(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return WatchedAllocation(size);
}
// The sized and nothrow delete forms ignore their extra argument and free the same way.
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

namespace {

// ---- Building PNG files from bytes ----

// zlib's own inflate, independent of the engine's.
std::string Inflate(const std::string& data)
{
    // Planes of images without alpha are empty; calling inflate with no input would end in
    // Z_BUF_ERROR and fail the expectation below, so empty input gives empty output.
    if (data.empty()) {
        return {};
    }
    z_stream stream{};
    EXPECT_EQ(inflateInit(&stream), Z_OK);
    // zlib's next_in is not const-qualified; inflate only reads the input, so casting the
    // constness away does not change the string.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    int status = Z_OK;
    // Each round gives inflate a fresh 16 KiB window and keeps what it wrote. The loop ends at
    // Z_STREAM_END or at any error, which the expectation after the loop then reports.
    while (status == Z_OK) {
        char buffer[16384];
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    EXPECT_EQ(status, Z_STREAM_END);
    inflateEnd(&stream);
    return out;
}

// Reads and decodes the file; every read of an intact file also makes sure that the header-only
// check comes to the same verdict, for the same reason, without producing any data. (The check
// does not look at checksums or image data, so for a damaged file it may expect a pass-through
// that the full read refuses.)
TPNGReader Read(const std::string& bytes, bool reduceColor16 = false, bool reduceAlpha16 = false)
{
    // The full read, whose planes and warnings the tests examine.
    TVellocMemoryStream stream(bytes);
    TPNGReader reader;
    reader.SetReduceColor16(reduceColor16);
    reader.SetReduceAlpha16(reduceAlpha16);
    reader.ReadChunks(stream);

    // A second stream, so the check starts from the first byte rather than wherever the full read
    // left the first stream.
    TVellocMemoryStream again(bytes);
    TPNGReader checker;
    checker.SetReduceColor16(reduceColor16);
    checker.SetReduceAlpha16(reduceAlpha16);
    const bool checked = checker.CheckChunks(again);
    // The verdicts are compared only when the full read found nothing to warn about, because the
    // check skips checksums and image data and cannot see that kind of damage.
    if (reader.Warnings().empty()) {
        // The check passes exactly when the full read produced a colour plane.
        EXPECT_EQ(checked, !reader.ColorData().empty());
        EXPECT_EQ(checker.FailureReason(), reader.FailureReason());
        EXPECT_EQ(checker.PassThrough(), reader.PassThrough());
    }
    // Whatever the file, the check itself never warns and never fills a plane.
    EXPECT_TRUE(checker.Warnings().empty());
    EXPECT_TRUE(checker.ColorData().empty());
    EXPECT_TRUE(checker.AlphaData().empty());
    return reader;
}

// Where the data of the first IDAT chunk starts.
size_t FirstIdatData(const std::string& png)
{
    // Walks the chunks from offset 8, past the signature; each chunk takes 12 bytes of length,
    // type and CRC besides its data. A length running past the file moves `at` beyond the end and
    // ends the loop.
    for (size_t at = 8; at + 8 <= png.size();) {
        if (png.compare(at + 4, 4, "IDAT") == 0) {
            return at + 8;
        }
        at += 12 + ReadBigEndian32(png, at);
    }
    ADD_FAILURE() << "no IDAT chunk";
    return png.size();
}

// ---- Pixels as red, green, blue and alpha, at 8 bits or (for 16-bit samples) 16 bits ----

using TRgba = std::array<uint32_t, 4>;

// Pixels are row-major, top row first, Width times Height of them, each channel at 8-bit or 16-bit
// scale.
struct TPicture
{
    // Width of the picture in pixels.
    uint32_t Width = 0;
    uint32_t Height = 0;
    // Red, green, blue and alpha of every pixel; empty when decoding failed early.
    std::vector<TRgba> Pixels;
};

// Goes through unsigned char so bytes from 0x80 up give 128 to 255 instead of negative values.
uint32_t ByteAt(const std::string& bytes, size_t at)
{
    return static_cast<unsigned char>(bytes[at]);
}

// Sample `index` of a plane row of samples of `bits` bits (big-endian at 16 bits).
uint32_t Sample(const std::string& plane, size_t rowStart, size_t index, uint32_t bits)
{
    // 16-bit samples are two bytes, high byte first.
    if (bits == 16) {
        return (ByteAt(plane, rowStart + 2 * index) << 8) | ByteAt(plane, rowStart + 2 * index + 1);
    }
    // Samples narrower than a byte are packed from the most significant bit. For 2 bits at index
    // 5: bit 10, byte 1 of the row, shifted right by 8 - 2 - 2 = 4 and masked with 3. At 8 bits
    // the same formula gives a shift of 0 and the mask 0xFF.
    const size_t bit = index * bits;
    return (ByteAt(plane, rowStart + bit / 8) >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
}

// The reader's planes as pixels; also checks the plane sizes.
TPicture ReaderPicture(const TPNGReader& reader)
{
    // Builds pixels from the reader's inflated planes, which hold colour and alpha apart and carry
    // no filter bytes.
    TPicture picture{reader.Width(), reader.Height(), {}};
    const std::string color = Inflate(reader.ColorData());
    const std::string alpha = Inflate(reader.AlphaData());
    const uint8_t colorType = reader.ColorType();
    // Only RGB and RGBA have three colour samples; gray, gray with alpha and palette images have
    // one, since alpha sits in its own plane.
    const uint32_t colorSamples = colorType == 2 || colorType == 6 ? 3 : 1;
    const bool hasAlpha = colorType == 4 || colorType == 6;
    const uint32_t colorBits = reader.ColorBits();
    // Colour rows are rounded up to whole bytes: 3 pixels at 1 bit take (3 + 7) / 8 = 1 byte.
    const size_t colorRow = (size_t{picture.Width} * colorSamples * colorBits + 7) / 8;
    // Alpha samples are whole bytes, so no rounding is needed here.
    const size_t alphaRow = size_t{picture.Width} * reader.AlphaBits() / 8;
    EXPECT_EQ(color.size(), colorRow * picture.Height);
    EXPECT_EQ(alpha.size(), hasAlpha ? alphaRow * picture.Height : 0);
    // On a size mismatch the expectations above have already failed; returning keeps Sample from
    // reading past the end of a plane.
    if (color.size() != colorRow * picture.Height ||
        alpha.size() != (hasAlpha ? alphaRow * picture.Height : 0)) {
        return picture;
    }
    // Alpha for pixels without an alpha sample, at the scale of the colour samples.
    const uint32_t opaque = colorBits == 16 ? 0xFFFF : 0xFF;
    for (uint32_t y = 0; y < picture.Height; ++y) {
        for (uint32_t x = 0; x < picture.Width; ++x) {
            TRgba pixel{};
            for (uint32_t s = 0; s < colorSamples; ++s) {
                pixel[s] = Sample(color, y * colorRow, size_t{x} * colorSamples + s, colorBits);
            }
            // A palette index picks three bytes of PLTE; index 2 reads bytes 6, 7 and 8.
            if (colorType == 3) {
                const size_t entry = 3 * size_t{pixel[0]};
                for (size_t s = 0; s < 3; ++s) {
                    pixel[s] = ByteAt(reader.Palette(), entry + s);
                }
            } else if (colorSamples == 1) {
                // Gray below 8 bits is scaled to 0 to 255: a 2-bit sample of 2 gives 2 * 255 / 3 =
                // 170.
                if (colorBits < 8) {
                    pixel[0] = pixel[0] * 255 / ((1u << colorBits) - 1);
                }
                pixel[1] = pixel[0];
                pixel[2] = pixel[0];
            }
            // The alpha plane holds one sample a pixel, so x is its index.
            pixel[3] = hasAlpha ? Sample(alpha, y * alphaRow, x, reader.AlphaBits()) : opaque;
            picture.Pixels.push_back(pixel);
        }
    }
    return picture;
}

struct FreeImageUnload
{
    // Lets unique_ptr free FreeImage bitmaps, even on an early return.
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

// The same file decoded by FreeImage, top row first.
TPicture FreeImagePicture(const std::string& name)
{
    // The static lambda initialises FreeImage once, at the first call.
    static const bool initialised = [] {
        FreeImage_Initialise(FALSE);
        return true;
    }();
    (void)initialised;
    TPicture picture;
    // PNG_IGNOREGAMMA makes FreeImage return the stored samples, so they are comparable with the
    // reader's planes.
    const FreeImageBitmap bitmap(FreeImage_Load(FIF_PNG, SuitePath(name).c_str(), PNG_IGNOREGAMMA));
    EXPECT_TRUE(bitmap) << name;
    if (!bitmap) {
        return picture;
    }
    FIBITMAP* dib = bitmap.get();
    picture.Width = FreeImage_GetWidth(dib);
    picture.Height = FreeImage_GetHeight(dib);
    const FREE_IMAGE_TYPE type = FreeImage_GetImageType(dib);
    const unsigned bpp = FreeImage_GetBPP(dib);
    for (uint32_t y = 0; y < picture.Height; ++y) {
        const unsigned line = picture.Height - 1 - y; // FreeImage keeps rows bottom-up
        const BYTE* bits = FreeImage_GetScanLine(dib, line);
        for (uint32_t x = 0; x < picture.Width; ++x) {
            TRgba pixel{};
            // Indexed bitmaps of 8 bits or fewer are looked up in FreeImage's palette and count as
            // opaque.
            if (type == FIT_BITMAP && bpp <= 8) {
                BYTE index = 0;
                EXPECT_TRUE(FreeImage_GetPixelIndex(dib, x, line, &index));
                const RGBQUAD& entry = FreeImage_GetPalette(dib)[index];
                pixel = {entry.rgbRed, entry.rgbGreen, entry.rgbBlue, 0xFF};
            } else if (type == FIT_BITMAP && (bpp == 24 || bpp == 32)) {
                const BYTE* p = bits + size_t{x} * (bpp / 8);
                pixel = {p[FI_RGBA_RED], p[FI_RGBA_GREEN], p[FI_RGBA_BLUE],
                         bpp == 32 ? p[FI_RGBA_ALPHA] : 0xFFu};
            } else if (type == FIT_UINT16) {
                const uint16_t gray = reinterpret_cast<const uint16_t*>(bits)[x];
                pixel = {gray, gray, gray, 0xFFFF};
            } else if (type == FIT_RGB16) {
                const FIRGB16& p = reinterpret_cast<const FIRGB16*>(bits)[x];
                pixel = {p.red, p.green, p.blue, 0xFFFF};
            } else if (type == FIT_RGBA16) {
                const FIRGBA16& p = reinterpret_cast<const FIRGBA16*>(bits)[x];
                pixel = {p.red, p.green, p.blue, p.alpha};
            } else {
                // An unexpected type ends the picture early; ExpectSamePicture then fails on the
                // pixel count.
                ADD_FAILURE() << name << ": FreeImage type " << type << ", " << bpp << " bits";
                return picture;
            }
            picture.Pixels.push_back(pixel);
        }
    }
    return picture;
}

// Keeps the high byte of every channel; 0xFFFF opaque alpha becomes 0xFF, matching a reader that
// reduced both colour and alpha to 8 bits.
TPicture HighBytes(TPicture picture)
{
    for (TRgba& pixel : picture.Pixels) {
        for (uint32_t& value : pixel) {
            value >>= 8;
        }
    }
    return picture;
}

void ExpectSamePicture(const TPicture& actual, const TPicture& expected)
{
    // These asserts return only from this helper; the calling test continues.
    ASSERT_EQ(actual.Width, expected.Width);
    ASSERT_EQ(actual.Height, expected.Height);
    ASSERT_EQ(actual.Pixels.size(), expected.Pixels.size());
    // Only the first differing pixel is reported, to keep the output short.
    for (size_t i = 0; i < actual.Pixels.size(); ++i) {
        if (actual.Pixels[i] != expected.Pixels[i]) {
            const TRgba& a = actual.Pixels[i];
            const TRgba& e = expected.Pixels[i];
            ADD_FAILURE() << "first difference at x " << i % actual.Width << ", y "
                          << i / actual.Width << ": " << a[0] << " " << a[1] << " " << a[2] << " "
                          << a[3] << " instead of " << e[0] << " " << e[1] << " " << e[2] << " "
                          << e[3];
            return;
        }
    }
}

// Character 4 of each name is 'n' or 'i' for interlacing, character 5 is the colour type and the
// last two digits give the bit depth, as parsed in the first test.
const char* const BasicSuiteNames[] = {
    "basn0g01", "basn0g02", "basn0g04", "basn0g08", "basn0g16", "basn2c08", "basn2c16", "basn3p01",
    "basn3p02", "basn3p04", "basn3p08", "basn4a08", "basn4a16", "basn6a08", "basn6a16", "basi0g01",
    "basi0g02", "basi0g04", "basi0g08", "basi0g16", "basi2c08", "basi2c16", "basi3p01", "basi3p02",
    "basi3p04", "basi3p08", "basi4a08", "basi4a16", "basi6a08", "basi6a16"};

// A 1x1 image's raw data: one filter byte and one zero pixel.
std::string OnePixelData(uint32_t samples, uint32_t depth)
{
    // One filter byte plus the bits of one pixel rounded up to bytes: 3 samples at 8 bits give 1 +
    // 3 = 4 bytes, one sample at 1 bit gives 1 + 1 = 2.
    return std::string(1 + (samples * depth + 7) / 8, '\0');
}

} // namespace

// ---- PngSuite against FreeImage ----

TEST(VellocPNG, BasicSuiteFilesDecodeToTheSamePixelsAsFreeImage)
{
    // The name is copied into a std::string so substr and the indexing below can be used.
    for (const std::string name : BasicSuiteNames) {
        SCOPED_TRACE(name);
        // For "basi4a16": name[3] is 'i', name[4] is '4' and substr(6, 2) is "16".
        const bool interlaced = name[3] == 'i';
        const int colorType = name[4] - '0';
        const uint32_t depth = static_cast<uint32_t>(std::stoi(name.substr(6, 2)));
        const bool hasAlpha = colorType == 4 || colorType == 6;

        const TPNGReader reader = Read(SuiteFile(name));
        EXPECT_EQ(reader.FailureReason(), "");
        EXPECT_EQ(reader.Width(), 32u);
        EXPECT_EQ(reader.Height(), 32u);
        EXPECT_EQ(reader.BitDepth(), depth);
        EXPECT_EQ(reader.ColorType(), colorType);
        EXPECT_EQ(reader.InterlaceMethod(), interlaced ? 1 : 0);
        EXPECT_EQ(reader.ColorBits(), depth);
        // Exactly the non-interlaced files without an alpha channel are expected to be passed
        // through.
        const bool passThrough = !interlaced && !hasAlpha;
        ASSERT_EQ(reader.PassThrough(), passThrough);

        const TPicture expected = FreeImagePicture(name);
        if (passThrough) {
            // The file's own data goes on untouched; its interlaced twin holds the same picture
            // and is decoded.
            EXPECT_EQ(reader.AlphaBits(), 0u);
            EXPECT_TRUE(reader.AlphaData().empty());
            EXPECT_EQ(reader.ColorData(), ConcatenatedIdat(SuiteFile(name)));
            // "basn" becomes "basi"; the decoded interlaced file must match FreeImage's picture of
            // the plain one.
            const std::string twin = "basi" + name.substr(4);
            ExpectSamePicture(ReaderPicture(Read(SuiteFile(twin))), expected);
        } else {
            // When decoding, AlphaBits equals the file's depth even if the image has no alpha
            // plane.
            EXPECT_EQ(reader.AlphaBits(), depth);
            EXPECT_EQ(reader.AlphaData().empty(), !hasAlpha);
            ExpectSamePicture(ReaderPicture(reader), expected);
        }
        // With both reductions, 16-bit files are never passed through, and their 8-bit planes must
        // equal FreeImage's pixels cut to their high bytes.
        if (depth == 16) {
            const TPNGReader reduced = Read(SuiteFile(name), true, true);
            EXPECT_FALSE(reduced.PassThrough());
            EXPECT_EQ(reduced.ColorBits(), 8u);
            EXPECT_EQ(reduced.AlphaBits(), 8u);
            ExpectSamePicture(ReaderPicture(reduced), HighBytes(expected));
        }
    }
}

TEST(VellocPNG, PassThroughHandsOnTheIdatBytesUnchanged)
{
    // Besides basic files, these include files using each filter type and files carrying
    // transparency or pixel-ratio chunks; all are non-interlaced without alpha, so those chunks
    // must not stop the pass-through.
    for (const std::string name :
         {"basn2c08", "basn0g01", "basn3p08", "f00n2c08", "f01n2c08", "f02n2c08", "f03n2c08",
          "f04n2c08", "tbbn3p08", "tp0n3p08", "cdfn2c08"}) {
        SCOPED_TRACE(name);
        const std::string file = SuiteFile(name);
        const TPNGReader reader = Read(file);
        EXPECT_TRUE(reader.PassThrough());
        EXPECT_EQ(reader.ColorData(), ConcatenatedIdat(file));
        EXPECT_TRUE(reader.AlphaData().empty());
        // No reduction was asked for, so the colour depth stays the file's depth.
        EXPECT_EQ(reader.ColorBits(), reader.BitDepth());
        EXPECT_EQ(reader.AlphaBits(), 0u);
    }
}

TEST(VellocPNG, InterlacedAndNonInterlacedFilesGiveTheSamePlanes)
{
    // The 16-bit pairs without alpha ask for colour reduction, since the plain file would
    // otherwise be passed through and the assert below requires it decoded.
    struct Pair
    {
        const char* Interlaced;
        const char* Plain;
        bool ReduceColor16;
    };
    for (const Pair& pair :
         {Pair{"basi6a08", "basn6a08", false}, Pair{"basi6a16", "basn6a16", false},
          Pair{"basi4a08", "basn4a08", false}, Pair{"basi4a16", "basn4a16", false},
          Pair{"basi2c16", "basn2c16", true}, Pair{"basi0g16", "basn0g16", true}}) {
        SCOPED_TRACE(pair.Interlaced);
        const TPNGReader interlaced = Read(SuiteFile(pair.Interlaced), pair.ReduceColor16);
        const TPNGReader plain = Read(SuiteFile(pair.Plain), pair.ReduceColor16);
        ASSERT_FALSE(plain.PassThrough());
        // The interlaced file must be rebuilt into the same row-major planes that the plain file
        // decodes to.
        EXPECT_EQ(Inflate(interlaced.ColorData()), Inflate(plain.ColorData()));
        EXPECT_EQ(Inflate(interlaced.AlphaData()), Inflate(plain.AlphaData()));
    }
    // RGB at 8 bits, no alpha: three bytes a pixel and no filter bytes.
    EXPECT_EQ(Inflate(Read(SuiteFile("basi2c08")).ColorData()).size(), 32u * 32u * 3u);
}

TEST(VellocPNG, SixteenBitSamplesAreCutToTheirHighBytesOnlyWhenAsked)
{
    // At full depth each plane holds two bytes per pixel of the 32 x 32 image.
    const TPNGReader full = Read(SuiteFile("basn4a16"));
    const std::string fullColor = Inflate(full.ColorData());
    const std::string fullAlpha = Inflate(full.AlphaData());
    EXPECT_EQ(full.ColorBits(), 16u);
    EXPECT_EQ(full.AlphaBits(), 16u);
    ASSERT_EQ(fullColor.size(), 32u * 32u * 2u);
    ASSERT_EQ(fullAlpha.size(), 32u * 32u * 2u);

    // Every even byte of a big-endian 16-bit plane is a high byte.
    auto highBytes = [](const std::string& plane) {
        std::string high;
        for (size_t i = 0; i < plane.size(); i += 2) {
            high += plane[i];
        }
        return high;
    };
    const TPNGReader both = Read(SuiteFile("basn4a16"), true, true);
    EXPECT_EQ(both.ColorBits(), 8u);
    EXPECT_EQ(both.AlphaBits(), 8u);
    EXPECT_EQ(Inflate(both.ColorData()), highBytes(fullColor));
    EXPECT_EQ(Inflate(both.AlphaData()), highBytes(fullAlpha));

    // Colour reduction alone leaves the alpha plane at 16 bits and unchanged.
    const TPNGReader colorOnly = Read(SuiteFile("basn4a16"), true, false);
    EXPECT_EQ(colorOnly.ColorBits(), 8u);
    EXPECT_EQ(colorOnly.AlphaBits(), 16u);
    EXPECT_EQ(Inflate(colorOnly.ColorData()), highBytes(fullColor));
    EXPECT_EQ(Inflate(colorOnly.AlphaData()), fullAlpha);

    // RGB without interlacing is decoded only for the colour switch.
    const TPNGReader rgbReduced = Read(SuiteFile("basn2c16"), true, false);
    EXPECT_FALSE(rgbReduced.PassThrough());
    EXPECT_EQ(rgbReduced.ColorBits(), 8u);
    EXPECT_EQ(Inflate(rgbReduced.ColorData()).size(), 32u * 32u * 3u);
    EXPECT_TRUE(rgbReduced.AlphaData().empty());
    // The alpha switch does nothing for an image without alpha, so this file stays a 16-bit
    // pass-through.
    const TPNGReader rgbAlphaSwitch = Read(SuiteFile("basn2c16"), false, true);
    EXPECT_TRUE(rgbAlphaSwitch.PassThrough());
    EXPECT_EQ(rgbAlphaSwitch.ColorBits(), 16u);
}

// ---- Filters, interlacing and packing on images built here ----

// A row filtered with PNG filter type (its type byte in front); 0 and unknown types leave the
// bytes as they are.
std::string FilteredRow(uint8_t type, const std::string& raw, const std::string& above,
                        size_t pixelBytes)
{
    // Writes the type byte, then each byte minus its predictor modulo 256, which the reader has to
    // add back. Left and upper-left lie pixelBytes back, so at 16 bits they are the same byte of
    // the previous pixel; outside the row they count as 0.
    std::string row(1, static_cast<char>(type));
    for (size_t i = 0; i < raw.size(); ++i) {
        const uint8_t a = i >= pixelBytes ? ByteAt(raw, i - pixelBytes) : 0;
        const uint8_t b = ByteAt(above, i);
        const uint8_t ul = i >= pixelBytes ? ByteAt(above, i - pixelBytes) : 0;
        // The average is taken after promotion to int, so 200 + 200 does not wrap before the
        // halving. Paeth uses the reader's own predictor, which is checked on its own by the last
        // test.
        const uint8_t predictor = type == 1   ? a
                                  : type == 2 ? b
                                  : type == 3 ? static_cast<uint8_t>((a + b) / 2)
                                  : type == 4 ? TPNGReader::PaethPredictor(a, b, ul)
                                              : 0;
        // The subtraction wraps: raw 5 with predictor 10 gives 251.
        row += static_cast<char>(ByteAt(raw, i) - predictor);
    }
    return row;
}

TEST(VellocPNG, EveryFilterTypeIsUndone)
{
    struct Case
    {
        uint8_t ColorType;
        uint8_t Depth;
        uint32_t Width;
    };
    // Each case has alpha, so the reader decodes it instead of passing it through.
    for (const Case& c : {Case{6, 8, 5}, Case{6, 16, 3}, Case{4, 8, 4}, Case{4, 16, 3}}) {
        SCOPED_TRACE(std::to_string(c.ColorType) + "/" + std::to_string(c.Depth));
        const size_t sampleBytes = c.Depth / 8;
        const size_t colorBytes = (c.ColorType == 6 ? 3 : 1) * sampleBytes;
        const size_t pixelBytes = colorBytes + sampleBytes;
        const size_t rowBytes = c.Width * pixelBytes;
        const uint32_t height = 7;
        std::string data;
        std::string expectedColor;
        std::string expectedAlpha;
        std::string above(rowBytes, '\0');
        for (uint32_t y = 0; y < height; ++y) {
            std::string raw(rowBytes, '\0');
            for (size_t i = 0; i < rowBytes; ++i) {
                // A fixed pattern that changes with both column and row, so every predictor sees
                // differences between neighbours.
                raw[i] = static_cast<char>((i * 37 + y * 101 + i * i * y) % 256);
            }
            // Filter types 0 to 4, then an unknown type 5 that stays as it is.
            const auto type = static_cast<uint8_t>(y % 6);
            data += FilteredRow(type, raw, above, pixelBytes);
            for (uint32_t x = 0; x < c.Width; ++x) {
                // Each pixel is split into its colour bytes and its alpha bytes, as the reader's
                // planes hold them.
                expectedColor += raw.substr(x * pixelBytes, colorBytes);
                expectedAlpha += raw.substr(x * pixelBytes + colorBytes, sampleBytes);
            }
            // The next row is predicted from this row's unfiltered bytes, as the PNG filters
            // require.
            above = raw;
        }
        const TPNGReader reader = Read(Signature + Ihdr(c.Width, height, c.Depth, c.ColorType) +
                                       Chunk("IDAT", ZlibCompressed(data)) + Iend);
        EXPECT_EQ(reader.FailureReason(), "");
        EXPECT_EQ(Inflate(reader.ColorData()), expectedColor);
        EXPECT_EQ(Inflate(reader.AlphaData()), expectedAlpha);
    }
}

namespace {

// The data of a PNG holding image (rows of pixelBytes-byte pixels, top first): Adam7 passes
// when interlaced, each row filtered with the types 0 to 4 in turn.
std::string FilteredImageData(const std::string& image, uint32_t width, uint32_t height,
                              size_t pixelBytes, bool interlaced)
{
    // Start column, start row and steps of each pass.
    struct TPass
    {
        uint32_t X, Y, StepX, StepY;
    };
    // The seven Adam7 passes; a non-interlaced image is one pass over every pixel.
    const std::vector<TPass> passes =
        interlaced ? std::vector<TPass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                        {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
                   : std::vector<TPass>{{0, 0, 1, 1}};
    std::string data;
    uint8_t type = 0;
    for (const TPass& pass : passes) {
        std::string above;
        for (uint32_t y = pass.Y; y < height; y += pass.StepY) {
            std::string raw;
            for (uint32_t x = pass.X; x < width; x += pass.StepX) {
                raw += image.substr((size_t{y} * width + x) * pixelBytes, pixelBytes);
            }
            // A pass whose first column lies beyond the width gives empty rows for all its rows,
            // so the whole pass is skipped.
            if (raw.empty()) {
                break;
            }
            // The first row of each pass is predicted from zeros, since each pass is filtered as
            // an image of its own.
            above.resize(raw.size(), '\0');
            data += FilteredRow(type, raw, above, pixelBytes);
            above = raw;
            // The filter type runs through 0 to 4 across all rows of all passes, not per pass.
            type = static_cast<uint8_t>((type + 1) % 5);
        }
    }
    return data;
}

} // namespace

// Every pixel size a PNG has, 1 to 8 bytes, through every filter type, with and without
// interlacing: the decoded planes are the image. Random samples with runs of equal ones give
// the predictors their ties as well as large differences.
TEST(VellocPNG, EveryPixelSizeIsUnfilteredExactly)
{
    struct TCase
    {
        uint8_t ColorType;
        uint8_t Depth;
    };
    const TCase cases[] = {{0, 8}, {0, 16}, {2, 8}, {2, 16}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    constexpr uint32_t Width = 23;
    constexpr uint32_t Height = 19;
    // A fixed seed makes every run use the same image.
    std::minstd_rand random(5);
    for (const TCase& c : cases) {
        for (const bool interlaced : {false, true}) {
            const bool alpha = c.ColorType >= 4;
            // Images without alpha and interlacing are passed through, not decoded.
            if (!alpha && !interlaced) {
                continue;
            }
            SCOPED_TRACE(std::to_string(c.ColorType) + "/" + std::to_string(c.Depth) +
                         (interlaced ? " interlaced" : ""));
            const size_t sampleBytes = c.Depth / 8;
            const size_t colorBytes = (c.ColorType == 0 || c.ColorType == 4 ? 1 : 3) * sampleBytes;
            const size_t pixelBytes = colorBytes + (alpha ? sampleBytes : 0);
            std::string image;
            while (image.size() < size_t{Width} * Height * pixelBytes) {
                const auto value = static_cast<char>(random());
                // A quarter of the time a byte is written three times, giving the runs of equal
                // samples.
                image.append(random() % 4 == 0 ? 3 : 1, value);
            }
            // The last append may overshoot the image size.
            image.resize(size_t{Width} * Height * pixelBytes);
            std::string expectedColor;
            std::string expectedAlpha;
            for (size_t pixel = 0; pixel < size_t{Width} * Height; ++pixel) {
                expectedColor += image.substr(pixel * pixelBytes, colorBytes);
                expectedAlpha +=
                    image.substr(pixel * pixelBytes + colorBytes, pixelBytes - colorBytes);
            }
            const std::string data =
                FilteredImageData(image, Width, Height, pixelBytes, interlaced);
            const TPNGReader reader =
                Read(Signature + Ihdr(Width, Height, c.Depth, c.ColorType, interlaced ? 1 : 0) +
                     Chunk("IDAT", ZlibCompressed(data)) + Iend);
            EXPECT_EQ(reader.FailureReason(), "");
            EXPECT_FALSE(reader.PassThrough());
            EXPECT_EQ(Inflate(reader.ColorData()), expectedColor);
            EXPECT_EQ(Inflate(reader.AlphaData()), expectedAlpha);
        }
    }
}

TEST(VellocPNG, InterlacedOneBitGrayKeepsTheUnusedLowBitsZero)
{
    // Width 3, height 3: passes 1, 4, 5, 6 and 7 hold pixels. All source bits are set, padding
    // included.
    const std::string data = std::string("\0\xFF", 2) +       // pass 1: (0,0)
                             std::string("\0\xFF", 2) +       // pass 4: (2,0)
                             std::string("\0\xFF", 2) +       // pass 5: (0,2) (2,2)
                             std::string("\0\xFF\0\xFF", 4) + // pass 6: (1,0), (1,2)
                             std::string("\0\xFF", 2);        // pass 7: row 1
    // Colour type 0 at depth 1, interlace method 1.
    const TPNGReader reader =
        Read(Signature + Ihdr(3, 3, 1, 0, 1) + Chunk("IDAT", ZlibCompressed(data)) + Iend);
    EXPECT_FALSE(reader.PassThrough());
    EXPECT_EQ(reader.ColorBits(), 1u);
    // Each row's three pixels take the top three bits of one byte: 0xE0 is 11100000, so the
    // padding bits set in the source do not come through.
    EXPECT_EQ(Inflate(reader.ColorData()), "\xE0\xE0\xE0");
    EXPECT_TRUE(reader.AlphaData().empty());
}

// ---- Damaged and unusual files ----

TEST(VellocPNG, RgbaDataCutOffHalfwayDecodesTheTopAndFillsTheRestWithFF)
{
    const std::string file = SuiteFile("basn6a08");
    const size_t idat = FirstIdatData(file);
    // Keeps half of the IDAT data and drops everything after it, the chunk's CRC and IEND
    // included.
    const std::string cut = file.substr(0, idat + ConcatenatedIdat(file).size() / 2);
    const TPNGReader reader = Read(cut);
    EXPECT_EQ(reader.FailureReason(), "");
    const std::string color = Inflate(reader.ColorData());
    const std::string alpha = Inflate(reader.AlphaData());
    const std::string fullColor = Inflate(Read(file).ColorData());
    const std::string fullAlpha = Inflate(Read(file).AlphaData());
    ASSERT_EQ(color.size(), fullColor.size());
    ASSERT_EQ(alpha.size(), fullAlpha.size());

    size_t decodedRows = 0;
    // Counts the leading rows equal to the intact decode; a row is 96 colour bytes (32 pixels of
    // 3) and 32 alpha bytes.
    while (decodedRows < 32 &&
           color.compare(decodedRows * 96, 96, fullColor, decodedRows * 96, 96) == 0 &&
           alpha.compare(decodedRows * 32, 32, fullAlpha, decodedRows * 32, 32) == 0) {
        ++decodedRows;
    }
    EXPECT_GT(decodedRows, 0u);
    EXPECT_LT(decodedRows, 32u);
    // Every row from the first that differs to the bottom is 0xFF in both planes.
    EXPECT_EQ(color.substr(decodedRows * 96), std::string((32 - decodedRows) * 96, '\xFF'));
    EXPECT_EQ(alpha.substr(decodedRows * 32), std::string((32 - decodedRows) * 32, '\xFF'));

    ASSERT_EQ(reader.Warnings().size(), 2u);
    EXPECT_EQ(reader.Warnings()[0], "the file ends inside the IDAT chunk");
    EXPECT_TRUE(reader.Warnings()[1].starts_with("the image data is cut short: it gives "))
        << reader.Warnings()[1];
}

TEST(VellocPNG, OnlyIntactDataIsPassedThroughAndEveryDamageIsNamed)
{
    // 3 rows of 2 gray pixels; the intact file is passed through.
    const std::string rows = std::string("\0\x10\x20\0\x30\x40\0\x50\x60", 9);
    const std::string idat = ZlibCompressed(rows);
    const std::string head = Signature + Ihdr(2, 3, 8, 0);
    const TPNGReader good = Read(head + Chunk("IDAT", idat) + Iend);
    ASSERT_TRUE(good.PassThrough());
    EXPECT_TRUE(good.Warnings().empty());

    struct Case
    {
        const char* Name;
        std::string File;
        std::vector<std::string> Warnings;
        // The colour plane: the rows that decode, then 0xFF.
        std::string Plane;
    };
    // The colour plane of the intact file: the rows without their filter bytes.
    const std::string plane = "\x10\x20\x30\x40\x50\x60";
    const std::string idatChunk = Chunk("IDAT", idat);
    // Every case leaves the reader decoding with a list of warnings rather than failing or passing
    // through. A third Chunk argument of false writes a wrong CRC. "too little data" gives 6 of 9
    // bytes, so two rows decode and the third is 0xFF; "not zlib" has a valid two-byte header
    // followed by a bad block, so nothing decodes.
    const Case cases[] = {
        {"bad IDAT checksum",
         head + Chunk("IDAT", idat, false) + Iend,
         {"bad checksum in the IDAT chunk"},
         plane},
        {"bad checksums in three chunks",
         head + Chunk("IDAT", idat.substr(0, 4), false) + Chunk("IDAT", idat.substr(4), false) +
             Chunk("tEXt", "a", false) + Iend,
         {"bad checksums in 2 IDAT chunks", "bad checksum in the tEXt chunk"},
         plane},
        {"no IEND", head + idatChunk, {"no IEND chunk"}, plane},
        {"cut inside IDAT",
         head + idatChunk.substr(0, idatChunk.size() - 8),
         {"the file ends inside the IDAT chunk",
          "the image data is cut short: it gives 9 of the 9 bytes the image needs"},
         plane},
        {"trailing garbage",
         head + Chunk("IDAT", idat + "junk") + Iend,
         {"4 bytes of trailing data after the end of the zlib stream"},
         plane},
        {"too little data",
         head + Chunk("IDAT", ZlibCompressed(rows.substr(0, 6))) + Iend,
         {"the image data ends early: it gives 6 of the 9 bytes the image needs"},
         plane.substr(0, 4) + "\xFF\xFF"},
        {"too much data",
         head + Chunk("IDAT", ZlibCompressed(rows + rows)) + Iend,
         {"the image data holds more than the 9 bytes the image needs"},
         plane},
        {"bad Adler-32",
         head + Chunk("IDAT", idat.substr(0, idat.size() - 1) + "\x01") + Iend,
         {"damaged image data (incorrect data check) after 9 of the 9 bytes the image needs"},
         plane},
        {"not zlib",
         head + Chunk("IDAT", "\x78\x9C\xFF\xFF\xFF") + Iend,
         {"damaged image data (invalid block type) after 0 of the 9 bytes the image needs"},
         std::string(6, '\xFF')},
    };
    // In every case the file stays usable: no failure reason, 8-bit colour and the plane listed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPNGReader reader = Read(c.File);
        EXPECT_EQ(reader.FailureReason(), "");
        EXPECT_FALSE(reader.PassThrough());
        EXPECT_EQ(reader.Warnings(), c.Warnings);
        EXPECT_EQ(reader.ColorBits(), 8u);
        EXPECT_EQ(Inflate(reader.ColorData()), c.Plane);
    }
}

TEST(VellocPNG, DataThatIsNoZlibStreamGivesFFRows)
{
    // A stream that asks for a preset dictionary, which no PNG can supply.
    const std::string needsDictionary = std::string("\x78\x20\0\0\0\x01", 6) + "rest";
    for (const std::string& idat : {std::string("this is not a zlib stream"), needsDictionary}) {
        const TPNGReader reader = Read(Signature + Ihdr(4, 3, 8, 6) + Chunk("IDAT", idat) + Iend);
        EXPECT_EQ(reader.FailureReason(), "");
        // Nothing decodes, so a 4 x 3 RGBA image gives 36 colour bytes and 12 alpha bytes, all
        // 0xFF.
        EXPECT_EQ(Inflate(reader.ColorData()), std::string(4 * 3 * 3, '\xFF'));
        EXPECT_EQ(Inflate(reader.AlphaData()), std::string(4 * 3, '\xFF'));
    }
}

TEST(VellocPNG, ResolutionComesFromPhys)
{
    struct Case
    {
        uint32_t X;
        uint32_t Y;
        uint8_t Unit;
        uint32_t DpiX;
        uint32_t DpiY;
    };
    // With unit 1, pixels per metre times 254 / 10000 give dots per inch, truncated: 3780 gives
    // 96. For 20000000 the product 5080000000 wraps at 32 bits to 785032704, giving 78503. Without
    // a known unit the pair is a ratio with X at 96: 300 by 150 gives 96 by 48.
    const Case cases[] = {
        {3780, 3780, 1, 96, 96}, {2835, 2835, 1, 72, 72}, // 72.009 truncated
        {1, 2, 0, 96, 192},      {0, 5000, 1, 2, 2},      // a zero becomes 96 pixels per metre
        {3780, 0, 0, 96, 96},    {20000000, 3780, 1, 78503, 96}, // 20000000 * 254 wraps at 32 bits
        {300, 150, 7, 96, 48},                                   // unknown units count as a ratio
    };
    const std::string image = Chunk("IDAT", ZlibCompressed(OnePixelData(1, 8)));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.X) + " x " + std::to_string(c.Y));
        // The pHYs payload: X, then Y, then the unit byte, nine bytes in all.
        const std::string phys = BigEndian32(c.X) + BigEndian32(c.Y) + static_cast<char>(c.Unit);
        const TPNGReader reader =
            Read(Signature + Ihdr(1, 1, 8, 0) + Chunk("pHYs", phys) + image + Iend);
        EXPECT_EQ(reader.ResolutionX(), c.DpiX);
        EXPECT_EQ(reader.ResolutionY(), c.DpiY);
    }

    // Without pHYs both resolutions are 96.
    const TPNGReader plain = Read(Signature + Ihdr(1, 1, 8, 0) + image + Iend);
    EXPECT_EQ(plain.ResolutionX(), 96u);
    EXPECT_EQ(plain.ResolutionY(), 96u);
    // A chunk too short to hold the unit is ignored.
    const TPNGReader shortPhys =
        Read(Signature + Ihdr(1, 1, 8, 0) + Chunk("pHYs", BigEndian32(2835) + BigEndian32(2835)) +
             image + Iend);
    EXPECT_EQ(shortPhys.FailureReason(), "");
    EXPECT_EQ(shortPhys.ResolutionX(), 96u);
    EXPECT_EQ(shortPhys.ResolutionY(), 96u);

    // PngSuite's non-square pixels: 1 x 4 and 4 x 1 without a unit.
    EXPECT_EQ(Read(SuiteFile("cdfn2c08")).ResolutionY(), 384u);
    EXPECT_EQ(Read(SuiteFile("cdhn2c08")).ResolutionY(), 24u);
}

TEST(VellocPNG, WrongCrcsAndAMissingIendChangeNothing)
{
    std::string data;
    // Three rows of two RGBA pixels, each row behind filter type 0.
    for (int i = 0; i < 3; ++i) {
        data += std::string(1, '\0') + "\x10\x20\x30\x40\x50\x60\x70\x80";
    }
    const std::string idat = ZlibCompressed(data);
    const TPNGReader good = Read(Signature + Ihdr(2, 3, 8, 6) + Chunk("gAMA", BigEndian32(45455)) +
                                 Chunk("IDAT", idat) + Iend);
    // Every chunk, IHDR and IEND included, has a wrong CRC; substr(8, 13) takes the IHDR data out
    // of a built header chunk.
    const TPNGReader badCrc =
        Read(Signature + Chunk("IHDR", Ihdr(2, 3, 8, 6).substr(8, 13), false) +
             Chunk("gAMA", BigEndian32(45455), false) + Chunk("IDAT", idat, false) +
             Chunk("IEND", "", false));
    const TPNGReader noIend = Read(Signature + Ihdr(2, 3, 8, 6) + Chunk("IDAT", idat));
    ASSERT_FALSE(good.ColorData().empty());
    // Neither the wrong checksums nor the missing IEND may change the decoded planes.
    for (const TPNGReader* reader : {&badCrc, &noIend}) {
        EXPECT_EQ(reader->FailureReason(), "");
        EXPECT_EQ(reader->ColorData(), good.ColorData());
        EXPECT_EQ(reader->AlphaData(), good.AlphaData());
    }
    // Several IDAT chunks are one stream.
    const TPNGReader split =
        Read(Signature + Ihdr(2, 3, 8, 6) + Chunk("IDAT", idat.substr(0, 5)) +
             Chunk("tEXt", "Comment\0between"s) + Chunk("IDAT", idat.substr(5)) + Iend);
    EXPECT_EQ(split.ColorData(), good.ColorData());
}

TEST(VellocPNG, TransparencyIsKeptButChangesNothing)
{
    // A 2x2 interlaced RGB image: passes 1, 6 and 7 hold its pixels.
    const std::string data = std::string("\0\x11\x22\x33", 4) + std::string("\0\x44\x55\x66", 4) +
                             std::string("\0\x77\x88\x99\xAA\xBB\xCC", 7);
    const std::string idat = Chunk("IDAT", ZlibCompressed(data));
    const std::string trns = std::string("\0\x11\0\x22\0\x33", 6);
    const TPNGReader plain = Read(Signature + Ihdr(2, 2, 8, 2, 1) + idat + Iend);
    const TPNGReader keyed =
        Read(Signature + Ihdr(2, 2, 8, 2, 1) + Chunk("tRNS", trns) + idat + Iend);
    // The interlaced data comes out as two rows of two RGB pixels in row-major order.
    EXPECT_EQ(Inflate(plain.ColorData()), "\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC");
    EXPECT_EQ(keyed.Transparency(), trns);
    EXPECT_TRUE(plain.Transparency().empty());
    // tRNS is kept as raw bytes only; it neither adds an alpha plane nor changes the colour plane.
    EXPECT_EQ(keyed.ColorData(), plain.ColorData());
    EXPECT_TRUE(keyed.AlphaData().empty());
}

TEST(VellocPNG, DamagedSuiteFilesAreHandled)
{
    // Line ends mangled by a text-mode transfer: the signature is wrong.
    const TPNGReader mangled = Read(SuiteFile("xcrn0g04"));
    EXPECT_EQ(mangled.FailureReason(), "not a PNG file");
    EXPECT_EQ(mangled.Width(), 0u);
    EXPECT_TRUE(mangled.ColorData().empty());

    // A wrong IHDR checksum is named, and the image is decoded rather than passed through.
    const TPNGReader wrongCrc = Read(SuiteFile("xhdn0g08"));
    EXPECT_EQ(wrongCrc.FailureReason(), "");
    EXPECT_FALSE(wrongCrc.PassThrough());
    EXPECT_EQ(wrongCrc.Warnings(), std::vector<std::string>{"bad checksum in the IHDR chunk"});
    // The picture is PngSuite's 32 x 32 gray ramp that starts 0, 1, 2, ...
    const std::string pixels = Inflate(wrongCrc.ColorData());
    ASSERT_EQ(pixels.size(), 32u * 32u);
    for (int i = 0; i < 32; ++i) {
        // Sample i of the top row holds the value i.
        EXPECT_EQ(static_cast<uint8_t>(pixels[i]), i);
    }
}

TEST(VellocPNG, UnusableFilesLeaveColorDataEmptyAndSayWhy)
{
    const std::string gray = Chunk("IDAT", ZlibCompressed(OnePixelData(1, 8)));
    struct Case
    {
        const char* Name;
        std::string File;
        std::string Reason;
    };
    // IHDR has to be the first chunk, and chunks after IEND are not read. A width of 0x7FFFFFFF at
    // 16-bit RGBA needs 8 bytes a pixel, about 16 GiB for a single row. The same width and height
    // at 16-bit RGB come to about 2.77e19 bytes, beyond the 1.84e19 that 64 bits can count.
    const Case cases[] = {
        {"empty", "", "not a PNG file"},
        {"signature only", Signature, "no IHDR chunk"},
        {"first chunk not IHDR",
         Signature + Chunk("gAMA", BigEndian32(45455)) + Ihdr(1, 1, 8, 0) + gray + Iend,
         "no IHDR chunk"},
        {"zero width", Signature + Ihdr(0, 1, 8, 0) + gray + Iend, "zero width or height"},
        {"zero height", Signature + Ihdr(1, 0, 8, 0) + gray + Iend, "zero width or height"},
        {"no IDAT", Signature + Ihdr(1, 1, 8, 0) + Iend, "no image data"},
        {"IDAT after IEND", Signature + Ihdr(1, 1, 8, 0) + Iend + gray, "no image data"},
        {"compression method 1", Signature + Ihdr(1, 1, 8, 0, 0, 1) + gray + Iend,
         "unknown compression method 1"},
        {"filter method 1", Signature + Ihdr(1, 1, 8, 0, 0, 0, 1) + gray + Iend,
         "unknown filter method 1"},
        {"interlace method 2", Signature + Ihdr(1, 1, 8, 0, 2) + gray + Iend,
         "unknown interlace method 2"},
        {"palette without PLTE", Signature + Ihdr(1, 1, 8, 3) + gray + Iend,
         "no palette for a palette image"},
        {"palette of 257 entries",
         Signature + Ihdr(1, 1, 8, 3) + Chunk("PLTE", std::string(3 * 257, '\x10')) + gray + Iend,
         "palette with more than 256 entries"},
        {"interlaced palette without PLTE", Signature + Ihdr(1, 1, 8, 3, 1) + gray + Iend,
         "no palette for a palette image"},
        {"width above the PNG limit", Signature + Ihdr(0x80000000, 1, 8, 0) + gray + Iend,
         "width or height above 2147483647"},
        {"height above the PNG limit", Signature + Ihdr(1, 0xFFFFFFFF, 8, 0) + gray + Iend,
         "width or height above 2147483647"},
        // Passed through, but its plane would not fit 64 bits.
        {"plane beyond the size type",
         Signature + Ihdr(0x7FFFFFFF, 0x7FFFFFFF, 16, 2) + gray + Iend, "image too large"},
        {"rows beyond the memory limit", Signature + Ihdr(0x7FFFFFFF, 1, 16, 6) + gray + Iend,
         "image too large"},
    };
    // Every unusable file has its reason and leaves both planes empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const TPNGReader reader = Read(c.File);
        EXPECT_EQ(reader.FailureReason(), c.Reason);
        EXPECT_TRUE(reader.ColorData().empty());
        EXPECT_TRUE(reader.AlphaData().empty());
    }
}

TEST(VellocPNG, OnlyTheBitDepthsPngAllowsAreAccepted)
{
    // Colour types 1, 5 and 7 do not exist; the depth list mixes allowed and disallowed depths.
    const int colorTypes[] = {0, 1, 2, 3, 4, 5, 6, 7};
    const uint8_t depths[] = {0, 1, 2, 3, 4, 5, 8, 12, 16, 32};
    // Every file carries a 16-entry palette so that colour type 3 always has one.
    const std::string palette = Chunk("PLTE", std::string(3 * 16, '\x40'));
    for (const int colorType : colorTypes) {
        for (const uint8_t depth : depths) {
            for (const uint8_t interlace : {0, 1}) {
                SCOPED_TRACE("colour type " + std::to_string(colorType) + ", depth " +
                             std::to_string(depth) + ", interlace " + std::to_string(interlace));
                const bool knownType = colorType == 0 || colorType == 2 || colorType == 3 ||
                                       colorType == 4 || colorType == 6;
                const bool allowed =
                    (colorType == 0 &&
                     (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                    (colorType == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                    ((colorType == 2 || colorType == 4 || colorType == 6) &&
                     (depth == 8 || depth == 16));
                const uint32_t samples = colorType == 2   ? 3
                                         : colorType == 4 ? 2
                                         : colorType == 6 ? 4
                                                          : 1;
                const TPNGReader reader = Read(
                    Signature + Ihdr(1, 1, depth, static_cast<uint8_t>(colorType), interlace) +
                    palette + Chunk("IDAT", ZlibCompressed(OnePixelData(samples, depth))) + Iend);
                if (allowed) {
                    EXPECT_EQ(reader.FailureReason(), "");
                    EXPECT_FALSE(reader.ColorData().empty());
                } else {
                    // For an unknown colour type the type is named, not the depth.
                    EXPECT_EQ(reader.FailureReason(),
                              knownType
                                  ? "bit depth " + std::to_string(depth) +
                                        " not allowed for colour type " + std::to_string(colorType)
                                  : "unknown colour type " + std::to_string(colorType));
                    EXPECT_TRUE(reader.ColorData().empty());
                }
            }
        }
    }
}

// 100000 x 100000 x 4 bytes is 4e10, the 40 GB of the comment. The second file ends with a PLTE
// chunk that claims 0xFFFFFFF0 bytes but holds three.
TEST(VellocPNG, AHugeHeaderIsRefusedBeforeAnythingIsAllocatedForIt)
{
    // 100000 x 100000 RGBA would need 40 GB of planes; its data is a few hundred bytes.
    const std::string file = Signature + Ihdr(100000, 100000, 8, 6) +
                             Chunk("IDAT", ZlibCompressed(std::string(1 << 16, '\0'))) + Iend;
    // A chunk that claims 4 GB at the end of a small file.
    const std::string longChunk = Signature + Ihdr(1, 1, 8, 0) +
                                  Chunk("IDAT", ZlibCompressed(OnePixelData(1, 8))) +
                                  BigEndian32(0xFFFFFFF0) + "PLTE" + "abc";

    g_LargestAllocation = 0;
    g_WatchAllocations = true;
    const auto start = std::chrono::steady_clock::now();
    const TPNGReader huge = Read(file);
    const TPNGReader cut = Read(longChunk);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    g_WatchAllocations = false;

    EXPECT_EQ(huge.FailureReason(), "image too large");
    EXPECT_EQ(huge.Width(), 100000u);
    EXPECT_TRUE(huge.ColorData().empty());
    EXPECT_TRUE(huge.AlphaData().empty());
    // The over-long PLTE is ignored: the palette stays empty and the image still decodes.
    EXPECT_EQ(cut.FailureReason(), "");
    EXPECT_TRUE(cut.Palette().empty());
    EXPECT_FALSE(cut.ColorData().empty());
    // Neither read may allocate more than 2 MiB at once, nor take two seconds, so neither may size
    // anything by the claimed dimensions or the claimed chunk length.
    EXPECT_LE(g_LargestAllocation.load(), size_t{2} << 20);
    EXPECT_LT(elapsed, std::chrono::seconds(2));
}

// 100000 rows of one filter byte and 300000 sample bytes give the 30000100000 bytes named in the
// warning.
TEST(VellocPNG, AHugeHeaderOverLittleDataIsDamageNotAPassThrough)
{
    // 100000 x 100000 RGB claims 30 GB of samples; the data inflates to 64 KiB. Finding that
    // out takes one inflate pass with nothing kept, and decoding is out of the question.
    const std::string idat = ZlibCompressed(std::string(1 << 16, '\0'));
    g_LargestAllocation = 0;
    g_WatchAllocations = true;
    const TPNGReader reader =
        Read(Signature + Ihdr(100000, 100000, 8, 2) + Chunk("IDAT", idat) + Iend);
    g_WatchAllocations = false;
    // Too little data makes the file damaged, so it cannot be passed through, and too large to
    // decode, so it fails instead.
    EXPECT_EQ(reader.FailureReason(),
              "the image data is damaged, and the image is too large to decode");
    EXPECT_FALSE(reader.PassThrough());
    EXPECT_TRUE(reader.ColorData().empty());
    EXPECT_EQ(reader.Warnings(),
              std::vector<std::string>{"the image data ends early: it gives 65536 of the "
                                       "30000100000 bytes the image needs"});
    EXPECT_LE(g_LargestAllocation.load(), size_t{2} << 20);
}

TEST(VellocPNG, LaterHeaderAndPaletteChunksReplaceEarlierOnes)
{
    // Two IHDR and two PLTE chunks; the last of each wins, giving a 1 x 1 palette image with two
    // entries.
    const std::string file = Signature + Ihdr(7, 7, 8, 0) + Chunk("PLTE", std::string(6, '\x10')) +
                             Ihdr(1, 1, 8, 3) +
                             Chunk("PLTE", std::string("\x00\x00\x00\xFF\xFF\xFF", 6)) +
                             Chunk("IDAT", ZlibCompressed(OnePixelData(1, 8))) + Iend;
    const TPNGReader reader = Read(file);
    EXPECT_EQ(reader.Width(), 1u);
    EXPECT_EQ(reader.ColorType(), 3);
    EXPECT_EQ(reader.PaletteCount(), 2);
    // In both palette tests the number after /DeviceRGB is PaletteCount minus one, followed by the
    // palette bytes in hex.
    EXPECT_EQ(reader.PaletteColorSpace(), "/DeviceRGB 1<000000FFFFFF>");
}

TEST(VellocPNG, PaletteColorSpaceWritesEveryPaletteByte)
{
    const std::string idat = Chunk("IDAT", ZlibCompressed(OnePixelData(1, 8)));
    // There is no IEND here; the files still read.
    const TPNGReader blackWhite = Read(Signature + Ihdr(1, 1, 1, 3) +
                                       Chunk("PLTE", std::string("\0\0\0\xFF\xFF\xFF", 6)) + idat);
    EXPECT_EQ(blackWhite.PaletteColorSpace(), "/DeviceRGB 1<000000FFFFFF>");

    // A trailing incomplete entry is not counted but is written.
    const TPNGReader ragged =
        Read(Signature + Ihdr(1, 1, 8, 3) + Chunk("PLTE", "\x12\x34\x56\xAB\xCD\xEF\x0A") + idat);
    // Seven bytes make two whole entries; the extra byte counts toward Palette's size but not
    // toward the entries.
    EXPECT_EQ(ragged.PaletteCount(), 2);
    EXPECT_EQ(ragged.Palette().size(), 7u);
    EXPECT_EQ(ragged.PaletteColorSpace(), "/DeviceRGB 1<123456ABCDEF0A>");
}

TEST(VellocPNG, PaethPredictorBreaksTiesTowardsLeftThenAbove)
{
    struct Case
    {
        uint8_t Left;
        uint8_t Above;
        uint8_t UpperLeft;
        uint8_t Expected;
    };
    // Paeth forms p = left + above - upper-left and picks whichever of the three is nearest to p,
    // trying left, then above. For 10, 20, 15: p is 15, so upper-left is exact. For 100, 50, 90: p
    // is 60, distances 40, 10 and 30, so above wins. For 255, 0, 0: p is 255, so left wins.
    const Case cases[] = {
        {10, 10, 10, 10},   // all equal
        {8, 11, 10, 8},     // left and upper-left tie: left
        {11, 8, 10, 8},     // above and upper-left tie: above
        {10, 20, 15, 15},   // upper-left is exact
        {200, 200, 0, 200}, // left and above tie: left
        {0, 0, 255, 0},     {100, 50, 90, 50}, {100, 50, 60, 100},
        {50, 100, 60, 100}, {255, 0, 0, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.Left) + " " + std::to_string(c.Above) + " " +
                     std::to_string(c.UpperLeft));
        EXPECT_EQ(TPNGReader::PaethPredictor(c.Left, c.Above, c.UpperLeft), c.Expected);
    }
}
