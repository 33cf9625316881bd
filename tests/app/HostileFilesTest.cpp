// Files made to break an image reader, given to the window: it passes them over with their
// reason, lists the rest, keeps running, and previews them as files it cannot read.
#include "MainWindowTestTools.h"

#include "app/ImageListView.h"
#include "app/WindowWidgets.h"
#include "workers/WindowSteps.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// JPEG files whose Exif block claims thousands of entries more than it holds, made by
// tests/data/hostile/make-hostile-jpegs.py; each one crashed the image reader in-process.
const QStringList HostileJpegs = {
    QStringLiteral("exif-count-65535-le.jpg"),
    QStringLiteral("exif-count-65535-be.jpg"),
    QStringLiteral("exif-count-50000-le.jpg"),
    QStringLiteral("exif-count-40000-be.jpg"),
};

const QString ReaderFailed =
    QStringLiteral("the image reader failed on this file (the file may be damaged)");

QString HostileFile(const QString& name)
{
    return QStringLiteral(PAGEWELL_TEST_DATA "/hostile/") + name;
}

void waitForReading(TMainForm& window)
{
    QTRY_VERIFY_WITH_TIMEOUT(!ReadingRunning && window.ReadingWorker() == nullptr, 60000);
}

} // namespace

class HostileFilesTest : public QObject
{
    Q_OBJECT

  private slots:
    void folderOfHostileFilesListsTheGoodOnes()
    {
        QTemporaryDir folder;
        QVERIFY(QFile::copy(PngSuite + QStringLiteral("basn2c08.png"),
                            folder.filePath(QStringLiteral("a-good.png"))));
        QVERIFY(QFile::copy(PngSuite + QStringLiteral("basn0g08.png"),
                            folder.filePath(QStringLiteral("z-good.png"))));
        for (const QString& name : HostileJpegs) {
            QVERIFY(QFile::copy(HostileFile(name), folder.filePath(name)));
        }
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.resize(1400, 600);
        window.show();
        fixture.Dialogs.NextFolder = folder.path();
        window.Addfolder1->trigger();
        waitForReading(window);
        QCOMPARE(fixture.Rows(), QStringLiteral("a-good* z-good*"));
        QVERIFY(window.sLabelFXPassedOver->isVisible());
        const QString summary = QStringLiteral(
            "Passed over 4 files: exif-count-40000-be.jpg, exif-count-50000-le.jpg, "
            "exif-count-65535-be.jpg, exif-count-65535-le.jpg (image reader failed)");
        QVERIFY2(ShowsWholeOrCutAtTheEnd(window.sLabelFXPassedOver->text(), summary),
                 qPrintable(window.sLabelFXPassedOver->text()));
        const QStringList details = window.sLabelFXPassedOver->toolTip().split(u'\n');
        QCOMPARE(details.size(), HostileJpegs.size());
        for (const QString& name : HostileJpegs) {
            QVERIFY(details.contains(folder.filePath(name) + QStringLiteral(": ") + ReaderFailed));
        }
        QVERIFY(fixture.Dialogs.Messages.empty());

        // The window runs on: the next files are read as ever.
        emit window.sListViewImages->filesDropped({PngSuite + QStringLiteral("basn6a08.png")});
        waitForReading(window);
        QCOMPARE(window.ImageList().rowCount(), 3);
        QVERIFY(!window.sLabelFXPassedOver->isVisible());
    }

    // A row whose file turned hostile after it was listed: its preview fails as that of any
    // file that cannot be read, with the file named, and the picture before stays.
    void hostileRowPreviewsAsAnUnreadableFile()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        fixture.AddFiles({PngSuite + QStringLiteral("basn2c08.png"),
                          HostileFile(HostileJpegs.front()),
                          PngSuite + QStringLiteral("basn0g08.png")});
        window.sListViewImages->Highlight(0);
        QVERIFY(WaitForPreview(window));
        const QImage before = window.PreviewBitmap();
        window.sListViewImages->Highlight(1);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(fixture.Dialogs.Texts(), QStringList({HostileFile(HostileJpegs.front())}));
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Error);
        QCOMPARE(window.PreviewFileName(), PngSuite + QStringLiteral("basn2c08.png"));
        QCOMPARE(window.PreviewBitmap(), before);
        // The next preview works, with a new reader.
        window.sListViewImages->Highlight(2);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), PngSuite + QStringLiteral("basn0g08.png"));
        QCOMPARE(fixture.Dialogs.Messages.size(), size_t{1});
    }
};

QTEST_MAIN(HostileFilesTest)
#include "HostileFilesTest.moc"
