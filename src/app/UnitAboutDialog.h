#ifndef PAGEWELL_UNIT_ABOUT_DIALOG_H
#define PAGEWELL_UNIT_ABOUT_DIALOG_H

#include <QDialog>
#include <QString>

class QPushButton;

namespace pagewell {

class TClickableLabel;

// The answer of an About dialog closed through one of its links.
inline const QString AboutGoToWeb = QStringLiteral("gotoweb");

// The About dialog: the product's name and version, the maker's notice, the site address and a
// description. A click on the logo or on any of the texts closes it with AboutGoToWeb; OK, the
// Escape key and the close box close it with an empty result.
class TAboutDialog : public QDialog
{
    Q_OBJECT

  public:
    explicit TAboutDialog(QWidget* parent = nullptr);

    void SetAboutTexts(const QString& productName, const QString& version,
                       const QString& description, const QString& siteAddress);
    // Shows the dialog modally; the result once it has closed.
    QString ShowAboutDialog();
    QString AboutResult() const { return m_AboutResult; }

    TClickableLabel* ImageAppLogo = nullptr;
    TClickableLabel* sLabelSoftwareName = nullptr;
    TClickableLabel* sLabel1 = nullptr;
    TClickableLabel* sLabel2 = nullptr;
    TClickableLabel* sLabelDescription = nullptr;
    QPushButton* sBitBtnOK = nullptr;

  protected:
    bool event(QEvent* event) override;

  private:
    void FormCreate();
    void FormActivate();
    void sBitBtnOKClick();
    // The logo and every label.
    void LinkClick();

    QString m_ProductName;
    QString m_Version;
    QString m_Description;
    QString m_SiteAddress;
    QString m_AboutResult;
};

} // namespace pagewell

#endif
