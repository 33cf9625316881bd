// The preview pane: placement and scale, labels, loading through the highlight, errors,
// stepping through the list, pictures with more than 8 bits or with alpha, and pictures with
// embedded colour profiles.
#include "MainWindowTestTools.h"
#include "MixedFormatFolder.h"

#include "app/ImageListView.h"
#include "app/PreviewImage.h"
#include "app/PreviewPlacement.h"
#include "app/WindowWidgets.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

#include <cstdlib>

using namespace pagewell;
using namespace pagewell::test;

namespace {

} // namespace

// Mixes checks of the pure placement and label functions with window checks that drive the preview
// through the highlight, the reader hook and the buttons.
class PreviewTest : public QObject
{
    Q_OBJECT

  private slots:
    // Each row gives a bitmap size placed into a 334 by 215 panel, the scale label expected, and
    // the rectangle the bitmap should take.
    void placement_data()
    {
        QTest::addColumn<QSize>("bitmap");
        QTest::addColumn<QString>("scale");
        QTest::addColumn<QRect>("bounds");
        QTest::newRow("wide and large")
            << QSize(1000, 500) << "Scale: 33 %  " << QRect(0, 0, 334, 215);
        // Not enlarged, so the scale stays 100 %; x = (334 − 100) / 2 = 117, and y = (215 − 50) /
        // 2 = 82.5 rounds to the even 82.
        QTest::newRow("small, centred, tie to even")
            << QSize(100, 50) << "Scale: 100 %  " << QRect(117, 82, 100, 50);
        // Scale 334 / 2000 = 0.167, shown as 17 %; height 100 × 0.167 = 16.7 → 17, and y = (215 −
        // 17) / 2 = 99.
        QTest::newRow("very wide") << QSize(2000, 100) << "Scale: 17 %  " << QRect(0, 99, 334, 17);
        // Scale 334 / 100000 rounds to zero per cent and the label then shows no number; height
        // 0.0334 → 0, and y = 107.5 rounds to the even 108.
        QTest::newRow("no digits") << QSize(100000, 10) << "Scale:  %  " << QRect(0, 108, 334, 0);
    }

    void placement()
    {
        QFETCH(QSize, bitmap);
        QFETCH(QString, scale);
        QFETCH(QRect, bounds);
        // PlacePreview gets only the panel size and the bitmap size, so these rows hold whatever
        // the window is doing.
        const TPreviewPlacement placement = PlacePreview(QSize(334, 215), bitmap);
        QCOMPARE(ScaleText(placement.Scale), scale);
        QCOMPARE(placement.Bounds, bounds);
    }

    void propertiesText()
    {
        // The leading space and the two-space separators are part of the expected label text.
        QCOMPARE(PropertiesText(640, 480, 24), QStringLiteral(" 640 x 480  |  24 BPP"));
    }

    void everyFormatIsPreviewed()
    {
        QTemporaryDir folder;
        // Writes one file per MixedImages entry; each is then added on its own, so row i matches
        // MixedImages[i].
        QVERIFY(WriteMixedFormatFolder(QDir(folder.path())));
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        for (const TMixedImage& image : MixedImages) {
            fixture.AddFiles({folder.filePath(QString::fromLatin1(image.Name))});
        }
        for (int i = 0; i < window.ImageList().rowCount(); ++i) {
            const TMixedImage& image = MixedImages[i];
            window.sListViewImages->Highlight(i);
            // Each highlight starts a load whose answer comes later; WaitForPreview waits for it
            // to be shown.
            QVERIFY(WaitForPreview(window));
            QCOMPARE(window.PreviewFileName(), folder.filePath(QString::fromLatin1(image.Name)));
            QCOMPARE(window.PreviewBitmap().size(), image.Size);
            // JPEG may shift a sample a little; the others keep the colour.
            const QColor centre =
                window.PreviewBitmap().pixelColor(image.Size.width() / 2, image.Size.height() / 2);
            // The tolerance of 3 per channel applies to every format alike, not only to JPEG.
            QVERIFY2(std::abs(centre.red() - image.Colour.red()) <= 3 &&
                         std::abs(centre.green() - image.Colour.green()) <= 3 &&
                         std::abs(centre.blue() - image.Colour.blue()) <= 3,
                     image.Name);
        }
        // No format raised a message box while it was loaded.
        QVERIFY(fixture.Dialogs.Messages.empty());
    }

    void highlightLoadsThePreview()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // Room for the kept head of any checkout's path and the file's name, so that the name
        // shows whatever the path's length.
        window.resize(1400, 600);
        // The splitter gives the list 420 and the preview side 980 of the 1400 pixels.
        window.sSplitter1->setSizes({420, 980});
        window.show();
        fixture.AddFiles(
            {PngSuite + "basn2c08.png", PngSuite + "basn0g16.png", PngSuite + "basn2c08.png"});
        // Row 1 is the 16-bit grey file, between two rows of the same colour file.
        window.sListViewImages->Highlight(1);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), PngSuite + "basn0g16.png");
        QCOMPARE(window.sLabelProperties->text(), QStringLiteral(" 32 x 32  |  16 BPP"));
        QVERIFY(window.sLabelScale->text().startsWith(QStringLiteral("Scale: 100 %")));
        QVERIFY(window.ImagePNG->isVisible());
        QCOMPARE(window.sPanelContent->Caption(), QString());
        QVERIFY(window.sLabelName->text().endsWith(QStringLiteral("basn0g16.png")));
        // The name label must end left of where sPanel11 begins.
        QVERIFY(window.sLabelName->x() + window.sLabelName->width() <= window.sPanel11->x());

        // The shown file and another row with the same name do not load again: with the file
        // gone a load would fail with a message.
        QTemporaryDir folder;
        const QString copy = folder.filePath("copy.png");
        QVERIFY(QFile::copy(PngSuite + "basn6a08.png", copy));
        // Rows 3 and 4 both name the copy.
        fixture.AddFiles({copy, copy});
        window.sListViewImages->Highlight(3);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), copy);
        QVERIFY(QFile::remove(copy));
        window.sListViewImages->Highlight(4);
        QVERIFY(WaitForPreview(window));
        QVERIFY(fixture.Dialogs.Messages.empty());
        QCOMPARE(window.PreviewFileName(), copy);
    }

    void unreadableFileKeepsThePicture()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        // The second file is one the loader cannot read, as the error message checked below shows.
        fixture.AddFiles({PngSuite + "basn2c08.png", PngSuite + "xcrn0g04.png"});
        window.sListViewImages->Highlight(0);
        QVERIFY(WaitForPreview(window));
        const QImage before = window.PreviewBitmap();
        window.sListViewImages->Highlight(1);
        QVERIFY(WaitForPreview(window));
        // Exactly one message, of kind Error, whose text is the failing file's path.
        QCOMPARE(fixture.Dialogs.Texts(), QStringList({PngSuite + "xcrn0g04.png"}));
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Error);
        // The labels are cleared, while the name and bitmap stay those of the last readable file.
        QCOMPARE(window.sLabelProperties->text(), QString());
        QCOMPARE(window.sLabelScale->text(), QString());
        QCOMPARE(window.PreviewFileName(), PngSuite + "basn2c08.png");
        QCOMPARE(window.PreviewBitmap(), before);
    }

    // Rows that go by faster than previews are read: the file in hand is finished, only the
    // latest of those that came meanwhile is read next, and the answer for a row that lost the
    // highlight is not shown. Were it shown, the unreadable file's message would appear.
    void onlyTheLatestPreviewIsShown()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        const QStringList names = {PngSuite + "xcrn0g04.png", PngSuite + "basn0g08.png",
                                   PngSuite + "basn3p08.png", PngSuite + "basn0g16.png"};
        fixture.AddFiles(names);
        // Reads made through the gate wait until Open(); Asked() lists the files asked for, in
        // order.
        TPreviewGate gate;
        window.SetPreviewReader(gate.Reader());
        window.sListViewImages->Highlight(0);
        // The first read has reached the gate and waits there with the unreadable file in hand.
        QTRY_COMPARE(gate.Asked(), QStringList({names[0]}));
        for (int row = 1; row < names.size(); ++row) {
            window.sListViewImages->Highlight(row);
        }
        // Rows 1 to 3 were highlighted while the first read waited, so a preview is still pending.
        QVERIFY(window.PreviewPending());
        gate.Open();
        QVERIFY(WaitForPreview(window));
        // Only two reads: the one that waited, then the latest row; rows 1 and 2 were never asked
        // for.
        QCOMPARE(gate.Asked(), QStringList({names[0], names[3]}));
        QCOMPARE(window.PreviewFileName(), names[3]);
        QCOMPARE(window.sLabelProperties->text(), QStringLiteral(" 32 x 32  |  16 BPP"));
        // Row 0's answer was dropped, so its error message never appeared.
        QVERIFY(fixture.Dialogs.Messages.empty());

        // Back on the shown row before the other row's answer came: that answer is dropped too.
        // The loader answers in turn, so once a later row is shown the dropped one has come.
        TPreviewGate second;
        window.SetPreviewReader(second.Reader());
        // Asks for row 0 while names[3] is shown; this read waits at the new gate.
        window.sListViewImages->Highlight(0);
        QTRY_COMPARE(second.Asked(), QStringList({names[0]}));
        window.sListViewImages->Highlight(3);
        // Back on the shown row nothing is pending, though row 0's read is still held in the gate.
        QVERIFY(!window.PreviewPending());
        // Row 1 is queued behind the read that is held.
        window.sListViewImages->Highlight(1);
        second.Open();
        QVERIFY(WaitForPreview(window));
        QCOMPARE(second.Asked(), QStringList({names[0], names[1]}));
        QCOMPARE(window.PreviewFileName(), names[1]);
        QVERIFY(fixture.Dialogs.Messages.empty());
    }

    // A picture decoded smaller than its image (as a JPEG may be) is shown with the image's own
    // size, scale and place, as if it had been decoded whole.
    void reducedPictureShowsTheImagesOwnSize()
    {
        QTemporaryDir folder;
        QImage source(600, 400, QImage::Format_RGB32);
        source.fill(QColor(30, 120, 200));
        const QString name = folder.filePath("wide.png");
        QVERIFY(source.save(name));
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        fixture.AddFiles({name});
        window.sListViewImages->Highlight(0);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewBitmap().size(), QSize(600, 400));
        const QString properties = window.sLabelProperties->text();
        const QString scale = window.sLabelScale->text();
        const QRect placed = window.ImagePNG->geometry();
        QCOMPARE(properties, QStringLiteral(" 600 x 400  |  24 BPP"));

        // A reader hook around ReadPreview that shrinks the decoded bitmap to a quarter of each
        // side and leaves the rest of the answer as it was.
        window.SetPreviewReader([](const TPageSource& source, QSize maxSize) {
            TLoadedPreview loaded = ReadPreview(source, maxSize);
            if (loaded.Picture) {
                loaded.Picture->Bitmap = loaded.Picture->Bitmap.scaled(150, 100);
            }
            return loaded;
        });
        // The preview and the selection are cleared so that row 0 is read again; the shown file is
        // otherwise not reloaded, as highlightLoadsThePreview shows.
        window.ClearPreview();
        window.sListViewImages->clearSelection();
        window.sListViewImages->Highlight(0);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewBitmap().size(), QSize(150, 100));
        // PreviewImageSize keeps the image's own 600 by 400, and the labels and placement compared
        // next match those of the whole decode.
        QCOMPARE(window.PreviewImageSize(), QSize(600, 400));
        QCOMPARE(window.sLabelProperties->text(), properties);
        QCOMPARE(window.sLabelScale->text(), scale);
        QCOMPARE(window.ImagePNG->geometry(), placed);
    }

    void nextAndPreviousStopAtTheEnds()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // With an empty list, Next leaves no row highlighted.
        QTest::mouseClick(window.sBitBtnPreviewNext, Qt::LeftButton);
        QCOMPARE(window.sListViewImages->HighlightedRow(), -1);
        fixture.AddFiles(
            {PngSuite + "basn2c08.png", PngSuite + "basn0g08.png", PngSuite + "basn3p08.png"});
        // Each click and the row it must leave highlighted: Next starts at row 0 and stops at the
        // last row, and Prev stops at row 0.
        const struct
        {
            QToolButton* Button;
            int Expected;
        } steps[] = {{window.sBitBtnPreviewNext, 0}, {window.sBitBtnPreviewNext, 1},
                     {window.sBitBtnPreviewNext, 2}, {window.sBitBtnPreviewNext, 2},
                     {window.sBitBtnPreviewPrev, 1}, {window.sBitBtnPreviewPrev, 0},
                     {window.sBitBtnPreviewPrev, 0}};
        for (const auto& step : steps) {
            QTest::mouseClick(step.Button, Qt::LeftButton);
            QCOMPARE(window.sListViewImages->HighlightedRow(), step.Expected);
        }
        // With nothing highlighted, Prev goes to the last row, 2, and loads its preview.
        window.sListViewImages->clearSelection();
        QTest::mouseClick(window.sBitBtnPreviewPrev, Qt::LeftButton);
        QCOMPARE(window.sListViewImages->HighlightedRow(), 2);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), PngSuite + "basn3p08.png");
    }

    void clearPreviewAndReload()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        fixture.AddFiles({PngSuite + "basn2c08.png", PngSuite + "basn0g08.png"});
        window.sListViewImages->Highlight(0);
        QVERIFY(WaitForPreview(window));
        // ClearPreview empties the name and bitmap, hides the picture and puts back the
        // placeholder caption.
        window.ClearPreview();
        QCOMPARE(window.PreviewFileName(), QString());
        QCOMPARE(window.sLabelName->text(), QStringLiteral("Preview Image"));
        QVERIFY(!window.ImagePNG->isVisible());
        QVERIFY(window.PreviewBitmap().isNull());
        // The selection is cleared before row 0 is highlighted again, as the other tests do before
        // a reload.
        window.sListViewImages->clearSelection();
        window.sListViewImages->Highlight(0);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), PngSuite + "basn2c08.png");
        QVERIFY(window.ImagePNG->isVisible());
    }

    void removingTheShownRowClearsThePreview()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        fixture.AddFiles({PngSuite + "basn2c08.png", PngSuite + "basn0g08.png"});
        window.sListViewImages->Highlight(0);
        QVERIFY(WaitForPreview(window));
        // An unchecked row stays on Remove, and so does its preview; once checked, the row goes
        // and the preview is cleared.
        window.ImageList().SetChecked(0, false);
        QTest::mouseClick(window.sButtonRemove, Qt::LeftButton);
        QCOMPARE(window.PreviewFileName(), PngSuite + "basn2c08.png");
        window.ImageList().SetChecked(0, true);
        QTest::mouseClick(window.sButtonRemove, Qt::LeftButton);
        QCOMPARE(window.PreviewFileName(), QString());
        QCOMPARE(window.sLabelName->text(), QStringLiteral("Preview Image"));
    }

    void deepAndTransparentPictures()
    {
        // 16-bit samples with alpha, written without a gamma chunk: shown at their high bytes,
        // top row first, alpha straight.
        QImage source(3, 2, QImage::Format_RGBA64);
        // Black and fully opaque is what the unset pixel (0, 1) must read back as.
        source.fill(Qt::black);
        source.setPixelColor(0, 0, QColor::fromRgba64(0x8421, 0x1234, 0xFFFF, 0xFFFF));
        // Half alpha, 0x8000 → 0x80, with the colour 0xFF, 0x00, 0x40 kept instead of multiplied
        // by the alpha.
        source.setPixelColor(2, 0, QColor::fromRgba64(0xFFFF, 0x0000, 0x4000, 0x8000));
        // Zero alpha still keeps its colour bytes.
        source.setPixelColor(1, 1, QColor::fromRgba64(0x0101, 0xFEFE, 0x7F7F, 0x0000));
        QTemporaryDir folder;
        const QString name = folder.filePath("deep.png");
        QVERIFY(source.save(name));
        const std::optional<TPreviewImage> deep = LoadPreviewImage(name);
        QVERIFY(deep);
        // Four 16-bit channels give 64 bits per pixel.
        QCOMPARE(deep->BitsPerPixel, 64);
        QVERIFY(deep->Transparent);
        QCOMPARE(deep->Bitmap.size(), QSize(3, 2));
        // Each channel is its high byte: 0x8421 → 0x84 and 0x1234 → 0x12.
        QCOMPARE(deep->Bitmap.pixel(0, 0), qRgba(0x84, 0x12, 0xFF, 0xFF));
        QCOMPARE(deep->Bitmap.pixel(2, 0), qRgba(0xFF, 0x00, 0x40, 0x80));
        QCOMPARE(deep->Bitmap.pixel(1, 1), qRgba(0x01, 0xFE, 0x7F, 0x00));
        QCOMPARE(deep->Bitmap.pixel(0, 1), qRgba(0, 0, 0, 0xFF));

        const std::optional<TPreviewImage> grey = LoadPreviewImage(PngSuite + "basn0g16.png");
        QVERIFY(grey);
        QCOMPARE(grey->Bitmap.size(), QSize(32, 32));
        // An unreadable file gives an empty optional rather than a picture.
        QVERIFY(!LoadPreviewImage(PngSuite + "xcrn0g04.png"));
    }

    // Wide-gamut photos are shown in the sRGB colours their profiles mean, as a colour-managing
    // reader shows their pages; read as plain sRGB the patches would be about 14 levels off.
    void profiledPicturesAreShownInSRgb()
    {
        const QString fixtures = QStringLiteral(PAGEWELL_TEST_DATA "/icc/");
        QFile expectedFile(fixtures + "p3-patches-srgb.txt");
        QVERIFY(expectedFile.open(QIODevice::ReadOnly | QIODevice::Text));
        // Four lines of expected sRGB values, one per patch, each as three numbers split by
        // spaces.
        const QStringList expected =
            QString::fromLatin1(expectedFile.readAll()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(expected.size(), 4);
        // The same patches as PNG and as JPEG, and each is checked the same way.
        for (const char* name : {"p3-patches.png", "p3-patches.jpg"}) {
            const std::optional<TPreviewImage> preview = LoadPreviewImage(fixtures + name);
            QVERIFY(preview);
            QCOMPARE(preview->Bitmap.size(), QSize(64, 16));
            for (int patch = 0; patch < 4; ++patch) {
                const QStringList rgb = expected[patch].split(u' ');
                // Samples the middle of each 16-pixel-wide patch: x = 16 × patch + 8, at row 8 of
                // the 16 rows.
                const QRgb shown = preview->Bitmap.pixel(patch * 16 + 8, 8);
                const int shownRgb[3] = {qRed(shown), qGreen(shown), qBlue(shown)};
                for (int c = 0; c < 3; ++c) {
                    // Each channel may differ from the expected value by at most 3 levels; the
                    // message names the file, the patch and both values.
                    QVERIFY2(std::abs(shownRgb[c] - rgb[c].toInt()) <= 3,
                             qPrintable(QStringLiteral("%1 patch %2: %3 shown, %4 meant")
                                            .arg(QString::fromLatin1(name))
                                            .arg(patch)
                                            .arg(shownRgb[c])
                                            .arg(rgb[c])));
                }
            }
        }
    }
};

QTEST_MAIN(PreviewTest)
#include "PreviewTest.moc"
