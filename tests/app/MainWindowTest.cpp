// The main window: start-up and identity, composition, layout rules, busy state and the
// shared steps.
#include "MainWindowTestTools.h"

#include "PagewellBuildConfig.h"

#include "app/ImageListView.h"
#include "app/TextRecognitionControls.h"
#include "app/WindowWidgets.h"
#include "platform/HiddenBrowser.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>

#include <algorithm>
#include <array>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// Returns the text of a label or of any button, check boxes included, and an empty string for
// every other widget. This lets rows for controls with no text still be compared.
QString caption(QWidget* widget)
{
    // qobject_cast gives null when the type does not match, so each kind is tried in turn and the
    // label is tried first.
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        return button->text();
    }
    return {};
}

// Each menu as "caption [shortcut]" entries, "-" for a separator.
QStringList menuEntries(QMenu* menu)
{
    // Entries follow the menu's action order, so comparing the lists also checks the order and the
    // place of each separator. For example, an action "Exit" with the shortcut Ctrl+W becomes
    // "Exit Ctrl+W", and an action with no shortcut stays its bare text.
    QStringList entries;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            entries.append(QStringLiteral("-"));
            continue;
        }
        QString entry = action->text();
        // QKeySequence::toString uses Qt's portable text form by default, which gives "Ctrl+A" on
        // every platform, so the expected lists need no per-platform variants.
        if (!action->shortcut().isEmpty()) {
            entry += u' ' + action->shortcut().toString();
        }
        entries.append(entry);
    }
    return entries;
}

} // namespace

// Each private slot is one Qt test, and a slot ending in _data feeds rows to the slot of the same
// name without the suffix. Every test builds its own TWindowFixture, so no window state carries
// over from one test to the next.
class MainWindowTest : public QObject
{
    Q_OBJECT

  private slots:
    // Each row pairs an installer settings file with the one error text expected. In Qt's INI
    // format an unquoted comma turns the value into a string list, which is why "1, 2" counts as a
    // version that is not a string. The "no website" row has a valid version, so it reaches the
    // later website check.
    void startUpRefusesMissingIdentity_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("message");
        // The texts keep their CRLF line breaks because QCOMPARE on QString is exact, character
        // for character.
        const QString version =
            QStringLiteral("Could not determine the application's\r\nversion number!\r\n\r\n"
                           "Please re-install this software!\r\n");
        const QString website =
            QStringLiteral("Could not determinated the application's\r\nwebsite!\r\n\r\n"
                           "Please re-install this software!\r\n");
        QTest::newRow("no file") << QByteArray() << version;
        QTest::newRow("no version")
            << QByteArray("[General]\nWebsite=http://a.example/\n") << version;
        QTest::newRow("version not a string")
            << QByteArray("[General]\nVersion=1, 2\nWebsite=http://a.example/\n") << version;
        QTest::newRow("no website") << QByteArray("[General]\nVersion=1.2\n") << website;
    }

    // A window that cannot read its identity asks to terminate and reports exactly one error with
    // only an OK button. The count of one shows that a failed version check does not go on to add
    // the website message as well.
    void startUpRefusesMissingIdentity()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, message);
        TWindowFixture fixture(settings);
        QVERIFY(fixture.Window->TerminateRequested());
        QCOMPARE(fixture.Dialogs.Messages.size(), size_t{1});
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(fixture.Dialogs.Messages[0].Text, message);
        QCOMPARE(fixture.Dialogs.Messages[0].Buttons, TMessageButtons::Ok);
    }

    // SiteDomain is filled only when the website's host matches the maker's domain exactly.
    // Otherwise SiteDomain stays empty and the feedback link ends in a bare "@".
    void identityFollowsTheWebsite_data()
    {
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("siteDomain");
        QTest::addColumn<QString>("feedback");
        QTest::newRow("on the maker's domain") << "http://www.corvanta.example/pagewell/"
                                               << "www.corvanta.example"
                                               << "mailto:feedback@www.corvanta.example";
        QTest::newRow("elsewhere") << "http://pagewell.example.org/"
                                   << ""
                                   << "mailto:feedback@";
        // The test is case-sensitive.
        QTest::newRow("other case") << "http://WWW.CORVANTA.EXAMPLE/"
                                    << ""
                                    << "mailto:feedback@";
    }

    void identityFollowsTheWebsite()
    {
        QFETCH(QString, website);
        QFETCH(QString, siteDomain);
        QFETCH(QString, feedback);
        // The settings text is built from the row, so the website is the only thing that differs
        // between rows.
        TWindowFixture fixture("[General]\nVersion=1.2\nWebsite=" + website.toUtf8() + "\n");
        const TMainForm& window = *fixture.Window;
        QVERIFY(!window.TerminateRequested());
        QVERIFY(fixture.Dialogs.Messages.empty());
        QCOMPARE(window.Identity().AppVersion, QStringLiteral("1.2"));
        QCOMPARE(window.Identity().AppWebsite, website);
        QCOMPARE(window.Identity().SiteDomain, siteDomain);
        QCOMPARE(window.Identity().FeedbackLink, feedback);
        // The label keeps its design caption, the maker's domain, either way.
        QCOMPARE(caption(window.sLabelFXWebpage), QStringLiteral("www.corvanta.example"));
        QCOMPARE(window.windowTitle(), QStringLiteral("Pagewell"));
        // At y 5000 the browser player lies far below the window's 554-pixel height, out of sight.
        // Its address uses the maker's host even in the "elsewhere" row, so the configured website
        // does not change it.
        QCOMPARE(window.WebBrowserPlayer->y(), 5000);
        QCOMPARE(window.WebBrowserPlayer->Address().toString(),
                 QStringLiteral("http://www.corvanta.example/requests/hplayer.php?videoID=") +
                     QStringLiteral(PAGEWELL_DEFAULT_VIDEO_ID));
    }

    // Each row names a widget by its object name, with the caption and tooltip expected; an empty
    // string means the control must show none. The hints are compared as raw strings, so <br> and
    // <b> markup must match exactly.
    void controlsCarryTheirCaptionsAndHints_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("hint");
        // The object name doubles as the row name, so a failure reports which control broke.
        const auto row = [](const char* name, const char* caption, const char* hint) {
            QTest::newRow(name) << name << caption << hint;
        };
        row("sBitBtnAddImage", "Add image", "");
        row("sBitBtnAddFolder", "Add folder", "");
        row("sButtonRemove", "Remove", "Remove selected items");
        row("sBitBtnClear", "Clear", "Clear list");
        row("sBitBtnTutorial", "Tutorial", "Play video tutorial");
        row("sButtonSelectAll", "Select all", "");
        row("sButtonDeselectAll", "Deselect all", "");
        row("sButtonInverseSelection", "Inverse selection", "");
        row("sButtonMoveUp", "", "Move up selected images");
        row("sButtonMoveDown", "", "Move down selected images");
        row("sLabelListInfo", "0 / 0", "Selected / All images");
        row("sCheckBoxShowPreviewDuringConversion", "", "Show previews during the conversion");
        row("sLabelName", "Preview Image", "");
        row("sBitBtnPreviewPrev", "", "Previous image");
        row("sBitBtnPreviewNext", "", "Next image");
        row("sLabelProperties", "", "");
        row("sLabelScale", "", "");
        row("sCheckBoxThumbnails", "Thumbnails", "Show thumbnails when PDF opened");
        row("sColorSelect1", "Set Background Color", "");
        row("ImageInfo", "", "About background color");
        row("ImageClearOutput", "", "Clear output PDF");
        row("sCheckBoxSmallerFiles", "Smaller files",
            "Compress images with transparency or interlacing better, and<br>"
            "black-and-white scans as fax data (CCITT Group 4) where smaller.<br>"
            "Still lossless; the conversion takes a little longer.");
        row("sCheckBoxPdfa", "Archival (PDF/A)",
            "Write an archival PDF for long-term keeping: PDF/A-2b,<br>"
            "or PDF/A-2u with searchable text. Images are kept without loss.");
        row("sSpeedButtonOpenPDF", "", "Open PDF after conversion<br>Status: <b>on</b>");
        row("sBitBtnStart", "Start", "");
        row("ImageDonate", "", "Donation");
        row("ImageSocialFacebook", "", "Facebook");
        row("ImageSocialTwitter", "", "Tweet");
        row("ImageSocialGoogleP", "", "Google+");
        row("sLabelFXProcessing", "Processing:", "");
    }

    // For tool buttons only the hint is compared, so a tool button passes with any text.
    void controlsCarryTheirCaptionsAndHints()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QString, hint);
        TWindowFixture fixture;
        auto* widget = fixture.Window->findChild<QWidget*>(name);
        QVERIFY(widget != nullptr);
        if (!qobject_cast<QToolButton*>(widget)) {
            // The leading :: is needed because the local QString named caption, made by QFETCH,
            // hides the helper function of the same name.
            QCOMPARE(::caption(widget), caption);
        }
        QCOMPARE(widget->toolTip(), hint);
    }

    // Checks the design size and default states before showing the window, then the list column
    // widths, then the status bar layout after a resize.
    void initialStateAndLayout()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        QCOMPARE(window.size(), QSize(786, 554));
        // isVisibleTo(&window) works before show and tells whether the widget would be visible
        // once the window is shown. That shows the tutorial button is hidden in its own right.
        QVERIFY(!window.sBitBtnTutorial->isVisibleTo(&window));
        QVERIFY(!window.Videotutorial1->isVisible());
        QVERIFY(window.MenuItemShowgrid->isChecked());
        QVERIFY(window.sListViewImages->showGrid());
        QVERIFY(window.sCheckBoxShowPreviewDuringConversion->isChecked());
        QVERIFY(!window.sCheckBoxThumbnails->isChecked());
        QVERIFY(window.sSpeedButtonOpenPDF->isChecked());
        QCOMPARE(window.sColorSelect1->Color(), QColor(Qt::white));
        QCOMPARE(window.sGaugeProcess->value(), 0);
        QVERIFY(!window.sGaugeProcess->isTextVisible());
        QVERIFY(!window.sLabelFXProcessing->isVisibleTo(&window));
        QVERIFY(!window.sLabelFXCurrentImage->isVisibleTo(&window));
        QVERIFY(window.sFilenameEditOutput->text().isEmpty());
        QVERIFY(window.sFilenameEditOutput->isReadOnly());
        QCOMPARE(window.sPanelContent->Caption(), QString());
        QVERIFY(window.sPanel1->minimumWidth() >= 418);
        QVERIFY(window.sPanel4->minimumWidth() >= 346);

        const QStringList headers = {"Image", "Dimensions", "DPI", "File size"};
        // The model's horizontal headers must read these captions in this column order.
        for (int column = 0; column < 4; ++column) {
            QCOMPARE(window.ImageList().headerData(column, Qt::Horizontal).toString(),
                     headers[column]);
        }
        // A camera photo's cells are shown whole, not cut to "4000...3000".
        const QFontMetrics cells = window.sListViewImages->fontMetrics();
        // Each column must fit its sample text plus 8 pixels. For example, if "4000 x 3000"
        // measures 70 pixels in the list's font, column 1 must be at least 78 pixels wide.
        for (const auto& [column, text] :
             {std::pair{1, "4000 x 3000"}, std::pair{2, "1200"}, std::pair{3, "999 KB"}}) {
            QVERIFY2(window.sListViewImages->columnWidth(column) >=
                         cells.horizontalAdvance(QString::fromLatin1(text)) + 8,
                     text);
        }

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // 1000 pixels wide unless the window's fonts want more; the other panels keep their
        // widths whatever the width.
        const int width = std::max(1000, window.minimumSize().width());
        window.resize(width, 600);
        // QTRY_COMPARE polls because the layout settles only after the resize has been handled.
        // The fourth panel takes the window width less 457 pixels, which is 543 at a width of
        // 1000.
        QTRY_COMPARE(window.StatusPanels[3]->width(), width - 457);
        const std::array<int, 5> widths = {52, 65, 233, width - 457, 50};
        // The panels sit edge to edge from x 0, so each panel's x is the sum of the widths before
        // it. The third panel, for example, starts at 52 + 65 = 117.
        int left = 0;
        for (size_t i = 0; i < widths.size(); ++i) {
            QCOMPARE(window.StatusPanels[i]->x(), left);
            QCOMPARE(window.StatusPanels[i]->width(), widths[i]);
            left += widths[i];
        }
        // The website link stays right-aligned, 26 pixels in from the window's right edge, at any
        // width.
        QCOMPARE(window.sLabelFXWebpage->x(), width - window.sLabelFXWebpage->width() - 26);
        // The list info label ends 8 pixels in from its panel's right edge, and the tutorial
        // button ends 7 pixels in from its own panel's right edge.
        QTRY_COMPARE(window.sLabelListInfo->x() + window.sLabelListInfo->width(),
                     window.sPanelListBottom->width() - 8);
        QCOMPARE(window.sBitBtnTutorial->x() + window.sBitBtnTutorial->width(),
                 window.sPanelListTop->width() - 7);
    }

    // The menus must match exactly, separators included; only the listed items carry shortcuts.
    void menusHaveTheirItemsShortcutsAndSeparators()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        QCOMPARE(menuEntries(window.FileMenu),
                 QStringList({"Add image Ctrl+A", "Add folder Ctrl+F", "-", "Start conversion", "-",
                              "Exit Ctrl+W"}));
        QCOMPARE(menuEntries(window.EditMenu),
                 QStringList({"Select all", "Deselect all", "Inverse selection", "-",
                              "Remove duplications", "Remove selected", "Clear list", "-",
                              "Interleave fronts and backs", "-", "Show grid Ctrl+G"}));
        QCOMPARE(menuEntries(window.HelpMenu),
                 QStringList({"Website", "Video tutorial", "Feedback", "-", "Donate Ctrl+D", "-",
                              "About Ctrl+B"}));
    }

    // For every widget that accepts drops, this finds the nearest ancestor with a real object
    // name. Unnamed or "qt_" children, such as a view's viewport, are credited to the control that
    // holds them. Duplicates are removed and the list is sorted, so the result ignores how many
    // inner pieces accept drops.
    void onlyTheListAndTheOutputFileTakeDrops()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        QStringList takers;
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (widget->acceptDrops()) {
                QWidget* owner = widget;
                // The climb stops at a widget with no parent, so an unnamed chain ends at the top
                // widget.
                while ((owner->objectName().isEmpty() ||
                        owner->objectName().startsWith(QStringLiteral("qt_"))) &&
                       owner->parentWidget() != nullptr) {
                    owner = owner->parentWidget();
                }
                takers.append(owner->objectName());
            }
        }
        takers.removeDuplicates();
        takers.sort();
        QCOMPARE(takers, QStringList({"sFilenameEditOutput", "sListViewImages"}));
        QVERIFY(!window.acceptDrops());
    }

    void busyStateDisablesExactlyTheCommands_data()
    {
        QTest::addColumn<bool>("reading");
        QTest::newRow("conversion") << false;
        QTest::newRow("reading") << true;
    }

    void busyStateDisablesExactlyTheCommands()
    {
        QFETCH(bool, reading);
        const TBusyVariant variant = reading ? TBusyVariant::Reading : TBusyVariant::Conversion;
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        const int currentImageX = window.sLabelFXCurrentImage->x();
        // The text language is usable only with its box ticked; so every control is.
        window.sTextRecognition->sCheckBoxOcr->setChecked(true);

        window.EnterBusyState(variant);
        QStringList disabled;
        // A widget is listed only if it is disabled while its parent is enabled, so the list names
        // the outermost disabled controls and leaves out children disabled only through them.
        // Unnamed widgets are skipped.
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (!widget->isEnabled() && !widget->objectName().isEmpty() &&
                widget->parentWidget() != nullptr && widget->parentWidget()->isEnabled()) {
                disabled.append(widget->objectName());
            }
        }
        disabled.sort();
        QCOMPARE(disabled, QStringList({"ImageInfo",
                                        "sBitBtnAddFolder",
                                        "sBitBtnAddImage",
                                        "sBitBtnClear",
                                        "sBitBtnPreviewNext",
                                        "sBitBtnPreviewPrev",
                                        "sBitBtnTutorial",
                                        "sButtonDeselectAll",
                                        "sButtonInverseSelection",
                                        "sButtonMoveDown",
                                        "sButtonMoveUp",
                                        "sButtonRemove",
                                        "sButtonSelectAll",
                                        "sCheckBoxBookmarks",
                                        "sCheckBoxPdfa",
                                        "sCheckBoxSmallerFiles",
                                        "sCheckBoxThumbnails",
                                        "sCheckBoxVerify",
                                        "sColorSelect1",
                                        "sEditAuthor",
                                        "sEditKeywords",
                                        "sEditSubject",
                                        "sEditTextTitle",
                                        "sFilenameEditOutput",
                                        "sListViewImages",
                                        "sPanelOcr",
                                        "sPanelPageLayout",
                                        "sSpeedButtonOpenPDF"}));
        // The menus are disabled through their menu-bar actions, and the Add image menu action is
        // disabled as well.
        for (QMenu* menu : {window.FileMenu, window.EditMenu, window.HelpMenu}) {
            QVERIFY(!menu->menuAction()->isEnabled());
        }
        QVERIFY(!window.Addimage1->isEnabled());
        // Start stays usable and turns into Stop; the preview check box and the clear-output image
        // also stay enabled.
        QVERIFY(window.sBitBtnStart->isEnabled());
        QVERIFY(window.sCheckBoxShowPreviewDuringConversion->isEnabled());
        QVERIFY(window.ImageClearOutput->isEnabled());
        QCOMPARE(window.sBitBtnStart->text(), QStringLiteral("Stop"));
        QVERIFY(window.sLabelFXProcessing->isVisible());
        QVERIFY(window.sLabelFXCurrentImage->isVisible());
        QCOMPARE(window.sLabelFXProcessing->text(),
                 reading ? QStringLiteral("Reading image:") : QStringLiteral("Processing:"));
        // The name moves right by at least the design's 22 pixels, and always clears the
        // longer reading caption.
        const int shift = window.sLabelFXCurrentImage->x() - currentImageX;
        QVERIFY(reading ? shift >= 22 : shift == 0);
        QVERIFY(window.sLabelFXCurrentImage->x() >=
                window.sLabelFXProcessing->x() + window.sLabelFXProcessing->width() + 4);
        // Right after entering the busy state, the gauge shows its percentage text only for a
        // conversion.
        QCOMPARE(window.sGaugeProcess->isTextVisible(), !reading);

        // After leaving, every named widget is enabled again except the tutorial button, which
        // keeps its own state. Qt's "qt_" internals are skipped, and on failure the widget's class
        // name is printed.
        window.LeaveBusyState(variant);
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            const QString name = widget->objectName();
            if (!name.isEmpty() && !name.startsWith(QStringLiteral("qt_")) &&
                name != QStringLiteral("sBitBtnTutorial")) {
                QVERIFY2(widget->isEnabled(), widget->metaObject()->className());
            }
        }
        QVERIFY(window.Addimage1->isEnabled());
        QCOMPARE(window.sBitBtnStart->text(), QStringLiteral("Start"));
        QVERIFY(!window.sLabelFXProcessing->isVisible());
        QVERIFY(!window.sLabelFXCurrentImage->isVisible());
        QCOMPARE(window.sLabelFXProcessing->text(), QStringLiteral("Processing:"));
        // The current-image label goes back to the x recorded before the busy state, and the gauge
        // returns to 0 with its text hidden.
        QCOMPARE(window.sLabelFXCurrentImage->x(), currentImageX);
        QCOMPARE(window.sGaugeProcess->value(), 0);
        QVERIFY(!window.sGaugeProcess->isTextVisible());
    }

    // The gauge shows index + 1 out of count. For example, (0, 4) gives 1 of 4, which is 25, and
    // (3, 4) later gives 4 of 4, which is 100.
    void currentImageIsShortenedToItsPanel()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        window.EnterBusyState(TBusyVariant::Reading);
        const QString shortName = QStringLiteral("/p/a.png");
        window.ShowReadingProgress(0, 4, shortName);
        QCOMPARE(window.sLabelFXCurrentImage->text(), shortName);
        QCOMPARE(window.sGaugeProcess->value(), 25);
        QVERIFY(window.sGaugeProcess->isTextVisible());

        // The name ends before the website link drawn over the panel's right end, at the
        // default width and at a wide one.
        const QString longName =
            QStringLiteral("/home/user/") + QString(300, u'x') + QStringLiteral("/final.png");
        const QString head = QStringLiteral("/home/user/x... ");
        for (const int width : {786, 1400}) {
            window.resize(width, window.height());
            window.ShowReadingProgress(3, 4, longName);
            const QString shown = window.sLabelFXCurrentImage->text();
            QVERIFY2(shown.startsWith(head), qPrintable(shown));
            QVERIFY2(longName.endsWith(shown.mid(head.size())), qPrintable(shown));
            // At the default width a large font may leave room for no more than the head.
            QVERIFY2(width == 786 || shown.endsWith(QStringLiteral("/final.png")),
                     qPrintable(shown));
            // The label's x is relative to status panel 3, so the panel's x is added to compare
            // its right end with the link and with the panel's own right edge.
            const int nameRight = window.StatusPanels[3]->x() + window.sLabelFXCurrentImage->x() +
                                  window.sLabelFXCurrentImage->width();
            QVERIFY(nameRight <= window.sLabelFXWebpage->x());
            QVERIFY(nameRight <= window.StatusPanels[3]->x() + window.StatusPanels[3]->width());
        }
        // The last call reported image 3 of 4, which is 4 of 4, so the gauge reads 100.
        QCOMPARE(window.sGaugeProcess->value(), 100);
        window.LeaveBusyState(TBusyVariant::Reading);
    }

    // The hint shows only when the list has rows, none is highlighted and no conversion is
    // running.
    void previewHintFollowsTheListAndTheHighlight()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        const QString hint = QStringLiteral("Click on the list to view an image");
        window.RefreshPreviewHint();
        QCOMPARE(window.sPanelContent->Caption(), QString());
        // Adds two unchecked rows, a.png and b.png.
        fixture.AddRows("a b");
        window.RefreshPreviewHint();
        QCOMPARE(window.sPanelContent->Caption(), hint);
        window.sListViewImages->Highlight(0);
        window.RefreshPreviewHint();
        QCOMPARE(window.sPanelContent->Caption(), QString());
        window.sListViewImages->clearSelection();
        // ConversionRunning is a shared global, so it is set back to false straight after the
        // call; otherwise later checks and later tests would see a conversion as running.
        ConversionRunning = true;
        window.RefreshPreviewHint();
        ConversionRunning = false;
        QCOMPARE(window.sPanelContent->Caption(), QString());
    }
};

// QTEST_MAIN creates the application object and runs every test slot. The moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
