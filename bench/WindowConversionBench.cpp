// Times converting a folder of photos from the window, once with the preview following each
// image and once without: the folder is listed as a drop lists it, then Start converts every
// row into one PDF in a temporary folder, as a user would. A run's time is from Start until the
// window is idle again; with previews, the time until the last row's preview is shown follows.
// Run with QT_QPA_PLATFORM=offscreen.
//
//   WindowConversionBench FOLDER [ROUNDS [OUTPUT-FOLDER]]
//
// The PDF is written into OUTPUT-FOLDER (a temporary folder unless given): compared with
// pagewell-cli, both must write to the same kind of file system, since the written file is
// synced to its disk before it takes its name.
//
// Prints "name value" lines: rows, previews_on_seconds, previews_on_shown_seconds,
// previews_off_seconds, each the median of the rounds (3 unless given).
#include "WindowBenchSettings.h"
#include "app/ImageListModel.h"
#include "app/ImageListView.h"
#include "app/MainWindow.h"
#include "app/WindowWidgets.h"
#include "support/ScriptedServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

using namespace pagewell;

namespace {

// Sleeps in the event loop between events, so that waiting takes no time from the threads
// measured; the timer wakes it now and then to look.
void WaitUntil(const std::function<bool()>& done)
{
    QTimer tick;
    tick.start(10);
    while (!done()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void Pause(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double Seconds(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct TRunTimes
{
    double Converted = 0;
    double Shown = 0;
    bool LastShown = true;
};

TRunTimes ConvertOnce(TMainForm& window, const QString& output, bool previews)
{
    // Each run starts from no highlight and no preview, and the loader idle.
    window.sListViewImages->clearSelection();
    window.ClearPreview();
    Pause(500);
    QFile::remove(output);
    window.sCheckBoxShowPreviewDuringConversion->setChecked(previews);

    TRunTimes times;
    QElapsedTimer timer;
    timer.start();
    window.sBitBtnStart->click();
    WaitUntil([&window] { return !ConversionRunning && window.ConversionWorker() == nullptr; });
    times.Converted = Seconds(timer);
    WaitUntil([&window] { return !window.PreviewPending(); });
    times.Shown = Seconds(timer);
    const std::vector<TImageRow>& rows = window.ImageList().Rows();
    if (previews && window.PreviewFileName() != rows.back().FileName) {
        std::fprintf(stderr, "the preview shows %s, not the last row\n",
                     qPrintable(window.PreviewFileName()));
        times.LastShown = false;
    }
    return times;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: WindowConversionBench FOLDER [ROUNDS [OUTPUT-FOLDER]]\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    QTemporaryDir settings;
    QTemporaryDir temporaryOutputs;
    const QString outputFolder =
        argc > 3 ? QString::fromLocal8Bit(argv[3]) : temporaryOutputs.path();
    bench::WriteSettings(settings.path());

    test::TScriptedDialogs dialogs;
    test::TRecordingShell shell;
    TMainForm window(TPlatformServices{dialogs, shell, false});
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();

    window.OpenFiles({folder});
    WaitUntil([&window] { return !ReadingRunning && window.ReadingWorker() == nullptr; });
    const int rows = window.ImageList().rowCount();
    std::printf("rows %d\n", rows);
    if (rows == 0) {
        std::fprintf(stderr, "no images in %s\n", qPrintable(folder));
        return 1;
    }
    const QString output = QDir(outputFolder).filePath(QStringLiteral("window.pdf"));
    window.sFilenameEditOutput->setText(output);

    std::vector<double> on, shown, off;
    bool lastShown = true;
    for (int round = 0; round < rounds; ++round) {
        const TRunTimes withPreviews = ConvertOnce(window, output, true);
        on.push_back(withPreviews.Converted);
        shown.push_back(withPreviews.Shown);
        lastShown = lastShown && withPreviews.LastShown;
        off.push_back(ConvertOnce(window, output, false).Converted);
    }
    std::printf("previews_on_seconds %.3f\n", Median(on));
    std::printf("previews_on_shown_seconds %.3f\n", Median(shown));
    std::printf("previews_off_seconds %.3f\n", Median(off));

    const bool written = QFileInfo(output).size() > 0;
    for (const test::TShownMessage& message : dialogs.Messages) {
        std::fprintf(stderr, "the window said: %s\n", qPrintable(message.Text));
    }
    if (!written) {
        std::fprintf(stderr, "no PDF was written\n");
    }
    return written && lastShown && dialogs.Messages.empty() ? 0 : 1;
}
