// Converting from the window: a whole run, the Start button's refusals and questions, Stop,
// write failures, files that cannot be converted, and the output file controls.
#include "MainWindowTestTools.h"
#include "MixedFormatFolder.h"

#include "app/ImageListView.h"
#include "app/TextRecognitionControls.h"
#include "app/WindowWidgets.h"
#include "engine/RasterFixtures.h"

#include <QAction>
#include <QCheckBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QToolButton>
#include <QtEndian>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// An RGB picture of the given size and resolution in dots per metre.
QString writeImage(const QString& name, QSize size, int dotsPerMeter)
{
    // Format_RGB32 has no alpha channel, so every page made from these pictures is opaque and the
    // written page size depends only on the pixel size and the dots per metre set below.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 120, 200));
    // The same value on both axes keeps the pixels square. In wholeConversion, 3780 dots per metre
    // is about 96 per inch, so 600 x 400 pixels become a 450 x 300 point page; 2835 is about 72
    // per inch, so the same pixels give 600 x 400 points.
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    // An empty name comes back when saving fails, so a caller can check the result with isEmpty,
    // as bookmarksFollowTheCheckedRows does.
    if (!image.save(name)) {
        return {};
    }
    return name;
}

// Runs an outside tool and returns everything it printed. The checks below then match on that
// text, so a tool that fails shows up as a failed comparison.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Merging the channels puts the tool's error text into the same result, so a failed check
    // shows in the compared text.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The wait is capped at 30 seconds. Whatever was printed by then is still returned, and the
    // comparison that uses it fails.
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAll());
}

// "WxH" for each page, from pdfinfo.
QStringList pageSizes(const QString& pdf)
{
    QStringList sizes;
    // Each match captures the width and height in points as pdfinfo prints them, for example
    // "600x400" or a decimal such as "450.5x300".
    static const QRegularExpression line(
        QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
    // Without -f and -l, pdfinfo prints one size for the whole file. With a range of pages 1 to
    // 1000, it prints a "Page N size" line for each page, in page order.
    auto matches = line.globalMatch(run("pdfinfo", {"-f", "1", "-l", "1000", pdf}));
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        sizes.append(match.captured(1) + u'x' + match.captured(2));
    }
    return sizes;
}

// Chooses the output through the save dialog, presses Start and waits for the run to end.
void convertTo(TWindowFixture& fixture, const QString& output)
{
    fixture.Dialogs.NextSaveFileName = output;
    // Clicking the output field opens the save dialog, as outputFileControls checks.
    QTest::mouseClick(fixture.Window->sFilenameEditOutput, Qt::LeftButton);
    QTest::mouseClick(fixture.Window->sBitBtnStart, Qt::LeftButton);
    WaitForConversion(*fixture.Window);
}

// One line a bookmark, "title @page", children indented by "- ", as qpdf reads the outline.
QString outlineLines(const QString& pdf, const QTemporaryDir& folder)
{
    // qpdf's JSON output goes through a file in the test's folder so that jq can read it by name.
    const QString json = folder.filePath("outline.json");
    QFile file(json);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(run("qpdf", {"--json", "--json-key=outlines", pdf}).toUtf8());
    file.close();
    // The jq program prints each outline entry as "title @page". It then recurses into the entry's
    // kids with one more "- " in front, so a tree of depth two becomes indented lines such as "-
    // Page 3 @3".
    const QString lines = QStringLiteral(R"jq(def entries(d): .[] |
        "\(d)\(.title) @\(.destpageposfrom1)", (.kids | entries(d + "- "));
        .outlines | entries(""))jq");
    // The -r flag makes jq print the strings raw, without quotes, one per line, so the result can
    // be compared as plain text.
    return run("jq", {"-r", lines, json});
}

// Hidden and system entries are listed as well, so a leftover temporary file in the folder also
// makes a comparison of the listing fail.
QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

class ConversionTest : public QObject
{
    Q_OBJECT

  private slots:
    // The first row turns thumbnails on and opens the file after writing; the second turns both
    // off, so each option is seen in both states.
    void wholeConversion_data()
    {
        QTest::addColumn<bool>("thumbnails");
        QTest::addColumn<bool>("openAfter");
        QTest::newRow("thumbnails, open") << true << true;
        QTest::newRow("plain, keep closed") << false << false;
    }

    // Five images with different sizes and resolutions, three of them checked. The checks cover
    // the progress bar, the row highlight, the page sizes, the document information, the page
    // mode, the shell's opening and the window's return from its busy state.
    void wholeConversion()
    {
        QFETCH(bool, thumbnails);
        QFETCH(bool, openAfter);
        QTemporaryDir folder;
        const QStringList names = {writeImage(folder.filePath("one.png"), {600, 400}, 3780),
                                   writeImage(folder.filePath("two.png"), {100, 100}, 2835),
                                   writeImage(folder.filePath("three.png"), {100, 100}, 2835),
                                   writeImage(folder.filePath("four.png"), {600, 400}, 2835),
                                   PngSuite + "basn6a08.png"};
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        // Only rows 0, 3 and 4 are checked, so the run converts three images and leaves the two
        // 100 x 100 pictures out.
        fixture.AddFiles(names, {true, false, false, true, true});
        window.sEditTextTitle->setText(QStringLiteral("Summer"));
        window.sEditAuthor->setText(QStringLiteral("Zoë"));
        window.sEditSubject->setText(QStringLiteral("Holiday"));
        window.sEditKeywords->setText(QStringLiteral("beach, sun"));
        window.sCheckBoxThumbnails->setChecked(thumbnails);
        if (!openAfter) {
            // The open-after-conversion button starts switched on (outputFileControls sees its
            // first click turn it off), so one click here turns it off.
            QTest::mouseClick(window.sSpeedButtonOpenPDF, Qt::LeftButton);
        }
        const QString output = folder.filePath("album.pdf");
        fixture.Dialogs.NextSaveFileName = output;
        QTest::mouseClick(window.sFilenameEditOutput, Qt::LeftButton);
        QCOMPARE(window.sFilenameEditOutput->text(), output);

        // Every value the progress bar takes is recorded, including the reset at the end of the
        // run.
        QList<int> gauge;
        connect(window.sGaugeProcess, &QProgressBar::valueChanged, this,
                [&gauge](int value) { gauge.append(value); });
        // Rows are recorded only while one is highlighted. This leaves out selection changes that
        // clear the highlight.
        QList<int> highlighted;
        connect(window.sListViewImages->selectionModel(), &QItemSelectionModel::selectionChanged,
                this, [&] {
                    if (window.sListViewImages->HighlightedRow() >= 0) {
                        highlighted.append(window.sListViewImages->HighlightedRow());
                    }
                });
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);

        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));
        // With three checked images the bar moves by thirds: 1 of 3 is 33, 2 of 3 rounds to 67, 3
        // of 3 is 100. It then goes back to 0 once the run has ended.
        QCOMPARE(gauge, QList<int>({33, 67, 100, 0}));
        // Only the checked rows 0, 3 and 4 are highlighted as their images are converted, in list
        // order; the unchecked rows are never selected.
        QCOMPARE(highlighted, QList<int>({0, 3, 4}));
        QVERIFY(run("qpdf", {"--check", output}).contains("No syntax or stream encoding errors"));
        // 600 x 400 pixels at 3780 dots per metre give 450 x 300 points, and at 2835 they give 600
        // x 400; the PngSuite picture gives a 32 x 32 page.
        QCOMPARE(pageSizes(output), QStringList({"450x300", "600x400", "32x32"}));
        const QString info = run("pdfinfo", {output});
        QVERIFY(info.contains(QRegularExpression("Title: +Summer\n")));
        QVERIFY(info.contains(QRegularExpression("Author: +Zoë\n")));
        QVERIFY(info.contains(QRegularExpression("Subject: +Holiday\n")));
        QVERIFY(info.contains(QRegularExpression("Keywords: +beach, sun\n")));
        QVERIFY(info.contains(QRegularExpression("Creator: +Pagewell v1.2\n")));
        QFile pdf(output);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        // The thumbnail option shows only as the catalog's page mode in the written bytes, so the
        // raw file is searched for it.
        QCOMPARE(pdf.readAll().contains("/PageMode /UseThumbs"), thumbnails);
        QCOMPARE(fixture.Shell.Opened(), openAfter ? QStringList({output}) : QStringList());
        QCOMPARE(window.sBitBtnStart->text(), QStringLiteral("Start"));
        QVERIFY(window.sListViewImages->isEnabled());
        // Exactly one PDF is in the folder after the run: the chosen output, with no other file
        // ending in .pdf beside it.
        QCOMPARE(folderEntries(folder.path()).filter(".pdf"), QStringList({"album.pdf"}));
    }

    // With previews on, the run does not wait for them: the reader holds every preview until
    // the run has ended, and the run ends all the same. The highlight is then on the last
    // converted row, whose preview comes when the reader lets it; a preview that fails after
    // the run asked for it stays as quiet as during the run.
    void previewsDoNotHoldUpTheRun_data()
    {
        QTest::addColumn<bool>("readable");
        QTest::newRow("previews come") << true;
        QTest::newRow("previews fail") << false;
    }

    // A gate holds every preview read until it is opened, so the run has to end without waiting
    // for any preview.
    void previewsDoNotHoldUpTheRun()
    {
        QFETCH(bool, readable);
        QTemporaryDir folder;
        const QStringList names = {PngSuite + "basn2c08.png", PngSuite + "basn0g08.png",
                                   PngSuite + "basn3p08.png", PngSuite + "basn0g16.png",
                                   PngSuite + "basn6a08.png"};
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        // The gate's reader replaces the window's own; a false argument makes every read it lets
        // through fail.
        TPreviewGate gate(readable);
        window.SetPreviewReader(gate.Reader());
        // The fifth row stays unchecked, so four pages are written and the last converted row is
        // row 3.
        fixture.AddFiles(names, {true, true, true, true, false});
        QVERIFY(window.sCheckBoxShowPreviewDuringConversion->isChecked());
        const QString output = folder.filePath("out.pdf");
        window.sFilenameEditOutput->setText(output);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        // Well within the minute a held read waits before it gives way.
        QTRY_VERIFY_WITH_TIMEOUT(!ConversionRunning && window.ConversionWorker() == nullptr, 20000);
        // The timed wait above can only pass if the run ended while the gate still held every
        // preview read.
        QCOMPARE(pageSizes(output).size(), 4);
        QCOMPARE(window.sListViewImages->HighlightedRow(), 3);
        // The preview was asked for but has not come: it is still pending and no file name is
        // shown yet.
        QVERIFY(window.PreviewPending());
        QCOMPARE(window.PreviewFileName(), QString());
        QVERIFY(!gate.Asked().isEmpty());

        // Opening the gate releases the held reads; the last one asked for is the last converted
        // row's image, names[3].
        gate.Open();
        QVERIFY(WaitForPreview(window));
        QCOMPARE(gate.Asked().constLast(), names[3]);
        // A failed preview leaves the name and the properties empty, and the message check below
        // shows it adds no dialog either.
        QCOMPARE(window.PreviewFileName(), readable ? names[3] : QString());
        QCOMPARE(window.sLabelProperties->text(),
                 readable ? QStringLiteral(" 32 x 32  |  16 BPP") : QString());
        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));
    }

    // A folder of every format becomes a page per image, in the list's order; each file is
    // taken by its content, so the JPEG's page draws the file itself.
    void everyFormatFromAFolder()
    {
        QTemporaryDir folder;
        // The folder holds one file of each format listed in MixedImages; their names and sizes
        // come from that table.
        QVERIFY(WriteMixedFormatFolder(QDir(folder.path())));
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        fixture.Dialogs.NextFolder = folder.path();
        window.Addfolder1->trigger();
        // Adding a folder starts the reading worker; the test waits for the worker to clear its
        // flag and go away before it counts the rows.
        QTRY_VERIFY_WITH_TIMEOUT(!ReadingRunning && window.ReadingWorker() == nullptr, 20000);
        QCOMPARE(window.ImageList().rowCount(), static_cast<int>(std::size(MixedImages)));
        const QString output = folder.filePath("every-format.pdf");
        convertTo(fixture, output);

        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));
        QVERIFY(run("qpdf", {"--check", output}).contains("No syntax or stream encoding errors"));
        QStringList expected;
        for (const TMixedImage& image : MixedImages) {
            expected.append(
                QStringLiteral("%1x%2").arg(image.Size.width()).arg(image.Size.height()));
        }
        QCOMPARE(pageSizes(output), expected);
        QFile pdf(output);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray written = pdf.readAll();
        // For these two files the written PDF must hold each file's bytes unchanged as a stream
        // body, between "stream" and "endstream" lines.
        for (const char* passedThrough : {"page2.JPG", "page11.jp2"}) {
            QFile file(folder.filePath(QString::fromLatin1(passedThrough)));
            QVERIFY(file.open(QIODevice::ReadOnly));
            // A page that was decoded and encoded again would not contain the file's bytes, so
            // this check fails for it.
            QVERIFY2(written.contains("stream\n" + file.readAll() + "\nendstream"), passedThrough);
        }
    }

    // A multi-page TIFF file and an animated GIF file give a row for each page or frame, each
    // with its own size, check box and preview; the checked ones become pages in list order,
    // and adding the files again adds only duplicates.
    void filesOfSeveralPicturesGiveARowEach()
    {
        using namespace velloc::testing;
        QTemporaryDir folder;
        // Three pages of different sizes; each page's pixel data is width times height bytes long
        // (8, 15 and 6).
        TTiffBuilder tiff(false);
        tiff.AddPage(TiffPageFields(4, 2, 8, 1, 1, 1, 2), {std::string(8, '\x40')});
        tiff.AddPage(TiffPageFields(3, 5, 8, 1, 1, 1, 5), {std::string(15, '\x80')});
        tiff.AddPage(TiffPageFields(6, 1, 8, 1, 1, 1, 1), {std::string(6, '\xC0')});
        const std::vector<GifColorType> table = {{255, 255, 255}, {200, 30, 30}};
        // The animation is five by four pixels with three frames. The first covers the whole
        // picture and the other two cover smaller areas; every row shows the full 5 x 4 size.
        const std::string gif = MakeGif(5, 4, table,
                                        {{0, 0, 5, 4, std::vector<uint8_t>(20, 1), {}, false},
                                         {1, 1, 2, 2, {0, 0, 0, 0}, {}, false},
                                         {4, 3, 1, 1, {1}, {}, false}});
        for (const auto& [name, bytes] : {std::pair{"scan.tif", tiff.Bytes()}, {"anim.gif", gif}}) {
            QFile file(folder.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        }
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // The folder is added twice, so each picture is listed twice before the duplicates are
        // removed.
        for (int pass = 0; pass < 2; ++pass) {
            fixture.Dialogs.NextFolder = folder.path();
            window.Addfolder1->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(!ReadingRunning && window.ReadingWorker() == nullptr, 20000);
        }
        // Duplicates are matched by file and frame, so removing them leaves one row for each of
        // the six pictures.
        window.Removeduplications1->trigger();
        QCOMPARE(fixture.Dialogs.Texts(), QStringList({"Duplications removed!"}));
        fixture.Dialogs.Messages.clear();
        QStringList shown;
        QStringList sizes;
        for (int row = 0; row < window.ImageList().rowCount(); ++row) {
            const QModelIndex cell = window.ImageList().index(row, 0);
            // The folder path and the slash after it are cut off, leaving names like "scan.tif
            // [2/3]", the 1-based frame over the frame count.
            shown.append(cell.data().toString().mid(folder.path().size() + 1));
            sizes.append(window.ImageList().Row(row).Dimensions);
        }
        QCOMPARE(shown, QStringList({"anim.gif [1/3]", "anim.gif [2/3]", "anim.gif [3/3]",
                                     "scan.tif [1/3]", "scan.tif [2/3]", "scan.tif [3/3]"}));
        // The TIFF pages keep their own sizes, while each GIF frame row shows the size of the
        // whole animation.
        QCOMPARE(sizes, QStringList({"5 x 4", "5 x 4", "5 x 4", "4 x 2", "3 x 5", "6 x 1"}));

        // Row 4 is scan.tif's second page, so the preview must name that page and show its own 3 x
        // 5 size.
        window.sListViewImages->Highlight(4);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), folder.filePath("scan.tif") + " [2/3]");
        QCOMPARE(window.sLabelProperties->text().section(u'|', 0, 0).trimmed(),
                 QStringLiteral("3 x 5"));

        // Unchecking anim.gif's second frame leaves five checked rows, and the pages follow the
        // list order without it.
        window.ImageList().SetChecked(1, false);
        const QString output = folder.filePath("pages.pdf");
        convertTo(fixture, output);
        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));
        QCOMPARE(pageSizes(output), QStringList({"5x4", "5x4", "4x2", "3x5", "6x1"}));
    }

    // The box asks the run for bookmarks: the rows of a TIFF file that stay next to each other
    // share its bookmark, with one below for each checked page; the PDF opens with them.
    void bookmarksFollowTheCheckedRows()
    {
        using namespace velloc::testing;
        QTemporaryDir folder;
        TTiffBuilder tiff(false);
        // Three pages of the same size, so the bookmarks below can only tell them apart by page
        // number.
        for (int page = 0; page < 3; ++page) {
            tiff.AddPage(TiffPageFields(4, 2, 8, 1, 1, 1, 2), {std::string(8, '\x40')});
        }
        QFile file(folder.filePath("scan.tif"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(tiff.Bytes().data(), static_cast<qint64>(tiff.Bytes().size()));
        file.close();
        // The name has two dots; the bookmark below keeps "cover.v2", so only the last extension
        // is dropped from the title.
        QVERIFY(!writeImage(folder.filePath("cover.v2.png"), {20, 10}, 2835).isEmpty());
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        fixture.Dialogs.NextFolder = folder.path();
        window.Addfolder1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!ReadingRunning && window.ReadingWorker() == nullptr, 20000);
        QCOMPARE(window.ImageList().rowCount(), 4);
        // Row 2 is scan.tif's second page. Unchecking it still keeps scan.tif's two checked rows
        // next to each other, under one bookmark with children "Page 1" and "Page 3".
        window.ImageList().SetChecked(2, false);
        QVERIFY(!window.sCheckBoxBookmarks->isChecked());
        QTest::mouseClick(window.sCheckBoxBookmarks, Qt::LeftButton);
        // The job is taken straight from the window to show the box reaches the options before any
        // run starts.
        QVERIFY(window.TakeConversionJob().Options.Bookmarks);

        const QString output = folder.filePath("bookmarked.pdf");
        convertTo(fixture, output);
        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));
        // The cover comes first in the list and lands on page 1. The TIFF's bookmark points at its
        // first written page, 2, and the children keep their page numbers within the file, 1 and
        // 3, on PDF pages 2 and 3.
        QCOMPARE(outlineLines(output, folder),
                 QStringLiteral("cover.v2 @1\nscan @2\n- Page 1 @2\n- Page 3 @3\n"));
        QFile written(output);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("/PageMode /UseOutlines"));
        QVERIFY(window.sCheckBoxBookmarks->isEnabled());
    }

    // Each refusal appears only once the one before is gone: first an empty list, then a list with
    // no checked row, then a missing output name.
    void startRefusesInOrder()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // The menu action goes through the same checks as the Start button; with the list empty it
        // names the missing images.
        window.Startconversion1->trigger();
        // The added rows come out unchecked here, which is why the second refusal asks for at
        // least one selected image.
        fixture.AddRows("a b");
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        // With row 1 checked, only the empty output field is left to refuse.
        window.ImageList().SetChecked(1, true);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        QCOMPARE(fixture.Dialogs.Texts(),
                 QStringList({"Add some images to the conversion!",
                              "Please select at least one image from the list!",
                              "Please specify the output PDF!"}));
        for (const TShownMessage& message : fixture.Dialogs.Messages) {
            QCOMPARE(message.Kind, TMessageKind::Warning);
        }
        QVERIFY(window.ConversionWorker() == nullptr);
    }

    void overwriteQuestion_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("no keeps the file") << false;
        QTest::newRow("yes replaces it") << true;
    }

    // The answer to the replace question decides whether the old bytes stay or a PDF takes their
    // place; the question is asked either way.
    void overwriteQuestion()
    {
        QFETCH(bool, replace);
        QTemporaryDir folder;
        const QString output = folder.filePath("old.pdf");
        QFile old(output);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old contents");
        old.close();
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        fixture.AddFiles({PngSuite + "basn2c08.png"}, {true});
        window.sFilenameEditOutput->setText(output);
        // This single answer goes to the replace question; no other question is expected in this
        // test.
        fixture.Dialogs.Answers = {replace};
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);
        QCOMPARE(fixture.Dialogs.Texts(),
                 QStringList({output + " already exists.\r\nDo you want to replace it?"}));
        QVERIFY(old.open(QIODevice::ReadOnly));
        const QByteArray contents = old.readAll();
        // A "No" keeps the old contents byte for byte; a "Yes" leaves a PDF in their place.
        QCOMPARE(contents == "old contents", !replace);
        QCOMPARE(contents.startsWith("%PDF-"), replace);
    }

    // With searchable text the stop comes while the pages' text is being recognised.
    void stopDuringARun_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("ocr");
        QTest::newRow("new file") << false << false;
        QTest::newRow("existing file") << true << false;
        QTest::newRow("new file, searchable text") << false << true;
        QTest::newRow("existing file, searchable text") << true << true;
    }

    // Stopping must leave no new file, keep an existing file as it was, open nothing and bring the
    // window back from its busy state.
    void stopDuringARun()
    {
        QFETCH(bool, existing);
        QFETCH(bool, ocr);
        QTemporaryDir folder;
        const QString output = folder.filePath("stopped.pdf");
        if (existing) {
            QFile old(output);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("keep me");
        }
        // Many images, or slow text recognition, keep the run going long enough for the stop to
        // land in the middle of it.
        const QStringList names =
            ocr ? QStringList(12, OcrPage) : QStringList(300, PngSuite + "basn6a16.png");
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        window.sTextRecognition->sCheckBoxOcr->setChecked(ocr);
        fixture.AddFiles(names);
        window.sFilenameEditOutput->setText(output);
        // The first answer replaces the existing file, the second confirms the stop.
        fixture.Dialogs.Answers = {true, false, true};
        // The flag makes only the first progress step above zero ask for the stop, so later steps
        // do not ask again.
        bool asked = false;
        // With no existing file there is no replace question, so the answers move up by one;
        // either way, two stop questions are asked and one of them is answered "Yes".
        connect(window.sGaugeProcess, &QProgressBar::valueChanged, this, [&](int value) {
            if (value > 0 && !asked) {
                asked = true;
                // "No" first: the run goes on; then "Yes".
                QMetaObject::invokeMethod(
                    &window,
                    [&window] {
                        // Two clicks, posted so they run from the window's event loop once the
                        // progress update has returned; each click asks whether to cancel.
                        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
                        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
                    },
                    Qt::QueuedConnection);
            }
        });
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);
        // Only the cancel questions are compared, so a replace question asked first does not upset
        // the count.
        const QStringList questions = fixture.Dialogs.Texts().filter("cancel");
        QCOMPARE(questions, QStringList(2, "Are you sure you want to cancel the conversion?"));
        if (existing) {
            QFile old(output);
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("keep me"));
        }
        // The listing includes hidden files, so a stopped run must leave no temporary file next to
        // the output either.
        QCOMPARE(folderEntries(folder.path()),
                 existing ? QStringList({"stopped.pdf"}) : QStringList());
        QVERIFY(fixture.Shell.Opened().isEmpty());
        QCOMPARE(window.sBitBtnStart->text(), QStringLiteral("Start"));
        QVERIFY(window.sListViewImages->isEnabled());
        QVERIFY(!window.sLabelFXProcessing->isVisible());
        // A stopped run has nothing to say about pages it did not write.
        QVERIFY(!window.sLabelFXPassedOver->isVisible());
    }

    // The output folder exists when it is chosen and is removed before Start, so writing fails
    // with the system's reason.
    void failedWriteShowsTheWriteError()
    {
        QTemporaryDir folder;
        // The folder is made here so that choosing an output inside it is a normal choice before
        // it goes away.
        QVERIFY(QDir(folder.path()).mkdir("gone"));
        const QString output = folder.filePath("gone/out.pdf");
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        fixture.AddFiles({PngSuite + "basn2c08.png"}, {true});
        window.sFilenameEditOutput->setText(output);
        // The folder goes away after it was chosen.
        QVERIFY(QDir(folder.filePath("gone")).removeRecursively());
        // The message check below expects exactly one error, so the write failure is not also
        // shown as another message.
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);
        QCOMPARE(fixture.Dialogs.Messages.size(), size_t{1});
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Error);
        const QString text = fixture.Dialogs.Messages[0].Text;
        QVERIFY(text.startsWith("Error on PDF file creation!\r\n\r\nProbably this document is "
                                "opened\r\nin the default PDF reader..."));
        // The error text includes the system's own reason for the failed open, after the fixed
        // first lines.
        QVERIFY2(text.contains("No such file or directory"), qPrintable(text));
        QVERIFY(fixture.Shell.Opened().isEmpty());
        QCOMPARE(window.sBitBtnStart->text(), QStringLiteral("Start"));
    }

    // A text file named like a PNG and a damaged PngSuite file each get a message, and the two
    // good files still become pages.
    void filesThatCannotBeConvertedAreNamed()
    {
        QTemporaryDir folder;
        const QString text = folder.filePath("notes.png");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not an image");
        file.close();
        const QString output = folder.filePath("out.pdf");
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // Messages come in list order, as the text file's message before the damaged PNG's message
        // shows.
        fixture.AddFiles(
            {PngSuite + "basn2c08.png", text, PngSuite + "xcrn0g04.png", PngSuite + "basn0g08.png"},
            {});
        window.sFilenameEditOutput->setText(output);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);
        const QStringList texts = fixture.Dialogs.Texts();
        QCOMPARE(texts.size(), 2);
        // Each message starts with the full file name and a blank line, then gives the reason.
        QVERIFY(texts[0].startsWith(text + "\r\n\r\n"));
        QVERIFY(texts[1].startsWith(PngSuite + "xcrn0g04.png\r\n\r\n"));
        // The two readable 32 x 32 images are written and the two failed files leave no page.
        QCOMPARE(pageSizes(output), QStringList({"32x32", "32x32"}));
    }

    // A PNG with a wrong checksum still gives its page, and the damage comes as a warning rather
    // than an error.
    void damagedFilesGiveTheirPageAndAWarning()
    {
        QTemporaryDir folder;
        QFile source(PngSuite + "basn2c08.png");
        QVERIFY(source.open(QIODevice::ReadOnly));
        QByteArray bytes = source.readAll();
        // The last byte of the IDAT chunk's checksum.
        const qsizetype idat = bytes.indexOf("IDAT");
        // PNG chunks are stored as a 4-byte big-endian length, then the 4-byte type, the data and
        // a 4-byte CRC, so the length sits just before "IDAT".
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + idat - 4);
        // The CRC starts right after the data, at idat + 4 + length; its last byte is 3 further
        // on. For example, with idat 37 and length 100 it is byte 144. XOR with a nonzero value
        // always changes that byte.
        bytes[idat + 4 + length + 3] = static_cast<char>(bytes[idat + 4 + length + 3] ^ 0x5A);
        const QString damaged = folder.filePath("damaged.png");
        QFile target(damaged);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(bytes);
        target.close();
        const QString output = folder.filePath("out.pdf");
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        fixture.AddFiles({PngSuite + "basn0g08.png", damaged});
        window.sFilenameEditOutput->setText(output);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);
        // The warning names the file and what the reader found, and nothing else is shown.
        QCOMPARE(fixture.Dialogs.Texts(),
                 QStringList({damaged + "\r\n\r\nbad checksum in the IDAT chunk"}));
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Warning);
        QCOMPARE(pageSizes(output), QStringList({"32x32", "32x32"}));
    }

    // A verified run ends with one information message; the second half builds a report directly
    // to check how failures are listed.
    void verifiedRunShowsItsResult()
    {
        QTemporaryDir folder;
        const QString output = folder.filePath("out.pdf");
        TWindowFixture fixture;
        QVERIFY(!fixture.Window->sCheckBoxVerify->isChecked());
        fixture.Window->sCheckBoxVerify->setChecked(true);
        // The choice is remembered for the next window.
        TMainForm& window = fixture.StartAgain();
        QVERIFY(window.sCheckBoxVerify->isChecked());
        fixture.AddFiles({PngSuite + "basn2c08.png", PngSuite + "basn6a08.png"});
        window.sFilenameEditOutput->setText(output);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);
        QCOMPARE(fixture.Dialogs.Messages.size(), size_t{1});
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Information);
        const QString text = fixture.Dialogs.Messages[0].Text;
        QVERIFY2(text.startsWith("verified 2 pages in ") && text.endsWith(": all identical"),
                 qPrintable(text));

        // A failed check lists the pages that are not identical under its summary.
        TVerificationReport report;
        // Page 1 passed through, page 2 differs and page 3 was not checked; only the last two are
        // not identical.
        report.Pages = {
            {1, TPageSource(u"a.png"), TPageVerdict::PassedThrough, ""},
            {2, TPageSource(u"b.png"), TPageVerdict::Differs, "pixel (1, 2): 0 in the PDF, 1"},
            {3, TPageSource(u"c.png"), TPageVerdict::NotChecked, "no decoder"}};
        // With at most one page listed, the message has the summary, page 2's line, and "..." for
        // the page left out.
        const QStringList lines = VerificationMessage(report, 1).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].startsWith("verification failed in "));
        // Each line gives the page number, the source name, the verdict in capitals and the
        // detail.
        QCOMPARE(lines[1], "page 2 (b.png): DIFFERS: pixel (1, 2): 0 in the PDF, 1");
        QCOMPARE(lines[2], "...");
    }

    // Start pressed while rows are still being read stops the reading without asking, and no
    // conversion begins.
    void startStopsAReadingRunWithoutAQuestion()
    {
        QTemporaryDir folder;
        // The 2000 names leave reading running long enough for Start to land during it.
        const QStringList names = LinkedCopies(folder.path(), 2000);
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.OpenFiles(names);
        // Waiting for a few rows makes sure the reading worker has started and is adding rows.
        QTRY_VERIFY(window.ImageList().rowCount() >= 3);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!ReadingRunning && window.ReadingWorker() == nullptr, 20000);
        QVERIFY(fixture.Dialogs.Messages.empty());
        // Fewer than all rows show that the stop passed over the names still to come.
        QVERIFY(window.ImageList().rowCount() < 2000);
        QCOMPARE(window.sBitBtnStart->text(), QStringLiteral("Start"));
    }

    void closingDuringAConversionAsksFirst_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("yes stops it and leaves no file") << true;
        QTest::newRow("no lets it finish") << false;
    }

    // Closing during a run asks once. "Yes" stops the run and closes the window with no file left;
    // "No" keeps the window open and lets all 300 pages be written.
    void closingDuringAConversionAsksFirst()
    {
        QFETCH(bool, stop);
        QTemporaryDir folder;
        const QStringList names(300, PngSuite + "basn6a16.png");
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        fixture.AddFiles(names);
        const QString output = folder.filePath("closed.pdf");
        window.sFilenameEditOutput->setText(output);
        // The only answer goes to the close question.
        fixture.Dialogs.Answers = {stop};
        // The window is closed as soon as the first image is under way, from within one of
        // the window's own events, as its close box would.
        bool asked = false;
        // The close is posted from the first progress step above zero, so it comes from the
        // window's event loop while the run is under way.
        connect(window.sGaugeProcess, &QProgressBar::valueChanged, this, [&](int value) {
            if (value > 0 && !asked) {
                asked = true;
                QMetaObject::invokeMethod(
                    &window, [&window] { window.close(); }, Qt::QueuedConnection);
            }
        });
        // The spy records the window's closed signal; it must fire on "Yes" and stay empty on
        // "No".
        QSignalSpy closed(&window, &TMainForm::closed);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        // On "Yes" the test waits for the close itself rather than for the run, since the window
        // goes away.
        if (stop) {
            QVERIFY(closed.wait(30000));
        } else {
            WaitForConversion(window);
            QVERIFY(window.isVisible());
            QVERIFY(closed.isEmpty());
        }
        QVERIFY(!ConversionRunning);
        QCOMPARE(fixture.Dialogs.Texts(),
                 QStringList({"A conversion is running. Stop it and close?"}));
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Confirmation);
        // The window is destroyed before the folder is listed, so the listing shows what is left
        // once the window is gone.
        fixture.Window.reset();
        QCOMPARE(folderEntries(folder.path()), stop ? QStringList() : QStringList({"closed.pdf"}));
        if (!stop) {
            QCOMPARE(pageSizes(output).size(), 300);
        }
    }

    // The output field is set only through the save dialog, the clear button or a drop, never by
    // typing. The open-after button shows its state in its tooltip.
    void outputFileControls()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        fixture.Dialogs.NextSaveFileName = QStringLiteral("/tmp/first.pdf");
        QTest::mouseClick(window.sFilenameEditOutput, Qt::LeftButton);
        QCOMPARE(fixture.Dialogs.SaveDialogs, 1);
        QCOMPARE(window.sFilenameEditOutput->text(), QStringLiteral("/tmp/first.pdf"));
        QCOMPARE(window.sFilenameEditOutput->toolTip(), QStringLiteral("/tmp/first.pdf"));
        // After a name is chosen, the focus moves on to the thumbnails box.
        QCOMPARE(window.focusWidget(), window.sCheckBoxThumbnails);
        // Typing never changes the name; a cancelled dialog keeps it.
        QTest::keyClicks(window.sFilenameEditOutput, "typed");
        fixture.Dialogs.NextSaveFileName.clear();
        window.findChild<QAction*>("DialogButton")->trigger();
        QCOMPARE(fixture.Dialogs.SaveDialogs, 2);
        QCOMPARE(window.sFilenameEditOutput->text(), QStringLiteral("/tmp/first.pdf"));

        // The clear button empties both the name and its tooltip.
        QTest::mouseClick(window.ImageClearOutput, Qt::LeftButton);
        QCOMPARE(window.sFilenameEditOutput->text(), QString());
        QCOMPARE(window.sFilenameEditOutput->toolTip(), QString());

        QMimeData data;
        data.setUrls({QUrl::fromLocalFile("/tmp/dropped.pdf")});
        // The drag must be accepted on entering for the drop below to reach the field.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.sFilenameEditOutput, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window.sFilenameEditOutput, &drop);
        QCOMPARE(window.sFilenameEditOutput->text(), QStringLiteral("/tmp/dropped.pdf"));

        // The button starts checked, so this click turns opening after conversion off.
        QTest::mouseClick(window.sSpeedButtonOpenPDF, Qt::LeftButton);
        QVERIFY(!window.sSpeedButtonOpenPDF->isChecked());
        QCOMPARE(window.sSpeedButtonOpenPDF->toolTip(),
                 QStringLiteral("Open PDF after conversion<br>Status: <b>off</b>"));
        QTest::mouseClick(window.sSpeedButtonOpenPDF, Qt::LeftButton);
        QCOMPARE(window.sSpeedButtonOpenPDF->toolTip(),
                 QStringLiteral("Open PDF after conversion<br>Status: <b>on</b>"));

        fixture.Dialogs.NextColor = QColor(255, 0, 0);
        QTest::mouseClick(window.sColorSelect1, Qt::LeftButton);
        QCOMPARE(window.sColorSelect1->Color(), QColor(255, 0, 0));
        // Red lands in the lowest byte of the job's colour value, so (255, 0, 0) becomes 0x0000FF.
        QCOMPARE(window.TakeConversionJob().Options.BackgroundColor, 0x0000FFu);
    }

    // "Smaller files" starts off, reaches the conversion, and the next window remembers it.
    void smallerFilesIsRemembered()
    {
        // The inner block ends the use of the window reference before the window is reset below.
        TWindowFixture fixture;
        {
            TMainForm& window = *fixture.Window;
            QVERIFY(!window.sCheckBoxSmallerFiles->isChecked());
            QVERIFY(!window.TakeConversionJob().Options.CompactImages);
            window.sCheckBoxSmallerFiles->click();
            QVERIFY(window.TakeConversionJob().Options.CompactImages);
            // The choice is written to the settings as soon as the box is clicked, before any run
            // or close.
            QCOMPARE(ReadUserSetting(QStringLiteral("Output/SmallerFiles")), QVariant(true));
            // The busy state disables the box, so it cannot change during a conversion.
            window.EnterBusyState(TBusyVariant::Conversion);
            QVERIFY(!window.sCheckBoxSmallerFiles->isEnabled());
            window.LeaveBusyState(TBusyVariant::Conversion);
        }
        // A new window made with the same services reads the saved setting and starts with the box
        // ticked.
        fixture.Window.reset();
        fixture.Window =
            std::make_unique<TMainForm>(TPlatformServices{fixture.Dialogs, fixture.Shell, false});
        QVERIFY(fixture.Window->sCheckBoxSmallerFiles->isChecked());
    }
};

QTEST_MAIN(ConversionTest)
#include "ConversionTest.moc"
