#include "engine/images/VellocImagePrefetch.h"

#include "../../support/PagewellTestTools.h"
#include "../../support/PngBytes.h"
#include "engine/images/VellocPNG.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace velloc;
using namespace pagewell::test::png;
using pagewell::test::TTempFolder;
namespace fs = std::filesystem;

namespace {

// RGBA, so that the reader has to decode it rather than pass it through.
constexpr uint8_t ColorTypeRgba = 6;
constexpr int32_t LoadOption = 6;
const TPrefetchSettings Settings{LoadOption, nullptr, false};

// A width x height RGBA PNG of one colour; each shade gives a file of its own content but, for
// the same size, of the same length.
std::string FlatPng(uint32_t width, uint32_t height, char shade)
{
    std::string rows;
    const std::string row = '\0' + std::string(size_t{width} * 4, shade);
    for (uint32_t y = 0; y < height; ++y) {
        rows += row;
    }
    std::string stream(compressBound(rows.size()), '\0');
    uLongf size = stream.size();
    compress2(reinterpret_cast<Bytef*>(stream.data()), &size,
              reinterpret_cast<const Bytef*>(rows.data()), rows.size(), 1);
    stream.resize(size);
    return Signature + Ihdr(width, height, 8, ColorTypeRgba) + Chunk("IDAT", stream) + Iend;
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    pagewell::test::WriteBytes(path.string(), bytes);
}

std::u16string Wide(const fs::path& path)
{
    const std::string text = path.string();
    return std::u16string(text.begin(), text.end());
}

class VellocImagePrefetch : public ::testing::Test
{
  protected:
    // A file last written an hour ago, long enough for a change to show in its time stamp.
    std::u16string SettledFile(const std::string& name, const std::string& bytes) const
    {
        const fs::path path = m_Directory / name;
        WriteBytes(path, bytes);
        fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return Wide(path);
    }

    // A file whose decode takes a while, and how long a worker takes to prepare it.
    std::u16string LargeFile(std::chrono::steady_clock::duration& decodeTime) const
    {
        const std::u16string large = SettledFile("large.png", FlatPng(6000, 4000, '\x40'));
        const auto start = std::chrono::steady_clock::now();
        TImagePrefetcher prefetcher(1);
        prefetcher.Queue(large, Settings);
        prefetcher.WaitUntilPrepared();
        decodeTime = std::chrono::steady_clock::now() - start;
        return large;
    }

    const TTempFolder m_Folder{"prefetch"};
    const fs::path& m_Directory = m_Folder.Path();
};

} // namespace

// The caller takes the files in its own order: one it skips is dropped, even once prepared.
TEST_F(VellocImagePrefetch, HandsOverPreparedFilesAndDropsSkippedOnes)
{
    const std::u16string skipped = SettledFile("skipped.png", FlatPng(8, 4, '\x10'));
    const std::u16string taken = SettledFile("taken.png", FlatPng(6, 3, '\x20'));
    TImagePrefetcher prefetcher(2);
    prefetcher.Queue(skipped, Settings);
    prefetcher.Queue(taken, Settings);
    prefetcher.WaitUntilPrepared();

    EXPECT_EQ(prefetcher.Take(taken, {LoadOption, nullptr, true}), nullptr)
        << "prepared with other settings";
    const std::unique_ptr<TPNGReader> reader = prefetcher.Take(taken, Settings);
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->Width(), 6u);
    EXPECT_EQ(reader->Height(), 3u);
    EXPECT_EQ(prefetcher.Take(skipped, Settings), nullptr);
    EXPECT_EQ(prefetcher.Take(taken, Settings), nullptr) << "taken once only";
}

// Whatever happened to a file after it was queued, the load never gets what the worker read
// unless the file is still the one read: otherwise it gets nothing and reads the file itself.
TEST_F(VellocImagePrefetch, AFileChangedOrGoneIsLeftToTheLoad)
{
    const std::string original = FlatPng(8, 4, '\x10');
    const std::string sameLength = FlatPng(8, 4, '\x70');
    ASSERT_EQ(original.size(), sameLength.size());
    const struct
    {
        const char* Name;
        // Done to the file before the workers get to it, or after they have read it.
        bool Early;
        std::function<void(const fs::path&)> Change;
    } cases[] = {
        {"rewritten in place with as many bytes", false,
         [&](const fs::path& path) { WriteBytes(path, sameLength); }},
        {"replaced by another file", false,
         [&](const fs::path& path) {
             WriteBytes(path.string() + ".new", original);
             fs::last_write_time(path.string() + ".new",
                                 fs::last_write_time(path) - std::chrono::hours(1));
             fs::rename(path.string() + ".new", path);
         }},
        {"removed after it was read", false, [](const fs::path& path) { fs::remove(path); }},
        {"removed before it was read", true, [](const fs::path& path) { fs::remove(path); }},
        {"a FIFO before it was read", true,
         [](const fs::path& path) {
             fs::remove(path);
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::u16string name = SettledFile("image.png", original);
        const fs::path path = m_Directory / "image.png";
        if (c.Early) {
            c.Change(path);
        }
        TImagePrefetcher prefetcher(2);
        prefetcher.Queue(name, Settings);
        prefetcher.WaitUntilPrepared();
        if (!c.Early) {
            c.Change(path);
        }
        EXPECT_EQ(prefetcher.Take(name, Settings), nullptr);
        fs::remove(path);
    }
}

// A file written just before it is read could be written again within the same tick of its
// time stamp, unseen; so it is never prepared, though unchanged.
TEST_F(VellocImagePrefetch, AFileWrittenJustBeforeIsLeftToTheLoad)
{
    const fs::path path = m_Directory / "fresh.png";
    WriteBytes(path, FlatPng(8, 4, '\x10'));
    TImagePrefetcher prefetcher(2);
    prefetcher.Queue(Wide(path), Settings);
    prefetcher.WaitUntilPrepared();
    // The time stamp as a second write within the same tick leaves it.
    const fs::file_time_type written = fs::last_write_time(path);
    WriteBytes(path, FlatPng(8, 4, '\x70'));
    fs::last_write_time(path, written);
    EXPECT_EQ(prefetcher.Take(Wide(path), Settings), nullptr);
}

// Destroying the prefetcher while a worker decodes a large file ends the decode early: the
// destructor neither waits for the whole decode nor leaves the worker behind.
TEST_F(VellocImagePrefetch, StopsDuringADecode)
{
    std::chrono::steady_clock::duration whole{};
    const std::u16string large = LargeFile(whole);
    const std::u16string after = SettledFile("after.png", FlatPng(8, 4, '\x10'));
    for (const auto pause : {std::chrono::milliseconds(0), std::chrono::milliseconds(30)}) {
        const auto start = std::chrono::steady_clock::now();
        {
            TImagePrefetcher prefetcher(2);
            prefetcher.Queue(large, Settings);
            prefetcher.Queue(after, Settings);
            std::this_thread::sleep_for(pause);
        }
        EXPECT_LT(std::chrono::steady_clock::now() - start, pause + whole / 2);
    }
}

// A file skipped while a worker reads it is dropped at once: the caller goes on with the next
// one, and the worker's result goes nowhere once it is done.
TEST_F(VellocImagePrefetch, SkippingAFileBeingReadDoesNotWaitForIt)
{
    std::chrono::steady_clock::duration whole{};
    const std::u16string large = LargeFile(whole);
    const std::u16string next = SettledFile("next.png", FlatPng(8, 4, '\x10'));
    TImagePrefetcher prefetcher(2);
    prefetcher.Queue(large, Settings);
    prefetcher.Queue(next, Settings);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    prefetcher.Take(next, Settings);
    EXPECT_LT(std::chrono::steady_clock::now() - start, whole / 2);
    EXPECT_EQ(prefetcher.Take(large, Settings), nullptr);
    // Queued again after the drop, it is prepared as any other file.
    prefetcher.Queue(next, Settings);
    prefetcher.WaitUntilPrepared();
    EXPECT_NE(prefetcher.Take(next, Settings), nullptr);
}
