/*
 * Builds a fixed-size About dialog with the logo spanning four rows on the left and the name,
 * notice, site address and description stacked to its right. OK sits at the bottom right.
 * SetAboutTexts only stores the texts. They reach the labels in FormActivate, which event() calls
 * on every Show and WindowActivate, so the texts must be set before the dialog is shown.
 * ShowAboutDialog runs the dialog modally and returns m_AboutResult, which only LinkClick sets.
 */
#include "app/UnitAboutDialog.h"

#include "app/WindowWidgets.h"
#include "platform/UserDialogs.h"

#include "PagewellBuildConfig.h"

#include <QEvent>
#include <QGridLayout>
#include <QPushButton>

namespace pagewell {

namespace {

// Client size in pixels; setFixedSize below pins the dialog to it, so the layout has to fit its
// contents into this room.
constexpr int ClientWidth = 386;
constexpr int ClientHeight = 192;

TClickableLabel* makeLabel(const char* name, QWidget* parent)
{
    auto* label = new TClickableLabel(QString(), parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

TAboutDialog::TAboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("AboutDialog"));
    ImageAppLogo = makeLabel("ImageAppLogo", this);
    // The pixmap is chosen for the device pixel ratio at construction, while the label is fixed to
    // the logical logo size.
    ImageAppLogo->setPixmap(AppLogo(devicePixelRatioF()));
    ImageAppLogo->setFixedSize(AppLogoSize, AppLogoSize);
    sLabelSoftwareName = makeLabel("sLabelSoftwareName", this);
    QFont nameFont = sLabelSoftwareName->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    sLabelSoftwareName->setFont(nameFont);
    sLabel1 = makeLabel("sLabel1", this);
    sLabel2 = makeLabel("sLabel2", this);
    // sLabel2 shows the site address, so its text takes the palette's link colour.
    QPalette link = sLabel2->palette();
    link.setColor(QPalette::WindowText, link.color(QPalette::Link));
    sLabel2->setPalette(link);
    sLabelDescription = makeLabel("sLabelDescription", this);
    sLabelDescription->setWordWrap(true);
    sBitBtnOK = new QPushButton(QStringLiteral("OK"), this);
    sBitBtnOK->setObjectName(QStringLiteral("sBitBtnOK"));
    sBitBtnOK->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(14, 14, 14, 12);
    grid->setHorizontalSpacing(14);
    grid->addWidget(ImageAppLogo, 0, 0, 4, 1, Qt::AlignTop);
    grid->addWidget(sLabelSoftwareName, 0, 1);
    grid->addWidget(sLabel1, 1, 1);
    grid->addWidget(sLabel2, 2, 1);
    grid->addWidget(sLabelDescription, 3, 1);
    // This stretch row pushes OK to the bottom whatever the description's height.
    grid->setRowStretch(4, 1);
    grid->addWidget(sBitBtnOK, 5, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    setFixedSize(ClientWidth, ClientHeight);

    connect(sBitBtnOK, &QPushButton::clicked, this, &TAboutDialog::sBitBtnOKClick);
    for (TClickableLabel* label :
         {ImageAppLogo, sLabelSoftwareName, sLabel1, sLabel2, sLabelDescription}) {
        connect(label, &TClickableLabel::clicked, this, &TAboutDialog::LinkClick);
    }
    // Starts with empty texts and result, so a dialog shown without SetAboutTexts shows only the
    // notice.
    FormCreate();
}

void TAboutDialog::FormCreate()
{
    m_ProductName.clear();
    m_Version.clear();
    m_SiteAddress.clear();
    m_AboutResult.clear();
}

void TAboutDialog::SetAboutTexts(const QString& productName, const QString& version,
                                 const QString& description, const QString& siteAddress)
{
    m_ProductName = productName;
    m_Version = version;
    m_Description = description;
    m_SiteAddress = siteAddress;
}

QString TAboutDialog::ShowAboutDialog()
{
    // Escape and the close box end the dialog as "rejected", with the result left empty.
    exec();
    return m_AboutResult;
}

bool TAboutDialog::event(QEvent* event)
{
    // Shown, and again whenever the dialog becomes the active window.
    if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
        FormActivate();
    }
    return QDialog::event(event);
}

void TAboutDialog::FormActivate()
{
    setWindowTitle(QStringLiteral("About ") + m_ProductName);
    sLabelSoftwareName->setText(m_ProductName + u' ' + m_Version);
    sLabel1->setText(QStringLiteral(PAGEWELL_MAKER_NOTICE));
    sLabel2->setText(m_SiteAddress);
    sLabelDescription->setText(DisplayedMessageText(m_Description));
    sBitBtnOK->setFocus();
}

void TAboutDialog::sBitBtnOKClick()
{
    accept();
}

void TAboutDialog::LinkClick()
{
    // It is set before accept() so that ShowAboutDialog returns AboutGoToWeb; nothing clears it
    // again, so a dialog that is shown again keeps it.
    m_AboutResult = AboutGoToWeb;
    accept();
}

} // namespace pagewell
