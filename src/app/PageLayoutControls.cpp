#include "app/PageLayoutControls.h"

#include "platform/UserSettings.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>

#include <algorithm>

namespace pagewell {

namespace {

const QString PageSizeKey = QStringLiteral("Page/Size");
const QString FitKey = QStringLiteral("Page/Fit");
const QString MarginKey = QStringLiteral("Page/MarginMm");

// The first entry keeps each page as large as its image; the others are paper names the core
// knows.
const QStringList PageSizes = {QStringLiteral("Image size"), QStringLiteral("A4"),
                               QStringLiteral("Letter"),     QStringLiteral("A3"),
                               QStringLiteral("A5"),         QStringLiteral("Legal")};

struct TFitChoice
{
    const char* Caption;
    const char* Key;
    TFitMode Mode;
    const char* Hint;
};

constexpr TFitChoice FitChoices[] = {
    {"Fit", "into", TFitMode::Into, "As large as fits inside the margins"},
    {"Fill", "fill", TFitMode::Fill, "Covers the page inside the margins; the rest is cut off"},
    {"Stretch", "exact", TFitMode::Exact, "Stretched to the page inside the margins"},
    {"Shrink", "shrink", TFitMode::Shrink, "Only images larger than the page are made smaller"},
    {"Enlarge", "enlarge", TFitMode::Enlarge, "Only images smaller than the page are made larger"},
};

// Half the short side of the smallest paper offered (A5, 148 mm) is more, so a margin never
// leaves an image without room.
constexpr double MaxMarginMm = 70;
constexpr double MmPerPoint = 25.4 / 72;

} // namespace

TPageLayoutControls::TPageLayoutControls(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("sPanelPageLayout"));
    sComboBoxPageSize = new QComboBox(this);
    sComboBoxPageSize->setObjectName(QStringLiteral("sComboBoxPageSize"));
    sComboBoxPageSize->addItems(PageSizes);
    sComboBoxPageSize->setToolTip(QStringLiteral("Page size"));
    sComboBoxFit = new QComboBox(this);
    sComboBoxFit->setObjectName(QStringLiteral("sComboBoxFit"));
    for (const TFitChoice& choice : FitChoices) {
        sComboBoxFit->addItem(QString::fromLatin1(choice.Caption), QString::fromLatin1(choice.Key));
        sComboBoxFit->setItemData(sComboBoxFit->count() - 1, QString::fromLatin1(choice.Hint),
                                  Qt::ToolTipRole);
    }
    // Kept usable for "Image size" too, where the page is the image and the fit has no effect,
    // so that the choice can be made before the paper.
    sComboBoxFit->setToolTip(QStringLiteral("How the image is sized on the paper"));
    sSpinEditMargin = new QDoubleSpinBox(this);
    sSpinEditMargin->setObjectName(QStringLiteral("sSpinEditMargin"));
    sSpinEditMargin->setRange(0, MaxMarginMm);
    sSpinEditMargin->setDecimals(0);
    sSpinEditMargin->setSuffix(QStringLiteral(" mm"));
    sSpinEditMargin->setToolTip(QStringLiteral("Margin around the image"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // A layout squeezed below its hints shrinks every item; the page names must stay whole,
    // while "Enlarge" may lose a letter's width to the arrow.
    sComboBoxPageSize->setMinimumWidth(sComboBoxPageSize->minimumSizeHint().width());
    row->addWidget(sComboBoxPageSize, 3);
    row->addWidget(sComboBoxFit, 2);
    row->addWidget(sSpinEditMargin);

    restoreSettings();
    connect(sComboBoxPageSize, &QComboBox::currentIndexChanged, this,
            &TPageLayoutControls::choiceChanged);
    connect(sComboBoxFit, &QComboBox::currentIndexChanged, this,
            &TPageLayoutControls::choiceChanged);
    connect(sSpinEditMargin, &QDoubleSpinBox::valueChanged, this,
            &TPageLayoutControls::choiceChanged);
}

TPageLayout TPageLayoutControls::Layout() const
{
    TPageLayout layout;
    if (sComboBoxPageSize->currentIndex() > 0) {
        layout.Paper = ParsePaperSize(sComboBoxPageSize->currentText().toStdString());
    }
    const auto fit = ParseFitMode(sComboBoxFit->currentData().toString().toStdString());
    layout.Fit = fit.value_or(TFitMode::Into);
    layout.MarginXPt = layout.MarginYPt = sSpinEditMargin->value() / MmPerPoint;
    return layout;
}

void TPageLayoutControls::restoreSettings()
{
    // A value from an older or edited file that names no choice leaves the default.
    const int size = PageSizes.indexOf(ReadUserSetting(PageSizeKey).toString());
    sComboBoxPageSize->setCurrentIndex(std::max(size, 0));
    const int fit = sComboBoxFit->findData(ReadUserSetting(FitKey).toString());
    sComboBoxFit->setCurrentIndex(std::max(fit, 0));
    sSpinEditMargin->setValue(ReadUserSetting(MarginKey, 0.0).toDouble());
}

void TPageLayoutControls::choiceChanged()
{
    WriteUserSetting(PageSizeKey, sComboBoxPageSize->currentText());
    WriteUserSetting(FitKey, sComboBoxFit->currentData());
    WriteUserSetting(MarginKey, sSpinEditMargin->value());
    emit changed();
}

} // namespace pagewell
