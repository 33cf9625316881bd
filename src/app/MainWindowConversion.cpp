// Starting and stopping work, the output file, the open-after toggle, and the window's side
// of a conversion run.
#include "app/MainWindow.h"

#include "app/CaptionFit.h"
#include "app/ImageListModel.h"
#include "app/ImageListView.h"
#include "app/PageLayoutControls.h"
#include "app/RememberedChoices.h"
#include "app/TextRecognitionControls.h"
#include "app/WindowWidgets.h"
#include "core/TextRecognition.h"
#include "platform/UserDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <cmath>

namespace pagewell {

namespace {

// The toggle's tooltip as rich text; %1 is filled with "on" or "off" from the button's checked
// state each time it is clicked.
const QString OpenAfterHint = QStringLiteral("Open PDF after conversion<br>Status: <b>%1</b>");

// Names the status bar note lists before it only counts the rest, and lines of its details.
constexpr qsizetype NoteNames = 8;
constexpr qsizetype NoteDetailLines = 30;

// "Text not recognised on 2 pages: a.png, b.png", the names without their folders.
QString unrecognizedSummary(const QList<TUnrecognizedPage>& pages)
{
    QStringList names;
    // Names are taken only from the first NoteNames pages, and first() is given the smaller count
    // so that a short list is never read past its end.
    for (const TUnrecognizedPage& page : pages.first(std::min(pages.size(), NoteNames))) {
        names.append(QFileInfo(page.FileName).fileName());
    }
    // A single page gets the singular wording; any other count is put into the plural text.
    QString text = (pages.size() == 1
                        ? QStringLiteral("Text not recognised on 1 page: ")
                        : QStringLiteral("Text not recognised on %1 pages: ").arg(pages.size())) +
                   names.join(QStringLiteral(", "));
    // With 10 pages, 8 names are listed and " and 2 more" is added; with 8 or fewer nothing is
    // added.
    if (pages.size() > NoteNames) {
        text += QStringLiteral(" and %1 more").arg(pages.size() - NoteNames);
    }
    return text;
}

// Each page's full name and reason, one a line.
QString unrecognizedDetails(const QList<TUnrecognizedPage>& pages)
{
    QStringList lines;
    // Unlike the summary, the details keep each page's full path and give its reason, but only for
    // the first NoteDetailLines pages.
    for (const TUnrecognizedPage& page : pages.first(std::min(pages.size(), NoteDetailLines))) {
        lines.append(page.FileName + QStringLiteral(": ") + page.Reason);
    }
    // With 35 pages, 30 lines are listed and the last line reads "and 5 more".
    if (pages.size() > NoteDetailLines) {
        lines.append(QStringLiteral("and %1 more").arg(pages.size() - NoteDetailLines));
    }
    return QStringLiteral("These pages keep their image without searchable text:\n") +
           lines.join(u'\n');
}

// Packs the colour with red in the lowest byte, green in the next and blue in the third, leaving
// the top byte zero; QColor(255, 128, 0) gives 0x000080FF.
uint32_t windowColor(const QColor& color)
{
    return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
           (static_cast<uint32_t>(color.blue()) << 16);
}

} // namespace

// Both a click on the output field and its dialog button open the save dialog, and textChanged
// keeps the field's tooltip equal to the path in it.
void TMainForm::connectConversionCommands()
{
    connect(sBitBtnStart, &QPushButton::clicked, this, &TMainForm::sBitBtnStartClick);
    connect(Startconversion1, &QAction::triggered, this, &TMainForm::sBitBtnStartClick);
    connect(sFilenameEditOutput, &TFilenameEdit::clicked, this,
            &TMainForm::sFilenameEditOutputClick);
    connect(sFilenameEditOutput, &TFilenameEdit::dialogButtonClicked, this,
            &TMainForm::chooseOutputFile);
    connect(sFilenameEditOutput, &QLineEdit::textChanged, this, &TMainForm::SetOutputPDF);
    connect(ImageClearOutput, &QToolButton::clicked, this, &TMainForm::ImageClearOutputClick);
    connect(sSpeedButtonOpenPDF, &QToolButton::clicked, this, &TMainForm::sSpeedButtonOpenPDFClick);
    connect(sColorSelect1, &QPushButton::clicked, this, &TMainForm::sColorSelect1Click);
}

// Start doubles as Stop. A running conversion is interrupted only after a confirming Yes, while a
// reading run is interrupted at once. Otherwise each check below returns early with a warning, so
// the worker starts only when all of them pass. The isNull tests matter because a finished worker
// deletes itself, which turns the guarded pointer null.
void TMainForm::sBitBtnStartClick()
{
    if (ConversionRunning) {
        if (AskYesNo(m_Services.Dialogs, this,
                     QStringLiteral("Are you sure you want to cancel the conversion?")) &&
            !m_ConversionWorker.isNull()) {
            m_ConversionWorker->requestInterruption();
        }
        return;
    }
    if (ReadingRunning) {
        if (!m_ReadingWorker.isNull()) {
            m_ReadingWorker->requestInterruption();
        }
        return;
    }
    if (m_ImageList->rowCount() == 0) {
        ShowWarning(m_Services.Dialogs, this, QStringLiteral("Add some images to the conversion!"));
        return;
    }
    if (m_ImageList->CheckedCount() == 0) {
        ShowWarning(m_Services.Dialogs, this,
                    QStringLiteral("Please select at least one image from the list!"));
        return;
    }
    const QString output = sFilenameEditOutput->text();
    if (output.isEmpty()) {
        ShowWarning(m_Services.Dialogs, this, QStringLiteral("Please specify the output PDF!"));
        return;
    }
    // Language data removed since the window started: said now, not once for every page.
    if (const std::string languages = sTextRecognition->Languages(); !languages.empty()) {
        // Runs only when some language is chosen; with none, no text recognition is asked for and
        // nothing is checked.
        if (const std::string problem = OcrLanguagesProblem(languages); !problem.empty()) {
            ShowWarning(m_Services.Dialogs, this,
                        QStringLiteral("Searchable text cannot be made: ") +
                            QString::fromStdString(problem));
            return;
        }
    }
    // A property longer than an archival file holds: said now, before any page is read.
    if (sCheckBoxPdfa->isChecked()) {
        // A throwaway set of options holding just the archival flag and the four properties,
        // filled by the same helper TakeConversionJob uses, so the check sees the same text the
        // run will get.
        TConversionOptions properties;
        properties.Archival = true;
        takeDocumentProperties(properties);
        if (const std::string problem = ArchivalOptionsProblem(properties); !problem.empty()) {
            ShowWarning(m_Services.Dialogs, this,
                        QStringLiteral("The archival file cannot be made: ") +
                            QString::fromStdString(problem));
            return;
        }
    }
    // Answering No leaves everything as it was, and no worker is made.
    if (QFileInfo::exists(output) &&
        !AskYesNo(m_Services.Dialogs, this,
                  output + QStringLiteral(" already exists.") + QStringLiteral("\r\n") +
                      QStringLiteral("Do you want to replace it?"))) {
        return;
    }
    RefreshPreviewHint();
    StartConversionWorker();
}

void TMainForm::StartConversionWorker()
{
    // Raised here as well as by the worker, so that no second start slips in before the
    // worker runs.
    ConversionRunning = true;
    // The connections are made before start(), so the finished signal cannot be missed. The worker
    // deletes itself once it has finished, and workerFinished then waits for it and runs any open,
    // close or upgrade question that was held back while it ran.
    auto* worker = new TConversionProcess(this, *this, m_Services.Shell, m_EngineFactory);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, &TMainForm::workerFinished);
    m_ConversionWorker = worker;
    worker->start();
}

void TMainForm::sFilenameEditOutputClick()
{
    // Focus leaves the field before the dialog opens, and AfterDialog moves it on to the
    // thumbnails box afterwards.
    sBitBtnStart->setFocus();
    chooseOutputFile();
}

void TMainForm::chooseOutputFile()
{
    // A name already chosen shows its own folder; otherwise the one chosen last time.
    const QString current = sFilenameEditOutput->text();
    // The dialog starts at the name already in the field, or otherwise at the folder that was
    // remembered for saving.
    const QString name = m_Services.Dialogs.GetSaveFileName(
        this, QStringLiteral("Portable Document Format (*.pdf)"), QStringLiteral("pdf"),
        current.isEmpty() ? RememberedFolder(TDialogFolder::SaveOutput) : current);
    // A cancelled dialog gives an empty name, which keeps both the field and the remembered folder
    // unchanged.
    if (!name.isEmpty()) {
        RememberFolder(TDialogFolder::SaveOutput, QFileInfo(name).absolutePath());
        sFilenameEditOutput->setText(name);
    }
    // Runs after a cancel as well.
    AfterDialog();
}

void TMainForm::AfterDialog()
{
    sCheckBoxThumbnails->setFocus();
}

void TMainForm::SetOutputPDF(const QString& text)
{
    // An empty hint is not shown at all.
    sFilenameEditOutput->setToolTip(text);
}

void TMainForm::ImageClearOutputClick()
{
    sFilenameEditOutput->clear();
    sFilenameEditOutput->setToolTip(QString());
}

void TMainForm::sSpeedButtonOpenPDFClick()
{
    // The state read here is the one the click has just set, so the tooltip always matches the
    // toggle.
    sSpeedButtonOpenPDF->setToolTip(OpenAfterHint.arg(
        sSpeedButtonOpenPDF->isChecked() ? QStringLiteral("on") : QStringLiteral("off")));
}

void TMainForm::sColorSelect1Click()
{
    const std::optional<QColor> color = m_Services.Dialogs.GetColor(
        this, sColorSelect1->Color(), QStringLiteral("Set Background Color"));
    if (color) {
        sColorSelect1->SetColor(*color);
        // A page preview shows the background.
        sPanelContentResize();
        rememberOptions();
    }
}

void TMainForm::takeDocumentProperties(TConversionOptions& options) const
{
    // Stored as UTF-16 strings, in the form the conversion options hold them.
    options.Author = sEditAuthor->text().toStdU16String();
    options.Title = sEditTextTitle->text().toStdU16String();
    options.Subject = sEditSubject->text().toStdU16String();
    options.Keywords = sEditKeywords->text().toStdU16String();
}

TConversionJob TMainForm::TakeConversionJob()
{
    TConversionJob job;
    const std::vector<TImageRow>& rows = m_ImageList->Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Checked) {
            // Each input carries its row's 1-based position in the whole list, not its place among
            // the checked rows: with rows 1 and 3 checked, the numbers are 1 and 3.
            // SelectCurrentRow turns such a number back into a row.
            job.Inputs.push_back({rows[i].Source(), static_cast<int32_t>(i + 1)});
        }
    }
    TConversionOptions& options = job.Options;
    takeDocumentProperties(options);
    options.Thumbnails = sCheckBoxThumbnails->isChecked();
    options.Bookmarks = sCheckBoxBookmarks->isChecked();
    options.CompactImages = sCheckBoxSmallerFiles->isChecked();
    options.BackgroundColor = windowColor(sColorSelect1->Color());
    options.OutputFileName = sFilenameEditOutput->text().toStdU16String();
    options.AppVersion = m_Identity.AppVersion.toStdU16String();
    options.Layout = sPageLayout->Layout();
    options.Verify = sCheckBoxVerify->isChecked();
    options.Archival = sCheckBoxPdfa->isChecked();
    options.OcrLanguages = sTextRecognition->Languages();
    job.OpenAfterConversion = sSpeedButtonOpenPDF->isChecked();
    return job;
}

void TMainForm::ShowConversionProgress(const TConversionProgress& progress)
{
    showCurrentImage(ShownName(*progress.Source));
    // The gauge shows the page as a rounded percentage: page 3 of 8 gives 37.5, which nearbyint
    // rounds to 38 under the default rounding to even.
    sGaugeProcess->setValue(static_cast<int>(
        std::nearbyint(static_cast<double>(progress.PageNumber) / progress.PageCount * 100.0)));
}

bool TMainForm::ShowPreviewsDuringConversion()
{
    return sCheckBoxShowPreviewDuringConversion->isChecked();
}

void TMainForm::SelectCurrentRow(int32_t imageNumber)
{
    const int row = imageNumber - 1;
    // Numbers below 1 or past the last row are ignored and do nothing.
    if (row < 0 || row >= m_ImageList->rowCount()) {
        return;
    }
    sListViewImages->Highlight(row);
    sListViewImages->scrollTo(m_ImageList->index(row, 0));
}

void TMainForm::ShowWritingStatus()
{
    // The text is set directly, without the width fitting that showCurrentImage applies to file
    // names.
    sLabelFXCurrentImage->setText(QStringLiteral("Writing PDF document..."));
    sLabelFXCurrentImage->adjustSize();
}

void TMainForm::ShowVerifyingStatus()
{
    sLabelFXCurrentImage->setText(QStringLiteral("Verifying PDF document..."));
    sLabelFXCurrentImage->adjustSize();
}

void TMainForm::ShowVerificationResult(const QString& text, bool passed)
{
    // A passed check shows information and a failed one a warning, with the same text in both
    // cases.
    if (passed) {
        ShowInformation(m_Services.Dialogs, this, text);
    } else {
        ShowWarning(m_Services.Dialogs, this, text);
    }
}

// Only stores the note; LeaveBusyState shows it for a conversion run through showStatusNote, which
// fits it to the room that is left.
void TMainForm::ShowUnrecognizedPages(const QList<TUnrecognizedPage>& pages)
{
    // Shown in the status bar once the run has ended, like the files a reading run passes over.
    setStatusNote(unrecognizedSummary(pages), unrecognizedDetails(pages));
}

void TMainForm::ShowFileError(const QString& fileName, const QString& reason)
{
    // A blank line separates the file's name from the reason given for the error.
    ShowError(m_Services.Dialogs, this, fileName + QStringLiteral("\r\n\r\n") + reason);
}

void TMainForm::ShowFileDamage(const QString& fileName, const QString& damage)
{
    ShowWarning(m_Services.Dialogs, this, fileName + QStringLiteral("\r\n\r\n") + damage);
}

void TMainForm::ShowWriteError(const QString& reason)
{
    QString text =
        QStringLiteral("Error on PDF file creation!\r\n\r\n"
                       "Probably this document is opened\r\nin the default PDF reader...");
    // The system's own reason says what really happened (a missing folder, a full disk).
    if (!reason.isEmpty()) {
        // The system's reason is added only when there is one; otherwise only the fixed message is
        // shown.
        text += QStringLiteral("\r\n\r\n") + reason;
    }
    ShowError(m_Services.Dialogs, this, text);
}

} // namespace pagewell
