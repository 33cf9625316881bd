// The help menu and the window's links: the addresses handed to the shell, the questions asked
// first, the About dialog, and the update check's effect on the window.
#include "app/HelpLinks.h"
#include "app/ImageListModel.h"
#include "app/MainWindow.h"
#include "app/UnitAboutDialog.h"
#include "app/WindowWidgets.h"
#include "core/PagewellIdentity.h"
#include "platform/RegistryAccess.h"
#include "platform/UserSettings.h"
#include "support/LoopbackHttpServer.h"
#include "support/OfflineWindow.h"
#include "support/ScriptedServices.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// MakerDomain is UTF-16, so it is converted once here; rows for a website on this domain expect it
// in the feedback and About addresses, and rows for a website elsewhere expect no domain there at
// all.
const QString Domain = QString::fromStdU16String(std::u16string(MakerDomain));
// A website on the maker's domain, and one elsewhere.
const QString WebsiteOnDomain = QStringLiteral("http://") + Domain + QStringLiteral("/pagewell/");
const QString WebsiteElsewhere = QStringLiteral("https://pagewell.example.net/app");

// The two paths the fixture's loopback server answers; the tutorial reply names a video or is
// "false", and the version reply names the newest version or is "false".
const QByteArray TutorialPath = "/requests/getytvideoid.php";
const QByteArray VersionPath = "/requests/checkversionid.php";

// Records each address and whether a modal dialog was still open when it was handed over.
class TNotingShell final : public TShell
{
  public:
    // Opened and DuringDialog grow together, so index i of both describes the i-th address handed
    // over.
    QStringList Opened;
    QList<bool> DuringDialog;

    void Open(const QString& address) override
    {
        Opened.append(address);
        // Sampled at the moment of the hand-over, which lets aboutClosing prove the website opens
        // only after the About dialog has gone.
        DuringDialog.append(QApplication::activeModalWidget() != nullptr);
    }
};

// A window whose identity is `website` and version `version`, with scripted dialogs, a noting
// shell and an update check that asks a local server (answering "false" unless scripted).
class TWindowFixture
{
  public:
    TScriptedDialogs Dialogs;
    TNotingShell Shell;
    TLoopbackHttpServer Server;
    std::unique_ptr<TMainForm> Window;

    // Writes Corvanta/Pagewell.ini with the given Version and Website into a temporary folder,
    // then scripts both server paths to answer "false", so no tutorial appears and no upgrade
    // question is asked unless a test re-scripts the server before Create.
    explicit TWindowFixture(const QString& website, const QString& version = QStringLiteral("1.2"))
    {
        QDir().mkpath(m_Settings.path() + QStringLiteral("/Corvanta"));
        QFile file(m_Settings.path() + QStringLiteral("/Corvanta/Pagewell.ini"));
        if (file.open(QIODevice::WriteOnly)) {
            file.write("[General]\nVersion=" + version.toUtf8() + "\nWebsite=" + website.toUtf8() +
                       "\n");
        }
        file.close();
        // Both settings folders are set here, before Create, so the window built later sees this
        // temporary folder rather than the machine's own.
        SetSystemSettingsFolder(m_Settings.path());
        SetUserSettingsFolder(m_Settings.path() + QStringLiteral("/user"));
        Server.Respond(TutorialPath, {200, "false"});
        Server.Respond(VersionPath, {200, "false"});
    }

    TMainForm& Create()
    {
        // The server address is set statically just before construction, so every window created
        // through a fixture asks that fixture's own server.
        TMainForm::SetUpdateCheckServer(Server.Address());
        Window = std::make_unique<TMainForm>(TPlatformServices{Dialogs, Shell});
        return *Window;
    }

  private:
    // Holds the ini and the "user" subfolder; it is removed when the fixture is destroyed.
    QTemporaryDir m_Settings;
};

using TCommand = std::function<void(TMainForm&)>;

// PAGEWELL_TEST_DATA comes from the build; the trailing slash lets file names be appended
// directly.
const QString PngSuite = QStringLiteral(PAGEWELL_TEST_DATA "/pngsuite/");

// `count` links in `folder` to one small image.
QStringList linkedImages(const QString& folder, int count)
{
    // Names are zero-padded to four digits, e.g. i = 7 gives "<folder>/0007.png"; the list is
    // returned whether or not each link was made, since QFile::link's result is not checked.
    QStringList names;
    for (int i = 0; i < count; ++i) {
        names.append(folder + QStringLiteral("/%1.png").arg(i, 4, 10, QChar(u'0')));
        QFile::link(PngSuite + QStringLiteral("basn2c08.png"), names.last());
    }
    return names;
}

// Both texts use CRLF breaks and are compared character for character with the message the command
// shows.
const QString FeedbackText =
    QStringLiteral("Feedback\r\n\r\n  Please click on OK button to send any\r\n"
                   "  comments or questions you may have!\r\n");
const QString DonationText =
    QStringLiteral("Donate this FREE software!\r\n\r\n"
                   "  If you like Pagewell you may like to\r\n"
                   "  donate the very small sum of $15.00 or \u20AC15.00 on PayPal\r\n"
                   "  to help us keep developing and updating. Thank you!\r\n\r\n"
                   "  Click on OK button to donate.\r\n");

// Runs `act` on the About dialog once it is shown by `window`'s About command.
bool withAboutDialog(TMainForm& window, const std::function<void(TAboutDialog&)>& act)
{
    // The zero-delay timer is queued before the trigger; because the About command runs a modal
    // dialog with its own event loop, the timer fires inside that loop and finds the dialog as the
    // active modal widget. act must close the dialog, as every caller here does, so the loop ends
    // and trigger returns. The result is false if no About dialog was found.
    bool seen = false;
    QTimer::singleShot(0, &window, [&] {
        auto* dialog = qobject_cast<TAboutDialog*>(QApplication::activeModalWidget());
        if (dialog != nullptr) {
            seen = true;
            act(*dialog);
        }
    });
    window.About1->trigger();
    return seen;
}

} // namespace

class HelpCommandsTest : public QObject
{
    Q_OBJECT

  private slots:
    // Runs once before every test function in this class.
    void initTestCase() { KeepWindowsOffTheNetwork(); }

    // Two websites times ten commands give twenty rows, each naming the single address the command
    // should hand to the shell; e.g. "on domain: sBitBtnTutorial" expects WebsiteOnDomain followed
    // by "?playvideo".
    void addresses_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("expected");
        const QString feedbackPrefix =
            QStringLiteral("mailto:") + QStringLiteral(PAGEWELL_FEEDBACK_MAILBOX) + u'@';
        const QString donation =
            QStringLiteral("http://") + Domain + QStringLiteral("/donate-free-software.html");
        // siteDomain is empty for the elsewhere row, so its feedback row expects just "mailto:"
        // plus the mailbox plus "@".
        for (const auto& [place, website, siteDomain] :
             {std::tuple{"on domain", WebsiteOnDomain, Domain},
              std::tuple{"elsewhere", WebsiteElsewhere, QString()}}) {
            // clang 14 lets no lambda capture a structured binding; it captures these names.
            const char* const rowPlace = place;
            const QString& rowWebsite = website;
            // Row names read like "elsewhere: Donate1"; every column value is captured by
            // reference and used at once, within the same loop pass.
            const auto row = [&, rowPlace](const char* command, const QString& expected) {
                QTest::addRow("%s: %s", rowPlace, command) << rowWebsite << command << expected;
            };
            row("Website1", website);
            row("sLabelFXWebpage", website);
            row("sBitBtnTutorial", website + QStringLiteral("?playvideo"));
            row("Videotutorial1", website + QStringLiteral("?playvideo"));
            row("ImageSocialFacebook", website + QStringLiteral("?social=fb"));
            row("ImageSocialTwitter", website + QStringLiteral("?social=tw"));
            row("ImageSocialGoogleP", website + QStringLiteral("?social=gp"));
            row("Feedback1", feedbackPrefix + siteDomain);
            row("Donate1", donation);
            row("ImageDonate", donation);
        }
    }

    // The command name is looked up first as an action, then as a button, then as a clickable
    // label; a name that matches none of them fails the test at the label check.
    void addresses()
    {
        QFETCH(QString, website);
        QFETCH(QString, command);
        QFETCH(QString, expected);
        TWindowFixture fixture(website);
        TMainForm& window = fixture.Create();
        if (auto* action = window.findChild<QAction*>(command)) {
            // The tutorial item shows only once the server has named a video.
            action->setVisible(true);
            action->trigger();
        } else if (auto* button = window.findChild<QAbstractButton*>(command)) {
            button->click();
        } else {
            auto* label = window.findChild<TClickableLabel*>(command);
            QVERIFY(label != nullptr);
            QTest::mouseClick(label, Qt::LeftButton);
        }
        // Comparing with a one-element list demands exactly one address and nothing else handed
        // over.
        QCOMPARE(fixture.Shell.Opened, QStringList{expected});
    }

    void questionsBeforeOpening_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("text");
        QTest::newRow("Feedback1") << "Feedback1" << FeedbackText;
        QTest::newRow("Donate1") << "Donate1" << DonationText;
        QTest::newRow("ImageDonate") << "ImageDonate" << DonationText;
    }

    // A single false answer stands for Cancel: the command must ask exactly one OK/Cancel
    // information question with the exact text and then open nothing.
    void questionsBeforeOpening()
    {
        QFETCH(QString, command);
        QFETCH(QString, text);
        TWindowFixture fixture(WebsiteOnDomain);
        TMainForm& window = fixture.Create();
        // The fixture's default "false" server replies keep the update check from asking anything,
        // so this one scripted answer goes to the command's own question.
        fixture.Dialogs.Answers = {false};
        if (auto* action = window.findChild<QAction*>(command)) {
            action->trigger();
        } else {
            // There is no label fallback here, because every row in this table names either an
            // action or a button.
            window.findChild<QAbstractButton*>(command)->click();
        }
        QCOMPARE(fixture.Dialogs.Messages.size(), size_t{1});
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Information);
        QCOMPARE(fixture.Dialogs.Messages[0].Buttons, TMessageButtons::OkCancel);
        QCOMPARE(fixture.Dialogs.Messages[0].Text, text);
        QVERIFY2(fixture.Shell.Opened.isEmpty(), "Cancel opens nothing");
    }

    // The info image only explains itself: one OK-only information message, with nothing handed to
    // the shell.
    void backgroundColourExplanation()
    {
        TWindowFixture fixture(WebsiteOnDomain);
        TMainForm& window = fixture.Create();
        window.ImageInfo->click();
        QCOMPARE(fixture.Dialogs.Messages.size(), size_t{1});
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Information);
        QCOMPARE(fixture.Dialogs.Messages[0].Buttons, TMessageButtons::Ok);
        QCOMPARE(
            fixture.Dialogs.Messages[0].Text,
            QStringLiteral("RGB background color for transparent PNG images.\r\n\r\n"
                           "  Pagewell can detects transparent PNGs that's\r\n"
                           "  are useful when you are not certain of the page background color\r\n"
                           "  on which your image will be displayed, or you intend to display\r\n"
                           "  your image in front of a complex background rather than a single\r\n"
                           "  background color."));
        QVERIFY(fixture.Shell.Opened.isEmpty());
    }

    void aboutTexts_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("siteAddress");
        QTest::newRow("on domain") << WebsiteOnDomain << QStringLiteral("http://") + Domain + u'/';
        QTest::newRow("elsewhere") << WebsiteElsewhere << QStringLiteral("http:///");
    }

    void aboutTexts()
    {
        QFETCH(QString, website);
        QFETCH(QString, siteAddress);
        // Version "2.7" in the ini must appear as "Pagewell 2.7" in the name label.
        TWindowFixture fixture(website, QStringLiteral("2.7"));
        TMainForm& window = fixture.Create();
        // The window is shown first so that its geometry is real when the dialog's centring is
        // measured.
        window.show();
        QVERIFY(withAboutDialog(window, [&](TAboutDialog& dialog) {
            QCOMPARE(dialog.windowTitle(), QStringLiteral("About Pagewell"));
            QCOMPARE(dialog.sLabelSoftwareName->text(), QStringLiteral("Pagewell 2.7"));
            QCOMPARE(dialog.sLabel1->text(), QStringLiteral(PAGEWELL_MAKER_NOTICE));
            QCOMPARE(dialog.sLabel2->text(), siteAddress);
            QCOMPARE(dialog.sLabelDescription->text(),
                     QStringLiteral("This software is absolutely free for any use, in\nany "
                                    "environment eg. personal or business."));
            // Size is fixed at 386 by 192; the centre may sit up to 39 pixels (Manhattan distance)
            // from the window's centre to allow for frames.
            QCOMPARE(dialog.size(), QSize(386, 192));
            const QPoint offCentre = dialog.geometry().center() - window.geometry().center();
            QVERIFY2(offCentre.manhattanLength() < 40, "centred over the window");
            QCOMPARE(dialog.focusWidget(), dialog.sBitBtnOK);
            for (QWidget* link : std::initializer_list<QWidget*>{
                     dialog.ImageAppLogo, dialog.sLabelSoftwareName, dialog.sLabel1, dialog.sLabel2,
                     dialog.sLabelDescription}) {
                // All five of these widgets act as links, so each must show the pointing-hand
                // cursor.
                QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);
            }
            // Closing here lets the modal loop end, so withAboutDialog can return.
            dialog.sBitBtnOK->click();
        }));
    }

    void aboutClosing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("opensWebsite");
        // Eight rows: the five link widgets each open the website, while OK, Escape and the close
        // box open nothing.
        for (const char* link :
             {"ImageAppLogo", "sLabelSoftwareName", "sLabel1", "sLabel2", "sLabelDescription"}) {
            QTest::newRow(link) << link << true;
        }
        QTest::newRow("OK") << "sBitBtnOK" << false;
        QTest::newRow("Escape") << "Escape" << false;
        QTest::newRow("close box") << "close" << false;
    }

    void aboutClosing()
    {
        QFETCH(QString, how);
        QFETCH(bool, opensWebsite);
        // The off-domain website is used, so a link row must open exactly the Website value
        // written to the ini.
        TWindowFixture fixture(WebsiteElsewhere);
        TMainForm& window = fixture.Create();
        window.show();
        QVERIFY(withAboutDialog(window, [&](TAboutDialog& dialog) {
            if (how == QStringLiteral("Escape")) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else if (how == QStringLiteral("close")) {
                dialog.close();
            } else if (how == QStringLiteral("sBitBtnOK")) {
                QTest::mouseClick(dialog.sBitBtnOK, Qt::LeftButton);
            } else {
                // Link rows are found by their object name inside the dialog.
                QTest::mouseClick(dialog.findChild<QWidget*>(how), Qt::LeftButton);
            }
        }));
        QCOMPARE(fixture.Shell.Opened,
                 opensWebsite ? QStringList{WebsiteElsewhere} : QStringList());
        // The website opens once the dialog has closed.
        QVERIFY(!fixture.Shell.DuringDialog.contains(true));
    }

    // The icon's bitmaps are compiled in from the build's renderings of the one drawing; a
    // resource that failed to link would leave the window and the About logo blank.
    void appIconIsTheRenderedDrawing()
    {
        // The icon must offer at least the 16- and 256-pixel bitmaps.
        const QList<QSize> sizes = AppIcon().availableSizes();
        QVERIFY(sizes.contains(QSize(16, 16)));
        QVERIFY(sizes.contains(QSize(256, 256)));
        for (const qreal scale : {1.0, 1.5, 2.0, 5.0}) {
            const QPixmap logo = AppLogo(scale);
            // Width is AppLogoSize times the scale, truncated to an int; the device pixel ratio
            // must equal the scale, so the logo keeps the same logical size.
            QCOMPARE(logo.width(), static_cast<int>(AppLogoSize * scale));
            QCOMPARE(logo.devicePixelRatio(), scale);
            // The sky of the landscape on the sheet.
            const QPoint sky = (QPointF(20, 30) * scale).toPoint();
            // QColor::name gives lower-case "#rrggbb", so the expected value is compared in that
            // form.
            QCOMPARE(logo.toImage().pixelColor(sky).name(), QStringLiteral("#9cccf0"));
        }
    }

    void updateCheckShowsTheTutorialAndAsksToUpgrade_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }

    // With a video named and version "9.5" offered, the window must show the tutorial action and
    // button and ask one Yes/No confirmation quoting "9.50"; Yes hands the website to the shell
    // and the window closes, while No opens nothing and leaves the window visible.
    void updateCheckShowsTheTutorialAndAsksToUpgrade()
    {
        QFETCH(bool, yes);
        TWindowFixture fixture(WebsiteOnDomain);
        fixture.Server.Respond(TutorialPath, {200, "pagewell-intro"});
        fixture.Server.Respond(VersionPath, {200, "9.5"});
        fixture.Dialogs.Answers = {yes};
        TMainForm& window = fixture.Create();
        window.show();
        // QTRY_COMPARE keeps the event loop running until the reply arrives and the question is
        // recorded, or its default timeout passes.
        QTRY_COMPARE(fixture.Dialogs.Messages.size(), size_t{1});
        QVERIFY(window.Videotutorial1->isVisible());
        // The button's own hidden flag is tested rather than isVisible.
        QVERIFY(!window.sBitBtnTutorial->isHidden());
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Confirmation);
        QCOMPARE(fixture.Dialogs.Messages[0].Buttons, TMessageButtons::YesNo);
        QCOMPARE(fixture.Dialogs.Messages[0].Text,
                 QStringLiteral("A newer Pagewell is available!\r\nVersion number: 9.50\r\n\r\n"
                                "Would you like to upgrade now?\r\n"));
        QCOMPARE(fixture.Shell.Opened, yes ? QStringList{WebsiteOnDomain} : QStringList());
        QCOMPARE(window.isVisible(), !yes);
    }

    // Both questions are answered Yes, and during the first one 300 files are handed over,
    // starting a reading run. The expected outcome: neither question is asked while reading runs,
    // all 300 rows load, the same question comes again after the run, the website is opened only
    // once, and the window finally closes.
    void upgradeYesDuringARunKeepsItAndAsksAgainAfterIt()
    {
        QTemporaryDir folder;
        const QStringList names = linkedImages(folder.path(), 300);
        TWindowFixture fixture(WebsiteOnDomain);
        fixture.Server.Respond(VersionPath, {200, "9.5"});
        fixture.Dialogs.Answers = {true, true};
        // window is assigned right after Create returns; the handler relies on the first question
        // arriving later, from the event loop, before it dereferences window.
        TMainForm* window = nullptr;
        QList<bool> readingWhenAsked;
        fixture.Dialogs.OnMessage = [&](const TShownMessage&) {
            readingWhenAsked.append(ReadingRunning);
            // While the first question is open, a second start hands over files.
            if (readingWhenAsked.size() == 1) {
                window->OpenFiles(names);
            }
        };
        window = &fixture.Create();
        window->show();
        // Up to 30 s are allowed, because the second question waits for all 300 files to be read.
        QTRY_COMPARE_WITH_TIMEOUT(fixture.Dialogs.Messages.size(), size_t{2}, 30000);
        QCOMPARE(readingWhenAsked, QList<bool>({false, false}));
        QCOMPARE(window->ImageList().rowCount(), 300);
        QCOMPARE(fixture.Dialogs.Messages[1].Text, fixture.Dialogs.Messages[0].Text);
        QCOMPARE(fixture.Shell.Opened, QStringList{WebsiteOnDomain});
        QTRY_VERIFY(!window->isVisible());
    }

    void upgradeQuestionDuringAConversionWaitsForItsEnd()
    {
        QTemporaryDir folder;
        // A text file with a .png name makes the conversion report an error for its first file,
        // and that error is the first message recorded.
        const QString notAnImage = folder.filePath("notes.png");
        QFile text(notAnImage);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("no image");
        text.close();
        const QString output = folder.filePath("out.pdf");
        TWindowFixture fixture(WebsiteOnDomain);
        fixture.Server.Respond(VersionPath, {200, "9.5"});
        fixture.Dialogs.Answers = {false};
        TMainForm& window = fixture.Create();
        QList<bool> convertingWhenAsked;
        bool questionWaited = false;
        // On the first message, shown while the conversion is running, the handler waits up to 20
        // s for the window to report that the upgrade question is being held back. The expected
        // outcome: the question comes second, only after the conversion has ended, and the
        // conversion still writes the PDF.
        fixture.Dialogs.OnMessage = [&](const TShownMessage&) {
            convertingWhenAsked.append(ConversionRunning);
            // The conversion stops at its first file's error until the update check has
            // answered.
            if (convertingWhenAsked.size() == 1) {
                questionWaited =
                    QTest::qWaitFor([&window] { return window.UpgradeQuestionWaiting(); }, 20000);
            }
        };
        window.AddImageRow({notAnImage, "?", "?", "?", true});
        window.AddImageRow({PngSuite + "basn2c08.png", "?", "?", "?", true});
        window.sSpeedButtonOpenPDF->setChecked(false);
        window.sFilenameEditOutput->setText(output);
        window.sBitBtnStart->click();
        QTRY_COMPARE_WITH_TIMEOUT(fixture.Dialogs.Messages.size(), size_t{2}, 30000);
        QVERIFY(questionWaited);
        QCOMPARE(convertingWhenAsked, QList<bool>({true, false}));
        QVERIFY(fixture.Dialogs.Messages[0].Text.startsWith(notAnImage));
        QVERIFY(fixture.Dialogs.Messages[1].Text.startsWith("A newer Pagewell is available!"));
        QVERIFY(QFileInfo::exists(output));
        // Once the held question has been asked and answered No, nothing is left waiting and
        // nothing has been opened.
        QVERIFY(!window.UpgradeQuestionWaiting());
        QVERIFY(fixture.Shell.Opened.isEmpty());
    }

    void updateCheckFailingLeavesTheWindowAlone()
    {
        TWindowFixture fixture(WebsiteOnDomain);
        // Both paths answer with status 500; the bodies are ones that would show the tutorial and
        // ask to upgrade if they were accepted.
        fixture.Server.Respond(TutorialPath, {500, "pagewell-intro"});
        fixture.Server.Respond(VersionPath, {500, "9.5"});
        TMainForm& window = fixture.Create();
        window.show();
        // Both requests must reach the server, then 100 ms more of event handling gives the failed
        // replies time to be processed before the window is checked.
        QTRY_COMPARE(fixture.Server.Requests().size(), 2);
        QTest::qWait(100);
        QVERIFY(window.sBitBtnTutorial->isHidden());
        QVERIFY(!window.Videotutorial1->isVisible());
        QVERIFY(fixture.Dialogs.Messages.empty());
    }

    void closingWhileTheServerIsSilent()
    {
        TWindowFixture fixture(WebsiteOnDomain);
        // The third field is set on the tutorial reply, and the test treats the server as silent
        // on that path.
        fixture.Server.Respond(TutorialPath, {200, "pagewell-intro", true});
        TMainForm& window = fixture.Create();
        window.show();
        QTRY_COMPARE(fixture.Server.Requests().size(), 1);
        QElapsedTimer clock;
        clock.start();
        window.close();
        // Destroying the window must not block on the pending request; the request count staying
        // at 1 shows the version request is never sent while the tutorial one is unanswered.
        fixture.Window.reset();
        QVERIFY2(clock.elapsed() < 3000, "the window should not wait for the server");
        QVERIFY(fixture.Dialogs.Messages.empty());
        QCOMPARE(fixture.Server.Requests().size(), 1);
    }

    void addressBuilders()
    {
        // WebsiteLink appends the suffix as given, even after an existing query, giving
        // "...x?y=1?social=fb".
        QCOMPARE(
            WebsiteLink(QStringLiteral("http://a.example/x?y=1"), QStringLiteral("?social=fb")),
            QStringLiteral("http://a.example/x?y=1?social=fb"));
        QCOMPARE(DonationPageAddress(QStringLiteral("a.example")),
                 QStringLiteral("http://a.example/donate-free-software.html"));
        QCOMPARE(AboutSiteAddress(QStringLiteral("a.example")),
                 QStringLiteral("http://a.example/"));
        QCOMPARE(AboutSiteAddress(QString()), QStringLiteral("http:///"));
    }
};

// QTEST_MAIN builds the QApplication and runs every private slot; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(HelpCommandsTest)
#include "HelpCommandsTest.moc"
