#ifndef PAGEWELL_PREVIEW_LOADER_H
#define PAGEWELL_PREVIEW_LOADER_H

#include "app/PreviewImage.h"
#include "core/ImageMeasure.h"
#include "core/PageSource.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThread>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace pagewell {

// Everything the preview shows of one file, read away from the window.
struct TLoadedPreview
{
    // Nothing when the file cannot be decoded. The picture may be smaller than the image; a
    // picture without the image's size counts as the image's own size.
    std::optional<TPreviewImage> Picture;
    // How the file is turned on its page (1 to 8, 1 upright).
    int Orientation = 1;
    // The size and resolution a page is made from; nothing when the file does not say.
    std::optional<TImageMeasure> Measure;
};

// Decodes the picture for a preview of at most `maxSize` device pixels (empty: no limit) and
// reads its orientation and measure; what the loader does unless it is given another reader.
TLoadedPreview ReadPreview(const TPageSource& source, QSize maxSize);

// The answer to one request.
struct TPreviewAnswer
{
    uint64_t Ticket = 0;
    TPageSource Source;
    TLoadedPreview Preview;
};

// Reads previews on a thread of its own, so that neither the window nor a worker that moves the
// highlight waits for a decode. Only the latest request is read: one that arrives while another
// is being read, or during a rest, replaces any that waits. Each answer comes as `Loaded`, in the
// thread of the object connected to it; the receiver drops answers it no longer wants.
class TPreviewLoader : public QObject
{
    Q_OBJECT

  public:
    // Runs on the loader's thread; tests give a slow or scripted one.
    using TReader = std::function<TLoadedPreview(const TPageSource& source, QSize maxSize)>;

    explicit TPreviewLoader(TReader reader = ReadPreview);
    // Waits for the file in hand, if any; a request still waiting is never read.
    ~TPreviewLoader() override;

    // From any thread; `ticket` comes back with the answer. The file is read no sooner than
    // `restMs` after the previous read ended, so that previews asked for one after another
    // during other work take only a part of a processor.
    void Request(uint64_t ticket, const TPageSource& source, QSize maxSize, int restMs = 0);

  signals:
    void Loaded(const pagewell::TPreviewAnswer& answer);

  private:
    struct TRequest
    {
        uint64_t Ticket = 0;
        TPageSource Source;
        QSize MaxSize;
        int RestMs = 0;
    };

    void readLatest();

    TReader m_Reader;
    std::mutex m_Lock;
    // Set while a request waits; the loader's thread has then been woken for it.
    std::optional<TRequest> m_Waiting;
    // Since the last read ended; used on the loader's thread only.
    QElapsedTimer m_SinceRead;
    QThread m_Thread;
};

} // namespace pagewell

#endif
