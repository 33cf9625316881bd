#include "engine/support/VellocZlib.h"

#include "engine/support/VellocInflater.h"
#include "engine/support/VellocSwapFile.h"

#include <gtest/gtest.h>
#include <zlib.h>

using namespace velloc;

namespace {

std::string SampleText(size_t size)
{
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) {
        text += "line " + std::to_string(i * 7919 % 1000) + "\n";
    }
    text.resize(size);
    return text;
}

} // namespace

TEST(VellocZlib, DeflateMakesAZlibStreamThatZlibItselfReads)
{
    const std::string text = SampleText(100000);
    const std::string packed = ZlibDeflate(text);
    ASSERT_GE(packed.size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78); // deflate, 32K window
    std::string back(text.size(), '\0');
    uLongf backSize = static_cast<uLongf>(back.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &backSize,
                         reinterpret_cast<const Bytef*>(packed.data()), packed.size()),
              Z_OK);
    EXPECT_EQ(back, text);
}

TEST(VellocZlib, EmptyInputGivesEmptyOutput)
{
    EXPECT_TRUE(ZlibDeflate("").empty());
}

TEST(VellocZlib, InflateReportsHowTheStreamEnded)
{
    const std::string text = SampleText(50000);
    const std::string packed = ZlibDeflate(text);

    const TInflateResult whole = ZlibInflate(packed);
    EXPECT_EQ(whole.Outcome, TInflateOutcome::Complete);
    EXPECT_EQ(whole.Data, text);

    const TInflateResult cut = ZlibInflate(std::string_view(packed).substr(0, packed.size() / 2));
    EXPECT_EQ(cut.Outcome, TInflateOutcome::Truncated);
    EXPECT_FALSE(cut.Data.empty());
    EXPECT_EQ(text.compare(0, cut.Data.size(), cut.Data), 0);

    const TInflateResult garbage = ZlibInflate("this is not a zlib stream");
    EXPECT_EQ(garbage.Outcome, TInflateOutcome::Damaged);
    EXPECT_TRUE(garbage.Data.empty());

    const TInflateResult capped = ZlibInflate(packed, 0, 1000);
    EXPECT_EQ(capped.Outcome, TInflateOutcome::LimitHit);
    EXPECT_EQ(capped.Data, text.substr(0, 1000));
}

namespace {

// Bytes in a swap file in many small slices, so that a stream crosses slice boundaries.
TStreamBytes Spilled(TVellocSwapFile& swap, std::string_view bytes)
{
    TStreamCollector collector(&swap);
    for (size_t done = 0; done < bytes.size(); done += 7000) {
        collector.Append(bytes.substr(done, 7000));
    }
    return collector.Finish();
}

struct TDrained
{
    TInflateOutcome Outcome;
    uint64_t Produced;
    uint64_t Consumed;
    std::string Message;
    bool Clean;
};

TDrained Drained(const TStreamBytes& bytes, TStreamInflater::TEngine engine, uint64_t limit)
{
    TStreamInflater inflater(bytes, engine);
    inflater.Drain(limit);
    return {inflater.Outcome(), inflater.Produced(), inflater.Consumed(), inflater.Message(),
            inflater.Clean()};
}

} // namespace

// Collected bytes come back the same from memory and from the swap file; a stream deflated in
// pieces is one zlib stream; the fast engine is trusted only for a clean stream, and zlib tells
// the rest as ZlibInflate does, also when the input lies in the swap file.
TEST(VellocZlib, StreamsInflateFromTheSwapFileWithTheVerdictsOfZlib)
{
    const std::unique_ptr<TVellocSwapFile> swap = TVellocSwapFile::Create();
    ASSERT_TRUE(swap);
    // Text with some noise in it, so that even its deflated form is larger than a slice.
    std::string text = SampleText(3'000'000);
    uint32_t state = 7;
    for (char& c : text) {
        state = state * 1103515245u + 12345u;
        if ((state >> 28) == 0) {
            c = static_cast<char>(state >> 20);
        }
    }
    TStreamCollector deflated(swap.get());
    TDeflateStream deflater(deflated);
    for (size_t done = 0; done < text.size(); done += 5000) {
        deflater.Write(std::string_view(text).substr(done, 5000));
    }
    ASSERT_TRUE(deflater.Finish());
    const TStreamBytes packedBytes = deflated.Finish();
    EXPECT_TRUE(packedBytes.IsSpilled());
    const std::string packed = packedBytes.Load();
    EXPECT_EQ(ZlibInflate(packed).Data, text);

    std::string smallWindow = packed;
    smallWindow[0] = 0x68; // a 16 KiB window: zlib's own business
    smallWindow[1] = static_cast<char>(31 - (0x68 * 256) % 31);
    struct TCase
    {
        const char* Name;
        std::string Bytes;
        bool Clean;
    };
    const TCase cases[] = {
        {"intact", packed, true},
        {"cut", packed.substr(0, packed.size() / 2), false},
        {"damaged", packed.substr(0, 1000) + std::string(64, '\xFF') + packed.substr(1064), false},
        {"trailing data", packed + "tail", false},
        {"bad checksum", packed.substr(0, packed.size() - 1) + "\x01", false},
        {"small window", smallWindow, false},
        {"preset dictionary", std::string("\x78\xBB") + packed.substr(2), false},
        {"no zlib stream", std::string(4000, 'x'), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TStreamBytes bytes = Spilled(*swap, c.Bytes);
        EXPECT_EQ(bytes.Load(), c.Bytes);
        const TInflateResult expected = ZlibInflate(c.Bytes, 0, text.size());
        const TDrained exact = Drained(bytes, TStreamInflater::TEngine::Zlib, text.size());
        EXPECT_EQ(exact.Outcome, expected.Outcome);
        EXPECT_EQ(std::min<uint64_t>(exact.Produced, text.size()), expected.Data.size());
        EXPECT_EQ(exact.Consumed, expected.Consumed);
        EXPECT_EQ(exact.Message, expected.Message);
        const TDrained fast = Drained(bytes, TStreamInflater::TEngine::Fast, text.size());
        EXPECT_EQ(fast.Clean && fast.Produced == text.size(), c.Clean);
        TQuickInflateCheck quick(text.size());
        for (size_t done = 0; done < c.Bytes.size(); done += 3000) {
            quick.Feed(std::string_view(c.Bytes).substr(done, 3000));
        }
        EXPECT_EQ(quick.Clean() && quick.Produced() == text.size(), c.Clean);
    }
}

namespace {

// The deflated form of data written to a TDeflateStream in pieces of the given size.
std::string DeflatedInPieces(std::string_view data, size_t piece, uint64_t expectedSize)
{
    TStreamCollector collector(nullptr);
    TDeflateStream deflater(collector, false, expectedSize);
    for (size_t done = 0; done < data.size(); done += piece) {
        deflater.Write(data.substr(done, piece));
    }
    EXPECT_TRUE(deflater.Finish());
    return collector.Finish().Load();
}

} // namespace

// Short streams are deflated whole and long ones as they come; either way the stream reads back
// as the data, and its bytes depend on the data alone, not on the pieces it came in, the size
// announced or whether it was handed over whole, since parallel and sequential runs must write
// the same file.
TEST(VellocZlib, DeflateStreamBytesDependOnTheDataAlone)
{
    const std::string longText = SampleText(TDeflateStream::WholeLimit + 1);
    const std::string_view text(longText);
    const size_t sizes[] = {0, 1, 100000, TDeflateStream::WholeLimit,
                            TDeflateStream::WholeLimit + 1};
    for (const size_t size : sizes) {
        SCOPED_TRACE(size);
        const std::string_view data = text.substr(0, size);
        const std::string whole = DeflatedInPieces(data, std::max<size_t>(size, 1), size);
        EXPECT_EQ(ZlibInflate(whole).Data, data);
        EXPECT_EQ(ZlibInflate(whole).Outcome, TInflateOutcome::Complete);
        EXPECT_EQ(DeflatedInPieces(data, 4099, 0), whole);
        EXPECT_EQ(DeflatedInPieces(data, 65536, size / 2), whole);

        TStreamCollector collector(nullptr);
        TDeflateStream handedOver(collector);
        handedOver.WriteAll(std::string(data));
        EXPECT_TRUE(handedOver.Finish());
        EXPECT_EQ(collector.Finish().Load(), whole);
    }
}
