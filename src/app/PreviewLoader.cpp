#include "app/PreviewLoader.h"

#include "core/DecodeOutcome.h"
#include "core/HeaderMeasure.h"
#include "core/ImageOrientation.h"

#include <QMetaObject>
#include <QTimer>

#include <chrono>
#include <utility>

namespace pagewell {

TLoadedPreview ReadPreview(const TPageSource& source, QSize maxSize)
{
    const QString fileName = QString::fromStdU16String(source.File);
    TLoadedPreview loaded;
    loaded.Picture = LoadPreviewImage(fileName, maxSize, source.Frame);
    if (!loaded.Picture) {
        return loaded;
    }
    loaded.Orientation = OrientationFor(source, TRotation::Auto).Value;
    // Measured as the conversion measures the page, so that the page preview matches it.
    const TDecoded<TImageMeasure> measured = MeasurePageFile(fileName.toStdString(), source.Frame);
    if (measured.Done()) {
        loaded.Measure = measured.Value;
    }
    return loaded;
}

TPreviewLoader::TPreviewLoader(TReader reader) : m_Reader(std::move(reader))
{
    m_Thread.setObjectName(QStringLiteral("PreviewLoader"));
    moveToThread(&m_Thread);
    m_Thread.start();
}

TPreviewLoader::~TPreviewLoader()
{
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        m_Waiting.reset();
    }
    m_Thread.quit();
    m_Thread.wait();
}

void TPreviewLoader::Request(uint64_t ticket, const TPageSource& source, QSize maxSize, int restMs)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        // A request already waiting has woken the thread, or set its timer; this one takes its
        // place. One that may not wait so long wakes the thread anew.
        wake = !m_Waiting.has_value() || restMs < m_Waiting->RestMs;
        m_Waiting = TRequest{ticket, source, maxSize, restMs};
    }
    if (wake) {
        QMetaObject::invokeMethod(this, &TPreviewLoader::readLatest, Qt::QueuedConnection);
    }
}

void TPreviewLoader::readLatest()
{
    std::optional<TRequest> request;
    qint64 restLeftMs = 0;
    {
        const std::lock_guard<std::mutex> lock(m_Lock);
        if (!m_Waiting) {
            return;
        }
        if (m_SinceRead.isValid()) {
            restLeftMs = m_Waiting->RestMs - m_SinceRead.elapsed();
        }
        if (restLeftMs <= 0) {
            request = std::exchange(m_Waiting, std::nullopt);
        }
    }
    if (!request) {
        QTimer::singleShot(std::chrono::milliseconds(restLeftMs), this,
                           &TPreviewLoader::readLatest);
        return;
    }
    TPreviewAnswer answer{request->Ticket, request->Source, {}};
    try {
        answer.Preview = m_Reader(request->Source, request->MaxSize);
    } catch (...) {
        // A reader that throws has no picture: the window reports the file as unreadable.
        answer.Preview = {};
    }
    m_SinceRead.start();
    emit Loaded(answer);
}

} // namespace pagewell
