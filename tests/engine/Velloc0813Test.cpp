/*
 * Tests for the TVelloc0813 facade through its public calls alone. Each test builds a fresh
 * engine, makes documents, pages and images, writes a PDF into a per-test temporary directory and
 * checks return codes, error messages and text in the written bytes. Some checks run pdfinfo, qpdf
 * or ImageMagick's convert through RunCommand and read what they print. Handles count up from
 * FirstHandle, which is the first document's handle, and each later document or image takes the
 * next number. PngSuite files under PAGEWELL_TEST_DATA supply the images, and NoisePng builds PNGs
 * whose compressed stream the tests search for in the output.
 */
#include "engine/Velloc0813.h"

#include "../support/PngBytes.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace velloc;
using namespace pagewell::test::png;
namespace fs = std::filesystem;

namespace {

// This is the handle of the document an engine starts with; the tests expect documents and images
// created afterwards to take the next numbers in turn.
constexpr int32_t FirstHandle = 1476395008;

std::u16string Wide(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path SuitePath(const std::string& name)
{
    return fs::path(PAGEWELL_TEST_DATA) / "pngsuite" / (name + ".png");
}

// Runs a command and answers its exit status and everything it printed.
int RunCommand(const std::string& command, std::string& output)
{
    output.clear();
    // Standard error is merged into the pipe, so `output` also holds the tool's diagnostics.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        output.append(buffer, n);
    }
    const int status = pclose(pipe);
    // -1 stands for both a failed popen and a process that did not exit normally, for instance one
    // killed by a signal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class Velloc0813Test : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        std::random_device random;
        // The random suffix keeps separate test runs from sharing a directory; TearDown removes it
        // along with everything written there.
        m_Directory = fs::temp_directory_path() / ("velloc-facade-" + std::to_string(random()));
        fs::create_directories(m_Directory);
    }

    void TearDown() override { fs::remove_all(m_Directory); }

    fs::path Path(const std::string& name) const { return m_Directory / name; }

    // A copy of a PngSuite file under another name.
    std::u16string CopyOf(const std::string& suiteName, const std::string& name) const
    {
        fs::copy_file(SuitePath(suiteName), Path(name));
        return Wide(Path(name).string());
    }

    // Writes the facade's current document and answers the file's bytes.
    std::string Written(TVelloc& engine, const std::string& name = "out.pdf") const
    {
        // EXPECT rather than ASSERT, so a failed write is reported and the file is still read,
        // giving an empty string if nothing was written.
        EXPECT_EQ(engine.WriteToFile(Wide(Path(name).string())), 1) << engine.LastErrorMessage();
        return ReadFile(Path(name));
    }

    fs::path m_Directory;
};

} // namespace

TEST_F(Velloc0813Test, HandlesCountFromTheFirstDocument)
{
    TVelloc0813 engine;
    EXPECT_EQ(engine.LastErrorCode(), 0);
    // Nothing loaded yet: there is no image to place.
    EXPECT_EQ(engine.PlaceImage(0, 0, 10, 10), 0);

    // The engine already holds the document at FirstHandle, so the first created document gets
    // FirstHandle + 1.
    EXPECT_EQ(engine.CreateDocument(), FirstHandle + 1);
    const std::u16string png = Wide(SuitePath("basn2c08").string());
    // Images draw from the same counter as documents, so the two loads take + 2 and + 3.
    EXPECT_EQ(engine.LoadImageFile(png, 6), FirstHandle + 2);
    EXPECT_EQ(engine.LoadImageFile(png, 6), FirstHandle + 3);
    EXPECT_EQ(engine.PlaceImage(0, 0, 10, 10), 1);

    // Only document handles select documents.
    EXPECT_EQ(engine.SelectDocument(FirstHandle + 2), 0);
    // FirstHandle + 4 has never been handed out, and 0 is never a handle.
    EXPECT_EQ(engine.SelectDocument(FirstHandle + 4), 0);
    EXPECT_EQ(engine.SelectDocument(0), 0);
    EXPECT_EQ(engine.SelectDocument(FirstHandle), 1);
    // The first document has no image of its own.
    EXPECT_EQ(engine.PlaceImage(0, 0, 10, 10), 0);
    EXPECT_EQ(engine.SelectDocument(FirstHandle + 1), 1);
    EXPECT_EQ(engine.PlaceImage(0, 0, 10, 10), 1);
}

TEST_F(Velloc0813Test, PageSizesAreConvertedFromTheCallersUnits)
{
    const struct
    {
        int32_t Units;
        double Width;
        double Height;
        const char* MediaBox;
    } rows[] = {
        {1, 210, 297, "/MediaBox [ 0 0 595.2756 841.8898 ]"},
        {2, 8.5, 11, "/MediaBox [ 0 0 612 792 ]"},
        {0, 300, 200, "/MediaBox [ 0 0 300 200 ]"},
        // Unknown units count as points.
        {3, 300, 200, "/MediaBox [ 0 0 300 200 ]"},
        {-1, 300, 200, "/MediaBox [ 0 0 300 200 ]"},
    };
    // Units 1 are millimetres and 2 are inches: 210 * 72 / 25.4 = 595.2756 and 297 gives 841.8898,
    // while 8.5 * 72 = 612 and 11 * 72 = 792.
    for (const auto& row : rows) {
        SCOPED_TRACE("units " + std::to_string(row.Units));
        TVelloc0813 engine;
        EXPECT_EQ(engine.SetUnits(row.Units), 1);
        EXPECT_EQ(engine.SetPageSize(row.Width, row.Height), 1);
        EXPECT_NE(Written(engine).find(row.MediaBox), std::string::npos);
    }
}

TEST_F(Velloc0813Test, ARefusedPageSizeLeavesThePageAsItWas)
{
    TVelloc0813 engine;
    // After a NaN width is refused, the written page keeps the default 612 by 792 in both boxes,
    // and no box carries the 100.
    EXPECT_EQ(engine.SetPageSize(std::numeric_limits<double>::quiet_NaN(), 100), 0);
    const std::string pdf = Written(engine);
    EXPECT_NE(pdf.find("/MediaBox [ 0 0 612 792 ]\n/CropBox [ 0 0 612 792 ]"), std::string::npos);
    EXPECT_EQ(pdf.find(" 100 ]"), std::string::npos);
}

TEST_F(Velloc0813Test, TheOriginCornerDecidesWhereBoxesGo)
{
    const struct
    {
        int32_t Corner;
        double Left, Top, Width, Height;
        const char* Rectangle;
    } rows[] = {
        // The whole page from the top-left corner; from the bottom-left it lies below the page.
        {1, 0, 0, 612, 792, "\n0 0 612 792 re\n"},
        {0, 0, 0, 612, 792, "\n0 -792 612 792 re\n"},
        {0, 10, 20, 100, 50, "\n10 -30 100 50 re\n"},
        {1, 10, 20, 100, 50, "\n10 722 100 50 re\n"},
        {2, 10, 20, 100, 50, "\n602 722 100 50 re\n"},
        {3, 10, 20, 100, 50, "\n602 -30 100 50 re\n"},
        {4, 10, 20, 100, 50, "\n10 -30 100 50 re\n"},
    };
    // With left 10, top 20 and a 100 by 50 box: corner 0 gives y = -(20 + 50) = -30, corner 1
    // gives y = 792 - 20 - 50 = 722, corners 2 and 3 give x = 612 - 10 = 602, and corner 4 behaves
    // like 0.
    for (const auto& row : rows) {
        SCOPED_TRACE("corner " + std::to_string(row.Corner));
        TVelloc0813 engine;
        EXPECT_EQ(engine.SetOriginCorner(row.Corner), 1);
        EXPECT_EQ(engine.PaintBox(row.Left, row.Top, row.Width, row.Height, 1), 1);
        EXPECT_NE(Written(engine).find(row.Rectangle), std::string::npos);
    }
}

TEST_F(Velloc0813Test, PagesAreInsertedAndChosenWithinLimits)
{
    TVelloc0813 engine;
    // Zero pages and 10000 pages are both refused and leave the count at 1; a successful insert
    // returns the new page count, 3.
    EXPECT_EQ(engine.InsertPages(1, 0), 0);
    EXPECT_EQ(engine.InsertPages(1, 10000), 0);
    EXPECT_EQ(engine.PageCount(), 1);
    EXPECT_EQ(engine.InsertPages(1, 2), 3);

    EXPECT_EQ(engine.ChoosePage(2), 1);
    EXPECT_EQ(engine.ChoosePage(0), 0);
    EXPECT_EQ(engine.ChoosePage(4), 0);
    // Page 2 is still current, so it gets the new size.
    EXPECT_EQ(engine.SetPageSize(100, 50), 1);
    Written(engine);
    std::string info;
    // pdfinfo with -f and -l prints one size line for each page in the range.
    ASSERT_EQ(RunCommand("pdfinfo -f 1 -l 3 " + Path("out.pdf").string(), info), 0) << info;
    EXPECT_NE(info.find("Page    1 size:  612 x 792 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    2 size:  100 x 50 pts"), std::string::npos) << info;
    EXPECT_NE(info.find("Page    3 size:  612 x 792 pts"), std::string::npos) << info;

    TVelloc0813 large;
    // 9999 is the most one call is shown to accept; 10000 was refused above.
    EXPECT_EQ(large.InsertPages(1, 9999), 10000);
    EXPECT_EQ(large.PageCount(), 10000);
}

TEST_F(Velloc0813Test, DocumentInformationKeys)
{
    TVelloc0813 engine;
    // Key 0 is the PDF version, 5 and 6 start with the same default text, and 7 and 8 are dates in
    // the form "D:...".
    EXPECT_EQ(engine.GetDocumentInfo(0), u"1.4");
    EXPECT_EQ(engine.GetDocumentInfo(5), u"Velloc Library 8.13 (http://www.velloc.example/)");
    EXPECT_EQ(engine.GetDocumentInfo(6), u"Velloc Library 8.13 (http://www.velloc.example/)");
    EXPECT_EQ(engine.GetDocumentInfo(7).substr(0, 2), u"D:");
    EXPECT_EQ(engine.GetDocumentInfo(8).substr(0, 2), u"D:");

    // Keys 7 and 8 cannot be set and -1 is unknown; each refusal sets the InfoKey code.
    for (const int32_t key : {7, 8, -1}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(engine.SetDocumentInfo(key, u"D:20000101000000Z"), 0);
        EXPECT_EQ(engine.LastErrorCode(), static_cast<int32_t>(TVellocErrorCode::InfoKey));
    }
    // Reading an unknown key gives an empty string and also clears the code left by the refusal
    // before it.
    EXPECT_EQ(engine.GetDocumentInfo(9), u"");
    EXPECT_EQ(engine.LastErrorCode(), 0);

    // 1.8 is refused and leaves 1.4 in place, while 1.6 is taken.
    EXPECT_EQ(engine.SetDocumentInfo(0, u"1.8"), 0);
    EXPECT_EQ(engine.GetDocumentInfo(0), u"1.4");
    EXPECT_EQ(engine.SetDocumentInfo(0, u"1.6"), 1);
    EXPECT_EQ(engine.GetDocumentInfo(0), u"1.6");

    // Non-ASCII text and an empty value read back exactly as they were set.
    EXPECT_EQ(engine.SetDocumentInfo(1, u"Zo\u00EB"), 1);
    EXPECT_EQ(engine.SetDocumentInfo(2, u"\u0416\u0443\u0440\u043D\u0430\u043B"), 1);
    EXPECT_EQ(engine.SetDocumentInfo(3, u""), 1);
    EXPECT_EQ(engine.SetDocumentInfo(6, u"Pagewell"), 1);
    EXPECT_EQ(engine.GetDocumentInfo(1), u"Zo\u00EB");
    EXPECT_EQ(engine.GetDocumentInfo(2), u"\u0416\u0443\u0440\u043D\u0430\u043B");
    EXPECT_EQ(engine.GetDocumentInfo(3), u"");
    EXPECT_EQ(engine.GetDocumentInfo(6), u"Pagewell");
    EXPECT_EQ(engine.LastErrorCode(), 0);
}

TEST_F(Velloc0813Test, SixteenBitImagesRaiseTheVersionToOnePointFive)
{
    const std::u16string deep = Wide(SuitePath("basn2c16").string());
    const std::u16string shallow = Wide(SuitePath("basn2c08").string());
    const struct
    {
        const char* Case;
        const char16_t* Version;
        std::u16string File;
        int32_t Option;
        const char16_t* After;
    } rows[] = {
        {"16 bits kept in 1.4", u"1.4", deep, 6, u"1.5"},
        {"16 bits kept in 1.3", u"1.3", deep, 6, u"1.5"},
        {"16 bits kept in 1.5", u"1.5", deep, 6, u"1.5"},
        {"16 bits kept in 1.6", u"1.6", deep, 6, u"1.6"},
        {"16 bits reduced", u"1.4", deep, 3, u"1.4"},
        {"8 bits", u"1.4", shallow, 6, u"1.4"},
    };
    // Keeping 16 bits with option 6 raises 1.3 and 1.4 to 1.5 and leaves 1.5 and 1.6 alone;
    // reducing with option 3, or an 8-bit file, leaves the version unchanged.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Case);
        TVelloc0813 engine;
        ASSERT_EQ(engine.SetDocumentInfo(0, row.Version), 1);
        EXPECT_NE(engine.LoadImageFile(row.File, row.Option), 0);
        EXPECT_EQ(engine.GetDocumentInfo(0), row.After);
    }
}

TEST_F(Velloc0813Test, FilesAreImportedByTheirContentWhateverTheirName)
{
    TVelloc0813 engine;
    const std::u16string pngNamedJpg = CopyOf("basn6a08", "photo.jpg");
    {
        std::ofstream text(Path("notes.png"), std::ios::binary);
        text << "These are notes, not a picture.\n";
    }
    const std::u16string textNamedPng = Wide(Path("notes.png").string());
    const std::u16string missing = Wide(Path("missing.png").string());

    // The format comes from the bytes: a PNG named .jpg passes, and text named .png fails with the
    // list of supported formats.
    EXPECT_EQ(engine.CheckImageFile(pngNamedJpg, 6), 1);
    EXPECT_EQ(engine.LastErrorMessage(), "");
    EXPECT_EQ(engine.CheckImageFile(textNamedPng, 6), 0);
    EXPECT_EQ(engine.LastErrorMessage(), "not an image file of a supported format (PNG, JPEG, "
                                         "JPEG 2000, TIFF, GIF, BMP, WebP, HEIC/HEIF or AVIF)");
    EXPECT_EQ(engine.CheckImageFile(missing, 6), 0);
    EXPECT_EQ(engine.LastErrorMessage(), "file not found");
    // Option 1 asks for the alpha channel alone, which an RGB PNG without alpha cannot give.
    EXPECT_EQ(engine.CheckImageFile(Wide(SuitePath("basn2c08").string()), 1), 0);
    EXPECT_EQ(engine.LastErrorMessage(), "the image has no alpha channel to load on its own");

    // The first image after the initial document takes FirstHandle + 1, since CreateDocument was
    // never called here.
    const int32_t image = engine.LoadImageFile(pngNamedJpg, 6);
    EXPECT_EQ(image, FirstHandle + 1);
    EXPECT_EQ(engine.LoadImageFile(textNamedPng, 6), 0);
    EXPECT_EQ(engine.LastErrorMessage(), "not an image file of a supported format (PNG, JPEG, "
                                         "JPEG 2000, TIFF, GIF, BMP, WebP, HEIC/HEIF or AVIF)");
    EXPECT_EQ(engine.LoadImageFile(missing, 6), 0);
    EXPECT_EQ(engine.LastErrorMessage(), "file not found");
    // Loading a directory fails too; only its return value is checked.
    EXPECT_EQ(engine.LoadImageFile(Wide(m_Directory.string()), 6), 0);
    EXPECT_EQ(engine.LoadImageFile(pngNamedJpg, 7), 0);
    EXPECT_EQ(engine.LastErrorMessage(), "load option 7 is not valid for a PNG image");

    // Files with time stamps from before 1980 exist all the same (archives often hold zero).
    const std::u16string old = CopyOf("basn2c08", "old.png");
    // This is the epoch plus one day; converting it to the file clock through from_sys needs
    // C++20.
    const std::chrono::system_clock::time_point secondDayOf1970{std::chrono::hours(24)};
    fs::last_write_time(Path("old.png"), fs::file_time_type::clock::from_sys(secondDayOf1970));
    EXPECT_EQ(engine.CheckImageFile(old, 6), 1) << engine.LastErrorMessage();
    EXPECT_NE(engine.LoadImageFile(old, 6), 0) << engine.LastErrorMessage();
    // The load of the old file took + 2, so this one is + 3 and becomes the current image.
    EXPECT_EQ(engine.LoadImageFile(pngNamedJpg, 6), FirstHandle + 3);

    // A failed load keeps the image loaded before.
    EXPECT_EQ(engine.PlaceImage(0, 0, 32, 32), 1);
    const std::string pdf = Written(engine);
    // Only the loaded images' objects follow the six of the document: 7 and 8, 9, 10 and 11;
    // the one drawn is the last.
    EXPECT_NE(pdf.find("/Size 12\n"), std::string::npos);
    EXPECT_NE(pdf.find("/SMask 10 0 R"), std::string::npos);
    const size_t xobjects = pdf.find("/XObject <<\n/VellocIm");
    ASSERT_NE(xobjects, std::string::npos);
    // 29 skips the 21 characters of "/XObject <<\n/VellocIm" and the 8 characters after them in
    // the resource name, leaving the reference.
    EXPECT_EQ(pdf.substr(xobjects + 29, 10), " 11 0 R\n>>");
}

TEST_F(Velloc0813Test, OnlyRegularFilesAreOpenedAndNothingWaitsOnAFifo)
{
    TVelloc0813 engine;
    // No writer ever opens the FIFO, so any open that waited for one would hang the test.
    ASSERT_EQ(mkfifo(Path("x.png").c_str(), 0600), 0);
    // A FIFO without a writer would block an ordinary open for good.
    for (const std::string& name : {Path("x.png").string(), std::string("/dev/zero")}) {
        SCOPED_TRACE(name);
        // /dev/zero is a character device that never ends; like the FIFO, it is expected to be
        // refused before it is read.
        EXPECT_EQ(engine.CheckImageFile(Wide(name), 6), 0);
        EXPECT_EQ(engine.LastErrorMessage(), "not a regular file");
        EXPECT_EQ(engine.LoadImageFile(Wide(name), 6), 0);
        EXPECT_EQ(engine.LastErrorMessage(), "not a regular file");
    }
}

TEST_F(Velloc0813Test, TheDamageOfTheLastLoadCanBeReadAfterwards)
{
    TVelloc0813 engine;
    // PngSuite's file with a wrong IHDR checksum, then an intact one.
    EXPECT_NE(engine.LoadImageFile(Wide(SuitePath("xhdn0g08").string()), 6), 0);
    // A damaged file still loads, with its warnings kept; the next clean load empties the list.
    EXPECT_EQ(engine.LastWarnings(), std::vector<std::string>{"bad checksum in the IHDR chunk"});
    EXPECT_NE(engine.LoadImageFile(Wide(SuitePath("basn0g08").string()), 6), 0);
    EXPECT_TRUE(engine.LastWarnings().empty());
}

// The calls a conversion of two RGBA files makes, with a check of the written file.
TEST_F(Velloc0813Test, AConvertedDocumentIsAValidPdf)
{
    TVelloc0813 engine;
    ASSERT_EQ(engine.CreateDocument(), FirstHandle + 1);
    // Options, all six writable info entries, points, the top-left corner and a second page are
    // set before any page is filled.
    EXPECT_EQ(engine.SetOpeningView(2), 1);
    const char16_t* texts[] = {u"Author",   u"Title",         u"Subject",
                               u"Keywords", u"Pagewell v1.0", u"Pagewell test"};
    for (int32_t key = 1; key <= 6; ++key) {
        EXPECT_EQ(engine.SetDocumentInfo(key, texts[key - 1]), 1);
    }
    EXPECT_EQ(engine.SetUnits(0), 1);
    EXPECT_EQ(engine.SetOriginCorner(1), 1);
    EXPECT_EQ(engine.InsertPages(1, 1), 2);
    const char* files[] = {"basn6a08", "basi6a16"};
    for (int32_t page = 1; page <= 2; ++page) {
        EXPECT_EQ(engine.ChoosePage(page), 1);
        EXPECT_EQ(engine.SetPageSize(32, 32), 1);
        EXPECT_NE(engine.LoadImageFile(Wide(SuitePath(files[page - 1]).string()), 6), 0);
        EXPECT_EQ(engine.SetFillRGB(1, 0.5, 0), 1);
        EXPECT_EQ(engine.PaintBox(0, 0, 32, 32, 1), 1);
        EXPECT_EQ(engine.PlaceImage(0, 0, 32, 32), 1);
    }
    const std::string pdf = Written(engine, "converted.pdf");
    // The header reads 1.5 because the second image is 16-bit and kept with option 6.
    EXPECT_EQ(pdf.substr(0, 8), "%PDF-1.5");
    EXPECT_NE(pdf.find("/Size 13\n"), std::string::npos);

    std::string output;
    EXPECT_EQ(RunCommand("qpdf --check " + Path("converted.pdf").string(), output), 0) << output;
    EXPECT_NE(output.find("No syntax or stream encoding errors found"), std::string::npos)
        << output;
}

// A page beyond the readers' 14,400 units a side keeps its size in user units, which PDF
// readers know from version 1.6 on; a page at the limit and a later version stay as they are.
TEST_F(Velloc0813Test, OversizedPagesAreWrittenInUserUnitsFromVersionOnePointSix)
{
    // 20000 exceeds 14400, so a user unit of 2 gives 20000 / 2 = 10000 and 50 / 2 = 25; at exactly
    // 14400 the boxes stay in points.
    const struct
    {
        double Width;
        const char16_t* Version;
        const char* Header;
        const char* Boxes;
    } rows[] = {
        {20000, u"1.4", "%PDF-1.6",
         "/UserUnit 2\n/MediaBox [ 0 0 10000 25 ]\n/CropBox [ 0 0 10000 25 ]\n"},
        {20000, u"1.7", "%PDF-1.7",
         "/UserUnit 2\n/MediaBox [ 0 0 10000 25 ]\n/CropBox [ 0 0 10000 25 ]\n"},
        {14400, u"1.4", "%PDF-1.4", "/MediaBox [ 0 0 14400 50 ]\n/CropBox [ 0 0 14400 50 ]\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Header);
        TVelloc0813 engine;
        EXPECT_EQ(engine.SetDocumentInfo(0, row.Version), 1);
        EXPECT_EQ(engine.SetOriginCorner(1), 1);
        EXPECT_EQ(engine.SetPageSize(row.Width, 50), 1);
        EXPECT_NE(engine.LoadImageFile(Wide(SuitePath("basn2c08").string()), 6), 0);
        EXPECT_EQ(engine.PlaceImage(0, 0, row.Width, 50), 1);
        const std::string pdf = Written(engine, "wide.pdf");
        EXPECT_EQ(pdf.substr(0, 8), row.Header);
        EXPECT_NE(pdf.find(row.Boxes), std::string::npos) << pdf.substr(0, 1000);
        // Drawn in points, whatever the unit.
        EXPECT_NE(pdf.find(std::to_string(static_cast<int>(row.Width)) + " 0 0 50 0 0 cm"),
                  std::string::npos);
        // UserUnit appears only when the width is above the limit.
        EXPECT_EQ(pdf.find("UserUnit") != std::string::npos, row.Width > 14400);
        std::string output;
        EXPECT_EQ(RunCommand("qpdf --check " + Path("wide.pdf").string(), output), 0) << output;
    }
}

namespace {

// An 8-bit RGB PNG of noise, too large to be kept in memory, whose zlib stream is cut into IDAT
// chunks of chunkSize bytes; also answers the stream, which the PDF must hold unchanged.
std::string NoisePng(size_t chunkSize, std::string& stream)
{
    // Each of the 200 rows is a filter byte of 0 followed by 600 random sample bytes, 120200 bytes
    // in all; random bytes barely compress.
    constexpr uint32_t Side = 200;
    std::string rows;
    // A fixed seed gives the same bytes on every run.
    std::minstd_rand random(17);
    for (uint32_t y = 0; y < Side; ++y) {
        rows += '\0';
        for (uint32_t x = 0; x < Side * 3; ++x) {
            rows += static_cast<char>(random());
        }
    }
    // The buffer starts at zlib's bound for the input and is cut to the size compress reports.
    stream.assign(compressBound(rows.size()), '\0');
    uLongf size = stream.size();
    compress(reinterpret_cast<Bytef*>(stream.data()), &size,
             reinterpret_cast<const Bytef*>(rows.data()), rows.size());
    stream.resize(size);
    std::string png = Signature + Ihdr(Side, Side, 8, 2);
    // The last chunk may be shorter than chunkSize.
    for (size_t at = 0; at < stream.size(); at += chunkSize) {
        png += Chunk("IDAT", stream.substr(at, chunkSize));
    }
    return png + Iend;
}

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace

// Image data passed through unchanged is not copied when the file is read: the writer reads it
// from the file again. So a file that changes or goes away meanwhile fails the write with a
// reason, and no PDF is left behind; it never gives a PDF with other data than was checked.
TEST_F(Velloc0813Test, PassedThroughDataIsReadAgainFromItsFileWhenWritten)
{
    std::string stream;
    const std::string png = NoisePng(8192, stream);
    // This points at the first data byte of the first IDAT chunk, just past its type.
    const size_t firstData = png.find("IDAT") + 4;

    const auto changeAByteKeepingTheTime = [&](const fs::path& path) {
        struct stat before = {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        std::string changed = png;
        // Byte 5000 lies inside the first 8192-byte chunk; flipping its low bit keeps the file's
        // length unchanged.
        changed[firstData + 5000] = static_cast<char>(changed[firstData + 5000] ^ 1);
        WriteBytes(path, changed);
        // Restoring the access and modification times leaves the size and time stamp as they were,
        // so only the content differs.
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    struct TCase
    {
        const char* Name;
        std::function<void(const fs::path&)> Change;
    };
    const TCase cases[] = {
        {"unchanged", [](const fs::path&) {}},
        {"a byte changed, the time stamp kept", changeAByteKeepingTheTime},
        {"cut short", [&](const fs::path& path) { fs::resize_file(path, png.size() / 2); }},
        {"removed", [](const fs::path& path) { fs::remove(path); }},
        {"replaced by a copy",
         [&](const fs::path& path) {
             WriteBytes(path.string() + ".new", png);
             fs::rename(path.string() + ".new", path);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const fs::path source = Path("noise.png");
        const fs::path target = Path("noise.pdf");
        WriteBytes(source, png);
        TVelloc0813 engine;
        // Option 0 is the load the test header calls passing data through; its reason is shown if
        // the load fails.
        ASSERT_NE(engine.LoadImageFile(Wide(source.string()), 0), 0) << engine.LastErrorMessage();
        EXPECT_EQ(engine.PlaceImage(0, 0, 200, 200), 1);
        c.Change(source);
        const int32_t written = engine.WriteToFile(Wide(target.string()));
        // Only the untouched file is expected to write, and the compressed stream must appear
        // unchanged in the PDF.
        if (std::string(c.Name) == "unchanged") {
            EXPECT_EQ(written, 1) << engine.LastErrorMessage();
            EXPECT_NE(ReadFile(target).find(stream), std::string::npos);
        } else {
            EXPECT_EQ(written, 0);
            EXPECT_EQ(engine.LastErrorMessage(),
                      "cannot write " + target.string() + ": the image file \"" + source.string() +
                          "\" changed or went away after it was read, before the PDF was written");
            // The failed write must not leave a partial PDF behind.
            EXPECT_FALSE(fs::exists(target));
        }
        // Clearing the target lets each case start without a PDF from the case before.
        fs::remove(target);
    }
}

// Image data cut into thousands of tiny chunks is copied when read, so that references to the
// chunks never take more memory than the data: the file may then go.
TEST_F(Velloc0813Test, DataInTinyChunksIsCopiedAndOutlivesItsFile)
{
    std::string stream;
    const fs::path source = Path("tiny-chunks.png");
    // 8-byte chunks split the stream of more than 100 KB into thousands of IDAT chunks.
    WriteBytes(source, NoisePng(8, stream));
    TVelloc0813 engine;
    ASSERT_NE(engine.LoadImageFile(Wide(source.string()), 0), 0) << engine.LastErrorMessage();
    EXPECT_EQ(engine.PlaceImage(0, 0, 200, 200), 1);
    // The source is gone before the write, so the data can only come from the copy made when it
    // was read.
    fs::remove(source);
    EXPECT_NE(Written(engine).find(stream), std::string::npos);
}

TEST_F(Velloc0813Test, AFailedWriteSaysWhy)
{
    TVelloc0813 engine;
    // A write into a missing folder fails with a message but leaves the code at 0.
    EXPECT_EQ(engine.WriteToFile(Wide((m_Directory / "no-such-folder" / "out.pdf").string())), 0);
    EXPECT_EQ(engine.LastErrorCode(), 0);
    EXPECT_FALSE(engine.LastErrorMessage().empty());
    // The same document can still be written elsewhere.
    EXPECT_EQ(engine.WriteToFile(Wide(Path("out.pdf").string())), 1);
    EXPECT_EQ(engine.LastErrorMessage(), "");
}

// A refused outline gives its reason and code, and the document still takes a good one; a
// document of the most pages one call inserts takes an entry for each.
TEST_F(Velloc0813Test, AnOutlineIsRefusedWithItsReason)
{
    TVelloc0813 engine;
    ASSERT_EQ(engine.InsertPages(1, 2), 3);
    // Page 4 is refused because the document has 3 pages; the refusal sets the Outline code and
    // gives the page in its message.
    EXPECT_EQ(engine.SetOutline({{u"a", 4, {}}}), 0);
    EXPECT_EQ(engine.LastErrorCode(), static_cast<int32_t>(TVellocErrorCode::Outline));
    EXPECT_EQ(engine.LastErrorMessage(),
              "an outline entry names page 4, which the document does not have");
    // A nested entry is taken, and success clears both the code and the message.
    EXPECT_EQ(engine.SetOutline({{u"a", 3, {{u"Page 1", 3, {}}}}}), 1);
    EXPECT_EQ(engine.LastErrorCode(), 0);
    EXPECT_EQ(engine.LastErrorMessage(), "");
    // A second outline is refused even though its page exists.
    EXPECT_EQ(engine.SetOutline({{u"b", 1, {}}}), 0);
    EXPECT_EQ(engine.LastErrorMessage(), "the document has an outline already");

    TVelloc0813 large;
    ASSERT_EQ(large.InsertPages(1, 9999), 10000);
    std::vector<TOutlineItem> items;
    // One entry per page, 10000 in all, matching the largest single insert.
    for (int32_t page = 1; page <= 10000; ++page) {
        items.push_back({u"p", page, {}});
    }
    EXPECT_EQ(large.SetOutline(items), 1);
}

// An archival facade refuses what such a file cannot hold, each with its reason, and makes
// every later document archival too.
TEST_F(Velloc0813Test, AnArchivalDocumentRefusesWhatItCannotHold)
{
    std::string output;
    // ImageMagick's convert writes a CMYK JPEG with no embedded profile.
    ASSERT_EQ(
        RunCommand("convert -size 8x8 xc:orange -colorspace CMYK " + Path("cmyk.jpg").string(),
                   output),
        0)
        << output;
    const std::u16string cmyk = Wide(Path("cmyk.jpg").string());
    const std::string refusal =
        "a CMYK image without its own colour profile cannot go into an archival (PDF/A) file";

    TVelloc0813 engine;
    // Of the levels tried, only 1 is accepted; before that, the CMYK file checks as valid.
    EXPECT_EQ(engine.SetArchival(3), 0);
    EXPECT_EQ(engine.SetArchival(-1), 0);
    ASSERT_EQ(engine.CheckImageFile(cmyk, 0), 1) << "an ordinary file takes it";
    ASSERT_EQ(engine.SetArchival(1), 1);

    EXPECT_EQ(engine.CheckImageFile(cmyk, 0), 0);
    EXPECT_EQ(engine.LastErrorMessage(), refusal);
    EXPECT_EQ(engine.LoadImageFile(cmyk, 0), 0);
    EXPECT_EQ(engine.LastErrorMessage(), refusal);
    EXPECT_EQ(engine.CheckImageFile(CopyOf("basn6a08", "rgba.png"), 6), 1);

    // Sides below 3 points are refused in archival mode, and 3 itself is accepted.
    EXPECT_EQ(engine.SetPageSize(2, 100), 0);
    EXPECT_EQ(engine.LastErrorMessage(), "the page would be 2 by 100 points, smaller than 3 "
                                         "points a side an archival (PDF/A) file allows");
    EXPECT_EQ(engine.SetPageSize(3, 100), 1);

    // 32768 'a' characters go over the 32767-byte limit for key 2, the Title, and 32767 are
    // accepted.
    EXPECT_EQ(engine.SetDocumentInfo(2, std::u16string(32768, u'a')), 0);
    EXPECT_EQ(engine.LastErrorMessage(),
              "the Title entry is longer than the 32767 bytes an archival (PDF/A) file allows");
    EXPECT_EQ(engine.SetDocumentInfo(2, std::u16string(32767, u'a')), 1);

    // The document created after SetArchival is archival too, and Written writes that current
    // document.
    ASSERT_NE(engine.CreateDocument(), 0);
    const std::string written = Written(engine);
    EXPECT_NE(written.find("/S /GTS_PDFA1"), std::string::npos);
    EXPECT_NE(written.find("<pdfaid:conformance>B</pdfaid:conformance>"), std::string::npos);
    EXPECT_TRUE(written.starts_with("%PDF-1.5\n"));
}
