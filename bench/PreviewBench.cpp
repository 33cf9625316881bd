// Times the preview of large photos: decoding a file whole in this process into the window's
// 32-bit form, as the preview once did, against the preview as it is now, read in the image
// reader's process, whole and at the reduced scale a screen of 1920 x 1080 needs. The files are
// the benchmark's own, so FreeImage may read them here.
//
//   PreviewBench FILE... [--rounds N]
//
// Prints "name value" lines per file: in_process_seconds, reader_whole_seconds,
// reader_screen_seconds, and the screen picture's size; each the median of the rounds (5).
#include "app/PreviewImage.h"

#include <FreeImage.h>

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace pagewell;

namespace {

struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

// The former preview: the whole picture, brought to 32 bits and copied into a QImage.
bool DecodeInProcess(const std::string& name)
{
    const FreeImageBitmap image(
        FreeImage_Load(FreeImage_GetFileType(name.c_str(), 0), name.c_str(), 0));
    if (!image) {
        return false;
    }
    const FreeImageBitmap pixels(FreeImage_ConvertTo32Bits(image.get()));
    const int width = static_cast<int>(FreeImage_GetWidth(pixels.get()));
    const int height = static_cast<int>(FreeImage_GetHeight(pixels.get()));
    QImage bitmap(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        std::memcpy(bitmap.scanLine(y), FreeImage_GetScanLine(pixels.get(), height - 1 - y),
                    static_cast<size_t>(width) * 4);
    }
    return !bitmap.isNull();
}

double MedianSeconds(int rounds, const std::function<bool()>& work)
{
    std::vector<double> seconds;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (!work()) {
            return -1;
        }
        seconds.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    int rounds = 5;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: PreviewBench FILE... [--rounds N]\n");
        return 2;
    }
    FreeImage_Initialise(FALSE);
    const QSize screen(1920, 1080);
    for (const std::string& file : files) {
        const QString name = QString::fromStdString(file);
        // The reader process is started before the rounds, as the window's is by its first row.
        const std::optional<TPreviewImage> first = LoadPreviewImage(name, screen);
        if (!first) {
            std::fprintf(stderr, "%s cannot be previewed\n", file.c_str());
            return 1;
        }
        std::printf("file %s\n", file.c_str());
        std::printf("in_process_seconds %.3f\n",
                    MedianSeconds(rounds, [&] { return DecodeInProcess(file); }));
        std::printf("reader_whole_seconds %.3f\n", MedianSeconds(rounds, [&] {
                        return LoadPreviewImage(name).has_value();
                    }));
        std::printf("reader_screen_seconds %.3f\n", MedianSeconds(rounds, [&] {
                        return LoadPreviewImage(name, screen).has_value();
                    }));
        std::printf("screen_picture %dx%d\n", first->Bitmap.width(), first->Bitmap.height());
    }
    FreeImage_DeInitialise();
    return 0;
}
