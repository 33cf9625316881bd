// pagewell-cli's options for scripts: --verify, --dry-run, --from-file, --sort and --version.

#include "cli/CliReports.h"
#include "core/OutputVerifier.h"

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace pagewell;
using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

// Joins the PngSuite folder under PAGEWELL_TEST_DATA with a file name; nothing checks that the
// file exists, so a wrong name only shows up later as an input error from the CLI.
std::string SuiteFile(const std::string& name)
{
    return std::string(PAGEWELL_TEST_DATA) + "/pngsuite/" + name;
}

} // namespace

// The pattern is anchored with ^ and $, so with --quiet the verify report must be the whole
// output: one line per page, then a summary whose time has exactly two decimals.
TEST(PagewellCliScriptingTest, VerifyPrintsALineAPage)
{
    const TTempFolder folder("cli-verify");
    const std::string pdf = folder / "out.pdf";
    const TCommandResult run =
        RunCli("--quiet --verify -o " + ShellQuote(pdf) + " " +
               Quoted({SuiteFile("basn2c08.png"), SuiteFile("basn6a16.png")}));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_TRUE(std::regex_search(
        run.Output, std::regex("^page 1 \\(.*basn2c08.png\\): passed through\n"
                               "page 2 \\(.*basn6a16.png\\): re-encoded, identical\n"
                               "verified 2 pages in [0-9]+\\.[0-9]{2} s: all identical\n$")))
        << run.Output;
}

// A page that is not identical makes the exit status 3, whatever the conversion's own status.
TEST(PagewellCliScriptingTest, AFailedVerificationExitsWithThree)
{
    // With only a passed-through page, VerifiedExitStatus hands the conversion's status back
    // unchanged, 0 as 0 and 1 as 1.
    TVerificationReport report;
    report.Pages.push_back({1, TPageSource(u"a.png"), TPageVerdict::PassedThrough, ""});
    EXPECT_EQ(VerifiedExitStatus(report, 0), 0);
    EXPECT_EQ(VerifiedExitStatus(report, 1), 1);
    report.Pages.push_back(
        {2, TPageSource(u"b.png"), TPageVerdict::Differs, "pixel (0, 0): 1 in the PDF, 2"});
    // A single page marked Differs is enough to turn a successful status 0 into ExitVerifyFailed.
    EXPECT_EQ(VerifiedExitStatus(report, 0), ExitVerifyFailed);
    EXPECT_EQ(PageCheckLine(report.Pages[1]),
              "page 2 (b.png): DIFFERS: pixel (0, 0): 1 in the PDF, 2");
    // Once the differing page is removed, a FileError on its own still gives ExitVerifyFailed, and
    // it also replaces the conversion's own status 1.
    report.Pages.pop_back();
    report.FileError = "no trailer dictionary";
    EXPECT_EQ(VerifiedExitStatus(report, 1), ExitVerifyFailed);
}

TEST(PagewellCliScriptingTest, DryRunWritesNothing)
{
    const TTempFolder folder("cli-dry-run");
    const std::string pdf = folder / "out.pdf";
    const TCommandResult run =
        RunCli("--dry-run -o " + ShellQuote(pdf) + " " +
               Quoted({SuiteFile("basn6a08.png"), SuiteFile("cdfn2c08.png")}));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_FALSE(fs::exists(pdf));
    // Checking that the whole temporary folder is empty catches any stray or partial file, not
    // only out.pdf.
    EXPECT_TRUE(fs::is_empty(folder.Path()));
    // Each size comes from the pixels and the resolution: 32 px at 72 dpi is 32 pt, and 32 / 72 ×
    // 25.4 = 11.29, shown as 11.3 mm. For the 8 px side, 8 / 72 × 25.4 = 2.82, shown as 2.8 mm.
    EXPECT_TRUE(std::regex_search(
        run.Output,
        std::regex("page 1: .*basn6a08.png: PNG, 32 x 32 px, 72 x 72 dpi, 32 x 32 pt \\(11.3 x "
                   "11.3 mm\\), square, re-encoded\n"
                   "page 2: .*cdfn2c08.png: PNG, 8 x 32 px, 72 x 72 dpi, 8 x 32 pt \\(2.8 x 11.3 "
                   "mm\\), portrait, passed through\n"
                   "estimated size: [0-9]+ bytes \\([0-9.]+ KB\\); nothing was written\n")))
        << run.Output;
}

// On paper, turned and inside margins: the dry run tells the page and the image's place on it
// and predicts the written size exactly, and the images still read back sample for sample.
TEST(PagewellCliScriptingTest, PlacedAndTurnedPages)
{
    const TTempFolder folder("cli-placed");
    const std::string pdf = folder / "out.pdf";
    // Ends with a space so that the inputs or "-o" can be appended directly.
    const std::string options = "--pagesize A4 --rotate 90 --margin 10mm ";
    const std::string inputs =
        Quoted({SuiteFile("basn2c08.png"), SuiteFile("cdfn2c08.png"), SuiteFile("basn6a16.png")});
    const TCommandResult dry = RunCli("--dry-run " + options + inputs);
    // Worked out, the line checked next says this: A4 turned is 841.89 pt wide, and 10 mm margins
    // take 2 × 28.35 pt off it, leaving 785.2 pt. The turned image is 32 wide, so its scale is
    // 785.2 / 32 = 24.54, and its height is 8 × 24.54 = 196.3 pt.
    EXPECT_EQ(dry.ExitStatus, 0) << dry.Output;
    // The 8 x 32 image stands 32 wide once turned, so the paper turns to landscape.
    EXPECT_NE(dry.Output.find("cdfn2c08.png: PNG, 8 x 32 px, 72 x 72 dpi, 841.89 x 595.28 pt (297 "
                              "x 210 mm), image 785.2 x 196.3 pt, landscape, turned 90 degrees "
                              "clockwise, passed through\n"),
              std::string::npos)
        << dry.Output;
    // ASSERT rather than EXPECT, because estimate[1] is read at the end of the test.
    std::smatch estimate;
    ASSERT_TRUE(std::regex_search(dry.Output, estimate, std::regex("estimated size: ([0-9]+)")))
        << dry.Output;

    // Same options and inputs as the dry run, so the written file is the one the estimate
    // describes.
    const TCommandResult run =
        RunCli("--quiet --verify " + options + "-o " + ShellQuote(pdf) + " " + inputs);
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_TRUE(std::regex_search(
        run.Output, std::regex("^page 1 \\(.*basn2c08.png\\): passed through\n"
                               "page 2 \\(.*cdfn2c08.png\\): passed through\n"
                               "page 3 \\(.*basn6a16.png\\): re-encoded, identical\n"
                               "verified 3 pages in [0-9]+\\.[0-9]{2} s: all identical\n$")))
        << run.Output;
    // The estimate must match the real size to the byte, compared as decimal text.
    EXPECT_EQ(std::to_string(fs::file_size(pdf)), estimate[1].str());
}

// Names with spaces from a list on standard input, NUL-separated as find -print0 gives them.
TEST(PagewellCliScriptingTest, InputsFromAList)
{
    const TTempFolder folder("cli-from-file");
    // These copies have spaces in their names, which only a NUL-separated list keeps whole.
    fs::copy_file(SuiteFile("basn0g08.png"), folder / "first page.png");
    fs::copy_file(SuiteFile("basn2c08.png"), folder / "second page.png");
    const std::string pdf = folder / "out.pdf";
    // With -0 and "--from-file -", the names are read NUL-separated from standard input. find
    // gives both copies, so the PDF has two pages.
    const TCommandResult nul =
        RunCommand("find " + ShellQuote(folder.Path().string()) + " -name '*.png' -print0 | " +
                   ShellQuote(std::string(PAGEWELL_BIN_DIR) + "/pagewell-cli") +
                   " --quiet -0 --from-file - -o " + ShellQuote(pdf));
    EXPECT_EQ(nul.ExitStatus, 0) << nul.Output;
    EXPECT_EQ(PageSizes(pdf).size(), 2u);

    const std::string list = folder / "list.txt";
    // A newline-separated list with one missing file: the CLI exits with 1, names the file, and
    // still writes the page for the file that exists.
    WriteBytes(list, (folder / "second page.png") + "\n" + (folder / "missing page.png") + "\n");
    const TCommandResult lines =
        RunCli("--quiet --from-file " + ShellQuote(list) + " -o " + ShellQuote(pdf));
    EXPECT_EQ(lines.ExitStatus, 1) << lines.Output;
    EXPECT_NE(lines.Output.find("missing page.png: no such file or folder"), std::string::npos);
    EXPECT_EQ(PageSizes(pdf).size(), 1u);

    // A list that cannot be read stops everything with status 2. Its message is the system's error
    // text, unlike the CLI's own "no such file or folder" for a missing input.
    const TCommandResult unreadable =
        RunCli("--quiet --from-file " + ShellQuote(folder / "no-list.txt") + " -o " +
               ShellQuote(folder / "never.pdf"));
    EXPECT_EQ(unreadable.ExitStatus, 2);
    EXPECT_NE(unreadable.Output.find("no-list.txt: No such file or directory"), std::string::npos)
        << unreadable.Output;
    const TCommandResult folderList =
        RunCli("--quiet --from-file " + ShellQuote(folder.Path().string()) + " -o " +
               ShellQuote(folder / "never.pdf"));
    EXPECT_EQ(folderList.ExitStatus, 2);
    EXPECT_NE(folderList.Output.find("is a folder, not a list of names"), std::string::npos)
        << folderList.Output;
    // Neither failed list run created the output file.
    EXPECT_FALSE(fs::exists(folder / "never.pdf"));
}

TEST(PagewellCliScriptingTest, VersionNamesTheLibraries)
{
    const TCommandResult run = RunCli("--version");
    EXPECT_EQ(run.ExitStatus, 0);
    // regex_match must cover the whole output: exactly three version lines, for the CLI, zlib and
    // FreeImage.
    EXPECT_TRUE(std::regex_match(
        run.Output, std::regex("pagewell-cli [0-9.]+\nzlib [0-9.]+\nFreeImage [0-9.]+\n")))
        << run.Output;
}
