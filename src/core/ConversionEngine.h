#ifndef PAGEWELL_CONVERSION_ENGINE_H
#define PAGEWELL_CONVERSION_ENGINE_H

#include "core/PageSource.h"
#include "engine/pdf/VellocOutline.h"
#include "engine/pdf/VellocTextWord.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloc {
class TVellocStream;
}

namespace pagewell {

// The facade's numbers for the settings a run makes, named. The values are the facade's own.
enum class TLengthUnit : int32_t {
    Points = 0,
    Millimetres = 1,
    Inches = 2,
};

// The page corner that coordinates are measured from.
enum class TOriginCorner : int32_t {
    BottomLeft = 0,
    TopLeft = 1,
    TopRight = 2,
    BottomRight = 3,
};

// The panel a reader shows beside the first page when it opens the document.
enum class TOpeningView : int32_t {
    PagesOnly = 0,
    Outlines = 1,
    Thumbnails = 2,
    FullScreen = 3,
};

enum class TPaintMode : int32_t {
    Outline = 0,
    Fill = 1,
    FillAndOutline = 2,
};

enum class TDocumentInfoKey : int32_t {
    Author = 1,
    Title = 2,
    Subject = 3,
    Keywords = 4,
    Creator = 5,
    Producer = 6,
};

// Archival files of the PDF/A-2 family: B keeps the look of every page, U adds text that all
// maps to Unicode.
enum class TArchival : int32_t {
    None = 0,
    PdfA2b = 1,
    PdfA2u = 2,
};

// "PDF/A-2b" or "PDF/A-2u"; empty for None.
std::string ArchivalName(TArchival archival);

// The facade operations a conversion makes, with the facade's arguments; true when the
// operation was done. The run reaches the PDF engine only through this, so tests can watch the
// calls it makes and make any of them fail.
class TConversionEngine
{
  public:
    virtual ~TConversionEngine() = default;

    [[nodiscard]] virtual bool CreateDocument() = 0;
    [[nodiscard]] virtual bool SetOpeningView(TOpeningView view) = 0;
    [[nodiscard]] virtual bool SetDocumentInfo(TDocumentInfoKey key,
                                               const std::u16string& text) = 0;
    [[nodiscard]] virtual bool SetUnits(TLengthUnit unit) = 0;
    [[nodiscard]] virtual bool SetOriginCorner(TOriginCorner corner) = 0;
    // Adds `count` pages after page `position`; a count of 0 is refused.
    [[nodiscard]] virtual bool InsertPages(int32_t position, int32_t count) = 0;
    [[nodiscard]] virtual bool ChoosePage(int32_t page) = 0;
    [[nodiscard]] virtual bool SetPageSize(double width, double height) = 0;
    // Whether the picture would import: its format, header and size limits, nothing built.
    [[nodiscard]] virtual bool CheckImageFile(const TPageSource& source) = 0;
    // The same from the file opened already, read from its start.
    [[nodiscard]] virtual bool CheckImageStream(const TPageSource& source,
                                                velloc::TVellocStream& file) = 0;
    // Makes the picture the current image, its colours with their alpha as a soft mask.
    [[nodiscard]] virtual bool LoadImageFile(const TPageSource& source) = 0;
    // The same from the file opened already, read from its start; nothing read ahead is used.
    [[nodiscard]] virtual bool LoadImageStream(const TPageSource& source,
                                               velloc::TVellocStream& file) = 0;
    [[nodiscard]] virtual bool SetFillRGB(double red, double green, double blue) = 0;
    [[nodiscard]] virtual bool PaintBox(double left, double top, double width, double height,
                                        TPaintMode mode) = 0;
    [[nodiscard]] virtual bool PlaceImage(double left, double top, double width, double height) = 0;
    // The orientation is the image's EXIF orientation, 1 to 8.
    [[nodiscard]] virtual bool PlaceImageOriented(double left, double top, double width,
                                                  double height, int32_t orientation) = 0;
    [[nodiscard]] virtual bool SetImageClip(double left, double top, double width,
                                            double height) = 0;
    // The words over what the current page shows, in the run's units and origin: found by
    // search, never drawn.
    [[nodiscard]] virtual bool PlaceInvisibleText(const std::vector<velloc::TTextWord>& words) = 0;
    // The document's outline, each entry on a page from 1: an entry with children starts
    // closed. An empty list adds nothing; a second outline is refused.
    [[nodiscard]] virtual bool SetOutline(const std::vector<velloc::TOutlineItem>& items) = 0;
    [[nodiscard]] virtual bool WriteToFile(const std::u16string& fileName) = 0;
    // Decoded planes deflated with PNG row predictors (smaller files); off by default.
    [[nodiscard]] virtual bool SetCompactImages(bool /*compact*/) { return true; }
    // Makes the document archival, and this document's checks and loads refuse what such a file
    // cannot hold; off by default. Holds for documents created after it as well.
    [[nodiscard]] virtual bool SetArchival(TArchival /*archival*/) { return true; }
    // Threads that read and decode announced files ahead; 0 takes one per core, 1 none.
    [[nodiscard]] virtual bool SetImageJobs(int32_t /*jobs*/) { return true; }
    // Announces the pictures LoadImageFile will be asked for, in order, so they can be read
    // ahead; false when the picture will simply be read by its load.
    [[nodiscard]] virtual bool QueueImageFile(const TPageSource& /*source*/) { return false; }
    // Why the last operation that failed did; empty when the engine gave no reason.
    virtual std::string LastErrorMessage() const = 0;
    // The bytes WriteToFile would write now, counted without writing; 0 when unknown.
    virtual int64_t MeasureOutputSize() { return 0; }
    // The damage the last LoadImageFile found in its file, also when it loaded; none by default.
    virtual std::vector<std::string> LastWarnings() const { return {}; }
};

// Has the engine decode BMP files, whole TIFF pages and the decoded pictures (WebP, HEIF, AVIF),
// and check JPEG 2000 files, with the image reader process (pagewell-decode); once for the
// process, whoever calls it first. MakeVellocEngine does it.
void InstallBitmapFileDecoder();

// A new Velloc facade (TVelloc0813) behind the interface.
std::unique_ptr<TConversionEngine> MakeVellocEngine();

} // namespace pagewell

#endif
