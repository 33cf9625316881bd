// Archival files through pagewell-cli --pdfa: the sRGB output intent and the metadata that
// say what the file is, LZW data deflated with the same samples, and the pages such a file
// cannot hold named and left out while the others are written.

#include "../support/CliRunTools.h"
#include "../support/PagewellTestTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

using namespace pagewell::test;

namespace {

// The decoded data of an object's stream, as qpdf gives it.
std::string StreamData(const std::string& pdf, int object)
{
    const TCommandResult run = RunCommand("qpdf --show-object=" + std::to_string(object) +
                                          " --filtered-stream-data " + ShellQuote(pdf));
    EXPECT_EQ(run.ExitStatus, 0) << run.Output;
    return run.Output;
}

// The object number the reference under `key` in the text names, or -1.
int ReferenceUnder(const std::string& text, const std::string& key)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex("/" + key + R"(\s+(\d+)\s+0\s+R)"))
               ? std::stoi(match[1])
               : -1;
}

std::string Catalog(const std::string& bytes)
{
    return PdfObjectText(bytes, ReferenceUnder(bytes.substr(bytes.rfind("trailer")), "Root"));
}

std::string InfoDictionary(const std::string& bytes)
{
    return PdfObjectText(bytes, ReferenceUnder(bytes.substr(bytes.rfind("trailer")), "Info"));
}

std::string Metadata(const std::string& pdf)
{
    const std::string bytes = ReadBytes(pdf);
    return StreamData(pdf, ReferenceUnder(Catalog(bytes), "Metadata"));
}

// The literal string under `key`, without its parentheses.
std::string LiteralUnder(const std::string& text, const std::string& key)
{
    std::smatch match;
    return std::regex_search(text, match, std::regex("/" + key + R"(\s*\(([^)]*)\))"))
               ? match[1].str()
               : std::string("(missing)");
}

// The text of the first element `name` of the packet, its markup inside included.
std::string Element(const std::string& packet, const std::string& name)
{
    std::smatch match;
    return std::regex_search(packet, match, std::regex("<" + name + ">([^]*?)</" + name + ">"))
               ? match[1].str()
               : std::string("(missing)");
}

// D:YYYYMMDDHHmmSS+HH'mm' (or Z) in the packet's form.
std::string XmpDate(const std::string& pdfDate)
{
    std::smatch match;
    static const std::regex date(
        R"(D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(Z|([+-]\d\d)'(\d\d)'))");
    if (!std::regex_match(pdfDate, match, date)) {
        return "(not a date: " + pdfDate + ")";
    }
    const std::string zone = match[7] == "Z" ? "Z" : match[8].str() + ":" + match[9].str();
    return match[1].str() + "-" + match[2].str() + "-" + match[3].str() + "T" + match[4].str() +
           ":" + match[5].str() + ":" + match[6].str() + zone;
}

// Each image's decoded samples, in file order.
std::vector<std::string> DecodedImages(const std::string& pdf)
{
    std::vector<std::string> samples;
    for (const int image : ImageObjects(ReadBytes(pdf))) {
        samples.push_back(StreamData(pdf, image));
    }
    return samples;
}

} // namespace

// The catalog's one output intent carries an sRGB display profile; the packet names the part
// and conformance, and its properties are the information dictionary's, the author as an
// ordered list.
TEST(PagewellCliArchivalTest, TheFileCarriesItsOutputIntentAndSaysWhatItIs)
{
    const TTempFolder folder("cli-pdfa");
    Make(folder, "convert -size 40x30" + Density + "gradient:red-blue rgb.png && convert -size " +
                     "20x20" + Density + "xc:'rgba(0,128,0,0.5)' rgba.png");
    const std::string pdf = folder / "out.pdf";
    const TCommandResult run =
        RunCli("--quiet --pdfa --title 'Ledger (1907)' --author 'A. Clerk' --subject Books "
               "--keywords 'ledger, archive' -o " +
               ShellQuote(pdf) + " " + Quoted({folder / "rgb.png", folder / "rgba.png"}));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    ExpectQpdfCheckClean(pdf);

    const std::string bytes = ReadBytes(pdf);
    ASSERT_TRUE(bytes.starts_with("%PDF-1.")) << bytes.substr(0, 8);
    EXPECT_GE(bytes[7], '5') << "ICC version 4 profiles come with PDF 1.5";
    EXPECT_LE(bytes[7], '7');
    EXPECT_TRUE(bytes.ends_with("%%EOF\n"));
    EXPECT_TRUE(HasEntry(bytes.substr(bytes.rfind("trailer")), R"(/ID\s*\[\s*<[0-9A-F]{32}>)"));
    EXPECT_FALSE(HasEntry(
        bytes, R"(/LZWDecode|/Interpolate\s+true|/Alternates|/OPI\b|/JavaScript|/Encrypt)"));

    const std::string catalog = Catalog(bytes);
    static const std::regex intent(
        R"(/OutputIntents\s*\[\s*<<\s*/Type\s*/OutputIntent\s*/S\s*/GTS_PDFA1\s*/OutputConditionIdentifier\s*\(sRGB IEC61966-2\.1\)\s*/Info\s*\(sRGB IEC61966-2\.1\)\s*/DestOutputProfile\s+(\d+)\s+0\s+R\s*>>\s*\])");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(catalog, match, intent)) << catalog;
    const int profileObject = std::stoi(match[1]);
    EXPECT_TRUE(HasEntry(PdfObjectText(bytes, profileObject), R"(/N 3\b)"));
    const std::string profile = StreamData(pdf, profileObject);
    ASSERT_GE(profile.size(), 128u);
    const auto declared = static_cast<uint32_t>(static_cast<uint8_t>(profile[0])) << 24 |
                          static_cast<uint32_t>(static_cast<uint8_t>(profile[1])) << 16 |
                          static_cast<uint32_t>(static_cast<uint8_t>(profile[2])) << 8 |
                          static_cast<uint8_t>(profile[3]);
    EXPECT_EQ(declared, profile.size());
    EXPECT_EQ(profile[8], 4) << "major version";
    EXPECT_EQ(profile.substr(12, 4), "mntr");
    EXPECT_EQ(profile.substr(16, 4), "RGB ");
    EXPECT_EQ(profile.substr(36, 4), "acsp");
    // One intent and one profile for the document, whatever its pages.
    EXPECT_FALSE(HasEntry(bytes, R"(/DestOutputProfile[^]*/DestOutputProfile)"));

    const std::string packet = Metadata(pdf);
    EXPECT_EQ(Element(packet, "pdfaid:part"), "2");
    EXPECT_EQ(Element(packet, "pdfaid:conformance"), "B");
    EXPECT_NE(packet.find(R"(xmlns:pdfaid="http://www.aiim.org/pdfa/ns/id/")"), std::string::npos);
    const std::string header = packet.substr(0, packet.find("?>"));
    EXPECT_EQ(header.find("bytes="), std::string::npos) << header;
    EXPECT_EQ(header.find("encoding="), std::string::npos) << header;
    EXPECT_TRUE(HasEntry(Element(packet, "dc:creator"),
                         R"(^\s*<rdf:Seq>\s*<rdf:li>A\. Clerk</rdf:li>\s*</rdf:Seq>\s*$)"))
        << packet;
    EXPECT_TRUE(HasEntry(Element(packet, "dc:title"), R"(>Ledger \(1907\)</rdf:li>)")) << packet;
    EXPECT_TRUE(HasEntry(Element(packet, "dc:description"), R"(>Books</rdf:li>)")) << packet;

    // The information dictionary says the same.
    const std::string info = InfoDictionary(bytes);
    EXPECT_EQ(LiteralUnder(info, "Author"), "A. Clerk");
    EXPECT_EQ(Element(packet, "pdf:Keywords"), LiteralUnder(info, "Keywords"));
    EXPECT_EQ(Element(packet, "xmp:CreatorTool"), LiteralUnder(info, "Creator"));
    EXPECT_EQ(Element(packet, "pdf:Producer"), LiteralUnder(info, "Producer"));
    EXPECT_EQ(Element(packet, "xmp:CreateDate"), XmpDate(LiteralUnder(info, "CreationDate")));
    EXPECT_EQ(Element(packet, "xmp:ModifyDate"), XmpDate(LiteralUnder(info, "ModDate")));

    // A dry run names the kind on its size line.
    const TCommandResult dry = RunCli("--dry-run --pdfa " + ShellQuote(folder / "rgb.png"));
    EXPECT_EQ(dry.ExitStatus, 0) << dry.Output;
    EXPECT_TRUE(
        HasEntry(dry.Output, R"(\nestimated size: [^\n]* \(PDF/A-2b\); nothing was written\n)"))
        << dry.Output;
}

// Without --pdfa nothing of it is there: no output intent, no identity, the author a Bag.
TEST(PagewellCliArchivalTest, AnOrdinaryFileClaimsNothing)
{
    const TTempFolder folder("cli-pdfa-none");
    Make(folder, "convert -size 8x8" + Density + "xc:red red.png");
    const std::string pdf = folder / "out.pdf";
    const TCommandResult run = RunCli("--quiet --author Someone -o " + ShellQuote(pdf) + " " +
                                      ShellQuote(folder / "red.png"));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    const std::string bytes = ReadBytes(pdf);
    EXPECT_FALSE(HasEntry(bytes, "OutputIntent|pdfaid|GTS_PDFA1"));
    EXPECT_TRUE(HasEntry(Element(Metadata(pdf), "dc:creator"), "<rdf:Bag>"));
    const TCommandResult dry = RunCli("--dry-run " + ShellQuote(folder / "red.png"));
    EXPECT_EQ(dry.Output.find("PDF/A"), std::string::npos) << dry.Output;
}

// LZW strips, one and several, with and without the horizontal predictor, are deflated; every
// image decodes to the very samples the LZW data gives.
TEST(PagewellCliArchivalTest, LzwStripsAreDeflatedWithTheSameSamples)
{
    const TTempFolder folder("cli-pdfa-lzw");
    Make(folder, "convert -size 37x23" + Density +
                     "plasma:fractal -depth 8 -compress LZW -define tiff:rows-per-strip=5 "
                     "-define tiff:predictor=2 strips.tif && convert -size 16x9" +
                     Density +
                     "gradient:white-black -colorspace Gray -depth 8 -compress LZW one.tif");
    const std::vector<std::string> inputs = {folder / "strips.tif", folder / "one.tif"};
    const std::string plain = folder / "plain.pdf";
    const std::string archival = folder / "archival.pdf";
    ASSERT_EQ(RunCli("--quiet -o " + ShellQuote(plain) + " " + Quoted(inputs)).ExitStatus, 0);
    const TCommandResult run =
        RunCli("--quiet --pdfa -o " + ShellQuote(archival) + " " + Quoted(inputs));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    ExpectQpdfCheckClean(archival);

    const std::string plainBytes = ReadBytes(plain);
    ASSERT_TRUE(HasEntry(plainBytes, "/LZWDecode")) << "the fixtures must hold LZW data";
    ASSERT_TRUE(HasEntry(plainBytes, "/Predictor 2")) << "the fixtures must use the predictor";
    const std::string archivalBytes = ReadBytes(archival);
    EXPECT_FALSE(HasEntry(archivalBytes, "LZW"));
    EXPECT_TRUE(HasEntry(archivalBytes, "/Predictor 2"));

    const std::vector<std::string> expected = DecodedImages(plain);
    const std::vector<std::string> actual = DecodedImages(archival);
    ASSERT_GE(expected.size(), 6u) << "several strips and one";
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_FALSE(expected[i].empty());
        EXPECT_TRUE(actual[i] == expected[i]) << "image " << i;
    }
}

// Pages an archival file cannot hold are named with the reason and left out; the others are
// written, with exit status 1, and nothing in the file breaks what it claims.
TEST(PagewellCliArchivalTest, PagesAnArchivalFileCannotHoldAreLeftOut)
{
    const TTempFolder folder("cli-pdfa-refused");
    Make(folder, "convert -size 24x16" + Density +
                     "xc:orange -colorspace CMYK cmyk.jpg && "
                     "convert -size 1x1" +
                     Density + "xc:blue dot.png && convert -size 30x20" + Density +
                     "xc:teal fine.png");
    const std::string pdf = folder / "out.pdf";
    const std::string cmyk = folder / "cmyk.jpg";
    const std::string dot = folder / "dot.png";
    const TCommandResult run = RunCli("--quiet --pdfa -o " + ShellQuote(pdf) + " " +
                                      Quoted({cmyk, folder / "fine.png", dot}));
    EXPECT_EQ(run.ExitStatus, 1) << run.Output;
    EXPECT_NE(run.Output.find("pagewell-cli: " + cmyk +
                              ": a CMYK image without its own colour profile cannot go into an "
                              "archival (PDF/A) file\n"),
              std::string::npos)
        << run.Output;
    EXPECT_NE(run.Output.find("pagewell-cli: " + dot +
                              ": the page would be 1 by 1 points, "
                              "smaller than 3 points a side an archival (PDF/A) file allows; "
                              "choose a paper size for it\n"),
              std::string::npos)
        << run.Output;
    EXPECT_EQ(PageSizes(pdf), std::vector<std::string>{"30x20"});
    ExpectQpdfCheckClean(pdf);
    const std::string bytes = ReadBytes(pdf);
    EXPECT_FALSE(HasEntry(bytes, "DeviceCMYK"));
    EXPECT_EQ(Element(Metadata(pdf), "pdfaid:part"), "2");

    // On paper, the small picture fits.
    const TCommandResult onPaper =
        RunCli("--quiet --pdfa --pagesize A5 -o " + ShellQuote(pdf) + " " + ShellQuote(dot));
    EXPECT_EQ(onPaper.ExitStatus, 0) << onPaper.Output;

    // A CMYK picture with its own profile keeps its colours through it.
    const std::string cmykProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
    if (!std::filesystem::exists(cmykProfile)) {
        GTEST_SKIP() << "no CMYK profile at " << cmykProfile;
    }
    Make(folder, "convert cmyk.jpg -profile " + ShellQuote(cmykProfile) + " profiled.jpg");
    const TCommandResult profiled =
        RunCli("--quiet --pdfa -o " + ShellQuote(pdf) + " " + ShellQuote(folder / "profiled.jpg"));
    EXPECT_EQ(profiled.ExitStatus, 0) << profiled.Output;
    const std::string profiledBytes = ReadBytes(pdf);
    const std::string image = PdfObjectText(profiledBytes, ImageObjects(profiledBytes).at(0));
    EXPECT_TRUE(HasEntry(image, R"(/ICCBased\s+\d+\s+0\s+R)")) << image;
}

// Document properties longer than an archival file allows end the run before anything is
// read; no file is written.
TEST(PagewellCliArchivalTest, AnOverlongPropertyEndsTheRunBeforeAnything)
{
    const TTempFolder folder("cli-pdfa-title");
    const std::string pdf = folder / "out.pdf";
    const std::string title(32768, 't');
    const TCommandResult run = RunCli("--pdfa --title " + ShellQuote(title) + " -o " +
                                      ShellQuote(pdf) + " " + ShellQuote(folder / "missing.png"));
    EXPECT_EQ(run.ExitStatus, 2) << run.Output.substr(0, 400);
    EXPECT_NE(run.Output.find("pagewell-cli: --pdfa: the title takes 32768 bytes in the file, "
                              "more than the 32767 an archival (PDF/A) file allows\n"),
              std::string::npos)
        << run.Output.substr(0, 400);
    EXPECT_EQ(run.Output.find("missing.png"), std::string::npos) << "nothing was read";
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

// With recognised text the file is PDF/A-2u: the text layer's font maps every code to Unicode.
TEST(PagewellCliArchivalTest, RecognisedTextMakesConformanceU)
{
    const TTempFolder folder("cli-pdfa-ocr");
    const std::string pdf = folder / "out.pdf";
    const TCommandResult run =
        RunCli("--quiet --pdfa --ocr eng -o " + ShellQuote(pdf) + " " +
               ShellQuote(std::string(PAGEWELL_TEST_DATA) + "/ocr/page-gray.png"));
    ASSERT_EQ(run.ExitStatus, 0) << run.Output;
    ExpectQpdfCheckClean(pdf);
    EXPECT_EQ(Element(Metadata(pdf), "pdfaid:conformance"), "U");
    const std::string bytes = ReadBytes(pdf);
    EXPECT_TRUE(HasEntry(bytes, R"(/Subtype\s*/Type0[^>]*/ToUnicode\s+\d+\s+0\s+R)"));
    EXPECT_TRUE(HasEntry(bytes, R"(/CIDToGIDMap\s+\d+\s+0\s+R)"));
    EXPECT_TRUE(HasEntry(bytes, R"(/FontFile2\s+\d+\s+0\s+R)"));
    bool found = false;
    for (const TWordBox& word : WordBoxes(pdf)) {
        found = found || word.Text == "searchable";
    }
    EXPECT_TRUE(found) << "the text layer is there";

    const TCommandResult dry =
        RunCli("--dry-run --pdfa --ocr eng " +
               ShellQuote(std::string(PAGEWELL_TEST_DATA) + "/ocr/page-gray.png"));
    EXPECT_NE(dry.Output.find("(PDF/A-2u); nothing was written"), std::string::npos) << dry.Output;
}
