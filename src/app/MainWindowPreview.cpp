// The preview pane: the highlighted row's image, read on the loader's thread and scaled to fit,
// its name, size and scale, and stepping through the list.
#include "app/MainWindow.h"

#include "app/CaptionFit.h"
#include "app/ImageListModel.h"
#include "app/ImageListView.h"
#include "app/PageLayoutControls.h"
#include "app/PagePreview.h"
#include "app/PreviewPlacement.h"
#include "app/WindowWidgets.h"
#include "core/ImageMeasure.h"
#include "platform/UserDialogs.h"

#include <utility>

#include <QItemSelectionModel>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

namespace pagewell {

namespace {

// Space kept free between the name and the buttons beside it.
constexpr int NameButtonsGap = 30;

// During a conversion the highlight moves on with every image; reading each picture it passes
// would take a processor from the run, so a preview is read about four times a second at most.
constexpr int ConversionPreviewRestMs = 250;

} // namespace

void TMainForm::connectPreviewCommands()
{
    createPreviewLoader(ReadPreview);
    // A row that gains or loses the highlight is looked at either way; the row that loses it
    // comes first, so that the one that gains it is shown in the end.
    connect(sListViewImages->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this](const QItemSelection& selected, const QItemSelection& deselected) {
                for (const QItemSelection* change : {&deselected, &selected}) {
                    for (const QModelIndex& index : change->indexes()) {
                        if (index.column() == 0) {
                            SelectImageFromList(index.row());
                        }
                    }
                }
            });
    connect(sBitBtnPreviewNext, &QToolButton::clicked, this, &TMainForm::sBitBtnPreviewNextClick);
    connect(sBitBtnPreviewPrev, &QToolButton::clicked, this, &TMainForm::sBitBtnPreviewPrevClick);
    connect(sPanelContent, &TPreviewPanel::resized, this, &TMainForm::sPanelContentResize);
    connect(sPageLayout, &TPageLayoutControls::changed, this, &TMainForm::sPanelContentResize);
}

void TMainForm::createPreviewLoader(TPreviewLoader::TReader reader)
{
    dropPendingPreview();
    m_PreviewLoader = std::make_unique<TPreviewLoader>(std::move(reader));
    connect(m_PreviewLoader.get(), &TPreviewLoader::Loaded, this, &TMainForm::ShowLoadedPreview);
}

void TMainForm::SetPreviewReader(TPreviewLoader::TReader reader)
{
    createPreviewLoader(std::move(reader));
}

void TMainForm::SelectImageFromList(int row)
{
    if (row < 0 || row >= m_ImageList->rowCount()) {
        return;
    }
    const TImageRow& shown = m_ImageList->Row(row);
    const QString name = ShownName(shown);
    if (name == m_PreviewFileName) {
        // Back on the shown picture before another one came: that one is no longer wanted.
        dropPendingPreview();
    } else if (!m_PendingPreview || m_PendingPreview->FileName != name) {
        LoadPreview(shown.Source());
    }
}

void TMainForm::LoadPreview(const TPageSource& source)
{
    // A highlight the worker posted may run after the worker lowered its flag, but not after
    // its thread ended: the thread waits for its last steps.
    const bool duringConversion = ConversionRunning || conversionRunning();
    m_PendingPreview = TPendingPreview{++m_LastPreviewTicket, ShownName(source), duringConversion};
    m_PreviewLoader->Request(m_PendingPreview->Ticket, source, previewRoom(),
                             duringConversion ? ConversionPreviewRestMs : 0);
}

void TMainForm::dropPendingPreview()
{
    m_PendingPreview.reset();
}

QSize TMainForm::previewRoom() const
{
    // The whole screen rather than the panel, so that a larger panel later still looks sharp.
    const QScreen* shownOn = screen();
    if (shownOn == nullptr) {
        return {};
    }
    return (QSizeF(shownOn->availableGeometry().size()) * shownOn->devicePixelRatio()).toSize();
}

void TMainForm::ShowLoadedPreview(const TPreviewAnswer& answer)
{
    if (!m_PendingPreview || m_PendingPreview->Ticket != answer.Ticket) {
        return;
    }
    const bool duringConversion = m_PendingPreview->DuringConversion;
    m_PendingPreview.reset();
    const QString fileName = ShownName(answer.Source);
    const TLoadedPreview& loaded = answer.Preview;
    if (!loaded.Picture || loaded.Picture->Bitmap.isNull()) {
        sLabelProperties->clear();
        sLabelScale->clear();
        // During a conversion the run itself reports the file, once, without stopping here.
        if (duringConversion) {
            return;
        }
        activateWindow();
        raise();
        ShowError(m_Services.Dialogs, nullptr, fileName);
        return;
    }
    m_PreviewFileName = fileName;
    m_PreviewBitDepth = loaded.Picture->BitsPerPixel;
    m_PreviewBitmap = loaded.Picture->Bitmap;
    m_PreviewImageSize = loaded.Picture->ImageSize.isEmpty() ? loaded.Picture->Bitmap.size()
                                                             : loaded.Picture->ImageSize;
    m_PreviewTransparent = loaded.Picture->Transparent;
    // The page preview places the image as the conversion will: turned, at its resolution.
    m_PreviewOrientation = loaded.Orientation;
    TPageSize shown = loaded.Measure ? PageSizeOf(*loaded.Measure)
                                     : TPageSize{static_cast<double>(m_PreviewImageSize.width()),
                                                 static_cast<double>(m_PreviewImageSize.height())};
    if (m_PreviewOrientation >= 5) {
        std::swap(shown.WidthPt, shown.HeightPt);
    }
    m_PreviewShownPt = QSizeF(shown.WidthPt, shown.HeightPt);
    FitPreviewName();
    ImagePNG->SetPicture(m_PreviewBitmap, m_PreviewTransparent);
    sLabelProperties->setText(
        PropertiesText(m_PreviewImageSize.width(), m_PreviewImageSize.height(), m_PreviewBitDepth));
    sPanelContentResize();
    sPanelContent->SetCaption(QString());
}

void TMainForm::sPanelContentResize()
{
    if (m_PreviewBitmap.isNull()) {
        sLabelName->setText(QStringLiteral("Preview Image"));
        sLabelProperties->clear();
        sLabelScale->clear();
        return;
    }
    if (sPageLayout->Layout().Paper) {
        showPagePreview();
        return;
    }
    if (ImagePNG->Picture().cacheKey() != m_PreviewBitmap.cacheKey()) {
        ImagePNG->SetPicture(m_PreviewBitmap, m_PreviewTransparent);
    }
    const QRect area = sPanelContent->contentsRect();
    const TPreviewPlacement placement = PlacePreview(area.size(), m_PreviewImageSize);
    sLabelScale->setText(ScaleText(placement.Scale));
    ImagePNG->setGeometry(placement.Bounds.translated(area.topLeft()));
    ImagePNG->show();
}

void TMainForm::showPagePreview()
{
    const TPageLayout layout = sPageLayout->Layout();
    const TPagePlacement placement =
        PlaceOnPage(layout, {m_PreviewShownPt.width(), m_PreviewShownPt.height()});
    const QRect area = sPanelContent->contentsRect();
    const TPagePreview preview = DrawPagePreview(m_PreviewBitmap, m_PreviewOrientation, placement,
                                                 layout, sColorSelect1->Color(), area.size());
    if (preview.Page.isNull()) {
        ImagePNG->hide();
        return;
    }
    sLabelScale->setText(ScaleText(static_cast<float>(preview.Scale)));
    ImagePNG->SetPicture(preview.Page, false);
    const QSize size = preview.Page.size();
    ImagePNG->setGeometry(QRect(area.left() + (area.width() - size.width()) / 2,
                                area.top() + (area.height() - size.height()) / 2, size.width(),
                                size.height()));
    ImagePNG->show();
}

void TMainForm::FitPreviewName()
{
    const int available = sPanel5->width() - sPanel11->width() - NameButtonsGap;
    sLabelName->hide();
    FitCaptionToWidth(*sLabelName,
                      m_PreviewFileName.isEmpty() ? QStringLiteral("Preview Image")
                                                  : m_PreviewFileName,
                      available);
    sLabelName->show();
}

void TMainForm::sBitBtnPreviewNextClick()
{
    const int rows = m_ImageList->rowCount();
    if (rows == 0) {
        return;
    }
    const int highlighted = sListViewImages->HighlightedRow();
    const int target = highlighted < 0 ? 0 : highlighted + 1;
    if (target < rows) {
        sListViewImages->Highlight(target);
    }
}

void TMainForm::sBitBtnPreviewPrevClick()
{
    const int rows = m_ImageList->rowCount();
    if (rows == 0) {
        return;
    }
    const int highlighted = sListViewImages->HighlightedRow();
    const int target = highlighted < 0 ? rows - 1 : highlighted - 1;
    if (target >= 0) {
        sListViewImages->Highlight(target);
    }
}

} // namespace pagewell
