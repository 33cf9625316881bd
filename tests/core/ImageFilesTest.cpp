/*
 * Tests two checks on image files: HasImageExtension, which takes a name by its extension in any
 * ASCII letter case, on narrow and UTF-16 views alike, and ClassifyImageFile, which sorts a path
 * by its leading bytes into Image, NotImage or Unreadable. Fixtures are written into a
 * TTempFolder, with names that often disagree with their contents.
 */
#include "core/ImageFiles.h"

#include "../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace pagewell;
using namespace pagewell::test;

namespace {

void WriteFile(const std::string& name, const std::string& bytes)
{
    // The temporary stream writes and closes before the next line; binary mode keeps bytes such as
    // \r\n unchanged.
    std::ofstream(name, std::ios::binary) << bytes;
}

} // namespace

TEST(ImageFiles, ExtensionsInAnyLetterCase)
{
    // The extension must end the last path component and follow a dot after a non-empty stem:
    // ".png", "png" and "/x.png/name" are refused.
    const struct
    {
        std::string_view Name;
        bool Taken;
    } rows[] = {
        {"/a/b.png", true},   {"/a/IMG_0001.JPG", true}, {"scan.Jpeg", true},
        {"x.tif", true},      {"x.TIFF", true},          {"anim.gif", true},
        {"old.BmP", true},    {"/a/b.png.txt", false},   {"/a/bpng", false},
        {"png", false},       {".png", false},           {"/x.png/name", false},
        {"photo.webp", true}, {"IMG_1.HEIC", true},      {"a.heif", true},
        {"a.Avif", true},     {"a.heics", false},        {"x.jpe", false},
        {"x.", false},        {"map.jp2", true},         {"tile.J2K", true},
        {"a.j2c", true},      {"a.jpc", true},           {"a.jpx", false},
        {"a.jpf", false},     {"3d.MPO", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.Name));
        EXPECT_EQ(HasImageExtension(row.Name), row.Taken);
        // Widening byte by byte gives the same name in UTF-16 because every row is ASCII.
        const std::u16string wide(row.Name.begin(), row.Name.end());
        EXPECT_EQ(HasImageExtension(std::u16string_view(wide)), row.Taken);
    }
    // Only ASCII letters fold: a fullwidth "ＰＮＧ" is no extension.
    EXPECT_FALSE(HasImageExtension(std::u16string_view(u"a.\uFF30\uFF2E\uFF27")));
}

// The content decides, never the name; nothing that is not a regular file is opened in a way
// that could wait.
TEST(ImageFiles, ContentDecidesWhatIsAnImage)
{
    const TTempFolder folder("image-files");
    // ISO media rows start with an ftyp box whose first four bytes are its size: 0x18 = 24 is 4
    // size + 4 type + 4 major brand + 4 minor version + two 4-byte compatible brands. Both RIFF
    // rows share their first eight bytes; only the form type at offset 8, WEBP or WAVE, separates
    // image from not.
    const struct
    {
        std::string Name;
        std::string Bytes;
        TImageFileContent Content;
    } rows[] = {
        {"png-named.txt", std::string("\x89PNG\r\n\x1A\n", 8) + "rest", TImageFileContent::Image},
        {"a.jpg", "\xFF\xD8\xFF\xE0", TImageFileContent::Image},
        {"a.tif", std::string("II*\0", 4), TImageFileContent::Image},
        {"a.gif", "GIF89a", TImageFileContent::Image},
        {"a.bmp", std::string("BM\x3A\0\0\0\0\0\0\0\x36\0\0\0", 14), TImageFileContent::Image},
        {"a.jp2", std::string("\0\0\0\x0CjP  \r\n\x87\n", 12), TImageFileContent::Image},
        {"codestream.bin", "\xFF\x4F\xFF\x51", TImageFileContent::Image},
        {"a.webp", std::string("RIFF\x1A\0\0\0WEBPVP8L", 16), TImageFileContent::Image},
        {"a.heic",
         std::string("\0\0\0\x18"
                     "ftypheic\0\0\0\0mif1heic",
                     24),
         TImageFileContent::Image},
        // A HEIF file whose major brand is another's names an image brand among the others.
        {"a.heif",
         std::string("\0\0\0\x18"
                     "ftypmsf1\0\0\0\0msf1iso8",
                     24),
         TImageFileContent::Image},
        {"a.avif",
         std::string("\0\0\0\x1C"
                     "ftypmif1\0\0\0\0mif1avifmiaf",
                     28),
         TImageFileContent::Image},
        // Other ISO media and RIFF files are no pictures.
        {"movie.heic",
         std::string("\0\0\0\x18"
                     "ftypisom\0\0\0\0isomavc1",
                     24),
         TImageFileContent::NotImage},
        {"sound.webp", std::string("RIFF\x1A\0\0\0WAVEfmt ", 16), TImageFileContent::NotImage},
        {"broken.jpg", "This is text, not a picture.\n", TImageFileContent::NotImage},
        {"empty.png", "", TImageFileContent::NotImage},
        // A placeable metafile: the engine knows it, but cannot import it.
        {"drawing.png", "\xD7\xCD\xC6\x9A", TImageFileContent::NotImage},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        WriteFile(folder / row.Name, row.Bytes);
        EXPECT_EQ(ClassifyImageFile(folder / row.Name), row.Content);
    }
    // A named pipe, a missing path and a folder all carry a .png name, yet each is Unreadable
    // rather than NotImage.
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(ClassifyImageFile(folder / "pipe.png"), TImageFileContent::Unreadable);
    EXPECT_EQ(ClassifyImageFile(folder / "gone.png"), TImageFileContent::Unreadable);
    std::filesystem::create_directory(folder / "folder.png");
    EXPECT_EQ(ClassifyImageFile(folder / "folder.png"), TImageFileContent::Unreadable);
}
