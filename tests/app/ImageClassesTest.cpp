// A folder with one file of each kind of image in ImageClassFolder.h, through the window as the
// user goes: added as a folder, every picture of every file a row, every row previewed, the
// whole list converted with Verify on. Previews and pages are held to an independent decoder's
// pictures of the same files.
#include "ImageClassFolder.h"
#include "MainWindowTestTools.h"

#include "app/ImageListView.h"
#include "app/WindowWidgets.h"
#include "support/PngDecodeTools.h"

#include <QCheckBox>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTransform>

#include <cmath>
#include <vector>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// Not white, so that a transparent pixel shown as white, or as black, shows.
const QColor Background(0x33, 0x66, 0xCC);

// The picture as the window shows it on the background: straight alpha over the colour.
TRgbPicture OverBackground(const QImage& shown)
{
    const QImage straight = shown.convertToFormat(QImage::Format_ARGB32);
    TRgbPicture picture;
    picture.Width = static_cast<unsigned>(straight.width());
    picture.Height = static_cast<unsigned>(straight.height());
    const int background[3] = {Background.red(), Background.green(), Background.blue()};
    for (int y = 0; y < straight.height(); ++y) {
        for (int x = 0; x < straight.width(); ++x) {
            const QRgb pixel = straight.pixel(x, y);
            const int samples[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
            for (int c = 0; c < 3; ++c) {
                const double over =
                    (samples[c] * qAlpha(pixel) + background[c] * (255.0 - qAlpha(pixel))) / 255.0;
                picture.Samples.push_back(static_cast<uint8_t>(std::nearbyint(over)));
            }
        }
    }
    return picture;
}

// What the program said; with `failure`, empty unless it failed.
QString run(const QString& program, const QStringList& arguments, bool failure = false)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    const bool ran = process.waitForFinished(60000) &&
                     process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    const QString said = QString::fromUtf8(process.readAll());
    return !failure ? said : ran ? QString() : said + process.errorString();
}

int pageCount(const QString& pdf)
{
    static const QRegularExpression pages(QStringLiteral("Pages: +(\\d+)\n"));
    return pages.match(run(QStringLiteral("pdfinfo"), {pdf})).captured(1).toInt();
}

QString describe(const QString& row, const std::string& difference)
{
    return row + QStringLiteral(": ") + QString::fromStdString(difference);
}

} // namespace

class ImageClassesTest : public QObject
{
    Q_OBJECT

  private slots:
    void everyFileIsListedPreviewedAndConverted()
    {
        QTemporaryDir folder;
        QTemporaryDir work;
        QVERIFY(CopyClassFiles(QDir(folder.path())));
        // Each file's pictures, by its path in the folder.
        QHash<QString, std::vector<TRgbPicture>> expected;
        QHash<QString, const TClassFile*> classFiles;
        int rowCount = 0;
        for (const TClassFile& file : ClassFiles) {
            const QString name = ClassFileName(file);
            const QString prefix = work.filePath(name);
            const QString failure = WriteIndependentPictures(file, Background, prefix);
            QVERIFY2(failure.isEmpty(), qPrintable(failure));
            classFiles[folder.filePath(name)] = &file;
            std::vector<TRgbPicture>& pictures = expected[folder.filePath(name)];
            for (int picture = 0; picture < file.Rows; ++picture) {
                pictures.push_back(
                    ReadPnm((prefix + QStringLiteral("-%1.ppm").arg(picture)).toStdString()));
                QVERIFY2(pictures.back().Width > 0, qPrintable(name));
            }
            rowCount += file.Rows;
        }

        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        fixture.Dialogs.NextColor = Background;
        QTest::mouseClick(window.sColorSelect1, Qt::LeftButton);
        QCOMPARE(window.sColorSelect1->Color(), Background);
        fixture.Dialogs.NextFolder = folder.path();
        window.Addfolder1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!ReadingRunning && window.ReadingWorker() == nullptr, 20000);
        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));

        // A row for each picture, the pictures of a file in their order under its name.
        QCOMPARE(window.ImageList().rowCount(), rowCount);
        for (int row = 0; row < rowCount; ++row) {
            const TImageRow& listed = window.ImageList().Row(row);
            const QString shown = ShownName(listed);
            QVERIFY2(expected.contains(listed.FileName), qPrintable(shown));
            const std::vector<TRgbPicture>& pictures = expected[listed.FileName];
            QCOMPARE(listed.FrameCount, static_cast<uint32_t>(pictures.size()));
            QVERIFY(listed.Frame < listed.FrameCount);
            if (row > 0 && window.ImageList().Row(row - 1).FileName == listed.FileName) {
                QCOMPARE(listed.Frame, window.ImageList().Row(row - 1).Frame + 1);
            } else {
                QCOMPARE(listed.Frame, 0u);
            }
            const TRgbPicture& picture = pictures[listed.Frame];
            const int turn = classFiles[listed.FileName]->QuarterTurnDegrees;
            const bool turned = turn != 0;
            QCOMPARE(listed.Dimensions, QStringLiteral("%1 x %2")
                                            .arg(turned ? picture.Height : picture.Width)
                                            .arg(turned ? picture.Width : picture.Height));

            window.sListViewImages->Highlight(row);
            QVERIFY(WaitForPreview(window));
            QVERIFY2(fixture.Dialogs.Messages.empty(),
                     qPrintable(shown + u'|' + fixture.Dialogs.Texts().join('|')));
            QCOMPARE(window.PreviewFileName(), shown);
            QVERIFY(window.ImagePNG->isVisible());
            const std::string difference = CompareWithin(
                OverBackground(window.PreviewBitmap().transformed(QTransform().rotate(turn))),
                picture, classFiles[listed.FileName]->PreviewLevels);
            QVERIFY2(difference.empty(), qPrintable(describe(shown, difference)));
        }

        // Converted with Verify on: every page proven identical to its source, and each page as
        // MuPDF draws it is the independent decoder's picture.
        window.sCheckBoxVerify->setChecked(true);
        const QString output = work.filePath("classes.pdf");
        fixture.Dialogs.NextSaveFileName = output;
        QTest::mouseClick(window.sFilenameEditOutput, Qt::LeftButton);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);
        QCOMPARE(fixture.Dialogs.Messages.size(), size_t{1});
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Information);
        const QString verdict = fixture.Dialogs.Messages[0].Text;
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^verified %1 pages in [\\d.]+ s: all identical$").arg(rowCount))
                .match(verdict)
                .hasMatch(),
            qPrintable(verdict));
        QCOMPARE(pageCount(output), rowCount);
        for (int row = 0; row < rowCount; ++row) {
            const TImageRow& listed = window.ImageList().Row(row);
            const TRgbPicture& picture = expected[listed.FileName][listed.Frame];
            // Drawn onto as many pixels as the picture has: a page of 300 dpi is smaller than
            // its pixels at 72.
            const QString page = work.filePath(QStringLiteral("page%1.pnm").arg(row + 1));
            const QString drawn =
                run(QStringLiteral("mutool"),
                    {"draw", "-q", "-c", "rgb", "-f", "-w", QString::number(picture.Width), "-h",
                     QString::number(picture.Height), "-o", page, output, QString::number(row + 1)},
                    true);
            QVERIFY2(drawn.isEmpty(), qPrintable(drawn));
            const std::string difference = CompareWithin(ReadPnm(page.toStdString()), picture,
                                                         classFiles[listed.FileName]->PageLevels);
            QVERIFY2(difference.empty(), qPrintable(describe(ShownName(listed), difference)));
        }
    }
};

QTEST_MAIN(ImageClassesTest)
#include "ImageClassesTest.moc"
