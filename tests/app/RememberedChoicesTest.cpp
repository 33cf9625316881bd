// The choices a window keeps in the user's own settings and the next window shows: where the
// dialogs were, the window's size and place, and the options beside the document properties.
#include "MainWindowTestTools.h"

#include "app/WindowWidgets.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// Adding pictures runs a reading worker; this waits up to 20 s for the global flag to clear and
// the worker to be released.
void waitForReading(TMainForm& window)
{
    QTRY_VERIFY_WITH_TIMEOUT(!ReadingRunning && window.ReadingWorker() == nullptr, 20000);
}

} // namespace

class RememberedChoicesTest : public QObject
{
    Q_OBJECT

  private slots:
    // The first window makes each choice through its dialogs and controls and then closes; the
    // window from StartAgain must show them, while the document's own fields start empty.
    void aSecondWindowShowsTheRememberedChoices()
    {
        QTemporaryDir images;
        QTemporaryDir chosenFolder;
        QTemporaryDir outputs;
        const QString image = images.filePath("a.png");
        QVERIFY(QFile::copy(PngSuite + "basn2c08.png", image));
        TWindowFixture fixture;
        TScriptedDialogs& dialogs = fixture.Dialogs;
        QRect geometry;
        {
            TMainForm& window = *fixture.Window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The scripted open dialog hands back this one picture; its folder is where a later
            // open dialog must start.
            dialogs.NextOpenFileNames = {image};
            window.Addimage1->trigger();
            waitForReading(window);
            dialogs.NextFolder = chosenFolder.path();
            window.Addfolder1->trigger();
            dialogs.NextSaveFileName = outputs.filePath("album.pdf");
            QTest::mouseClick(window.sFilenameEditOutput, Qt::LeftButton);
            // A first start has nothing to remember.
            QCOMPARE(dialogs.OpenDialogStart, QString());
            QCOMPARE(dialogs.FolderDialogStart, QString());
            QCOMPARE(dialogs.SaveDialogStart, QString());

            QTest::mouseClick(window.sCheckBoxThumbnails, Qt::LeftButton);
            // This click turns the Open PDF button off, and the second window must still show it
            // off; the other test shows it is on by default.
            QTest::mouseClick(window.sSpeedButtonOpenPDF, Qt::LeftButton);
            window.sCheckBoxVerify->setChecked(true);
            QVERIFY(!window.sCheckBoxPdfa->isChecked());
            QTest::mouseClick(window.sCheckBoxPdfa, Qt::LeftButton);
            QVERIFY(!window.sCheckBoxBookmarks->isChecked());
            QTest::mouseClick(window.sCheckBoxBookmarks, Qt::LeftButton);
            // The scripted colour dialog answers the colour button with this colour.
            dialogs.NextColor = QColor(10, 20, 30);
            QTest::mouseClick(window.sColorSelect1, Qt::LeftButton);
            window.sEditTextTitle->setText("Summer");
            window.sEditAuthor->setText("Ann");
            // Larger than at the start, and no narrower than the window's fonts let it be.
            const QSize size = QSize(900, 640).expandedTo(window.minimumSize());
            window.resize(size);
            window.move(12, 34);
            geometry = window.geometry();
            QCOMPARE(geometry.size(), size);
            // close() must succeed; the second window is started after it.
            QVERIFY(window.close());
        }

        TMainForm& window = fixture.StartAgain();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), geometry);
        QVERIFY(window.sCheckBoxThumbnails->isChecked());
        QVERIFY(!window.sSpeedButtonOpenPDF->isChecked());
        QCOMPARE(window.sSpeedButtonOpenPDF->toolTip(),
                 QStringLiteral("Open PDF after conversion<br>Status: <b>off</b>"));
        QCOMPARE(window.sColorSelect1->Color(), QColor(10, 20, 30));
        QVERIFY(window.sCheckBoxVerify->isChecked());
        QVERIFY(window.sCheckBoxPdfa->isChecked());
        QVERIFY(window.sCheckBoxBookmarks->isChecked());
        // The document properties belong to one document.
        QCOMPARE(window.sEditTextTitle->text(), QString());
        QCOMPARE(window.sEditAuthor->text(), QString());
        QCOMPARE(window.sFilenameEditOutput->text(), QString());

        // With the Next answers cleared, the dialogs are opened only to record where they start.
        dialogs.NextOpenFileNames.clear();
        dialogs.NextFolder.clear();
        dialogs.NextSaveFileName.clear();
        window.Addimage1->trigger();
        window.Addfolder1->trigger();
        QTest::mouseClick(window.sFilenameEditOutput, Qt::LeftButton);
        // Each dialog starts where the last pick was: the picture's folder, the chosen folder, and
        // the saved file's folder.
        QCOMPARE(dialogs.OpenDialogStart, images.path());
        QCOMPARE(dialogs.FolderDialogStart, chosenFolder.path());
        QCOMPARE(dialogs.SaveDialogStart, outputs.path());
        // A name already chosen is where the save dialog starts.
        window.sFilenameEditOutput->setText(images.filePath("other.pdf"));
        QTest::mouseClick(window.sFilenameEditOutput, Qt::LeftButton);
        QCOMPARE(dialogs.SaveDialogStart, images.filePath("other.pdf"));
    }

    // Each stored value below is of the wrong kind or names nothing usable, and the next window
    // must behave as on a first start.
    void goneFoldersAndUnreadableValuesGiveTheFirstStartChoices()
    {
        TWindowFixture fixture;
        // The size of a window started without stored geometry, to compare with once the geometry
        // cannot be read.
        const QSize firstSize = fixture.Window->size();
        QString gone;
        {
            QTemporaryDir folder;
            // QTemporaryDir removes its folder when the scope ends, so the path names a folder
            // that no longer exists.
            gone = folder.path();
        }
        WriteUserSetting("Folders/OpenImages", gone);
        // A file's path where a folder is expected.
        WriteUserSetting("Folders/AddFolder", PngSuite + "basn2c08.png");
        WriteUserSetting("Options/Thumbnails", "maybe");
        WriteUserSetting("Options/OpenAfterConversion", 7);
        WriteUserSetting("Output/Verify", "yes");
        WriteUserSetting("Output/Archival", 1);
        WriteUserSetting("Output/Bookmarks", "on");
        WriteUserSetting("Options/BackgroundColor", "red");
        WriteUserSetting("Window/Geometry", QByteArray("not a geometry"));
        TMainForm& window = fixture.StartAgain();
        QVERIFY(!window.sCheckBoxThumbnails->isChecked());
        QVERIFY(window.sSpeedButtonOpenPDF->isChecked());
        QVERIFY(!window.sCheckBoxVerify->isChecked());
        QVERIFY(!window.sCheckBoxPdfa->isChecked());
        QVERIFY(!window.sCheckBoxBookmarks->isChecked());
        QCOMPARE(window.sColorSelect1->Color(), QColor(Qt::white));
        QCOMPARE(window.size(), firstSize);
        window.Addimage1->trigger();
        window.Addfolder1->trigger();
        QCOMPARE(fixture.Dialogs.OpenDialogStart, QString());
        QCOMPARE(fixture.Dialogs.FolderDialogStart, QString());

        for (const char* color : {"#12345678", "#fff", "#00ff00"}) {
            WriteUserSetting("Options/BackgroundColor", color);
            // Of these three, only the six-digit form is taken; the eight- and three-digit forms
            // leave the default white.
            const QColor expected = qstrcmp(color, "#00ff00") == 0 ? QColor(0, 255, 0) : Qt::white;
            QCOMPARE(fixture.StartAgain().sColorSelect1->Color(), expected);
        }
    }
};

QTEST_MAIN(RememberedChoicesTest)
#include "RememberedChoicesTest.moc"
