#ifndef VELLOC_0813_H
#define VELLOC_0813_H

#include "engine/pdf/VellocOutline.h"
#include "engine/pdf/VellocTextWord.h"
#include "engine/support/VellocError.h"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace velloc {

class TImagePrefetcher;
class TPNGReader;
struct TPrefetchSettings;
class TPDFDocument;
class TPDFImage;
class TVellocStream;

// The one object through which callers drive the engine. Results are integers: non-zero
// (1, a handle or a count) for success, 0 for failure. No exception leaves it.
class TVelloc
{
  public:
    static constexpr int32_t HandleBase = 0x58000000;

    TVelloc();
    virtual ~TVelloc();
    TVelloc(const TVelloc&) = delete;
    TVelloc& operator=(const TVelloc&) = delete;

    int32_t CreateDocument();
    int32_t SelectDocument(int32_t handle);
    int32_t SetOpeningView(int32_t mode);
    int32_t SetDocumentInfo(int32_t key, const std::u16string& text);
    std::u16string GetDocumentInfo(int32_t key);
    int32_t SetUnits(int32_t units);
    int32_t SetOriginCorner(int32_t corner);
    int32_t InsertPages(int32_t position, int32_t count);
    int32_t ChoosePage(int32_t page);
    int32_t SetPageSize(double width, double height);
    // A frame from 1 takes that page of a TIFF file, or that frame of an animated GIF, PNG or
    // WebP file as a browser shows it; 0 lets the option choose a TIFF page, draws an animated
    // GIF file's blocks over each other and takes an animated PNG file's default image. Files
    // of other formats, and still files, have frame 1 only.
    int32_t LoadImageFile(const std::u16string& fileName, int32_t option, int32_t frame = 0);
    int32_t SetFillRGB(double red, double green, double blue);
    int32_t PaintBox(double left, double top, double width, double height, int32_t mode);
    int32_t PlaceImage(double left, double top, double width, double height);
    int32_t WriteToFile(const std::u16string& fileName);

    // Beyond the classic operations: the page count of the current document, and a check
    // that a file would import (format, header and size limits) without building anything.
    int32_t PageCount();
    int32_t CheckImageFile(const std::u16string& fileName, int32_t option, int32_t frame = 0);
    // The pictures a file holds, the frames LoadImageFile can take: a TIFF file's pages, a GIF
    // file's frames, 1 for other formats; 0 when the file cannot be read or is of no known
    // format.
    int32_t ImageFrameCount(const std::u16string& fileName);
    // CheckImageFile on a file its caller has open, read from its start, so that a file is
    // opened once for every look at it before its load.
    int32_t CheckImageStream(TVellocStream& stream, int32_t option, int32_t frame = 0);
    // LoadImageFile on a file its caller has open, read from its start: the pages of one file
    // then take one opening between them. Nothing read ahead is used.
    int32_t LoadImageStream(TVellocStream& stream, int32_t option, int32_t frame = 0);
    // The number of bytes WriteToFile would write now, counted without writing anything; 0 on
    // failure.
    int64_t MeasureWrittenSize();
    // PlaceImage with an EXIF orientation, 1 to 8 (others give 0): the box is the image as
    // shown, so for 5 to 8 its width is the image's height. The image data stays as stored;
    // only the placement matrix turns and mirrors it.
    int32_t PlaceImageOriented(double left, double top, double width, double height,
                               int32_t orientation);
    // Images placed after this on the current page show only what lies inside the box; a box
    // without area removes the clip, and so does choosing a page.
    int32_t SetImageClip(double left, double top, double width, double height);
    // Decoded PNG planes of later loads are deflated with PNG row predictors (smaller files);
    // off in a new document.
    int32_t SetCompactImages(int32_t compact);
    // An archival file: 0 none, 1 PDF/A-2b, 2 PDF/A-2u (the caller vouches that all text maps
    // to Unicode, as the invisible text does); other values give 0. It holds for the current
    // document and for those made after it. Archival documents carry an sRGB output intent and
    // their identity in the metadata; images that such a file cannot hold fail their check and
    // load with the reason, and so do page sizes outside 3 to 14,400 units and information
    // entries longer than 32,767 bytes.
    int32_t SetArchival(int32_t level);
    // How many threads read and decode queued files: 1 does everything on the caller's
    // thread, 0 or less takes one per processor core (the default).
    int32_t SetImageJobs(int32_t jobs);
    // Announces a file that LoadImageFile will be asked for, in the order of the loads: it is
    // read and decoded ahead on a worker thread while the caller goes on. The document comes
    // out the same either way. 1 when the file was queued, 0 when it will simply be read by
    // the load.
    int32_t QueueImageFile(const std::u16string& fileName, int32_t option);
    // Writes the words over what the page shows as invisible text (render mode 3): found by
    // search, selected and copied, never drawn; in the order given, in one text object. Each
    // word is stretched horizontally so that its glyphs span its width, and a space follows
    // it. Words without text are left out, and an empty list writes nothing and succeeds. 0,
    // with nothing written and the code TextPlacement, when there is no page or a word has a
    // size or width that is not positive or a position that is not a number.
    int32_t PlaceInvisibleText(const std::vector<TTextWord>& words);
    // Gives the current document its outline, the entries a reader lists to jump to pages
    // (VellocOutline.h): an entry with children starts closed, and each shows its whole page.
    // An empty list adds nothing and succeeds. 0, with nothing added and the code Outline, when
    // an entry names a page the document does not have, the entries nest too deeply or the
    // document has an outline already; with Archival when a title is too long for the file.
    // Whether the document opens with the outline shown is SetOpeningView's.
    int32_t SetOutline(const std::vector<TOutlineItem>& items);

    // A TVellocErrorCode as its number. CreateDocument, SetDocumentInfo, GetDocumentInfo and
    // WriteToFile set it to 0 when they start.
    int32_t LastErrorCode() const { return m_LastErrorCode; }
    // A short reason for the last failure of LoadImageFile, CheckImageFile or WriteToFile
    // (for example "not a PNG file" or the system's reason a file could not be created).
    const std::string& LastErrorMessage() const { return m_LastErrorMessage; }
    // The damage the last LoadImageFile found in its file, one short text each (for example
    // "bad checksum in the IDAT chunk"); empty for an intact file. A damaged file may still
    // load, from what could be read, so callers read this after a success as well.
    const std::vector<std::string>& LastWarnings() const { return m_LastWarnings; }

  private:
    // Documents and images are handed out by handle, documents owned by m_Documents and images
    // by their documents.
    using THandleTarget = std::variant<TPDFDocument*, TPDFImage*>;

    // Runs the body of an operation; any exception becomes the last-error code and message and
    // the result `failed`.
    template <class TResult, class TBody> TResult guarded(TResult failed, TBody&& body) noexcept;
    void keepError(TVellocErrorCode code, const char* message) noexcept;

    // The current document; raises when the facade has none (its first one could not be made).
    TPDFDocument& document() const;
    // The handle of an object that was never handed out: documents and images get theirs
    // once, when they are made.
    int32_t newHandle(THandleTarget target);
    // The entry a handle names, or nullptr.
    const THandleTarget* targetOfHandle(int32_t handle) const;
    TPDFDocument* documentOfHandle(int32_t handle) const;

    // Makes a loaded image current and hands out its handle; 0 with the reason when none.
    int32_t adoptLoaded(TPDFImage* image, const std::string& reason);

    TPrefetchSettings prefetchSettings(int32_t option);
    // The reader a worker prepared for this load, or nullptr.
    std::unique_ptr<TPNGReader> takePrepared(const std::u16string& fileName, int32_t option);

    // Caller units and corner to points on the current page.
    double toPointsLength(double value) const;
    double toPointsX(double x) const;
    double toPointsY(double y) const;

    std::vector<std::unique_ptr<TPDFDocument>> m_Documents;
    std::vector<THandleTarget> m_Handles;
    TPDFDocument* m_CurrentDocument = nullptr;
    TPDFImage* m_CurrentImage = nullptr;
    int32_t m_LastErrorCode = 0;
    std::string m_LastErrorMessage;
    std::vector<std::string> m_LastWarnings;
    int32_t m_ImageJobs = 0;
    int32_t m_ArchivalLevel = 0;
    // Last: its workers write into the documents' swap files, so it stops before they go.
    std::unique_ptr<TImagePrefetcher> m_Prefetcher;
};

// The facade class the application creates; it adds nothing to TVelloc.
class TVelloc0813 : public TVelloc
{
};

} // namespace velloc

#endif
