// Multi-picture JPEG (MPO) files through pagewell-cli: stereo.mpo (tests/data/mpo, made by
// make-mpo.py, which checks it with exiftool) holds a 24 x 16 picture with the MP index and a
// 20 x 30 one after it. Every picture is a page of its own, passed through byte for byte as the
// index delimits it, and drawn by MuPDF as ImageMagick decodes the picture alone.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"
#include "../support/PngDecodeTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace pagewell::test;
namespace fs = std::filesystem;

namespace {

const std::string Fixtures = std::string(PAGEWELL_TEST_DATA) + "/mpo/";

TRgbPicture DecodeWithImageMagick(const TTempFolder& folder, const std::string& jpeg)
{
    const std::string ppm = folder / "expected.ppm";
    const TCommandResult run = RunCommand("convert " + ShellQuote(jpeg) + " -depth 8 " +
                                          ShellQuote(ppm));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    return ReadPnm(ppm);
}

} // namespace

TEST(PagewellCliMpoTest, EveryPictureIsAPagePassedThroughAsTheIndexDelimitsIt)
{
    const TTempFolder folder("cli-mpo");
    const std::string input = Fixtures + "stereo.mpo";
    const std::string pdf = folder / "stereo.pdf";
    const TCommandResult run = RunCli("--verify -o " + ShellQuote(pdf) + " " + ShellQuote(input));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_NE(run.Output.find("(" + input + " [1/2]): passed through"), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("(" + input + " [2/2]): passed through"), std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("all identical"), std::string::npos) << run.Output;
    ExpectQpdfCheckClean(pdf);
    EXPECT_EQ(PageSizes(pdf), (std::vector<std::string>{"24x16", "20x30"}));

    // The first picture ends where the second starts; neither page carries the whole file.
    const std::string file = ReadBytes(input);
    const std::string right = ReadBytes(Fixtures + "right.jpg");
    const std::string first = file.substr(0, file.size() - right.size());
    const std::string bytes = ReadBytes(pdf);
    EXPECT_NE(bytes.find(first + "\nendstream"), std::string::npos);
    EXPECT_NE(bytes.find("stream\n" + right), std::string::npos);
    EXPECT_EQ(bytes.find(file), std::string::npos);

    // JPEG decoders may round their inverse transforms apart by a few levels.
    const TRgbPicture left = DecodeWithImageMagick(folder, Fixtures + "left.jpg");
    const TRgbPicture rightPicture = DecodeWithImageMagick(folder, Fixtures + "right.jpg");
    for (const TPdfRenderer renderer : BothRenderers) {
        SCOPED_TRACE(RendererName(renderer));
        const std::vector<TRgbPicture> pages = RenderPages(pdf, 72, folder, 2, renderer);
        EXPECT_EQ(CompareWithin(pages[0], left, 3), "");
        EXPECT_EQ(CompareWithin(pages[1], rightPicture, 3), "");
    }
}

// A folder takes .mpo files; --first-frame-only keeps the first picture, named as the first of
// two, as a TIFF file's first page is.
TEST(PagewellCliMpoTest, FolderAndFirstFrameOnly)
{
    const TTempFolder folder("cli-mpo-folder");
    const fs::path pictures = folder.Path() / "pictures";
    fs::create_directories(pictures);
    fs::copy_file(Fixtures + "stereo.mpo", pictures / "stereo.MPO");
    const TCommandResult all = RunCli("--dry-run " + ShellQuote(pictures.string()));
    EXPECT_EQ(all.ExitStatus, 0) << all.Output;
    for (const std::string line : {"stereo.MPO [1/2]: JPEG, 24 x 16 px, 72 x 72 dpi, 24 x 16 pt",
                                   "stereo.MPO [2/2]: JPEG, 20 x 30 px, 72 x 72 dpi, 20 x 30 pt"}) {
        EXPECT_NE(all.Output.find(line), std::string::npos) << line << "\n" << all.Output;
    }
    const TCommandResult first =
        RunCli("--first-frame-only --dry-run " + ShellQuote(pictures.string()));
    EXPECT_NE(first.Output.find("stereo.MPO [1/2]: JPEG, 24 x 16 px"), std::string::npos)
        << first.Output;
    EXPECT_EQ(first.Output.find("[2/2]"), std::string::npos) << first.Output;
}

// A file cut inside its second picture: that page is named as damaged, the first still made.
// An index whose first picture does not fit the file is no index: the file is one JPEG picture.
TEST(PagewellCliMpoTest, DamagedPicturesAreNamedAndTheOthersStay)
{
    const TTempFolder folder("cli-mpo-damage");
    const std::string file = ReadBytes(Fixtures + "stereo.mpo");
    const size_t firstSize = file.size() - ReadBytes(Fixtures + "right.jpg").size();
    WriteBytes(folder / "cut.mpo", file.substr(0, firstSize + 40));
    const std::string pdf = folder / "cut.pdf";
    const TCommandResult run =
        RunCli("-o " + ShellQuote(pdf) + " " + ShellQuote(folder / "cut.mpo"));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_NE(run.Output.find("cut.mpo [2/2]: picture 2 of the MPO file runs past the end of the "
                              "file or is no JPEG picture: the file is damaged"),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"24x16"});

    WriteBytes(folder / "short.mpo", file.substr(0, firstSize - 10));
    const TCommandResult single = RunCli("--dry-run " + ShellQuote(folder / "short.mpo"));
    EXPECT_NE(single.Output.find("short.mpo: JPEG, 24 x 16 px"), std::string::npos)
        << single.Output;
}

// Text recognition decodes each picture in the image reader, the later ones from their own range
// of the file.
TEST(PagewellCliMpoTest, TextRecognitionReadsEveryPicture)
{
    const TTempFolder folder("cli-mpo-ocr");
    const TCommandResult run = RunCli("--quiet --ocr eng -o " + ShellQuote(folder / "ocr.pdf") +
                                      " " + ShellQuote(Fixtures + "stereo.mpo"));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(PageSizes(folder / "ocr.pdf"), (std::vector<std::string>{"24x16", "20x30"}));
}
