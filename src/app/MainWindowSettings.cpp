// The window's choices kept in the user's settings between runs: the options beside the
// document properties and the window's place. The dialogs keep their folders where they are
// shown.
#include "app/MainWindow.h"

#include "app/RememberedChoices.h"
#include "app/TextRecognitionControls.h"
#include "app/WindowWidgets.h"

#include <QCheckBox>
#include <QToolButton>

namespace pagewell {

void TMainForm::restoreUserChoices()
{
    const TRememberedOptions options = RememberedOptions();
    sCheckBoxThumbnails->setChecked(options.Thumbnails);
    sCheckBoxBookmarks->setChecked(options.Bookmarks);
    sSpeedButtonOpenPDF->setChecked(options.OpenAfterConversion);
    // The toggle's hint tells its state.
    sSpeedButtonOpenPDFClick();
    sColorSelect1->SetColor(options.BackgroundColor);
    sCheckBoxVerify->setChecked(options.Verify);
    sCheckBoxSmallerFiles->setChecked(options.SmallerFiles);
    sCheckBoxPdfa->setChecked(options.Archival);
    sTextRecognition->SetChoice(options.SearchableText, options.OcrLanguage);
    const QByteArray geometry = RememberedWindowGeometry();
    if (!geometry.isEmpty()) {
        restoreGeometry(geometry);
    }
    // Kept as soon as they change, so that a program that does not end normally keeps them too.
    connect(sCheckBoxThumbnails, &QCheckBox::toggled, this, &TMainForm::rememberOptions);
    connect(sCheckBoxBookmarks, &QCheckBox::toggled, this, &TMainForm::rememberOptions);
    connect(sSpeedButtonOpenPDF, &QToolButton::toggled, this, &TMainForm::rememberOptions);
    connect(sCheckBoxVerify, &QCheckBox::toggled, this, &TMainForm::rememberOptions);
    connect(sCheckBoxSmallerFiles, &QCheckBox::toggled, this, &TMainForm::rememberOptions);
    connect(sCheckBoxPdfa, &QCheckBox::toggled, this, &TMainForm::rememberOptions);
    connect(sTextRecognition, &TTextRecognitionControls::changed, this,
            &TMainForm::rememberOptions);
}

void TMainForm::rememberOptions()
{
    TRememberedOptions options{sCheckBoxThumbnails->isChecked(),
                               sSpeedButtonOpenPDF->isChecked(),
                               sColorSelect1->Color(),
                               sCheckBoxVerify->isChecked(),
                               sCheckBoxSmallerFiles->isChecked(),
                               sTextRecognition->Checked(),
                               sTextRecognition->Language(),
                               sCheckBoxPdfa->isChecked(),
                               sCheckBoxBookmarks->isChecked()};
    // Without language data the box shows no choice; the one kept waits for the data's return.
    if (!sTextRecognition->Available()) {
        const TRememberedOptions kept = RememberedOptions();
        options.SearchableText = kept.SearchableText;
        options.OcrLanguage = kept.OcrLanguage;
    }
    RememberOptions(options);
}

} // namespace pagewell
