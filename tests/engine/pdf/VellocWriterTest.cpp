/*
 * Writes documents to memory streams and to files in a per-test temporary folder, then checks the
 * bytes in three ways: against a stored golden file, against the cross-reference layout a reader
 * follows, and through command-line PDF checkers run over a shell pipe. TWriterTest creates the
 * folder in SetUp and removes it in TearDown. Save hands paths to SaveToFile, and after a failure
 * the tests read the reason from LastSaveError. Tests that cap output with SetWriteLimitForTesting
 * check that a failed save leaves an existing target unchanged, adds no entry to the folder and
 * keeps the selected page. The fixture's clock (FixedTime, SetClock) supplies the date texts, so
 * repeated writes can be compared byte for byte.
 */
#include "engine/pdf/VellocDocument.h"

#include "../VellocDocumentFixture.h"
#include "engine/pdf/VellocPageTree.h"
#include "engine/pdf/VellocXMP.h"
#include "engine/support/VellocStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using namespace velloc;
using namespace velloc::testing;
namespace fs = std::filesystem;

namespace {

// Opens in binary mode so the bytes come back untranslated; a file that cannot be opened gives an
// empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// Truncates any existing content, so the file ends up holding exactly these bytes.
void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// ExitCode stays -1 when the command could not be started or did not exit normally.
struct TCommandResult
{
    int ExitCode = -1;
    std::string Output;
};

// Runs a shell command and collects what it prints on both channels.
TCommandResult RunCommand(const std::string& command)
{
    TCommandResult result;
    // Appending 2>&1 merges error output into Output, which is what the WARNING and ERROR searches
    // scan.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return result;
    }
    char buffer[4096];
    size_t n = 0;
    // Reads until end of stream in 4096-byte chunks, so output of any length is kept whole.
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        result.Output.append(buffer, n);
    }
    const int status = pclose(pipe);
    // A process ended by a signal has no exit status and is reported as -1, which never equals the
    // expected 0.
    result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes keep spaces and most shell characters in the temporary path from being interpreted
// by the shell.
std::string Quoted(const fs::path& path)
{
    return std::string("'").append(path.string()).append("'");
}

// Reads the file back the way a viewer does: startxref leads to the table, every line of the
// table is 20 bytes and every offset in use points at "N 0 obj" for its own number.
void CheckCrossReference(const std::string& file, int32_t expectedEntries)
{
    // The header must start at byte 0 and the file must end with "%%EOF" and one line feed, with
    // nothing after it.
    ASSERT_EQ(file.rfind("%PDF-", 0), 0u);
    ASSERT_GE(file.size(), 6u);
    ASSERT_EQ(file.substr(file.size() - 6), "%%EOF\n");

    const size_t startxref = file.rfind("startxref\n");
    ASSERT_NE(startxref, std::string::npos);
    // stoul stops at the line feed after the number, so this reads just the byte offset given
    // after "startxref".
    const size_t xref = std::stoul(file.substr(startxref + 10));
    ASSERT_EQ(file.compare(xref, 5, "xref\n"), 0);

    // The table must have exactly one subsection, starting at object 0 and covering every entry.
    const std::string countLine = "0 " + std::to_string(expectedEntries) + "\n";
    ASSERT_EQ(file.compare(xref + 5, countLine.size(), countLine), 0);
    const size_t table = xref + 5 + countLine.size();
    // Entry 0 is the head of the free list, with generation 65535.
    ASSERT_EQ(file.compare(table, 20, "0000000000 65535 f \n"), 0);

    std::vector<size_t> offsets;
    for (int32_t number = 1; number < expectedEntries; ++number) {
        // Each entry is exactly 20 bytes, so entry n starts at table + 20·n; for example, entry 3
        // occupies bytes table+60 through table+79.
        const std::string line = file.substr(table + 20 * static_cast<size_t>(number), 20);
        SCOPED_TRACE("entry " + std::to_string(number) + ": " + line);
        // The first 10 bytes are a zero-padded offset; the rest must show generation 0 and the "n"
        // (in use) flag.
        ASSERT_EQ(line.substr(10), " 00000 n \n");
        const size_t offset = std::stoul(line.substr(0, 10));
        const std::string frame = std::to_string(number) + " 0 obj\n";
        ASSERT_EQ(file.compare(offset, frame.size(), frame), 0);
        if (!offsets.empty()) {
            // Objects follow each other: the previous one ends right before this one.
            ASSERT_EQ(file.compare(offset - 7, 7, "endobj\n"), 0);
            // Offsets must grow with object numbers, so objects sit in the file in number order.
            ASSERT_GT(offset, offsets.back());
        }
        offsets.push_back(offset);
    }
    // The trailer follows the last entry directly; with 7 entries it starts 140 bytes after the
    // table start.
    const size_t trailer = table + 20 * static_cast<size_t>(expectedEntries);
    const std::string trailerStart =
        "trailer\n<<\n/Size " + std::to_string(expectedEntries) + "\n/Root ";
    EXPECT_EQ(file.compare(trailer, trailerStart.size(), trailerStart), 0);
    // "endobj\n" is 7 bytes, so this checks that the last object ends right where "xref" begins.
    EXPECT_EQ(file.compare(xref - 7, 7, "endobj\n"), 0);
}

// Gives each test its own empty folder, so FolderEntries can prove a save left no extra file
// behind.
class TWriterTest : public TFixedSourcesTest
{
  protected:
    void SetUp() override
    {
        TFixedSourcesTest::SetUp();
        // mkdtemp replaces the XXXXXX in place, so it needs the string's writable buffer;
        // afterwards pattern holds the real folder name.
        std::string pattern = (fs::temp_directory_path() / "pagewell-writer-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_Folder = pattern;
    }

    void TearDown() override
    {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(m_Folder, ignored);
        TFixedSourcesTest::TearDown();
    }

    fs::path Path(const std::string& name) const { return m_Folder / name; }

    // Sorted because directory_iterator gives no fixed order, which lets the tests compare with a
    // literal list.
    std::vector<std::string> FolderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_Folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // SaveToFile takes a UTF-16 path, so the native path is widened first.
    static bool Save(TPDFDocument& document, const fs::path& path)
    {
        return document.SaveToFile(Widen(path.string()));
    }

    fs::path m_Folder;
};

// With PAGEWELL_UPDATE_GOLDEN=1 the golden file is rewritten from this output before the
// comparison, so that run compares the output with itself.
TEST_F(TWriterTest, NewDocumentMatchesTheGoldenFileAndPassesQpdf)
{
    TPDFDocument document;
    BuildFacadeDocument(document);
    const fs::path written = Path("new-document.pdf");
    ASSERT_TRUE(Save(document, written)) << document.LastSaveError();
    const std::string bytes = ReadFile(written);

    const fs::path golden = fs::path(PAGEWELL_TEST_DATA) / "golden" / "new-document.pdf";
    const char* update = std::getenv("PAGEWELL_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        fs::create_directories(golden.parent_path());
        WriteFile(golden, bytes);
    }
    EXPECT_EQ(bytes, ReadFile(golden)) << "regenerate with PAGEWELL_UPDATE_GOLDEN=1";

    // Seven entries means object 0 plus six objects.
    CheckCrossReference(bytes, 7);
    EXPECT_EQ(bytes.rfind("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", 0), 0u);
    // Object 1 sits at offset 15: "%PDF-1.4\n" is 9 bytes and the binary comment line that follows
    // is 6.
    EXPECT_NE(bytes.find("\n0000000015 00000 n \n"), std::string::npos);
    // The metadata stream: dictionary, "stream", data, line feed, "endstream", "endobj".
    EXPECT_NE(bytes.find("</x:xmpmeta>\n"), std::string::npos);
    EXPECT_NE(bytes.find("<?xpacket end=\"w\"?>\nendstream\nendobj\n"), std::string::npos);

    // Exit code 0 alone is not enough; any warning or error text in the output also fails the
    // test.
    const TCommandResult check = RunCommand("qpdf --check " + Quoted(written));
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
    EXPECT_EQ(check.Output.find("WARNING"), std::string::npos) << check.Output;
    EXPECT_EQ(check.Output.find("ERROR"), std::string::npos) << check.Output;

    const TCommandResult info = RunCommand("pdfinfo " + Quoted(written));
    EXPECT_EQ(info.ExitCode, 0) << info.Output;
    // The padding after each label belongs to the tool's output format and must match exactly.
    EXPECT_NE(info.Output.find("Pages:           1\n"), std::string::npos) << info.Output;
    EXPECT_NE(info.Output.find("Page size:       612 x 792 pts"), std::string::npos) << info.Output;
    EXPECT_NE(info.Output.find("Producer:        Velloc Library 8.13"), std::string::npos)
        << info.Output;
}

// Sizes set on the page tree must reach the written page; the tool shows the values rounded.
TEST_F(TWriterTest, PageSizeSetThroughThePageTreeReachesTheFile)
{
    TPDFDocument document;
    BuildFacadeDocument(document);
    document.PageTree().SetPageWidth(595.2756);
    document.PageTree().SetPageHeight(841.8898);
    const fs::path written = Path("a4.pdf");
    ASSERT_TRUE(Save(document, written)) << document.LastSaveError();

    const TCommandResult info = RunCommand("pdfinfo " + Quoted(written));
    EXPECT_EQ(info.ExitCode, 0) << info.Output;
    EXPECT_NE(info.Output.find("Page size:       595.276 x 841.89 pts (A4)"), std::string::npos)
        << info.Output;
    const TCommandResult check = RunCommand("qpdf --check " + Quoted(written));
    EXPECT_EQ(check.ExitCode, 0) << check.Output;
}

// A fresh document has one object fewer than the facade document, so the table has six entries.
TEST_F(TWriterTest, HeaderCarriesTheVersionAndOffsetsFollowIt)
{
    TPDFDocument document;
    ASSERT_TRUE(document.SetUpNewDocument());
    document.SetVersion("1.7");
    TVellocMemoryStream stream;
    ASSERT_TRUE(WriteDocument(document, stream));
    const std::string& bytes = stream.Bytes();
    EXPECT_EQ(bytes.rfind("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n", 0), 0u);
    CheckCrossReference(bytes, 6);

    // XrefEntries reflects the last write, which is why it is read only after WriteDocument.
    ASSERT_EQ(document.XrefEntries().size(), 6u);
    EXPECT_FALSE(document.XrefEntries()[0].InUse);
    EXPECT_EQ(document.XrefEntries()[0].Generation, 65535);
    EXPECT_EQ(document.XrefEntries()[1].Offset, 15);
    for (const TPDFXrefEntry& entry : document.XrefEntries()) {
        // Only entry 0 is free; every numbered object is in use.
        EXPECT_EQ(entry.InUse, entry.Number != 0);
    }

    // A longer version text moves everything after it.
    document.SetVersion("2.0-draft");
    TVellocMemoryStream second;
    ASSERT_TRUE(WriteDocument(document, second));
    // "2.0-draft" is 6 characters longer than "1.7", so object 1 moves from 15 to 21.
    EXPECT_EQ(document.XrefEntries()[1].Offset, 21);
    CheckCrossReference(second.Bytes(), 6);
}

// A stale XRefStm key in the trailer is removed from both the output and the document's own
// trailer.
TEST_F(TWriterTest, TrailerDropsXRefStmAndEmptyContentStreamIsFramed)
{
    TPDFDocument document;
    ASSERT_TRUE(document.SetUpNewDocument());
    document.Trailer().Put("XRefStm", document.Structure().NewNumber(1234));
    TVellocMemoryStream stream;
    ASSERT_TRUE(WriteDocument(document, stream));
    const std::string& bytes = stream.Bytes();
    EXPECT_EQ(bytes.find("XRefStm"), std::string::npos);
    EXPECT_EQ(document.Trailer().Get("XRefStm"), nullptr);
    // Object 5 is the first page's empty content stream.
    EXPECT_NE(bytes.find("5 0 obj\n<<\n/Length 0\n/LC /Vlcn\n>>\nstream\n\nendstream\nendobj\n"),
              std::string::npos);
}

// Two saves of the same document must be identical; after moving the clock and changing ModDate,
// the only allowed differences are the two date texts.
TEST_F(TWriterTest, WritingAgainDiffersOnlyInTheModificationDate)
{
    TPDFDocument document;
    BuildFacadeDocument(document);
    ASSERT_TRUE(Save(document, Path("first.pdf")));
    ASSERT_TRUE(Save(document, Path("second.pdf")));
    const std::string first = ReadFile(Path("first.pdf"));
    EXPECT_EQ(first, ReadFile(Path("second.pdf")));

    // Taken while the fixture's fixed time is still set, so it matches the ModDate already in the
    // first file.
    const std::string before = CurrentDateText();
    TLocalTime later = FixedTime();
    later.Minute += 5;
    SetClock(later);
    const std::string after = CurrentDateText();
    document.SetInfoEntry("ModDate", Widen(after));
    ASSERT_TRUE(Save(document, Path("first.pdf"))) << "writing over an existing file";
    const std::string third = ReadFile(Path("first.pdf"));

    std::string expected = first;
    // Replaces only the first occurrence and fails if the text is missing, so each date must
    // appear where expected.
    const auto replace = [&expected](const std::string& from, const std::string& to) {
        const size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    // The metadata stream stores the same date in XMP form, converted by XMPDateText.
    const auto xmp = [](const std::string& pdfDate) { return Bytes(XMPDateText(Widen(pdfDate))); };
    replace("/ModDate (" + before + ")", "/ModDate (" + after + ")");
    replace("<xmp:ModifyDate>" + xmp(before), "<xmp:ModifyDate>" + xmp(after));
    // The expected bytes keep the first file's cross-reference table, so this holds only while the
    // new date texts are as long as the old ones.
    EXPECT_EQ(third, expected);
    CheckCrossReference(third, 7);
}

TEST_F(TWriterTest, WritingRestoresTheCurrentPage)
{
    TPDFDocument document;
    ASSERT_TRUE(document.SetUpNewDocument());
    // The document now has three pages, and its table grows from 6 to 10 entries.
    document.PageTree().AddPages(2, 2, 300, 400);
    ASSERT_EQ(document.PageCount(), 3);
    document.PageTree().SelectPage(2);
    TVellocMemoryStream stream;
    ASSERT_TRUE(WriteDocument(document, stream));
    EXPECT_EQ(document.PageTree().CurrentPage(), 2);
    CheckCrossReference(stream.Bytes(), 10);

    // Also after a failed write, which has a code of its own: it once shared the string list's.
    SetWriteLimitForTesting(40);
    TVellocMemoryStream failing;
    std::string reason;
    TVellocErrorCode code = TVellocErrorCode::None;
    EXPECT_FALSE(WriteDocument(document, failing, &reason, &code));
    EXPECT_EQ(reason.rfind("wrote 40 of ", 0), 0u) << reason;
    EXPECT_EQ(code, TVellocErrorCode::FileWrite);
    EXPECT_NE(static_cast<int32_t>(code), 0x0202);
    EXPECT_EQ(failing.Bytes().size(), 40u);
    // The selected page is restored after a failed write as well as after a successful one.
    EXPECT_EQ(document.PageTree().CurrentPage(), 2);
}

// Failure messages take the form "cannot create <path>: <system error text>", and a later
// successful save clears the message back to empty.
TEST_F(TWriterTest, SaveThatCannotCreateItsFileReportsWhy)
{
    TPDFDocument document;
    ASSERT_TRUE(document.SetUpNewDocument());
    const fs::path missing = Path("missing") / "out.pdf";
    EXPECT_FALSE(Save(document, missing));
    EXPECT_EQ(document.LastSaveError(),
              "cannot create " + missing.string() + ": No such file or directory");
    // A missing parent folder is not created as a side effect.
    EXPECT_FALSE(fs::exists(Path("missing")));
    EXPECT_TRUE(FolderEntries().empty());

    fs::create_directory(Path("folder"));
    // A directory given as the target is refused and left empty.
    EXPECT_FALSE(Save(document, Path("folder")));
    EXPECT_EQ(document.LastSaveError(),
              "cannot create " + Path("folder").string() + ": Is a directory");
    EXPECT_TRUE(fs::is_empty(Path("folder")));

    // An empty path fails like a missing file, and the message shows the empty name.
    EXPECT_FALSE(document.SaveToFile(u""));
    EXPECT_EQ(document.LastSaveError(), "cannot create : No such file or directory");

    ASSERT_TRUE(Save(document, Path("fine.pdf")));
    EXPECT_EQ(document.LastSaveError(), "");
}

// Writes that stop early must leave the old file as it was, leave no temporary file, and keep page
// 1 selected.
TEST_F(TWriterTest, FailedWriteLeavesTheExistingFileAndNoTemporaryFile)
{
    TPDFDocument document;
    BuildFacadeDocument(document);
    TVellocMemoryStream reference;
    ASSERT_TRUE(WriteDocument(document, reference));
    const auto size = static_cast<int64_t>(reference.Bytes().size());

    const fs::path target = Path("kept.pdf");
    const std::string previous = "%PDF-1.4\nthe previous file\n";
    WriteFile(target, previous);

    // Each limit is below the full size: 0 writes nothing, 15 ends exactly after the two header
    // lines, and size-1 fails on the last byte.
    for (const int64_t limit : {int64_t{0}, int64_t{10}, int64_t{15}, int64_t{2000}, size - 1}) {
        SCOPED_TRACE("limit " + std::to_string(limit));
        SetWriteLimitForTesting(limit);
        EXPECT_FALSE(Save(document, target));
        EXPECT_EQ(document.LastSaveError().rfind("cannot write " + target.string() + ": wrote ", 0),
                  0u)
            << document.LastSaveError();
        EXPECT_EQ(ReadFile(target), previous);
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"kept.pdf"});
        EXPECT_EQ(document.PageTree().CurrentPage(), 1);
    }

    // A new file that fails is not left behind either.
    EXPECT_FALSE(Save(document, Path("new.pdf")));
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"kept.pdf"});

    // A limit equal to the full size lets the save through, so the limit allows writing exactly
    // that many bytes.
    SetWriteLimitForTesting(size);
    ASSERT_TRUE(Save(document, target)) << document.LastSaveError();
    EXPECT_EQ(ReadFile(target), reference.Bytes());
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"kept.pdf"});
}

// Saving through a symbolic link replaces the content of the file it points to, keeps the link,
// and keeps the file's mode bits.
TEST_F(TWriterTest, ReplacedFileKeepsPermissionsAndSymbolicLinks)
{
    TPDFDocument document;
    ASSERT_TRUE(document.SetUpNewDocument());
    const fs::path real = Path("real.pdf");
    WriteFile(real, "old");
    ASSERT_EQ(chmod(real.c_str(), 0640), 0);
    fs::create_symlink(real, Path("link.pdf"));

    ASSERT_TRUE(Save(document, Path("link.pdf"))) << document.LastSaveError();
    EXPECT_TRUE(fs::is_symlink(Path("link.pdf")));
    EXPECT_EQ(ReadFile(real).rfind("%PDF-1.4\n", 0), 0u);
    struct stat status = {};
    ASSERT_EQ(stat(real.c_str(), &status), 0);
    // Masking with 07777 compares the permission bits together with the setuid, setgid and sticky
    // bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"link.pdf", "real.pdf"}));
}

TEST_F(TWriterTest, LongNamesAndDevicesAreWritten)
{
    TPDFDocument document;
    ASSERT_TRUE(document.SetUpNewDocument());
    // 255 bytes, the longest name a directory entry holds.
    const std::string longName = std::string(251, 'n') + ".pdf";
    ASSERT_TRUE(Save(document, Path(longName))) << document.LastSaveError();
    // Only the target itself is in the folder, so no other file stays behind after the save.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{longName});

    // A device is written in place, never replaced by a regular file.
    ASSERT_TRUE(document.SaveToFile(u"/dev/null")) << document.LastSaveError();
    // The device must still be a character device after the save, not a regular file.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

} // namespace
