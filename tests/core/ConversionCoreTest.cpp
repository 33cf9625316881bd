#include "core/ConversionCore.h"

#include "core/PagewellIdentity.h"

#include "../support/ByteStrings.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngBytes.h"

#include <FreeImage.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace pagewell;

namespace {

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

template <class TEnum> std::string Number(TEnum value)
{
    return std::to_string(static_cast<int32_t>(value));
}

// Records every call as text and answers like the facade: one page to start with, at most 9999
// inserted per call, pages chosen only when they exist. Any call, named as it is recorded, can
// be made to fail with a reason.
class TRecordingEngine : public TConversionEngine
{
  public:
    struct TScript
    {
        // File names the engine refuses at the check or at the load, with the reason.
        std::map<std::string, std::string> CheckFails;
        std::map<std::string, std::string> LoadFails;
        std::string WriteFails;
        // Recorded calls that fail, with the reason.
        std::map<std::string, std::string> CallFails;
        std::vector<std::string> Calls;
        int32_t PageCount = 0;
        int32_t RefusedChoices = 0;
    };

    explicit TRecordingEngine(TScript& script) : m_Script(script) { m_Script.PageCount = 1; }

    bool CreateDocument() override { return call("CreateDocument"); }
    bool SetOpeningView(TOpeningView view) override
    {
        return call("SetOpeningView " + Number(view));
    }
    bool SetDocumentInfo(TDocumentInfoKey key, const std::u16string& text) override
    {
        return call("SetDocumentInfo " + Number(key) + " " + Narrow(text));
    }
    bool SetUnits(TLengthUnit unit) override { return call("SetUnits " + Number(unit)); }
    bool SetOriginCorner(TOriginCorner corner) override
    {
        return call("SetOriginCorner " + Number(corner));
    }
    bool InsertPages(int32_t position, int32_t count) override
    {
        if (!call("InsertPages " + std::to_string(position) + " " + std::to_string(count)) ||
            count < 1 || count > 9999) {
            return false;
        }
        m_Script.PageCount += count;
        return true;
    }
    bool ChoosePage(int32_t page) override
    {
        if (!call("ChoosePage " + std::to_string(page))) {
            return false;
        }
        const bool chosen = page >= 1 && page <= m_Script.PageCount;
        m_Script.RefusedChoices += chosen ? 0 : 1;
        return chosen;
    }
    bool SetPageSize(double width, double height) override
    {
        return call("SetPageSize " + number(width) + " " + number(height));
    }
    bool CheckImageFile(const TPageSource& source) override
    {
        return answer("CheckImageFile", source, m_Script.CheckFails);
    }
    // Recorded as the check by name: which way the file reached the engine is the core's
    // business, not what the run asks.
    bool CheckImageStream(const TPageSource& source, velloc::TVellocStream& /*file*/) override
    {
        return answer("CheckImageFile", source, m_Script.CheckFails);
    }
    bool LoadImageFile(const TPageSource& source) override
    {
        return answer("LoadImageFile", source, m_Script.LoadFails);
    }
    bool LoadImageStream(const TPageSource& source, velloc::TVellocStream& /*file*/) override
    {
        return answer("LoadImageFile", source, m_Script.LoadFails);
    }
    bool SetFillRGB(double red, double green, double blue) override
    {
        return call("SetFillRGB " + number(red) + " " + number(green) + " " + number(blue));
    }
    bool PaintBox(double left, double top, double width, double height, TPaintMode mode) override
    {
        return call("PaintBox " + box(left, top, width, height) + " " + Number(mode));
    }
    bool PlaceImage(double left, double top, double width, double height) override
    {
        return call("PlaceImage " + box(left, top, width, height));
    }
    bool PlaceImageOriented(double left, double top, double width, double height,
                            int32_t orientation) override
    {
        return call("PlaceImageOriented " + box(left, top, width, height) + " " +
                    std::to_string(orientation));
    }
    bool SetImageClip(double left, double top, double width, double height) override
    {
        return call("SetImageClip " + box(left, top, width, height));
    }
    bool PlaceInvisibleText(const std::vector<velloc::TTextWord>& words) override
    {
        return call("PlaceInvisibleText " + std::to_string(words.size()) + " words");
    }
    bool SetOutline(const std::vector<velloc::TOutlineItem>& items) override
    {
        return call("SetOutline" + outlineText(items));
    }
    bool WriteToFile(const std::u16string& fileName) override
    {
        record("WriteToFile " + Narrow(fileName));
        m_LastError = m_Script.WriteFails;
        return m_Script.WriteFails.empty();
    }
    int64_t MeasureOutputSize() override
    {
        record("MeasureOutputSize");
        return 12345;
    }
    bool SetArchival(TArchival archival) override
    {
        return call("SetArchival " + Number(archival));
    }
    std::string LastErrorMessage() const override { return m_LastError; }

  private:
    void record(const std::string& call)
    {
        // A run over thousands of files is checked by counts; it need not keep every call.
        if (m_Script.Calls.size() < 200) {
            m_Script.Calls.push_back(call);
        }
    }

    // Records the call; false, with the scripted reason, when the script makes it fail.
    bool call(const std::string& text)
    {
        record(text);
        const auto fail = m_Script.CallFails.find(text);
        m_LastError = fail == m_Script.CallFails.end() ? std::string() : fail->second;
        return fail == m_Script.CallFails.end();
    }

    static std::string number(double value)
    {
        std::ostringstream text;
        text << value;
        return text.str();
    }

    // " title@page" for each entry, its children in braces.
    static std::string outlineText(const std::vector<velloc::TOutlineItem>& items)
    {
        std::string text;
        for (const velloc::TOutlineItem& item : items) {
            text += " " + Narrow(item.Title) + "@" + std::to_string(item.Page);
            text += item.Children.empty() ? "" : " {" + outlineText(item.Children) + " }";
        }
        return text;
    }

    static std::string box(double left, double top, double width, double height)
    {
        return number(left) + " " + number(top) + " " + number(width) + " " + number(height);
    }

    bool answer(const std::string& name, const TPageSource& source,
                const std::map<std::string, std::string>& fails)
    {
        const std::string file = std::filesystem::path(Narrow(source.File)).filename().string();
        record(name + " " + PageSourceName(file, source));
        const auto fail = fails.find(file);
        m_LastError = fail == fails.end() ? std::string() : fail->second;
        return fail == fails.end();
    }

    TScript& m_Script;
    std::string m_LastError;
};

std::u16string SuiteFile(const std::string& name)
{
    return Wide(std::string(PAGEWELL_TEST_DATA) + "/pngsuite/" + name);
}

TPageSource SuiteSource(const std::string& name)
{
    return {SuiteFile(name)};
}

// Callbacks that note each failed file as "<image number>: <reason>".
TConversionCallbacks FailureRecorder(std::vector<std::string>& failures)
{
    TConversionCallbacks callbacks;
    callbacks.OnFileFailed = [&failures](const TConversionInput& input, const std::string& reason) {
        failures.push_back(std::to_string(input.ImageNumber) + ": " + reason);
    };
    return callbacks;
}

class ConversionCoreTest : public ::testing::Test
{
  protected:
    TConversionResult run(const std::vector<TConversionInput>& inputs,
                          const TConversionCallbacks& callbacks = {})
    {
        TConversionCore core([this] { return std::make_unique<TRecordingEngine>(m_Script); });
        return core.Run(inputs, m_Options, callbacks);
    }

    // The calls from the first page on, without the document set-up.
    std::vector<std::string> callsFrom(const std::string& first) const
    {
        auto start = std::find(m_Script.Calls.begin(), m_Script.Calls.end(), first);
        return {start, m_Script.Calls.end()};
    }

    TRecordingEngine::TScript m_Script;
    TConversionOptions m_Options{u"Ann",   u"Album",   u"",      u"k1 k2", false,
                                 0xFFFFFF, u"out.pdf", u"1.0.0", {},       TRotation::Auto};
};

} // namespace

TEST_F(ConversionCoreTest, MakesTheFacadeCallsOfARunInOrder)
{
    m_Options.Thumbnails = true;
    // Red 0x33 in the lowest byte, green 0x66, blue 0xFF.
    m_Options.BackgroundColor = 0xFF6633;
    const TConversionResult result =
        run({{SuiteSource("basn6a08.png"), 1}, {SuiteSource("cdfn2c08.png"), 2}});
    EXPECT_EQ(result.Outcome, TConversionOutcome::Written);
    EXPECT_EQ(result.PageCount, 2);
    EXPECT_EQ(result.FailedCount, 0);
    const std::vector<std::string> expected = {
        "CheckImageFile basn6a08.png",
        "CheckImageFile cdfn2c08.png",
        "CreateDocument",
        "SetOpeningView 2",
        "SetDocumentInfo 1 Ann",
        "SetDocumentInfo 2 Album",
        "SetDocumentInfo 3 ",
        "SetDocumentInfo 4 k1 k2",
        "SetDocumentInfo 5 Pagewell v1.0.0",
        "SetDocumentInfo 6 Inkstead - http://www.corvanta.example/",
        "SetUnits 0",
        "SetOriginCorner 1",
        "InsertPages 1 1",
        "ChoosePage 1",
        "SetPageSize 32 32",
        "LoadImageFile basn6a08.png",
        "SetFillRGB 0.2 0.4 1",
        "PaintBox 0 0 32 32 1",
        "PlaceImage 0 0 32 32",
        "ChoosePage 2",
        "SetPageSize 8 32",
        "LoadImageFile cdfn2c08.png",
        "SetFillRGB 0.2 0.4 1",
        "PaintBox 0 0 8 32 1",
        "PlaceImage 0 0 8 32",
        "WriteToFile out.pdf",
    };
    EXPECT_EQ(m_Script.Calls, expected);
}

TEST_F(ConversionCoreTest, OneFileWithoutThumbnailsUsesTheFirstPage)
{
    run({{SuiteSource("basn2c08.png"), 7}});
    const std::vector<std::string> expected = {
        "SetOriginCorner 1",
        "InsertPages 1 0",
        "ChoosePage 1",
        "SetPageSize 32 32",
        "LoadImageFile basn2c08.png",
        "SetFillRGB 1 1 1",
        "PaintBox 0 0 32 32 1",
        "PlaceImage 0 0 32 32",
        "WriteToFile out.pdf",
    };
    EXPECT_EQ(callsFrom("SetOriginCorner 1"), expected);
    EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "SetOpeningView 2"), 0);
}

// A dry run builds the same pages but counts the file's bytes instead of writing it; the run
// that writes lists the file of each page for the check that reads the file back.
TEST_F(ConversionCoreTest, ADryRunMeasuresInsteadOfWriting)
{
    m_Options.DryRun = true;
    const TConversionResult dry =
        run({{SuiteSource("basn2c08.png"), 1}, {SuiteSource("cdfn2c08.png"), 2}});
    EXPECT_EQ(dry.Outcome, TConversionOutcome::Measured);
    EXPECT_EQ(dry.EstimatedSize, 12345);
    EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "PlaceImage 0 0 8 32"), 1);
    EXPECT_EQ(m_Script.Calls.back(), "MeasureOutputSize");
    EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "WriteToFile out.pdf"), 0);
    ASSERT_EQ(dry.Plan.size(), 2u);
    EXPECT_EQ(dry.Plan[1].Placement.Page.WidthPt, 8);
    EXPECT_TRUE(dry.PageSources.empty());

    m_Options.DryRun = false;
    const TConversionResult written = run({{SuiteSource("basn2c08.png"), 1}});
    EXPECT_EQ(written.PageSources, std::vector<TPageSource>{SuiteSource("basn2c08.png")});
    EXPECT_FALSE(written.Verification.has_value());
}

// A file that FreeImage cannot read or the engine cannot import gets no page: before, it gave a
// page without area, or a page showing the image of an earlier file.
TEST_F(ConversionCoreTest, FilesThatFailTheCheckAreReportedAndLeftOut)
{
    m_Script.CheckFails["basn0g08.png"] = "not a PNG file";
    std::vector<std::string> failures;
    std::vector<std::string> progress;
    TConversionCallbacks callbacks;
    callbacks.OnFileFailed = [&](const TConversionInput& input, const std::string& reason) {
        failures.push_back(std::to_string(input.ImageNumber) + " " +
                           std::filesystem::path(Narrow(input.Source.File)).filename().string() +
                           ": " + reason);
    };
    callbacks.OnProgress = [&](const TConversionProgress& step) {
        progress.push_back(std::to_string(step.ImageNumber) + " " +
                           std::to_string(step.PageNumber) + "/" + std::to_string(step.PageCount));
    };
    const TConversionResult result = run({{SuiteSource("basn2c08.png"), 1},
                                          {SuiteSource("xhdn0g08.png"), 2},
                                          {SuiteSource("basn0g08.png"), 3},
                                          {SuiteSource("missing.png"), 4},
                                          {SuiteSource("basn3p08.png"), 5}},
                                         callbacks);
    EXPECT_EQ(result.Outcome, TConversionOutcome::Written);
    EXPECT_EQ(result.PageCount, 2);
    EXPECT_EQ(result.FailedCount, 3);
    const std::vector<std::string> expectedFailures = {
        "2 xhdn0g08.png: damaged or unreadable image header",
        "3 basn0g08.png: not a PNG file",
        // The engine here accepts any name; the run cannot open the file all the same.
        "4 missing.png: the file cannot be read",
    };
    EXPECT_EQ(failures, expectedFailures);
    EXPECT_EQ(progress, (std::vector<std::string>{"1 1/2", "5 2/2"}));
    EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "InsertPages 1 1"), 1);
    EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "ChoosePage 3"), 0);
}

TEST_F(ConversionCoreTest, NoUsableFileBuildsAndWritesNothing)
{
    m_Script.CheckFails["basn2c08.png"] = "not a PNG file";
    const TConversionResult result =
        run({{SuiteSource("basn2c08.png"), 1}, {SuiteSource("xcrn0g04.png"), 2}});
    EXPECT_EQ(result.Outcome, TConversionOutcome::NothingToWrite);
    EXPECT_EQ(result.FailedCount, 2);
    EXPECT_EQ(m_Script.Calls, (std::vector<std::string>{"CheckImageFile basn2c08.png",
                                                        "CheckImageFile xcrn0g04.png"}));
    EXPECT_EQ(run({}).Outcome, TConversionOutcome::NothingToWrite);
}

// The file may change between the check and the load; the page then keeps its background and
// does not show the previous file's image.
TEST_F(ConversionCoreTest, AnImageThatFailsToLoadIsNotReplacedByThePreviousOne)
{
    m_Script.LoadFails["basn0g08.png"] = "damaged image data";
    std::vector<std::string> failures;
    const TConversionCallbacks callbacks = FailureRecorder(failures);
    const TConversionResult result =
        run({{SuiteSource("basn2c08.png"), 1}, {SuiteSource("basn0g08.png"), 2}}, callbacks);
    EXPECT_EQ(result.Outcome, TConversionOutcome::Written);
    EXPECT_EQ(result.FailedCount, 1);
    EXPECT_EQ(failures, (std::vector<std::string>{"2: damaged image data"}));
    const std::vector<std::string> expected = {
        "ChoosePage 2",     "SetPageSize 32 32",    "LoadImageFile basn0g08.png",
        "SetFillRGB 1 1 1", "PaintBox 0 0 32 32 1", "WriteToFile out.pdf",
    };
    EXPECT_EQ(callsFrom("ChoosePage 2"), expected);
}

// The outline comes after the pages, so that it lists only pages that show their image: a
// file that failed its check has no page, one that failed its load a page without its image.
// The document then opens with it, unless the thumbnails were asked for; without bookmarks
// nothing of it is asked for.
TEST_F(ConversionCoreTest, BookmarksListThePagesThatShowTheirImage)
{
    m_Script.CheckFails["basn0g08.png"] = "not a PNG file";
    m_Script.LoadFails["cdfn2c08.png"] = "damaged image data";
    const std::vector<TConversionInput> inputs = {{SuiteSource("basn2c08.png"), 1},
                                                  {SuiteSource("basn0g08.png"), 2},
                                                  {SuiteSource("cdfn2c08.png"), 3},
                                                  {SuiteSource("basn3p08.png"), 4}};
    const std::string outline = "SetOutline basn2c08@1 basn3p08@3";
    struct TCase
    {
        const char* Name;
        bool Bookmarks;
        bool Thumbnails;
        bool DryRun;
        std::vector<std::string> Calls;
        int32_t Count;
    };
    const TCase cases[] = {
        {"bookmarks", true, false, false, {outline, "SetOpeningView 1", "WriteToFile out.pdf"}, 2},
        {"with thumbnails", true, true, false, {outline, "WriteToFile out.pdf"}, 2},
        {"dry run", true, false, true, {outline, "SetOpeningView 1", "MeasureOutputSize"}, 2},
        {"none", false, false, false, {}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        m_Script.Calls.clear();
        m_Options.Bookmarks = c.Bookmarks;
        m_Options.Thumbnails = c.Thumbnails;
        m_Options.DryRun = c.DryRun;
        const TConversionResult result = run(inputs);
        EXPECT_EQ(result.FailedCount, 2);
        EXPECT_EQ(result.BookmarkCount, c.Count);
        EXPECT_EQ(callsFrom(outline), c.Calls);
        EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "SetOpeningView 1"),
                  c.Bookmarks && !c.Thumbnails ? 1 : 0);
    }
}

// An outline asked for but refused ends the run without writing: the file would not be the one
// asked for.
TEST_F(ConversionCoreTest, AnOutlineTheEngineRefusesWritesNothing)
{
    m_Options.Bookmarks = true;
    for (const std::string reason : {"an outline entry names page 3", ""}) {
        SCOPED_TRACE(reason);
        m_Script = {};
        m_Script.CallFails["SetOutline basn2c08@1"] = reason;
        const TConversionResult result = run({{SuiteSource("basn2c08.png"), 1}});
        EXPECT_EQ(result.Outcome, TConversionOutcome::NothingToWrite);
        EXPECT_EQ(result.DocumentError,
                  reason.empty() ? "the bookmarks could not be added" : reason);
        EXPECT_EQ(m_Script.Calls.back(), "SetOutline basn2c08@1");
    }
}

TEST_F(ConversionCoreTest, StoppingWritesNothing)
{
    const std::vector<TConversionInput> inputs = {{SuiteSource("basn2c08.png"), 1},
                                                  {SuiteSource("basn0g08.png"), 2},
                                                  {SuiteSource("basn3p08.png"), 3}};
    struct TCase
    {
        const char* Name;
        // The stop request is seen from this question on (checks, conversions, the write).
        int StopFromQuestion;
        int PagesStarted;
        bool DocumentCreated;
    };
    const TCase cases[] = {
        {"before the first check", 1, 0, false},
        {"during the checks", 3, 0, false},
        {"after the first image", 5, 1, true},
        {"before writing", 7, 3, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        m_Script = {};
        int questions = 0;
        TConversionCallbacks callbacks;
        callbacks.StopRequested = [&] { return ++questions >= c.StopFromQuestion; };
        bool writing = false;
        callbacks.OnWriting = [&] { writing = true; };
        const TConversionResult result = run(inputs, callbacks);
        EXPECT_EQ(result.Outcome, TConversionOutcome::Stopped);
        EXPECT_EQ(result.PageCount, 0);
        EXPECT_FALSE(writing);
        EXPECT_EQ(questions, c.StopFromQuestion);
        EXPECT_EQ(std::count_if(
                      m_Script.Calls.begin(), m_Script.Calls.end(),
                      [](const std::string& call) { return call.starts_with("LoadImageFile"); }),
                  c.PagesStarted);
        EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "CreateDocument"),
                  c.DocumentCreated ? 1 : 0);
        EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "WriteToFile out.pdf"),
                  0);
    }
}

TEST_F(ConversionCoreTest, AFailedWriteGivesTheEnginesReason)
{
    m_Script.WriteFails = "No such file or directory";
    bool writing = false;
    TConversionCallbacks callbacks;
    callbacks.OnWriting = [&] { writing = true; };
    const TConversionResult result = run({{SuiteSource("basn2c08.png"), 1}}, callbacks);
    EXPECT_TRUE(writing);
    EXPECT_EQ(result.Outcome, TConversionOutcome::WriteFailed);
    EXPECT_EQ(result.WriteError, "No such file or directory");
    EXPECT_EQ(result.PageCount, 0);
}

// A failed set-up step ends the run before a page is made, with the engine's reason or one
// naming the step; a failed page step costs that file its page's content, reported with the
// reason, and the run goes on. The second page is 8 by 32 points.
TEST_F(ConversionCoreTest, EveryFailedEngineStepIsReported)
{
    struct TCase
    {
        const char* FailingCall;
        const char* Reason;
        TConversionOutcome Outcome;
        const char* DocumentError;
        std::vector<std::string> Failures;
        // A call the run must not make after the failure.
        const char* NotMade;
    };
    const TCase cases[] = {
        {"CreateDocument",
         "out of memory",
         TConversionOutcome::NothingToWrite,
         "out of memory",
         {},
         "SetDocumentInfo 1 Ann"},
        {"CreateDocument",
         "",
         TConversionOutcome::NothingToWrite,
         "the document could not be created",
         {},
         "ChoosePage 1"},
        {"SetOpeningView 2",
         "",
         TConversionOutcome::NothingToWrite,
         "the opening view could not be set",
         {},
         "ChoosePage 1"},
        {"SetDocumentInfo 2 Album",
         "",
         TConversionOutcome::NothingToWrite,
         "the document properties could not be set",
         {},
         "SetDocumentInfo 3 "},
        {"SetUnits 0",
         "no document",
         TConversionOutcome::NothingToWrite,
         "no document",
         {},
         "SetOriginCorner 1"},
        {"SetOriginCorner 1",
         "",
         TConversionOutcome::NothingToWrite,
         "the document could not be set up",
         {},
         "InsertPages 1 1"},
        {"InsertPages 1 1",
         "",
         TConversionOutcome::NothingToWrite,
         "the pages could not be added",
         {},
         "ChoosePage 1"},
        {"ChoosePage 2",
         "",
         TConversionOutcome::Written,
         "",
         {"2: the page could not be chosen"},
         "LoadImageFile cdfn2c08.png"},
        {"SetPageSize 8 32",
         "page too large",
         TConversionOutcome::Written,
         "",
         {"2: page too large"},
         "LoadImageFile cdfn2c08.png"},
        {"PaintBox 0 0 8 32 1",
         "",
         TConversionOutcome::Written,
         "",
         {"2: the background could not be painted"},
         "PlaceImage 0 0 8 32"},
        {"SetFillRGB 0.2 0.4 1",
         "out of memory",
         TConversionOutcome::Written,
         "",
         {"1: out of memory", "2: out of memory"},
         "PlaceImage 0 0 32 32"},
        {"PlaceImage 0 0 8 32",
         "",
         TConversionOutcome::Written,
         "",
         {"2: the image could not be placed"},
         "MeasureOutputSize"},
    };
    m_Options.Thumbnails = true;
    m_Options.BackgroundColor = 0xFF6633;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.FailingCall);
        m_Script = {};
        m_Script.CallFails[c.FailingCall] = c.Reason;
        std::vector<std::string> failures;
        const TConversionCallbacks callbacks = FailureRecorder(failures);
        const TConversionResult result =
            run({{SuiteSource("basn2c08.png"), 1}, {SuiteSource("cdfn2c08.png"), 2}}, callbacks);
        EXPECT_EQ(result.Outcome, c.Outcome);
        EXPECT_EQ(result.DocumentError, c.DocumentError);
        EXPECT_EQ(failures, c.Failures);
        EXPECT_EQ(result.FailedCount, static_cast<int32_t>(c.Failures.size()));
        EXPECT_NE(std::find(m_Script.Calls.begin(), m_Script.Calls.end(), c.FailingCall),
                  m_Script.Calls.end());
        EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), c.NotMade), 0);
        const bool written = c.Outcome == TConversionOutcome::Written;
        EXPECT_EQ(result.PageCount, written ? 2 : 0);
        EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "WriteToFile out.pdf"),
                  written ? 1 : 0);
    }
}

// A page whose image fails to load and whose background then fails too is reported once, for
// the first reason; a clipped image whose clip cannot be set is not placed over the margins.
TEST_F(ConversionCoreTest, APageIsReportedOnceAndNeverDrawnUnclipped)
{
    m_Script.LoadFails["basn2c08.png"] = "damaged image data";
    m_Script.CallFails["PaintBox 0 0 32 32 1"] = "out of memory";
    std::vector<std::string> failures;
    const TConversionCallbacks callbacks = FailureRecorder(failures);
    run({{SuiteSource("basn2c08.png"), 1}}, callbacks);
    EXPECT_EQ(failures, (std::vector<std::string>{"1: damaged image data"}));

    // The 32-point square fills the 30 by 80 points inside the margins and stands out of them.
    m_Script = {};
    m_Options.Layout.Paper = TPageSize{50, 100};
    m_Options.Layout.Fit = TFitMode::Fill;
    m_Options.Layout.MarginXPt = 10;
    m_Options.Layout.MarginYPt = 10;
    m_Script.CallFails["SetImageClip 10 10 30 80"] = "";
    failures.clear();
    run({{SuiteSource("basn2c08.png"), 1}}, callbacks);
    EXPECT_EQ(failures, (std::vector<std::string>{"1: the image could not be placed"}));
    EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "SetImageClip 10 10 30 80"),
              1);
    EXPECT_EQ(std::count_if(m_Script.Calls.begin(), m_Script.Calls.end(),
                            [](const std::string& call) { return call.starts_with("Place"); }),
              0);
}

// One InsertPages call adds at most 9999 pages; beyond 10000 files the insertion is split so
// that every file still gets a page of its own.
TEST_F(ConversionCoreTest, LongListsGetOnePagePerFile)
{
    for (const int files : {10000, 10001}) {
        SCOPED_TRACE(files);
        m_Script = {};
        const std::vector<TConversionInput> inputs(static_cast<size_t>(files),
                                                   {SuiteSource("basn0g01.png"), 1});
        int32_t lastPage = 0;
        TConversionCallbacks callbacks;
        callbacks.OnProgress = [&](const TConversionProgress& step) { lastPage = step.PageNumber; };
        const TConversionResult result = run(inputs, callbacks);
        EXPECT_EQ(result.Outcome, TConversionOutcome::Written);
        EXPECT_EQ(result.PageCount, files);
        EXPECT_EQ(m_Script.PageCount, files);
        EXPECT_EQ(m_Script.RefusedChoices, 0);
        EXPECT_EQ(lastPage, files);
    }
}

// The archival level is set before the files are checked, so that the checks refuse what an
// archival file cannot hold: B without text, U with it; a run without it never asks. When the
// engine refuses it, nothing is checked or written.
TEST_F(ConversionCoreTest, AnArchivalRunSetsItsLevelBeforeTheChecks)
{
    const std::vector<TConversionInput> inputs = {{SuiteSource("basn2c08.png"), 1}};
    run(inputs);
    EXPECT_EQ(m_Script.Calls.front(), "CheckImageFile basn2c08.png");

    m_Script = {};
    m_Options.Archival = true;
    run(inputs);
    ASSERT_GE(m_Script.Calls.size(), 2u);
    EXPECT_EQ(m_Script.Calls[0], "SetArchival 1");
    EXPECT_EQ(m_Script.Calls[1], "CheckImageFile basn2c08.png");
    EXPECT_EQ(ArchivalName(ArchivalOf(m_Options)), "PDF/A-2b");

    m_Script = {};
    m_Script.CallFails["SetArchival 1"] = "no colour profile";
    const TConversionResult refused = run(inputs);
    EXPECT_EQ(refused.Outcome, TConversionOutcome::NothingToWrite);
    EXPECT_EQ(refused.DocumentError, "no colour profile");
    EXPECT_EQ(m_Script.Calls, std::vector<std::string>{"SetArchival 1"});

    m_Options.OcrLanguages = "eng";
    EXPECT_EQ(ArchivalOf(m_Options), TArchival::PdfA2u);
    EXPECT_EQ(ArchivalName(ArchivalOf(m_Options)), "PDF/A-2u");
    m_Options.Archival = false;
    EXPECT_EQ(ArchivalOf(m_Options), TArchival::None);
}

// A page an archival file cannot hold, here a 1 by 1 point picture, is reported and left out
// before the document is made; the other pages are written.
TEST_F(ConversionCoreTest, AnArchivalRunLeavesOutPagesTooSmall)
{
    m_Options.Archival = true;
    const pagewell::test::TTempFolder folder("core-archival-dot");
    const std::string dot = folder / "dot.png";
    namespace png = pagewell::test::png;
    pagewell::test::WriteBytes(dot, png::Signature + png::Ihdr(1, 1, 8, 0) +
                                        png::Chunk("IDAT", ZlibCompressed(std::string(2, '\0'))) +
                                        png::Iend);
    std::vector<std::string> failures;
    const TConversionResult result = run(
        {{TPageSource(Wide(dot)), 1}, {SuiteSource("basn2c08.png"), 2}}, FailureRecorder(failures));
    EXPECT_EQ(result.Outcome, TConversionOutcome::Written);
    EXPECT_EQ(result.PageCount, 1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "1: the page would be 1 by 1 points, smaller than 3 points a side an "
                           "archival (PDF/A) file allows; choose a paper size for "
                           "it");
    EXPECT_EQ(std::count(m_Script.Calls.begin(), m_Script.Calls.end(), "LoadImageFile dot.png"), 0);
}

// Properties are measured as the file writes them: text beyond PDFDocEncoding takes two bytes
// a unit and a byte order mark, and parentheses and backslashes take their escape.
TEST(ArchivalOptionsProblemTest, MeasuresPropertiesAsWritten)
{
    struct TCase
    {
        const char* Field;
        std::u16string Text;
        bool Refused;
    };
    const TCase cases[] = {
        {"title", std::u16string(32767, u'a'), false},
        {"title", std::u16string(32768, u'a'), true},
        {"author", std::u16string(32766, u'a') + u"(", true},
        {"subject", std::u16string(16381, u'\u00E9') + u"\u4E00", false},
        {"keywords", std::u16string(16383, u'\u4E00'), true},
    };
    for (const TCase& row : cases) {
        SCOPED_TRACE(std::string(row.Field) + " of " + std::to_string(row.Text.size()));
        TConversionOptions options;
        options.Archival = true;
        const std::string field = row.Field;
        (field == "title"     ? options.Title
         : field == "author"  ? options.Author
         : field == "subject" ? options.Subject
                              : options.Keywords) = row.Text;
        const std::string problem = ArchivalOptionsProblem(options);
        EXPECT_EQ(!problem.empty(), row.Refused) << problem;
        if (row.Refused) {
            EXPECT_TRUE(problem.starts_with("the " + field + " takes ")) << problem;
        }
        options.Archival = false;
        EXPECT_EQ(ArchivalOptionsProblem(options), "");
    }
}

TEST(PagewellIdentityTest, CreatorAndProducerTexts)
{
    EXPECT_EQ(CreatorText(AppVersion()), u"Pagewell v1.0");
    EXPECT_EQ(ProducerText(), u"Inkstead - http://www.corvanta.example/");
}
