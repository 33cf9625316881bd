#ifndef PAGEWELL_CLI_RUN_TOOLS_H
#define PAGEWELL_CLI_RUN_TOOLS_H

// Running pagewell-cli and checking what it wrote: qpdf's check, pdfinfo's page sizes, MuPDF's
// and Poppler's rendering of every page, and the image objects of the file.

#include "PagewellTestTools.h"
#include "PngDecodeTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace pagewell::test {

// Every fixture made with ImageMagick states 72 dpi, so one image pixel is one point and one
// device pixel at 72 dpi.
inline const std::string Density = " -density 72 -units PixelsPerInch ";

// Runs a shell command that makes a fixture inside the folder.
inline void Make(const TTempFolder& folder, const std::string& command)
{
    const TCommandResult run =
        RunCommand("cd " + ShellQuote(folder.Path().string()) + " && " + command);
    ASSERT_EQ(run.ExitStatus, 0) << command << "\n" << run.Output;
}

inline TCommandResult RunCli(const std::string& arguments)
{
    return RunCommand(ShellQuote(std::string(PAGEWELL_BIN_DIR) + "/pagewell-cli") + " " +
                      arguments);
}

inline std::string Quoted(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) {
            text += ' ';
        }
        text += ShellQuote(word);
    }
    return text;
}

// pdfinfo's "Page N size: W x H pts" lines, as "WxH".
inline std::vector<std::string> PageSizes(const std::string& pdf)
{
    const TCommandResult info = RunCommand("pdfinfo -f 1 -l 100000 " + ShellQuote(pdf));
    static const std::regex line(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    std::vector<std::string> sizes;
    for (auto match = std::sregex_iterator(info.Output.begin(), info.Output.end(), line);
         match != std::sregex_iterator(); ++match) {
        sizes.push_back((*match)[1].str() + "x" + (*match)[2].str());
    }
    return sizes;
}

// The PDF readers whose drawing of a page the tests compare with an independent decoding.
enum class TPdfRenderer : uint8_t { MuPDF, Poppler };

inline const std::vector<TPdfRenderer> BothRenderers = {TPdfRenderer::MuPDF, TPdfRenderer::Poppler};

inline std::string RendererName(TPdfRenderer renderer)
{
    return renderer == TPdfRenderer::MuPDF ? "MuPDF" : "Poppler";
}

// Every `factor`-th pixel of the picture, from the middle of each block of factor x factor.
inline TRgbPicture PixelCentres(const TRgbPicture& picture, unsigned factor)
{
    TRgbPicture centres;
    centres.Width = picture.Width / factor;
    centres.Height = picture.Height / factor;
    for (unsigned y = 0; y < centres.Height; ++y) {
        for (unsigned x = 0; x < centres.Width; ++x) {
            const size_t at =
                (size_t{y * factor + factor / 2} * picture.Width + x * factor + factor / 2) * 3;
            centres.Samples.insert(centres.Samples.end(), picture.Samples.begin() + at,
                                   picture.Samples.begin() + at + 3);
        }
    }
    return centres;
}

// Poppler's pages at `dpi`. Poppler smooths an image drawn at less than four times its size,
// which blurs its sharp edges by a dozen levels, so the pages are drawn at four times the
// resolution and each pixel is taken from the middle of its block.
inline std::vector<TRgbPicture> RenderPagesWithPoppler(const std::string& pdf, int dpi,
                                                       const TTempFolder& folder, size_t pageCount)
{
    namespace fs = std::filesystem;
    constexpr unsigned Factor = 4;
    const fs::path drawn = folder.Path() / (fs::path(pdf).stem().string() + "-poppler");
    fs::remove_all(drawn);
    fs::create_directories(drawn);
    const TCommandResult draw = RunCommand("pdftoppm -r " + std::to_string(dpi * Factor) + " " +
                                           ShellQuote(pdf) + " " + ShellQuote(drawn / "page"));
    EXPECT_EQ(draw.ExitStatus, 0) << draw.Output;
    // pdftoppm pads the page numbers of its files to the width of the last one.
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(drawn)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files.size(), pageCount) << pdf;
    std::vector<TRgbPicture> pages;
    for (size_t page = 0; page < pageCount; ++page) {
        pages.push_back(page < files.size() ? PixelCentres(ReadPnm(files[page]), Factor)
                                            : TRgbPicture{});
    }
    return pages;
}

// Renders every page at `dpi`: MuPDF's into page1.pnm, page2.pnm, ... of the folder.
inline std::vector<TRgbPicture> RenderPages(const std::string& pdf, int dpi,
                                            const TTempFolder& folder, size_t pageCount,
                                            TPdfRenderer renderer = TPdfRenderer::MuPDF)
{
    if (renderer == TPdfRenderer::Poppler) {
        return RenderPagesWithPoppler(pdf, dpi, folder, pageCount);
    }
    const TCommandResult draw =
        RunCommand("mutool draw -q -r " + std::to_string(dpi) + " -c rgb -o " +
                   ShellQuote(folder / "page%d.pnm") + " " + ShellQuote(pdf));
    EXPECT_EQ(draw.ExitStatus, 0) << draw.Output;
    std::vector<TRgbPicture> pages;
    for (size_t page = 1; page <= pageCount; ++page) {
        pages.push_back(ReadPnm(folder / ("page" + std::to_string(page) + ".pnm")));
    }
    return pages;
}

// What MuPDF and Poppler draw of every page of the file: each drawn page's bytes, MuPDF's pages
// first, in page order.
inline std::vector<std::string> DrawnPages(const TTempFolder& folder, const std::string& pdf)
{
    namespace fs = std::filesystem;
    const fs::path drawn = folder.Path() / (fs::path(pdf).stem().string() + "-drawn");
    fs::create_directories(drawn);
    for (const std::string& command :
         {"mutool draw -q -r 36 -c rgb -o " + ShellQuote(drawn / "mupdf-%04d.pnm") + " " +
              ShellQuote(pdf),
          "pdftoppm -r 36 " + ShellQuote(pdf) + " " + ShellQuote(drawn / "poppler")}) {
        const TCommandResult draw = RunCommand(command);
        EXPECT_EQ(draw.ExitStatus, 0) << command << "\n" << draw.Output;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(drawn)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> pages;
    for (const fs::path& file : files) {
        pages.push_back(ReadBytes(file));
    }
    return pages;
}

// The numbers of the image XObjects, in file order.
inline std::vector<int> ImageObjects(const std::string& pdf)
{
    static const std::regex image(R"(/Subtype\s*/Image\b)");
    std::vector<int> images;
    for (const int number : PdfObjectNumbers(pdf)) {
        if (std::regex_search(PdfObjectText(pdf, number), image)) {
            images.push_back(number);
        }
    }
    return images;
}

inline bool HasEntry(const std::string& objectText, const std::string& pattern)
{
    return std::regex_search(objectText, std::regex(pattern));
}

} // namespace pagewell::test

#endif
