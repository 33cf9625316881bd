#include "core/ConversionEngine.h"

#include "core/DecodeHelper.h"
#include "engine/Velloc0813.h"
#include "engine/images/VellocBitmap.h"

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace pagewell {

namespace {

// The facade's load option that gives a PNG file's colours with its alpha as a soft mask;
// files of other formats take no option once their frame is named.
constexpr int32_t ColourAndSoftMask = 6;

// The facade counts frames from 1; naming the frame of every file, one-page TIFF files
// included, leaves the choice of the page to no option.
int32_t FacadeFrame(const TPageSource& source)
{
    return static_cast<int32_t>(std::min<uint32_t>(source.Frame, INT32_MAX - 1)) + 1;
}

class TVellocConversionEngine final : public TConversionEngine
{
  public:
    int32_t CreateDocument() override { return m_Velloc.CreateDocument(); }
    int32_t SetOpeningView(int32_t mode) override { return m_Velloc.SetOpeningView(mode); }
    int32_t SetDocumentInfo(int32_t key, const std::u16string& text) override
    {
        return m_Velloc.SetDocumentInfo(key, text);
    }
    int32_t SetUnits(int32_t units) override { return m_Velloc.SetUnits(units); }
    int32_t SetOriginCorner(int32_t corner) override { return m_Velloc.SetOriginCorner(corner); }
    int32_t InsertPages(int32_t position, int32_t count) override
    {
        return m_Velloc.InsertPages(position, count);
    }
    int32_t ChoosePage(int32_t page) override { return m_Velloc.ChoosePage(page); }
    int32_t SetPageSize(double width, double height) override
    {
        return m_Velloc.SetPageSize(width, height);
    }
    bool CheckImageFile(const TPageSource& source) override
    {
        return m_Velloc.CheckImageFile(source.File, ColourAndSoftMask, FacadeFrame(source)) != 0;
    }
    bool CheckImageStream(const TPageSource& source, velloc::TVellocStream& file) override
    {
        return m_Velloc.CheckImageStream(file, ColourAndSoftMask, FacadeFrame(source)) != 0;
    }
    bool LoadImageFile(const TPageSource& source) override
    {
        return m_Velloc.LoadImageFile(source.File, ColourAndSoftMask, FacadeFrame(source)) != 0;
    }
    bool LoadImageStream(const TPageSource& source, velloc::TVellocStream& file) override
    {
        return m_Velloc.LoadImageStream(file, ColourAndSoftMask, FacadeFrame(source)) != 0;
    }
    int32_t SetFillRGB(double red, double green, double blue) override
    {
        return m_Velloc.SetFillRGB(red, green, blue);
    }
    int32_t PaintBox(double left, double top, double width, double height, int32_t mode) override
    {
        return m_Velloc.PaintBox(left, top, width, height, mode);
    }
    int32_t PlaceImage(double left, double top, double width, double height) override
    {
        return m_Velloc.PlaceImage(left, top, width, height);
    }
    int32_t PlaceImageOriented(double left, double top, double width, double height,
                               int32_t orientation) override
    {
        return m_Velloc.PlaceImageOriented(left, top, width, height, orientation);
    }
    int32_t SetImageClip(double left, double top, double width, double height) override
    {
        return m_Velloc.SetImageClip(left, top, width, height);
    }
    int32_t WriteToFile(const std::u16string& fileName) override
    {
        return m_Velloc.WriteToFile(fileName);
    }
    int64_t MeasureOutputSize() override { return m_Velloc.MeasureWrittenSize(); }
    int32_t SetCompactImages(bool compact) override
    {
        return m_Velloc.SetCompactImages(compact ? 1 : 0);
    }
    int32_t SetImageJobs(int32_t jobs) override { return m_Velloc.SetImageJobs(jobs); }
    bool QueueImageFile(const TPageSource& source) override
    {
        // Only PNG files are read ahead, and a PNG file holds one picture.
        return source.FrameCount == 1 && m_Velloc.QueueImageFile(source.File, ColourAndSoftMask);
    }
    std::string LastErrorMessage() const override { return m_Velloc.LastErrorMessage(); }
    std::vector<std::string> LastWarnings() const override { return m_Velloc.LastWarnings(); }

  private:
    velloc::TVelloc0813 m_Velloc;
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

} // namespace

void InstallBitmapFileDecoder()
{
    static std::once_flag once;
    std::call_once(once, [] { velloc::SetBitmapFileDecoder(DecodeWithHelper); });
}

std::unique_ptr<TConversionEngine> MakeVellocEngine()
{
    InstallBitmapFileDecoder();
    return std::make_unique<TVellocConversionEngine>();
}

} // namespace pagewell
