#ifndef PAGEWELL_READING_IMAGES_PROCESS_H
#define PAGEWELL_READING_IMAGES_PROCESS_H

#include "workers/WindowSteps.h"

#include <QStringList>
#include <QThread>

#include <optional>
#include <vector>

namespace pagewell {

// Why a name gives no row.
enum class TPassOverReason : uint8_t {
    // Left out of a folder or a drop by its name.
    NoImageExtension,
    // The content is no PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, HEIC/HEIF or AVIF image,
    // whatever the name says.
    NotAnImage,
    Unreadable,
    // The image reader crashed, hung or ran out of memory on the file.
    ReaderFailed,
};

struct TPassedOverFile
{
    QString FileName;
    TPassOverReason Reason = TPassOverReason::NotAnImage;
};

// What the reading worker asks of the window; each step runs on the window's thread.
class TReadingWindow
{
  public:
    virtual ~TReadingWindow() = default;

    virtual void EnterBusyState(TBusyVariant variant) = 0;
    virtual void LeaveBusyState(TBusyVariant variant) = 0;
    // Holds back repainting of the image list while rows are appended.
    virtual void SuspendListRepaint(bool suspended) = 0;
    // `index` is the position of the file among all `count` names.
    virtual void ShowReadingProgress(int32_t index, int32_t count, const QString& fileName) = 0;
    virtual void AddImageRow(const TImageRow& row) = 0;
    // In place of a row for a name that gives none.
    virtual void PassOverFile(const TPassedOverFile& file) = 0;
    virtual void RefreshPreviewHint() = 0;
};

// The cell texts of one file's list row, from the image's header (no pixels are decoded).
// Nothing for a name that is not a regular file that can be opened for reading (`passOver`
// then says Unreadable) or for a file the image reader failed on (ReaderFailed). A file whose
// header is refused still gets a row: "0 x 0", resolution 72 and its real size.
std::optional<TImageRow> ReadImageRow(const QString& fileName, TPassOverReason* passOver = nullptr);

// A row for each picture of the file: one for most files, one for each page of a multi-page
// TIFF file and for each frame of an animated GIF file, in order. Empty where ReadImageRow
// gives nothing.
std::vector<TImageRow> ReadImageRows(const QString& fileName, TPassOverReason* passOver = nullptr);

// Reads the properties of a batch of files away from the window and appends a checked row for
// each file whose content is an image the engine imports, in order, whatever its name; every
// other name is passed over with its reason. A stop request (QThread's interruption request) passes
// over the names still to come; the run then ends as usual, leaving the busy state.
class TReadingImagesProcess : public QThread
{
    Q_OBJECT

  public:
    // `window` owns the steps' thread; it must outlive the run.
    TReadingImagesProcess(const QStringList& fileNames, QObject* window, TReadingWindow& steps);

  protected:
    void run() override;

  private:
    void step(const std::function<void()>& step);

    const QStringList m_FileNames;
    QObject* m_Window;
    TReadingWindow& m_Steps;
};

} // namespace pagewell

#endif
