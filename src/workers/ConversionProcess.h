#ifndef PAGEWELL_CONVERSION_PROCESS_H
#define PAGEWELL_CONVERSION_PROCESS_H

#include "core/ConversionCore.h"
#include "workers/WindowSteps.h"

#include <QList>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

namespace pagewell {

class TShell;

// Everything a conversion takes from the window, read in one step before the run starts.
struct TConversionJob
{
    // The checked rows, top to bottom, with their 1-based list positions.
    std::vector<TConversionInput> Inputs;
    TConversionOptions Options;
    bool OpenAfterConversion = false;
};

// A page of a written file that kept its image without text, and why its text could not be
// recognised.
struct TUnrecognizedPage
{
    QString FileName;
    QString Reason;
};

// What the conversion worker asks of the window; each step runs on the window's thread. The
// progress, the preview option and the highlight come as one step the worker does not wait
// for; the others it waits for.
class TConversionWindow
{
  public:
    virtual ~TConversionWindow() = default;

    virtual TConversionJob TakeConversionJob() = 0;
    virtual void EnterBusyState(TBusyVariant variant) = 0;
    virtual void LeaveBusyState(TBusyVariant variant) = 0;
    virtual void RefreshPreviewHint() = 0;
    virtual void ShowConversionProgress(const TConversionProgress& progress) = 0;
    // Read anew for every image: the option stays usable during a run.
    virtual bool ShowPreviewsDuringConversion() = 0;
    // Highlights the row at the 1-based position, which shows its image in the preview.
    virtual void SelectCurrentRow(int32_t imageNumber) = 0;
    virtual void ShowWritingStatus() = 0;
    // A file that gives no page or no image, with the reason.
    virtual void ShowFileError(const QString& fileName, const QString& reason) = 0;
    // A file that gave its page although its data is damaged, with what was found.
    virtual void ShowFileDamage(const QString& fileName, const QString& damage) = 0;
    virtual void ShowWriteError(const QString& reason) = 0;
    // With verification on: while the written file is read back, then its outcome (the final
    // message of the run).
    virtual void ShowVerifyingStatus() {}
    virtual void ShowVerificationResult(const QString& /*text*/, bool /*passed*/) {}
    // After a written run with searchable text: the pages whose text could not be recognised,
    // in page order; not called when every page has its text.
    virtual void ShowUnrecognizedPages(const QList<TUnrecognizedPage>& /*pages*/) {}
};

// The final message of a verified run: the summary, then the pages that are not identical
// (at most maxListed of them).
QString VerificationMessage(const TVerificationReport& report, int maxListed = 20);

// Converts the checked rows of the image list into one PDF away from the window. A stop
// request (QThread's interruption request) is honoured between images and before writing:
// nothing is then written or opened, and an existing output file stays as it was.
class TConversionProcess : public QThread
{
    Q_OBJECT

  public:
    // `window` owns the steps' thread and must outlive the run; `shell` opens the written file
    // when the job asks for it.
    TConversionProcess(QObject* window, TConversionWindow& steps, TShell& shell,
                       TConversionCore::EngineFactory engineFactory = MakeVellocEngine);

    // How the last run ended; valid once the thread has finished.
    TConversionResult Result() const { return m_Result; }

  protected:
    void run() override;

  private:
    template <typename Step> auto step(Step&& step);

    TConversionCallbacks callbacks();

    QObject* m_Window;
    TConversionWindow& m_Steps;
    TShell& m_Shell;
    TConversionCore m_Core;
    TConversionResult m_Result;
    // Progress steps posted and not yet run; shared with the steps, which count themselves off.
    std::shared_ptr<std::atomic<int>> m_StepsAhead;
    // Gathered on the run's thread and shown once the file is written.
    QList<TUnrecognizedPage> m_UnrecognizedPages;
};

} // namespace pagewell

#endif
