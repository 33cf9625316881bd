#include "workers/ReadingImagesProcess.h"

#include "core/ImageFiles.h"
#include "core/ImageMeasure.h"
#include "core/ReadingTexts.h"

#include <FreeImage.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace pagewell {

namespace {

struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

// The size of a regular file that can be opened for reading. A FIFO or device named like an
// image is refused before anything could block on it.
std::optional<uint64_t> readableFileSize(const QByteArray& name)
{
    const int descriptor = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    struct stat status = {};
    const bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    ::close(descriptor);
    if (!regular) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(status.st_size);
}

QString fromStd(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

std::optional<TImageRow> ReadImageRow(const QString& fileName)
{
    const QByteArray name = fileName.toUtf8();
    const std::optional<uint64_t> size = readableFileSize(name);
    if (!size) {
        return std::nullopt;
    }
    TImageRow row;
    row.FileName = fileName;
    row.FileSize = fromStd(FileSizeText(*size));
    const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name.constData(), 0);
    FreeImageBitmap bitmap;
    if (format != FIF_UNKNOWN) {
        bitmap.reset(FreeImage_Load(format, name.constData(), 0));
    }
    // FreeImage answers 0 for every property of a missing image.
    FIBITMAP* image = bitmap.get();
    row.Dimensions = fromStd(DimensionsText(FreeImage_GetWidth(image), FreeImage_GetHeight(image)));
    row.Resolution = fromStd(
        ResolutionText(FreeImage_GetDotsPerMeterX(image), FreeImage_GetDotsPerMeterY(image)));
    return row;
}

TReadingImagesProcess::TReadingImagesProcess(const QStringList& fileNames, QObject* window,
                                             TReadingWindow& steps)
    : m_FileNames(fileNames), m_Window(window), m_Steps(steps)
{
}

void TReadingImagesProcess::step(const std::function<void()>& step)
{
    RunOnWindowThread(m_Window, step);
}

void TReadingImagesProcess::run()
{
    QuietTiffMessages();
    ReadingRunning = true;
    step([this] { m_Steps.EnterBusyState(TBusyVariant::Reading); });
    step([this] { m_Steps.SuspendListRepaint(true); });
    const auto count = static_cast<int32_t>(m_FileNames.size());
    for (int32_t index = 0; index < count; ++index) {
        const QString& name = m_FileNames[index];
        if (isInterruptionRequested()) {
            continue;
        }
        step([&] { m_Steps.ShowReadingProgress(index, count, name); });
        const TImageFileContent content = ClassifyImageFile(name.toStdString());
        const std::optional<TImageRow> row =
            content == TImageFileContent::Image ? ReadImageRow(name) : std::nullopt;
        if (row) {
            step([&] { m_Steps.AddImageRow(*row); });
        } else {
            const TPassedOverFile passed{name, content == TImageFileContent::NotImage
                                                   ? TPassOverReason::NotAnImage
                                                   : TPassOverReason::Unreadable};
            step([&] { m_Steps.PassOverFile(passed); });
        }
    }
    step([this] { m_Steps.SuspendListRepaint(false); });
    step([this] { m_Steps.LeaveBusyState(TBusyVariant::Reading); });
    step([this] { m_Steps.RefreshPreviewHint(); });
    ReadingRunning = false;
}

} // namespace pagewell
