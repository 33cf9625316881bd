// The image list's commands through the window: questions and messages, reordering with the
// highlight, the counter, folders and drops, and reading rows with the worker.
#include "MainWindowTestTools.h"
#include "MixedFormatFolder.h"

#include "app/ImageCollection.h"
#include "app/ImageListView.h"
#include "app/WindowWidgets.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include <sys/stat.h>

using namespace pagewell;
using namespace pagewell::test;

namespace {

const QString NoImagesInFolder =
    QStringLiteral("No PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, "
                   "HEIC/HEIF or AVIF images were found in this folder.");
const QString NoImagesDropped = QStringLiteral(
    "No PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, HEIC/HEIF or AVIF images were found.");

// Creates or truncates the file with the given bytes; the default single byte "x" is no picture,
// so only the name can let such a file into a listing. A failed open stops this helper, and the
// failure is recorded for the calling test.
void writeFile(const QString& name, const QByteArray& bytes = "x")
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Copies a real picture from the PngSuite folder, so the content can be read when names are
// checked by content.
void copyPng(const QString& to, const QString& from = QStringLiteral("basn2c08.png"))
{
    QVERIFY(QFile::copy(PngSuite + from, to));
}

// The last components of the names left out; a reason other than the name is marked with "!".
QStringList passedOverNames(const TCollectedNames& collected)
{
    QStringList names;
    for (const TPassedOverFile& file : collected.PassedOver) {
        // The section after the last '/' is the bare file name. For example, a folder's
        // "notes.txt" passed over for its name stays "notes.txt", and "broken.jpg" passed over for
        // its content would become "broken.jpg!".
        names.append(file.FileName.section(u'/', -1) +
                     (file.Reason == TPassOverReason::NoImageExtension ? "" : "!"));
    }
    return names;
}

void waitForReading(TMainForm& window)
{
    // Both the shared flag and the window's worker pointer must be clear. Waiting on only one
    // could let a test go on while the run is still ending.
    QTRY_VERIFY_WITH_TIMEOUT(!ReadingRunning && window.ReadingWorker() == nullptr, 20000);
}

} // namespace

class ImageListCommandsTest : public QObject
{
    Q_OBJECT

  private slots:
    // In the row strings, "*" marks a checked row. In "up", each checked row swaps with the row
    // above it, so "a b* c d*" becomes "b* a d* c". In both refused rows, a checked row already
    // sits at the edge in the direction of the move, so no row moves at all.
    void moveCheckedRowsClearsTheHighlight_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("up") << true << "a b* c d*"
                            << "b* a d* c";
        QTest::newRow("down") << false << "a b* c* d"
                              << "a d b* c*";
        QTest::newRow("up refused") << true << "a* b c*"
                                    << "a* b c*";
        QTest::newRow("down refused") << false << "a* b c*"
                                      << "a* b c*";
    }

    void moveCheckedRowsClearsTheHighlight()
    {
        QFETCH(bool, up);
        QFETCH(QString, before);
        QFETCH(QString, after);
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        fixture.AddRows(before);
        // Row 2 is highlighted before the move, so the test can see whether a move clears it.
        window.sListViewImages->Highlight(2);
        QTest::mouseClick(up ? window.sButtonMoveUp : window.sButtonMoveDown, Qt::LeftButton);
        QCOMPARE(fixture.Rows(), after);
        const bool moved = before != after;
        // The highlight is dropped only when rows actually moved; a refused move keeps row 2
        // highlighted and leaves the preview alone.
        QCOMPARE(window.sListViewImages->HighlightedRow(), moved ? -1 : 2);
        if (moved) {
            QCOMPARE(window.PreviewFileName(), QString());
        }
    }

    void removeAsksEvenWithoutCheckedRows()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // An empty list gives no question at all.
        QTest::mouseClick(window.sButtonRemove, Qt::LeftButton);
        QVERIFY(fixture.Dialogs.Messages.empty());

        const QString question =
            QStringLiteral("Are you sure you want to\r\nremove selected items?");
        // With rows but none checked, the question is still asked, and the rows stay as they are.
        fixture.AddRows("a b c");
        QTest::mouseClick(window.sButtonRemove, Qt::LeftButton);
        QCOMPARE(fixture.Dialogs.Texts(), QStringList({question}));
        QCOMPARE(fixture.Rows(), QStringLiteral("a b c"));

        window.ImageList().SetChecked(0, true);
        window.ImageList().SetChecked(2, true);
        // Answers are used in order: "No" to the menu command keeps a* and c*, then "Yes" to the
        // button removes them.
        fixture.Dialogs.Answers = {false, true};
        window.Removeselected1->trigger();
        QCOMPARE(fixture.Rows(), QStringLiteral("a* b c*"));
        QTest::mouseClick(window.sButtonRemove, Qt::LeftButton);
        QCOMPARE(fixture.Rows(), QStringLiteral("b"));
        // The counter reads "checked / total", so one unchecked row left gives "0 / 1".
        QCOMPARE(window.sLabelListInfo->text(), QStringLiteral("0 / 1"));
        // Three questions in all: the one with nothing checked, then the No and the Yes.
        QCOMPARE(fixture.Dialogs.Messages.size(), size_t{3});
        QCOMPARE(fixture.Dialogs.Messages[2].Kind, TMessageKind::Confirmation);
        QCOMPARE(fixture.Dialogs.Messages[2].Buttons, TMessageButtons::YesNo);
    }

    void clearAsksAndEmptiesTheList()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        fixture.AddRows("a* b* c");
        // The first answer, No, leaves the rows untouched; the second, Yes, empties the list. Both
        // times the same question is asked.
        fixture.Dialogs.Answers = {false, true};
        window.Clearlist1->trigger();
        QCOMPARE(fixture.Rows(), QStringLiteral("a* b* c"));
        QTest::mouseClick(window.sBitBtnClear, Qt::LeftButton);
        QCOMPARE(fixture.Rows(), QString());
        QCOMPARE(window.sLabelListInfo->text(), QStringLiteral("0 / 0"));
        QCOMPARE(
            fixture.Dialogs.Texts(),
            QStringList(2, QStringLiteral("Are you sure you want\r\nto remove the all items?")));
    }

    void removeDuplicatesTellsWhatItDid()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // An empty list gives no message.
        window.Removeduplications1->trigger();
        QVERIFY(fixture.Dialogs.Messages.empty());

        // Names compare with case, so "A" stays while the second "a" and "b" go. The first row of
        // each name keeps its place and its check state: the unchecked "a" stays although the
        // later "a*" was checked. This leaves one checked row of four.
        fixture.AddRows("a b* A a* b c");
        window.Removeduplications1->trigger();
        QCOMPARE(fixture.Rows(), QStringLiteral("a b* A c"));
        QCOMPARE(window.sLabelListInfo->text(), QStringLiteral("1 / 4"));
        // The second run finds nothing to remove and says so, as the second message.
        window.Removeduplications1->trigger();
        QCOMPARE(fixture.Dialogs.Texts(),
                 QStringList({"Duplications removed!", "There are no duplicates!"}));
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Information);
    }

    void checkCommandsAndTheCounter()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // Three of ten rows are checked; inverting turns this into seven, one click flipping every
        // row.
        fixture.AddRows("a b* c d* e f g* h i j");
        QCOMPARE(window.sLabelListInfo->text(), QStringLiteral("3 / 10"));
        QTest::mouseClick(window.sButtonInverseSelection, Qt::LeftButton);
        QCOMPARE(window.sLabelListInfo->text(), QStringLiteral("7 / 10"));
        QCOMPARE(fixture.Rows(), QStringLiteral("a* b c* d e* f* g h* i* j*"));
        window.Deselectall1->trigger();
        QCOMPARE(window.sLabelListInfo->text(), QStringLiteral("0 / 10"));
        QTest::mouseClick(window.sButtonSelectAll, Qt::LeftButton);
        QCOMPARE(window.sLabelListInfo->text(), QStringLiteral("10 / 10"));
        // A click on one check box counts too.
        window.ImageList().setData(window.ImageList().index(4, 0), Qt::Unchecked,
                                   Qt::CheckStateRole);
        QCOMPARE(window.sLabelListInfo->text(), QStringLiteral("9 / 10"));
    }

    void gridToggle()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // The grid starts shown, so the first trigger hides it and the second brings it back.
        window.MenuItemShowgrid->trigger();
        QVERIFY(!window.MenuItemShowgrid->isChecked());
        QVERIFY(!window.sListViewImages->showGrid());
        window.MenuItemShowgrid->trigger();
        QVERIFY(window.sListViewImages->showGrid());
    }

    // Names are sorted case-insensitively and in natural order, so A.PNG comes before b.png and
    // scan9 before scan10. Extensions match in any case. The hidden file, the folder named sub.png
    // with its contents, and the pipe are neither listed nor reported as passed over. Only
    // notes.txt and the dotless "png" are reported.
    void folderListing()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath("b.png"));
        writeFile(folder.filePath("A.PNG"));
        writeFile(folder.filePath("scan10.Tif"));
        writeFile(folder.filePath("scan9.jpeg"));
        writeFile(folder.filePath(".hidden.png"));
        writeFile(folder.filePath("notes.txt"));
        writeFile(folder.filePath("png"));
        QDir(folder.path()).mkdir("sub.png");
        writeFile(folder.filePath("sub.png/inner.png"));
        // A pipe named like an image would block whoever opens it.
        QCOMPARE(::mkfifo(folder.filePath("pipe.png").toUtf8().constData(), 0600), 0);
        const QStringList expected = {folder.filePath("A.PNG"), folder.filePath("b.png"),
                                      folder.filePath("scan9.jpeg"), folder.filePath("scan10.Tif")};
        const TCollectedNames listed = ListFolderImages(folder.path());
        QCOMPARE(listed.Images, expected);
        QCOMPARE(passedOverNames(listed), QStringList({"notes.txt", "png"}));
        // A folder given with its separator is joined without a second one.
        QCOMPARE(ListFolderImages(folder.path() + u'/').Images, expected);

        // A folder holding only hidden files gives no images and no passed-over names, so nothing
        // would be reported for it.
        QTemporaryDir hiddenOnly;
        writeFile(hiddenOnly.filePath(".a.png"));
        const TCollectedNames hidden = ListFolderImages(hiddenOnly.path());
        QVERIFY(hidden.Images.isEmpty());
        QVERIFY(hidden.PassedOver.isEmpty());
    }

    // Dropped names keep their drop order, and a dropped folder is expanded in place, between the
    // names around it. Names under /x are accepted by extension alone, without being opened. In
    // "/x.d/name", the dot belongs to the folder, so the file has no extension and is passed over.
    void droppedNames()
    {
        QTemporaryDir folder;
        writeFile(folder.filePath("in-folder.png"));
        writeFile(folder.filePath("in-folder.txt"));
        const QStringList dropped = {"/x/IMG_0001.PNG", folder.path(), "/x/photo.jpg",
                                     "/x/nopoint",      "/x.d/name",   "/x/c.gif"};
        const TCollectedNames collected = CollectDroppedNames(dropped);
        QCOMPARE(collected.Images, QStringList({"/x/IMG_0001.PNG", folder.filePath("in-folder.png"),
                                                "/x/photo.jpg", "/x/c.gif"}));
        QCOMPARE(passedOverNames(collected), QStringList({"in-folder.txt", "nopoint", "name"}));
    }

    void foldersAndDropsWithoutImagesWarn()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        QTemporaryDir textOnly;
        writeFile(textOnly.filePath("notes.txt"));
        // Three actions follow: adding a folder with only text, dropping a text file, and an
        // add-folder command whose folder question gives no folder. Only the first two warn, in
        // that order.
        fixture.Dialogs.NextFolder = textOnly.path();
        QTest::mouseClick(window.sBitBtnAddFolder, Qt::LeftButton);
        emit window.sListViewImages->filesDropped({"/x/notes.txt"});
        fixture.Dialogs.NextFolder.clear();
        window.Addfolder1->trigger();
        QCOMPARE(fixture.Dialogs.Texts(), QStringList({NoImagesInFolder, NoImagesDropped}));
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Warning);
        // None of these three actions starts a reading run.
        QVERIFY(window.ReadingWorker() == nullptr);
    }

    // Every format in one folder, listed in natural order; the text files give no row and are
    // named in the status bar, without a message box.
    void mixedFolderGivesARowPerImageInNaturalOrder()
    {
        QTemporaryDir folder;
        QVERIFY(WriteMixedFormatFolder(QDir(folder.path())));
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // The window is made wide and shown so the passed-over label has room, and its visibility
        // means something.
        window.resize(1400, 600);
        window.show();
        fixture.Dialogs.NextFolder = folder.path();
        window.Addfolder1->trigger();
        waitForReading(window);
        // Rows come out checked, in natural order with case ignored (Page3 between page2 and
        // page4). The unreadable file gives no row and no message box.
        QCOMPARE(fixture.Rows(), QStringLiteral("page1* page2* Page3* page4* page10* page11*"));
        QVERIFY(fixture.Dialogs.Messages.empty());
        for (int i = 0; i < static_cast<int>(std::size(MixedImages)); ++i) {
            const QSize size = MixedImages[i].Size;
            // Each row's dimensions read "width x height" of the picture written for it.
            QCOMPARE(window.ImageList().Row(i).Dimensions,
                     QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()));
        }
        QVERIFY(window.sLabelFXPassedOver->isVisible());
        // The label may cut its text at the end to fit. The tooltip below carries every full path
        // with its reason, one per line.
        QVERIFY2(ShowsWholeOrCutAtTheEnd(
                     window.sLabelFXPassedOver->text(),
                     QStringLiteral("Passed over 2 files: notes.txt (no image extension); "
                                    "broken.jpg (not an image)")),
                 qPrintable(window.sLabelFXPassedOver->text()));
        QCOMPARE(window.sLabelFXPassedOver->toolTip(),
                 folder.filePath("notes.txt") +
                     ": the name does not end in .png, .jpg, .jpeg, .mpo, .jp2, .j2k, .j2c, .jpc, "
                     ".tif, .tiff, .gif, .bmp, .webp, .heic, .heif or .avif\n" +
                     folder.filePath("broken.jpg") +
                     ": the content is no PNG, JPEG, JPEG 2000, TIFF, GIF, BMP, WebP, HEIC/HEIF "
                     "or AVIF image");

        // The next run starts afresh.
        emit window.sListViewImages->filesDropped({folder.filePath("page1.png")});
        waitForReading(window);
        // A run with nothing passed over hides the label, and the dropped file is added as one
        // more row after the six already there.
        QVERIFY(!window.sLabelFXPassedOver->isVisible());
        QCOMPARE(window.ImageList().rowCount(), static_cast<int>(std::size(MixedImages)) + 1);
    }

    void readingAddsCheckedRowsWithProgress()
    {
        QTemporaryDir folder;
        copyPng(folder.filePath("1.png"));
        copyPng(folder.filePath("3.png"), QStringLiteral("basn0g16.png"));
        copyPng(folder.filePath("5.png"), QStringLiteral("basn6a08.png"));
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        QList<int> gauge;
        // Every value the progress bar takes is recorded, so both the steps and the returns to
        // zero show up in order.
        connect(window.sGaugeProcess, &QProgressBar::valueChanged, this,
                [&gauge](int value) { gauge.append(value); });
        // Five chosen names make each step 100 / 5 = 20, so the bar reads 20, 40, 60, 80 and 100.
        fixture.Dialogs.NextOpenFileNames = {folder.filePath("1.png"), folder.filePath("2.txt"),
                                             folder.filePath("3.png"), folder.filePath("4.gif"),
                                             folder.filePath("5.png")};
        window.Addimage1->trigger();
        waitForReading(window);
        QCOMPARE(fixture.Rows(), QStringLiteral("1* 3* 5*"));
        // Chosen names are read by content whatever they are called, so the missing ones are
        // tried too and shown while they are.
        QCOMPARE(gauge, QList<int>({20, 0, 40, 0, 60, 0, 80, 0, 100, 0}));
        // The two names that do not exist are reported as unreadable, whatever their extension.
        QCOMPARE(window.sLabelFXPassedOver->toolTip(),
                 folder.filePath("2.txt") + ": the file cannot be read\n" +
                     folder.filePath("4.gif") + ": the file cannot be read");
        QCOMPARE(window.sLabelListInfo->text(), QStringLiteral("3 / 3"));
        // After the run, the window is back in its idle state: the Start caption, an enabled list
        // with updates on, and the content panel's hint.
        QCOMPARE(window.sBitBtnStart->text(), QStringLiteral("Start"));
        QVERIFY(window.sListViewImages->isEnabled());
        QVERIFY(window.sListViewImages->updatesEnabled());
        QCOMPARE(window.sPanelContent->Caption(),
                 QStringLiteral("Click on the list to view an image"));
        // Row 1 is 3.png, copied from basn0g16.png.
        const TImageRow& row = window.ImageList().Row(1);
        QCOMPARE(row.Dimensions, QStringLiteral("32 x 32"));
        QCOMPARE(row.Resolution, QStringLiteral("72"));
    }

    void droppedFolderIsRead()
    {
        QTemporaryDir folder;
        copyPng(folder.filePath("b.png"));
        copyPng(folder.filePath("a.png"));
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // A dropped folder is read like an added one: rows come out checked in natural order, with
        // no message.
        emit window.sListViewImages->filesDropped({folder.path()});
        waitForReading(window);
        QCOMPARE(fixture.Rows(), QStringLiteral("a* b*"));
        QVERIFY(fixture.Dialogs.Messages.empty());
    }

    void openedNamesWaitForARunningWorker()
    {
        QTemporaryDir folder;
        // Two hundred rows keep the worker busy long enough for the second call to arrive while it
        // runs.
        const QStringList many = LinkedCopies(folder.path(), 200, QStringLiteral("basn2c08.png"));
        copyPng(folder.filePath("late.png"));
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.OpenFiles(many);
        window.OpenFiles({folder.filePath("late.png")});
        // The later name is not lost: it is read after the first batch, giving 201 rows with
        // late.png last.
        QTRY_VERIFY_WITH_TIMEOUT(window.ImageList().rowCount() == 201, 30000);
        waitForReading(window);
        QCOMPARE(window.ImageList().Rows().back().FileName, folder.filePath("late.png"));
    }

    void closingDuringAReadingRunEndsPromptly()
    {
        QTemporaryDir folder;
        const QStringList names = LinkedCopies(folder.path(), 2000);
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        window.OpenFiles(names);
        // Waiting for a few rows makes sure the close request lands in the middle of a run.
        QTRY_VERIFY(window.ImageList().rowCount() >= 5);
        QPointer<TReadingImagesProcess> worker = window.ReadingWorker();
        QVERIFY(worker != nullptr);
        QSignalSpy closed(&window, &TMainForm::closed);
        // The window goes out of sight at once and closes when the worker has stopped.
        QVERIFY(!window.close());
        QVERIFY(!window.isVisible());
        QVERIFY(closed.wait(5000));
        QVERIFY(!ReadingRunning);
        QVERIFY(worker.isNull() || worker->isFinished());
        // Fewer than 2000 rows shows that the run was cut short and not read to the end.
        QVERIFY(window.ImageList().rowCount() < 2000);
        // Destroying the window and then waiting lets events still pending after its end be
        // processed within this test.
        fixture.Window.reset();
        QTest::qWait(50);
    }
};

// QTEST_MAIN builds the application object and runs each private slot as a test. The moc include
// is needed because the Q_OBJECT class lives in this .cpp file.
QTEST_MAIN(ImageListCommandsTest)
#include "ImageListCommandsTest.moc"
