/*
 * Builds the OCR check box and its language combo box in one row, and fills the combo with the
 * languages installed when the widget is built. When no language is installed, both controls are
 * disabled and carry a hint naming the problem or the package to install. m_Available is fixed in
 * the constructor and gates every later state. SetChoice never ticks the box or selects a language
 * while it is false, and Languages then returns empty. Changes to either control are passed on as
 * changed().
 */
#include "app/TextRecognitionControls.h"

#include "core/TextRecognition.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>

#include <algorithm>

namespace pagewell {

namespace {

const QString PreferredLanguage = QStringLiteral("eng");

} // namespace

TTextRecognitionControls::TTextRecognitionControls(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sPanelOcr"));
    sCheckBoxOcr = new QCheckBox(QStringLiteral("Searchable text (OCR)"), this);
    sCheckBoxOcr->setObjectName(QStringLiteral("sCheckBoxOcr"));
    sComboBoxOcrLanguage = new QComboBox(this);
    sComboBoxOcrLanguage->setObjectName(QStringLiteral("sComboBoxOcrLanguage"));
    for (const std::string& language : InstalledOcrLanguages()) {
        sComboBoxOcrLanguage->addItem(QString::fromStdString(language));
    }
    // Availability is decided once here, so a language installed later is seen only by a newly
    // built control.
    m_Available = sComboBoxOcrLanguage->count() > 0;
    if (m_Available) {
        sCheckBoxOcr->setToolTip(
            QStringLiteral("Recognise the text of every page and lay it invisibly over the "
                           "image,<br>so that the PDF can be searched and its text copied"));
        sComboBoxOcrLanguage->setToolTip(QStringLiteral("Language of the text"));
    } else {
        // A reported problem takes precedence over the install hint; it is HTML-escaped because
        // the hint is rich text (it uses <br>).
        const std::string unavailable = TextRecognitionProblem();
        const QString hint =
            !unavailable.empty()
                ? QStringLiteral("Text recognition cannot be used: %1")
                      .arg(QString::fromStdString(unavailable).toHtmlEscaped())
                : QStringLiteral("No text recognition language is installed.<br>Install the "
                                 "package <b>%1</b> (English) or that of your language.")
                      .arg(QString::fromStdString(
                          OcrLanguagePackage(PreferredLanguage.toStdString())));
        for (QWidget* control :
             std::initializer_list<QWidget*>{sCheckBoxOcr, sComboBoxOcrLanguage}) {
            control->setToolTip(hint);
            control->setEnabled(false);
        }
    }
    // This runs before the toggled connection below is made, so the initial choice emits no
    // changed().
    SetChoice(false, PreferredLanguage);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(sCheckBoxOcr);
    row->addWidget(sComboBoxOcrLanguage);

    // The language matters only while the box is ticked.
    connect(sCheckBoxOcr, &QCheckBox::toggled, this, [this](bool checked) {
        sComboBoxOcrLanguage->setEnabled(m_Available && checked);
        emit changed();
    });
    connect(sComboBoxOcrLanguage, &QComboBox::currentIndexChanged, this,
            &TTextRecognitionControls::changed);
}

bool TTextRecognitionControls::Checked() const
{
    return sCheckBoxOcr->isChecked();
}

QString TTextRecognitionControls::Language() const
{
    return sComboBoxOcrLanguage->currentText();
}

void TTextRecognitionControls::SetChoice(bool checked, const QString& language)
{
    // The language asked for comes first, then the preferred one; when findText gives -1 for both,
    // index 0 (the first installed language) is used.
    int index = sComboBoxOcrLanguage->findText(language);
    if (index < 0) {
        index = std::max(0, sComboBoxOcrLanguage->findText(PreferredLanguage));
    }
    // Index -1 leaves the empty combo with no current item.
    sComboBoxOcrLanguage->setCurrentIndex(m_Available ? index : -1);
    // A box that cannot be used is never shown ticked.
    sCheckBoxOcr->setChecked(m_Available && checked);
    sComboBoxOcrLanguage->setEnabled(m_Available && checked);
}

std::string TTextRecognitionControls::Languages() const
{
    return m_Available && Checked() ? Language().toStdString() : std::string();
}

} // namespace pagewell
