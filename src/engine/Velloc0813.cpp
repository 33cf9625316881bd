/*
 * Offers a document-making facade over TPDFDocument: creating and selecting documents, setting
 * information entries, units, origin and page size, loading and checking images, painting, and
 * writing or measuring the file. Most public calls run their body through guarded, which turns any
 * exception into a plain 0 or empty result and keeps the code and text in m_LastErrorCode and
 * m_LastErrorMessage. Documents and images are reached through handles, each HandleBase plus a
 * position in m_Handles. m_CurrentDocument and m_CurrentImage are shared state: SelectDocument
 * sets both, each successful load replaces the current image, and PlaceImage draws it.
 * QueueImageFile hands PNG files to a prefetcher, and LoadImageFile takes the prepared reader
 * back.
 */
#include "engine/Velloc0813.h"

#include "engine/images/VellocImage.h"
#include "engine/images/VellocImagePrefetch.h"
#include "engine/images/VellocPNG.h"
#include "engine/pdf/VellocDocument.h"
#include "engine/pdf/VellocOutline.h"
#include "engine/pdf/VellocPageTree.h"
#include "engine/pdf/VellocPainter.h"
#include "engine/pdf/VellocTextLayer.h"
#include "engine/support/VellocDate.h"
#include "engine/support/VellocError.h"
#include "engine/support/VellocFiles.h"
#include "engine/support/VellocStream.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string_view>
#include <thread>

namespace velloc {

namespace {

// The engine's own Producer and Creator text of a new document.
constexpr std::u16string_view EngineText = u"Velloc Library 8.13 (http://www.velloc.example/)";

// Handles are HandleBase plus a position in the handle list, which the low 27 bits hold.
constexpr int32_t HandleIndexMask = 0x07FFFFFF;

// Caller units per point: points, millimetres (127/360) and inches (1/72).
constexpr std::array<double, 3> UnitsFactors = {1.0, 127.0 / 360.0, 1.0 / 72.0};

// The only texts key 0 of SetDocumentInfo accepts, compared as whole UTF-16 strings, so "1.4 " or
// "1.40" is ignored.
constexpr std::array<std::u16string_view, 8> VersionTexts = {u"1.0", u"1.1", u"1.2", u"1.3",
                                                             u"1.4", u"1.5", u"1.6", u"1.7"};

// Information entries by key; key 0 is the version, which is not an entry.
constexpr std::array<std::string_view, 9> InfoEntryNames = {
    "", "Author", "Title", "Subject", "Keywords", "Creator", "Producer", "CreationDate", "ModDate"};
// Keys 7 and 8 (CreationDate, ModDate) can be read but not set; WriteToFile and MeasureWrittenSize
// overwrite ModDate themselves.
constexpr int32_t LastSettableInfoKey = 6;
constexpr int32_t LastInfoKey = 8;

// Values outside first..last count as first.
int32_t ClampOrFirst(int32_t value, int32_t first, int32_t last)
{
    // Out-of-range values fall to the first value rather than the nearer bound: ClampOrFirst(7, 0,
    // 5) gives 0, not 5.
    return value < first || value > last ? first : value;
}

// Each char becomes one UTF-16 code unit; it is used here only for the engine's date text.
std::u16string Widen(std::string_view ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// The file opened for reading while others may read it too; nullptr, with the reason, when
// there is no such file. Raises EVellocFileCreationError when it cannot be opened.
std::unique_ptr<TVellocWideFileStream> OpenImageFile(const std::u16string& fileName,
                                                     std::string& reason)
{
    // NOTE: FileExistsWide also refuses files last written before 1980 or after 2107, and
    // files unpacked with a zero time stamp are common; existence alone decides here.
    std::error_code error;
    // The error_code overload keeps a missing or unreadable path from throwing; the status follows
    // symbolic links, so a link to a regular file is accepted.
    const std::filesystem::file_status status =
        std::filesystem::status(WideToPath(fileName), error);
    if (fileName.empty() || !std::filesystem::exists(status) ||
        std::filesystem::is_directory(status)) {
        reason = "file not found";
        return nullptr;
    }
    // A FIFO or a device would block the read or never end; the stream refuses them as well,
    // should the name change its kind in between.
    if (!std::filesystem::is_regular_file(status)) {
        reason = NotRegularFileReason;
        return nullptr;
    }
    // The stream's constructor may throw EVellocFileCreationError; guarded then keeps that error's
    // Reason() as the message.
    return std::make_unique<TVellocWideFileStream>(fileName, FileModeReadShareRead);
}

// The facade counts frames from 1 and takes 0 (or less) for none.
TImageFrame FrameChoice(int32_t frame)
{
    // Facade frame 3 becomes frame index 2; frame 0 or negative gives nullopt, leaving the frame
    // to the reader's default.
    return frame >= 1 ? TImageFrame(static_cast<uint32_t>(frame - 1)) : std::nullopt;
}

} // namespace

// A failure here is only kept as the last error, since CreateDocument runs inside guarded.
TVelloc::TVelloc()
{
    // The first document gets the first handle and becomes current on page 1.
    CreateDocument();
}

TVelloc::~TVelloc() = default;

// Catch clauses are tried in order, so the file-creation error is matched before the general
// EVellocError and reports its Reason() text. The function is noexcept: nothing escapes to the
// caller, who only sees `failed` and the kept error.
template <class TResult, class TBody>
TResult TVelloc::guarded(TResult failed, TBody&& body) noexcept
{
    try {
        return body();
    } catch (const EVellocFileCreationError& error) {
        keepError(error.Code(), error.Reason().c_str());
    } catch (const EVellocError& error) {
        keepError(error.Code(), error.what());
    } catch (const std::bad_alloc&) {
        // Memory exhaustion is reported with its own code, so a caller can tell it from other
        // failures.
        keepError(TVellocErrorCode::OutOfMemory, "out of memory");
    } catch (const std::exception& error) {
        keepError(TVellocErrorCode::Unexpected, error.what());
    } catch (...) {
        keepError(TVellocErrorCode::Unexpected, "unexpected error");
    }
    return failed;
}

// Keeping the message may itself run out of memory; the code is then still kept and the message
// left empty, so the function can stay noexcept.
void TVelloc::keepError(TVellocErrorCode code, const char* message) noexcept
{
    m_LastErrorCode = static_cast<int32_t>(code);
    try {
        m_LastErrorMessage = message;
    } catch (...) {
        m_LastErrorMessage.clear();
    }
}

// With no current document this throws, and guarded turns it into an Unexpected error with a 0
// result.
TPDFDocument& TVelloc::document() const
{
    if (m_CurrentDocument == nullptr) {
        throw EVellocError(TVellocErrorCode::Unexpected, "no document");
    }
    return *m_CurrentDocument;
}

// The check runs before the push, so indices stay within 0 to HandleIndexMask: with size equal to
// the mask, one more handle still fits at index HandleIndexMask; beyond that the next call throws.
int32_t TVelloc::newHandle(THandleTarget target)
{
    if (m_Handles.size() > static_cast<size_t>(HandleIndexMask)) {
        throw EVellocError(TVellocErrorCode::Unexpected, "too many handles");
    }
    m_Handles.push_back(target);
    // The handle is HandleBase plus the index of the entry just pushed, so the first handle is
    // HandleBase itself.
    return HandleBase + static_cast<int32_t>(m_Handles.size() - 1);
}

const TVelloc::THandleTarget* TVelloc::targetOfHandle(int32_t handle) const
{
    // A value lacking any bit of HandleBase is not a handle; otherwise the low 27 bits give the
    // index, and an index past the list gives nullptr.
    if ((handle & HandleBase) != HandleBase) {
        return nullptr;
    }
    const auto index = static_cast<size_t>(handle & HandleIndexMask);
    return index < m_Handles.size() ? &m_Handles[index] : nullptr;
}

TPDFDocument* TVelloc::documentOfHandle(int32_t handle) const
{
    const THandleTarget* target = targetOfHandle(handle);
    // get_if yields nullptr when the handle names an image, so an image handle never selects a
    // document.
    TPDFDocument* const* found = target ? std::get_if<TPDFDocument*>(target) : nullptr;
    return found ? *found : nullptr;
}

// Divides by the units factor: 10 millimetres is 10 / (127/360), about 28.35 points, and 1 inch is
// 1 / (1/72) = 72 points.
double TVelloc::toPointsLength(double value) const
{
    return value / document().UnitsFactor();
}

double TVelloc::toPointsX(double x) const
{
    const double points = toPointsLength(x);
    const int32_t corner = document().OriginCorner();
    // Corners 2 and 3 measure x back from the page's width: on a 595-point page, x = 100 points
    // becomes 495.
    return corner == 2 || corner == 3 ? document().PageTree().PageWidth() - points : points;
}

double TVelloc::toPointsY(double y) const
{
    const double points = toPointsLength(y);
    const int32_t corner = document().OriginCorner();
    // Corners 1 and 2 measure y back from the page's height: on an 842-point page, y = 100 points
    // becomes 742.
    return corner == 1 || corner == 2 ? document().PageTree().PageHeight() - points : points;
}

int32_t TVelloc::CreateDocument()
{
    // Reset before the work so that a 0 result can be told apart from a failure by the error code.
    m_LastErrorCode = 0;
    return guarded(0, [&] {
        auto created = std::make_unique<TPDFDocument>();
        created->SetUpNewDocument();
        created->SetInfoEntry("Producer", std::u16string(EngineText));
        created->SetInfoEntry("Creator", std::u16string(EngineText));
        created->SetInfoEntry("CreationDate", Widen(CurrentDateText()));
        created->SetInfoEntry("ModDate", Widen(CurrentDateText()));
        created->PageTree().SelectPage(1);
        created->SetArchivalLevel(m_ArchivalLevel);
        // Room first, so that once the document is listed nothing can fail any more and a
        // failure never leaves a half-made document behind.
        m_Documents.reserve(m_Documents.size() + 1);
        m_Handles.reserve(m_Handles.size() + 1);
        // Repeats newHandle's limit here so that newHandle cannot throw once the document is owned
        // by m_Documents.
        if (m_Handles.size() > static_cast<size_t>(HandleIndexMask)) {
            throw EVellocError(TVellocErrorCode::Unexpected, "too many handles");
        }
        // m_Documents owns the document; the handle list holds only a raw pointer to it, which
        // stays valid while the unique_ptr lives.
        TPDFDocument* added = m_Documents.emplace_back(std::move(created)).get();
        const int32_t handle = newHandle(added);
        SelectDocument(handle);
        return handle;
    });
}

// Runs outside guarded: an unknown handle, or one naming an image, returns 0 and leaves the
// current document and image as they were.
int32_t TVelloc::SelectDocument(int32_t handle)
{
    TPDFDocument* selected = documentOfHandle(handle);
    if (selected == nullptr) {
        return 0;
    }
    m_CurrentDocument = selected;
    // The current image is taken from the selected document, so an image from the previously
    // selected document is not left current.
    m_CurrentImage = selected->ImageAt(0);
    return 1;
}

int32_t TVelloc::SetOpeningView(int32_t mode)
{
    // Modes outside 0..5 become 0; the result is 1 only if the document accepts the mode.
    return guarded(0, [&] { return document().SetPageMode(ClampOrFirst(mode, 0, 5)) ? 1 : 0; });
}

int32_t TVelloc::SetDocumentInfo(int32_t key, const std::u16string& text)
{
    m_LastErrorCode = 0;
    return guarded(0, [&] {
        // A bad key sets InfoKey and returns 0 without an exception, so m_LastErrorMessage keeps
        // whatever it held before.
        if (key < 0 || key > LastSettableInfoKey) {
            m_LastErrorCode = static_cast<int32_t>(TVellocErrorCode::InfoKey);
            return 0;
        }
        TPDFDocument& current = document();
        if (key == 0) {
            // Only the eight known versions are taken; any other text changes nothing.
            if (std::find(VersionTexts.begin(), VersionTexts.end(), text) != VersionTexts.end()) {
                current.SetVersion(std::string(text.begin(), text.end()));
            }
        } else {
            // Only archival documents limit entry length, measured as the entry will be written,
            // not in UTF-16 units.
            if (current.ArchivalLevel() > 0 && InfoEntryWrittenSize(text) > ArchivalStringLimit) {
                throw EVellocError(TVellocErrorCode::Archival,
                                   "the " + std::string(InfoEntryNames[static_cast<size_t>(key)]) +
                                       " entry is longer than the " +
                                       std::to_string(ArchivalStringLimit) +
                                       " bytes an archival (PDF/A) file allows");
            }
            current.SetInfoEntry(InfoEntryNames[static_cast<size_t>(key)], text);
        }
        // The result is 1 only when the value reads back unchanged; an unknown version text leaves
        // the old version in place and so returns 0.
        return GetDocumentInfo(key) == text ? 1 : 0;
    });
}

std::u16string TVelloc::GetDocumentInfo(int32_t key)
{
    m_LastErrorCode = 0;
    return guarded(std::u16string(), [&] {
        std::u16string text;
        if (key == 0) {
            // Version bytes above 126 read back as U+FFFD, so only plain ASCII versions compare
            // equal in SetDocumentInfo.
            for (const char byte : document().Version()) {
                const auto value = static_cast<unsigned char>(byte);
                text += value > 126 ? u'\uFFFD' : static_cast<char16_t>(value);
            }
        } else if (key >= 1 && key <= LastInfoKey) {
            text = document().GetInfoEntry(InfoEntryNames[static_cast<size_t>(key)]);
        }
        return text;
    });
}

int32_t TVelloc::SetUnits(int32_t units)
{
    return guarded(0, [&] {
        // Units outside 0..2 fall back to points.
        document().SetUnitsFactor(UnitsFactors[static_cast<size_t>(ClampOrFirst(units, 0, 2))]);
        return 1;
    });
}

int32_t TVelloc::SetOriginCorner(int32_t corner)
{
    return guarded(0, [&] {
        // Corners outside 0..3 fall back to corner 0.
        document().SetOriginCorner(ClampOrFirst(corner, 0, 3));
        return 1;
    });
}

int32_t TVelloc::InsertPages(int32_t position, int32_t count)
{
    return guarded(0, [&] {
        // Counts outside 1..9999 are refused before the page tree is touched.
        if (count < 1 || count > 9999) {
            return 0;
        }
        TPDFPageTree& pages = document().PageTree();
        const int32_t before = pages.PageCount();
        const double width = pages.PageWidth();
        const double height = pages.PageHeight();
        // New pages take the page tree's current width and height.
        pages.AddPages(position, count, width, height);
        const int32_t after = pages.PageCount();
        // The subtraction is done in 64 bits so that it cannot overflow; from 3 pages, inserting 2
        // returns 5, and any other difference returns 0.
        return int64_t{after} - before == count ? after : 0;
    });
}

int32_t TVelloc::ChoosePage(int32_t page)
{
    return guarded(0, [&] {
        TPDFPageTree& pages = document().PageTree();
        pages.SelectPage(page);
        // A page number the tree will not select leaves another page current, and the call returns
        // 0.
        return pages.CurrentPage() == page ? 1 : 0;
    });
}

int32_t TVelloc::SetPageSize(double width, double height)
{
    return guarded(0, [&] {
        TPDFDocument& current = document();
        TPDFPageTree& pages = current.PageTree();
        const double widthPt = width / current.UnitsFactor();
        const double heightPt = height / current.UnitsFactor();
        // The archival size check runs before anything changes, so a refused size leaves the page
        // as it was.
        if (current.ArchivalLevel() > 0) {
            if (const std::string problem = ArchivalPageSizeProblem(widthPt, heightPt);
                !problem.empty()) {
                throw EVellocError(TVellocErrorCode::Archival, problem);
            }
        }
        const double oldWidthPt = pages.PageWidth();
        const double oldHeightPt = pages.PageHeight();
        pages.SetPageWidth(widthPt);
        pages.SetPageHeight(heightPt);
        // The tree may adjust or refuse a value; if either side reads back different, both old
        // sizes are put back and 0 is returned.
        if (pages.PageWidth() == widthPt && pages.PageHeight() == heightPt) {
            return 1;
        }
        pages.SetPageWidth(oldWidthPt);
        pages.SetPageHeight(oldHeightPt);
        return 0;
    });
}

int32_t TVelloc::LoadImageFile(const std::u16string& fileName, int32_t option, int32_t frame)
{
    // Only the message and warnings are cleared; m_LastErrorCode keeps its earlier value unless
    // this load fails with an exception.
    m_LastErrorMessage.clear();
    m_LastWarnings.clear();
    return guarded(0, [&] {
        TPDFDocument& current = document();
        std::string reason;
        TPDFImage* image = nullptr;
        // Only PNG files are read ahead, and they have one frame.
        const auto prepared = frame <= 1 ? takePrepared(fileName, option) : nullptr;
        if (prepared) {
            image = current.AddImageFromPNGReader(*prepared, option, &reason, &m_LastWarnings);
        } else {
            const auto stream = OpenImageFile(fileName, reason);
            image = stream
                        ? current.AddImageFromStream(*stream, option, current.ImageCompression(),
                                                     &reason, &m_LastWarnings, FrameChoice(frame))
                        : nullptr;
        }
        // Both paths end here, with `reason` holding why image is nullptr when it is.
        return adoptLoaded(image, reason);
    });
}

int32_t TVelloc::LoadImageStream(TVellocStream& stream, int32_t option, int32_t frame)
{
    m_LastErrorMessage.clear();
    m_LastWarnings.clear();
    return guarded(0, [&] {
        TPDFDocument& current = document();
        std::string reason;
        TPDFImage* image = current.AddImageFromStream(stream, option, current.ImageCompression(),
                                                      &reason, &m_LastWarnings, FrameChoice(frame));
        return adoptLoaded(image, reason);
    });
}

int32_t TVelloc::adoptLoaded(TPDFImage* image, const std::string& reason)
{
    // A failure without an exception keeps the reader's reason as the message and returns 0.
    if (image == nullptr) {
        m_LastErrorMessage = reason;
        return 0;
    }
    TPDFDocument& current = document();
    // Texts compare byte by byte, which orders "1.0" to "1.7" as versions.
    if (image->NeedsPDF15() && current.Version() < "1.5") {
        current.SetVersion("1.5");
    }
    // A new image was never handed out: a search of every handle per load would make documents
    // of many images quadratic.
    const int32_t handle = newHandle(image);
    // Each successful load replaces the current image, so PlaceImage draws the most recent one.
    m_CurrentImage = image;
    return handle;
}

int32_t TVelloc::SetCompactImages(int32_t compact)
{
    return guarded(0, [&] {
        document().SetCompactImages(compact != 0);
        return 1;
    });
}

int32_t TVelloc::SetArchival(int32_t level)
{
    return guarded(0, [&] {
        if (!document().SetArchivalLevel(level)) {
            return 0;
        }
        // The level is kept only when the document accepts it, and CreateDocument applies it to
        // documents made later.
        m_ArchivalLevel = level;
        return 1;
    });
}

int32_t TVelloc::SetImageJobs(int32_t jobs)
{
    return guarded(0, [&] {
        // Dropping the prefetcher makes the next QueueImageFile build one with the new job count.
        m_Prefetcher.reset();
        m_ImageJobs = jobs;
        return 1;
    });
}

int32_t TVelloc::QueueImageFile(const std::u16string& fileName, int32_t option)
{
    return guarded(0, [&] {
        const unsigned jobs = m_ImageJobs > 0 ? static_cast<unsigned>(m_ImageJobs)
                                              : std::max(std::thread::hardware_concurrency(), 1u);
        // With fewer than 2 jobs nothing is queued and 0 is returned; LoadImageFile then reads the
        // file itself.
        if (jobs < 2) {
            return 0;
        }
        if (!m_Prefetcher) {
            m_Prefetcher = std::make_unique<TImagePrefetcher>(jobs);
        }
        m_Prefetcher->Queue(fileName, prefetchSettings(option));
        return 1;
    });
}

TPrefetchSettings TVelloc::prefetchSettings(int32_t option)
{
    TPDFDocument& current = document();
    // The same settings are built at queue time and again at load time, so a change to the swap
    // file or the compact setting in between reaches Take.
    return {option, current.SwapFile(), current.CompactImages()};
}

std::unique_ptr<TPNGReader> TVelloc::takePrepared(const std::u16string& fileName, int32_t option)
{
    return m_Prefetcher ? m_Prefetcher->Take(fileName, prefetchSettings(option)) : nullptr;
}

int32_t TVelloc::CheckImageFile(const std::u16string& fileName, int32_t option, int32_t frame)
{
    m_LastErrorMessage.clear();
    return guarded(0, [&] {
        std::string reason;
        const auto stream = OpenImageFile(fileName, reason);
        // The file is checked without adding anything to the document; an archival level above 0
        // makes the check stricter.
        if (!stream || !velloc::CheckImageStream(*stream, option, reason, FrameChoice(frame),
                                                 m_ArchivalLevel > 0)) {
            m_LastErrorMessage = reason;
            return 0;
        }
        return 1;
    });
}

int32_t TVelloc::CheckImageStream(TVellocStream& stream, int32_t option, int32_t frame)
{
    m_LastErrorMessage.clear();
    return guarded(0, [&] {
        std::string reason;
        if (!velloc::CheckImageStream(stream, option, reason, FrameChoice(frame),
                                      m_ArchivalLevel > 0)) {
            m_LastErrorMessage = reason;
            return 0;
        }
        return 1;
    });
}

int32_t TVelloc::ImageFrameCount(const std::u16string& fileName)
{
    m_LastErrorMessage.clear();
    return guarded(0, [&] {
        std::string reason;
        const auto stream = OpenImageFile(fileName, reason);
        if (!stream) {
            m_LastErrorMessage = reason;
            return 0;
        }
        return static_cast<int32_t>(
            std::min<uint32_t>(CountImageFrames(*stream), std::numeric_limits<int32_t>::max()));
    });
}

int32_t TVelloc::SetFillRGB(double red, double green, double blue)
{
    return guarded(0, [&] {
        document().PageTree().Painter().SetFillColor(red, green, blue);
        return 1;
    });
}

int32_t TVelloc::PaintBox(double left, double top, double width, double height, int32_t mode)
{
    return guarded(0, [&] {
        // Modes 1 and 2 fill, 0 and 2 outline; any other mode only ends the path.
        const bool fill = mode == 1 || mode == 2;
        const bool stroke = mode == 0 || mode == 2;
        document().PageTree().Painter().DrawBox(fill, stroke, toPointsX(left), toPointsY(top),
                                                toPointsLength(width), toPointsLength(height));
        return 1;
    });
}

int32_t TVelloc::PlaceImage(double left, double top, double width, double height)
{
    // Orientation 1 draws the image as it is stored.
    return PlaceImageOriented(left, top, width, height, 1);
}

int32_t TVelloc::PlaceImageOriented(double left, double top, double width, double height,
                                    int32_t orientation)
{
    return guarded(0, [&] {
        // Nothing is drawn without a current image or with an orientation outside 1..8.
        if (m_CurrentImage == nullptr || orientation < 1 || orientation > 8) {
            return 0;
        }
        TPDFPageTree& pages = document().PageTree();
        // The image is registered with the page tree before it is drawn, so the drawing refers to
        // a known image.
        pages.RegisterImage(*m_CurrentImage);
        pages.Painter().DrawImage(*m_CurrentImage, toPointsX(left), toPointsY(top),
                                  toPointsLength(width), toPointsLength(height), orientation);
        return 1;
    });
}

int32_t TVelloc::SetImageClip(double left, double top, double width, double height)
{
    return guarded(0, [&] {
        TPDFPainter& painter = document().PageTree().Painter();
        // The negated comparisons also catch NaN sizes, which clear the clip instead of setting
        // it.
        if (!(width > 0) || !(height > 0)) {
            painter.ClearImageClip();
        } else {
            painter.SetImageClip(toPointsX(left), toPointsY(top), toPointsLength(width),
                                 toPointsLength(height));
        }
        return 1;
    });
}

int32_t TVelloc::PlaceInvisibleText(const std::vector<TTextWord>& words)
{
    m_LastErrorCode = 0;
    m_LastErrorMessage.clear();
    return guarded(0, [&] {
        std::vector<TTextWord> placed;
        placed.reserve(words.size());
        // Positions go through the origin-corner conversion; width and size go through length
        // conversion only.
        for (const TTextWord& word : words) {
            placed.push_back({word.Text, toPointsX(word.Left), toPointsY(word.Baseline),
                              toPointsLength(word.Width), toPointsLength(word.Size)});
        }
        PlaceInvisibleWords(document(), placed);
        return 1;
    });
}

int32_t TVelloc::SetOutline(const std::vector<TOutlineItem>& items)
{
    m_LastErrorCode = 0;
    m_LastErrorMessage.clear();
    return guarded(0, [&] {
        AddOutline(document(), items);
        return 1;
    });
}

int32_t TVelloc::WriteToFile(const std::u16string& fileName)
{
    m_LastErrorCode = 0;
    m_LastErrorMessage.clear();
    return guarded(0, [&] {
        TPDFDocument& current = document();
        // Each write stamps ModDate with the current time, overwriting any value read earlier.
        current.SetInfoEntry("ModDate", Widen(CurrentDateText()));
        if (!current.SaveToFile(fileName)) {
            m_LastErrorMessage = current.LastSaveError();
            return 0;
        }
        return 1;
    });
}

namespace {

// Takes every byte and keeps only their count.
class TCountingStream final : public TVellocStream
{
  public:
    int64_t Read(void*, int64_t) override { return 0; }
    // Position advances by each write and the size keeps the highest position reached, so seeking
    // back and overwriting does not grow the count.
    int64_t Write(const void*, int64_t count) override
    {
        m_Position += count;
        m_Size = std::max(m_Size, m_Position);
        return count;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override
    {
        const int64_t base = origin == TSeekOrigin::Start     ? 0
                             : origin == TSeekOrigin::Current ? m_Position
                                                              : m_Size;
        // A seek before the start stops at 0; End is taken from the largest size written.
        m_Position = std::max<int64_t>(base + offset, 0);
        return m_Position;
    }
    int64_t Counted() const { return m_Size; }

  private:
    int64_t m_Position = 0;
    int64_t m_Size = 0;
};

} // namespace

int64_t TVelloc::MeasureWrittenSize()
{
    // Runs the full writer into a stream that only counts, giving the byte count WriteToFile would
    // produce, or 0 when writing fails.
    return guarded(int64_t{0}, [&] {
        TPDFDocument& current = document();
        // The modification date is set as WriteToFile sets it, so that its length counts.
        current.SetInfoEntry("ModDate", Widen(CurrentDateText()));
        TCountingStream counter;
        return WriteDocument(current, counter) ? counter.Counted() : int64_t{0};
    });
}

int32_t TVelloc::PageCount()
{
    // Returns 0 when there is no current document.
    return guarded(0, [&] { return document().PageCount(); });
}

} // namespace velloc
