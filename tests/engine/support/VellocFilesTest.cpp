/*
 * Tests the wide-name file helpers and the file stream inside a fresh temporary directory that the
 * fixture makes before each test and deletes after it. Wide names go through WideToPath to UTF-8
 * paths. FileExistsWide answers true only for regular files whose time a DOS timestamp can hold.
 * The stream's mode word selects access and sharing and rejects bad values with
 * EVellocFileCreationError carrying errno. The stream owns its descriptor and must read, seek and
 * report positions as the memory stream does.
 */
#include "engine/support/VellocFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace velloc;

namespace {

class VellocFiles : public testing::Test
{
  protected:
    // mkdtemp replaces the trailing XXXXXX in the buffer itself, so pattern holds the real
    // directory name afterwards; if no directory can be made, the fatal assertion stops the test
    // before its body runs.
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velloc-files-XXXXXX");
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Dir = pattern;
    }
    // Removes the directory with every file and folder the test made, so each test starts empty.
    void TearDown() override { std::filesystem::remove_all(m_Dir); }

    // The wide name of a file in the test directory.
    std::u16string Wide(const std::u16string& leaf) const
    {
        // Each byte of the directory name becomes one UTF-16 unit, which names the same directory
        // only while that name is ASCII.
        const std::string dir = m_Dir.string();
        return std::u16string(dir.begin(), dir.end()) + u"/" + leaf;
    }

    static void WriteFile(const std::filesystem::path& path, const std::string& bytes)
    {
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the caller looks at the file.
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static std::string ReadFile(const std::filesystem::path& path)
    {
        // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static bool SetModificationTime(const std::filesystem::path& path, time_t seconds)
    {
        // Access and modification times are both set, and the time read back must equal the
        // request, so a file system that stores a clamped value makes this return false.
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        struct stat status = {};
        return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 &&
               stat(path.c_str(), &status) == 0 && status.st_mtim.tv_sec == seconds;
    }

    std::filesystem::path m_Dir;
};

// Counts this process's open descriptors on Linux; the iterator's own descriptor is counted on
// every call, so only the difference between two calls means anything.
size_t OpenHandleCount()
{
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                             std::filesystem::directory_iterator()));
}

} // namespace

TEST_F(VellocFiles, WideNamesBecomeUtf8)
{
    // Each UTF-16 name must come out as UTF-8 bytes, including a surrogate pair that becomes one
    // four-byte character.
    EXPECT_EQ(WideToPath(u"Zo\u00EB.png").string(), "Zo\xC3\xAB.png");
    EXPECT_EQ(WideToPath(u"\u0444\u20AC\U0001F600").string(),
              "\xD1\x84\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A high surrogate with no low one after it becomes the UTF-8 replacement character, and the
    // unit after it is still kept.
    EXPECT_EQ(WideToPath(std::u16string(1, u'\xD83D') + u"a").string(), "\xEF\xBF\xBD"
                                                                        "a");
}

TEST_F(VellocFiles, ExistsOnlyForFilesWithADosTime)
{
    // A name with units outside ASCII checks that FileExistsWide and WideToPath agree on the UTF-8
    // form on disk.
    const std::u16string name = Wide(u"Zo\u00EB \u0444\u0430\u0439\u043B.png");
    EXPECT_FALSE(FileExistsWide(name));
    WriteFile(WideToPath(name), "x");
    EXPECT_TRUE(FileExistsWide(name));
    EXPECT_TRUE(std::filesystem::exists(m_Dir / "Zo\xC3\xAB \xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.png"));

    // The bare directory, an empty name and a folder all answer false: only regular files count.
    EXPECT_FALSE(FileExistsWide(Wide(u"")));
    EXPECT_FALSE(FileExistsWide(u""));
    std::filesystem::create_directory(WideToPath(Wide(u"folder.png")));
    EXPECT_FALSE(FileExistsWide(Wide(u"folder.png")));

    // 86400 * 365 seconds is before 1980, the first year a DOS time can hold.
    ASSERT_TRUE(SetModificationTime(WideToPath(name), 86400 * 365)); // early 1971
    EXPECT_FALSE(FileExistsWide(name));
    // Mid-1980 is 1980 in every zone.
    ASSERT_TRUE(SetModificationTime(WideToPath(name), 331000000));
    EXPECT_TRUE(FileExistsWide(name));
    // 4,450,000,000 seconds is past the DOS range, which ends in 2107, and past a signed 32-bit
    // time, so a file system that cannot store it skips the rest.
    if (!SetModificationTime(WideToPath(name), 4450000000)) { // 2111
        GTEST_SKIP() << "the file system cannot hold times after 2038";
    }
    EXPECT_FALSE(FileExistsWide(name));
}

TEST_F(VellocFiles, ModeSelectsAccess)
{
    const std::u16string name = Wide(u"data.bin");
    // The low four bits choose access (0 read, 1 write, 2 both) and the next four bits choose
    // sharing, which leaves access unchanged: 0x31 is write-only.
    const struct
    {
        uint16_t Mode;
        bool CanRead;
        bool CanWrite;
    } rows[] = {
        {0x0000, true, false}, {0x0001, false, true}, {0x0002, true, true}, {0x0010, true, false},
        {0x0020, true, false}, {0x0031, false, true}, {0x0042, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Mode);
        // The file is rewritten for each row so that an earlier row's write cannot show.
        WriteFile(WideToPath(name), "hello");
        {
            TVellocWideFileStream stream(name, row.Mode);
            char buffer[8] = {};
            // Without read access, Read returns 0 instead of failing, and the seek after it still
            // succeeds.
            EXPECT_EQ(stream.Read(buffer, 8), row.CanRead ? 5 : 0);
            EXPECT_EQ(stream.Seek(0, TSeekOrigin::Start), 0);
            EXPECT_EQ(stream.Write("J", 1), row.CanWrite ? 1 : 0);
            EXPECT_EQ(stream.Size(), 5); // an existing file is opened, never truncated
        }
        EXPECT_EQ(ReadFile(WideToPath(name)), row.CanWrite ? "Jello" : "hello");
    }
}

TEST_F(VellocFiles, InvalidModesAndFailedOpensRaiseTheCreationError)
{
    const std::u16string name = Wide(u"data.bin");
    WriteFile(WideToPath(name), "hello");
    // Access 3 and share values 5 and F give EINVAL; a missing file or folder without create gives
    // ENOENT; an empty leaf names the directory itself, hence EISDIR.
    const struct
    {
        std::u16string Name;
        uint16_t Mode;
        int SystemError;
    } rows[] = {
        {name, 0x0003, EINVAL},
        {name, 0x0023, EINVAL},
        {name, 0x0050, EINVAL},
        {name, 0x00F2, EINVAL},
        {Wide(u"missing.bin"), 0x0020, ENOENT},
        {Wide(u"missing.bin"), 0x0002, ENOENT},
        {Wide(u"no-folder/new.pdf"), FileModeCreate, ENOENT},
        {Wide(u""), FileModeCreate, EISDIR},
        {Wide(u""), 0x0020, EISDIR},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Mode);
        try {
            TVellocWideFileStream stream(row.Name, row.Mode);
            ADD_FAILURE() << "no error raised";
        } catch (const EVellocFileCreationError& error) {
            EXPECT_EQ(error.Code(), TVellocErrorCode::FileCreation);
            // what() holds only a fixed word; errno and the reason text are kept apart in the
            // error.
            EXPECT_STREQ(error.what(), "Error");
            EXPECT_EQ(error.SystemError(), row.SystemError);
            EXPECT_FALSE(error.Reason().empty());
        }
    }
    // The failed opens of the missing file, in mode 0x0002 too, must not have created it.
    EXPECT_FALSE(std::filesystem::exists(WideToPath(Wide(u"missing.bin"))));
}

TEST_F(VellocFiles, CreateModeTruncatesAndReadsBack)
{
    const std::u16string name = Wide(u"out \u00E9.pdf");
    WriteFile(WideToPath(name), "old content that is longer");
    // Counted before the stream exists, so the check inside its scope sees exactly its one
    // descriptor.
    const size_t handlesBefore = OpenHandleCount();
    {
        TVellocWideFileStream stream(name, FileModeCreate);
        // Create mode cuts the 26 old bytes to nothing.
        EXPECT_EQ(stream.Size(), 0);
        EXPECT_EQ(stream.Write("%PDF-1.4\n", 9), 9);
        EXPECT_EQ(stream.Position(), 9);
        EXPECT_TRUE(stream.Sync());
        EXPECT_EQ(stream.Seek(5, TSeekOrigin::Start), 5);
        char version[3] = {};
        EXPECT_EQ(stream.Read(version, 3), 3);
        EXPECT_EQ(std::string(version, 3), "1.4");
        // From the end of the 9-byte file, -2 lands on 7; Seek returns the new position.
        EXPECT_EQ(stream.Seek(-2, TSeekOrigin::End), 7);
        EXPECT_EQ(stream.Seek(1, TSeekOrigin::Current), 8);
        // 8 - 20 lies before the start, so Seek gives -1 and the position stays at 8, as the next
        // read shows.
        EXPECT_EQ(stream.Seek(-20, TSeekOrigin::Current), -1);
        EXPECT_EQ(stream.Read(version, 3), 1); // only the line feed is left
        EXPECT_EQ(stream.Read(version, 3), 0);
        EXPECT_EQ(OpenHandleCount(), handlesBefore + 1);
    }
    EXPECT_EQ(OpenHandleCount(), handlesBefore);
    EXPECT_EQ(ReadFile(WideToPath(name)), "%PDF-1.4\n");

    const std::u16string fresh = Wide(u"fresh.pdf");
    {
        // A stream opened in create mode and destroyed at once still leaves an empty file.
        TVellocWideFileStream stream(fresh, FileModeCreate);
    }
    EXPECT_TRUE(std::filesystem::exists(WideToPath(fresh)));
    EXPECT_EQ(std::filesystem::file_size(WideToPath(fresh)), 0u);
}

TEST_F(VellocFiles, AdoptedHandleIsWrittenAndClosedByTheStream)
{
    const std::filesystem::path path = m_Dir / "exclusive.pdf";
    // O_EXCL makes the open fail if the file already exists.
    const int handle = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(handle, 0);
    const size_t handlesBefore = OpenHandleCount();
    {
        std::unique_ptr<TVellocWideFileStream> stream = TVellocWideFileStream::AdoptHandle(handle);
        EXPECT_EQ(stream->Write("%PDF-1.7\n", 9), 9);
        EXPECT_EQ(stream->Position(), 9);
        EXPECT_TRUE(stream->Sync());
    }
    // One fewer than before shows the stream closed the descriptor it adopted, so the caller must
    // not close it too.
    EXPECT_EQ(OpenHandleCount(), handlesBefore - 1);
    EXPECT_EQ(ReadFile(path), "%PDF-1.7\n");
}

// A file opened for reading serves small reads from bytes read ahead and keeps its own position,
// so the bytes and positions it answers must be those of the same bytes in memory, however reads
// and seeks of every size are mixed, across and at the edges of what was read ahead.
TEST_F(VellocFiles, ReadingAheadAnswersAsTheBytesInMemoryDo)
{
    // A fixed seed draws the same bytes, reads and seeks on every run.
    std::mt19937 random(17);
    // 3 * 4096 + 123 = 12,411 bytes is not a whole number of 4096-byte blocks, so reads reach a
    // partial tail.
    std::string bytes(3 * 4096 + 123, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    const std::u16string name = Wide(u"image.png");
    WriteFile(WideToPath(name), bytes);
    TVellocWideFileStream file(name, FileModeReadShareRead);
    TVellocMemoryStream memory(bytes);

    const int64_t size = static_cast<int64_t>(bytes.size());
    const int64_t readSizes[] = {0, 1, 8, 13, 4095, 4096, 4097, 9000, size + 5};
    const TSeekOrigin origins[] = {TSeekOrigin::Start, TSeekOrigin::Current, TSeekOrigin::End};
    for (int step = 0; step < 2000; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        if (random() % 3 != 0) {
            const int64_t count = readSizes[random() % std::size(readSizes)];
            // The buffers start with different fillers, so only the bytes each read returned are
            // compared.
            std::string fromFile(static_cast<size_t>(count), 'f');
            std::string fromMemory(static_cast<size_t>(count), 'm');
            const int64_t gotFile = file.Read(fromFile.data(), count);
            ASSERT_EQ(gotFile, memory.Read(fromMemory.data(), count));
            ASSERT_EQ(fromFile.substr(0, static_cast<size_t>(gotFile)),
                      fromMemory.substr(0, static_cast<size_t>(gotFile)));
        } else {
            const TSeekOrigin origin = origins[random() % std::size(origins)];
            // Offsets run from size + 20 before the origin to size + 19 after it, so many seeks
            // land outside the file and must fail alike in both streams.
            const int64_t offset = static_cast<int64_t>(random() % (2 * size + 40)) - size - 20;
            ASSERT_EQ(file.Seek(offset, origin), memory.Seek(offset, origin));
        }
        ASSERT_EQ(file.Position(), memory.Position());
    }
    EXPECT_EQ(file.Size(), size);
}
