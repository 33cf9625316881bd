// Files made to break an image reader: the command line survives them, names each one and
// still writes the pages of the other files.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace pagewell::test;
using namespace pagewell::test::png;
namespace fs = std::filesystem;

namespace {

// JPEG files whose Exif block claims thousands of entries more than it holds, made by
// tests/data/hostile/make-hostile-jpegs.py. Each one crashed the image reader in-process.
const std::vector<std::string> HostileJpegs = {
    "exif-count-65535-le.jpg",
    "exif-count-65535-be.jpg",
    "exif-count-50000-le.jpg",
    "exif-count-40000-be.jpg",
};

std::string HostileFile(const std::string& name)
{
    return std::string(PAGEWELL_TEST_DATA) + "/hostile/" + name;
}

std::string IntactPng()
{
    const std::string rows = std::string("\0", 1) + std::string(6, '\x40') + std::string("\0", 1) +
                             std::string(6, '\xC0');
    return Signature + Ihdr(2, 2, 8, 2) + Chunk("IDAT", ZlibCompressed(rows)) + Iend;
}

// A 2 x 2 24-bit BMP file: its pixels are decoded by the image reader.
std::string IntactBmp()
{
    std::string pixels;
    for (int row = 0; row < 2; ++row) {
        pixels += std::string(6, '\x80') + std::string(2, '\0');
    }
    const auto little = [](uint32_t value, int size) {
        std::string bytes;
        for (int i = 0; i < size; ++i) {
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
        }
        return bytes;
    };
    const uint32_t offset = 14 + 40;
    return "BM" + little(offset + static_cast<uint32_t>(pixels.size()), 4) + little(0, 4) +
           little(offset, 4) + little(40, 4) + little(2, 4) + little(2, 4) + little(1, 2) +
           little(24, 2) + little(0, 4) + little(static_cast<uint32_t>(pixels.size()), 4) +
           little(2835, 4) + little(2835, 4) + little(0, 4) + little(0, 4) + pixels;
}

} // namespace

TEST(PagewellCliHostileTest, LyingExifBlocksAreNamedAndEveryPageIsWritten)
{
    const TTempFolder folder("cli-hostile");
    WriteBytes(folder / "intact.png", IntactPng());
    std::vector<std::string> inputs = {folder / "intact.png"};
    for (const std::string& name : HostileJpegs) {
        inputs.push_back(HostileFile(name));
    }
    const std::string pdf = folder / "out.pdf";
    // The pictures are sound; only their orientation cannot be read, which a dry run's status
    // does not count.
    const std::pair<std::string, int> runs[] = {{"", 1}, {"--dry-run", 0}, {"--verify", 1}};
    for (const auto& [extra, status] : runs) {
        SCOPED_TRACE(extra);
        const TCommandResult run = RunCli(extra + " -o " + ShellQuote(pdf) + " " + Quoted(inputs));
        EXPECT_EQ(run.ExitStatus, status) << run.Output;
        for (const std::string& name : HostileJpegs) {
            EXPECT_NE(run.Output.find(HostileFile(name) + ": damaged: the EXIF data is damaged"),
                      std::string::npos)
                << run.Output;
        }
    }
    EXPECT_EQ(PageSizes(pdf).size(), inputs.size());
    ExpectQpdfCheckClean(pdf);
}

// The image reader's process crashing, hanging, running out of memory or answering nonsense
// costs the file it was reading, never the run.
TEST(PagewellCliHostileTest, AFailingImageReaderCostsOnlyItsFile)
{
    const TTempFolder folder("cli-reader-fault");
    WriteBytes(folder / "intact.png", IntactPng());
    WriteBytes(folder / "decoded.bmp", IntactBmp());
    const std::vector<std::string> inputs = {folder / "intact.png", folder / "decoded.bmp"};
    const std::string pdf = folder / "out.pdf";
    for (const std::string fault : {"abort", "hang", "memory", "nonsense"}) {
        SCOPED_TRACE(fault);
        fs::remove(pdf);
        const TCommandResult run =
            RunCommand("PAGEWELL_DECODE_FAULT=" + fault + " PAGEWELL_DECODE_TIMEOUT=1 " +
                       ShellQuote(std::string(PAGEWELL_BIN_DIR) + "/pagewell-cli") + " -o " +
                       ShellQuote(pdf) + " " + Quoted(inputs));
        EXPECT_EQ(run.ExitStatus, 1) << run.Output;
        EXPECT_NE(run.Output.find(folder / "decoded.bmp"), std::string::npos) << run.Output;
        EXPECT_NE(run.Output.find("the image reader failed on this file (the file may be damaged)"),
                  std::string::npos)
            << run.Output;
        EXPECT_EQ(PageSizes(pdf).size(), 1U);
    }
    // Without the fault the same files give both pages.
    const TCommandResult run = RunCli("-o " + ShellQuote(pdf) + " " + Quoted(inputs));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_EQ(PageSizes(pdf).size(), 2U);
}
