#include "core/ConversionEngine.h"

#include "core/DecodeHelper.h"
#include "engine/Velloc0813.h"
#include "engine/images/VellocBitmap.h"
#include "engine/images/VellocDecodedPicture.h"
#include "engine/images/VellocJPX.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>

namespace pagewell {

namespace {

// The facade's load option that gives a PNG file's colours with its alpha as a soft mask;
// files of other formats take no option once their frame is named.
constexpr int32_t ColourAndSoftMask = 6;

// The facade counts frames from 1; naming the frame of every file, one-page TIFF files
// included, leaves the choice of the page to no option. Its frame 0 is an animated PNG
// file's own image.
int32_t FacadeFrame(const TPageSource& source)
{
    if (source.DefaultPicture) {
        return 0;
    }
    return static_cast<int32_t>(std::min<uint32_t>(source.Frame, INT32_MAX - 1)) + 1;
}

template <class TEnum> int32_t FacadeValue(TEnum value)
{
    return static_cast<int32_t>(value);
}

class TVellocConversionEngine final : public TConversionEngine
{
  public:
    bool CreateDocument() override
    {
        return step([&] { return m_Velloc.CreateDocument(); });
    }
    bool SetOpeningView(TOpeningView view) override
    {
        return step([&] { return m_Velloc.SetOpeningView(FacadeValue(view)); });
    }
    bool SetDocumentInfo(TDocumentInfoKey key, const std::u16string& text) override
    {
        return step([&] { return m_Velloc.SetDocumentInfo(FacadeValue(key), text); });
    }
    bool SetUnits(TLengthUnit unit) override
    {
        return step([&] { return m_Velloc.SetUnits(FacadeValue(unit)); });
    }
    bool SetOriginCorner(TOriginCorner corner) override
    {
        return step([&] { return m_Velloc.SetOriginCorner(FacadeValue(corner)); });
    }
    bool InsertPages(int32_t position, int32_t count) override
    {
        return step([&] { return m_Velloc.InsertPages(position, count); });
    }
    bool ChoosePage(int32_t page) override
    {
        return step([&] { return m_Velloc.ChoosePage(page); });
    }
    bool SetPageSize(double width, double height) override
    {
        return step([&] { return m_Velloc.SetPageSize(width, height); });
    }
    bool CheckImageFile(const TPageSource& source) override
    {
        return ownReasonStep([&] {
            return m_Velloc.CheckImageFile(source.File, ColourAndSoftMask, FacadeFrame(source));
        });
    }
    bool CheckImageStream(const TPageSource& source, velloc::TVellocStream& file) override
    {
        return ownReasonStep([&] {
            return m_Velloc.CheckImageStream(file, ColourAndSoftMask, FacadeFrame(source));
        });
    }
    bool LoadImageFile(const TPageSource& source) override
    {
        return ownReasonStep([&] {
            return m_Velloc.LoadImageFile(source.File, ColourAndSoftMask, FacadeFrame(source));
        });
    }
    bool LoadImageStream(const TPageSource& source, velloc::TVellocStream& file) override
    {
        return ownReasonStep(
            [&] { return m_Velloc.LoadImageStream(file, ColourAndSoftMask, FacadeFrame(source)); });
    }
    bool SetFillRGB(double red, double green, double blue) override
    {
        return step([&] { return m_Velloc.SetFillRGB(red, green, blue); });
    }
    bool PaintBox(double left, double top, double width, double height, TPaintMode mode) override
    {
        return step([&] { return m_Velloc.PaintBox(left, top, width, height, FacadeValue(mode)); });
    }
    bool PlaceImage(double left, double top, double width, double height) override
    {
        return step([&] { return m_Velloc.PlaceImage(left, top, width, height); });
    }
    bool PlaceImageOriented(double left, double top, double width, double height,
                            int32_t orientation) override
    {
        return step(
            [&] { return m_Velloc.PlaceImageOriented(left, top, width, height, orientation); });
    }
    bool SetImageClip(double left, double top, double width, double height) override
    {
        return step([&] { return m_Velloc.SetImageClip(left, top, width, height); });
    }
    bool PlaceInvisibleText(const std::vector<velloc::TTextWord>& words) override
    {
        return step([&] { return m_Velloc.PlaceInvisibleText(words); });
    }
    bool SetOutline(const std::vector<velloc::TOutlineItem>& items) override
    {
        return ownReasonStep([&] { return m_Velloc.SetOutline(items); });
    }
    bool WriteToFile(const std::u16string& fileName) override
    {
        return ownReasonStep([&] { return m_Velloc.WriteToFile(fileName); });
    }
    int64_t MeasureOutputSize() override { return m_Velloc.MeasureWrittenSize(); }
    bool SetCompactImages(bool compact) override
    {
        return step([&] { return m_Velloc.SetCompactImages(compact ? 1 : 0); });
    }
    bool SetArchival(TArchival archival) override
    {
        return step([&] { return m_Velloc.SetArchival(FacadeValue(archival)); });
    }
    bool SetImageJobs(int32_t jobs) override
    {
        return step([&] { return m_Velloc.SetImageJobs(jobs); });
    }
    bool QueueImageFile(const TPageSource& source) override
    {
        // Only PNG files are read ahead, and a PNG file holds one picture.
        return source.FrameCount == 1 &&
               m_Velloc.QueueImageFile(source.File, ColourAndSoftMask) != 0;
    }
    std::string LastErrorMessage() const override { return m_LastError; }
    std::vector<std::string> LastWarnings() const override { return m_Velloc.LastWarnings(); }

  private:
    // The facade keeps its reason until an operation gives a new one, and most operations that
    // simply refuse give none: a reason is the operation's own only when it changed during the
    // call.
    template <class TCall> bool step(TCall&& call)
    {
        const std::string before = m_Velloc.LastErrorMessage();
        const bool done = call() != 0;
        const std::string& after = m_Velloc.LastErrorMessage();
        m_LastError = done || after == before ? std::string() : after;
        return done;
    }

    // Checks, loads and writes clear the reason first, so the one they leave is theirs even
    // when an earlier file failed for the same reason.
    template <class TCall> bool ownReasonStep(TCall&& call)
    {
        const bool done = call() != 0;
        m_LastError = done ? std::string() : m_Velloc.LastErrorMessage();
        return done;
    }

    velloc::TVelloc0813 m_Velloc;
    std::string m_LastError;
};

// Each call, from whichever thread of the engine, borrows an idle helper of the pool.
bool DecodeWithHelper(std::string_view file, velloc::TBitmapFileKind kind,
                      velloc::TVellocBitmap& bitmap, std::string& reason)
{
    const TDecodeHelperLease helper;
    TDecoded<velloc::TVellocBitmap> decoded = helper->DecodeBitmap(file, kind);
    if (!decoded.Done()) {
        reason = std::move(decoded.Reason);
        return false;
    }
    bitmap = std::move(decoded.Value);
    return true;
}

bool DecodePictureWithHelper(std::string_view file, std::optional<uint32_t> frame,
                             velloc::TDecodedPicture& picture, std::string& reason)
{
    const TDecodeHelperLease helper;
    TDecoded<velloc::TDecodedPicture> decoded = helper->DecodePicture(file, frame.value_or(0));
    if (!decoded.Done()) {
        reason = std::move(decoded.Reason);
        return false;
    }
    picture = std::move(decoded.Value);
    return true;
}

bool CheckJPEG2000WithHelper(std::string_view file, velloc::TJPXReaderHeader& header,
                             std::string& reason)
{
    const TDecodeHelperLease helper;
    TDecoded<velloc::TJPXReaderHeader> checked = helper->CheckJPEG2000(file);
    if (!checked.Done()) {
        reason = std::move(checked.Reason);
        return false;
    }
    header = checked.Value;
    return true;
}

} // namespace

std::string ArchivalName(TArchival archival)
{
    switch (archival) {
    case TArchival::PdfA2b:
        return "PDF/A-2b";
    case TArchival::PdfA2u:
        return "PDF/A-2u";
    default:
        return {};
    }
}

void InstallBitmapFileDecoder()
{
    static std::once_flag once;
    std::call_once(once, [] {
        velloc::SetBitmapFileDecoder(DecodeWithHelper);
        velloc::SetJPXHeaderChecker(CheckJPEG2000WithHelper);
        velloc::SetPictureFileDecoder(DecodePictureWithHelper);
    });
}

std::unique_ptr<TConversionEngine> MakeVellocEngine()
{
    InstallBitmapFileDecoder();
    return std::make_unique<TVellocConversionEngine>();
}

} // namespace pagewell
