#ifndef PAGEWELL_CONVERSION_CORE_H
#define PAGEWELL_CONVERSION_CORE_H

#include "core/ConversionEngine.h"
#include "core/ImageOrientation.h"
#include "core/OutputVerifier.h"
#include "core/PagePlacement.h"
#include "core/PagePlan.h"
#include "core/PageSource.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pagewell {

// One picture of the run and its 1-based position in the caller's list.
struct TConversionInput
{
    TPageSource Source;
    int32_t ImageNumber = 0;
    // The input names a whole file rather than one of its pictures: it gives a page for each
    // picture the file holds, or for its first only (TConversionOptions::Frames), all with the
    // input's number. The file is counted when the run looks at it, not before.
    bool WholeFile = false;
};

struct TConversionOptions
{
    std::u16string Author;
    std::u16string Title;
    std::u16string Subject;
    std::u16string Keywords;
    // The document opens with the thumbnails panel.
    bool Thumbnails = false;
    // 24-bit colour with red in the lowest byte, green in the middle, blue in the highest.
    uint32_t BackgroundColor = 0xFFFFFF;
    std::u16string OutputFileName;
    // Goes into the Creator entry after "Pagewell v".
    std::u16string AppVersion;
    // Paper, fit and margins; by default each page is as large as its image.
    TPageLayout Layout;
    TRotation Rotation = TRotation::Auto;
    // Read the written file back and compare every page with its source.
    bool Verify = false;
    // The pictures a whole-file input gives.
    TFrameSelection Frames = TFrameSelection::AllFrames;
    // Build the document and count the bytes it would take, but write nothing.
    bool DryRun = false;
    // Decoded images deflated with PNG row predictors: smaller files, other objects.
    bool CompactImages = false;
    // Threads that read and decode the next images while the current one is placed: 0 takes
    // one per processor core, 1 does everything on the run's own thread. The file is the same.
    int32_t ImageJobs = 0;
    // The languages whose text is recognised on every page and laid over its image as
    // invisible, searchable text, as tesseract names them joined by '+' ("eng+deu"); empty
    // for none. The recognisers run on ImageJobs threads (0: one per core).
    std::string OcrLanguages{};
    // An archival file (PDF/A-2): PDF/A-2u with recognised text, PDF/A-2b without.
    bool Archival = false;
    // An outline with an entry for each file that became a page, one below it for each page
    // of a file of several; the document opens with it shown unless Thumbnails asks for the
    // thumbnails.
    bool Bookmarks = false;
};

// The archival level the options ask for: none, PDF/A-2u with OcrLanguages, else PDF/A-2b.
TArchival ArchivalOf(const TConversionOptions& options);

// Why the options cannot give an archival file, checked before anything is read: a title,
// author, subject or keywords longer than such a file allows. Empty when they can, and
// always without Archival.
std::string ArchivalOptionsProblem(const TConversionOptions& options);

struct TConversionProgress
{
    int32_t ImageNumber = 0;
    // The page that receives the image, from 1.
    int32_t PageNumber = 0;
    // The pages of the document: the files that passed the check.
    int32_t PageCount = 0;
    const TPageSource* Source = nullptr;
};

// All optional.
struct TConversionCallbacks
{
    // Before each image is converted.
    std::function<void(const TConversionProgress&)> OnProgress;
    // Asked before each file is checked, before each is converted and before writing; true
    // ends the run without writing anything.
    std::function<bool()> StopRequested;
    // Once for each file that gives no page or no image, with the reason.
    std::function<void(const TConversionInput&, const std::string& reason)> OnFileFailed;
    // Just before the file is written.
    std::function<void()> OnWriting;
    // With Verify, after writing and before the written file is read back.
    std::function<void()> OnVerifying;
    // For each damage found in a file while it was loaded (a bad checksum, data cut short), in
    // the order found. The page is still made, from what could be read.
    std::function<void(const TConversionInput&, const std::string& damage)> OnFileDamaged;
    // For each page whose text could not be recognised, with the reason; the page keeps its
    // image, without text.
    std::function<void(const TConversionInput&, const std::string& reason)> OnTextNotRecognized;
};

enum class TConversionOutcome : uint8_t {
    Written,
    // Stopped on request: nothing was written, an existing output file is as it was.
    Stopped,
    // No file could be used, or the engine could not set up the document (DocumentError says
    // why): nothing was written.
    NothingToWrite,
    WriteFailed,
    // A dry run built the document and counted its size; nothing was written.
    Measured,
};

struct TConversionResult
{
    TConversionOutcome Outcome = TConversionOutcome::NothingToWrite;
    int32_t PageCount = 0;
    // Files reported through OnFileFailed.
    int32_t FailedCount = 0;
    // Files with damage reported through OnFileDamaged.
    int32_t DamagedCount = 0;
    // Pages reported through OnTextNotRecognized.
    int32_t UnrecognizedCount = 0;
    // The engine's reason when writing failed.
    std::string WriteError;
    // The engine's reason when it could not set up the document or its pages.
    std::string DocumentError;
    // When the file was written: the picture of each page, in page order.
    std::vector<TPageSource> PageSources;
    // After a dry run: every page as planned, and the bytes the file would take.
    std::vector<TPagePlan> Plan;
    int64_t EstimatedSize = 0;
    // With Bookmarks, when the file was written or measured: the entries of its outline.
    int32_t BookmarkCount = 0;
    // With Verify, when the file was written: how each page compares with its source.
    std::optional<TVerificationReport> Verification;
};

// Turns an ordered list of image files into one PDF, one page per usable file, each page as
// large as its image at the image's resolution (or of the layout's paper), filled with the
// background colour and with the image over it, turned upright. Every file is checked (FreeImage
// reads its size, the engine its format) before the document is built; a file that fails is
// reported and left out.
class TConversionCore
{
  public:
    using EngineFactory = std::function<std::unique_ptr<TConversionEngine>()>;

    // By default the run drives a new Velloc facade.
    explicit TConversionCore(EngineFactory engineFactory = MakeVellocEngine);

    TConversionResult Run(const std::vector<TConversionInput>& inputs,
                          const TConversionOptions& options,
                          const TConversionCallbacks& callbacks = {});

    // InsertPages adds at most this many pages in one call.
    static constexpr int32_t MaxInsertedPages = 9999;

  private:
    EngineFactory m_EngineFactory;
};

} // namespace pagewell

#endif
