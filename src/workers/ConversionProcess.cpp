#include "workers/ConversionProcess.h"

#include "platform/Shell.h"

#include <string>
#include <type_traits>

namespace pagewell {

namespace {

// Progress steps posted that the window has not run yet, at most.
constexpr int MaxProgressStepsAhead = 8;

} // namespace

QString VerificationMessage(const TVerificationReport& report, int maxListed)
{
    QString text = QString::fromStdString(VerificationSummary(report));
    int listed = 0;
    for (const TPageCheck& page : report.Pages) {
        if (page.Verdict != TPageVerdict::Differs && page.Verdict != TPageVerdict::NotChecked) {
            continue;
        }
        if (listed++ == maxListed) {
            text += QStringLiteral("\r\n...");
            break;
        }
        text += QStringLiteral("\r\n") + QString::fromStdString(PageCheckLine(page));
    }
    for (const TConformanceFailure& failure : report.Conformance) {
        if (listed > maxListed) {
            break; // the pages filled the list
        }
        if (listed++ == maxListed) {
            text += QStringLiteral("\r\n...");
            break;
        }
        text +=
            QStringLiteral("\r\n") + QString::fromStdString(ConformanceCheckLine(report, failure));
    }
    return text;
}

TConversionProcess::TConversionProcess(QObject* window, TConversionWindow& steps, TShell& shell,
                                       TConversionCore::EngineFactory engineFactory)
    : m_Window(window), m_Steps(steps), m_Shell(shell), m_Core(std::move(engineFactory)),
      m_StepsAhead(std::make_shared<std::atomic<int>>(0))
{
}

template <typename Step> auto TConversionProcess::step(Step&& step)
{
    using Result = std::invoke_result_t<Step>;
    if constexpr (std::is_void_v<Result>) {
        RunOnWindowThread(m_Window, step);
    } else {
        Result result{};
        RunOnWindowThread(m_Window, [&] { result = step(); });
        return result;
    }
}

TConversionCallbacks TConversionProcess::callbacks()
{
    TConversionCallbacks callbacks;
    callbacks.StopRequested = [this] { return isInterruptionRequested(); };
    callbacks.OnProgress = [this](const TConversionProgress& progress) {
        // Posted, not waited for: moving the highlight asks for a preview, and the run goes on
        // while the window shows it. Yet the run keeps only a few images ahead of the window,
        // so that what the window shows, and a stop asked for there, stays near the file in
        // hand; an empty step returns once the window has run every step before it.
        if (m_StepsAhead->load() >= MaxProgressStepsAhead) {
            step([] {});
        }
        ++*m_StepsAhead;
        TConversionWindow* steps = &m_Steps;
        const TPageSource source = progress.Source ? *progress.Source : TPageSource();
        PostToWindowThread(m_Window, [steps, progress, source, ahead = m_StepsAhead] {
            --*ahead;
            TConversionProgress shown = progress;
            shown.Source = &source;
            steps->ShowConversionProgress(shown);
            if (steps->ShowPreviewsDuringConversion()) {
                steps->SelectCurrentRow(shown.ImageNumber);
            }
        });
    };
    callbacks.OnFileFailed = [this](const TConversionInput& input, const std::string& reason) {
        const QString fileName = ShownName(input.Source);
        const QString text = QString::fromStdString(reason);
        step([&] { m_Steps.ShowFileError(fileName, text); });
    };
    callbacks.OnFileDamaged = [this](const TConversionInput& input, const std::string& damage) {
        const QString fileName = ShownName(input.Source);
        const QString text = QString::fromStdString(damage);
        step([&] { m_Steps.ShowFileDamage(fileName, text); });
    };
    // Called on the run's own thread as each page is made.
    callbacks.OnTextNotRecognized = [this](const TConversionInput& input,
                                           const std::string& reason) {
        m_UnrecognizedPages.append({ShownName(input.Source), QString::fromStdString(reason)});
    };
    callbacks.OnWriting = [this] { step([this] { m_Steps.ShowWritingStatus(); }); };
    callbacks.OnVerifying = [this] { step([this] { m_Steps.ShowVerifyingStatus(); }); };
    return callbacks;
}

void TConversionProcess::run()
{
    ConversionRunning = true;
    const TConversionJob job = step([this] { return m_Steps.TakeConversionJob(); });
    step([this] { m_Steps.RefreshPreviewHint(); });
    step([this] { m_Steps.EnterBusyState(TBusyVariant::Conversion); });

    m_UnrecognizedPages.clear();
    m_Result = m_Core.Run(job.Inputs, job.Options, callbacks());
    if (m_Result.Outcome == TConversionOutcome::WriteFailed) {
        const QString reason = QString::fromStdString(m_Result.WriteError);
        step([&] { m_Steps.ShowWriteError(reason); });
    } else if (!m_Result.DocumentError.empty()) {
        const QString fileName = QString::fromStdU16String(job.Options.OutputFileName);
        const QString reason = QString::fromStdString(m_Result.DocumentError);
        step([&] { m_Steps.ShowFileError(fileName, reason); });
    } else if (m_Result.Outcome == TConversionOutcome::Written && m_Result.Verification) {
        const QString text = VerificationMessage(*m_Result.Verification);
        const bool passed = m_Result.Verification->Passed();
        step([&] { m_Steps.ShowVerificationResult(text, passed); });
    }
    // Only a written file has pages without text; a stopped or failed run has no file to speak of.
    if (m_Result.Outcome == TConversionOutcome::Written && !m_UnrecognizedPages.isEmpty()) {
        step([this] { m_Steps.ShowUnrecognizedPages(m_UnrecognizedPages); });
    }
    if (m_Result.Outcome == TConversionOutcome::Written && job.OpenAfterConversion) {
        m_Shell.Open(QString::fromStdU16String(job.Options.OutputFileName));
    }

    ConversionRunning = false;
    step([this] { m_Steps.LeaveBusyState(TBusyVariant::Conversion); });
    step([this] { m_Steps.RefreshPreviewHint(); });
}

} // namespace pagewell
