// The reading worker: which names become rows, the rows' texts, the order of its window
// steps and the thread they run on, and stopping.
#include "workers/ReadingImagesProcess.h"

#include "core/DecodeHelper.h"
#include "support/PngBytes.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace pagewell;

namespace {

const QString PngSuite = QStringLiteral(PAGEWELL_TEST_DATA "/pngsuite/");

// Records every step as a line of text and checks that it runs on the window's thread.
class TRecordingWindow final : public QObject, public TReadingWindow
{
  public:
    QStringList Steps;
    std::vector<TImageRow> Rows;
    bool OffThread = false;
    bool RunningDuringSteps = true;
    // Asks the worker to stop once this many rows were added.
    int StopAfterRows = -1;
    QThread* Worker = nullptr;

    void EnterBusyState(TBusyVariant variant) override
    {
        record(variant == TBusyVariant::Reading ? "enter reading" : "enter conversion");
    }
    void LeaveBusyState(TBusyVariant variant) override
    {
        record(variant == TBusyVariant::Reading ? "leave reading" : "leave conversion");
    }
    void SuspendListRepaint(bool suspended) override { record(suspended ? "suspend" : "resume"); }
    void ShowReadingProgress(int32_t index, int32_t count, const QString& fileName) override
    {
        record(QStringLiteral("progress %1/%2 %3")
                   .arg(index)
                   .arg(count)
                   .arg(fileName.section(u'/', -1)));
    }
    void AddImageRow(const TImageRow& row) override
    {
        record("row " + row.FileName.section(u'/', -1));
        Rows.push_back(row);
        if (static_cast<int>(Rows.size()) == StopAfterRows) {
            Worker->requestInterruption();
        }
    }
    void PassOverFile(const TPassedOverFile& file) override
    {
        const char* reason = file.Reason == TPassOverReason::NotAnImage     ? "not-an-image"
                             : file.Reason == TPassOverReason::ReaderFailed ? "reader-failed"
                                                                            : "unreadable";
        record(QStringLiteral("pass over %1 %2").arg(file.FileName.section(u'/', -1)).arg(reason));
    }
    void RefreshPreviewHint() override { record("hint"); }

  private:
    void record(const QString& step)
    {
        OffThread = OffThread || QThread::currentThread() != thread();
        RunningDuringSteps = RunningDuringSteps && ReadingRunning;
        Steps.append(step);
    }
};

void copyFixture(const QString& from, const QString& to)
{
    QFile::remove(to);
    QVERIFY(QFile::copy(PngSuite + from, to));
}

void runWorker(TRecordingWindow& window, const QStringList& names)
{
    TReadingImagesProcess worker(names, &window, window);
    window.Worker = &worker;
    QSignalSpy finished(&worker, &QThread::finished);
    worker.start();
    QVERIFY(finished.wait(20000));
    QVERIFY(worker.wait(5000));
}

} // namespace

class ReadingImagesProcessTest : public QObject
{
    Q_OBJECT

  private slots:
    void imageContentBecomesRowsInOrder()
    {
        QTemporaryDir folder;
        const QString a = folder.filePath("a.png");
        const QString c = folder.filePath("C.PNG");
        // Named like no image at all, but a PNG file: the content decides.
        const QString e = folder.filePath("e.dat");
        copyFixture("basn2c08.png", a);
        copyFixture("basn0g16.png", c);
        copyFixture("basn6a08.png", e);
        QFile text(folder.filePath("b.jpg"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not an image");
        text.close();

        TRecordingWindow window;
        runWorker(window, {a, folder.filePath("b.jpg"), c, folder.filePath("d.jpg"), e});

        QCOMPARE(
            window.Steps,
            QStringList({"enter reading", "suspend", "progress 0/5 a.png", "row a.png",
                         "progress 1/5 b.jpg", "pass over b.jpg not-an-image", "progress 2/5 C.PNG",
                         "row C.PNG", "progress 3/5 d.jpg", "pass over d.jpg unreadable",
                         "progress 4/5 e.dat", "row e.dat", "resume", "leave reading", "hint"}));
        QVERIFY(!window.OffThread);
        QVERIFY(window.RunningDuringSteps);
        QVERIFY(!ReadingRunning);
        QCOMPARE(window.Rows[0].FileName, a);
        QCOMPARE(window.Rows[0].Dimensions, QStringLiteral("32 x 32"));
        QCOMPARE(window.Rows[0].Resolution, QStringLiteral("72"));
        QCOMPARE(window.Rows[0].FileSize, QString::number(QFileInfo(a).size()));
        QVERIFY(window.Rows[0].Checked);
    }

    void damagedMissingAndSpecialFiles()
    {
        QTemporaryDir folder;
        const QString damaged = folder.filePath("damaged.png");
        copyFixture("xhdn0g08.png", damaged);
        const QString fifo = folder.filePath("pipe.png");
        QCOMPARE(::mkfifo(fifo.toUtf8().constData(), 0600), 0);

        TRecordingWindow window;
        runWorker(window, {damaged, folder.filePath("gone.png"), fifo, folder.path() + "/"});

        // The damaged file keeps a row with its real size; a missing file and a pipe get none,
        // and the pipe is never opened in a way that could block.
        QCOMPARE(window.Rows.size(), size_t{1});
        QCOMPARE(window.Rows[0].Dimensions, QStringLiteral("0 x 0"));
        QCOMPARE(window.Rows[0].Resolution, QStringLiteral("72"));
        QCOMPARE(window.Rows[0].FileSize, QString::number(QFileInfo(damaged).size()));
        QCOMPARE(window.Steps.last(), QStringLiteral("hint"));
    }

    void resolutionTextsOfRealFiles()
    {
        // PNG files with a pHYs chunk in dots per metre, written by Qt.
        const struct
        {
            int X;
            int Y;
            const char* Resolution;
        } rows[] = {{2835, 2835, "72"},
                    {3780, 3780, "96"},
                    {11811, 11811, "300"},
                    {2835, 5669, "72 x 144"}};
        QTemporaryDir folder;
        for (const auto& row : rows) {
            QImage image(40, 20, QImage::Format_RGB32);
            image.fill(Qt::red);
            image.setDotsPerMeterX(row.X);
            image.setDotsPerMeterY(row.Y);
            const QString name = folder.filePath(QStringLiteral("%1-%2.png").arg(row.X).arg(row.Y));
            QVERIFY(image.save(name));
            const std::optional<TImageRow> read = ReadImageRow(name);
            QVERIFY(read);
            QCOMPARE(read->Resolution, QString::fromLatin1(row.Resolution));
            QCOMPARE(read->Dimensions, QStringLiteral("40 x 20"));
        }
    }

    void aRowIsReadFromTheHeaderAlone()
    {
        // 65 bytes that claim 11585 x 11585 RGBA pixels: a whole decode would take a gigabyte
        // and then fail on the missing data, while the header alone gives the size.
        QTemporaryDir folder;
        const QString name = folder.filePath("claims.png");
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        const std::string emptyZlibStream("\x78\x9C\x03\x00\x00\x00\x00\x01", 8);
        const std::string bytes = test::png::Signature + test::png::Ihdr(11585, 11585, 8, 6) +
                                  test::png::Chunk("IDAT", emptyZlibStream) + test::png::Iend;
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
        file.close();

        const std::optional<TImageRow> row = ReadImageRow(name);
        QVERIFY(row);
        QCOMPARE(row->Dimensions, QStringLiteral("11585 x 11585"));
        QCOMPARE(row->Resolution, QStringLiteral("72"));
        QCOMPARE(row->FileSize, QStringLiteral("65"));
    }

    void aFileTheImageReaderFailsOnIsPassedOver()
    {
        QTemporaryDir folder;
        const QString name = folder.filePath("good.png");
        copyFixture("basn2c08.png", name);
        qputenv("PAGEWELL_DECODE_FAULT", "abort");
        {
            // The pool lends the reader given back last, so the worker gets this one, restarted
            // now with the fault in its environment (a probe is spared the fault).
            const TDecodeHelperLease helper;
            if (const pid_t running = helper->ProcessId(); running > 0) {
                ::kill(running, SIGKILL);
                ::waitpid(running, nullptr, 0);
            }
            QVERIFY(helper->ProbeConfinement().Done());
        }
        TRecordingWindow window;
        runWorker(window, {name});
        qunsetenv("PAGEWELL_DECODE_FAULT");
        QVERIFY(window.Rows.empty());
        QVERIFY(window.Steps.contains(QStringLiteral("pass over good.png reader-failed")));

        // The next reader works again, and so does the file.
        TPassOverReason reason = TPassOverReason::ReaderFailed;
        const std::optional<TImageRow> row = ReadImageRow(name, &reason);
        QVERIFY(row);
        QCOMPARE(row->Dimensions, QStringLiteral("32 x 32"));
    }

    void stopPassesOverTheRestAndLeavesTheBusyState()
    {
        QTemporaryDir folder;
        QStringList names;
        for (int i = 0; i < 10; ++i) {
            names.append(folder.filePath(QStringLiteral("%1.png").arg(i)));
            copyFixture("basn2c08.png", names.last());
        }
        TRecordingWindow window;
        window.StopAfterRows = 2;
        runWorker(window, names);
        QCOMPARE(window.Rows.size(), size_t{2});
        QCOMPARE(window.Steps.mid(window.Steps.size() - 3),
                 QStringList({"resume", "leave reading", "hint"}));
        QVERIFY(!ReadingRunning);
    }
};

QTEST_MAIN(ReadingImagesProcessTest)
#include "ReadingImagesProcessTest.moc"
