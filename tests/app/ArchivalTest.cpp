// Archival files from the window: the box reaches the run with and without searchable text, the
// file is written, and the box is whole at the window's smallest size. Keeping the choice for
// the next window is among the remembered choices' tests.
#include "MainWindowTestTools.h"

#include "app/TextRecognitionControls.h"
#include "app/WindowWidgets.h"

#include <QCheckBox>
#include <QPushButton>
#include <QRegularExpression>

#include <vector>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// The window, keeping the options of every run it hands to the conversion worker.
class TRecordingWindow : public TMainForm
{
  public:
    using TMainForm::TMainForm;

    TConversionJob TakeConversionJob() override
    {
        TConversionJob job = TMainForm::TakeConversionJob();
        Taken.push_back(job.Options);
        return job;
    }

    std::vector<TConversionOptions> Taken;
};

QByteArray fileBytes(const QString& name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The part and conformance an archival file's metadata names, as attribute or element.
bool namesArchivalLevel(const QByteArray& pdf, const QString& conformance)
{
    const QString text = QString::fromLatin1(pdf);
    return text.contains(QRegularExpression(QStringLiteral("pdfaid:part(=\"|>)2\\b"))) &&
           text.contains(QRegularExpression(
               QStringLiteral("pdfaid:conformance(=\"|>)%1\\b").arg(conformance)));
}

} // namespace

class ArchivalTest : public QObject
{
    Q_OBJECT

  private slots:
    void theBoxReachesTheRun_data()
    {
        QTest::addColumn<bool>("archival");
        QTest::addColumn<bool>("searchable");
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QString>("conformance");
        QTest::newRow("images") << true << false
                                << QStringList{PngSuite + "basn2c08.png", PngSuite + "basn6a16.png"}
                                << "B";
        QTest::newRow("searchable text")
            << true << true << QStringList{OcrPage, PngSuite + "basn0g08.png"} << "U";
        QTest::newRow("box clear")
            << false << false << QStringList{PngSuite + "basn2c08.png"} << "";
    }

    // Ticked, the run is asked for an archival file and the file is written; an engine that
    // writes archival files names the level in the file's metadata, with text for searchable
    // pages. Clear, the run writes an ordinary file.
    void theBoxReachesTheRun()
    {
        QFETCH(bool, archival);
        QFETCH(bool, searchable);
        QFETCH(QStringList, images);
        QFETCH(QString, conformance);
        QTemporaryDir folder;
        const QString output = folder.filePath("archive.pdf");
        TWindowFixture fixture;
        fixture.Window.reset();
        auto* window =
            new TRecordingWindow(TPlatformServices{fixture.Dialogs, fixture.Shell, false});
        fixture.Window.reset(window);
        QVERIFY(!window->sCheckBoxPdfa->isChecked());
        if (archival) {
            QTest::mouseClick(window->sCheckBoxPdfa, Qt::LeftButton);
        }
        window->sTextRecognition->sCheckBoxOcr->setChecked(searchable);
        fixture.AddFiles(images);
        window->sFilenameEditOutput->setText(output);
        QTest::mouseClick(window->sBitBtnStart, Qt::LeftButton);
        WaitForConversion(*window);

        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));
        QCOMPARE(window->Taken.size(), size_t{1});
        QCOMPARE(window->Taken[0].Archival, archival);
        QCOMPARE(window->Taken[0].OcrLanguages, std::string(searchable ? "eng" : ""));
        const QByteArray pdf = fileBytes(output);
        QVERIFY(pdf.startsWith("%PDF-"));
        if (!archival) {
            QVERIFY(!pdf.contains("pdfaid:"));
        } else {
            QVERIFY2(namesArchivalLevel(pdf, conformance), qPrintable(conformance));
        }
        QVERIFY(window->sCheckBoxPdfa->isEnabled());
    }

    // A title longer than an archival file holds is named before the run starts, and nothing is
    // written; without the box the same title makes its file.
    void aTitleTooLongForTheFileIsNamedFirst()
    {
        QTemporaryDir folder;
        const QString output = folder.filePath("archive.pdf");
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.sCheckBoxPdfa->setChecked(true);
        window.sEditTextTitle->setText(QString(20000, QChar(0x4E00)));
        fixture.AddFiles({PngSuite + "basn2c08.png"});
        window.sFilenameEditOutput->setText(output);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        QVERIFY(window.ConversionWorker() == nullptr);
        QCOMPARE(fixture.Dialogs.Texts(),
                 QStringList({"The archival file cannot be made: the title takes 40002 bytes "
                              "in the file, more than the 32767 an archival (PDF/A) file allows"}));
        QVERIFY(!QFileInfo::exists(output));

        window.sCheckBoxPdfa->setChecked(false);
        fixture.Dialogs.Messages.clear();
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);
        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));
        QVERIFY(QFileInfo::exists(output));
    }

    // At the window's smallest size the box, and the bookmarks box beside it, show their whole
    // captions inside the output group, clear of each other and of the other choices about the
    // file.
    void theBoxIsWholeAtTheSmallestSize()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        QVERIFY(ShowAtTheSmallestSize(window));
        const std::vector<const QCheckBox*> choices = {window.sCheckBoxSmallerFiles,
                                                       window.sCheckBoxVerify, window.sCheckBoxPdfa,
                                                       window.sCheckBoxBookmarks};
        for (const QCheckBox* box : {window.sCheckBoxPdfa, window.sCheckBoxBookmarks}) {
            const QWidget* group = box->parentWidget();
            QCOMPARE(group->objectName(), QStringLiteral("sGroupBoxOutput"));
            QVERIFY(LiesWithin(*box, *group));
            QVERIFY(box->width() >= box->sizeHint().width());
            for (const QCheckBox* other : choices) {
                QVERIFY(other->width() >= other->sizeHint().width());
                QVERIFY(other == box || !other->geometry().intersects(box->geometry()));
            }
        }
    }
};

QTEST_MAIN(ArchivalTest)
#include "ArchivalTest.moc"
