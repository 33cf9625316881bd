/*
 * Tests the command-line front end without converting anything. ParseCliArguments turns an
 * argument list into a TCliArguments or an Error message, which the usage tests match word for
 * word. ExpandInputs and SplitNameList turn folders and name lists into files to convert, while
 * TCliProgress::BarLine builds the progress line for a given terminal width. The folder tests
 * write to fixed folders under the system temporary directory, removing them before and after the
 * test, so a crashed run does not spoil the next one.
 */
#include "cli/CliArguments.h"
#include "cli/CliInputs.h"
#include "cli/CliProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace pagewell;
using namespace std::string_literals;

TEST(CliArgumentsTest, ReadsOptionsAndInputs)
{
    // Options and inputs may be mixed in any order, inputs keep the order given, both "--name
    // value" and "--name=value" are read, and everything after "--" is an input even when it
    // starts with dashes.
    const TCliParseResult result = ParseCliArguments(
        {"-o",           "out.pdf", "--title",    "Trip",     "--author=Ann", "a.png",
         "--subject",    "S",       "--keywords", "k1 k2",    "--background", "28507f",
         "--thumbnails", "--quiet", "--compact",  "--jobs=3", "--pdfa",       "dir",
         "--bookmarks",  "--",      "--odd.png"});
    ASSERT_EQ(result.Error, "");
    const TCliArguments& arguments = result.Arguments;
    EXPECT_EQ(arguments.Output, "out.pdf");
    EXPECT_EQ(arguments.Title, "Trip");
    EXPECT_EQ(arguments.Author, "Ann");
    EXPECT_EQ(arguments.Subject, "S");
    EXPECT_EQ(arguments.Keywords, "k1 k2");
    // "28507f" is red 0x28, green 0x50, blue 0x7f, packed with red in the lowest byte as 0x7F5028.
    EXPECT_EQ(arguments.BackgroundColor, 0x7F5028u);
    EXPECT_TRUE(arguments.Thumbnails);
    EXPECT_TRUE(arguments.Quiet);
    EXPECT_TRUE(arguments.Compact);
    EXPECT_TRUE(arguments.Archival);
    EXPECT_TRUE(arguments.Bookmarks);
    EXPECT_EQ(arguments.Jobs, 3);
    EXPECT_FALSE(arguments.Help);
    EXPECT_EQ(arguments.Inputs, (std::vector<std::string>{"a.png", "dir", "--odd.png"}));

    // "-" is taken as an ordinary input, not as an option.
    const TCliParseResult defaults = ParseCliArguments({"--output", "x.pdf", "-"});
    ASSERT_EQ(defaults.Error, "");
    EXPECT_EQ(defaults.Arguments.BackgroundColor, 0xFFFFFFu);
    EXPECT_FALSE(defaults.Arguments.Thumbnails);
    EXPECT_FALSE(defaults.Arguments.Compact);
    EXPECT_FALSE(defaults.Arguments.Archival);
    EXPECT_FALSE(defaults.Arguments.Bookmarks);
    // Jobs stays 0 when --jobs is not given, a value the parser itself never accepts from the
    // user.
    EXPECT_EQ(defaults.Arguments.Jobs, 0);
    EXPECT_EQ(defaults.Arguments.Inputs, std::vector<std::string>{"-"});

    EXPECT_TRUE(ParseCliArguments({"--help"}).Arguments.Help);
    // With -h no error is reported even though no output file is given.
    EXPECT_EQ(ParseCliArguments({"a.png", "-h"}).Error, "");
}

TEST(CliArgumentsTest, UsageErrors)
{
    struct TCase
    {
        std::vector<std::string> Arguments;
        std::string Error;
    };
    // The table also shows that an empty -o value counts as missing, that the "=" form is refused
    // for "-o" and for switches such as --quiet, that --fit and --orientation are only accepted
    // together with --pagesize, and that --jobs takes only a whole number from 1 to 256, so "2x"
    // fails as a whole.
    const TCase cases[] = {
        {{"a.png"}, "no output file given (-o OUT.pdf)"},
        {{"-o", "", "a.png"}, "no output file given (-o OUT.pdf)"},
        {{"-o", "out.pdf"}, "no input given"},
        {{"-o"}, "option '-o' needs a value"},
        {{"-o", "out.pdf", "a.png", "--title"}, "option '--title' needs a value"},
        {{"-o", "out.pdf", "--colour", "a.png"}, "unknown option '--colour'"},
        {{"-o=out.pdf", "a.png"}, "unknown option '-o=out.pdf'"},
        {{"-o", "out.pdf", "--quiet=yes", "a.png"}, "unknown option '--quiet=yes'"},
        {{"-o", "out.pdf", "--background", "fff", "a.png"},
         "--background wants six hexadecimal digits RRGGBB, not 'fff'"},
        {{"-o", "out.pdf", "--sort", "size", "a.png"},
         "--sort wants natural, name, mtime or none, not 'size'"},
        {{"-o", "out.pdf", "--from-file"}, "option '--from-file' needs a value"},
        {{"--dry-run"}, "no input given"},
        {{"-o", "out.pdf", "--verify", "--dry-run", "a.png"},
         "--verify needs a written file; it cannot go with --dry-run"},
        {{"-o", "o.pdf", "--pagesize", "A6", "a.png"},
         "--pagesize wants A3, A4, A5, B5, Letter, Legal, Tabloid or WIDTHxHEIGHT (lengths in "
         "pt, mm, cm or in), not 'A6'"},
        {{"-o", "o.pdf", "--pagesize=A4", "--orientation", "sideways", "a.png"},
         "--orientation wants auto, portrait or landscape, not 'sideways'"},
        {{"-o", "o.pdf", "--pagesize=A4", "--fit", "stretch", "a.png"},
         "--fit wants into, fill, exact, shrink or enlarge, not 'stretch'"},
        {{"-o", "o.pdf", "--margin", "5px", "a.png"},
         "--margin wants a length or two as H:V (pt, mm, cm or in), not '5px'"},
        {{"-o", "o.pdf", "--rotate", "45", "a.png"},
         "--rotate wants auto, none, 0, 90, 180 or 270, not '45'"},
        {{"-o", "o.pdf", "--fit", "fill", "a.png"},
         "--fit sizes the image on a paper size; give --pagesize as well"},
        {{"-o", "o.pdf", "--orientation", "portrait", "a.png"},
         "--orientation sizes the image on a paper size; give --pagesize as well"},
        {{"-o", "o.pdf", "--pagesize", "A5", "--margin", "5in:1cm", "a.png"},
         "--margin: the margins leave no room for the image on the page"},
        {{"-o", "out.pdf", "--jobs", "0", "a.png"}, "--jobs wants a number from 1 to 256, not '0'"},
        {{"-o", "out.pdf", "--jobs=2x", "a.png"}, "--jobs wants a number from 1 to 256, not '2x'"},
        {{"-o", "out.pdf", "--jobs", "257", "a.png"},
         "--jobs wants a number from 1 to 256, not '257'"},
    };
    for (const TCase& c : cases) {
        // Each case is traced by its expected message, so a failure names the case it came from.
        SCOPED_TRACE(c.Error);
        EXPECT_EQ(ParseCliArguments(c.Arguments).Error, c.Error);
    }
}

TEST(CliArgumentsTest, ScriptingOptions)
{
    const TCliParseResult result = ParseCliArguments(
        {"-o", "out.pdf", "--verify", "--from-file", "list.txt", "-0", "--sort=mtime"});
    ASSERT_EQ(result.Error, "");
    EXPECT_TRUE(result.Arguments.Verify);
    EXPECT_EQ(result.Arguments.FromFile, "list.txt");
    EXPECT_TRUE(result.Arguments.NulSeparated);
    EXPECT_EQ(result.Arguments.Sort, "mtime");
    EXPECT_TRUE(result.Arguments.Inputs.empty());

    // A dry run needs no output; --version needs nothing else.
    const TCliParseResult dry = ParseCliArguments({"--dry-run", "a.png"});
    ASSERT_EQ(dry.Error, "");
    EXPECT_TRUE(dry.Arguments.DryRun);
    // Sort keeps the word as given, and "natural" is the default.
    EXPECT_EQ(dry.Arguments.Sort, "natural");
    const TCliParseResult version = ParseCliArguments({"--version"});
    EXPECT_EQ(version.Error, "");
    EXPECT_TRUE(version.Arguments.Version);
}

TEST(CliInputsTest, NameListsKeepEveryByteOfANameButItsSeparator)
{
    struct TCase
    {
        const char* Name;
        std::string List;
        bool NulSeparated;
        std::vector<std::string> Names;
    };
    // The "s" suffix makes these std::string literals, so the embedded NULs stay in the list
    // instead of ending it; the cases show that empty entries are dropped, a carriage return
    // before a line feed is removed, leading spaces stay, and with NUL separators a line feed is
    // part of the name.
    const TCase cases[] = {
        {"lines", "a.png\nb c.png\n", false, {"a.png", "b c.png"}},
        {"no final line feed", "a.png\nb.png", false, {"a.png", "b.png"}},
        {"carriage returns", "a.png\r\n  spaced .png\r\n", false, {"a.png", "  spaced .png"}},
        {"empty lines", "\n\na.png\n\n", false, {"a.png"}},
        {"NUL-separated", "a b.png\0new\nline.png\0"s, true, {"a b.png", "new\nline.png"}},
        {"NUL-separated, no final NUL", "x.png\0\0y.png"s, true, {"x.png", "y.png"}},
        {"empty", "", false, {}},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        EXPECT_EQ(SplitNameList(testCase.List, testCase.NulSeparated), testCase.Names);
    }
}

TEST(CliInputsTest, FolderOrders)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "pagewell-cli-sort";
    fs::remove_all(root);
    fs::create_directories(root);
    // Written oldest first in this order.
    const char* names[] = {"img10.png", "IMG2.png", "img1.png"};
    // File i is dated 10 - i hours back, so img10.png is the oldest and img1.png the newest.
    const auto now = fs::file_time_type::clock::now();
    for (size_t i = 0; i < std::size(names); ++i) {
        std::ofstream(root / names[i]) << "x";
        fs::last_write_time(root / names[i], now - std::chrono::hours(10 - i));
    }
    struct TCase
    {
        TFolderSort Sort;
        std::vector<std::string> Expected;
    };
    // Natural order compares the numbers by value and ignores case, Name orders by character code
    // so "IMG2" comes before "img1", and ModificationTime puts the oldest first.
    const TCase cases[] = {
        {TFolderSort::Natural, {"img1.png", "IMG2.png", "img10.png"}},
        {TFolderSort::Name, {"IMG2.png", "img1.png", "img10.png"}},
        {TFolderSort::ModificationTime, {"img10.png", "IMG2.png", "img1.png"}},
    };
    for (const TCase& testCase : cases) {
        std::vector<std::string> files;
        for (const std::string& file : ExpandInputs({root.string()}, testCase.Sort).Files) {
            files.push_back(fs::path(file).filename().string());
        }
        EXPECT_EQ(files, testCase.Expected);
    }
    // No order is expected without sorting; only the count is checked.
    EXPECT_EQ(ExpandInputs({root.string()}, TFolderSort::None).Files.size(), 3u);
    EXPECT_EQ(FolderSortNamed("mtime"), TFolderSort::ModificationTime);
    EXPECT_EQ(FolderSortNamed("none"), TFolderSort::None);
    fs::remove_all(root);
}

TEST(CliArgumentsTest, ReadsPageOptions)
{
    const TCliParseResult result =
        ParseCliArguments({"-o", "o.pdf", "--pagesize", "210mmx297mm", "--orientation=landscape",
                           "--fit", "shrink", "--margin", "1cm:2cm", "--rotate", "270", "a.png"});
    ASSERT_EQ(result.Error, "");
    const TPageLayout& layout = result.Arguments.Layout;
    ASSERT_TRUE(layout.Paper);
    EXPECT_NEAR(layout.Paper->WidthPt, 595.2756, 1e-4);
    EXPECT_EQ(layout.Orientation, TPaperOrientation::Landscape);
    EXPECT_EQ(layout.Fit, TFitMode::Shrink);
    EXPECT_NEAR(layout.MarginXPt, 28.3465, 1e-4);
    EXPECT_NEAR(layout.MarginYPt, 56.6929, 1e-4);
    EXPECT_EQ(result.Arguments.Rotation, TRotation::Clockwise270);

    // The defaults: each page the size of its image, turned as the file says.
    const TCliArguments defaults = ParseCliArguments({"-o", "o.pdf", "a.png"}).Arguments;
    EXPECT_FALSE(defaults.Layout.Paper);
    EXPECT_EQ(defaults.Layout.Fit, TFitMode::Into);
    EXPECT_EQ(defaults.Layout.MarginXPt, 0);
    EXPECT_EQ(defaults.Rotation, TRotation::Auto);
}

TEST(CliArgumentsTest, BackgroundColourPutsRedInTheLowestByte)
{
    // Six hexadecimal digits are read in either case, an optional leading '#' is allowed, and red
    // ends up in the lowest byte.
    EXPECT_EQ(ParseBackgroundColor("FF0000"), 0x0000FFu);
    EXPECT_EQ(ParseBackgroundColor("00ff00"), 0x00FF00u);
    EXPECT_EQ(ParseBackgroundColor("#0000Ff"), 0xFF0000u);
    EXPECT_EQ(ParseBackgroundColor("285080"), 0x805028u);
    // Wrong lengths, a non-hexadecimal digit, a sign or a leading space each give no value.
    for (const char* bad : {"", "#", "12345", "1234567", "12345g", "+12345", " 12345"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseBackgroundColor(bad).has_value());
    }
}

TEST(CliInputsTest, FoldersGiveTheirImageFilesSortedByName)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "pagewell-cli-inputs";
    fs::remove_all(root);
    fs::create_directories(root / "pictures" / "nested");
    fs::create_directories(root / "empty");
    for (const char* name : {"b.png", "A.PNG", "c.Png", "notes.txt", "png", ".png", "a.png.bak",
                             "nested/deep.png", "d.jpg", "e.JPEG", "f.tif", "g.TIFF", "h.gif",
                             "i.bmp", "j.jpe", "k.webp", "l.tiff.", "m.Gif"}) {
        std::ofstream(root / "pictures" / name) << "x";
    }
    fs::create_directories(root / "pictures" / "folder.png");
    std::ofstream(root / "single.txt") << "x";

    // A file named directly is kept whatever its extension. A folder contributes only its own
    // files whose extension, in any case, is png, jpg, jpeg, tif, tiff, gif, bmp or webp, so
    // nested folders, a folder named folder.png, ".png", "png", "j.jpe", "l.tiff." and "a.png.bak"
    // are left out.
    const TExpandedInputs expanded =
        ExpandInputs({(root / "single.txt").string(), (root / "pictures").string(),
                      (root / "missing.png").string(), (root / "empty").string()});
    const std::string pictures = (root / "pictures").string() + "/";
    EXPECT_EQ(expanded.Files,
              (std::vector<std::string>{(root / "single.txt").string(), pictures + "A.PNG",
                                        pictures + "b.png", pictures + "c.Png", pictures + "d.jpg",
                                        pictures + "e.JPEG", pictures + "f.tif",
                                        pictures + "g.TIFF", pictures + "h.gif", pictures + "i.bmp",
                                        pictures + "k.webp", pictures + "m.Gif"}));
    // Inputs that give nothing are reported in input order, and the remaining inputs are still
    // expanded.
    ASSERT_EQ(expanded.Problems.size(), 2u);
    EXPECT_EQ(expanded.Problems[0].Input, (root / "missing.png").string());
    EXPECT_EQ(expanded.Problems[0].Reason, "no such file or folder");
    EXPECT_EQ(expanded.Problems[1].Input, (root / "empty").string());
    EXPECT_EQ(expanded.Problems[1].Reason, "no image files in this folder");
    fs::remove_all(root);
}

TEST(CliProgressTest, BarFitsTheTerminal)
{
    // The bar is 30 columns wide and filled in proportion, so a quarter, 7.5 columns, shows as 8
    // marks, followed by the percentage padded to four characters, "done/total" and the name.
    EXPECT_EQ(TCliProgress::BarLine(1, 4, "a.png", 80),
              "[########                      ]  25% 1/4 a.png");
    EXPECT_EQ(TCliProgress::BarLine(4, 4, "a.png", 80),
              "[##############################] 100% 4/4 a.png");
    // Too long a name shows its end; the last column stays free.
    const std::string line = TCliProgress::BarLine(1, 2, "/some/long/folder/image-0001.png", 60);
    EXPECT_EQ(line, "[###############               ]  50% 1/2 ...image-0001.png");
    // The fixed part takes 42 columns, so at 60 columns, with the last left free, 17 remain for
    // "..." plus the final 14 characters of the name.
    EXPECT_EQ(line.size(), 59u);
    // Cut by characters, not bytes: "/x/\u00e9t\u00e9.png" keeps its last six characters.
    EXPECT_EQ(TCliProgress::BarLine(1, 2, "/x/\xC3\xA9t\xC3\xA9.png", 52),
              "[###############               ]  50% 1/2 ...t\xC3\xA9.png");
}
