// The window's page size, fit and margin: a conversion onto A4, the preview of the image on
// its page, and the choices kept between runs and laid out at the window's smallest size.
#include "MainWindowTestTools.h"

#include "app/ImageListView.h"
#include "app/PageLayoutControls.h"
#include "app/WindowWidgets.h"
#include "support/ExifBytes.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace pagewell;
using namespace pagewell::test;

namespace {

const QColor ImageColor(30, 120, 200);

// A picture at 72 dpi, so that a pixel is a point.
QString writeImage(const QString& name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(ImageColor);
    // 2835 dots per metre is about 72 dots per inch (2835 × 0.0254 ≈ 72.0), so a 600 by 400
    // picture is taken as 600 by 400 points.
    image.setDotsPerMeterX(2835);
    image.setDotsPerMeterY(2835);
    // A failed save gives an empty string instead of the path; nothing here stops the test on it.
    return image.save(name) ? name : QString();
}

void choose(QComboBox* box, const QString& text)
{
    // Selects an entry by its shown text; on a missing entry QVERIFY2 returns from this helper
    // only, so the calling test goes on after the failure is recorded.
    const int index = box->findText(text);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
}

} // namespace

// Each slot builds its own TWindowFixture and window; the last one also builds a second window to
// read back what the first one kept.
class PageLayoutTest : public QObject
{
    Q_OBJECT

  private slots:
    void pickA4AndConvert()
    {
        QTemporaryDir folder;
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        // Two pictures of opposite shape, so the output should hold one landscape and one portrait
        // page.
        fixture.AddFiles({writeImage(folder.filePath("wide.png"), {600, 400}),
                          writeImage(folder.filePath("tall.png"), {400, 600})});
        choose(window.sPageLayout->sComboBoxPageSize, QStringLiteral("A4"));
        choose(window.sPageLayout->sComboBoxFit, QStringLiteral("Fit"));
        window.sPageLayout->sSpinEditMargin->setValue(10);
        const QString output = folder.filePath("a4.pdf");
        // The scripted save dialog answers the click on the output name field with this path.
        fixture.Dialogs.NextSaveFileName = output;
        QTest::mouseClick(window.sFilenameEditOutput, Qt::LeftButton);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        // Waits up to 60 s for the run to end: the global running flag cleared and the worker
        // released.
        QTRY_VERIFY_WITH_TIMEOUT(!ConversionRunning && window.ConversionWorker() == nullptr, 60000);

        // No message box may have been raised; on failure the joined texts of those shown are
        // printed.
        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));
        QFile pdf(output);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // The PDF is searched as raw bytes, so these checks rely on the writer's exact number
        // formatting.
        const QByteArray bytes = pdf.readAll();
        // Landscape A4 for the wide image, portrait A4 for the tall one.
        QVERIFY(bytes.contains("/MediaBox [ 0 0 841.8898 595.2756 ]"));
        // A4 is 210 by 297 mm, which at 72 points per inch is 595.2756 by 841.8898 points; the
        // tall picture gets them in portrait order.
        QVERIFY(bytes.contains("/MediaBox [ 0 0 595.2756 841.8898 ]"));
        // 600 by 400 points into 785.2 by 538.6, centred inside 10 mm margins.
        QVERIFY(bytes.contains("\n785.1969 0 0 523.4646 28.3465 35.9055 cm\n"));
        // Worked through: 10 mm is 28.3465 pt, leaving 785.1969 by 538.5826 on the landscape
        // sheet; a 3:2 picture is limited by width, giving 785.1969 by 523.4646, and (595.2756 −
        // 523.4646) / 2 = 35.9055 centres it vertically. The portrait matrix is the same with the
        // axes swapped.
        QVERIFY(bytes.contains("\n523.4646 0 0 785.1969 35.9055 28.3465 cm\n"));
    }

    void previewShowsTheImageOnItsPage()
    {
        QTemporaryDir folder;
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // A fixed window size gives the content panel room for a sheet whose proportions can be
        // checked.
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fixture.AddFiles({writeImage(folder.filePath("wide.png"), {600, 400})});
        window.sListViewImages->Highlight(0);
        // Waits for the plain pixel preview, then records its cache key and scale label to compare
        // after the page size goes back.
        QTRY_VERIFY(!window.PreviewBitmap().isNull());
        const qint64 bitmapKey = window.ImagePNG->Picture().cacheKey();
        const QString imageScale = window.sLabelScale->text();

        choose(window.sPageLayout->sComboBoxPageSize, QStringLiteral("A4"));
        window.sPageLayout->sSpinEditMargin->setValue(30);
        const QImage page = window.ImagePNG->Picture();
        const QRect panel = window.sPanelContent->contentsRect();
        // A landscape sheet as large as the panel allows, centred in it.
        QVERIFY(page.width() <= panel.width() && page.height() <= panel.height());
        // The sheet touches the panel's edge on at least one axis, so it has been scaled up to the
        // panel's limit.
        QVERIFY(page.width() == panel.width() || page.height() == panel.height());
        // The sheet keeps A4's landscape ratio rounded to whole pixels: height = round(width ×
        // 595.2756 / 841.8898).
        QCOMPARE(qRound(page.width() * 595.2756 / 841.8898), page.height());
        QCOMPARE(window.ImagePNG->size(), page.size());
        // Pixels per point on the preview; 30 mm is 30 × 72 / 25.4 ≈ 85.04 pt, turned into pixels
        // by the same factor.
        const double scale = page.width() / 841.8898;
        const double marginPx = 30 * 72 / 25.4 * scale;
        QCOMPARE(page.pixelColor(page.width() / 2, page.height() / 2), ImageColor);
        // The image fills the height inside the margins, which show the background, white by
        // default, above and below it.
        const int middle = page.width() / 2;
        // Worked numbers: the inner area is 841.89 − 170.08 = 671.81 by 595.28 − 170.08 = 425.20
        // pt, and a 3:2 picture there needs 637.8 by 425.2, so height is the limit and the picture
        // meets the top and bottom margins exactly.
        QCOMPARE(page.pixelColor(middle, qRound(marginPx / 2)), QColor(Qt::white));
        QCOMPARE(page.pixelColor(middle, page.height() - 1 - qRound(marginPx / 2)),
                 QColor(Qt::white));
        // Three pixels below the margin's edge, leaving room for the rounding of the picture's
        // edge.
        QCOMPARE(page.pixelColor(middle, qRound(marginPx) + 3), ImageColor);
        // The scale label changes once the page view replaces the pixel view.
        QVERIFY(window.sLabelScale->text() != imageScale);

        // The pixel-scale view is back for "Image size".
        choose(window.sPageLayout->sComboBoxPageSize, QStringLiteral("Image size"));
        // The same cache key: the earlier picture is shown again, not a newly rendered one.
        QCOMPARE(window.ImagePNG->Picture().cacheKey(), bitmapKey);
        QCOMPARE(window.sLabelScale->text(), imageScale);
    }

    // A phone's photo stored sideways with orientation 6 shows upright on landscape paper.
    void previewTurnsTheImageAsTheConversionDoes()
    {
        QTemporaryDir folder;
        // A wide picture with a red left half and a blue right half, so the direction of any turn
        // shows in which side is red.
        QImage upright(60, 40, QImage::Format_RGB32);
        upright.fill(Qt::blue);
        for (int y = 0; y < upright.height(); ++y) {
            for (int x = 0; x < upright.width() / 2; ++x) {
                upright.setPixelColor(x, y, Qt::red);
            }
        }
        const QString stored = folder.filePath("stored.png");
        // Stored as the upright picture turned by 270 degrees, a 40 by 60 portrait; only the
        // orientation tag can bring it back upright.
        QVERIFY(upright.transformed(QTransform().rotate(270)).save(stored));
        QFile file(stored);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const std::string bytes = file.readAll().toStdString();
        file.close();
        const QString tagged = folder.filePath("tagged.png");
        QFile out(tagged);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // Puts an EXIF chunk carrying orientation 6 into the PNG bytes, which the standard reads
        // as a quarter turn clockwise.
        const std::string withTag = exif::WithExifChunk(bytes, exif::OrientationBlock(6));
        out.write(withTag.data(), static_cast<qint64>(withTag.size()));
        out.close();

        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The paper size is chosen before the file is added, so the first preview is already the
        // page view.
        choose(window.sPageLayout->sComboBoxPageSize, QStringLiteral("A5"));
        fixture.AddFiles({tagged});
        window.sListViewImages->Highlight(0);
        QTRY_VERIFY(!window.PreviewBitmap().isNull());
        const QImage page = window.ImagePNG->Picture();
        // A landscape sheet shows the turn was made before the paper's orientation was picked.
        QVERIFY(page.width() > page.height());
        const int middle = page.height() / 2;
        // Sampled a quarter and three quarters across the middle row: red left and blue right, as
        // in the upright picture.
        QCOMPARE(page.pixelColor(page.width() / 4, middle), QColor(Qt::red));
        QCOMPARE(page.pixelColor(page.width() * 3 / 4, middle), QColor(Qt::blue));
    }

    void choicesAreKeptAndTidyAtTheSmallestSize()
    {
        // The fixture's first window makes the choices; it is then destroyed, so that a separately
        // built window reads them back.
        TWindowFixture fixture;
        {
            TMainForm& window = *fixture.Window;
            QCOMPARE(window.sPageLayout->sComboBoxPageSize->currentText(),
                     QStringLiteral("Image size"));
            choose(window.sPageLayout->sComboBoxPageSize, QStringLiteral("Letter"));
            choose(window.sPageLayout->sComboBoxFit, QStringLiteral("Fill"));
            window.sPageLayout->sSpinEditMargin->setValue(15);
        }
        fixture.Window.reset();
        // Built directly from the fixture's dialogs and shell, after the first window is gone.
        TMainForm window(TPlatformServices{fixture.Dialogs, fixture.Shell, false});
        const TPageLayoutControls& controls = *window.sPageLayout;
        QCOMPARE(controls.sComboBoxPageSize->currentText(), QStringLiteral("Letter"));
        QCOMPARE(controls.sComboBoxFit->currentText(), QStringLiteral("Fill"));
        QCOMPARE(controls.sSpinEditMargin->value(), 15.0);
        // Layout() turns the controls into the values the conversion uses: US Letter is 8.5 in,
        // 612 pt wide, and 15 mm is 15 × 72 / 25.4 ≈ 42.52 pt.
        const TPageLayout layout = controls.Layout();
        QVERIFY(layout.Paper.has_value());
        QCOMPARE(layout.Paper->WidthPt, 612.0);
        QCOMPARE(layout.Fit, TFitMode::Fill);
        QVERIFY(qAbs(layout.MarginXPt - 15 * 72 / 25.4) < 1e-9);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(window.minimumSizeHint());
        // QTRY because the platform may apply the resize after the call returns.
        QTRY_COMPARE(window.size(), window.minimumSizeHint());
        // Each control keeps the width its text needs, side by side inside the properties.
        const QWidget* group = controls.parentWidget();
        // The controls' rectangle in the group's coordinates must lie wholly inside the group.
        const QRect row(controls.mapTo(group, QPoint(0, 0)), controls.size());
        QVERIFY(group->rect().contains(row));
        // Right edge of the previous control; each one must start at or after it, so the three
        // keep this order and never overlap.
        int right = 0;
        for (const QWidget* control : std::initializer_list<const QWidget*>{
                 controls.sComboBoxPageSize, controls.sComboBoxFit, controls.sSpinEditMargin}) {
            QVERIFY(control->isVisible());
            QVERIFY2(control->width() >= control->minimumSizeHint().width(),
                     qPrintable(control->objectName()));
            QVERIFY(control->x() >= right);
            right = control->x() + control->width();
        }
        // The last control ends inside the row.
        QVERIFY(right <= controls.width());
    }
};

QTEST_MAIN(PageLayoutTest)
#include "PageLayoutTest.moc"
