#include "core/TextRecognition.h"

#include "../support/PagewellTestTools.h"
#include "../support/PngDecodeTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using namespace pagewell;

namespace {

// The fixture page as tests/data/ocr/make-pages.sh draws it: each line's baseline and words,
// the text starting 100 pixels from the left, 12 pt at 300 dpi (an em of 50 pixels).
struct TPageLine
{
    int Baseline;
    std::vector<std::string> Words;
};
const TPageLine PageLines[] = {
    {150, {"The", "quick", "brown", "fox", "jumps"}},
    {250, {"over", "the", "lazy", "dog"}},
    {350, {"Pages", "become", "searchable", "text"}},
    {450, {"Schöne", "Grüße", "aus", "Köln"}},
};
// English alone misreads the German line's letters, so its words are checked with German loaded.
constexpr size_t EnglishLines = 3;
constexpr int TextLeft = 100;
// How far the letters reach: capitals, ascenders and umlauts above the baseline, descenders
// below it.
constexpr int AboveBaseline = 45;
constexpr int BelowBaseline = 14;
// A baseline is found within a few pixels of where the text was drawn on it.
constexpr double BaselineSlack = 3;

std::string PagePath(const std::string& name)
{
    return std::string(PAGEWELL_TEST_DATA) + "/ocr/" + name;
}

// A fixture page in the recogniser's pixels: gray, or the same page as RGB.
TRecognitionImage LoadPage(const std::string& name, uint32_t channels = 1)
{
    TRecognitionImage image;
    const test::FreeImageBitmap bitmap(test::LoadIgnoringGamma(PagePath(name)));
    if (!bitmap) {
        ADD_FAILURE() << "cannot read " << name;
        return image;
    }
    image.Width = FreeImage_GetWidth(bitmap.get());
    image.Height = FreeImage_GetHeight(bitmap.get());
    image.Channels = channels;
    image.Samples.reserve(size_t{image.Width} * image.Height * channels);
    for (uint32_t y = 0; y < image.Height; ++y) {
        for (uint32_t x = 0; x < image.Width; ++x) {
            const test::TRgba pixel = test::PixelOf(bitmap.get(), x, y);
            image.Samples.push_back(pixel.Red);
            if (channels == 3) {
                image.Samples.push_back(pixel.Green);
                image.Samples.push_back(pixel.Blue);
            }
        }
    }
    constexpr double InchesPerMetre = 0.0254;
    image.DpiX = FreeImage_GetDotsPerMeterX(bitmap.get()) * InchesPerMetre;
    image.DpiY = FreeImage_GetDotsPerMeterY(bitmap.get()) * InchesPerMetre;
    return image;
}

// The words grouped by line; the line numbers must count up from 0 without a gap.
std::vector<std::vector<TRecognizedWord>> LinesOf(const std::vector<TRecognizedWord>& words)
{
    std::vector<std::vector<TRecognizedWord>> lines;
    for (const TRecognizedWord& word : words) {
        if (word.Line == lines.size()) {
            lines.emplace_back();
        } else if (word.Line + 1 != lines.size()) {
            ADD_FAILURE() << word.Text << " on line " << word.Line << " after line "
                          << lines.size() - 1;
            return lines;
        }
        lines.back().push_back(word);
    }
    return lines;
}

std::vector<std::string> TextsOf(const std::vector<TRecognizedWord>& words)
{
    std::vector<std::string> texts;
    for (const TRecognizedWord& word : words) {
        texts.push_back(word.Text);
    }
    return texts;
}

// Every line of the page found in reading order, each word left of the next, inside its line's
// band and on its baseline; the words of the first `linesToRead` lines read as drawn.
void ExpectPageRead(const TRecognition& recognition, size_t linesToRead)
{
    ASSERT_EQ(recognition.Error, "");
    ASSERT_FALSE(recognition.Cancelled);
    const std::vector<std::vector<TRecognizedWord>> lines = LinesOf(recognition.Words);
    ASSERT_EQ(lines.size(), std::size(PageLines));
    for (size_t index = 0; index < lines.size(); ++index) {
        SCOPED_TRACE("line " + std::to_string(index));
        const TPageLine& drawn = PageLines[index];
        if (index < linesToRead) {
            EXPECT_EQ(TextsOf(lines[index]), drawn.Words);
        }
        int32_t previousRight = TextLeft - 1;
        for (const TRecognizedWord& word : lines[index]) {
            SCOPED_TRACE(word.Text);
            EXPECT_GT(word.Left, previousRight);
            EXPECT_LT(word.Left, word.Right);
            EXPECT_GE(word.Top, drawn.Baseline - AboveBaseline);
            EXPECT_LE(word.Bottom, drawn.Baseline + BelowBaseline);
            EXPECT_LT(word.Top, drawn.Baseline);
            EXPECT_GE(word.Bottom, drawn.Baseline - 1);
            EXPECT_NEAR(word.BaselineLeftY, drawn.Baseline, BaselineSlack);
            EXPECT_NEAR(word.BaselineRightY, drawn.Baseline, BaselineSlack);
            EXPECT_GE(word.Confidence, index < linesToRead ? 50.0f : 0.0f);
            EXPECT_LE(word.Confidence, 100.0f);
            previousRight = word.Right;
        }
    }
}

void ExpectSameWords(const std::vector<TRecognizedWord>& actual,
                     const std::vector<TRecognizedWord>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t index = 0; index < actual.size(); ++index) {
        SCOPED_TRACE(expected[index].Text);
        EXPECT_EQ(actual[index].Text, expected[index].Text);
        EXPECT_EQ(actual[index].Line, expected[index].Line);
        EXPECT_EQ(actual[index].Left, expected[index].Left);
        EXPECT_EQ(actual[index].Top, expected[index].Top);
        EXPECT_EQ(actual[index].Right, expected[index].Right);
        EXPECT_EQ(actual[index].Bottom, expected[index].Bottom);
        EXPECT_EQ(actual[index].BaselineLeftY, expected[index].BaselineLeftY);
        EXPECT_EQ(actual[index].BaselineRightY, expected[index].BaselineRightY);
    }
}

} // namespace

TEST(TextRecognition, ReadsEachLineInItsBandFromGrayRgbAndBilevelPages)
{
    TTextRecognizer recognizer("eng");
    ASSERT_TRUE(recognizer.Ready()) << recognizer.Error();
    const struct
    {
        const char* File;
        uint32_t Channels;
    } pages[] = {{"page-gray.png", 1}, {"page-gray.png", 3}, {"page-bilevel.png", 1}};
    for (const auto& page : pages) {
        SCOPED_TRACE(std::string(page.File) + " in " + std::to_string(page.Channels));
        const TRecognitionImage image = LoadPage(page.File, page.Channels);
        EXPECT_NEAR(image.DpiY, 300, 0.01);
        ExpectPageRead(recognizer.Recognize(image), EnglishLines);
    }
}

TEST(TextRecognition, TwoLanguagesReadTheGermanLineInUtf8)
{
    TTextRecognizer recognizer("eng+deu");
    ASSERT_TRUE(recognizer.Ready()) << recognizer.Error();
    ExpectPageRead(recognizer.Recognize(LoadPage("page-gray.png")), std::size(PageLines));
}

// Neither tesseract nor leptonica may write to the program's output or error stream: not when
// languages load or fail to, not when a page has no resolution or a nonsense one (tesseract
// then estimates or replaces it, and says so), not for a page too small to hold text.
TEST(TextRecognition, PrintsNothing)
{
    const TRecognitionImage page = LoadPage("page-gray.png");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::vector<TRecognition> recognitions;
    {
        TTextRecognizer unusable("eng+xyz");
        TTextRecognizer recognizer("eng");
        for (const double dpi : {0.0, 5.0, 1e9}) {
            TRecognitionImage image = page;
            image.DpiX = image.DpiY = dpi;
            recognitions.push_back(recognizer.Recognize(image));
        }
        TRecognitionImage speck;
        speck.Width = speck.Height = 3;
        speck.Samples.assign(9, 0);
        recognitions.push_back(recognizer.Recognize(speck));
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, "");
    EXPECT_EQ(errors, "");
    for (size_t index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        ExpectPageRead(recognitions[index], EnglishLines);
    }
    EXPECT_EQ(recognitions[3].Error, "");
    EXPECT_TRUE(recognitions[3].Words.empty());
}

// Each thread its own recogniser, both at once: the same words, boxes and lines as one alone,
// with tesseract's own threads and with them limited.
TEST(TextRecognition, TwoThreadsReadAsOne)
{
    const TRecognitionImage page = LoadPage("page-gray.png");
    TTextRecognizer alone("eng");
    ASSERT_TRUE(alone.Ready()) << alone.Error();
    const TRecognition expected = alone.Recognize(page);
    ExpectPageRead(expected, EnglishLines);

    for (const bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "threads limited" : "threads as tesseract chooses");
        if (limited) {
            LimitRecognizerThreads();
        }
        TRecognition results[2];
        std::thread threads[2];
        for (int index = 0; index < 2; ++index) {
            threads[index] = std::thread([&page, &result = results[index]] {
                TTextRecognizer recognizer("eng");
                result = recognizer.Recognize(page);
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        for (const TRecognition& result : results) {
            EXPECT_EQ(result.Error, "");
            ExpectSameWords(result.Words, expected.Words);
        }
    }
}

// A set flag stops the page inside tesseract, which polls it; the recogniser then reads the
// next page whole.
TEST(TextRecognition, CancelFlagStopsThePage)
{
    const TRecognitionImage page = LoadPage("page-gray.png");
    TTextRecognizer recognizer("eng");
    ASSERT_TRUE(recognizer.Ready()) << recognizer.Error();

    const std::atomic<bool> stop{true};
    const TRecognition stopped = recognizer.Recognize(page, &stop);
    EXPECT_TRUE(stopped.Cancelled);
    EXPECT_EQ(stopped.Error, "");
    EXPECT_TRUE(stopped.Words.empty());

    const std::atomic<bool> go{false};
    ExpectPageRead(recognizer.Recognize(page, &go), EnglishLines);
}

TEST(TextRecognition, PagesItCannotReadAreRefusedInWords)
{
    TTextRecognizer recognizer("eng");
    ASSERT_TRUE(recognizer.Ready()) << recognizer.Error();
    auto image = [](uint32_t width, uint32_t height, uint32_t channels, size_t samples) {
        TRecognitionImage page;
        page.Width = width;
        page.Height = height;
        page.Channels = channels;
        page.Samples.assign(samples, 255);
        return page;
    };
    const struct
    {
        const char* Case;
        TRecognitionImage Image;
        const char* Error;
    } rows[] = {
        {"no pixels", image(0, 10, 1, 0), "no pixels"},
        {"no rows", image(10, 0, 1, 0), "no pixels"},
        {"two channels", image(10, 10, 2, 200), "2 channels"},
        {"four channels", image(10, 10, 4, 400), "4 channels"},
        {"a sample short", image(10, 10, 3, 299), "299 bytes where its size needs 300"},
        {"a sample over", image(10, 10, 1, 101), "101 bytes where its size needs 100"},
        {"too wide", image(40000, 1, 1, 40000), "40000 x 1 pixels"},
        {"too high", image(1, 40000, 1, 40000), "1 x 40000 pixels"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        const TRecognition recognition = recognizer.Recognize(row.Image);
        EXPECT_NE(recognition.Error.find(row.Error), std::string::npos) << recognition.Error;
        EXPECT_TRUE(recognition.Words.empty());
        EXPECT_FALSE(recognition.Cancelled);
    }
    // A blank page is read and has no words.
    const TRecognition blank = recognizer.Recognize(image(600, 400, 1, 600 * 400));
    EXPECT_EQ(blank.Error, "");
    EXPECT_TRUE(blank.Words.empty());
}

TEST(TextRecognition, UnusableLanguagesAreNamed)
{
    const struct
    {
        const char* Languages;
        std::vector<std::string> Named;
    } rows[] = {
        {"xyz", {"language xyz is not installed", "tesseract-ocr-xyz"}},
        {"eng+xyz+chi_qqq",
         {"languages xyz, chi_qqq are not installed", "tesseract-ocr-xyz, tesseract-ocr-chi-qqq"}},
        {"", {"no text recognition language"}},
        {"eng++deu", {"\"eng++deu\"", "empty name"}},
        {"eng+de-u", {"\"de-u\"", "characters other than"}},
    };
    const TRecognitionImage page = LoadPage("page-gray.png");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Languages);
        TTextRecognizer recognizer(row.Languages);
        EXPECT_FALSE(recognizer.Ready());
        for (const std::string& named : row.Named) {
            EXPECT_NE(recognizer.Error().find(named), std::string::npos) << recognizer.Error();
        }
        const TRecognition recognition = recognizer.Recognize(page);
        EXPECT_EQ(recognition.Error, recognizer.Error());
        EXPECT_TRUE(recognition.Words.empty());
    }
}

// Language data of its own in TESSDATA_PREFIX: found there, "osd" left out, and a damaged file
// named as one that could not be loaded, also when tesseract would go on with the others.
TEST(TextRecognition, LanguageDataFromTessdataPrefix)
{
    const std::string installedEnglish = OcrLanguageFolder() + "eng.traineddata";
    ASSERT_TRUE(std::filesystem::exists(installedEnglish)) << installedEnglish;
    test::TTempFolder folder("tessdata");
    std::filesystem::create_symlink(installedEnglish, folder / "eng.traineddata");
    test::WriteBytes(folder / "osd.traineddata", "");
    test::WriteBytes(folder / "zz_damaged.traineddata", "not language data");
    test::WriteBytes(folder / "notes.txt", "");
    const test::TScopedEnvironment prefix("TESSDATA_PREFIX", folder.Path().string());

    EXPECT_EQ(std::filesystem::path(OcrLanguageFolder()), folder.Path() / "");
    EXPECT_EQ(InstalledOcrLanguages(), (std::vector<std::string>{"eng", "zz_damaged"}));
    EXPECT_EQ(MissingOcrLanguages("eng+deu"), std::vector<std::string>{"deu"});
    // Orientation data is installed, though no language to read text in.
    EXPECT_TRUE(MissingOcrLanguages("osd").empty());
    for (const char* languages : {"zz_damaged", "eng+zz_damaged"}) {
        SCOPED_TRACE(languages);
        TTextRecognizer recognizer(languages);
        EXPECT_FALSE(recognizer.Ready());
        EXPECT_NE(recognizer.Error().find("zz_damaged could not be loaded from " +
                                          (folder.Path() / "").string()),
                  std::string::npos)
            << recognizer.Error();
    }
}

TEST(TextRecognition, MissingLanguagesOfAList)
{
    const struct
    {
        const char* Languages;
        std::vector<std::string> Missing;
    } rows[] = {
        {"eng", {}},
        {"eng+deu", {}},
        {"deu+eng+deu", {}},
        {"eng+xyz", {"xyz"}},
        {"xyz+eng+abc+xyz", {"xyz", "abc"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Languages);
        EXPECT_EQ(OcrLanguageListProblem(row.Languages), "");
        EXPECT_EQ(MissingOcrLanguages(row.Languages), row.Missing);
    }
    const std::vector<std::string> installed = InstalledOcrLanguages();
    EXPECT_TRUE(std::is_sorted(installed.begin(), installed.end()));
    for (const char* language : {"eng", "deu"}) {
        EXPECT_NE(std::find(installed.begin(), installed.end(), language), installed.end());
    }
    EXPECT_EQ(std::find(installed.begin(), installed.end(), "osd"), installed.end());
}

// A malformed list comes back whole as the one thing missing, and its problem names it.
TEST(TextRecognition, MalformedLanguageLists)
{
    const struct
    {
        const char* Languages;
        const char* Problem;
    } rows[] = {
        {"", "no text recognition language"},
        {"+", "empty name"},
        {"eng+", "empty name"},
        {"+eng", "empty name"},
        {"eng++deu", "empty name"},
        {"eng deu", "\"eng deu\", a name with characters"},
        {"eng+de-u", "\"de-u\", a name with characters"},
        {"~eng", "\"~eng\", a name with characters"},
        {"../eng", "\"../eng\", a name with characters"},
        {"script/Latin", "\"script/Latin\", a name with characters"},
        {"eng+d\xc3\xa9u", "a name with characters"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Languages);
        const std::string problem = OcrLanguageListProblem(row.Languages);
        EXPECT_NE(problem.find(row.Problem), std::string::npos) << problem;
        EXPECT_EQ(MissingOcrLanguages(row.Languages), std::vector<std::string>{row.Languages});
        EXPECT_TRUE(ParseOcrLanguages(row.Languages).empty());
    }
    EXPECT_EQ(ParseOcrLanguages("deu+eng+deu"), (std::vector<std::string>{"deu", "eng"}));
}

TEST(TextRecognition, DebianPackageOfALanguage)
{
    const struct
    {
        const char* Language;
        const char* Package;
    } rows[] = {
        {"deu", "tesseract-ocr-deu"},
        {"chi_sim", "tesseract-ocr-chi-sim"},
        {"chi_tra_vert", "tesseract-ocr-chi-tra-vert"},
        {"ENG", "tesseract-ocr-eng"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(OcrLanguagePackage(row.Language), row.Package);
    }
}
