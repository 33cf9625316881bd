#ifndef PAGEWELL_CONVERSION_ENGINE_H
#define PAGEWELL_CONVERSION_ENGINE_H

#include "core/PageSource.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velloc {
class TVellocStream;
}

namespace pagewell {

// The facade operations a conversion makes, with the facade's arguments and integer results.
// The run reaches the PDF engine only through this, so tests can watch the calls it makes.
class TConversionEngine
{
  public:
    virtual ~TConversionEngine() = default;

    virtual int32_t CreateDocument() = 0;
    virtual int32_t SetOpeningView(int32_t mode) = 0;
    virtual int32_t SetDocumentInfo(int32_t key, const std::u16string& text) = 0;
    virtual int32_t SetUnits(int32_t units) = 0;
    virtual int32_t SetOriginCorner(int32_t corner) = 0;
    virtual int32_t InsertPages(int32_t position, int32_t count) = 0;
    virtual int32_t ChoosePage(int32_t page) = 0;
    virtual int32_t SetPageSize(double width, double height) = 0;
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
    virtual int32_t SetFillRGB(double red, double green, double blue) = 0;
    virtual int32_t PaintBox(double left, double top, double width, double height,
                             int32_t mode) = 0;
    virtual int32_t PlaceImage(double left, double top, double width, double height) = 0;
    virtual int32_t PlaceImageOriented(double left, double top, double width, double height,
                                       int32_t orientation) = 0;
    virtual int32_t SetImageClip(double left, double top, double width, double height) = 0;
    virtual int32_t WriteToFile(const std::u16string& fileName) = 0;
    // Decoded planes deflated with PNG row predictors (smaller files); off by default.
    virtual int32_t SetCompactImages(bool /*compact*/) { return 1; }
    // Threads that read and decode announced files ahead; 0 takes one per core, 1 none.
    virtual int32_t SetImageJobs(int32_t /*jobs*/) { return 1; }
    // Announces the pictures LoadImageFile will be asked for, in order, so they can be read
    // ahead; false when the picture will simply be read by its load.
    virtual bool QueueImageFile(const TPageSource& /*source*/) { return false; }
    // Why the last CheckImageFile, LoadImageFile or WriteToFile failed.
    virtual std::string LastErrorMessage() const = 0;
    // The bytes WriteToFile would write now, counted without writing; 0 when unknown.
    virtual int64_t MeasureOutputSize() { return 0; }
    // The damage the last LoadImageFile found in its file, also when it loaded; none by default.
    virtual std::vector<std::string> LastWarnings() const { return {}; }
};

// Has the engine decode BMP files and whole TIFF pages with the image reader process
// (pagewell-decode); once for the process, whoever calls it first. MakeVellocEngine does it.
void InstallBitmapFileDecoder();

// A new Velloc facade (TVelloc0813) behind the interface.
std::unique_ptr<TConversionEngine> MakeVellocEngine();

} // namespace pagewell

#endif
