// Animated PNG files: the frames counted from their chunks, each frame composed with its blend
// and dispose operations, and damaged chunks named. The fixtures are built here, chunk by
// chunk; the committed files of tests/data/frames are compared with Pillow in the CLI tests.

#include "engine/images/VellocAPNG.h"

#include "engine/images/VellocDecodedPicture.h"
#include "engine/support/VellocStream.h"
#include "engine/support/VellocZlib.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace velloc;
using namespace std::string_literals;

namespace {

std::string Big32(uint32_t value)
{
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string Chunk(const std::string& type, const std::string& data)
{
    return Big32(static_cast<uint32_t>(data.size())) + type + data +
           Big32(ZlibCrc32(ZlibCrc32(0, type), data));
}

// One frame: its region, operations and rows (each with its filter byte).
struct TTestFrame
{
    uint32_t Width, Height, Left, Top;
    uint8_t Dispose, Blend;
    std::string Rows;
};

// An animated PNG of the colour type and depth with its frames; the first frame's data is the
// IDAT data unless the default image is kept apart, which then gets `defaultRows`.
std::string MakeApng(uint32_t width, uint32_t height, uint8_t depth, uint8_t colorType,
                     const std::string& tables, const std::vector<TTestFrame>& frames,
                     const std::string& defaultRows = {})
{
    std::string png = "\x89PNG\r\n\x1A\n"s;
    png += Chunk("IHDR", Big32(width) + Big32(height) + static_cast<char>(depth) +
                             static_cast<char>(colorType) + "\0\0\0"s);
    png += tables;
    png += Chunk("acTL", Big32(static_cast<uint32_t>(frames.size())) + Big32(0));
    uint32_t sequence = 0;
    if (!defaultRows.empty()) {
        png += Chunk("IDAT", ZlibDeflate(defaultRows));
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        const TTestFrame& f = frames[i];
        png += Chunk("fcTL", Big32(sequence++) + Big32(f.Width) + Big32(f.Height) + Big32(f.Left) +
                                 Big32(f.Top) + "\0\x01\0\x0A"s + static_cast<char>(f.Dispose) +
                                 static_cast<char>(f.Blend));
        const std::string data = ZlibDeflate(f.Rows);
        png += i == 0 && defaultRows.empty() ? Chunk("IDAT", data)
                                             : Chunk("fdAT", Big32(sequence++) + data);
    }
    return png + Chunk("IEND", "");
}

struct TComposed
{
    std::string Samples;
    std::string Alpha;
    std::string Reason;
};

TComposed Compose(const std::string& png, uint32_t frame)
{
    TDecodedPicture picture;
    TComposed composed;
    if (ComposeAPNGFrame(png, frame, picture, composed.Reason)) {
        EXPECT_TRUE(picture.Consistent());
        composed.Samples = picture.Samples;
        composed.Alpha = picture.Alpha;
    }
    return composed;
}

const std::string Opaque = "\xFF"s;
const std::string Clear = "\0"s;
const std::string Black = "\0\0\0"s;

} // namespace

// Blending over mixes partial alpha as the "over" operator does; a first frame disposed of to
// what was before leaves the empty canvas; a palette with tRNS at 2 bits a pixel gives its
// transparent index.
TEST(APNGFrames, AreComposedWithTheirOperations)
{
    // 1 x 1: half-transparent blue replaces the canvas, half-transparent red is blended over.
    const std::string mixed =
        MakeApng(1, 1, 8, 6, "",
                 {{1, 1, 0, 0, 0, 0, "\0\0\0\xFF\x80"s}, {1, 1, 0, 0, 0, 1, "\0\xFF\0\0\x80"s}});
    EXPECT_EQ(CountAPNGFrames(mixed), 2u);
    EXPECT_EQ(Compose(mixed, 0).Samples, "\0\0\xFF"s);
    EXPECT_EQ(Compose(mixed, 0).Alpha, "\x80"s);
    // Alpha 0.502 + 0.502 x 0.498 = 0.752; red 255 x 0.502 / 0.752, blue 255 x 0.250 / 0.752.
    EXPECT_EQ(Compose(mixed, 1).Samples, "\xAA\0\x55"s);
    EXPECT_EQ(Compose(mixed, 1).Alpha, "\xC0"s);

    // 2 x 1: red, disposed of to "previous", which for the first frame is the empty canvas;
    // then green over the first pixel only.
    const std::string previous = MakeApng(
        2, 1, 8, 6, "",
        {{2, 1, 0, 0, 2, 0, "\0\xFF\0\0\xFF\xFF\0\0\xFF"s}, {1, 1, 0, 0, 0, 1, "\0\0\xFF\0\xFF"s}});
    EXPECT_EQ(Compose(previous, 0).Samples, "\xFF\0\0\xFF\0\0"s);
    EXPECT_EQ(Compose(previous, 0).Alpha, "");
    EXPECT_EQ(Compose(previous, 1).Samples, "\0\xFF\0"s + Black);
    EXPECT_EQ(Compose(previous, 1).Alpha, Opaque + Clear);

    // A 2-bit palette, index 1 transparent by tRNS; the second frame, disposed of to the
    // background, is cleared before the third, which replaces the third pixel only.
    const std::string tables =
        Chunk("PLTE", "\xFF\0\0\0\xFF\0\0\0\xFF"s) + Chunk("tRNS", "\xFF\0"s);
    const std::string palette = MakeApng(3, 1, 2, 3, tables,
                                         {{3, 1, 0, 0, 0, 0, "\0\x18"s},
                                          {2, 1, 0, 0, 1, 1, "\0\x90"s},
                                          {1, 1, 2, 0, 0, 0, "\0\x00"s}});
    EXPECT_EQ(Compose(palette, 0).Samples, "\xFF\0\0"s + Black + "\0\0\xFF"s);
    EXPECT_EQ(Compose(palette, 0).Alpha, Opaque + Clear + Opaque);
    EXPECT_EQ(Compose(palette, 1).Samples, "\0\0\xFF"s + Black + "\0\0\xFF"s);
    EXPECT_EQ(Compose(palette, 2).Samples, Black + Black + "\xFF\0\0"s);
    EXPECT_EQ(Compose(palette, 2).Alpha, Clear + Clear + Opaque);

    // A default image kept out of the animation is no frame.
    const std::string apart =
        MakeApng(1, 1, 8, 2, "", {{1, 1, 0, 0, 0, 0, "\0\x10\x20\x30"s}}, "\0\x01\x02\x03"s);
    EXPECT_EQ(CountAPNGFrames(apart), 1u);
    EXPECT_EQ(Compose(apart, 0).Samples, "\x10\x20\x30"s);

    // Told from the chunk headers before the image data, for animations of several frames.
    const TTestFrame second{1, 1, 0, 0, 0, 0, "\0\x40\x50\x60"s};
    const std::string apartOfTwo = MakeApng(
        1, 1, 8, 2, "", {{1, 1, 0, 0, 0, 0, "\0\x10\x20\x30"s}, second}, "\0\x01\x02\x03"s);
    TVellocMemoryStream apartStream(apartOfTwo);
    EXPECT_TRUE(APNGDefaultImageIsApart(apartStream));
    EXPECT_EQ(apartStream.Position(), 0);
    EXPECT_TRUE(DeclaresAPNGAnimation(apartStream));
    TVellocMemoryStream framedStream(
        MakeApng(1, 1, 8, 2, "", {{1, 1, 0, 0, 0, 0, "\0\x10\x20\x30"s}, second}));
    EXPECT_FALSE(APNGDefaultImageIsApart(framedStream));
    EXPECT_TRUE(DeclaresAPNGAnimation(framedStream));
}

// A still PNG file is no animation and is left to the PNG reader; one that declares frames is
// counted from its stream without reading its image data.
TEST(APNGFrames, OnlyAnimationsAreTakenFromTheStream)
{
    const std::string still = "\x89PNG\r\n\x1A\n"s +
                              Chunk("IHDR", Big32(1) + Big32(1) + "\x08\x02\0\0\0"s) +
                              Chunk("IDAT", ZlibDeflate("\0\x01\x02\x03"s)) + Chunk("IEND", "");
    TVellocMemoryStream stillStream(still);
    EXPECT_FALSE(DeclaresAPNGAnimation(stillStream));
    EXPECT_EQ(CountPNGStreamFrames(stillStream), 1u);
    EXPECT_EQ(CountAPNGFrames(still), 0u);

    const std::string animated = MakeApng(1, 1, 8, 2, "",
                                          {{1, 1, 0, 0, 0, 0, "\0\x01\x02\x03"s},
                                           {1, 1, 0, 0, 0, 0, "\0\x04\x05\x06"s},
                                           {1, 1, 0, 0, 0, 0, "\0\x07\x08\x09"s}});
    TVellocMemoryStream stream(animated);
    EXPECT_TRUE(DeclaresAPNGAnimation(stream));
    EXPECT_EQ(stream.Position(), 0);
    EXPECT_EQ(CountPNGStreamFrames(stream), 3u);
    TDecodedPicture picture;
    EXPECT_EQ(ComposeAPNGStreamFrame(stream, 2, picture), "");
    EXPECT_EQ(picture.Samples, "\x07\x08\x09"s);
}

// Damage is named with its chunk or frame, and no picture is made from it.
TEST(APNGFrames, DamagedChunksAreNamed)
{
    const std::vector<TTestFrame> frames = {{2, 1, 0, 0, 0, 0, "\0\x01\x02\x03\x04\x05\x06"s},
                                            {1, 1, 1, 0, 0, 0, "\0\x07\x08\x09"s}};
    const std::string whole = MakeApng(2, 1, 8, 2, "", frames);
    const size_t secondControl = whole.find("fcTL", whole.find("fcTL") + 4) - 4;
    const size_t lastData = whole.find("fdAT") - 4;

    std::string badChecksum = whole;
    badChecksum[secondControl + 8 + 26] ^= 1;
    std::string outside = whole;
    outside.replace(
        secondControl, 38,
        Chunk("fcTL", Big32(1) + Big32(1) + Big32(1) + Big32(2) + Big32(0) + "\0\x01\0\x0A\0\0"s));
    std::string badData = whole;
    badData.replace(lastData, whole.find("IEND") - 4 - lastData,
                    Chunk("fdAT", Big32(2) + ZlibDeflate("\x09\x07\x08\x09"s)));
    const struct
    {
        const char* Name;
        std::string File;
        uint32_t Frame;
        std::string Reason;
    } cases[] = {
        {"cut off", whole.substr(0, lastData + 20), 1, "the fdAT chunk is cut off"},
        {"checksum", badChecksum, 1, "bad checksum in the fcTL chunk"},
        {"outside", outside, 1, "the fcTL chunk of frame 2 puts it outside the canvas"},
        {"filter", badData, 1, "the image data of frame 2 is damaged"},
        {"past the last", whole, 2, "the PNG file has no frame 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Compose(c.File, c.Frame).Reason, c.Reason);
    }
    EXPECT_EQ(Compose(whole, 1).Samples, "\x01\x02\x03\x07\x08\x09"s);
}
