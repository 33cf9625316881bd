#include "workers/ReadingImagesProcess.h"

#include "core/HeaderMeasure.h"
#include "core/ImageFiles.h"
#include "core/ImageMeasure.h"
#include "core/ReadingTexts.h"
#include "engine/images/VellocImage.h"
#include "engine/support/VellocFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <memory>

namespace pagewell {

namespace {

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

std::optional<TImageRow> ReadImageRow(const QString& fileName, TPassOverReason* passOver)
{
    std::vector<TImageRow> rows = ReadImageRows(fileName, passOver);
    if (rows.empty()) {
        return std::nullopt;
    }
    return std::move(rows.front());
}

std::vector<TImageRow> ReadImageRows(const QString& fileName, TPassOverReason* passOver)
{
    const QByteArray name = fileName.toUtf8();
    const std::optional<uint64_t> size = readableFileSize(name);
    if (!size) {
        if (passOver != nullptr) {
            *passOver = TPassOverReason::Unreadable;
        }
        return {};
    }
    // One opening counts the pictures and measures those of a file of several.
    std::unique_ptr<velloc::TVellocStream> file;
    try {
        file = std::make_unique<velloc::TVellocWideFileStream>(fileName.toStdU16String(),
                                                               velloc::FileModeReadShareRead);
    } catch (const std::exception&) {
        // The image reader names the file as unreadable below.
    }
    const uint32_t count = file ? velloc::CountImageFrames(*file) : 0;
    const std::vector<TPageSource> sources =
        PageSourcesFor(fileName.toStdU16String(), count, TFrameSelection::AllFrames);
    std::vector<TImageRow> rows;
    for (const TPageSource& source : sources) {
        // A file of one picture is measured as the list always has; the pictures of a file of
        // several as their pages are, each its own size and resolution.
        const TDecoded<TImageMeasure> measured =
            sources.size() == 1 || !file
                ? MeasureListedImage(name.toStdString())
                : MeasurePageStream(*file, name.toStdString(), source.Frame);
        if (measured.ReaderFailed()) {
            if (passOver != nullptr) {
                *passOver = TPassOverReason::ReaderFailed;
            }
            return {};
        }
        TImageRow& row = rows.emplace_back();
        row.FileName = fileName;
        row.Frame = source.Frame;
        row.FrameCount = source.FrameCount;
        row.FileSize = fromStd(FileSizeText(*size));
        // A refused header counts as an image of no size and no resolution: "0 x 0" at 72 dpi.
        const TImageMeasure measure = measured.Done() ? measured.Value : TImageMeasure{};
        row.Dimensions = fromStd(DimensionsText(measure.Width, measure.Height));
        row.Resolution = fromStd(ResolutionText(measure.DotsPerMeterX, measure.DotsPerMeterY));
    }
    return rows;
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
        TPassOverReason reason = content == TImageFileContent::NotImage
                                     ? TPassOverReason::NotAnImage
                                     : TPassOverReason::Unreadable;
        const std::vector<TImageRow> rows = content == TImageFileContent::Image
                                                ? ReadImageRows(name, &reason)
                                                : std::vector<TImageRow>();
        for (const TImageRow& row : rows) {
            step([&] { m_Steps.AddImageRow(row); });
        }
        if (rows.empty()) {
            const TPassedOverFile passed{name, reason};
            step([&] { m_Steps.PassOverFile(passed); });
        }
    }
    step([this] { m_Steps.SuspendListRepaint(false); });
    step([this] { m_Steps.LeaveBusyState(TBusyVariant::Reading); });
    step([this] { m_Steps.RefreshPreviewHint(); });
    ReadingRunning = false;
}

} // namespace pagewell
