// The conversion core on the real Velloc facade: what reaches the disk.

#include "core/ConversionCore.h"

#include "engine/support/VellocDate.h"
#include "engine/support/VellocUniqueTag.h"
#include "engine/support/VellocZlib.h"

#include "../support/PagewellTestTools.h"
#include "../support/PngBytes.h"
#include "../support/PngDecodeTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace pagewell;
using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

std::string SuiteFile(const std::string& name)
{
    return std::string(PAGEWELL_TEST_DATA) + "/pngsuite/" + name;
}

int PageCountOf(const std::string& pdf)
{
    const TCommandResult pages = RunCommand("qpdf --show-npages " + ShellQuote(pdf));
    return pages.ExitStatus == 0 ? std::stoi(pages.Output) : -1;
}

TConversionOptions OptionsFor(const std::string& output)
{
    TConversionOptions options;
    options.OutputFileName = Wide(output);
    options.AppVersion = u"1.0.0";
    // Red 51, green 102, blue 204: fill components 0.2, 0.4 and 0.8.
    options.BackgroundColor = 0xCC6633;
    return options;
}

// A picture of noise, so that its IDAT data runs to megabytes and its streams go through the
// swap file in many slices. Every row uses filter 0.
std::string NoisePng(uint32_t width, uint32_t height, uint8_t colorType, uint32_t seed)
{
    const uint32_t channels = colorType == 6 ? 4 : 3;
    std::string rows;
    rows.reserve(static_cast<size_t>(height) * (width * channels + 1));
    uint32_t state = seed;
    for (uint32_t y = 0; y < height; ++y) {
        rows += '\0';
        for (uint32_t i = 0; i < width * channels; ++i) {
            state = state * 1103515245u + 12345u;
            rows += static_cast<char>(state >> 24);
        }
    }
    return png::Signature + png::Ihdr(width, height, 8, colorType) +
           png::Chunk("IDAT", velloc::ZlibDeflate(rows)) + png::Iend;
}

} // namespace

// The facade keeps its last reason until another comes: an operation that refuses without one
// must not be reported with an earlier file's reason, and a second file failing for the same
// reason must still get it.
TEST(ConversionCoreVellocTest, AReasonBelongsToTheOperationThatGaveIt)
{
    const std::unique_ptr<TConversionEngine> engine = MakeVellocEngine();
    ASSERT_TRUE(engine->CreateDocument());
    const TPageSource missing{Wide(SuiteFile("missing.png"))};
    EXPECT_FALSE(engine->LoadImageFile(missing));
    EXPECT_EQ(engine->LastErrorMessage(), "file not found");
    EXPECT_FALSE(engine->ChoosePage(5));
    EXPECT_EQ(engine->LastErrorMessage(), "");
    EXPECT_FALSE(engine->LoadImageFile(missing));
    EXPECT_EQ(engine->LastErrorMessage(), "file not found");
    EXPECT_TRUE(engine->ChoosePage(1));
    EXPECT_EQ(engine->LastErrorMessage(), "");
}

TEST(ConversionCoreVellocTest, StoppingLeavesTheOutputAsItWas)
{
    const TTempFolder folder("core-stop");
    const std::vector<TConversionInput> inputs = {{Wide(SuiteFile("basn2c08.png")), 1},
                                                  {Wide(SuiteFile("basn0g08.png")), 2}};
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing output" : "no output yet");
        const std::string output = folder / "out.pdf";
        fs::remove(output);
        if (existing) {
            WriteBytes(output, "an older document");
        }
        // Stop once the first image has been converted.
        int pagesStarted = 0;
        TConversionCallbacks callbacks;
        callbacks.OnProgress = [&](const TConversionProgress&) { ++pagesStarted; };
        callbacks.StopRequested = [&] { return pagesStarted >= 1; };
        const TConversionResult result =
            TConversionCore().Run(inputs, OptionsFor(output), callbacks);
        EXPECT_EQ(result.Outcome, TConversionOutcome::Stopped);
        EXPECT_EQ(pagesStarted, 1);
        EXPECT_EQ(fs::exists(output), existing);
        if (existing) {
            EXPECT_EQ(ReadBytes(output), "an older document");
        }
    }
}

// A file that passed the check but cannot be imported when its turn comes (it was replaced in
// between) leaves its page with the background only: never the previous page's image.
TEST(ConversionCoreVellocTest, AFileSpoiledDuringTheRunGetsABlankPage)
{
    const TTempFolder folder("core-spoiled");
    fs::copy_file(SuiteFile("basn2c08.png"), folder / "first.png");
    fs::copy_file(SuiteFile("basn0g08.png"), folder / "second.png");
    const std::string output = folder / "out.pdf";
    std::vector<std::string> failures;
    TConversionCallbacks callbacks;
    callbacks.OnProgress = [&](const TConversionProgress& step) {
        if (step.PageNumber == 2) {
            WriteBytes(folder / "second.png", "replaced by text");
        }
    };
    callbacks.OnFileFailed = [&](const TConversionInput& input, const std::string& reason) {
        failures.push_back(std::to_string(input.ImageNumber) + ": " + reason);
    };
    const TConversionResult result =
        TConversionCore().Run({{Wide(folder / "first.png"), 1}, {Wide(folder / "second.png"), 2}},
                              OptionsFor(output), callbacks);
    EXPECT_EQ(result.Outcome, TConversionOutcome::Written);
    EXPECT_EQ(result.PageCount, 2);
    EXPECT_EQ(result.FailedCount, 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failures[0].starts_with("2: ")) << failures[0];
    EXPECT_EQ(PageCountOf(output), 2);

    const TCommandResult draw =
        RunCommand("mutool draw -q -r 72 -c rgb -o " + ShellQuote(folder / "page%d.pnm") + " " +
                   ShellQuote(output));
    ASSERT_EQ(draw.ExitStatus, 0) << draw.Output;
    const TRgbPicture second = ReadPnm(folder / "page2.pnm");
    TRgbPicture background{32, 32, {}};
    for (int i = 0; i < 32 * 32; ++i) {
        background.Samples.insert(background.Samples.end(), {51, 102, 204});
    }
    EXPECT_EQ(CompareWithin(second, background, 0), "");
}

// Beyond 10000 files the page insertion takes more than one call; every file gets its page.
TEST(ConversionCoreVellocTest, MoreThanTenThousandFilesGiveOnePageEach)
{
#if defined(__SANITIZE_ADDRESS__)
    // Ten thousand imports take several times longer under the sanitizers; the split itself is
    // covered there by ConversionCoreTest with a recording engine.
    GTEST_SKIP() << "slow under the sanitizers";
#endif
    const TTempFolder folder("core-many");
    {
        const FreeImageBitmap pixel(FreeImage_Allocate(1, 1, 24));
        ASSERT_TRUE(FreeImage_Save(FIF_PNG, pixel.get(), (folder / "pixel.png").c_str(), 0));
    }
    constexpr int Files = 10001;
    const std::vector<TConversionInput> inputs(Files, {Wide(folder / "pixel.png"), 1});
    const std::string output = folder / "many.pdf";
    const TConversionResult result = TConversionCore().Run(inputs, OptionsFor(output));
    EXPECT_EQ(result.Outcome, TConversionOutcome::Written);
    EXPECT_EQ(result.PageCount, Files);
    EXPECT_EQ(PageCountOf(output), Files);
}

// Reading ahead on worker threads and keeping streams in a swap file change nothing in the
// file: with a fixed clock and fixed GUIDs, one thread without a swap file, one thread with it
// and two threads with it write the same bytes, by default and compact. The inputs take every
// path: data passed through, decoded planes, interlacing, 16 bits, a palette, damaged data that
// only zlib reads, and files large enough to be spilled in many slices.
TEST(ConversionCoreVellocTest, WorkerThreadsAndTheSwapFileLeaveTheFileUnchanged)
{
    const TTempFolder folder("core-same");
    WriteBytes(folder / "noise-rgb.png", NoisePng(900, 700, 2, 1));
    const std::string rgba = NoisePng(700, 600, 6, 2);
    WriteBytes(folder / "noise-rgba.png", rgba);
    WriteBytes(folder / "noise-rgba-cut.png", rgba.substr(0, rgba.size() * 2 / 3));
    std::vector<TConversionInput> inputs;
    for (const std::string name : {"noise-rgb.png", "noise-rgba.png", "noise-rgba-cut.png"}) {
        inputs.push_back({Wide(folder / name), static_cast<int32_t>(inputs.size() + 1)});
    }
    for (const char* name : {"basn2c08.png", "basn6a08.png", "basi0g01.png", "basi6a16.png",
                             "basn3p04.png", "basn4a16.png"}) {
        inputs.push_back({Wide(SuiteFile(name)), static_cast<int32_t>(inputs.size() + 1)});
    }

    struct TWay
    {
        const char* Name;
        int32_t Jobs;
        bool Swap;
    };
    const TWay ways[] = {{"one thread, in memory", 1, false},
                         {"one thread, swap file", 1, true},
                         {"two threads, swap file", 2, true}};
    for (const bool compact : {false, true}) {
        std::string first;
        for (const TWay& way : ways) {
            SCOPED_TRACE(std::string(way.Name) + (compact ? ", compact" : ""));
            velloc::SetClockSource([] { return velloc::TLocalTime{2024, 6, 13, 12, 0, 0}; });
            uint8_t guid = 0;
            velloc::SetGuidSource([&guid] {
                velloc::TGuidBytes bytes{};
                bytes.fill(++guid);
                return bytes;
            });
            // A swap folder that does not exist leaves every stream in memory.
            const test::TScopedEnvironment swapFolder("TMPDIR", way.Swap ? folder.Path().string()
                                                                         : folder / "missing");
            const std::string output = folder / "out.pdf";
            TConversionOptions options = OptionsFor(output);
            options.CompactImages = compact;
            options.ImageJobs = way.Jobs;
            const TConversionResult result = TConversionCore().Run(inputs, options);
            velloc::ResetClockSource();
            velloc::ResetGuidSource();
            ASSERT_EQ(result.Outcome, TConversionOutcome::Written);
            EXPECT_EQ(result.DamagedCount, 1);
            const std::string bytes = ReadBytes(output);
            if (first.empty()) {
                first = bytes;
                EXPECT_EQ(RunCommand("qpdf --check " + ShellQuote(output)).ExitStatus, 0);
            } else {
                EXPECT_TRUE(bytes == first) << bytes.size() << " bytes, not " << first.size();
            }
        }
    }
}

// The recognised text is laid over each page the same way whatever the number of threads that
// recognise, and a stop while a page is being recognised writes nothing.
TEST(ConversionCoreVellocTest, RecognisedTextIsTheSameOnAnyNumberOfThreads)
{
    const TTempFolder folder("core-ocr");
    const std::string fixtures = std::string(PAGEWELL_TEST_DATA) + "/ocr/";
    std::vector<TConversionInput> inputs;
    for (const char* name : {"page-gray.png", "page-bilevel.png", "page-gray.png"}) {
        inputs.push_back({Wide(fixtures + name), static_cast<int32_t>(inputs.size() + 1)});
    }
    const std::string output = folder / "out.pdf";
    std::string first;
    for (const int32_t jobs : {1, 2, 3}) {
        SCOPED_TRACE(jobs);
        velloc::SetClockSource([] { return velloc::TLocalTime{2024, 6, 13, 12, 0, 0}; });
        velloc::SetGuidSource([] { return velloc::TGuidBytes{}; });
        TConversionOptions options = OptionsFor(output);
        options.ImageJobs = jobs;
        options.OcrLanguages = "eng";
        const TConversionResult result = TConversionCore().Run(inputs, options);
        velloc::ResetClockSource();
        velloc::ResetGuidSource();
        ASSERT_EQ(result.Outcome, TConversionOutcome::Written);
        EXPECT_EQ(result.UnrecognizedCount, 0);
        const std::string bytes = ReadBytes(output);
        EXPECT_NE(bytes.find("/ToUnicode"), std::string::npos);
        if (first.empty()) {
            first = bytes;
        } else {
            EXPECT_TRUE(bytes == first) << bytes.size() << " bytes, not " << first.size();
        }
    }

    fs::remove(output);
    TConversionCallbacks callbacks;
    int pagesStarted = 0;
    callbacks.OnProgress = [&](const TConversionProgress&) { ++pagesStarted; };
    callbacks.StopRequested = [&] { return pagesStarted >= 2; };
    TConversionOptions options = OptionsFor(output);
    options.OcrLanguages = "eng";
    EXPECT_EQ(TConversionCore().Run(inputs, options, callbacks).Outcome,
              TConversionOutcome::Stopped);
    EXPECT_FALSE(fs::exists(output));
}
