// The archival checker: a small conforming file passes, and each file that breaks one rule is
// reported under that rule's clause alone.

#include "core/ArchivalConformance.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace pagewell;

namespace {

// The header of an ICC profile and an empty tag table: all the checker reads of a profile.
std::string Profile(std::string_view space, std::string_view deviceClass = "mntr", char version = 2)
{
    // The 128-byte ICC header plus a four-byte tag count; bytes 128 to 131 stay zero, so the tag
    // table is empty.
    std::string profile(132, '\0');
    // The profile size is a big-endian four-byte field at offset 0. Since 132 fits in one byte,
    // only its lowest byte, offset 3, needs setting.
    profile[3] = static_cast<char>(132);
    // Byte 8 holds the major version. ProfileVersion5 passes 5 here while every other profile
    // keeps 2.
    profile[8] = version;
    // The device class goes at 12, the data colour space at 16, the connection space at 20 and the
    // "acsp" signature at 36. ScannerProfile changes only the class, to "scnr".
    profile.replace(12, 4, deviceClass);
    profile.replace(16, 4, space);
    profile.replace(20, 4, "XYZ ");
    profile.replace(36, 4, "acsp");
    return profile;
}

// Each default is what the conforming file needs; a broken case changes one field through
// TBrokenFile::Metadata. Conformance is always overwritten by Check from the case's level before
// that edit runs.
struct TXmpOptions
{
    // BytesAttribute and EncodingAttribute insert their attribute in front of "id=", so this text
    // must keep that substring or their Replace fails.
    std::string Header = "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>";
    std::string Part = "2";
    std::string Conformance = "B";
    // Must equal the /Title in Info object 14; TitleDiffers breaks only this side.
    std::string Title = "Archive test";
    // Used as both the opening and closing container element, so "Bag" in CreatorInBag changes
    // both tags and the packet stays well formed.
    std::string CreatorContainer = "Seq";
    // More properties of the Description.
    std::string Extra;
};

// Extra lands just before the closing Description tag, so added properties, or the unclosed tag in
// MalformedPacket, sit inside the Description. The create and modify times match Info object 14,
// whose ModDate is written as the same instant in UTC.
std::string Xmp(const TXmpOptions& options)
{
    return options.Header +
           "\n<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
           "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
           "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
           "xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" pdf:Producer=\"Pagewell test\">"
           "<dc:format>application/pdf</dc:format>"
           "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           options.Title +
           "</rdf:li></rdf:Alt></dc:title>"
           "<dc:creator><rdf:" +
           options.CreatorContainer + "><rdf:li>Tester</rdf:li></rdf:" + options.CreatorContainer +
           "></dc:creator>"
           "<xmp:CreateDate>2026-12-13T12:00:00+01:00</xmp:CreateDate>"
           "<xmp:ModifyDate>2026-12-13T12:00:00+01:00</xmp:ModifyDate>"
           "<pdfaid:part>" +
           options.Part + "</pdfaid:part><pdfaid:conformance>" + options.Conformance +
           "</pdfaid:conformance>" + options.Extra +
           "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end=\"w\"?>";
}

// /Length counts only the data, not the newline before "endstream". ReplaceInStream depends on the
// exact ">>\nstream\n" and "\nendstream" framing written here. For example, a 132-byte profile
// gives "/Length 132".
std::string Stream(const std::string& dictionary, const std::string& data)
{
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// CIDs 0 and 0x43 show glyph 0; every other CID below 0x200 the blank glyph 1.
std::string CidToGidMap()
{
    // Two bytes per CID, the glyph index big-endian with its high byte always zero: 0x200 CIDs
    // give 1024 bytes.
    std::string map;
    for (int cid = 0; cid < 0x200; ++cid) {
        map += '\0';
        // CID 0x43 maps to glyph 0, so GlyphZeroThroughMap shows code 0043 to reach glyph 0
        // through the map, not through CID 0.
        map += cid == 0 || cid == 0x43 ? '\0' : '\1';
    }
    return map;
}

// A file as objects, each written as the converter writes them, with its table built from
// where they land.
struct TPdfParts
{
    // The second line is the binary comment that NoBinaryComment replaces with plain letters.
    std::string Header = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    // Keyed by object number; the map's ascending order is the order Text writes them. Numbers may
    // skip, and the gaps become free entries.
    std::map<int, std::string> Objects;
    // Spliced into the trailer dictionary after /Size; NoIdentifier and Encrypted edit only this
    // text.
    std::string Trailer = "/Root 1 0 R /Info 14 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                          "<00112233445566778899AABBCCDDEEFF>]";
    std::string Tail = "%%EOF\n";

    // Objects must not be empty: the highest number is read from the last map entry.
    std::string Text() const
    {
        std::string text = Header;
        const int highest = Objects.rbegin()->first;
        // Indexed by object number, so entry 0 and any gap keep offset 0.
        std::vector<size_t> offsets(static_cast<size_t>(highest) + 1, 0);
        for (const auto& [number, body] : Objects) {
            // Taken before "N 0 obj" is appended, so the offset points at the object's first byte.
            offsets[static_cast<size_t>(number)] = text.size();
            text += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
        }
        // The cross-reference table starts here; this value becomes startxref.
        const size_t table = text.size();
        // One subsection from 0 covering every number up to the highest; objects 1 to 14 give "0
        // 15".
        text += "xref\n0 " + std::to_string(highest + 1) + "\n";
        for (int number = 0; number <= highest; ++number) {
            // Each entry is exactly 20 bytes (ten digits, space, five digits, space, type letter,
            // CR LF), plus one byte for snprintf's terminating NUL.
            char line[21];
            // Number 0 and unused numbers are written as free entries with offset 0 and generation
            // 65535.
            const bool used = Objects.contains(number);
            std::snprintf(line, sizeof line, "%010zu %05d %c\r\n",
                          used ? offsets[static_cast<size_t>(number)] : 0, used ? 0 : 65535,
                          used ? 'n' : 'f');
            text += line;
        }
        // /Size is highest + 1, so adding object 15 (IccComponentsDiffer, LaunchAction) raises it
        // to 16.
        text += "trailer\n<< /Size " + std::to_string(highest + 1) + " " + Trailer +
                " >>\nstartxref\n" + std::to_string(table) + "\n" + Tail;
        return text;
    }
};

// The catalog 1 leads to pages 2 and page 5, the metadata 3 and the output intent profile 4. The
// image 6 uses profile 4. Content 7 draws the image, then text in render mode 3 through Type0 font
// 8, CID font 9, descriptor 10 and font program 11, with ToUnicode 12 and CIDToGIDMap 13. Info is
// 14.
TPdfParts ConformingFile(const TXmpOptions& xmp)
{
    TPdfParts file;
    // The TJ shows codes 0041 and 0042. ToUnicode maps 0041 to 0043 by range and 0044 by a single
    // entry, so the Fonts cases swap the second code for 0150 (no mapping), 0044 or 0043.
    file.Objects = {
        {1, "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R /OutputIntents [<< /Type "
            "/OutputIntent /S /GTS_PDFA1 /OutputConditionIdentifier (sRGB) /DestOutputProfile "
            "4 0 R >>] >>"},
        {2, "<< /Type /Pages /Kids [5 0 R] /Count 1 >>"},
        {3, Stream("/Type /Metadata /Subtype /XML", Xmp(xmp))},
        {4, Stream("/N 3", Profile("RGB "))},
        {5, "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /XObject << "
            "/Im0 6 0 R >> /Font << /F0 8 0 R >> >> /Contents 7 0 R >>"},
        {6, Stream("/Type /XObject /Subtype /Image /Width 1 /Height 1 /ColorSpace [/ICCBased 4 "
                   "0 R] /BitsPerComponent 8",
                   std::string("\xFF\x00\x00", 3))},
        {7, Stream("", "q 612 0 0 792 0 0 cm /Im0 Do Q BT 3 Tr /F0 12 Tf 1 0 0 1 10 10 Tm 100 Tz "
                       "[<00410042>] TJ ET")},
        {8, "<< /Type /Font /Subtype /Type0 /BaseFont /Blank-Identity-H /Encoding /Identity-H "
            "/DescendantFonts [9 0 R] /ToUnicode 12 0 R >>"},
        {9, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Blank /CIDSystemInfo << /Registry "
            "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 10 0 R /DW 500 "
            "/CIDToGIDMap 13 0 R >>"},
        {10, "<< /Type /FontDescriptor /FontName /Blank /Flags 5 /FontBBox [0 -200 500 800] "
             "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 11 0 "
             "R >>"},
        {11, Stream("/Length1 4", "font")},
        {12, Stream("", "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
                        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n"
                        "1 beginbfchar\n<0044> <FEFF>\nendbfchar\n"
                        "1 beginbfrange\n<0041> <0043> <0041>\nendbfrange\n"
                        "endcmap CMapName currentdict /CMap defineresource pop end end")},
        {13, Stream("", CidToGidMap())},
        {14, "<< /Title (Archive test) /Author (Tester) /Producer (Pagewell test) /CreationDate "
             "(D:20261213120000+01'00') /ModDate (D:20261213110000Z) >>"},
    };
    return file;
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    // Replaces the first occurrence only, so the search text must not appear earlier, for instance
    // in a stream's dictionary.
    const size_t at = text.find(from);
    // A failed ASSERT returns only from this helper. The test is marked failed, but the caller
    // goes on with the text unchanged.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

// Replaces text in a stream's data and keeps its /Length true.
void ReplaceInStream(std::string& object, const std::string& from, const std::string& to)
{
    // The text is replaced first; then the /Length value is rewritten from the data's new extent.
    // Inserting "0 0 0 1 k " adds 10 bytes to it.
    Replace(object, from, to);
    // 10 is the size of ">>\nstream\n", so start is the first data byte.
    const size_t start = object.find(">>\nstream\n") + 10;
    const size_t end = object.rfind("\nendstream");
    // The trailing space keeps "/Length1" in object 11 from matching. The number ends at the space
    // that Stream writes before ">>".
    const size_t length = object.find("/Length ");
    const size_t lengthEnd = object.find(' ', length + 8);
    object.replace(length + 8, lengthEnd - length - 8, std::to_string(end - start));
}

// A set, so repeated reports of one clause count once, while any other clause makes the comparison
// with the single expected clause fail.
std::set<std::string> Clauses(const std::vector<TConformanceFailure>& failures)
{
    std::set<std::string> clauses;
    for (const TConformanceFailure& failure : failures) {
        clauses.insert(failure.Clause);
    }
    return clauses;
}

std::string ReadFixture(const std::string& name)
{
    // PAGEWELL_TEST_DATA names the fixture folder; the file is read whole in binary, unchanged.
    std::ifstream file(std::string(PAGEWELL_TEST_DATA) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// An image holding JPEG 2000 data of the fixtures' size, 37 x 29.
std::string JpxImage(const std::string& data, const std::string& entries = "")
{
    // Carries no /ColorSpace or /BitsPerComponent unless entries supply them; entries must end
    // with a space, as the raw-codestream case does.
    return Stream("/Type /XObject /Subtype /Image /Width 37 /Height 29 " + entries +
                      "/Filter /JPXDecode",
                  data);
}

// One line per failure, for the assertion messages.
std::string Lines(const std::vector<TConformanceFailure>& failures)
{
    std::string lines;
    for (const TConformanceFailure& failure : failures) {
        lines += ConformanceFailureLine(failure) + "\n";
    }
    return lines;
}

// Level sets both the level checked and the conformance letter the metadata claims; an empty
// function leaves its part as ConformingFile builds it.
struct TBrokenFile
{
    std::string Name;
    TArchivalLevel Level = TArchivalLevel::B;
    std::function<void(TXmpOptions&)> Metadata;
    std::function<void(TPdfParts&)> File;
    // Empty: the file conforms.
    std::string Clause;
};

// The order matters: the level's letter is set first, so that a Metadata edit such as
// ClaimsBCheckedForU can override it. The file is built from the edited metadata, and only then
// edited itself.
std::vector<TConformanceFailure> Check(const TBrokenFile& broken)
{
    TXmpOptions xmp;
    xmp.Conformance = std::string(ArchivalLevelName(broken.Level));
    if (broken.Metadata) {
        broken.Metadata(xmp);
    }
    TPdfParts file = ConformingFile(xmp);
    if (broken.File) {
        broken.File(file);
    }
    return CheckArchivalConformance(file.Text(), broken.Level);
}

const std::vector<TBrokenFile>& BrokenFiles()
{
    using L = TArchivalLevel;
    // Built once and kept static, so ValuesIn and the test names read one lasting vector.
    static const std::vector<TBrokenFile> files = {
        {"ConformingB", L::B, {}, {}, ""},
        {"ConformingU", L::U, {}, {}, ""},
        // A sample of 13 is a CR: before the end of line it is data, not the line's start.
        {"DataEndingInCarriageReturn",
         L::B,
         {},
         [](TPdfParts& f) {
             // Only the last sample changes, from 0 to 13, so /Length stays 3.
             ReplaceInStream(f.Objects[6], std::string("\xFF\x00\x00", 3),
                             std::string("\xFF\x00\r", 3));
         },
         ""},
        {"NoToUnicodeAtLevelB",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[8], "/ToUnicode 12 0 R", ""); },
         ""},
        // File structure
        {"Version18", L::B, {}, [](TPdfParts& f) { Replace(f.Header, "1.7", "1.8"); }, "6.1.2"},
        {"NoBinaryComment",
         L::B,
         {},
         [](TPdfParts& f) { f.Header = "%PDF-1.7\n%abcd\n"; },
         "6.1.2"},
        {"NoIdentifier",
         L::B,
         {},
         [](TPdfParts& f) { f.Trailer = "/Root 1 0 R /Info 14 0 R"; },
         "6.1.3"},
        {"Encrypted",
         L::B,
         {},
         [](TPdfParts& f) { f.Trailer += " /Encrypt << /Filter /Standard >>"; },
         "6.1.3"},
        {"BytesAfterEndOfFile",
         L::B,
         {},
         [](TPdfParts& f) { f.Tail = "%%EOF\nappended\n"; },
         "6.1.3"},
        {"WrongLength",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[6], "/Length 3", "/Length 4"); },
         "6.1.7.1"},
        {"ExternalStreamData",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[6], "/Width", "/F (pixels.raw) /Width"); },
         "6.1.7.1"},
        {"LzwImage",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[6], "/Width", "/Filter /LZWDecode /Width"); },
         "6.1.7.2"},
        // Limits
        {"TwoUnitMediaBox",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[5], "[0 0 612 792]", "[0 0 2 792]"); },
         "6.1.13"},
        {"InheritedBoxTooLarge",
         L::B,
         {},
         [](TPdfParts& f) {
             // The crop box sits on the Pages node, so the page only inherits it; its width is one
             // unit past 14400.
             Replace(f.Objects[2], "/Count 1", "/Count 1 /CropBox [0 0 14401 100]");
         },
         "6.1.13"},
        {"LongName",
         L::B,
         {},
         [](TPdfParts& f) {
             // A slash and 128 letters: one byte more than the 127-byte name limit.
             Replace(f.Objects[5], "/Parent", "/PieceName /" + std::string(128, 'N') + " /Parent");
         },
         "6.1.13"},
        {"LongString",
         L::B,
         {},
         [](TPdfParts& f) {
             // A 40000-byte literal, past the 32767-byte string limit.
             Replace(f.Objects[5], "/Parent", "/Note (" + std::string(40000, 's') + ") /Parent");
         },
         "6.1.13"},
        // Colour
        {"NoOutputIntent",
         L::B,
         {},
         [](TPdfParts& f) { f.Objects[1] = "<< /Type /Catalog /Pages 2 0 R /Metadata 3 0 R >>"; },
         "6.2.3"},
        {"ScannerProfile",
         L::B,
         {},
         [](TPdfParts& f) { f.Objects[4] = Stream("/N 3", Profile("RGB ", "scnr")); },
         "6.2.3"},
        {"ProfileVersion5",
         L::B,
         {},
         [](TPdfParts& f) { f.Objects[4] = Stream("/N 3", Profile("RGB ", "mntr", 5)); },
         "6.2.3"},
        {"IccComponentsDiffer",
         L::B,
         {},
         [](TPdfParts& f) {
             // The profile's header still says RGB, three components, while /N claims 4.
             f.Objects[15] = Stream("/N 4", Profile("RGB "));
             Replace(f.Objects[6], "[/ICCBased 4 0 R]", "[/ICCBased 15 0 R]");
         },
         "6.2.4.2"},
        {"CmykImageWithRgbIntent",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[6], "[/ICCBased 4 0 R]", "/DeviceCMYK"); },
         "6.2.4.3"},
        {"CmykPaintWithRgbIntent",
         L::B,
         {},
         [](TPdfParts& f) { ReplaceInStream(f.Objects[7], "q 612", "0 0 0 1 k q 612"); },
         "6.2.4.3"},
        // Images
        {"Interpolate",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[6], "/Width", "/Interpolate true /Width"); },
         "6.2.8.1"},
        {"Alternates",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[6], "/Width", "/Alternates [] /Width"); },
         "6.2.8.1"},
        {"ThreeBitsPerComponent",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[6], "/BitsPerComponent 8", "/BitsPerComponent 3"); },
         "6.2.8.1"},
        // A JP2 file passed through keeps its own sRGB colour box; its enumerated colour space
        // made CIEJab breaks the JPEG 2000 rules.
        {"Jpeg2000Image",
         L::B,
         {},
         [](TPdfParts& f) { f.Objects[6] = JpxImage(ReadFixture("jpeg2000/rgb.jp2")); },
         ""},
        {"Jpeg2000RawCodestream",
         L::B,
         {},
         [](TPdfParts& f) {
             // A bare codestream carries no colour box, so the colour space must come from the
             // dictionary.
             f.Objects[6] = JpxImage(ReadFixture("jpeg2000/raw.j2k"), "/ColorSpace /DeviceRGB ");
         },
         ""},
        {"Jpeg2000CieJab",
         L::B,
         {},
         [](TPdfParts& f) {
             // An empty string here means the fixture could not be read, and find would then fail.
             std::string jp2 = ReadFixture("jpeg2000/rgb.jp2");
             // The colour box: method, precedence, approximation, then the enumerated space.
             jp2[jp2.find("colr") + 10] = 19;
             f.Objects[6] = JpxImage(jp2);
         },
         "6.2.8.3"},
        // Fonts
        {"NoCidToGidMap",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[9], "/CIDToGIDMap 13 0 R", ""); },
         "6.2.11.3.2"},
        {"FontNotEmbedded",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[10], "/FontFile2 11 0 R", ""); },
         "6.2.11.4.1"},
        {"NoToUnicodeAtLevelU",
         L::U,
         {},
         [](TPdfParts& f) { Replace(f.Objects[8], "/ToUnicode 12 0 R", ""); },
         "6.2.11.7.2"},
        {"CodeWithoutUnicode",
         L::U,
         {},
         [](TPdfParts& f) { ReplaceInStream(f.Objects[7], "<00410042>", "<00410150>"); },
         "6.2.11.7.2"},
        {"CodeMappedToFeff",
         L::U,
         {},
         [](TPdfParts& f) { ReplaceInStream(f.Objects[7], "<00410042>", "<00410044>"); },
         "6.2.11.7.2"},
        {"GlyphZeroThroughMap",
         L::B,
         {},
         [](TPdfParts& f) { ReplaceInStream(f.Objects[7], "<00410042>", "<00410043>"); },
         "6.2.11.8"},
        {"CidZero",
         L::B,
         {},
         [](TPdfParts& f) { ReplaceInStream(f.Objects[7], "[<00410042>] TJ", "<0000> Tj"); },
         "6.2.11.8"},
        // Actions
        {"OpenActionJavaScript",
         L::B,
         {},
         [](TPdfParts& f) {
             Replace(f.Objects[1], "/Pages",
                     "/OpenAction << /S /JavaScript /JS (app.alert(1)) >> /Pages");
         },
         "6.5.1"},
        {"LaunchAction",
         L::B,
         {},
         [](TPdfParts& f) {
             // A separate action object, reached through an indirect reference, unlike the direct
             // dictionary in OpenActionJavaScript.
             f.Objects[15] = "<< /Type /Action /S /Launch /F (run.exe) >>";
             Replace(f.Objects[1], "/Pages", "/OpenAction 15 0 R /Pages");
         },
         "6.5.1"},
        {"JavaScriptNameTree",
         L::B,
         {},
         [](TPdfParts& f) {
             // Even an empty JavaScript name tree is expected to be reported.
             Replace(f.Objects[1], "/Pages", "/Names << /JavaScript << /Names [] >> >> /Pages");
         },
         "6.5.1"},
        {"PageAdditionalActions",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[5], "/Parent", "/AA << >> /Parent"); },
         "6.5.2"},
        // Metadata
        {"NoMetadata",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[1], "/Metadata 3 0 R", ""); },
         "6.6.2.1"},
        {"BytesAttribute",
         L::B,
         [](TXmpOptions& x) { Replace(x.Header, "id=", "bytes=\"2048\" id="); },
         {},
         "6.6.2.1"},
        {"EncodingAttribute",
         L::B,
         [](TXmpOptions& x) { Replace(x.Header, "id=", "encoding=\"UTF-8\" id="); },
         {},
         "6.6.2.1"},
        {"MalformedPacket", L::B, [](TXmpOptions& x) { x.Extra = "<dc:rights>"; }, {}, "6.6.2.1"},
        {"TitleDiffers", L::B, [](TXmpOptions& x) { x.Title = "Another title"; }, {}, "6.6.2.3.1"},
        {"CreatorInBag", L::B, [](TXmpOptions& x) { x.CreatorContainer = "Bag"; }, {}, "6.6.2.3.1"},
        {"ModDateAnotherInstant",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[14], "D:20261213110000Z", "D:20261213120000Z"); },
         "6.6.2.3.1"},
        {"CreationDateWithoutZone",
         L::B,
         {},
         [](TPdfParts& f) { Replace(f.Objects[14], "120000+01'00'", "120000"); },
         "6.6.2.3.1"},
        {"UndeclaredSchema",
         L::B,
         [](TXmpOptions& x) {
             // Its namespace is declared on the element itself but given no extension schema
             // description.
             x.Extra = "<my:Shelf xmlns:my=\"http://example.com/shelf/\">3</my:Shelf>";
         },
         {},
         "6.6.2.3.1"},
        {"PartOne", L::B, [](TXmpOptions& x) { x.Part = "1"; }, {}, "6.6.4"},
        {"ClaimsBCheckedForU", L::U, [](TXmpOptions& x) { x.Conformance = "B"; }, {}, "6.6.4"},
    };
    return files;
}

// gtest prints the parameter by this name instead of dumping the struct's bytes.
void PrintTo(const TBrokenFile& file, std::ostream* out)
{
    *out << file.Name;
}

class ArchivalConformanceRules : public testing::TestWithParam<TBrokenFile>
{
};

// A case with no clause must produce no failure at all; otherwise exactly its one clause must be
// reported, however many times.
TEST_P(ArchivalConformanceRules, ReportsExactlyTheBrokenClause)
{
    const std::vector<TConformanceFailure> failures = Check(GetParam());
    if (GetParam().Clause.empty()) {
        EXPECT_TRUE(failures.empty()) << Lines(failures);
    } else {
        EXPECT_EQ(Clauses(failures), std::set<std::string>{GetParam().Clause}) << Lines(failures);
    }
}

// gtest needs each name to be unique and made only of letters, digits and underscores, which every
// Name keeps.
INSTANTIATE_TEST_SUITE_P(BrokenFiles, ArchivalConformanceRules, testing::ValuesIn(BrokenFiles()),
                         [](const testing::TestParamInfo<TBrokenFile>& info) {
                             return info.param.Name;
                         });

TEST(ArchivalConformance, NamesTheObjectAndWhatItHolds)
{
    TPdfParts file = ConformingFile({});
    // /Length is edited directly, not through ReplaceInStream, so it stays 100 while the data
    // below becomes 98 bytes.
    Replace(file.Objects[6], "/Length 3", "/Length 100");
    Replace(file.Objects[6], std::string("\xFF\x00\x00", 3), std::string(98, 'x'));
    const std::vector<TConformanceFailure> failures =
        CheckArchivalConformance(file.Text(), TArchivalLevel::B);
    ASSERT_EQ(failures.size(), 1u) << Lines(failures);
    EXPECT_EQ(ConformanceFailureLine(failures[0]),
              "6.1.7.1 stream Length: object 6 says 100 bytes, holds 98");

    file = ConformingFile({});
    // The descriptor loses its program, but the report names the CID font 9 that uses it, with its
    // base font.
    Replace(file.Objects[10], "/FontFile2 11 0 R", "");
    const std::vector<TConformanceFailure> font =
        CheckArchivalConformance(file.Text(), TArchivalLevel::B);
    ASSERT_EQ(font.size(), 1u) << Lines(font);
    EXPECT_EQ(ConformanceFailureLine(font[0]),
              "6.2.11.4.1 font embedding: font object 9 (Blank) embeds no font program");
}

TEST(ArchivalConformance, ReportsAnUnreadableFileAndNothingElse)
{
    // No cross-reference table or trailer: a single failure under clause 6.1 is expected, with no
    // rule checks after it.
    const std::vector<TConformanceFailure> failures = CheckArchivalConformance(
        "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n1 0 obj\n<< >>\nendobj\n%%EOF\n", TArchivalLevel::B);
    ASSERT_EQ(failures.size(), 1u) << Lines(failures);
    EXPECT_EQ(failures[0].Clause, "6.1");
    EXPECT_NE(failures[0].Detail.find("cannot be read"), std::string::npos);
}

TEST(ArchivalConformance, DatesCompareAsInstantsAcrossZones)
{
    // 12:00 at +01:00 and 06:00 at -05:00 are both 11:00 UTC.
    TPdfParts file = ConformingFile({});
    // Only the ModDate's zone form changes; CreationDate and the XMP are untouched.
    Replace(file.Objects[14], "D:20261213110000Z", "D:20261213060000-05'00'");
    EXPECT_TRUE(CheckArchivalConformance(file.Text(), TArchivalLevel::B).empty());
}

} // namespace
