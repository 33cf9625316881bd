// The image reader process and its client: the reader is confined, a reader that crashes,
// hangs, exhausts its memory or lies costs one answer and nothing else, and what it decodes is
// what FreeImage gives in this process.
#include "core/DecodeHelper.h"

#include "../support/CliRunTools.h"
#include "../support/PngDecodeTools.h"

#include <FreeImage.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace pagewell;
namespace fs = std::filesystem;

namespace {

struct FreeImageUnload
{
    void operator()(FIBITMAP* bitmap) const { FreeImage_Unload(bitmap); }
};
using FreeImageBitmap = std::unique_ptr<FIBITMAP, FreeImageUnload>;

struct FreeImageCloseMemory
{
    void operator()(FIMEMORY* memory) const { FreeImage_CloseMemory(memory); }
};
using FreeImageMemory = std::unique_ptr<FIMEMORY, FreeImageCloseMemory>;

std::string SuiteFile(const std::string& name)
{
    return std::string(PAGEWELL_TEST_DATA) + "/pngsuite/" + name + ".png";
}

// Sets an environment variable for the scope (the reader takes its environment when it starts)
// and removes it again.
class TScopedVariable
{
  public:
    TScopedVariable(const char* name, const std::string& value) : m_Name(name)
    {
        setenv(name, value.c_str(), 1);
    }
    ~TScopedVariable() { unsetenv(m_Name); }
    TScopedVariable(const TScopedVariable&) = delete;
    TScopedVariable& operator=(const TScopedVariable&) = delete;

  private:
    const char* m_Name;
};

bool ProcessGone(pid_t pid)
{
    return kill(pid, 0) != 0 && errno == ESRCH;
}

std::string ReadText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A 24-bit picture with a colour ramp, written by FreeImage in `format` into memory.
std::string Encoded(unsigned width, unsigned height, FREE_IMAGE_FORMAT format)
{
    const FreeImageBitmap bitmap(
        FreeImage_Allocate(static_cast<int>(width), static_cast<int>(height), 24));
    for (unsigned y = 0; y < height; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap.get(), static_cast<int>(y));
        for (unsigned x = 0; x < width * 3; ++x) {
            line[x] = static_cast<BYTE>((x * 7 + y * 3) & 0xFF);
        }
    }
    const FreeImageMemory memory(FreeImage_OpenMemory());
    EXPECT_TRUE(FreeImage_SaveToMemory(format, bitmap.get(), memory.get(), 0));
    BYTE* data = nullptr;
    DWORD size = 0;
    FreeImage_AcquireMemory(memory.get(), &data, &size);
    return std::string(reinterpret_cast<const char*>(data), size);
}

class DecodeHelperTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        m_Folder = fs::temp_directory_path() /
                   ("pagewell-decode-" + std::to_string(getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_Folder);
        fs::create_directories(m_Folder);
    }
    void TearDown() override { fs::remove_all(m_Folder); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const fs::path path = m_Folder / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    fs::path m_Folder;
};

} // namespace

TEST_F(DecodeHelperTest, TheReaderCannotOpenFilesOrSocketsAndHasItsMemoryCapped)
{
    TDecodeHelper helper;
    const TDecoded<TConfinementProbe> probe = helper.ProbeConfinement();
    ASSERT_TRUE(probe.Done()) << probe.Reason;
    EXPECT_EQ(probe.Value.OpenError, EPERM);
    EXPECT_EQ(probe.Value.SocketError, EPERM);
    EXPECT_EQ(probe.Value.SignalError, EPERM);
    EXPECT_EQ(probe.Value.ForkError, EPERM);
    EXPECT_EQ(probe.Value.SpawnError, EPERM);

    const pid_t pid = helper.ProcessId();
    ASSERT_GT(pid, 0);
    const fs::path proc = "/proc/" + std::to_string(pid);
    const std::string status = ReadText(proc / "status");
    EXPECT_NE(status.find("Seccomp:\t2\n"), std::string::npos) << status;
    EXPECT_NE(status.find("NoNewPrivs:\t1\n"), std::string::npos) << status;
    const std::string limits = ReadText(proc / "limits");
    for (const char* line : {"Max core file size", "Max data size", "Max address space"}) {
        SCOPED_TRACE(line);
        const size_t at = limits.find(line);
        ASSERT_NE(at, std::string::npos) << limits;
        const std::string row = limits.substr(at, limits.find('\n', at) - at);
        EXPECT_EQ(row.find("unlimited"), std::string::npos) << row;
    }
}

// The HEVC and AV1 decoders start threads of their own, which the reader allows; a process it
// still cannot start, before or after such a file, and its threads are confined as it is.
TEST_F(DecodeHelperTest, TheReaderStartsThreadsButNoProcess)
{
    TDecodeHelper helper;
    const std::string folder = std::string(PAGEWELL_TEST_DATA) + "/pictures/";
    for (const char* name : {"heic-alpha.heic", "avif-profiled.avif"}) {
        SCOPED_TRACE(name);
        const std::string file = ReadText(folder + name);
        const TDecoded<velloc::TDecodedPicture> picture = helper.DecodePicture(file, 0);
        ASSERT_TRUE(picture.Done()) << picture.Reason;
        EXPECT_EQ(picture.Value.Width, 48u);
        const TDecoded<TConfinementProbe> probe = helper.ProbeConfinement();
        ASSERT_TRUE(probe.Done()) << probe.Reason;
        EXPECT_EQ(probe.Value.ThreadError, 0);
        EXPECT_EQ(probe.Value.ForkError, EPERM);
        EXPECT_EQ(probe.Value.SpawnError, EPERM);
        EXPECT_EQ(probe.Value.OpenError, EPERM);
    }
}

// Each fault strikes while the reader works on a good file: the answer is ReaderFailed, the
// process is gone (killed and reaped), and the next request starts a reader that works.
TEST_F(DecodeHelperTest, ACrashingHangingOrGreedyReaderCostsOneAnswer)
{
    const struct
    {
        const char* Fault;
        // The deadline; a hang must meet it, the others must not.
        const char* Timeout;
    } rows[] = {{"abort", "10"}, {"hang", "0.5"}, {"memory", "30"}};
    const std::string file = SuiteFile("basn2c08");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Fault);
        TDecodeHelper helper;
        pid_t failing = 0;
        {
            const TScopedVariable fault("PAGEWELL_DECODE_FAULT", row.Fault);
            const TScopedVariable timeout("PAGEWELL_DECODE_TIMEOUT", row.Timeout);
            // A probe is spared the fault; it shows which process then fails.
            ASSERT_TRUE(helper.ProbeConfinement().Done());
            failing = helper.ProcessId();
            const TDecoded<TPreviewPixels> failed = helper.DecodePreview(file, 0, 0);
            EXPECT_EQ(failed.Outcome, TDecodeOutcome::ReaderFailed);
            EXPECT_EQ(failed.Reason, ReaderFailedReason);
            EXPECT_EQ(failed.Value.Pixels, nullptr);
        }
        EXPECT_EQ(helper.ProcessId(), 0);
        EXPECT_TRUE(ProcessGone(failing));

        const TDecoded<TPreviewPixels> again = helper.DecodePreview(file, 0, 0);
        ASSERT_TRUE(again.Done()) << again.Reason;
        EXPECT_EQ(again.Value.Width, 32u);
        EXPECT_NE(helper.ProcessId(), failing);
    }
}

// A reader that answers nonsense, hands over pixels in a file shorter than it says or in one
// that it could still change, or gives a reason with control characters, is not believed for
// any kind of request.
TEST_F(DecodeHelperTest, AReaderThatLiesIsNotBelieved)
{
    const std::string png = SuiteFile("basn6a16");
    const std::string bmp = Encoded(5, 3, FIF_BMP);
    for (const char* fault : {"nonsense", "short", "unsealed", "escape"}) {
        SCOPED_TRACE(fault);
        const TScopedVariable variable("PAGEWELL_DECODE_FAULT", fault);
        TDecodeHelper helper;
        const std::vector<TDecodeOutcome> outcomes = {
            helper.MeasureListed(png).Outcome,
            helper.MeasurePage(png).Outcome,
            helper.DecodePreview(png, 0, 0).Outcome,
            helper.DecodeSource(png).Outcome,
            helper.DecodeBitmap(bmp, velloc::TBitmapFileKind::BMP).Outcome,
        };
        for (size_t i = 0; i < outcomes.size(); ++i) {
            SCOPED_TRACE(i);
            // A measure comes without pixels, so a lie about pixels gives it an unasked file.
            EXPECT_EQ(outcomes[i], TDecodeOutcome::ReaderFailed);
        }
        EXPECT_EQ(helper.ProcessId(), 0);
    }
}

// Names that are no regular file are refused here, before any reader could block on them.
TEST_F(DecodeHelperTest, OnlyRegularFilesReachTheReader)
{
    const std::string fifo = (m_Folder / "pipe.png").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    TDecodeHelper helper;
    for (const std::string& name : {fifo, m_Folder.string(), (m_Folder / "missing.png").string()}) {
        SCOPED_TRACE(name);
        const TDecoded<TImageMeasure> measure = helper.MeasureListed(name);
        EXPECT_EQ(measure.Outcome, TDecodeOutcome::Refused);
        EXPECT_FALSE(measure.Reason.empty());
        EXPECT_EQ(helper.DecodePreview(name, 0, 0).Outcome, TDecodeOutcome::Refused);
    }
    EXPECT_EQ(helper.ProcessId(), 0);

    const TDecoded<TImageMeasure> text = helper.MeasurePage(Write("text.png", "not an image\n"));
    EXPECT_EQ(text.Outcome, TDecodeOutcome::Refused);
    EXPECT_FALSE(text.Reason.empty());
}

// The preview holds the pixels FreeImage gives in this process, converted to 32 bits as the
// window always showed them.
TEST_F(DecodeHelperTest, PreviewPixelsAreFreeImagesOwn)
{
    TDecodeHelper helper;
    for (const char* name : {"basn0g01", "basn0g16", "basn2c16", "basn3p04", "basn4a08", "basn6a16",
                             "tbbn3p08", "basi3p02"}) {
        SCOPED_TRACE(name);
        const std::string file = SuiteFile(name);
        const FreeImageBitmap image(FreeImage_Load(FIF_PNG, file.c_str(), 0));
        ASSERT_TRUE(image);
        const FREE_IMAGE_TYPE type = FreeImage_GetImageType(image.get());
        const FreeImageBitmap standard(type == FIT_BITMAP || type == FIT_RGB16 || type == FIT_RGBA16
                                           ? nullptr
                                           : FreeImage_ConvertToStandardType(image.get(), TRUE));
        const FreeImageBitmap expected(
            FreeImage_ConvertTo32Bits(standard ? standard.get() : image.get()));
        ASSERT_TRUE(expected);

        const TDecoded<TPreviewPixels> preview = helper.DecodePreview(file, 0, 0);
        ASSERT_TRUE(preview.Done()) << preview.Reason;
        const TPreviewPixels& pixels = preview.Value;
        ASSERT_EQ(pixels.Width, FreeImage_GetWidth(expected.get()));
        ASSERT_EQ(pixels.Height, FreeImage_GetHeight(expected.get()));
        EXPECT_EQ(pixels.ImageWidth, pixels.Width);
        EXPECT_EQ(pixels.ImageHeight, pixels.Height);
        EXPECT_EQ(pixels.BitsPerPixel, static_cast<int32_t>(FreeImage_GetBPP(image.get())));
        EXPECT_EQ(pixels.Transparent, FreeImage_IsTransparent(image.get()) != FALSE);
        for (uint32_t y = 0; y < pixels.Height; ++y) {
            const BYTE* line =
                FreeImage_GetScanLine(expected.get(), static_cast<int>(pixels.Height - 1 - y));
            ASSERT_EQ(std::memcmp(pixels.Pixels->Data() + size_t{y} * pixels.Width * 4, line,
                                  size_t{pixels.Width} * 4),
                      0)
                << "row " << y;
        }
    }
}

// The preview of a WebP, HEIF or AVIF picture is what its own decoder gives (the fixtures'
// expected pictures, made with dwebp and heif-convert): upright, its alpha straight, an
// animation's frame composed; the list measures the upright size.
TEST_F(DecodeHelperTest, PicturePreviewsAreTheirDecodersOwn)
{
    TDecodeHelper helper;
    const std::string folder = std::string(PAGEWELL_TEST_DATA) + "/pictures/";
    const struct
    {
        const char* File;
        uint32_t Frame;
        const char* Expected;
        bool Transparent;
        // 10-bit samples are rounded once by the preview and once by ImageMagick.
        int Tolerance;
    } rows[] = {
        {"heic-turned.heic", 0, "heic-turned.expected.png", false, 0},
        {"heic-alpha.heic", 0, "heic-alpha.expected.png", true, 0},
        {"heic-10bit.heic", 0, "heic-10bit.expected.png", false, 1},
        {"webp-alpha.webp", 0, "webp-alpha.expected.png", true, 0},
        {"webp-animated.webp", 2, "webp-animated.3.expected.png", true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        const std::string expectedFile = folder + row.Expected;
        const FreeImageBitmap expected(FreeImage_Load(FIF_PNG, expectedFile.c_str(), 0));
        ASSERT_TRUE(expected);
        ASSERT_EQ(FreeImage_GetBPP(expected.get()), 32u);
        const TDecoded<TPreviewPixels> preview =
            helper.DecodePreview(folder + row.File, 0, 0, row.Frame);
        ASSERT_TRUE(preview.Done()) << preview.Reason;
        const TPreviewPixels& pixels = preview.Value;
        ASSERT_EQ(pixels.Width, FreeImage_GetWidth(expected.get()));
        ASSERT_EQ(pixels.Height, FreeImage_GetHeight(expected.get()));
        EXPECT_EQ(pixels.Transparent, row.Transparent);
        for (uint32_t y = 0; y < pixels.Height; ++y) {
            const BYTE* line =
                FreeImage_GetScanLine(expected.get(), static_cast<int>(pixels.Height - 1 - y));
            const uint8_t* shown = pixels.Pixels->Data() + size_t{y} * pixels.Width * 4;
            for (size_t i = 0; i < size_t{pixels.Width} * 4; ++i) {
                ASSERT_LE(std::abs(int{shown[i]} - int{line[i]}), row.Tolerance)
                    << "row " << y << " byte " << i;
            }
        }
        const TDecoded<TImageMeasure> measure = helper.MeasureListed(folder + row.File);
        ASSERT_TRUE(measure.Done()) << measure.Reason;
        EXPECT_EQ(measure.Value.Width, pixels.Width);
        EXPECT_EQ(measure.Value.Height, pixels.Height);
    }
}

// The preview of an animated GIF or PNG file's frame is the frame as a browser shows it, its
// transparent pixels transparent, as Pillow composes it.
TEST_F(DecodeHelperTest, AnimationFramePreviewsAreComposed)
{
    using test::ReadPnm;
    using test::ShellQuote;
    TDecodeHelper helper;
    const std::string frames = std::string(PAGEWELL_TEST_DATA) + "/frames/";
    for (const auto& [file, frame] :
         {std::pair{"anim-background.gif", 2u}, {"apng-ops.png", 3u}, {"apng-skip.png", 1u}}) {
        SCOPED_TRACE(file);
        // Pillow's frames over black, and over white: a pixel that differs is transparent.
        const std::string expected = (m_Folder / "expected").string();
        for (const char* colour : {"000000", "FFFFFF"}) {
            const test::TCommandResult made = test::RunCommand(
                "/usr/bin/python3 " + ShellQuote(frames + "apng-frames.py") + " " +
                ShellQuote(frames + file) + " " + colour + " " + ShellQuote(expected + colour));
            ASSERT_EQ(made.ExitStatus, 0) << made.Output;
        }
        const TDecoded<TPreviewPixels> preview = helper.DecodePreview(frames + file, 0, 0, frame);
        ASSERT_TRUE(preview.Done()) << preview.Reason;
        EXPECT_TRUE(preview.Value.Transparent);
        const test::TRgbPicture overBlack =
            ReadPnm(expected + "000000-" + std::to_string(frame) + ".ppm");
        const test::TRgbPicture overWhite =
            ReadPnm(expected + "FFFFFF-" + std::to_string(frame) + ".ppm");
        ASSERT_EQ(overBlack.Width, preview.Value.Width);
        ASSERT_EQ(overBlack.Height, preview.Value.Height);
        for (size_t i = 0; i < size_t{overBlack.Width} * overBlack.Height; ++i) {
            const uint8_t* shown = preview.Value.Pixels->Data() + i * 4;
            const bool clear = overBlack.Samples[i * 3] != overWhite.Samples[i * 3];
            ASSERT_EQ(shown[3] == 0, clear) << "pixel " << i;
            if (!clear) {
                ASSERT_EQ(shown[2], overBlack.Samples[i * 3]) << "pixel " << i;
                ASSERT_EQ(shown[0], overBlack.Samples[i * 3 + 2]) << "pixel " << i;
            }
        }
    }
}

// A JPEG file comes back at 1/2, 1/4 or 1/8 scale while its larger side still covers the larger
// side asked for, so the picture fitted into the box is never drawn larger than decoded; the
// image's own size comes along.
TEST_F(DecodeHelperTest, AJpegPreviewIsReducedWhileItCoversTheBox)
{
    const std::string jpeg = Write("photo.jpg", Encoded(800, 600, FIF_JPEG));
    const struct
    {
        uint32_t MaxWidth;
        uint32_t MaxHeight;
        uint32_t Width;
        uint32_t Height;
    } rows[] = {
        {100, 100, 100, 75}, {300, 50, 400, 300}, {200, 150, 200, 150},
        {0, 0, 800, 600},    {500, 0, 800, 600},  {4000, 10, 800, 600},
    };
    TDecodeHelper helper;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.MaxWidth) + " x " + std::to_string(row.MaxHeight));
        const TDecoded<TPreviewPixels> preview =
            helper.DecodePreview(jpeg, row.MaxWidth, row.MaxHeight);
        ASSERT_TRUE(preview.Done()) << preview.Reason;
        EXPECT_EQ(preview.Value.Width, row.Width);
        EXPECT_EQ(preview.Value.Height, row.Height);
        EXPECT_EQ(preview.Value.ImageWidth, 800u);
        EXPECT_EQ(preview.Value.ImageHeight, 600u);
        EXPECT_EQ(preview.Value.BitsPerPixel, 24);
        if (row.MaxWidth != 0 && row.MaxHeight != 0) {
            const double fit = std::min(row.MaxWidth / 800.0, row.MaxHeight / 600.0);
            EXPECT_GE(preview.Value.Width, std::min(800.0, 800 * fit));
            EXPECT_GE(preview.Value.Height, std::min(600.0, 600 * fit));
        }
    }
}

// The engine's BMP pictures: the layout that keeps the colours, rows from the top.
TEST_F(DecodeHelperTest, BitmapsComeBackInTheirLayout)
{
    TDecodeHelper helper;
    const TDecoded<velloc::TVellocBitmap> rgb =
        helper.DecodeBitmap(Encoded(5, 3, FIF_BMP), velloc::TBitmapFileKind::BMP);
    ASSERT_TRUE(rgb.Done()) << rgb.Reason;
    EXPECT_EQ(rgb.Value.Layout(), velloc::TBitmapLayout::RGB);
    EXPECT_EQ(rgb.Value.Width(), 5u);
    EXPECT_EQ(rgb.Value.Height(), 3u);
    // The top row is FreeImage's last: y = 2 gives blue 6, green 13, red 20 first.
    EXPECT_EQ(rgb.Value.Samples().substr(0, 3), std::string("\x14\x0D\x06", 3));

    const TDecoded<velloc::TVellocBitmap> broken =
        helper.DecodeBitmap("BM" + std::string(60, '\0'), velloc::TBitmapFileKind::BMP);
    EXPECT_EQ(broken.Outcome, TDecodeOutcome::Refused);
    EXPECT_EQ(broken.Reason, "the BMP file cannot be decoded");
}

// Each thread that decodes keeps a reader of the pool, also after the thread that started it
// has ended: the reader's parent-death signal must not follow that thread.
TEST_F(DecodeHelperTest, LeasedReadersOutliveTheThreadsThatStartedThem)
{
    const std::string file = SuiteFile("basn2c08");
    TDecodeHelper* lent = nullptr;
    pid_t started = 0;
    std::thread worker([&] {
        const TDecodeHelperLease helper;
        lent = &*helper;
        EXPECT_TRUE(helper->MeasureListed(file).Done());
        started = helper->ProcessId();
    });
    worker.join();
    ASSERT_GT(started, 0);
    // Time for a parent-death signal to arrive, if one were sent.
    usleep(100 * 1000);

    const TDecodeHelperLease first;
    EXPECT_EQ(&*first, lent);
    EXPECT_EQ(first->ProcessId(), started);
    EXPECT_TRUE(first->MeasurePage(file).Done());
    EXPECT_EQ(first->ProcessId(), started);
    // Lent out at the same time, a second lease gets a reader of its own.
    const TDecodeHelperLease second;
    EXPECT_NE(&*second, &*first);
}

namespace {

std::string Jpeg2000Fixture(const std::string& name)
{
    return std::string(PAGEWELL_TEST_DATA) + "/jpeg2000/" + name;
}

// A binary PGM or PPM of 8-bit samples: its size, channels and samples. Comment lines (which
// opj_decompress writes) are skipped.
struct TPnm
{
    unsigned Width = 0;
    unsigned Height = 0;
    unsigned Channels = 0;
    std::string Samples;
};

TPnm ReadPnm(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    in >> magic;
    TPnm pnm;
    unsigned maxValue = 0;
    for (unsigned* field : {&pnm.Width, &pnm.Height, &maxValue}) {
        while ((in >> std::ws).peek() == '#') {
            in.ignore(1 << 16, '\n');
        }
        in >> *field;
    }
    in.get();
    pnm.Channels = magic == "P6" ? 3 : magic == "P5" ? 1 : 0;
    pnm.Samples.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return pnm;
}

} // namespace

// OpenJPEG reads JPEG 2000 files in the reader: the list's measure takes the resolution box,
// the preview is reduced by whole resolution levels while it covers the box, and the preview
// and the source picture hold what opj_decompress decodes.
TEST_F(DecodeHelperTest, Jpeg2000FilesAreReadWithOpenJpeg)
{
    TDecodeHelper helper;
    const TDecoded<TImageMeasure> measure = helper.MeasureListed(Jpeg2000Fixture("gray.jp2"));
    ASSERT_TRUE(measure.Done()) << measure.Reason;
    EXPECT_EQ(measure.Value.Width, 37u);
    EXPECT_EQ(measure.Value.DotsPerMeterX, 5669u);

    const fs::path expected = m_Folder / "rgb.ppm";
    ASSERT_EQ(std::system(("opj_decompress -quiet -i '" + Jpeg2000Fixture("rgb.jp2") + "' -o '" +
                           expected.string() + "'")
                              .c_str()),
              0);
    const TPnm rgb = ReadPnm(expected);
    ASSERT_EQ(rgb.Channels, 3u);
    const TDecoded<TPreviewPixels> whole = helper.DecodePreview(Jpeg2000Fixture("rgb.jp2"), 0, 0);
    ASSERT_TRUE(whole.Done()) << whole.Reason;
    ASSERT_EQ(whole.Value.Width, rgb.Width);
    ASSERT_EQ(whole.Value.Height, rgb.Height);
    EXPECT_FALSE(whole.Value.Transparent);
    for (size_t pixel = 0; pixel < size_t{rgb.Width} * rgb.Height; ++pixel) {
        const uint8_t* bgra = whole.Value.Pixels->Data() + pixel * 4;
        const auto* expectedRgb = reinterpret_cast<const uint8_t*>(rgb.Samples.data()) + pixel * 3;
        ASSERT_EQ(bgra[0], expectedRgb[2]) << "pixel " << pixel;
        ASSERT_EQ(bgra[1], expectedRgb[1]) << "pixel " << pixel;
        ASSERT_EQ(bgra[2], expectedRgb[0]) << "pixel " << pixel;
        ASSERT_EQ(bgra[3], 255) << "pixel " << pixel;
    }
    // Halved once, 19 x 15 still covers 10 x 8; halved again, 10 x 8 would not cover 10 wide.
    const TDecoded<TPreviewPixels> reduced =
        helper.DecodePreview(Jpeg2000Fixture("rgb.jp2"), 10, 8);
    ASSERT_TRUE(reduced.Done()) << reduced.Reason;
    EXPECT_EQ(reduced.Value.Width, 19u);
    EXPECT_EQ(reduced.Value.Height, 15u);
    EXPECT_EQ(reduced.Value.ImageWidth, 37u);
    EXPECT_EQ(reduced.Value.ImageHeight, 29u);
    const TDecoded<TPreviewPixels> alpha = helper.DecodePreview(Jpeg2000Fixture("alpha.jp2"), 0, 0);
    ASSERT_TRUE(alpha.Done()) << alpha.Reason;
    EXPECT_TRUE(alpha.Value.Transparent);

    const fs::path grayFile = m_Folder / "gray.pgm";
    ASSERT_EQ(std::system(("opj_decompress -quiet -i '" + Jpeg2000Fixture("gray.jp2") + "' -o '" +
                           grayFile.string() + "'")
                              .c_str()),
              0);
    const TPnm gray = ReadPnm(grayFile);
    const TDecoded<TSourcePicture> source = helper.DecodeSource(Jpeg2000Fixture("gray.jp2"));
    ASSERT_TRUE(source.Done()) << source.Reason;
    EXPECT_EQ(source.Value.Color.Channels, 1u);
    EXPECT_EQ(source.Value.Color.Depth, 8);
    EXPECT_FALSE(source.Value.Alpha.has_value());
    ASSERT_EQ(source.Value.Color.Samples.size(), gray.Samples.size());
    for (size_t i = 0; i < gray.Samples.size(); ++i) {
        ASSERT_EQ(source.Value.Color.Samples[i], static_cast<uint8_t>(gray.Samples[i])) << i;
    }
    // The same bytes held in memory decode alike.
    const TDecoded<TSourcePicture> bytes =
        helper.DecodeSourceBytes(ReadText(Jpeg2000Fixture("gray.jp2")));
    ASSERT_TRUE(bytes.Done()) << bytes.Reason;
    EXPECT_EQ(bytes.Value.Color.Samples, source.Value.Color.Samples);
}

// A JPEG 2000 file that cannot be passed through is decoded for the engine as OpenJPEG's own
// tool decodes it: colour samples interleaved, the opacity channel as alpha; damaged coded data
// is refused with the reason.
TEST_F(DecodeHelperTest, Jpeg2000PictureForTheEngineIsOpenJpegsDecode)
{
    TDecodeHelper helper;
    const fs::path planes = m_Folder / "alpha.raw";
    ASSERT_EQ(std::system(("opj_decompress -quiet -i '" + Jpeg2000Fixture("alpha.jp2") + "' -o '" +
                           planes.string() + "'")
                              .c_str()),
              0);
    const std::string expected = ReadText(planes);
    const size_t area = size_t{37} * 29;
    ASSERT_EQ(expected.size(), area * 4);
    const TDecoded<velloc::TDecodedPicture> picture =
        helper.DecodePicture(ReadText(Jpeg2000Fixture("alpha.jp2")), 0);
    ASSERT_TRUE(picture.Done()) << picture.Reason;
    const velloc::TDecodedPicture& decoded = picture.Value;
    EXPECT_EQ(decoded.Width, 37u);
    EXPECT_EQ(decoded.Height, 29u);
    EXPECT_EQ(decoded.Channels, 3u);
    EXPECT_EQ(decoded.BitsPerSample, 8u);
    ASSERT_EQ(decoded.Samples.size(), area * 3);
    ASSERT_EQ(decoded.Alpha.size(), area);
    for (size_t pixel = 0; pixel < area; ++pixel) {
        for (size_t c = 0; c < 3; ++c) {
            ASSERT_EQ(decoded.Samples[pixel * 3 + c], expected[c * area + pixel]) << pixel;
        }
        ASSERT_EQ(decoded.Alpha[pixel], expected[3 * area + pixel]) << pixel;
    }
    const TDecoded<velloc::TDecodedPicture> damaged =
        helper.DecodePicture(ReadText(Jpeg2000Fixture("damaged-codestream.j2k")), 0);
    EXPECT_EQ(damaged.Outcome, TDecodeOutcome::Refused);
    EXPECT_TRUE(damaged.Reason.starts_with("the JPEG 2000 data cannot be decoded"))
        << damaged.Reason;
}

// The header check reads a JPEG 2000 file's figures and walks its coded data: a damaged one is
// refused with OpenJPEG's reason by a reader that lives on.
TEST_F(DecodeHelperTest, Jpeg2000HeaderCheckNamesDamageAndTheReaderLivesOn)
{
    TDecodeHelper helper;
    const TDecoded<velloc::TJPXReaderHeader> sound =
        helper.CheckJPEG2000(ReadText(Jpeg2000Fixture("rgb.jp2")));
    ASSERT_TRUE(sound.Done()) << sound.Reason;
    EXPECT_EQ(sound.Value.Width, 37u);
    EXPECT_EQ(sound.Value.Height, 29u);
    EXPECT_EQ(sound.Value.Components, 3u);
    EXPECT_EQ(sound.Value.Depth, 8u);
    const pid_t reader = helper.ProcessId();
    const struct
    {
        const char* File;
        const char* ReasonStart;
    } rows[] = {
        {"damaged-codestream.j2k", "the JPEG 2000 data cannot be decoded: "},
        {"damaged-cut.jp2", "the JPEG 2000 "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.File);
        const TDecoded<velloc::TJPXReaderHeader> damaged =
            helper.CheckJPEG2000(ReadText(Jpeg2000Fixture(row.File)));
        EXPECT_EQ(damaged.Outcome, TDecodeOutcome::Refused);
        EXPECT_TRUE(damaged.Reason.starts_with(row.ReasonStart)) << damaged.Reason;
        EXPECT_EQ(helper.ProcessId(), reader);
    }
    EXPECT_EQ(helper.CheckJPEG2000("\xFF\x4F\xFF\x51 not a codestream").Outcome,
              TDecodeOutcome::Refused);
    EXPECT_EQ(helper.ProcessId(), reader);
}

TEST(DecodeTimeout, SecondsFromTheEnvironment)
{
    const struct
    {
        const char* Text;
        double Seconds;
    } rows[] = {{"1", 1},   {"0.25", 0.25}, {"2.5", 2.5}, {"", 10},    {"soon", 10},
                {"-1", 10}, {"0", 10},      {"3s", 10},   {"nan", 10}, {"1e12", 1e6}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Text);
        const TScopedVariable timeout("PAGEWELL_DECODE_TIMEOUT", row.Text);
        EXPECT_EQ(DecodeTimeoutSeconds(), row.Seconds);
    }
    EXPECT_EQ(DecodeTimeoutSeconds(), 10);
}

TEST(DecodeHelperPath, TheBuildTreeKeepsTheReaderBesideThePrograms)
{
    EXPECT_EQ(fs::path(DecodeHelperPath()), fs::path(PAGEWELL_BIN_DIR) / "pagewell-decode");
}
