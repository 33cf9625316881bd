// Damaged files and names that are no files: the command line names each one, still makes the
// pages it can, and never hands a broken image to the PDF as if it were sound.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngBytes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace pagewell::test;
using namespace pagewell::test::png;
namespace fs = std::filesystem;

namespace {

// 4 x 2 RGB pixels, rows with filter type 0.
const std::string Rows =
    std::string("\0", 1) + std::string(12, '\x40') + std::string("\0", 1) + std::string(12, '\xC0');

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

} // namespace

TEST(PagewellCliDamageTest, EveryDamagedFileIsNamedWithItsDamageAndStillGivesItsPage)
{
    const TTempFolder folder("cli-damage");
    const std::string head = Signature + Ihdr(4, 2, 8, 2);
    const std::string idat = ZlibCompressed(Rows);
    struct TCase
    {
        std::string Name;
        std::string Bytes;
        std::string Damage;
    };
    const std::vector<TCase> cases = {
        {"crc.png", head + Chunk("IDAT", idat, false) + Iend, "bad checksum in the IDAT chunk"},
        {"cut.png", head + Chunk("IDAT", idat).substr(0, 8 + idat.size() / 2),
         "the file ends inside the IDAT chunk"},
        {"trailing.png", head + Chunk("IDAT", idat + "garbage") + Iend,
         "7 bytes of trailing data after the end of the zlib stream"},
        {"noend.png", head + Chunk("IDAT", idat), "no IEND chunk"},
    };
    std::vector<std::string> inputs = {folder / "intact.png"};
    WriteBytes(folder / "intact.png", head + Chunk("IDAT", idat) + Iend);
    for (const TCase& c : cases) {
        WriteBytes(folder / c.Name, c.Bytes);
        inputs.push_back(folder / c.Name);
    }
    const std::string pdf = folder / "out.pdf";
    const TCommandResult run = RunCli("--quiet -o " + ShellQuote(pdf) + " " + Quoted(inputs));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    for (const TCase& c : cases) {
        EXPECT_NE(
            run.Output.find("pagewell-cli: " + (folder / c.Name) + ": damaged: " + c.Damage + "\n"),
            std::string::npos)
            << run.Output;
    }
    EXPECT_EQ(run.Output.find("intact.png"), std::string::npos) << run.Output;
    // Every file still gives its page, and the PDF is sound.
    EXPECT_EQ(PageSizes(pdf).size(), inputs.size());
    ExpectQpdfCheckClean(pdf);
    // Only the intact file's data is passed through with PNG predictors.
    const std::string bytes = ReadBytes(pdf);
    EXPECT_EQ(ImageObjects(bytes).size(), inputs.size());
    size_t predictors = 0;
    for (const int number : ImageObjects(bytes)) {
        predictors += CountOf(PdfObjectText(bytes, number), "/Predictor 15");
    }
    EXPECT_EQ(predictors, 1u);
    // A bad checksum over sound data loses nothing: the page is the picture.
    const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, folder, inputs.size());
    EXPECT_EQ(pages[1].Samples, pages[0].Samples);
}

TEST(PagewellCliDamageTest, AHugeHeaderOverAFewBytesIsReportedAsDamagedNotWritten)
{
    // 118 bytes: a header that claims 100000 x 100000 RGB pixels and 61 bytes of image data.
    const TTempFolder folder("cli-huge");
    std::string data = ZlibCompressed(std::string(4096, '\0'));
    data.resize(61, '\0');
    const std::string file = Signature + Ihdr(100000, 100000, 8, 2) + Chunk("IDAT", data) + Iend;
    ASSERT_EQ(file.size(), 118u);
    WriteBytes(folder / "huge.png", file);
    const std::string pdf = folder / "out.pdf";
    const TCommandResult run =
        RunCli("--quiet -o " + ShellQuote(pdf) + " " + Quoted({folder / "huge.png"}));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_TRUE(run.Output.starts_with("pagewell-cli: " + (folder / "huge.png") + ": damaged: "))
        << run.Output;
    EXPECT_NE(run.Output.find("the image data is damaged, and the image is too large to decode"),
              std::string::npos)
        << run.Output;
    // The page is made without the image: no stream claims pixels it does not have.
    ASSERT_TRUE(fs::exists(pdf));
    ExpectQpdfCheckClean(pdf);
    EXPECT_TRUE(ImageObjects(ReadBytes(pdf)).empty());
}

TEST(PagewellCliDamageTest, FifosAndDevicesAreNotRegularFilesAndFoldersPassThemOver)
{
    const TTempFolder folder("cli-fifo");
    ASSERT_EQ(mkfifo((folder / "x.png").c_str(), 0600), 0);
    WriteBytes(folder / "good.png",
               Signature + Ihdr(4, 2, 8, 2) + Chunk("IDAT", ZlibCompressed(Rows)) + Iend);
    const std::string pdf = folder / "out.pdf";

    // Named on the command line: reported, the run goes on. `timeout` ends a run that hangs.
    const TCommandResult named =
        RunCommand("timeout 20 " + ShellQuote(std::string(PAGEWELL_BIN_DIR) + "/pagewell-cli") +
                   " --quiet -o " + ShellQuote(pdf) + " " +
                   Quoted({folder / "x.png", "/dev/zero", folder / "good.png"}));
    EXPECT_EQ(named.ExitStatus, 1) << named.Output;
    EXPECT_EQ(named.Output, "pagewell-cli: " + (folder / "x.png") +
                                ": not a regular file\npagewell-cli: /dev/zero: not a regular "
                                "file\n");
    EXPECT_EQ(PageSizes(pdf).size(), 1u);

    // In a folder: passed over like any other entry that is no image file.
    fs::remove(pdf);
    const TCommandResult listed =
        RunCommand("timeout 20 " + ShellQuote(std::string(PAGEWELL_BIN_DIR) + "/pagewell-cli") +
                   " --quiet -o " + ShellQuote(pdf) + " " + ShellQuote(folder.Path().string()));
    EXPECT_EQ(listed.ExitStatus, 0) << listed.Output;
    EXPECT_EQ(listed.Output, "");
    EXPECT_EQ(PageSizes(pdf).size(), 1u);
}
