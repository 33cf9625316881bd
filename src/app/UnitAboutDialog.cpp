#include "app/UnitAboutDialog.h"

#include "app/WindowWidgets.h"
#include "platform/UserDialogs.h"

#include "PagewellBuildConfig.h"

#include <QEvent>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace pagewell {

namespace {

constexpr int ClientWidth = 386;
constexpr int ClientHeight = 192;
constexpr int LogoSize = 64;

// A sheet with a folded corner and a small landscape on it: pictures becoming a page.
QPixmap appLogo(qreal scale)
{
    QPixmap pixmap(static_cast<int>(LogoSize * scale), static_cast<int>(LogoSize * scale));
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);

    const qreal fold = 16;
    QPainterPath sheet;
    sheet.moveTo(10, 4);
    sheet.lineTo(54 - fold, 4);
    sheet.lineTo(54, 4 + fold);
    sheet.lineTo(54, 60);
    sheet.lineTo(10, 60);
    sheet.closeSubpath();
    painter.setPen(QPen(QColor(0x2F, 0x4F, 0x7F), 2));
    painter.setBrush(Qt::white);
    painter.drawPath(sheet);

    QPainterPath corner;
    corner.moveTo(54 - fold, 4);
    corner.lineTo(54 - fold, 4 + fold);
    corner.lineTo(54, 4 + fold);
    painter.setBrush(QColor(0xC8, 0xD6, 0xE8));
    painter.drawPath(corner);

    const QRectF picture(16, 26, 32, 26);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x9C, 0xCC, 0xF0));
    painter.drawRect(picture);
    painter.setBrush(QColor(0xF2, 0xB1, 0x34));
    painter.drawEllipse(QPointF(40, 33), 4, 4);
    QPainterPath hills;
    hills.moveTo(picture.bottomLeft());
    hills.lineTo(26, 36);
    hills.lineTo(33, 44);
    hills.lineTo(38, 40);
    hills.lineTo(picture.bottomRight());
    hills.closeSubpath();
    painter.setBrush(QColor(0x3C, 0x8D, 0x4F));
    painter.drawPath(hills);
    painter.end();
    pixmap.setDevicePixelRatio(scale);
    return pixmap;
}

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
    ImageAppLogo->setPixmap(appLogo(devicePixelRatioF()));
    ImageAppLogo->setFixedSize(LogoSize, LogoSize);
    sLabelSoftwareName = makeLabel("sLabelSoftwareName", this);
    QFont nameFont = sLabelSoftwareName->font();
    nameFont.setBold(true);
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.3);
    sLabelSoftwareName->setFont(nameFont);
    sLabel1 = makeLabel("sLabel1", this);
    sLabel2 = makeLabel("sLabel2", this);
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
    grid->setRowStretch(4, 1);
    grid->addWidget(sBitBtnOK, 5, 1, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    setFixedSize(ClientWidth, ClientHeight);

    connect(sBitBtnOK, &QPushButton::clicked, this, &TAboutDialog::sBitBtnOKClick);
    for (TClickableLabel* label :
         {ImageAppLogo, sLabelSoftwareName, sLabel1, sLabel2, sLabelDescription}) {
        connect(label, &TClickableLabel::clicked, this, &TAboutDialog::LinkClick);
    }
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
    m_AboutResult = AboutGoToWeb;
    accept();
}

} // namespace pagewell
