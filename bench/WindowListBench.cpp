// Times the window listing a folder of photos: the folder is opened as a drop opens it, the
// reading worker measures each file and the window appends the rows. For comparison it times
// decoding a few of the files whole, which is what measuring a row once cost. Run with
// QT_QPA_PLATFORM=offscreen.
//
//   WindowListBench FOLDER [FILES_TO_DECODE]
//
// Prints "name value" lines: rows, list_seconds, decode_seconds_per_file.
#include "WindowBenchSettings.h"
#include "app/ImageListModel.h"
#include "app/MainWindow.h"
#include "support/ScriptedServices.h"

#include <FreeImage.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

using namespace pagewell;

namespace {

struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

// Seconds per file to load up to `count` distinct files (hard links count once) with every pixel.
double FullDecodeSecondsPerFile(const QStringList& names, int count)
{
    std::set<ino_t> seen;
    double seconds = 0;
    int decoded = 0;
    for (const QString& name : names) {
        struct stat status = {};
        const QByteArray path = name.toUtf8();
        if (decoded == count || ::stat(path.constData(), &status) != 0 ||
            !seen.insert(status.st_ino).second) {
            continue;
        }
        QElapsedTimer timer;
        timer.start();
        const FreeImageBitmap bitmap(
            FreeImage_Load(FreeImage_GetFileType(path.constData(), 0), path.constData(), 0));
        seconds += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        ++decoded;
    }
    return decoded == 0 ? 0 : seconds / decoded;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: WindowListBench FOLDER [FILES_TO_DECODE]\n");
        return 2;
    }
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const int toDecode = argc > 2 ? std::atoi(argv[2]) : 0;
    QTemporaryDir settings;
    bench::WriteSettings(settings.path());

    test::TScriptedDialogs dialogs;
    test::TRecordingShell shell;
    TMainForm window(TPlatformServices{dialogs, shell, false});
    window.resize(1200, 800);
    window.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    window.OpenFiles({folder});
    while (ReadingRunning || window.ReadingWorker() != nullptr) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    QApplication::processEvents();
    const double listSeconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;

    const int rows = window.ImageList().rowCount();
    std::printf("rows %d\n", rows);
    std::printf("list_seconds %.3f\n", listSeconds);
    if (toDecode > 0) {
        QStringList names;
        for (const TImageRow& row : window.ImageList().Rows()) {
            names.append(row.FileName);
        }
        std::printf("decode_seconds_per_file %.3f\n", FullDecodeSecondsPerFile(names, toDecode));
    }
    for (const test::TShownMessage& message : dialogs.Messages) {
        std::fprintf(stderr, "the window said: %s\n", qPrintable(message.Text));
    }
    return rows > 0 ? 0 : 1;
}
