// Searchable pages through pagewell-cli --ocr: the recognised words lie invisibly over the
// image, where the image shows them, for Poppler and MuPDF alike; the image stays as it was.

#include "../support/CliRunTools.h"
#include "../support/ExifBytes.h"
#include "../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace pagewell::test;

namespace {

const std::string Fixtures = std::string(PAGEWELL_TEST_DATA) + "/ocr/";

// The fixture page: 1400 x 560 pixels at 300 dpi, each line's words written from x = 100 on
// its baseline (make-pages.sh).
constexpr double FixtureWidthPx = 1400;
constexpr double FixtureHeightPx = 560;
constexpr double FixtureLeftPx = 100;
struct TFixtureLine
{
    double BaselinePx;
    std::vector<std::string> Words;
};
const std::vector<TFixtureLine> FixtureLines = {
    {150, {"The", "quick", "brown", "fox", "jumps"}},
    {250, {"over", "the", "lazy", "dog"}},
    {350, {"Pages", "become", "searchable", "text"}},
    {450, {"Schöne", "Grüße", "aus", "Köln"}},
};

// The data of each image stream, in file order.
std::vector<std::string> ImageStreams(const std::string& pdf)
{
    std::vector<std::string> streams;
    for (const int number : ImageObjects(pdf)) {
        const std::string header = PdfObjectText(pdf, number);
        const size_t at = pdf.find(header);
        size_t start = pdf.find("stream", at + header.size() - 1);
        start = pdf.find('\n', start) + 1;
        streams.push_back(pdf.substr(start, pdf.find("endstream", start) - start));
    }
    return streams;
}

// The fixture page turned a quarter to the left as stored, with EXIF orientation 6 to show it
// upright again: a phone's photo of a page held sideways.
std::string MakeTurnedJpeg(const TTempFolder& folder)
{
    Make(folder, "convert " + ShellQuote(Fixtures + "page-gray.png") +
                     " -rotate -90 -quality 95 -density 300 -units PixelsPerInch stored.jpg");
    const std::string turned = folder / "turned.jpg";
    WriteBytes(turned,
               exif::WithExifSegment(ReadBytes(folder / "stored.jpg"), exif::OrientationBlock(6)));
    return turned;
}

} // namespace

// Each word is found once, in reading order, and its box lies on its line where the image
// shows it: on a page of the image's size, on a page turned upright from EXIF, and on A4 with
// margins, where the image is scaled and moved.
TEST(PagewellCliOcrTest, WordsLieWhereTheImageShowsThem)
{
    const TTempFolder folder("cli-ocr-places");
    // Points a pixel, and the image's top-left corner on the page.
    const double pageScale = 72.0 / 300.0;
    const double a4Width = 841.89;
    const double a4Height = 595.28;
    const double margin = 20 / 25.4 * 72;
    const double a4Scale = (a4Width - 2 * margin) / FixtureWidthPx;
    struct TCase
    {
        const char* Name;
        std::string Input;
        std::string Options;
        double Scale, Left, Top;
    };
    const TCase cases[] = {
        {"upright", Fixtures + "page-gray.png", "", pageScale, 0, 0},
        {"1-bit", Fixtures + "page-bilevel.png", "", pageScale, 0, 0},
        {"EXIF-turned JPEG", MakeTurnedJpeg(folder), "", pageScale, 0, 0},
        {"A4 with margins", Fixtures + "page-gray.png", "--pagesize A4 --margin 20mm ", a4Scale,
         margin, (a4Height - FixtureHeightPx * a4Scale) / 2},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(testCase.Name);
        const std::string pdf = folder / "out.pdf";
        const TCommandResult run = RunCli("--quiet --ocr eng+deu " + testCase.Options + "-o " +
                                          ShellQuote(pdf) + " " + ShellQuote(testCase.Input));
        ASSERT_EQ(run.ExitStatus, 0) << run.Output;
        const std::vector<TWordBox> words = WordBoxes(pdf);
        size_t next = 0;
        for (const TFixtureLine& line : FixtureLines) {
            double previousRight = testCase.Left + (FixtureLeftPx - 5) * testCase.Scale;
            for (const std::string& expected : line.Words) {
                ASSERT_LT(next, words.size());
                const TWordBox& word = words[next++];
                EXPECT_EQ(word.Text, expected);
                // Within the line's band, from an em above the baseline to below it, and after
                // the word before.
                const double middleY = (word.YMin + word.YMax) / 2;
                EXPECT_GT(middleY, testCase.Top + (line.BaselinePx - 50) * testCase.Scale)
                    << word.Text;
                EXPECT_LT(middleY, testCase.Top + (line.BaselinePx + 5) * testCase.Scale)
                    << word.Text;
                EXPECT_GE(word.XMin, previousRight - 1) << word.Text;
                EXPECT_LT(word.XMax, testCase.Left + FixtureWidthPx * testCase.Scale) << word.Text;
                previousRight = word.XMax;
            }
        }
        EXPECT_EQ(next, words.size());
    }
}

// The text is there for Poppler and MuPDF, the file is clean and verifies, and the image is
// the stream it is without recognition.
TEST(PagewellCliOcrTest, TextIsSearchableAndTheImageUntouched)
{
    const TTempFolder folder("cli-ocr-search");
    const std::string plain = folder / "plain.pdf";
    const std::string searchable = folder / "searchable.pdf";
    const std::string inputs =
        ShellQuote(Fixtures + "page-gray.png") + " " + ShellQuote(Fixtures + "page-bilevel.png");
    ASSERT_EQ(RunCli("--quiet -o " + ShellQuote(plain) + " " + inputs).ExitStatus, 0);
    const TCommandResult run =
        RunCli("--quiet --verify --ocr eng -o " + ShellQuote(searchable) + " " + inputs);
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(run.Output.find("all identical"), std::string::npos) << run.Output;
    ExpectQpdfCheckClean(searchable);

    const TCommandResult poppler = RunCommand("pdftotext " + ShellQuote(searchable) + " -");
    EXPECT_NE(poppler.Output.find("The quick brown fox jumps\nover the lazy dog\n"),
              std::string::npos)
        << poppler.Output;
    const TCommandResult mupdf =
        RunCommand("mutool draw -q -F txt -o - " + ShellQuote(searchable) + " 2");
    EXPECT_NE(mupdf.Output.find("Pages become searchable text"), std::string::npos) << mupdf.Output;

    const std::vector<std::string> images = ImageStreams(ReadBytes(plain));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(ImageStreams(ReadBytes(searchable)), images);
}

// A language that is not installed is named with its package before anything is read, and
// nothing is written; the dry run tells which pages will be recognised.
TEST(PagewellCliOcrTest, LanguagesAreCheckedFirstAndToldInTheDryRun)
{
    const TTempFolder folder("cli-ocr-languages");
    const std::string pdf = folder / "out.pdf";
    const TCommandResult missing = RunCli("--ocr eng+xyz -o " + ShellQuote(pdf) + " " +
                                          ShellQuote(folder / "no-such-file.png"));
    EXPECT_EQ(missing.ExitStatus, 2);
    EXPECT_NE(missing.Output.find("xyz is not installed"), std::string::npos) << missing.Output;
    EXPECT_NE(missing.Output.find("tesseract-ocr-xyz"), std::string::npos) << missing.Output;
    // Not a word about the input: nothing was read.
    EXPECT_EQ(missing.Output.find("no-such-file"), std::string::npos) << missing.Output;
    EXPECT_FALSE(std::filesystem::exists(pdf));

    const TCommandResult listed = RunCli("--ocr-languages");
    EXPECT_EQ(listed.ExitStatus, 0);
    EXPECT_NE(listed.Output.find("eng\n"), std::string::npos) << listed.Output;

    const TCommandResult dry =
        RunCli("--dry-run --ocr eng+deu " + ShellQuote(Fixtures + "page-gray.png"));
    EXPECT_EQ(dry.ExitStatus, 0) << dry.Output;
    EXPECT_NE(dry.Output.find("passed through, text recognised in eng+deu"), std::string::npos)
        << dry.Output;
}

// tesseract comes with its own module, loaded only for text. A program without it beside it or
// installed still converts, and a run that asks for text is told why it cannot have it before
// anything is read, with nothing written.
TEST(PagewellCliOcrTest, WithoutTheRecognitionModuleOnlyTextIsRefused)
{
    const TTempFolder folder("cli-ocr-no-module");
    const std::filesystem::path alone = folder.Path() / "bin" / "pagewell-cli";
    std::filesystem::create_directories(alone.parent_path());
    std::filesystem::copy_file(std::string(PAGEWELL_BIN_DIR) + "/pagewell-cli", alone);
    const std::string program = ShellQuote(alone.string());
    const std::string page = ShellQuote(Fixtures + "page-gray.png");

    const std::string plain = folder / "plain.pdf";
    const TCommandResult converted =
        RunCommand(program + " --quiet -o " + ShellQuote(plain) + " " + page);
    EXPECT_EQ(converted.ExitStatus, 0) << converted.Output;
    EXPECT_TRUE(std::filesystem::exists(plain));

    const std::string searchable = folder / "searchable.pdf";
    const TCommandResult refused =
        RunCommand(program + " --ocr eng -o " + ShellQuote(searchable) + " " + page);
    EXPECT_EQ(refused.ExitStatus, 2);
    EXPECT_NE(refused.Output.find("--ocr: text recognition is not available: "), std::string::npos)
        << refused.Output;
    EXPECT_NE(refused.Output.find("pagewell-ocr.so"), std::string::npos) << refused.Output;
    EXPECT_FALSE(std::filesystem::exists(searchable));

    const TCommandResult listed = RunCommand(program + " --ocr-languages");
    EXPECT_EQ(listed.ExitStatus, 2);
    EXPECT_NE(listed.Output.find("text recognition is not available"), std::string::npos)
        << listed.Output;
}
