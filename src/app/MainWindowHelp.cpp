// The help menu, the links of the window, the About dialog and the update check.
#include "app/MainWindow.h"

#include "app/HelpLinks.h"
#include "app/UnitAboutDialog.h"
#include "app/WindowWidgets.h"
#include "core/PagewellIdentity.h"
#include "platform/HttpClient.h"
#include "platform/UserDialogs.h"
#include "workers/CheckForNewVersionProcess.h"

#include <QAction>
#include <QCoreApplication>
#include <QPushButton>
#include <QToolButton>

namespace pagewell {

namespace {

const QString Product = QString::fromStdU16String(std::u16string(ProductName));

// How long a closing window waits for the update check between two rounds of its steps.
constexpr unsigned long StopPollMs = 10;

QString& updateCheckServer()
{
    static QString address =
        QStringLiteral("http://") + QString::fromStdU16String(std::u16string(MakerDomain));
    return address;
}

QString feedbackText()
{
    return QStringLiteral("Feedback\r\n\r\n") +
           QStringLiteral("  Please click on OK button to send any") + QStringLiteral("\r\n") +
           QStringLiteral("  comments or questions you may have!") + QStringLiteral("\r\n");
}

QString donationText()
{
    return QStringLiteral("Donate this FREE software!\r\n\r\n") + QStringLiteral("  If you like ") +
           Product + QStringLiteral(" you may like to") + QStringLiteral("\r\n") +
           QStringLiteral("  donate the very small sum of $15.00 or ") + QChar(0x20AC) +
           QStringLiteral("15.00 on PayPal") + QStringLiteral("\r\n") +
           QStringLiteral("  to help us keep developing and updating. Thank you!") +
           QStringLiteral("\r\n\r\n") + QStringLiteral("  Click on OK button to donate.") +
           QStringLiteral("\r\n");
}

QString backgroundColorText()
{
    return QStringLiteral("RGB background color for transparent PNG images.\r\n\r\n") +
           QStringLiteral("  ") + Product + QStringLiteral(" can detects transparent PNGs that's") +
           QStringLiteral("\r\n") +
           QStringLiteral("  are useful when you are not certain of the page background color") +
           QStringLiteral("\r\n") +
           QStringLiteral("  on which your image will be displayed, or you intend to display") +
           QStringLiteral("\r\n") +
           QStringLiteral("  your image in front of a complex background rather than a single") +
           QStringLiteral("\r\n") + QStringLiteral("  background color.");
}

const QString AboutDescription =
    QStringLiteral("This software is absolutely free for any use, in\r\nany environment eg. "
                   "personal or business.");

} // namespace

class TMainForm::TUpdateCheckLink final : public QObject, public TUpdateCheckWindow
{
  public:
    explicit TUpdateCheckLink(TMainForm& window) : QObject(&window), m_Window(window)
    {
        setObjectName(QStringLiteral("UpdateCheck"));
    }

    // Runs while the window's children go, after its own parts: the steps still to come only
    // let the worker pass, and the worker leaves its request as soon as it is asked to.
    ~TUpdateCheckLink() override
    {
        m_WindowGone = true;
        if (m_Worker.isNull()) {
            return;
        }
        m_Worker->requestInterruption();
        // The worker may be waiting for a step; only this object's steps are run here, so no
        // other event reaches the half-destroyed window.
        while (!m_Worker->wait(StopPollMs)) {
            QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
        }
        // Finished now; its own deleteLater may never run once the program's loop has ended.
        delete m_Worker.data();
    }

    void Start(const QString& serverAddress, const QString& appVersion)
    {
        auto* worker = new TCheckForNewVersionProcess(serverAddress, appVersion, this, *this,
                                                      std::make_unique<TCurlHttpClient>());
        connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        m_Worker = worker;
        worker->start();
    }

    void ShowTutorialControls() override
    {
        if (!m_WindowGone) {
            m_Window.ShowTutorialControls();
        }
    }

    void AskToUpgrade(const QString& message) override
    {
        if (!m_WindowGone) {
            m_Window.AskToUpgrade(message);
        }
    }

  private:
    TMainForm& m_Window;
    QPointer<TCheckForNewVersionProcess> m_Worker;
    bool m_WindowGone = false;
};

void TMainForm::SetUpdateCheckServer(const QString& serverAddress)
{
    updateCheckServer() = serverAddress;
}

void TMainForm::connectHelpCommands()
{
    // The menu items and the status-bar links run the same behaviour as their buttons.
    connect(Website1, &QAction::triggered, this, &TMainForm::WebsiteClick);
    connect(sLabelFXWebpage, &TClickableLabel::clicked, this, &TMainForm::WebsiteClick);
    connect(sBitBtnTutorial, &QPushButton::clicked, this, &TMainForm::sBitBtnTutorialClick);
    connect(Videotutorial1, &QAction::triggered, this, &TMainForm::sBitBtnTutorialClick);
    connect(ImageSocialFacebook, &QToolButton::clicked, this, &TMainForm::ImageSocialFacebookClick);
    connect(ImageSocialTwitter, &QToolButton::clicked, this, &TMainForm::ImageSocialTwitterClick);
    connect(ImageSocialGoogleP, &QToolButton::clicked, this, &TMainForm::ImageSocialGooglePClick);
    connect(Feedback1, &QAction::triggered, this, &TMainForm::Feedback1Click);
    connect(Donate1, &QAction::triggered, this, &TMainForm::Donate1Click);
    connect(ImageDonate, &QToolButton::clicked, this, &TMainForm::Donate1Click);
    connect(ImageInfo, &QToolButton::clicked, this, &TMainForm::ImageInfoClick);
    connect(About1, &QAction::triggered, this, &TMainForm::About1Click);
}

void TMainForm::startUpdateCheck()
{
    if (!m_Services.Online) {
        return;
    }
    auto* link = new TUpdateCheckLink(*this);
    link->Start(updateCheckServer(), m_Identity.AppVersion);
}

void TMainForm::WebsiteClick()
{
    ShellOpen(m_Identity.AppWebsite);
}

void TMainForm::sBitBtnTutorialClick()
{
    ShellOpen(WebsiteLink(m_Identity.AppWebsite, QStringLiteral("?playvideo")));
}

void TMainForm::ImageSocialFacebookClick()
{
    ShellOpen(WebsiteLink(m_Identity.AppWebsite, QStringLiteral("?social=fb")));
}

void TMainForm::ImageSocialTwitterClick()
{
    ShellOpen(WebsiteLink(m_Identity.AppWebsite, QStringLiteral("?social=tw")));
}

void TMainForm::ImageSocialGooglePClick()
{
    ShellOpen(WebsiteLink(m_Identity.AppWebsite, QStringLiteral("?social=gp")));
}

void TMainForm::Feedback1Click()
{
    if (m_Services.Dialogs.ShowMessage(this, TMessageKind::Information, feedbackText(),
                                       TMessageButtons::OkCancel)) {
        ShellOpen(m_Identity.FeedbackLink);
    }
}

void TMainForm::Donate1Click()
{
    if (m_Services.Dialogs.ShowMessage(this, TMessageKind::Information, donationText(),
                                       TMessageButtons::OkCancel)) {
        ShellOpen(DonationPageAddress(QString::fromStdU16String(std::u16string(MakerDomain))));
    }
}

void TMainForm::ImageInfoClick()
{
    ShowInformation(m_Services.Dialogs, this, backgroundColorText());
}

void TMainForm::About1Click()
{
    TAboutDialog AboutDialog(this);
    AboutDialog.SetAboutTexts(Product, m_Identity.AppVersion, AboutDescription,
                              AboutSiteAddress(m_Identity.SiteDomain));
    // Centred over the window: its client area's centre on the window's.
    AboutDialog.move(frameGeometry().center() - AboutDialog.rect().center());
    if (AboutDialog.ShowAboutDialog() == AboutGoToWeb) {
        ShellOpen(m_Identity.AppWebsite);
    }
}

void TMainForm::ShowTutorialControls()
{
    Videotutorial1->setVisible(true);
    sBitBtnTutorial->setVisible(true);
}

void TMainForm::AskToUpgrade(const QString& message)
{
    // Yes closes the window, which would throw away a reading or conversion run; the question
    // waits for the run's end instead.
    if (workerRunning()) {
        m_WaitingUpgradeQuestion = message;
        return;
    }
    if (!AskYesNo(m_Services.Dialogs, this, message + QStringLiteral("\r\n"))) {
        return;
    }
    // Files handed over by a second start may have begun a run while the question was open.
    if (workerRunning()) {
        m_WaitingUpgradeQuestion = message;
        return;
    }
    ShellOpen(m_Identity.AppWebsite);
    close();
}

} // namespace pagewell
