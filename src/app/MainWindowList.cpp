// The image list's commands: adding files, folders and drops, removing, clearing, removing
// duplicates, checking, reordering, the counter and the grid.
#include "app/MainWindow.h"

#include "app/ImageCollection.h"
#include "app/ImageListModel.h"
#include "app/ImageListRules.h"
#include "app/ImageListView.h"
#include "app/RememberedChoices.h"
#include "platform/UserDialogs.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>

namespace pagewell {

namespace {

const QString NoImagesInFolder =
    QStringLiteral("No PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, "
                   "HEIC/HEIF or AVIF images were found in this folder.");
const QString NoImagesDropped = QStringLiteral(
    "No PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, HEIC/HEIF or AVIF images were found.");

size_t qStringHash(const QString& text)
{
    return qHash(text);
}

} // namespace

void TMainForm::sBitBtnAddImageClick()
{
    const QStringList names =
        m_Services.Dialogs.GetOpenFileNames(this, QStringLiteral("Add image"), ImageOpenFilter(),
                                            RememberedFolder(TDialogFolder::OpenImages));
    if (!names.isEmpty()) {
        RememberFolder(TDialogFolder::OpenImages, QFileInfo(names.constFirst()).absolutePath());
        StartReadingWorker(names);
    }
}

void TMainForm::sBitBtnAddFolderClick()
{
    const QString folder = m_Services.Dialogs.GetExistingDirectory(
        this, QStringLiteral("Add folder"), RememberedFolder(TDialogFolder::AddFolder));
    if (folder.isEmpty()) {
        return;
    }
    RememberFolder(TDialogFolder::AddFolder, folder);
    const TCollectedNames collected = ListFolderImages(folder);
    if (collected.Images.isEmpty()) {
        ShowWarning(m_Services.Dialogs, this, NoImagesInFolder);
        return;
    }
    StartReadingWorker(collected.Images, collected.PassedOver);
}

void TMainForm::HandleDroppedFiles(const QStringList& names)
{
    activateWindow();
    raise();
    const TCollectedNames collected = CollectDroppedNames(names);
    if (collected.Images.isEmpty()) {
        ShowWarning(m_Services.Dialogs, this, NoImagesDropped);
        return;
    }
    StartReadingWorker(collected.Images, collected.PassedOver);
}

void TMainForm::OpenFiles(const QStringList& names)
{
    if (ReadingRunning || ConversionRunning) {
        m_PendingOpen.append(names);
        return;
    }
    HandleDroppedFiles(names);
}

void TMainForm::sButtonRemoveClick()
{
    if (m_ImageList->rowCount() == 0) {
        return;
    }
    if (!AskYesNo(m_Services.Dialogs, this,
                  QStringLiteral("Are you sure you want to\r\nremove selected items?"))) {
        return;
    }
    SuspendListRepaint(true);
    const QStringList removed = m_ImageList->Remove(CheckedRows(m_ImageList->Rows()));
    if (!m_PreviewFileName.isEmpty() && removed.contains(m_PreviewFileName)) {
        ClearPreview();
    } else if (m_PendingPreview && removed.contains(m_PendingPreview->FileName)) {
        dropPendingPreview();
    }
    UpdateListCounter();
    SuspendListRepaint(false);
    RefreshPreviewHint();
}

void TMainForm::sBitBtnClearClick()
{
    if (m_ImageList->rowCount() == 0) {
        return;
    }
    if (!AskYesNo(m_Services.Dialogs, this,
                  QStringLiteral("Are you sure you want\r\nto remove the all items?"))) {
        return;
    }
    SuspendListRepaint(true);
    m_ImageList->Clear();
    ClearPreview();
    UpdateListCounter();
    SuspendListRepaint(false);
    RefreshPreviewHint();
}

void TMainForm::Removeduplications1Click()
{
    if (m_ImageList->rowCount() == 0) {
        return;
    }
    SuspendListRepaint(true);
    const std::vector<size_t> duplicates = DuplicateRows(m_ImageList->Rows(), &qStringHash);
    m_ImageList->Remove(duplicates);
    SuspendListRepaint(false);
    UpdateListCounter();
    ShowInformation(m_Services.Dialogs, this,
                    duplicates.empty() ? QStringLiteral("There are no duplicates!")
                                       : QStringLiteral("Duplications removed!"));
}

void TMainForm::sButtonSelectAllClick()
{
    m_ImageList->ChangeAllChecks([](bool) { return true; });
}

void TMainForm::sButtonDeselectAllClick()
{
    m_ImageList->ChangeAllChecks([](bool) { return false; });
}

void TMainForm::sButtonInverseSelectionClick()
{
    m_ImageList->ChangeAllChecks([](bool checked) { return !checked; });
}

void TMainForm::sButtonMoveUpClick()
{
    moveChecked(true);
}

void TMainForm::sButtonMoveDownClick()
{
    moveChecked(false);
}

void TMainForm::moveChecked(bool up)
{
    SuspendListRepaint(true);
    const bool moved =
        m_ImageList->Rearrange(up ? &MoveCheckedUp<TImageRow> : &MoveCheckedDown<TImageRow>);
    if (moved) {
        // Contents moved, not rows: the highlight would stay on a position that now shows
        // another image, so no row keeps it, and the next highlight loads its image afresh.
        sListViewImages->clearSelection();
        m_PreviewFileName.clear();
        dropPendingPreview();
        UpdateListCounter();
    }
    SuspendListRepaint(false);
}

void TMainForm::moveRowsTo(const std::vector<size_t>& rows, size_t destination)
{
    // The list is disabled while a worker runs; a drop that still arrives must not move rows
    // under a run that counts them by position.
    if (ReadingRunning || ConversionRunning) {
        return;
    }
    // Whole rows move, so the highlight goes with its row and the preview keeps its picture.
    if (m_ImageList->MoveRows(rows, destination)) {
        sListViewImages->ScrollToHighlight();
    }
}

void TMainForm::InterleaveFrontsBacks1Click()
{
    // A run counts the rows by position; the command is disabled then, but a shortcut or a
    // queued trigger may still arrive.
    if (ReadingRunning || ConversionRunning) {
        return;
    }
    const std::vector<size_t> scanned = CheckedRows(m_ImageList->Rows());
    if (scanned.size() < 2) {
        return;
    }
    const std::optional<std::vector<size_t>> order =
        OrderAfterInterleaving(m_ImageList->Rows().size(), scanned);
    if (!order) {
        ShowWarning(m_Services.Dialogs, this,
                    QStringLiteral("Interleaving takes as many backs as fronts, but %1 images "
                                   "are checked, an odd number.\nCheck the fronts of the "
                                   "sheets in order, followed by their backs from the last "
                                   "sheet to the first.")
                        .arg(scanned.size()));
        return;
    }
    // Whole rows move, so the highlight goes with its row and the preview keeps its picture.
    if (m_ImageList->Reorder(*order)) {
        sListViewImages->ScrollToHighlight();
    }
}

void TMainForm::refreshInterleaveCommand()
{
    // The Edit menu is disabled while a worker runs. The rows are counted afresh: removing rows
    // signals before the model's own count catches up.
    InterleaveFrontsBacks1->setEnabled(EditMenu->menuAction()->isEnabled() &&
                                       CountChecked(m_ImageList->Rows()) >= 2);
}

void TMainForm::UpdateListCounter()
{
    const int rows = m_ImageList->rowCount();
    sLabelListInfo->setText(
        rows == 0 ? QStringLiteral("0 / 0")
                  : QStringLiteral("%1 / %2").arg(m_ImageList->CheckedCount()).arg(rows));
    placeListInfo();
}

void TMainForm::MenuItemShowgridClick()
{
    // The action has already toggled its check mark.
    sListViewImages->setShowGrid(MenuItemShowgrid->isChecked());
}

void TMainForm::StartReadingWorker(const QStringList& names,
                                   const QList<TPassedOverFile>& passedOver)
{
    m_PassedOver = passedOver;
    // The worker raises the flag itself as well; raising it here already closes the gap in
    // which a second drop could start a second worker.
    ReadingRunning = true;
    auto* worker = new TReadingImagesProcess(names, this, *this);
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    connect(worker, &QThread::finished, this, &TMainForm::workerFinished);
    m_ReadingWorker = worker;
    worker->start();
}

} // namespace pagewell
