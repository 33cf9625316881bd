// pagewell-cli --interleave on a one-sided scan of two-sided sheets: the fronts in order, then
// the backs from the last sheet to the first, written front 1, back 1, front 2 and so on. Every
// picture is as large as no other, so the page sizes tell which one each page holds.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngDecodeTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

// Sheet n's front is 10n x 10 pt, its back 10n x 20 pt, each of its own colour.
std::string FrontSize(int sheet)
{
    return std::to_string(10 * sheet) + "x10";
}

std::string BackSize(int sheet)
{
    return std::to_string(10 * sheet) + "x20";
}

std::string Picture(const std::string& size, int shade)
{
    return "-size " + size + " xc:'rgb(" + std::to_string(60 * shade) + ",90,200)'" + Density;
}

// fronts/1.png to fronts/<sheets>.png and backs/1.png to backs/<backs>.png, the backs scanned
// from the last sheet: backs/1.png is the back of sheet <backs>.
void MakeScan(const TTempFolder& folder, int sheets, int backs)
{
    Make(folder, "mkdir -p fronts backs");
    for (int sheet = 1; sheet <= sheets; ++sheet) {
        Make(folder, "convert " + Picture(FrontSize(sheet), sheet) + " fronts/" +
                         std::to_string(sheet) + ".png");
    }
    for (int place = 1; place <= backs; ++place) {
        const int sheet = backs + 1 - place;
        Make(folder, "convert " + Picture(BackSize(sheet), sheet + 1) + " backs/" +
                         std::to_string(place) + ".png");
    }
}

// Three-page TIFF files of the same sheets: fronts.tif, and backs.tif from the last sheet.
void MakeTiffScan(const TTempFolder& folder)
{
    MakeScan(folder, 3, 3);
    Make(folder, "convert fronts/1.png fronts/2.png fronts/3.png -adjoin fronts.tif");
    Make(folder, "convert backs/1.png backs/2.png backs/3.png -adjoin backs.tif");
}

const std::vector<std::string> ThreeSheets = {FrontSize(1), BackSize(1),  FrontSize(2),
                                              BackSize(2),  FrontSize(3), BackSize(3)};

} // namespace

TEST(PagewellCliInterleaveTest, FoldersOfFrontsAndBacksGiveReadingOrderOnAnyNumberOfJobs)
{
    const TTempFolder folder("cli-interleave");
    MakeScan(folder, 3, 3);
    const std::string inputs = Quoted({folder / "fronts", folder / "backs"});

    const TCommandResult dry = RunCli("--interleave --dry-run " + inputs);
    ASSERT_EQ(dry.ExitStatus, 0) << dry.Output;
    size_t from = 0;
    for (const std::string& page :
         {"page 1: " + folder / "fronts/1.png", "page 2: " + folder / "backs/3.png",
          "page 3: " + folder / "fronts/2.png", "page 4: " + folder / "backs/2.png",
          "page 5: " + folder / "fronts/3.png", "page 6: " + folder / "backs/1.png"}) {
        from = dry.Output.find(page + ":", from);
        EXPECT_NE(from, std::string::npos) << page << "\n" << dry.Output;
    }

    std::vector<TRgbPicture> firstPages;
    for (const int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        const TTempFolder pictures("cli-interleave-jobs" + std::to_string(jobs));
        const std::string pdf = pictures / "book.pdf";
        const TCommandResult run =
            RunCli("--quiet --interleave --verify --jobs " + std::to_string(jobs) + " -o " +
                   ShellQuote(pdf) + " " + inputs);
        ASSERT_EQ(run.ExitStatus, 0) << run.Output;
        EXPECT_NE(run.Output.find("page 2 (" + folder / "backs/3.png" + "): "), std::string::npos)
            << run.Output;
        EXPECT_EQ(PageSizes(pdf), ThreeSheets);
        const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, pictures, 6);
        if (firstPages.empty()) {
            firstPages = pages;
            continue;
        }
        for (size_t page = 0; page < pages.size(); ++page) {
            EXPECT_EQ(CompareWithin(pages[page], firstPages[page], 0), "") << "page " << page + 1;
        }
    }
}

// The pages are paired by their places: with a front or a back missing, or an input not there,
// every later pair would be wrong, so nothing is written.
TEST(PagewellCliInterleaveTest, AnOddCountOrAMissingInputWritesNothing)
{
    const TTempFolder folder("cli-interleave-odd");
    MakeScan(folder, 3, 2);
    const std::string pdf = folder / "book.pdf";
    const std::string missing = folder / "backs/9.png";
    const struct
    {
        std::string Inputs;
        std::string Message;
    } cases[] = {
        {Quoted({folder / "fronts", folder / "backs"}),
         "pagewell-cli: --interleave: 5 pages cannot be as many backs as fronts: one side "
         "would have 3, the other 2; nothing was written\n"},
        {Quoted({folder / "fronts", folder / "backs/1.png", folder / "backs/2.png", missing}),
         "pagewell-cli: " + missing +
             ": no such file or folder\npagewell-cli: --interleave: the pages are paired by "
             "their places, so every input must be found; nothing was written\n"},
    };
    for (const auto& [inputs, message] : cases) {
        SCOPED_TRACE(inputs);
        for (const std::string& mode : {"-o " + ShellQuote(pdf), std::string("--dry-run")}) {
            const TCommandResult run = RunCli("--interleave " + mode + " " + inputs);
            EXPECT_EQ(run.ExitStatus, 2);
            EXPECT_EQ(run.Output, message);
            EXPECT_FALSE(fs::exists(pdf));
        }
    }
    // Without --interleave the same pages are written as they come.
    const TCommandResult plain = RunCli("--quiet -o " + ShellQuote(pdf) + " " +
                                        Quoted({folder / "fronts", folder / "backs"}));
    EXPECT_EQ(plain.ExitStatus, 0) << plain.Output;
    EXPECT_EQ(PageSizes(pdf), (std::vector<std::string>{FrontSize(1), FrontSize(2), FrontSize(3),
                                                        BackSize(2), BackSize(1)}));
}

// The pages of TIFF files are paired like files of one picture each, also into an archival
// file; with --first-frame-only each file gives one page, the first sheet's front and the
// last sheet's back.
TEST(PagewellCliInterleaveTest, PagesOfTiffFilesArePairedOneByOne)
{
    const TTempFolder folder("cli-interleave-tiff");
    MakeTiffScan(folder);
    const std::string fronts = folder / "fronts.tif";
    const std::string backs = folder / "backs.tif";

    const TCommandResult dry = RunCli("--interleave --dry-run " + Quoted({fronts, backs}));
    ASSERT_EQ(dry.ExitStatus, 0) << dry.Output;
    size_t from = 0;
    for (const std::string& page :
         {"page 1: " + fronts + " [1/3]", "page 2: " + backs + " [3/3]",
          "page 3: " + fronts + " [2/3]", "page 4: " + backs + " [2/3]",
          "page 5: " + fronts + " [3/3]", "page 6: " + backs + " [1/3]"}) {
        from = dry.Output.find(page + ":", from);
        EXPECT_NE(from, std::string::npos) << page << "\n" << dry.Output;
    }

    const std::string pdf = folder / "book.pdf";
    const TCommandResult run = RunCli("--quiet --interleave --pdfa --verify -o " + ShellQuote(pdf) +
                                      " " + Quoted({fronts, backs}));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(run.Output.find("verified 6 pages in "), std::string::npos) << run.Output;
    EXPECT_EQ(PageSizes(pdf), ThreeSheets);
    ExpectQpdfCheckClean(pdf);

    const TCommandResult first = RunCli("--quiet --interleave --first-frame-only -o " +
                                        ShellQuote(pdf) + " " + Quoted({fronts, backs}));
    ASSERT_EQ(first.ExitStatus, 0) << first.Output;
    EXPECT_EQ(PageSizes(pdf), (std::vector<std::string>{FrontSize(1), BackSize(3)}));
}
