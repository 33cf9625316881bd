// Text recognition of the test fixture page: once on one thread, and two copies on two threads
// at once, each thread with its own recogniser; also for an A4 page at 300 dpi that repeats the
// fixture down the page. With --limit, tesseract's own threads are kept off first. The language
// data loads before the clock starts.
//
// RecognitionBench [--limit] [rounds]

#include "core/TextRecognition.h"

#include <FreeImage.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace pagewell;

namespace {

TRecognitionImage LoadGrayPage(const std::string& fileName)
{
    TRecognitionImage image;
    FIBITMAP* file = FreeImage_Load(FIF_PNG, fileName.c_str(), PNG_IGNOREGAMMA);
    FIBITMAP* gray = file != nullptr ? FreeImage_ConvertToGreyscale(file) : nullptr;
    if (gray != nullptr) {
        image.Width = FreeImage_GetWidth(gray);
        image.Height = FreeImage_GetHeight(gray);
        for (uint32_t y = 0; y < image.Height; ++y) {
            // FreeImage keeps the bottom row first.
            const BYTE* row = FreeImage_GetScanLine(gray, static_cast<int>(image.Height - 1 - y));
            image.Samples.insert(image.Samples.end(), row, row + image.Width);
        }
        image.DpiX = image.DpiY = 300;
    }
    FreeImage_Unload(gray);
    FreeImage_Unload(file);
    return image;
}

// The page repeated down a white A4 sheet at 300 dpi, 100 pixels from its left and top.
TRecognitionImage A4Of(const TRecognitionImage& page)
{
    TRecognitionImage sheet;
    sheet.Width = 2480;
    sheet.Height = 3508;
    sheet.DpiX = sheet.DpiY = 300;
    sheet.Samples.assign(size_t{sheet.Width} * sheet.Height, 255);
    const uint32_t width = std::min(page.Width, sheet.Width - 100);
    for (uint32_t top = 100; top + page.Height <= sheet.Height; top += page.Height) {
        for (uint32_t y = 0; y < page.Height; ++y) {
            const uint8_t* from = page.Samples.data() + size_t{y} * page.Width;
            std::copy(from, from + width,
                      sheet.Samples.begin() + (size_t{top} + y) * sheet.Width + 100);
        }
    }
    return sheet;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The median wall time of `rounds` rounds, each recognising the page once on each recogniser's
// own thread, all threads at once.
double MedianSeconds(const std::vector<std::unique_ptr<TTextRecognizer>>& recognizers,
                     const TRecognitionImage& page, int rounds)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (const std::unique_ptr<TTextRecognizer>& recognizer : recognizers) {
            threads.emplace_back([&recognizer, &page] {
                if (recognizer->Recognize(page).Words.empty()) {
                    std::fprintf(stderr, "no words recognised\n");
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        times.push_back(SecondsSince(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 5;
    bool limit = false;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--limit") == 0) {
            limit = true;
        } else {
            rounds = std::max(1, std::atoi(argv[index]));
        }
    }
    if (limit) {
        LimitRecognizerThreads();
    }
    const TRecognitionImage fixture =
        LoadGrayPage(std::string(PAGEWELL_SOURCE_DIR) + "/tests/data/ocr/page-gray.png");
    if (fixture.Samples.empty()) {
        std::fprintf(stderr, "cannot read the fixture page\n");
        return 1;
    }
    const TRecognitionImage sheet = A4Of(fixture);
    std::vector<std::unique_ptr<TTextRecognizer>> one;
    one.push_back(std::make_unique<TTextRecognizer>("eng"));
    std::vector<std::unique_ptr<TTextRecognizer>> two;
    two.push_back(std::make_unique<TTextRecognizer>("eng"));
    two.push_back(std::make_unique<TTextRecognizer>("eng"));
    if (!one.front()->Ready()) {
        std::fprintf(stderr, "%s\n", one.front()->Error().c_str());
        return 1;
    }
    std::printf("tesseract threads %s, median of %d\n", limit ? "limited" : "as it chooses",
                rounds);
    for (const auto& [name, page] : {std::pair{"fixture", &fixture}, std::pair{"A4", &sheet}}) {
        const double alone = MedianSeconds(one, *page, rounds);
        const double pair = MedianSeconds(two, *page, rounds);
        std::printf("%-8s one page on one thread %.3f s; two pages on two threads %.3f s\n", name,
                    alone, pair);
    }
    return 0;
}
