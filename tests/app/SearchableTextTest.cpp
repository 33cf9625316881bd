// Searchable text from the window: the box and its language, the text in the written file, the
// choice kept for the next window, a machine without language data, and pages whose text could
// not be recognised. Stop while pages are recognised is among the conversion's stop tests.
#include "MainWindowTestTools.h"

#include "app/TextRecognitionControls.h"
#include "app/WindowWidgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>

#include <optional>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// Points the language data at another folder for the scope, and puts the old setting back.
class TLanguageFolder
{
  public:
    explicit TLanguageFolder(const QString& folder)
    {
        if (qEnvironmentVariableIsSet(Name)) {
            m_Old = qgetenv(Name);
        }
        qputenv(Name, QFile::encodeName(folder));
    }
    ~TLanguageFolder()
    {
        if (m_Old) {
            qputenv(Name, *m_Old);
        } else {
            qunsetenv(Name);
        }
    }
    TLanguageFolder(const TLanguageFolder&) = delete;
    TLanguageFolder& operator=(const TLanguageFolder&) = delete;

  private:
    static constexpr const char* Name = "TESSDATA_PREFIX";
    std::optional<QByteArray> m_Old;
};

QString pdfText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    process.waitForFinished(30000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

void chooseLanguage(TTextRecognitionControls& controls, const QString& language)
{
    const int index = controls.sComboBoxOcrLanguage->findText(language);
    QVERIFY2(index >= 0, qPrintable(language));
    controls.sComboBoxOcrLanguage->setCurrentIndex(index);
}

} // namespace

class SearchableTextTest : public QObject
{
    Q_OBJECT

  private slots:
    // Ticked with English, the page's words are in the file, and the choice is the next
    // window's; cleared again, the next window starts cleared.
    void recognisedTextIsInThePdfAndTheChoiceIsKept()
    {
        QTemporaryDir folder;
        const QString output = folder.filePath("scan.pdf");
        TWindowFixture fixture;
        {
            TMainForm& window = *fixture.Window;
            TTextRecognitionControls& ocr = *window.sTextRecognition;
            QCOMPARE(ocr.sCheckBoxOcr->text(), QStringLiteral("Searchable text (OCR)"));
            QVERIFY(ocr.sCheckBoxOcr->isEnabled());
            QVERIFY(!ocr.sCheckBoxOcr->isChecked());
            // Installed languages only, English chosen first; the list waits for the box.
            QCOMPARE(ocr.sComboBoxOcrLanguage->currentText(), QStringLiteral("eng"));
            QVERIFY(ocr.sComboBoxOcrLanguage->findText("deu") >= 0);
            QCOMPARE(ocr.sComboBoxOcrLanguage->findText("osd"), -1);
            QVERIFY(!ocr.sComboBoxOcrLanguage->isEnabled());

            QTest::mouseClick(ocr.sCheckBoxOcr, Qt::LeftButton);
            QVERIFY(ocr.sComboBoxOcrLanguage->isEnabled());
            chooseLanguage(ocr, "deu");
            chooseLanguage(ocr, "eng");
            fixture.AddFiles({OcrPage});
            window.sFilenameEditOutput->setText(output);
            QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
            WaitForConversion(window);
            QVERIFY2(fixture.Dialogs.Messages.empty(),
                     qPrintable(fixture.Dialogs.Texts().join('|')));
            const QString text = pdfText(output);
            QVERIFY2(text.contains("The quick brown fox jumps"), qPrintable(text));
            QVERIFY(!window.sLabelFXPassedOver->isVisible());
            // Usable again after the run.
            QVERIFY(ocr.sCheckBoxOcr->isEnabled() && ocr.sComboBoxOcrLanguage->isEnabled());
        }
        {
            TTextRecognitionControls& ocr = *fixture.StartAgain().sTextRecognition;
            QVERIFY(ocr.sCheckBoxOcr->isChecked());
            QCOMPARE(ocr.sComboBoxOcrLanguage->currentText(), QStringLiteral("eng"));
            QCOMPARE(ocr.Languages(), std::string("eng"));
            chooseLanguage(ocr, "deu");
        }
        {
            TTextRecognitionControls& ocr = *fixture.StartAgain().sTextRecognition;
            QCOMPARE(ocr.sComboBoxOcrLanguage->currentText(), QStringLiteral("deu"));
            QTest::mouseClick(ocr.sCheckBoxOcr, Qt::LeftButton);
            QCOMPARE(ocr.Languages(), std::string());
        }
        TTextRecognitionControls& ocr = *fixture.StartAgain().sTextRecognition;
        QVERIFY(!ocr.sCheckBoxOcr->isChecked());
        QCOMPARE(ocr.sComboBoxOcrLanguage->currentText(), QStringLiteral("deu"));
    }

    // At the window's smallest size the box shows its whole caption and the list its language,
    // on a row of the output group.
    void theControlsAreWholeAtTheSmallestSize()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        QVERIFY(ShowAtTheSmallestSize(window));
        const TTextRecognitionControls& ocr = *window.sTextRecognition;
        const QWidget* group = ocr.parentWidget();
        QCOMPARE(group->objectName(), QStringLiteral("sGroupBoxOutput"));
        QVERIFY(LiesWithin(ocr, *group));
        QVERIFY(ocr.sCheckBoxOcr->width() >= ocr.sCheckBoxOcr->sizeHint().width());
        QVERIFY(ocr.sComboBoxOcrLanguage->width() >=
                ocr.sComboBoxOcrLanguage->minimumSizeHint().width());
        QVERIFY(ocr.sComboBoxOcrLanguage->x() >= ocr.sCheckBoxOcr->x() + ocr.sCheckBoxOcr->width());
        // Below the output file's row, clear of the other choices.
        QVERIFY(
            ocr.mapTo(group, QPoint(0, 0)).y() >=
            window.sCheckBoxVerify->mapTo(group, QPoint(0, window.sCheckBoxVerify->height())).y());
    }

    // Without language data the box and the list cannot be used, stay so after a run, and
    // name the package to install; the choice kept for a machine with the data is left alone.
    void withoutLanguageDataTheBoxNamesThePackage()
    {
        QTemporaryDir folder;
        TWindowFixture fixture;
        fixture.Window->sTextRecognition->sCheckBoxOcr->setChecked(true);
        {
            const TLanguageFolder empty(folder.path());
            TMainForm& window = fixture.StartAgain();
            const TTextRecognitionControls& ocr = *window.sTextRecognition;
            QVERIFY(!ocr.Available());
            for (QWidget* control :
                 std::initializer_list<QWidget*>{ocr.sCheckBoxOcr, ocr.sComboBoxOcrLanguage}) {
                QVERIFY(!control->isEnabled());
                QVERIFY2(control->toolTip().contains("tesseract-ocr-eng"),
                         qPrintable(control->toolTip()));
            }
            QVERIFY(!ocr.sCheckBoxOcr->isChecked());
            QCOMPARE(ocr.Languages(), std::string());

            // Another choice is kept meanwhile, and a run leaves the box as it was.
            window.sCheckBoxVerify->setChecked(true);
            fixture.AddFiles({PngSuite + "basn0g08.png"});
            window.sFilenameEditOutput->setText(folder.filePath("out.pdf"));
            QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
            WaitForConversion(window);
            QVERIFY(QFileInfo::exists(folder.filePath("out.pdf")));
            QVERIFY(!ocr.sCheckBoxOcr->isEnabled());
            QVERIFY(!ocr.sComboBoxOcrLanguage->isEnabled());
        }
        TMainForm& window = fixture.StartAgain();
        QVERIFY(window.sCheckBoxVerify->isChecked());
        QVERIFY(window.sTextRecognition->sCheckBoxOcr->isChecked());
        QCOMPARE(window.sTextRecognition->Languages(), std::string("eng"));
    }

    // Language data that cannot be loaded: every page keeps its image, the file is written, and
    // the status bar says which pages have no text and why; the next run clears the note. A
    // language gone since the window started is said before the run.
    void pagesWithoutTextAreNamedInTheStatusBar()
    {
        QTemporaryDir languages;
        QFile damaged(languages.filePath("zz_damaged.traineddata"));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write("not language data");
        damaged.close();
        QTemporaryDir folder;
        const QString output = folder.filePath("out.pdf");
        const TLanguageFolder prefix(languages.path());
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.sTextRecognition->sCheckBoxOcr->setChecked(true);
        QCOMPARE(window.sTextRecognition->Languages(), std::string("zz_damaged"));
        const QStringList pages = {OcrPage, PngSuite + "basn0g08.png"};
        fixture.AddFiles(pages);
        window.sFilenameEditOutput->setText(output);
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);

        QVERIFY2(fixture.Dialogs.Messages.empty(), qPrintable(fixture.Dialogs.Texts().join('|')));
        QVERIFY(pdfText(output).trimmed().isEmpty());
        QVERIFY(window.sLabelFXPassedOver->isVisible());
        QVERIFY(
            ShowsWholeOrCutAtTheEnd(window.sLabelFXPassedOver->text(),
                                    "Text not recognised on 2 pages: page-gray.png, basn0g08.png"));
        const QStringList details = window.sLabelFXPassedOver->toolTip().split('\n');
        QCOMPARE(details.size(), 3);
        for (int i = 0; i < 2; ++i) {
            QVERIFY2(details[i + 1].startsWith(pages[i] + ": ") &&
                         details[i + 1].contains("zz_damaged could not be loaded"),
                     qPrintable(details[i + 1]));
        }

        window.sTextRecognition->sCheckBoxOcr->setChecked(false);
        fixture.Dialogs.Answers = {true};
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        WaitForConversion(window);
        QVERIFY(!window.sLabelFXPassedOver->isVisible());

        // The data goes while the window is open.
        window.sTextRecognition->sCheckBoxOcr->setChecked(true);
        QVERIFY(damaged.remove());
        fixture.Dialogs.Messages.clear();
        QTest::mouseClick(window.sBitBtnStart, Qt::LeftButton);
        QVERIFY(window.ConversionWorker() == nullptr);
        QCOMPARE(fixture.Dialogs.Texts(),
                 QStringList({"Searchable text cannot be made: the text recognition language "
                              "zz_damaged is not installed; install the Debian package "
                              "tesseract-ocr-zz-damaged"}));
    }
};

QTEST_MAIN(SearchableTextTest)
#include "SearchableTextTest.moc"
