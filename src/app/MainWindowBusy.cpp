// The busy state, the progress display and the window steps shared by the workers.
#include "app/MainWindow.h"

#include "app/CaptionFit.h"
#include "app/ImageCollection.h"
#include "app/ImageListModel.h"
#include "app/ImageListView.h"
#include "app/PageLayoutControls.h"
#include "app/TextRecognitionControls.h"
#include "app/WindowWidgets.h"
#include "platform/Shell.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace pagewell {

namespace {

// The least room made for "Reading image:", which is longer than "Processing:"; a wider font
// moves the name further.
constexpr int ReadingLabelShift = 22;

// How long a closing window waits for a worker between two rounds of its events.
constexpr int StopPollMs = 10;

} // namespace

void TMainForm::setCommandsEnabled(bool enabled)
{
    for (QMenu* menu : {FileMenu, EditMenu, HelpMenu}) {
        menu->menuAction()->setEnabled(enabled);
        // The items go too, so that their shortcuts do nothing while busy.
        for (QAction* action : menu->actions()) {
            action->setEnabled(enabled);
        }
    }
    const std::initializer_list<QWidget*> controls = {
        sBitBtnAddImage,    sBitBtnAddFolder,        sButtonRemove,       sBitBtnClear,
        sBitBtnTutorial,    sButtonMoveUp,           sButtonMoveDown,     sBitBtnPreviewPrev,
        sBitBtnPreviewNext, sListViewImages,         sEditTextTitle,      sEditAuthor,
        sEditSubject,       sEditKeywords,           sCheckBoxThumbnails, sColorSelect1,
        ImageInfo,          sFilenameEditOutput,     sSpeedButtonOpenPDF, sButtonSelectAll,
        sButtonDeselectAll, sButtonInverseSelection, sCheckBoxVerify,     sCheckBoxSmallerFiles,
        sCheckBoxPdfa,      sCheckBoxBookmarks};
    for (QWidget* control : controls) {
        control->setEnabled(enabled);
    }
    sPageLayout->setEnabled(enabled);
    // Its box and language stay disabled without language data, or the language while the box
    // is clear, whatever the window's state.
    sTextRecognition->setEnabled(enabled);
    refreshInterleaveCommand();
}

void TMainForm::EnterBusyState(TBusyVariant variant)
{
    setCommandsEnabled(false);
    setStatusNote({}, {});
    sLabelFXPassedOver->hide();
    if (variant == TBusyVariant::Conversion) {
        sLabelFXProcessing->show();
        sLabelFXCurrentImage->clear();
        sLabelFXCurrentImage->show();
        sGaugeProcess->setTextVisible(true);
    } else {
        const int processingWidth = sLabelFXProcessing->width();
        sLabelFXProcessing->setText(QStringLiteral("Reading image:"));
        sLabelFXProcessing->adjustSize();
        sLabelFXProcessing->show();
        m_ReadingLabelShift =
            std::max(ReadingLabelShift, sLabelFXProcessing->width() - processingWidth);
        sLabelFXCurrentImage->clear();
        sLabelFXCurrentImage->move(sLabelFXCurrentImage->x() + m_ReadingLabelShift,
                                   sLabelFXCurrentImage->y());
        sLabelFXCurrentImage->show();
    }
    sBitBtnStart->setIcon(ThemeIcon("media-playback-stop", QStyle::SP_MediaStop));
    sBitBtnStart->setText(QStringLiteral("Stop"));
    sBitBtnStart->setFocus();
}

void TMainForm::LeaveBusyState(TBusyVariant variant)
{
    setCommandsEnabled(true);
    if (variant == TBusyVariant::Conversion) {
        sLabelFXProcessing->hide();
        sLabelFXCurrentImage->hide();
        // What the run had to say about its pages, in the place the two labels leave.
        showStatusNote();
    } else {
        sLabelFXProcessing->hide();
        sLabelFXProcessing->setText(QStringLiteral("Processing:"));
        sLabelFXProcessing->adjustSize();
        sLabelFXCurrentImage->move(sLabelFXCurrentImage->x() - m_ReadingLabelShift,
                                   sLabelFXCurrentImage->y());
        m_ReadingLabelShift = 0;
        sLabelFXCurrentImage->hide();
        showPassedOver();
    }
    // Between files and after a run the gauge shows 0 without text, also when the last file
    // gave no row.
    sGaugeProcess->setTextVisible(false);
    sGaugeProcess->setValue(0);
    sBitBtnStart->setIcon(ThemeIcon("media-playback-start", QStyle::SP_MediaPlay));
    sBitBtnStart->setText(QStringLiteral("Start"));
}

std::array<QThread*, 2> TMainForm::workers() const
{
    return {m_ReadingWorker.data(), m_ConversionWorker.data()};
}

bool TMainForm::workerRunning() const
{
    return std::ranges::any_of(
        workers(), [](const QThread* worker) { return worker != nullptr && worker->isRunning(); });
}

bool TMainForm::conversionRunning() const
{
    return !m_ConversionWorker.isNull() && m_ConversionWorker->isRunning();
}

void TMainForm::workerFinished()
{
    // The thread has ended its run and is leaving; nothing of it is left to wait for.
    for (QThread* worker : workers()) {
        if (worker != nullptr) {
            worker->wait();
        }
    }
    if (m_CloseWhenIdle) {
        close();
        return;
    }
    if (!m_PendingOpen.isEmpty()) {
        OpenFiles(std::exchange(m_PendingOpen, {}));
    }
    if (!m_WaitingUpgradeQuestion.isEmpty() && !workerRunning()) {
        AskToUpgrade(std::exchange(m_WaitingUpgradeQuestion, {}));
    }
}

int TMainForm::currentImageWidth() const
{
    // The room right of the caption in front of it, which moves with the busy variant, up to the
    // panel's end or the website link drawn over the panel, whichever comes first.
    constexpr int RightMargin = 4;
    int end = StatusPanels[3]->width();
    if (!sLabelFXWebpage->isHidden()) {
        end = std::min(end, sLabelFXWebpage->x() - StatusPanels[3]->x());
    }
    return end - sLabelFXCurrentImage->x() - RightMargin;
}

void TMainForm::showCurrentImage(const QString& text)
{
    sLabelFXCurrentImage->hide();
    FitCaptionToWidth(*sLabelFXCurrentImage, text, currentImageWidth());
    sLabelFXCurrentImage->show();
}

void TMainForm::RefreshPreviewHint()
{
    const bool hint =
        m_ImageList->rowCount() > 0 && !ConversionRunning && sListViewImages->HighlightedRow() < 0;
    sPanelContent->SetCaption(hint ? QStringLiteral("Click on the list to view an image")
                                   : QString());
}

void TMainForm::ClearPreview()
{
    dropPendingPreview();
    m_PreviewBitmap = QImage();
    m_PreviewImageSize = QSize();
    m_PreviewFileName.clear();
    sLabelName->setText(QStringLiteral("Preview Image"));
    sLabelProperties->clear();
    sLabelScale->clear();
    ImagePNG->ClearPicture();
    ImagePNG->hide();
}

void TMainForm::ShellOpen(const QString& address)
{
    m_Services.Shell.Open(address);
}

void TMainForm::SuspendListRepaint(bool suspended)
{
    sListViewImages->setUpdatesEnabled(!suspended);
}

void TMainForm::ShowReadingProgress(int32_t index, int32_t count, const QString& fileName)
{
    sGaugeProcess->setTextVisible(true);
    sGaugeProcess->setValue(static_cast<int>(
        std::nearbyint(static_cast<double>(index + 1) / static_cast<double>(count) * 100.0)));
    showCurrentImage(fileName);
}

void TMainForm::AddImageRow(const TImageRow& row)
{
    m_ImageList->Append(row);
    sGaugeProcess->setTextVisible(false);
    sGaugeProcess->setValue(0);
}

void TMainForm::PassOverFile(const TPassedOverFile& file)
{
    m_PassedOver.append(file);
    sGaugeProcess->setTextVisible(false);
    sGaugeProcess->setValue(0);
}

void TMainForm::showPassedOver()
{
    setStatusNote(PassedOverSummary(m_PassedOver), PassedOverDetails(m_PassedOver));
    showStatusNote();
}

void TMainForm::setStatusNote(const QString& summary, const QString& details)
{
    m_StatusNote = summary;
    sLabelFXPassedOver->setToolTip(details);
}

void TMainForm::showStatusNote()
{
    fitStatusNote();
    sLabelFXPassedOver->setVisible(!m_StatusNote.isEmpty());
}

void TMainForm::fitStatusNote()
{
    // The room the current-image label would have from the note's place; cut at the end, since
    // the count and the first names matter most.
    const int available = currentImageWidth() + sLabelFXCurrentImage->x() - sLabelFXPassedOver->x();
    sLabelFXPassedOver->setText(sLabelFXPassedOver->fontMetrics().elidedText(
        m_StatusNote, Qt::ElideRight, std::max(0, available)));
    sLabelFXPassedOver->adjustSize();
}

void TMainForm::interruptWorkers()
{
    for (QThread* worker : workers()) {
        if (worker != nullptr) {
            worker->requestInterruption();
        }
    }
}

void TMainForm::stopWorkers()
{
    interruptWorkers();
    // A worker may be waiting for one of its window steps, so the window keeps handling events
    // until the worker has passed over what is left and ended its run; a conversion writes
    // nothing then. The guarded pointer turns null should the finished worker be deleted
    // meanwhile.
    const auto wait = [](auto& worker) {
        while (!worker.isNull() && !worker->wait(StopPollMs)) {
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    };
    wait(m_ReadingWorker);
    wait(m_ConversionWorker);
}

} // namespace pagewell
