// pagewell-cli --bookmarks: the outline qpdf reads from the written file, with a bookmark for
// each file on its page and one for each page of a file of several below it, and the archival
// file that holds one.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pagewell::test;

namespace {

// One line a bookmark, "title @page", children indented by "- ", as qpdf reads the outline.
// A bookmark whose destination is not its page's object or not the whole page, or a bookmark
// with children that starts open, says so.
std::string OutlineLines(const std::string& pdf)
{
    const std::string lines = R"jq(.pages as $p | def entries(d): .[] |
          ("\(d)\(.title) @\(.destpageposfrom1)"
           + (if .dest[0] == $p[.destpageposfrom1 - 1].object then "" else " (not its page)" end)
           + (if .dest[1] == "/Fit" then "" else " (not whole)" end)
           + (if (.kids | length) > 0 and .open then " (open)" else "" end)),
          (.kids | entries(d + "- "));
        .outlines | entries(""))jq";
    const TCommandResult json = RunCommand("qpdf --json --json-key=outlines --json-key=pages " +
                                           ShellQuote(pdf) + " | jq -r " + ShellQuote(lines));
    EXPECT_EQ(json.ExitStatus, 0) << json.Output;
    return json.Output;
}

// A PNG, a JPEG whose name has a dot of its own, a TIFF file of three pages (the second
// CMYK without a profile), a GIF of two frames and a PNG named in UTF-8 with parentheses.
void MakeInputs(const TTempFolder& folder)
{
    Make(folder, "convert -size 40x30 xc:red" + Density + "cover.png");
    Make(folder, "convert -size 20x20 xc:blue" + Density + "'receipt.2024.jpg'");
    Make(folder, "convert -size 10x10 xc:green" + Density + "-compress none p1.tif");
    Make(folder, "convert -size 12x10 xc:red -colorspace CMYK" + Density + "-compress none p2.tif");
    Make(folder, "convert -size 14x10 xc:blue" + Density + "-compress none p3.tif");
    Make(folder, "tiffcp p1.tif p2.tif p3.tif scan.tif && rm p1.tif p2.tif p3.tif");
    Make(folder, "convert -size 16x16 xc:white xc:black -loop 0" + Density + "anim.gif");
    Make(folder, "cp cover.png 'Caf\xC3\xA9 (1).png'");
}

std::vector<std::string> Inputs(const TTempFolder& folder)
{
    return {folder / "cover.png", folder / "receipt.2024.jpg", folder / "scan.tif",
            folder / "anim.gif", folder / "Caf\xC3\xA9 (1).png"};
}

} // namespace

// Each bookmark goes to its own page object, whole; a file of several pages gets one bookmark
// on its first page, closed, with its pages below. The document opens with the bookmarks.
TEST(PagewellCliBookmarksTest, EveryFileAndPageGetsABookmarkOnItsPage)
{
    const TTempFolder folder("cli-bookmarks");
    MakeInputs(folder);
    const std::string pdf = folder / "bookmarked.pdf";
    const TCommandResult run =
        RunCli("--quiet --bookmarks -o " + ShellQuote(pdf) + " " + Quoted(Inputs(folder)));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    ExpectQpdfCheckClean(pdf);
    EXPECT_EQ(OutlineLines(pdf), "cover @1\n"
                                 "receipt.2024 @2\n"
                                 "scan @3\n"
                                 "- Page 1 @3\n"
                                 "- Page 2 @4\n"
                                 "- Page 3 @5\n"
                                 "anim @6\n"
                                 "- Page 1 @6\n"
                                 "- Page 2 @7\n"
                                 "Caf\xC3\xA9 (1) @8\n");
    const std::string bytes = ReadBytes(pdf);
    EXPECT_NE(bytes.find("/PageMode /UseOutlines"), std::string::npos);

    const TCommandResult dry = RunCli("--dry-run --bookmarks " + Quoted(Inputs(folder)));
    ASSERT_EQ(dry.ExitStatus, 0) << dry.Output;
    EXPECT_NE(dry.Output.find("\noutline: 10 bookmarks\n"), std::string::npos) << dry.Output;
}

// Without --bookmarks there is no outline and nothing that names one; with --thumbnails as well
// the document opens with the thumbnails and keeps its bookmarks.
TEST(PagewellCliBookmarksTest, TheOpeningPanelIsTheOneAskedFor)
{
    const TTempFolder folder("cli-bookmarks-plain");
    Make(folder, "convert -size 20x20 xc:blue" + Density + "one.png");
    const std::string plain = folder / "plain.pdf";
    ASSERT_EQ(
        RunCli("--quiet -o " + ShellQuote(plain) + " " + ShellQuote(folder / "one.png")).ExitStatus,
        0);
    const std::string plainBytes = ReadBytes(plain);
    EXPECT_EQ(plainBytes.find("/Outlines"), std::string::npos);
    EXPECT_EQ(plainBytes.find("/PageMode"), std::string::npos);
    const TCommandResult dry = RunCli("--dry-run " + ShellQuote(folder / "one.png"));
    EXPECT_EQ(dry.Output.find("outline"), std::string::npos) << dry.Output;

    const std::string both = folder / "both.pdf";
    ASSERT_EQ(RunCli("--quiet --bookmarks --thumbnails -o " + ShellQuote(both) + " " +
                     ShellQuote(folder / "one.png"))
                  .ExitStatus,
              0);
    EXPECT_NE(ReadBytes(both).find("/PageMode /UseThumbs"), std::string::npos);
    EXPECT_EQ(OutlineLines(both), "one @1\n");
}

// An archival file holds the outline and passes its own check; a page it cannot hold (the
// CMYK page without a profile) and a file that is no image have no bookmark, and the other
// pages of the TIFF file keep theirs.
TEST(PagewellCliBookmarksTest, AnArchivalFileKeepsTheBookmarksOfThePagesItHolds)
{
    const TTempFolder folder("cli-bookmarks-pdfa");
    MakeInputs(folder);
    Make(folder, "echo 'not an image' > broken.png");
    std::vector<std::string> inputs = Inputs(folder);
    inputs.insert(inputs.begin() + 1, folder / "broken.png");
    const std::string pdf = folder / "archival.pdf";
    const TCommandResult run =
        RunCli("--quiet --pdfa --bookmarks --verify -o " + ShellQuote(pdf) + " " + Quoted(inputs));
    // Some inputs gave no page: status 1, not the 3 of a failed check.
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_NE(run.Output.find("all identical, conforms to PDF/A-2b"), std::string::npos)
        << run.Output;
    ExpectQpdfCheckClean(pdf);
    EXPECT_EQ(OutlineLines(pdf), "cover @1\n"
                                 "receipt.2024 @2\n"
                                 "scan @3\n"
                                 "- Page 1 @3\n"
                                 "- Page 3 @4\n"
                                 "anim @5\n"
                                 "- Page 1 @5\n"
                                 "- Page 2 @6\n"
                                 "Caf\xC3\xA9 (1) @7\n");
}
