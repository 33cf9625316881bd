#include "core/ConversionCore.h"

#include "core/Bookmarks.h"
#include "core/HeaderMeasure.h"
#include "core/PageRecognition.h"
#include "core/PagewellIdentity.h"
#include "core/TextPlacement.h"
#include "engine/images/VellocImage.h"
#include "engine/images/VellocOrientation.h"
#include "engine/pdf/VellocDocument.h"
#include "engine/support/VellocFiles.h"
#include "engine/support/VellocUnicode.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace pagewell {

namespace {

struct TPlannedPage
{
    const TConversionInput* Input = nullptr;
    // The format and pass-through a dry run tells, read while the file was open for the check.
    TPagePlan Description;
    TImageMeasure Measure;
    TPagePlacement Placement;
    int32_t Orientation = velloc::OrientationUpright;
    // Why the file's orientation tag was ignored, reported with the file's damage.
    std::string OrientationWarning;
    // The page shows its image: it was made without a failure.
    bool Made = false;
};

// The engine's reason, or a plain one when it gave none.
std::string ReasonOf(const TConversionEngine& engine, const char* fallback)
{
    std::string reason = engine.LastErrorMessage();
    return reason.empty() ? std::string(fallback) : reason;
}

class TRun
{
  public:
    TRun(TConversionEngine& engine, const TConversionOptions& options,
         const TConversionCallbacks& callbacks)
        : m_Engine(engine), m_Options(options), m_Callbacks(callbacks)
    {
    }

    TConversionResult Execute(const std::vector<TConversionInput>& inputs)
    {
        // Before the checks, which refuse what an archival file cannot hold.
        if (m_Options.Archival && !m_Engine.SetArchival(ArchivalOf(m_Options))) {
            documentFailed("the archival file could not be set up");
            return finish(TConversionOutcome::NothingToWrite);
        }
        if (!checkFiles(inputs)) {
            return finish(TConversionOutcome::Stopped);
        }
        if (m_Pages.empty()) {
            return finish(TConversionOutcome::NothingToWrite);
        }
        if (!setUpDocument()) {
            return finish(TConversionOutcome::NothingToWrite);
        }
        startRecognition();
        for (size_t i = 0; i < m_Pages.size(); ++i) {
            if (stopRequested()) {
                return finish(TConversionOutcome::Stopped);
            }
            convertImage(static_cast<int32_t>(i + 1), m_Pages[i]);
        }
        m_Recognition.reset();
        if (stopRequested()) {
            return finish(TConversionOutcome::Stopped);
        }
        if (!addBookmarks()) {
            return finish(TConversionOutcome::NothingToWrite);
        }
        if (m_Options.DryRun) {
            return measure();
        }
        if (m_Callbacks.OnWriting) {
            m_Callbacks.OnWriting();
        }
        if (!m_Engine.WriteToFile(m_Options.OutputFileName)) {
            m_Result.WriteError = ReasonOf(m_Engine, "the file could not be written");
            return finish(TConversionOutcome::WriteFailed);
        }
        for (const TPlannedPage& page : m_Pages) {
            m_Result.PageSources.push_back(page.Input->Source);
        }
        return finish(TConversionOutcome::Written);
    }

  private:
    bool stopRequested() const { return m_Callbacks.StopRequested && m_Callbacks.StopRequested(); }

    TConversionResult measure()
    {
        m_Result.EstimatedSize = m_Engine.MeasureOutputSize();
        for (const TPlannedPage& page : m_Pages) {
            TPagePlan& plan = m_Result.Plan.emplace_back(page.Description);
            plan.Source = page.Input->Source;
            plan.Measure = page.Measure;
            plan.Placement = page.Placement;
            plan.Orientation = page.Orientation;
            plan.OcrLanguages = m_Options.OcrLanguages;
        }
        return finish(TConversionOutcome::Measured);
    }

    void fileFailed(const TConversionInput& input, const std::string& reason)
    {
        ++m_Result.FailedCount;
        if (m_Callbacks.OnFileFailed) {
            m_Callbacks.OnFileFailed(input, reason);
        }
    }

    void fileDamaged(const TConversionInput& input, const std::vector<std::string>& damage)
    {
        if (damage.empty()) {
            return;
        }
        ++m_Result.DamagedCount;
        if (m_Callbacks.OnFileDamaged) {
            for (const std::string& text : damage) {
                m_Callbacks.OnFileDamaged(input, text);
            }
        }
    }

    // Recognition runs ahead on threads of its own from the first page on, so that each page
    // waits only for its own text. A dry run recognises nothing.
    void startRecognition()
    {
        if (m_Options.OcrLanguages.empty() || m_Options.DryRun) {
            return;
        }
        std::vector<TRecognitionJob> jobs;
        for (const TPlannedPage& page : m_Pages) {
            jobs.push_back({page.Input->Source, page.Orientation, m_Options.BackgroundColor,
                            DotsPerInch(page.Measure.DotsPerMeterX),
                            DotsPerInch(page.Measure.DotsPerMeterY)});
        }
        const size_t threads = m_Options.ImageJobs > 0
                                   ? static_cast<size_t>(m_Options.ImageJobs)
                                   : std::max(1u, std::thread::hardware_concurrency());
        m_Recognition =
            std::make_unique<TPageRecognition>(m_Options.OcrLanguages, threads, std::move(jobs));
    }

    // The file's resolution for the recogniser; 0 leaves it to tesseract's estimate. 72 dpi is
    // what a file without a resolution is measured at, and what cameras write for none, so it
    // counts as none: believed, it would make a photo's letters look a poster's.
    static double DotsPerInch(uint32_t dotsPerMeter)
    {
        constexpr uint32_t Unstated = 2835;
        return dotsPerMeter == Unstated ? 0 : dotsPerMeter * 0.0254;
    }

    void textNotRecognized(const TConversionInput& input, const std::string& reason)
    {
        ++m_Result.UnrecognizedCount;
        if (m_Callbacks.OnTextNotRecognized) {
            m_Callbacks.OnTextNotRecognized(input, reason);
        }
    }

    TConversionResult finish(TConversionOutcome outcome)
    {
        m_Recognition.reset();
        m_Result.Outcome = outcome;
        m_Result.PageCount =
            outcome == TConversionOutcome::Written || outcome == TConversionOutcome::Measured
                ? static_cast<int32_t>(m_Pages.size())
                : 0;
        return std::move(m_Result);
    }

    // A picture becomes a page only when both the engine can import it and its size can be
    // told: a picture without a size would give a page without area, and one the engine cannot
    // import would leave the previous image current for the page. Each file is opened once for
    // all of this, however many of its pictures are asked about. False when stopped.
    bool checkFiles(const std::vector<TConversionInput>& inputs)
    {
        for (const TConversionInput& input : inputs) {
            if (stopRequested()) {
                return false;
            }
            velloc::TVellocStream* file = openFile(input.Source.File);
            const std::vector<TConversionInput> pictures = picturesOf(input, file);
            for (size_t i = 0; i < pictures.size(); ++i) {
                // The first picture was asked about with its input.
                if (i > 0 && stopRequested()) {
                    return false;
                }
                checkPicture(m_Pictures.emplace_back(pictures[i]), file);
            }
        }
        m_OpenFile.reset();
        return true;
    }

    // The file open for the looks before the load: the one opened last when it is the same;
    // nullptr when it cannot be opened, and the engine's own check then tells why.
    velloc::TVellocStream* openFile(const std::u16string& name)
    {
        if (m_OpenFile && m_OpenFileName == name) {
            return m_OpenFile.get();
        }
        m_OpenFile = OpenForLooks(name);
        m_OpenFileName = name;
        return m_OpenFile.get();
    }

    // An input that names a whole file gives each of its pictures, or its first only.
    std::vector<TConversionInput> picturesOf(const TConversionInput& input,
                                             velloc::TVellocStream* file) const
    {
        if (!input.WholeFile) {
            return {input};
        }
        const uint32_t count = file != nullptr ? velloc::CountImageFrames(*file) : 0;
        std::vector<TConversionInput> pictures;
        for (const TPageSource& source :
             PageSourcesFor(input.Source.File, count, m_Options.Frames)) {
            pictures.push_back({source, input.ImageNumber, false});
        }
        return pictures;
    }

    void checkPicture(const TConversionInput& input, velloc::TVellocStream* file)
    {
        if (file == nullptr) {
            // The engine's own check by name tells why the file cannot be opened.
            const bool opened = m_Engine.CheckImageFile(input.Source);
            fileFailed(input, opened ? "the file cannot be read"
                                     : ReasonOf(m_Engine, "the image cannot be imported"));
            return;
        }
        if (!m_Engine.CheckImageStream(input.Source, *file)) {
            fileFailed(input, ReasonOf(m_Engine, "the image cannot be imported"));
            return;
        }
        const std::string name = velloc::Utf16ToUtf8(input.Source.File);
        const TDecoded<TImageMeasure> measured = MeasurePageStream(*file, name, input.Source.Frame);
        if (!measured.Done()) {
            fileFailed(input, measured.ReaderFailed() ? measured.Reason
                                                      : "damaged or unreadable image header");
            return;
        }
        const TImageMeasure& measure = measured.Value;
        TImageOrientation orientation = OrientationFor(input.Source, m_Options.Rotation, *file);
        TPageSize shown = PageSizeOf(measure);
        if (velloc::OrientationSwapsSides(orientation.Value)) {
            std::swap(shown.WidthPt, shown.HeightPt);
        }
        const TPagePlacement placement = PlaceOnPage(m_Options.Layout, shown);
        if (const std::string problem = PagePlacementProblem(m_Options.Layout, placement);
            !problem.empty()) {
            fileFailed(input, problem);
            return;
        }
        if (m_Options.Archival) {
            if (const std::string problem = velloc::ArchivalPageSizeProblem(
                    placement.Page.WidthPt, placement.Page.HeightPt);
                !problem.empty()) {
                fileFailed(input, problem + "; choose a paper size for it");
                return;
            }
        }
        TPlannedPage& page = m_Pages.emplace_back(TPlannedPage{
            &input, {}, measure, placement, orientation.Value, std::move(orientation.Warning)});
        if (m_Options.DryRun) {
            page.Description.Source = input.Source;
            DescribeSource(page.Description, *file, m_Options.CompactImages);
        }
    }

    // The document, its settings and its pages, before any page is made. False, with the
    // engine's reason, when any of it fails: without its units and corner every page would be
    // misplaced, without its pages images would land on the wrong ones, and a document missing
    // the properties the user filled in is not the one asked for.
    bool setUpDocument()
    {
        if (!m_Engine.CreateDocument()) {
            return documentFailed("the document could not be created");
        }
        if (m_Options.Thumbnails && !m_Engine.SetOpeningView(TOpeningView::Thumbnails)) {
            return documentFailed("the opening view could not be set");
        }
        const std::pair<TDocumentInfoKey, std::u16string> entries[] = {
            {TDocumentInfoKey::Author, m_Options.Author},
            {TDocumentInfoKey::Title, m_Options.Title},
            {TDocumentInfoKey::Subject, m_Options.Subject},
            {TDocumentInfoKey::Keywords, m_Options.Keywords},
            {TDocumentInfoKey::Creator, CreatorText(m_Options.AppVersion)},
            {TDocumentInfoKey::Producer, ProducerText()},
        };
        for (const auto& [key, text] : entries) {
            if (!m_Engine.SetDocumentInfo(key, text)) {
                return documentFailed("the document properties could not be set");
            }
        }
        if (!m_Engine.SetUnits(TLengthUnit::Points) ||
            !m_Engine.SetOriginCorner(TOriginCorner::TopLeft) ||
            !m_Engine.SetCompactImages(m_Options.CompactImages) ||
            !m_Engine.SetImageJobs(m_Options.ImageJobs)) {
            return documentFailed("the document could not be set up");
        }
        if (!insertPages()) {
            return documentFailed("the pages could not be added");
        }
        // The engine reads the next files ahead while each page is made.
        for (const TPlannedPage& page : m_Pages) {
            // A picture that is not read ahead is read by its load; nothing is lost.
            static_cast<void>(m_Engine.QueueImageFile(page.Input->Source));
        }
        return true;
    }

    bool documentFailed(const char* fallback)
    {
        m_Result.DocumentError = ReasonOf(m_Engine, fallback);
        return false;
    }

    // The new document has one page; one InsertPages call adds at most 9999, so a longer list
    // takes several. With one page the single call asks for 0, which the engine refuses and
    // which leaves the page count as it should be.
    bool insertPages()
    {
        auto remaining = static_cast<int64_t>(m_Pages.size()) - 1;
        do {
            const auto count = static_cast<int32_t>(
                std::min<int64_t>(remaining, TConversionCore::MaxInsertedPages));
            if (!m_Engine.InsertPages(1, count) && count > 0) {
                return false;
            }
            remaining -= count;
        } while (remaining > 0);
        return true;
    }

    // After the pages, so that only the pages that show their image get an entry. False, with
    // the engine's reason, when the outline asked for cannot be added.
    bool addBookmarks()
    {
        if (!m_Options.Bookmarks) {
            return true;
        }
        std::vector<TBookmarkedPicture> pictures;
        size_t next = 0;
        for (const TConversionInput& picture : m_Pictures) {
            int32_t page = 0;
            // The pages are the pictures that passed their check, in the same order.
            if (next < m_Pages.size() && m_Pages[next].Input == &picture) {
                page = m_Pages[next].Made ? static_cast<int32_t>(next + 1) : 0;
                ++next;
            }
            pictures.push_back({picture.Source, page});
        }
        const std::vector<velloc::TOutlineItem> items = BookmarksOf(pictures);
        if (items.empty()) {
            return true;
        }
        if (!m_Engine.SetOutline(items)) {
            return documentFailed("the bookmarks could not be added");
        }
        if (!m_Options.Thumbnails && !m_Engine.SetOpeningView(TOpeningView::Outlines)) {
            return documentFailed("the opening view could not be set");
        }
        m_Result.BookmarkCount = BookmarkCount(items);
        return true;
    }

    void convertImage(int32_t pageNumber, TPlannedPage& page)
    {
        const TConversionInput& input = *page.Input;
        if (m_Callbacks.OnProgress) {
            m_Callbacks.OnProgress({input.ImageNumber, pageNumber,
                                    static_cast<int32_t>(m_Pages.size()), &input.Source});
        }
        const std::optional<std::string> failure = makePage(pageNumber, page);
        if (failure) {
            fileFailed(input, *failure);
        }
        page.Made = !failure;
    }

    // The page's steps; the first failure, with the engine's reason, or none. After a failed
    // step nothing more is drawn on the page, so that nothing lands on another page, is cut by
    // the wrong size or stands over a missing background; only an image that failed to load
    // still gets its background, the page's colour as the user chose it. The run goes on.
    std::optional<std::string> makePage(int32_t pageNumber, const TPlannedPage& page)
    {
        const TConversionInput& input = *page.Input;
        const double width = page.Placement.Page.WidthPt;
        const double height = page.Placement.Page.HeightPt;
        if (!m_Engine.ChoosePage(pageNumber)) {
            return ReasonOf(m_Engine, "the page could not be chosen");
        }
        if (!m_Engine.SetPageSize(width, height)) {
            return ReasonOf(m_Engine, "the page size could not be set");
        }
        // The file passed the check, but it may have changed since; without its image the page
        // keeps only the background, never the image of an earlier page.
        const bool loaded = loadPicture(input.Source);
        std::vector<std::string> damage = m_Engine.LastWarnings();
        if (!page.OrientationWarning.empty()) {
            damage.insert(damage.begin(), page.OrientationWarning);
        }
        fileDamaged(input, damage);
        std::optional<std::string> failure;
        if (!loaded) {
            failure = ReasonOf(m_Engine, "the image cannot be imported");
        }
        if (!paintBackground(width, height)) {
            return failure ? failure : ReasonOf(m_Engine, "the background could not be painted");
        }
        if (loaded && !placeImage(page)) {
            return ReasonOf(m_Engine, "the image could not be placed");
        }
        if (loaded && m_Recognition) {
            placeRecognizedText(pageNumber, page);
        }
        return failure;
    }

    // The page's words over its image, each where the image shows it. A page whose text cannot
    // be recognised keeps its image without text.
    void placeRecognizedText(int32_t pageNumber, const TPlannedPage& page)
    {
        const TPageText text =
            m_Recognition->Take(static_cast<size_t>(pageNumber - 1), m_Callbacks.StopRequested);
        if (text.Cancelled) {
            // Only a stop cancels; the run ends before anything is written.
            return;
        }
        if (!text.Error.empty()) {
            return textNotRecognized(*page.Input, text.Error);
        }
        if (text.Words.empty()) {
            return;
        }
        if (!m_Engine.PlaceInvisibleText(PlacedWords(text, page.Placement))) {
            textNotRecognized(*page.Input,
                              ReasonOf(m_Engine, "the text could not be laid over the image"));
        }
    }

    bool paintBackground(double width, double height)
    {
        const uint32_t color = m_Options.BackgroundColor;
        return m_Engine.SetFillRGB((color & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                                   ((color >> 16) & 0xFF) / 255.0) &&
               m_Engine.PaintBox(0, 0, width, height, TPaintMode::Fill);
    }

    // The pictures of a file of several share one opening; a file of one picture is loaded by
    // its name, which takes what was read ahead for it.
    bool loadPicture(const TPageSource& source)
    {
        if (source.FrameCount > 1) {
            if (velloc::TVellocStream* file = openFile(source.File)) {
                return m_Engine.LoadImageStream(source, *file);
            }
        }
        m_OpenFile.reset();
        return m_Engine.LoadImageFile(source);
    }

    // Images are turned by the placement matrix, not by the page's /Rotate entry: only a matrix
    // can mirror (orientations 2, 4, 5 and 7), one means for all eight keeps every page alike,
    // and a page that is upright as it stands also shows upright in thumbnails, in viewers
    // that ignore /Rotate and in anything that reads the page box, such as printing.
    bool placeImage(const TPlannedPage& page)
    {
        const TPagePlacement& place = page.Placement;
        // Without its clip the image would cover the margins, so it is not placed at all.
        if (place.Clipped && !m_Engine.SetImageClip(place.ClipLeftPt, place.ClipTopPt,
                                                    place.ClipWidthPt, place.ClipHeightPt)) {
            return false;
        }
        if (page.Orientation == velloc::OrientationUpright) {
            return m_Engine.PlaceImage(place.LeftPt, place.TopPt, place.WidthPt, place.HeightPt);
        }
        return m_Engine.PlaceImageOriented(place.LeftPt, place.TopPt, place.WidthPt, place.HeightPt,
                                           page.Orientation);
    }

    // Opened for reading, or nullptr when it cannot be.
    static std::unique_ptr<velloc::TVellocStream> OpenForLooks(const std::u16string& name)
    {
        try {
            return std::make_unique<velloc::TVellocWideFileStream>(name,
                                                                   velloc::FileModeReadShareRead);
        } catch (const std::exception&) {
            return nullptr;
        }
    }

    TConversionEngine& m_Engine;
    const TConversionOptions& m_Options;
    const TConversionCallbacks& m_Callbacks;
    std::unique_ptr<TPageRecognition> m_Recognition;
    // The pictures of the run, each input's in order; the pages point at them.
    std::deque<TConversionInput> m_Pictures;
    std::vector<TPlannedPage> m_Pages;
    std::unique_ptr<velloc::TVellocStream> m_OpenFile;
    std::u16string m_OpenFileName;
    TConversionResult m_Result;
};

// The level the written file is checked at: the one it claims, U when its text is recognised.
std::optional<TArchivalLevel> CheckedArchivalLevel(TArchival archival)
{
    switch (archival) {
    case TArchival::PdfA2b:
        return TArchivalLevel::B;
    case TArchival::PdfA2u:
        return TArchivalLevel::U;
    default:
        return std::nullopt;
    }
}

} // namespace

TArchival ArchivalOf(const TConversionOptions& options)
{
    if (!options.Archival) {
        return TArchival::None;
    }
    return options.OcrLanguages.empty() ? TArchival::PdfA2b : TArchival::PdfA2u;
}

std::string ArchivalOptionsProblem(const TConversionOptions& options)
{
    if (!options.Archival) {
        return {};
    }
    const std::pair<const char*, const std::u16string*> entries[] = {
        {"title", &options.Title},
        {"author", &options.Author},
        {"subject", &options.Subject},
        {"keywords", &options.Keywords},
    };
    for (const auto& [name, text] : entries) {
        const size_t size = velloc::InfoEntryWrittenSize(*text);
        if (size > velloc::ArchivalStringLimit) {
            return std::string("the ") + name + " takes " + std::to_string(size) +
                   " bytes in the file, more than the " +
                   std::to_string(velloc::ArchivalStringLimit) + " an archival (PDF/A) file allows";
        }
    }
    return {};
}

TConversionCore::TConversionCore(EngineFactory engineFactory)
    : m_EngineFactory(std::move(engineFactory))
{
}

TConversionResult TConversionCore::Run(const std::vector<TConversionInput>& inputs,
                                       const TConversionOptions& options,
                                       const TConversionCallbacks& callbacks)
{
    TConversionResult result;
    {
        const std::unique_ptr<TConversionEngine> engine = m_EngineFactory();
        result = TRun(*engine, options, callbacks).Execute(inputs);
    }
    // The document is freed by now: reading back needs the memory of one page at a time.
    if (options.Verify && result.Outcome == TConversionOutcome::Written) {
        if (callbacks.OnVerifying) {
            callbacks.OnVerifying();
        }
        result.Verification = VerifyWrittenFile(options.OutputFileName, result.PageSources,
                                                CheckedArchivalLevel(ArchivalOf(options)));
    }
    return result;
}

} // namespace pagewell
