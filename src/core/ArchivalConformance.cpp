// The archival checker: the rules of the PDF/A-2 standard that files written by this program
// could break, checked on the written file as a reader sees it.
#include "core/ArchivalConformance.h"

#include "engine/images/VellocJPX.h"
#include "engine/pdf/VellocFileReader.h"
#include "engine/pdf/VellocStructure.h"
#include "engine/pdf/VellocSyntax.h"
#include "engine/support/VellocDate.h"
#include "engine/support/VellocText.h"
#include "engine/support/VellocUnicode.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace pagewell {

using velloc::ObjectAs;
using velloc::TPDFArray;
using velloc::TPDFBoolean;
using velloc::TPDFDictionary;
using velloc::TPDFName;
using velloc::TPDFNumeric;
using velloc::TPDFObject;
using velloc::TPDFStream;
using velloc::TPDFString;

namespace {

// Names longer than this many bytes fail the name and string length rule.
constexpr size_t MaxNameBytes = 127;
// Strings longer than this many bytes fail the same rule.
constexpr size_t MaxStringBytes = 32767;
// Both the number of objects in the cross-reference data and the highest object number are held to
// this.
constexpr int64_t MaxIndirectObjects = 8388607;
// A page box side must be at least this many units; the bound is inclusive.
constexpr double MinPageBoxSide = 3;
// A page box side must be at most this many units, inclusive.
constexpr double MaxPageBoxSide = 14400;
// Nesting deeper than this is not followed; the parser refuses deeper files anyway.
constexpr int MaxWalkDepth = 64;
// At most this many failures of one rule on one page are listed: one bad code tends to come
// with many.
constexpr size_t MaxGlyphFailuresPerFont = 3;

// XMP properties and rdf elements are matched by namespace URI, never by prefix, so a packet that
// binds these URIs to other prefixes is still read correctly.
constexpr std::string_view RdfNamespace = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view DcNamespace = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view XmpNamespace = "http://ns.adobe.com/xap/1.0/";
constexpr std::string_view PdfNamespace = "http://ns.adobe.com/pdf/1.3/";
constexpr std::string_view PdfaIdNamespace = "http://www.aiim.org/pdfa/ns/id/";
constexpr std::string_view ExtensionNamespace = "http://www.aiim.org/pdfa/ns/extension/";
constexpr std::string_view SchemaNamespace = "http://www.aiim.org/pdfa/ns/schema#";

// The schemas XMP and the archival standard define; any other needs an
// extension schema in the packet.
constexpr std::array<std::string_view, 10> PredefinedNamespaces = {
    DcNamespace,
    XmpNamespace,
    "http://ns.adobe.com/xap/1.0/mm/",
    "http://ns.adobe.com/xap/1.0/rights/",
    PdfNamespace,
    PdfaIdNamespace,
    "http://ns.adobe.com/photoshop/1.0/",
    "http://ns.adobe.com/tiff/1.0/",
    "http://ns.adobe.com/exif/1.0/",
    ExtensionNamespace,
};

// Action types an archival file must not hold.
constexpr std::array<std::string_view, 11> ForbiddenActions = {
    "Launch",      "Sound",     "Movie", "ResetForm",  "ImportData", "Hide",
    "SetOCGState", "Rendition", "Trans", "GoTo3DView", "JavaScript",
};

// Checked on every page and on each ancestor page tree node, since these boxes can be inherited.
constexpr std::array<std::string_view, 5> PageBoxes = {"MediaBox", "CropBox", "BleedBox", "TrimBox",
                                                       "ArtBox"};

// Puts text in double quotes for failure details; inner quotes are not escaped.
std::string Quoted(std::string_view text)
{
    std::string quoted(1, '"');
    quoted.append(text);
    quoted += '"';
    return quoted;
}

// Hexadecimal in angle brackets, zero-padded: HexCode(0x41, 4) gives "<0041>".
std::string HexCode(uint32_t code, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "<%0*X>", digits, code);
    return text;
}

// "%g" drops trailing zeros: 612 becomes "612" and 0.5 becomes "0.5".
std::string NumberText(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

bool IsEndOfLine(char c)
{
    return c == '\n' || c == '\r';
}

// --- Content stream tokens ---

enum class TTokenKind : uint8_t { Number, Name, String, ArrayStart, ArrayEnd, Operator, Other };

// A token as the tokenizer hands it out; Kind decides how the rest of Text is read.
struct TToken
{
    TTokenKind Kind = TTokenKind::Other;
    // Names without the slash, strings decoded, operators and numbers as written.
    std::string Text;
};

bool IsDelimiter(char c)
{
    // '%' is in the set so a comment right after a token ends that token; braces are delimiters
    // even though content streams rarely hold them.
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' ||
           c == '}' || c == '/' || c == '%';
}

// Splits content streams and CMaps into tokens: enough syntax for what the converter writes
// and for skipping what it does not understand.
class TTokenizer
{
  public:
    explicit TTokenizer(std::string_view text) : m_Text(text) {}

    // Decides the token kind from its first byte and returns false only at the end of the text.
    bool Next(TToken& token)
    {
        skipSpaceAndComments();
        if (m_At >= m_Text.size()) {
            return false;
        }
        const char c = m_Text[m_At];
        token.Text.clear();
        if (c == '/') {
            ++m_At;
            token.Kind = TTokenKind::Name;
            token.Text = regularRun();
        } else if (c == '(') {
            token.Kind = TTokenKind::String;
            token.Text = literalString();
        } else if (c == '<' && m_Text.substr(m_At, 2) == "<<") {
            m_At += 2;
            token.Kind = TTokenKind::Other;
        } else if (c == '>' && m_Text.substr(m_At, 2) == ">>") {
            m_At += 2;
            token.Kind = TTokenKind::Other;
        } else if (c == '<') {
            token.Kind = TTokenKind::String;
            token.Text = hexString();
        } else if (c == '[' || c == ']') {
            ++m_At;
            token.Kind = c == '[' ? TTokenKind::ArrayStart : TTokenKind::ArrayEnd;
        } else if (IsDelimiter(c)) {
            ++m_At;
            token.Kind = TTokenKind::Other;
        } else {
            // A run of regular bytes is a number when it starts with a digit, sign or point
            // ("-0.5", ".5"), and an operator otherwise ("Tf", "true", "null").
            token.Text = regularRun();
            const char first = token.Text.empty() ? ' ' : token.Text.front();
            token.Kind =
                velloc::IsDecimalDigit(first) || first == '-' || first == '+' || first == '.'
                    ? TTokenKind::Number
                    : TTokenKind::Operator;
        }
        return true;
    }

    // After an inline image's ID operator: moves past its data and the EI that ends it.
    void SkipInlineImageData()
    {
        // Jumps to just after the first "EI" following the current position, or to the end of the
        // text if there is none, so image bytes are never read as tokens.
        const size_t end = m_Text.find("EI", m_At);
        m_At = end == std::string_view::npos ? m_Text.size() : end + 2;
    }

  private:
    void skipSpaceAndComments()
    {
        while (m_At < m_Text.size()) {
            if (velloc::IsPDFWhiteSpace(m_Text[m_At])) {
                ++m_At;
            } else if (m_Text[m_At] == '%') {
                // A comment runs to the end of the line; the end-of-line byte is then skipped as
                // white space on the next pass.
                while (m_At < m_Text.size() && !IsEndOfLine(m_Text[m_At])) {
                    ++m_At;
                }
            } else {
                return;
            }
        }
    }

    // The bytes up to the next white space or delimiter.
    std::string regularRun()
    {
        const size_t start = m_At;
        while (m_At < m_Text.size() && !velloc::IsPDFWhiteSpace(m_Text[m_At]) &&
               !IsDelimiter(m_Text[m_At])) {
            ++m_At;
        }
        if (m_At == start) {
            // Always taking at least one byte keeps Next moving forward, so tokenizing never loops
            // on such a byte.
            ++m_At; // a stray byte the syntax has no place for
        }
        return std::string(m_Text.substr(start, m_At - start));
    }

    // Balanced inner parentheses are part of the string: "(a(b)c)" gives "a(b)c". An unescaped ')'
    // at depth 0 ends it, and a string with no end runs to the end of the text.
    std::string literalString()
    {
        std::string value;
        int depth = 0;
        for (++m_At; m_At < m_Text.size(); ++m_At) {
            const char c = m_Text[m_At];
            // A backslash that is the last byte of the text has nothing to escape and is kept as
            // it stands.
            if (c == '\\' && m_At + 1 < m_Text.size()) {
                // escaped() leaves m_At on the last byte of the escape, so the loop's increment
                // moves past it.
                value += escaped();
                continue;
            }
            if (c == ')' && depth == 0) {
                ++m_At;
                break;
            }
            depth += c == '(' ? 1 : c == ')' ? -1 : 0;
            value += c;
        }
        return value;
    }

    // At a backslash: the byte it stands for, leaving m_At on the escape's last byte.
    char escaped()
    {
        // Steps onto the byte after the backslash.
        const char c = m_Text[++m_At];
        switch (c) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        default:
            break;
        }
        // Any other escaped byte stands for itself: "\(" gives '(' and "\\" gives '\'.
        if (c < '0' || c > '7') {
            return c;
        }
        int value = 0;
        // Reads up to three octal digits: "\101" gives 65, 'A'.
        for (int digits = 0;
             digits < 3 && m_At < m_Text.size() && m_Text[m_At] >= '0' && m_Text[m_At] <= '7';
             ++digits, ++m_At) {
            value = value * 8 + (m_Text[m_At] - '0');
        }
        // The loop stops one past the last digit; stepping back keeps the rule that m_At ends on
        // the escape's last byte.
        --m_At;
        return static_cast<char>(value);
    }

    // Bytes from pairs of hex digits; other bytes such as white space are skipped. "<41 42>" gives
    // "AB".
    std::string hexString()
    {
        std::string value;
        int high = -1;
        for (++m_At; m_At < m_Text.size() && m_Text[m_At] != '>'; ++m_At) {
            const int digit = velloc::HexDigitValue(m_Text[m_At]);
            if (digit < 0) {
                continue;
            }
            if (high < 0) {
                high = digit;
            } else {
                value += static_cast<char>(high * 16 + digit);
                high = -1;
            }
        }
        // An odd final digit counts as followed by 0: "<414>" gives 'A' and then 0x40.
        if (high >= 0) {
            value += static_cast<char>(high * 16);
        }
        // Steps over the closing '>'; for an unterminated string this only moves past the end,
        // which the callers' bounds checks allow for.
        ++m_At;
        return value;
    }

    std::string_view m_Text;
    size_t m_At = 0;
};

// --- ToUnicode maps ---

// The Unicode text of each character code, from a CMap's bfchar and bfrange blocks.
class TUnicodeMap
{
  public:
    // Reads the map with a small state machine. Strings and names collect as operands. beginbfchar
    // and beginbfrange choose how they are grouped: pairs of source and destination, or triples of
    // first code, last code and destination. A range whose destination is an array is read at the
    // array's end. Every operator clears the operands, so values before a block never spill into
    // it.
    explicit TUnicodeMap(std::string_view cmap)
    {
        TTokenizer tokens(cmap);
        TToken token;
        std::vector<TToken> operands;
        // The block being read; operands outside a bfchar or bfrange block are collected and then
        // dropped.
        enum class TBlock { None, Chars, Ranges } block = TBlock::None;
        std::vector<std::string> arrayItems;
        bool inArray = false;
        while (tokens.Next(token)) {
            if (token.Kind == TTokenKind::ArrayStart) {
                // The two codes before '[' stay in `operands` until the ']' is reached.
                inArray = true;
                arrayItems.clear();
            } else if (token.Kind == TTokenKind::ArrayEnd) {
                inArray = false;
                // Only a bfrange with exactly two codes before the array uses it.
                if (block == TBlock::Ranges && operands.size() == 2) {
                    addRangeList(operands[0].Text, operands[1].Text, arrayItems);
                }
                operands.clear();
            } else if (inArray) {
                // Inside an array every token is kept as text, destinations of the range in order.
                arrayItems.push_back(token.Text);
            } else if (token.Kind == TTokenKind::Operator) {
                // Any operator beginning with "end" closes the block; others, such as
                // begincodespacerange, leave it as it is.
                block = token.Text == "beginbfchar"     ? TBlock::Chars
                        : token.Text == "beginbfrange"  ? TBlock::Ranges
                        : token.Text.starts_with("end") ? TBlock::None
                                                        : block;
                operands.clear();
            } else if (token.Kind == TTokenKind::String || token.Kind == TTokenKind::Name) {
                operands.push_back(token);
                if (block == TBlock::Chars && operands.size() == 2) {
                    // A code listed twice keeps its later destination.
                    m_Chars[CodeOf(operands[0].Text)] = Utf16Of(operands[1]);
                    operands.clear();
                } else if (block == TBlock::Ranges && operands.size() == 3) {
                    // Ranges are kept in order and searched in that order, since one may cover
                    // another.
                    m_Ranges.push_back(
                        {CodeOf(operands[0].Text), CodeOf(operands[1].Text), Utf16Of(operands[2])});
                    operands.clear();
                }
            }
        }
    }

    // The text of the code; nullopt when the map has none.
    std::optional<std::u16string> TextOf(uint32_t code) const
    {
        // Single codes from bfchar and range arrays win over bfrange triples, whatever their order
        // in the CMap.
        if (const auto found = m_Chars.find(code); found != m_Chars.end()) {
            return found->second;
        }
        for (const TRange& range : m_Ranges) {
            // A range whose destination was a name gives no text and is passed over.
            if (code >= range.First && code <= range.Last && !range.Start.empty()) {
                std::u16string text = range.Start;
                // The offset is added to the last UTF-16 unit only. With range <0041> <0043>
                // <0061>, code 0x42 gives 0x62, "b".
                text.back() = static_cast<char16_t>(text.back() + (code - range.First));
                return text;
            }
        }
        return std::nullopt;
    }

  private:
    struct TRange
    {
        uint32_t First = 0;
        uint32_t Last = 0;
        std::u16string Start;
    };

    // Up to the first four bytes, big-endian: "<0102>" gives 0x0102 and "<41>" gives 0x41.
    static uint32_t CodeOf(std::string_view bytes)
    {
        uint32_t code = 0;
        for (const char c : bytes.substr(0, 4)) {
            code = code << 8 | static_cast<uint8_t>(c);
        }
        return code;
    }

    // A destination as UTF-16: hexadecimal strings hold big-endian units; a glyph name
    // stands for no code here.
    static std::u16string Utf16Of(const TToken& token)
    {
        std::u16string text;
        if (token.Kind != TTokenKind::String) {
            return text;
        }
        // Pairs of bytes form units and an odd last byte is dropped: "<00410042>" gives "AB".
        for (size_t i = 0; i + 1 < token.Text.size(); i += 2) {
            text += static_cast<char16_t>(static_cast<uint8_t>(token.Text[i]) << 8 |
                                          static_cast<uint8_t>(token.Text[i + 1]));
        }
        return text;
    }

    // Gives array items to consecutive codes from `first`. With <01> <03> [<0041> <0042>], code 1
    // maps to "A", code 2 to "B", and code 3 stays unmapped.
    void addRangeList(const std::string& first, const std::string& last,
                      const std::vector<std::string>& items)
    {
        const uint32_t start = CodeOf(first);
        const uint32_t end = CodeOf(last);
        // The item count also bounds the loop, so a huge code range with few items ends quickly.
        for (uint32_t code = start; code <= end && code - start < items.size(); ++code) {
            m_Chars[code] = Utf16Of({TTokenKind::String, items[code - start]});
        }
    }

    // Codes from bfchar blocks and range arrays.
    std::unordered_map<uint32_t, std::u16string> m_Chars;
    // bfrange triples whose destination is a string.
    std::vector<TRange> m_Ranges;
};

// --- Dates ---

struct TInstant
{
    // Seconds on the scale of velloc::DaysFromCivil, already corrected by the zone offset; only
    // compared between instants.
    int64_t SecondsUtc = 0;
    // False when the text gave no zone, and then two instants cannot be compared.
    bool ZoneKnown = false;
};

// Reads `count` digits at `at`; false when they are not all there.
bool ReadDigits(std::string_view text, size_t& at, int count, int64_t& value)
{
    // `at` moves forward even on failure; every caller then treats the whole date as invalid.
    value = 0;
    for (int i = 0; i < count; ++i, ++at) {
        if (at >= text.size() || !velloc::IsDecimalDigit(text[at])) {
            return false;
        }
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

// The fields after the year, each optional from the end: month, day, hour, minute, second.
// `separators` holds the byte before each field ("--T::" for XMP, nothing for PDF dates).
bool ReadDateFields(std::string_view text, size_t& at, std::string_view separators,
                    std::array<int64_t, 6>& fields)
{
    // Fields left out take the earliest value: "D:2026" reads as 1 January, 00:00:00.
    fields = {0, 1, 1, 0, 0, 0};
    if (!ReadDigits(text, at, 4, fields[0])) {
        return false;
    }
    for (size_t field = 1; field < fields.size(); ++field) {
        // With no separators (PDF dates) a field is present when a digit follows.
        const char separator = separators.empty() ? '\0' : separators[field - 1];
        if (separator != '\0') {
            if (at >= text.size() || text[at] != separator) {
                // A missing separator ends the date there, which is allowed: "2026-12" reads year
                // and month only.
                return true;
            }
            ++at;
        } else if (at >= text.size() || !velloc::IsDecimalDigit(text[at])) {
            return true;
        }
        // A field that starts but has fewer than two digits makes the date invalid.
        if (!ReadDigits(text, at, 2, fields[field])) {
            return false;
        }
    }
    return true;
}

// The zone "Z", "+HH'mm'" (PDF) or "+HH:mm" (XMP) at `at`; ZoneKnown stays false without one.
bool ReadZone(std::string_view text, size_t at, int64_t& offsetSeconds, bool& known)
{
    known = false;
    offsetSeconds = 0;
    // No zone text is valid but leaves the zone unknown.
    if (at >= text.size()) {
        return true;
    }
    if (text[at] == 'Z') {
        known = true;
        return true;
    }
    // Anything other than 'Z', '+' or '-' after the fields makes the text no date.
    if (text[at] != '+' && text[at] != '-') {
        return false;
    }
    const int64_t sign = text[at] == '-' ? -1 : 1;
    int64_t hours = 0;
    int64_t minutes = 0;
    ++at;
    if (!ReadDigits(text, at, 2, hours)) {
        return false;
    }
    // Hours and minutes may be separated by an apostrophe (PDF) or a colon (XMP), and minutes may
    // be left out: "+01" gives 3600 seconds.
    if (at < text.size() && (text[at] == '\'' || text[at] == ':')) {
        ++at;
    }
    // A trailing apostrophe after the minutes is not read, so "+01'00'" also gives 3600 seconds.
    if (at < text.size() && !ReadDigits(text, at, 2, minutes)) {
        return false;
    }
    // The sign applies to hours and minutes together: "-05'30'" gives -19800 seconds.
    offsetSeconds = sign * (hours * 3600 + minutes * 60);
    known = true;
    return true;
}

std::optional<TInstant> InstantOf(const std::array<int64_t, 6>& fields, int64_t offsetSeconds,
                                  bool zoneKnown)
{
    const int64_t days = velloc::DaysFromCivil(fields[0], fields[1], fields[2]);
    // Local time minus the offset gives UTC: 12:00 at +01:00 becomes 11:00.
    return TInstant{days * 86400 + fields[3] * 3600 + fields[4] * 60 + fields[5] - offsetSeconds,
                    zoneKnown};
}

// "D:20261213120000+01'00'".
std::optional<TInstant> PdfDateInstant(std::string_view text)
{
    // The "D:" prefix is optional.
    size_t at = text.starts_with("D:") ? 2 : 0;
    std::array<int64_t, 6> fields{};
    int64_t offset = 0;
    bool known = false;
    // The zone is read right where the fields stopped, so "D:...120000+01'00'" gives 12:00:00 with
    // an offset of 3600 seconds.
    if (!ReadDateFields(text, at, {}, fields) || !ReadZone(text, at, offset, known)) {
        return std::nullopt;
    }
    return InstantOf(fields, offset, known);
}

// "2026-12-13T12:00:00+01:00", fractions of a second ignored.
std::optional<TInstant> XmpDateInstant(std::string_view text)
{
    size_t at = 0;
    std::array<int64_t, 6> fields{};
    int64_t offset = 0;
    bool known = false;
    // A dash before month and day, 'T' before the hour, and a colon before minute and second.
    if (!ReadDateFields(text, at, "--T::", fields)) {
        return std::nullopt;
    }
    // Fractions of a second are skipped, so the zone after them is still found.
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && velloc::IsDecimalDigit(text[at]); ++at) {
        }
    }
    if (!ReadZone(text, at, offset, known)) {
        return std::nullopt;
    }
    return InstantOf(fields, offset, known);
}

// --- XMP ---

std::string_view PrefixOf(std::string_view qualifiedName)
{
    // "dc:title" gives "dc"; a name without a colon has no prefix.
    const size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qualifiedName.substr(0, colon);
}

std::string_view LocalNameOf(std::string_view qualifiedName)
{
    const size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

// The namespace the prefix stands for where the node is, from the xmlns declarations of the
// node and its ancestors.
std::string NamespaceOf(pugi::xml_node node, std::string_view prefix)
{
    // The empty prefix means the default namespace, declared by a bare "xmlns".
    const std::string declaration = prefix.empty() ? "xmlns" : "xmlns:" + std::string(prefix);
    // The nearest declaration wins. Without any, the namespace is empty, which matches none of the
    // URIs this checker knows.
    for (; node; node = node.parent()) {
        if (const pugi::xml_attribute attribute = node.attribute(declaration.c_str())) {
            return attribute.value();
        }
    }
    return {};
}

bool IsRdf(pugi::xml_node node, std::string_view localName)
{
    // The namespace decides, not the prefix, so any prefix bound to the RDF URI counts.
    return LocalNameOf(node.name()) == localName &&
           NamespaceOf(node, PrefixOf(node.name())) == RdfNamespace;
}

bool IsNamespaceDeclaration(std::string_view name)
{
    return name == "xmlns" || name.starts_with("xmlns:");
}

// A property of the packet: an element of an rdf:Description, or an attribute of it.
struct TXmpProperty
{
    std::string Namespace;
    std::string QualifiedName;
    pugi::xml_node Element;
    std::string AttributeValue;
};

// Every property of every rdf:Description in the packet, in document order.
std::vector<TXmpProperty> XmpProperties(const pugi::xml_document& packet)
{
    std::vector<TXmpProperty> properties;
    const pugi::xpath_node_set descriptions = packet.select_nodes("//*");
    for (const pugi::xpath_node& found : descriptions) {
        const pugi::xml_node description = found.node();
        // Descriptions nested in a value describe that value, not the document.
        if (!IsRdf(description, "Description") || !IsRdf(description.parent(), "RDF")) {
            continue;
        }
        for (const pugi::xml_attribute attribute : description.attributes()) {
            const std::string_view name = attribute.name();
            const std::string uri = NamespaceOf(description, PrefixOf(name));
            // xmlns declarations, rdf attributes such as rdf:about, and xml: attributes such as
            // xml:lang are not properties.
            if (IsNamespaceDeclaration(name) || uri == RdfNamespace || PrefixOf(name) == "xml") {
                continue;
            }
            // The attribute form has a value and no element, which later tells SimpleValue and the
            // container checks what they hold.
            properties.push_back({uri, std::string(name), {}, attribute.value()});
        }
        for (const pugi::xml_node element : description.children()) {
            // Only element children are properties; text and comments between them are skipped.
            if (element.type() == pugi::node_element) {
                properties.push_back(
                    {NamespaceOf(element, PrefixOf(element.name())), element.name(), element, {}});
            }
        }
    }
    return properties;
}

// The first property in document order with this namespace URI and local name; the prefix is not
// compared.
const TXmpProperty* FindProperty(const std::vector<TXmpProperty>& properties, std::string_view uri,
                                 std::string_view localName)
{
    for (const TXmpProperty& property : properties) {
        if (property.Namespace == uri && LocalNameOf(property.QualifiedName) == localName) {
            return &property;
        }
    }
    return nullptr;
}

std::string SimpleValue(const TXmpProperty& property)
{
    // An element property's text is its own character data, which is empty when it holds a
    // container.
    return property.Element ? property.Element.text().get() : property.AttributeValue;
}

// The rdf container the property holds (rdf:Alt, rdf:Seq or rdf:Bag), or an empty node.
pugi::xml_node ContainerOf(const TXmpProperty& property)
{
    // The first child element, whatever it is; callers test its kind with IsRdf.
    for (const pugi::xml_node child : property.Element.children()) {
        if (child.type() == pugi::node_element) {
            return child;
        }
    }
    return {};
}

std::vector<pugi::xml_node> ContainerItems(pugi::xml_node container)
{
    std::vector<pugi::xml_node> items;
    for (const pugi::xml_node child : container.children()) {
        // Only rdf:li elements count as items.
        if (child.type() == pugi::node_element && IsRdf(child, "li")) {
            items.push_back(child);
        }
    }
    return items;
}

// The x-default item of a language alternative, else its first.
std::optional<std::string> DefaultLanguageText(const TXmpProperty& property)
{
    const std::vector<pugi::xml_node> items = ContainerItems(ContainerOf(property));
    for (const pugi::xml_node item : items) {
        // Matched by the literal attribute name "xml:lang".
        if (std::string_view(item.attribute("xml:lang").value()) == "x-default") {
            return item.text().get();
        }
    }
    if (items.empty()) {
        return std::nullopt;
    }
    // No x-default item: the first item stands in. No items at all: no text.
    return items.front().text().get();
}

// The namespaces the packet's extension schemas declare.
std::set<std::string> DeclaredExtensionNamespaces(const pugi::xml_document& packet)
{
    // Any element named namespaceURI in the schema namespace counts, wherever it is in the packet.
    std::set<std::string> declared;
    for (const pugi::xpath_node& found : packet.select_nodes("//*")) {
        const pugi::xml_node node = found.node();
        if (LocalNameOf(node.name()) == "namespaceURI" &&
            NamespaceOf(node, PrefixOf(node.name())) == SchemaNamespace) {
            declared.insert(node.text().get());
        }
    }
    return declared;
}

// The attributes of the opening xpacket instruction.
std::string_view XpacketHeader(std::string_view packet)
{
    // From "<?xpacket begin" up to but not including "?>"; empty when there is no such
    // instruction, the rest of the packet when it is not closed.
    const size_t start = packet.find("<?xpacket begin");
    if (start == std::string_view::npos) {
        return {};
    }
    const size_t end = packet.find("?>", start);
    return packet.substr(start,
                         end == std::string_view::npos ? std::string_view::npos : end - start);
}

bool HasAttribute(std::string_view instruction, std::string_view name)
{
    // Looks at every occurrence, since the name can also appear inside a value or another word.
    for (size_t at = instruction.find(name); at != std::string_view::npos;
         at = instruction.find(name, at + 1)) {
        // Needing white space before the name keeps "encoding" from matching inside a longer word,
        // and the name right at the start from matching.
        const bool startsWord = at > 0 && velloc::IsPDFWhiteSpace(instruction[at - 1]);
        size_t after = at + name.size();
        while (after < instruction.size() && velloc::IsPDFWhiteSpace(instruction[after])) {
            ++after;
        }
        // Only the name followed by '=' (with optional white space between) is an attribute.
        if (startsWord && after < instruction.size() && instruction[after] == '=') {
            return true;
        }
    }
    return false;
}

// --- Colour ---

// The colour space named in an ICC profile's header: "RGB ", "GRAY", "CMYK", "Lab "...
std::string ProfileColorSpace(std::string_view profile)
{
    // Bytes 16 to 19 of an ICC header hold the data colour space signature; a profile shorter than
    // 20 bytes gives empty text.
    return profile.size() >= 20 ? std::string(profile.substr(16, 4)) : std::string();
}

int ComponentsOf(std::string_view profileSpace)
{
    // The number of colour components of the profile's space; 0 for any other space.
    if (profileSpace == "GRAY") {
        return 1;
    }
    if (profileSpace == "RGB " || profileSpace == "Lab ") {
        return 3;
    }
    return profileSpace == "CMYK" ? 4 : 0;
}

std::string TrimmedSpace(std::string_view profileSpace)
{
    std::string text(profileSpace);
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    // "RGB " becomes "RGB" for messages; a space that is nothing but blanks or empty becomes "no
    // colour space".
    return text.empty() ? "no colour space" : text;
}

} // namespace

// --- The file under inspection ---

// The file being checked, read once and shared by every rule; the rules report through Fail.
class TArchivalInspection
{
  public:
    // `bytes` is only viewed, so the caller's buffer must outlive the inspection. When the reader
    // cannot open it, only the rules that need nothing but the bytes run.
    TArchivalInspection(std::string_view bytes, TArchivalLevel level) : Bytes(bytes), Level(level)
    {
        Readable = Reader.OpenView(bytes);
    }

    std::string_view Bytes;
    TArchivalLevel Level;
    velloc::TPDFFileReader Reader;
    bool Readable = false;

    // Reports for the current rule, which StartRule must have set. A detail already reported under
    // that rule is dropped, so a rule that visits the same object along several paths lists it
    // once.
    void Fail(std::string detail)
    {
        if (m_Reported.insert(detail).second) {
            Failures.push_back(
                {std::string(m_Rule->Clause), std::string(m_Rule->Description), detail});
        }
    }
    void StartRule(const TArchivalRule& rule)
    {
        // Each rule has its own set of reported details, so the same detail can still appear under
        // another rule.
        m_Rule = &rule;
        m_Reported.clear();
    }
    // In the order the rules found them, with the clause and description of each failure's rule.
    std::vector<TConformanceFailure> Failures;

    // An indirect object as it stands in the file: its value (for a stream, the stream's
    // dictionary) and, for a stream, what lies between its keywords. Stream data is not
    // copied, so that checking a large file takes little more memory than its pages' text.
    struct TScannedObject
    {
        // Owned by the reader's structure; nullptr is never stored, since objects that parse to
        // nothing are left out.
        TPDFObject* Value = nullptr;
        bool IsStream = false;
        // For a stream: the bytes between the keywords and their end-of-line markers, and what
        // is wrong with those markers.
        size_t HeldBytes = 0;
        // With CR LF before endstream, the data may end in the CR and the end of line be the
        // LF alone: then it holds one byte more.
        bool MayHoldTheCR = false;
        // False when no endstream was found; the length is then not compared.
        bool HasEnd = false;
        // Problems of the end-of-line markers around the keywords, reported with the stream's
        // Length check.
        std::vector<std::string> KeywordProblems;
    };
    // The raw scan runs once, on first use, and is shared by every rule that needs it.
    const std::map<int32_t, TScannedObject>& Scanned()
    {
        if (!m_Scanned) {
            m_Scanned = true;
            scanObjects();
        }
        return m_ScannedObjects;
    }

    // The value of every indirect object that could be parsed (a stream's dictionary for a
    // stream), by number.
    const std::map<int32_t, TPDFObject*>& Objects()
    {
        // Built from the scan once; m_Numbers also lets NameOf name any object the scan found.
        if (m_Objects.empty()) {
            for (const auto& [number, scanned] : Scanned()) {
                m_Objects[number] = scanned.Value;
                m_Numbers.emplace(scanned.Value, number);
            }
        }
        return m_Objects;
    }

    // Follows a reference through the reader, which keeps what it read.
    TPDFObject* Resolve(TPDFObject* obj)
    {
        // Values that are not references come back unchanged, so callers can pass any entry; a
        // reference to a missing object gives nullptr.
        auto* reference = ObjectAs<velloc::TPDFIndRef>(obj);
        if (reference == nullptr) {
            return obj;
        }
        TPDFObject* target = Reader.Object(reference->ObjectNumber());
        if (target != nullptr) {
            // Objects reached through references are recorded too, so NameOf can name one even if
            // the scan left it out.
            m_Numbers.emplace(target, reference->ObjectNumber());
        }
        return target;
    }

    // "object 12" for an indirect object, "a direct object" for one inside another.
    std::string NameOf(const TPDFObject* obj)
    {
        // Called for its side effect, which fills m_Numbers before the lookup.
        Objects();
        const auto found = m_Numbers.find(obj);
        return found != m_Numbers.end() ? "object " + std::to_string(found->second)
                                        : std::string("a direct object");
    }

    TPDFDictionary* DictionaryAt(TPDFDictionary* owner, std::string_view key)
    {
        // nullptr for a missing owner, a missing key, or a value that is no dictionary, so lookups
        // chain without checks in between.
        return owner == nullptr ? nullptr : ObjectAs<TPDFDictionary>(Resolve(owner->Get(key)));
    }

    TPDFDictionary* Catalog()
    {
        // The catalog is the trailer's /Root.
        return Reader.Trailer() == nullptr ? nullptr : DictionaryAt(Reader.Trailer(), "Root");
    }

    // Visits every object inside every indirect object and the trailer, depth first, with the
    // number of the indirect object it lies in (0 for the trailer) and the dictionary key it
    // is the value of (empty for array items and the indirect objects themselves).
    using TVisitor = std::function<void(TPDFObject& obj, int32_t number, std::string_view key)>;
    void VisitAll(const TVisitor& visit)
    {
        // The trailer goes first with number 0, then the objects in number order, each down to
        // MaxWalkDepth.
        if (Reader.Trailer() != nullptr) {
            visitInside(*Reader.Trailer(), 0, {}, visit, 0);
        }
        for (const auto& [number, obj] : Objects()) {
            visitInside(*obj, number, {}, visit, 0);
        }
    }

    // The colour space of the output intent's profile ("RGB ", "GRAY", "CMYK"), empty without
    // a usable intent.
    const std::string& OutputSpace()
    {
        // Decided once: the first archival intent with a profile stream, even if a later one
        // differs.
        if (!m_OutputSpaceRead) {
            m_OutputSpaceRead = true;
            for (TPDFDictionary* intent : ArchivalIntents()) {
                auto* profile = ObjectAs<TPDFStream>(Resolve(intent->Get("DestOutputProfile")));
                if (profile != nullptr) {
                    m_OutputSpace = ProfileColorSpace(profile->DecodedData());
                    break;
                }
            }
        }
        return m_OutputSpace;
    }

    std::vector<TPDFDictionary*> ArchivalIntents()
    {
        std::vector<TPDFDictionary*> intents;
        auto* list =
            ObjectAs<TPDFArray>(Resolve(Catalog() ? Catalog()->Get("OutputIntents") : nullptr));
        if (list == nullptr) {
            return intents;
        }
        for (TPDFObject* item : list->Items()) {
            auto* intent = ObjectAs<TPDFDictionary>(Resolve(item));
            const auto* kind = intent ? ObjectAs<TPDFName>(Resolve(intent->Get("S"))) : nullptr;
            // Only intents whose /S is GTS_PDFA1 count; intents of other kinds are ignored.
            if (kind != nullptr && kind->Value() == "GTS_PDFA1") {
                intents.push_back(intent);
            }
        }
        return intents;
    }

    // The catalog's metadata stream and its packet, parsed; nullptr when there is none or it
    // is not well-formed (the metadata rule says which).
    TPDFStream* MetadataStream()
    {
        return ObjectAs<TPDFStream>(Resolve(Catalog() ? Catalog()->Get("Metadata") : nullptr));
    }
    const std::string& MetadataText()
    {
        // Read and parsed once. parse_pi keeps processing instructions such as xpacket in the
        // tree, and properties are collected only from a packet that parsed.
        if (!m_MetadataRead) {
            m_MetadataRead = true;
            if (TPDFStream* stream = MetadataStream()) {
                m_MetadataText = stream->DecodedData();
                m_ParseResult = m_Packet.load_buffer(m_MetadataText.data(), m_MetadataText.size(),
                                                     pugi::parse_default | pugi::parse_pi);
                if (m_ParseResult) {
                    m_Properties = XmpProperties(m_Packet);
                }
            }
        }
        return m_MetadataText;
    }
    const pugi::xml_parse_result& PacketParse()
    {
        MetadataText();
        return m_ParseResult;
    }
    // nullptr without a stream or with a packet that did not parse; the rules that read properties
    // then check nothing.
    const pugi::xml_document* Packet()
    {
        return MetadataStream() != nullptr && PacketParse() ? &m_Packet : nullptr;
    }
    const std::vector<TXmpProperty>& Properties()
    {
        MetadataText();
        return m_Properties;
    }

    // Text shown by the pages' content streams, and the colour operators they use.
    struct TShownText
    {
        // Pages are numbered from 1 in the reader's page order.
        int32_t PageNumber = 0;
        // The font set by the last Tf before the text on the same page; nullptr when none was set
        // or the name was not in the page's font resources.
        TPDFDictionary* Font = nullptr;
        // The string's raw bytes, not decoded; how many bytes make a code depends on the font.
        std::string Codes;
    };
    struct TColorUse
    {
        int32_t PageNumber = 0;
        // The space the operator paints in; only device spaces are recorded.
        std::string Space; // "DeviceRGB", "DeviceCMYK", "DeviceGray"
        // The operator that was used, shown in failure details.
        std::string Operator;
    };
    const std::vector<TShownText>& ShownTexts()
    {
        // Every page's content is tokenized once, on first use, filling both lists.
        readContents();
        return m_Shown;
    }
    const std::vector<TColorUse>& ColorUses()
    {
        readContents();
        return m_ColorUses;
    }

    // A page's entry, its own or the nearest ancestor's.
    TPDFObject* Inherited(TPDFDictionary* page, std::string_view key)
    {
        std::unordered_set<TPDFDictionary*> seen;
        // The set of visited nodes stops a Parent cycle. A page without /Resources gets the one of
        // its nearest ancestor that has it.
        for (TPDFDictionary* node = page; node != nullptr && seen.insert(node).second;
             node = DictionaryAt(node, "Parent")) {
            if (TPDFObject* value = Resolve(node->Get(key))) {
                return value;
            }
        }
        return nullptr;
    }

    // "font object 9 (VellocBlank-Identity-H)".
    std::string FontText(TPDFDictionary* font)
    {
        std::string text = "font " + NameOf(font);
        if (const auto* name = ObjectAs<TPDFName>(Resolve(font->Get("BaseFont")))) {
            text += " (" + name->Value() + ")";
        }
        return text;
    }

    // The parsed map is cached per font. A font without a ToUnicode stream caches nullptr, since
    // the entry is created before the lookup.
    const TUnicodeMap* UnicodeMapOf(TPDFDictionary* font)
    {
        const auto found = m_UnicodeMaps.find(font);
        if (found != m_UnicodeMaps.end()) {
            return found->second.get();
        }
        std::unique_ptr<TUnicodeMap>& map = m_UnicodeMaps[font];
        if (auto* stream = ObjectAs<TPDFStream>(Resolve(font->Get("ToUnicode")))) {
            map = std::make_unique<TUnicodeMap>(stream->DecodedData());
        }
        return map.get();
    }

  private:
    void scanObjects()
    {
        // Offsets from the reader's cross-reference data, in file order, so each object's text
        // ends where the next one begins.
        std::vector<std::pair<int64_t, int32_t>> byOffset;
        for (const auto& [number, offset] : Reader.ObjectOffsets()) {
            byOffset.emplace_back(offset, number);
        }
        std::sort(byOffset.begin(), byOffset.end());
        // Without a "\nxref" the last object runs to the end of the file.
        const size_t tableStart = std::min(Bytes.rfind("\nxref"), Bytes.size());
        for (size_t i = 0; i < byOffset.size(); ++i) {
            const auto [offset, number] = byOffset[i];
            const size_t end = i + 1 < byOffset.size()
                                   ? static_cast<size_t>(byOffset[i + 1].first)
                                   : std::max(tableStart, static_cast<size_t>(offset));
            // Offsets past the end of the file or out of order are skipped, so substr is never
            // called out of range.
            if (offset >= 0 && static_cast<size_t>(offset) < end && end <= Bytes.size()) {
                scanObject(number, Bytes.substr(static_cast<size_t>(offset),
                                                end - static_cast<size_t>(offset)));
            }
        }
    }

    // `text` runs from the object's number to the next object or the table.
    void scanObject(int32_t number, std::string_view text)
    {
        // The value starts after the first "obj", which follows the object's number and
        // generation.
        const size_t obj = text.find("obj");
        if (obj == std::string_view::npos) {
            return;
        }
        size_t consumed = 0;
        TScannedObject scanned;
        scanned.Value = Reader.Structure().ParseCounted(text.substr(obj + 3), consumed);
        // Nothing could be parsed, so the object is left out of the scan.
        if (consumed == 0) {
            return;
        }
        size_t at = obj + 3 + consumed;
        while (at < text.size() && velloc::IsPDFWhiteSpace(text[at])) {
            ++at;
        }
        // Only a dictionary followed by the stream keyword starts a stream, measured from the
        // bytes themselves rather than from the reader's view.
        if (ObjectAs<TPDFDictionary>(scanned.Value) != nullptr && text.substr(at, 6) == "stream") {
            scanned.IsStream = true;
            measureStream(text, at + 6, scanned);
        }
        m_ScannedObjects[number] = std::move(scanned);
    }

    // `at` is right after the stream keyword.
    static void measureStream(std::string_view text, size_t at, TScannedObject& stream)
    {
        // After the keyword there must be CR LF or LF; a lone CR is a problem, and the data is
        // then taken to start right after the keyword.
        if (text.substr(at, 2) == "\r\n") {
            at += 2;
        } else if (at < text.size() && text[at] == '\n') {
            ++at;
        } else {
            stream.KeywordProblems.push_back("the stream keyword is not followed by CR LF or LF");
        }
        // The last endstream in the object's text is used, so data that happens to contain the
        // word does not cut the stream short.
        const size_t keyword = text.rfind("endstream");
        if (keyword == std::string_view::npos || keyword < at) {
            stream.KeywordProblems.push_back("the stream has no endstream");
            return;
        }
        stream.HasEnd = true;
        size_t dataEnd = keyword;
        // With CR LF before endstream the data ends before the CR and MayHoldTheCR is set. Ten
        // data bytes and then "\r\nendstream" give HeldBytes 10, and a /Length of 10 or 11 passes.
        if (text.substr(0, keyword).ends_with("\r\n")) {
            dataEnd -= 2;
            stream.MayHoldTheCR = true;
        } else if (keyword > at && IsEndOfLine(text[keyword - 1])) {
            --dataEnd;
        } else {
            stream.KeywordProblems.push_back("endstream is not preceded by an end of line");
        }
        // Zero when the markers leave no room for data.
        stream.HeldBytes = dataEnd >= at ? dataEnd - at : 0;
    }

    void visitInside(TPDFObject& obj, int32_t number, std::string_view key, const TVisitor& visit,
                     int depth)
    {
        // Deeper objects and their children are not visited.
        if (depth > MaxWalkDepth) {
            return;
        }
        // Each object is visited before its children.
        visit(obj, number, key);
        TPDFDictionary* dictionary = ObjectAs<TPDFDictionary>(&obj);
        if (auto* stream = ObjectAs<TPDFStream>(&obj)) {
            // A stream's dictionary is visited under the same key, so entries in a stream
            // dictionary are seen like those of any other dictionary.
            dictionary = stream->Dictionary();
            visitInside(*dictionary, number, key, visit, depth + 1);
            return;
        }
        if (dictionary != nullptr) {
            for (const velloc::TPDFDictionaryEntry& entry : dictionary->Entries()) {
                if (entry.Key != nullptr) {
                    // Keys are visited as names too, with no key of their own, so the name length
                    // rule also covers keys.
                    visit(*entry.Key, number, {});
                }
                if (entry.Value != nullptr) {
                    visitInside(*entry.Value, number,
                                entry.Key ? std::string_view(entry.Key->Value()) : "", visit,
                                depth + 1);
                }
            }
        } else if (auto* array = ObjectAs<TPDFArray>(&obj)) {
            for (TPDFObject* item : array->Items()) {
                if (item != nullptr) {
                    visitInside(*item, number, {}, visit, depth + 1);
                }
            }
        }
    }

    void readContents()
    {
        if (m_ContentsRead) {
            return;
        }
        m_ContentsRead = true;
        const std::vector<TPDFDictionary*> pages = Reader.Pages();
        for (size_t i = 0; i < pages.size(); ++i) {
            readPageContent(*pages[i], static_cast<int32_t>(i + 1));
        }
    }

    // A page's content as one text: a single stream, or the parts of an array in order.
    std::string pageContent(TPDFDictionary& page)
    {
        TPDFObject* contents = Resolve(page.Get("Contents"));
        if (auto* stream = ObjectAs<TPDFStream>(contents)) {
            return stream->DecodedData();
        }
        std::string content;
        if (auto* parts = ObjectAs<TPDFArray>(contents)) {
            for (TPDFObject* item : parts->Items()) {
                if (auto* part = ObjectAs<TPDFStream>(Resolve(item))) {
                    // A line feed between parts keeps a token at the end of one part from merging
                    // with the first token of the next.
                    content += part->DecodedData() + "\n";
                }
            }
        }
        return content;
    }

    // A small interpreter: the current font follows Tf; strings of Tj, ', " and TJ arrays are
    // collected with that font; colour operators are recorded by device space; inline image data
    // is skipped.
    void readPageContent(TPDFDictionary& page, int32_t pageNumber)
    {
        // Resources may be inherited, and the font names used by Tf are looked up in their /Font
        // dictionary.
        auto* resources = ObjectAs<TPDFDictionary>(Inherited(&page, "Resources"));
        TPDFDictionary* fonts = DictionaryAt(resources, "Font");
        const std::string content = pageContent(page);
        TTokenizer tokens(content);
        TToken token;
        std::vector<TToken> operands;
        std::vector<std::string> shownInArray;
        bool inArray = false;
        TPDFDictionary* font = nullptr;
        while (tokens.Next(token)) {
            // Arrays are not nested in content streams; a new '[' starts a fresh list of shown
            // strings.
            if (token.Kind == TTokenKind::ArrayStart) {
                inArray = true;
                shownInArray.clear();
                continue;
            }
            if (token.Kind == TTokenKind::ArrayEnd) {
                inArray = false;
                continue;
            }
            if (inArray) {
                // Inside a TJ array only strings are kept; the numbers that adjust spacing do not
                // show text.
                if (token.Kind == TTokenKind::String) {
                    shownInArray.push_back(token.Text);
                }
                continue;
            }
            // Operands pile up until the next operator takes them.
            if (token.Kind != TTokenKind::Operator) {
                operands.push_back(token);
                continue;
            }
            const std::string& op = token.Text;
            // The font name is the next-to-last operand, as in "/F1 12 Tf".
            if (op == "Tf" && operands.size() >= 2 &&
                operands[operands.size() - 2].Kind == TTokenKind::Name) {
                font = DictionaryAt(fonts, operands[operands.size() - 2].Text);
            } else if (op == "TJ") {
                // TJ shows each string of the array just closed, in order.
                for (std::string& shown : shownInArray) {
                    m_Shown.push_back({pageNumber, font, std::move(shown)});
                }
                shownInArray.clear();
            } else if ((op == "Tj" || op == "'" || op == "\"") && !operands.empty() &&
                       operands.back().Kind == TTokenKind::String) {
                m_Shown.push_back({pageNumber, font, operands.back().Text});
            } else if (op == "rg" || op == "RG") {
                m_ColorUses.push_back({pageNumber, "DeviceRGB", op});
            } else if (op == "k" || op == "K") {
                m_ColorUses.push_back({pageNumber, "DeviceCMYK", op});
            } else if (op == "g" || op == "G") {
                m_ColorUses.push_back({pageNumber, "DeviceGray", op});
            } else if ((op == "cs" || op == "CS") && !operands.empty() &&
                       operands.back().Text.starts_with("Device")) {
                m_ColorUses.push_back({pageNumber, operands.back().Text, op});
            } else if (op == "ID") {
                // After ID comes the raw image data, which must not be read as tokens.
                tokens.SkipInlineImageData();
            }
            // Every operator uses up the operands before it, whether or not it is handled here.
            operands.clear();
        }
    }

    const TArchivalRule* m_Rule = nullptr;
    // Details reported under the current rule; cleared by StartRule.
    std::set<std::string> m_Reported;
    bool m_Scanned = false;
    std::map<int32_t, TScannedObject> m_ScannedObjects;
    std::map<int32_t, TPDFObject*> m_Objects;
    // Which object number an object has, for NameOf; filled by Objects and Resolve.
    std::unordered_map<const TPDFObject*, int32_t> m_Numbers;
    bool m_OutputSpaceRead = false;
    std::string m_OutputSpace;
    bool m_MetadataRead = false;
    std::string m_MetadataText;
    pugi::xml_document m_Packet;
    pugi::xml_parse_result m_ParseResult;
    std::vector<TXmpProperty> m_Properties;
    bool m_ContentsRead = false;
    std::vector<TShownText> m_Shown;
    std::vector<TColorUse> m_ColorUses;
    // Parsed ToUnicode maps by font, nullptr for fonts without one.
    std::unordered_map<TPDFDictionary*, std::unique_ptr<TUnicodeMap>> m_UnicodeMaps;
};

namespace {

std::string ObjectText(int32_t number)
{
    // Number 0 stands for the trailer, which VisitAll reports that way.
    return number == 0 ? std::string("the trailer") : "object " + std::to_string(number);
}

// The dictionary of every stream among the indirect objects, with its number.
std::vector<std::pair<int32_t, TPDFDictionary*>> Streams(TArchivalInspection& file)
{
    std::vector<std::pair<int32_t, TPDFDictionary*>> streams;
    for (const auto& [number, scanned] : file.Scanned()) {
        if (scanned.IsStream) {
            streams.emplace_back(number, ObjectAs<TPDFDictionary>(scanned.Value));
        }
    }
    return streams;
}

std::vector<std::pair<int32_t, TPDFDictionary*>> Images(TArchivalInspection& file)
{
    std::vector<std::pair<int32_t, TPDFDictionary*>> images;
    for (const auto& [number, dictionary] : Streams(file)) {
        // An image is a stream whose /Subtype is Image.
        const auto* subtype = ObjectAs<TPDFName>(file.Resolve(dictionary->Get("Subtype")));
        if (subtype != nullptr && subtype->Value() == "Image") {
            images.emplace_back(number, dictionary);
        }
    }
    return images;
}

// Every font dictionary among the objects.
std::vector<TPDFDictionary*> Fonts(TArchivalInspection& file)
{
    std::vector<TPDFDictionary*> fonts;
    // Any dictionary typed Font, direct or indirect, listed once per object pointer, even when it
    // is reached along several paths.
    file.VisitAll([&](TPDFObject& obj, int32_t, std::string_view) {
        auto* dictionary = ObjectAs<TPDFDictionary>(&obj);
        if (dictionary != nullptr && dictionary->TypeName() == "Font" &&
            std::find(fonts.begin(), fonts.end(), dictionary) == fonts.end()) {
            fonts.push_back(dictionary);
        }
    });
    return fonts;
}

std::string SubtypeOf(TArchivalInspection& file, TPDFDictionary* dictionary)
{
    // Empty when there is no /Subtype name.
    const auto* subtype = ObjectAs<TPDFName>(file.Resolve(dictionary->Get("Subtype")));
    return subtype != nullptr ? subtype->Value() : std::string();
}

// --- File structure ---

void CheckHeader(TArchivalInspection& file)
{
    const std::string_view bytes = file.Bytes;
    // The first line must read "%PDF-1." followed by a digit from 0 to 7 and then CR or LF:
    // "%PDF-1.7\n" passes, "%PDF-2.0\n" fails.
    const bool versionOk = bytes.size() >= 9 && bytes.starts_with("%PDF-1.") && bytes[7] >= '0' &&
                           bytes[7] <= '7' && IsEndOfLine(bytes[8]);
    if (!versionOk) {
        const size_t lineEnd = bytes.find_first_of("\r\n");
        // Shows at most 16 bytes of the first line, or of the file when it has no end of line.
        file.Fail("the file starts with " + Quoted(bytes.substr(0, std::min<size_t>(lineEnd, 16))) +
                  ", not %PDF-1.0 to "
                  "%PDF-1.7 and an end of line");
    }
}

void CheckBinaryComment(TArchivalInspection& file)
{
    const std::string_view bytes = file.Bytes;
    // The second line starts after the first end of line, with CR LF counted as one end of line.
    size_t at = bytes.find_first_of("\r\n");
    if (at != std::string_view::npos) {
        at += bytes.substr(at, 2) == "\r\n" ? 2 : 1;
    }
    // It must hold a '%' and then four bytes above 127.
    const bool ok = at != std::string_view::npos && at + 5 <= bytes.size() && bytes[at] == '%' &&
                    std::all_of(bytes.begin() + static_cast<ptrdiff_t>(at + 1),
                                bytes.begin() + static_cast<ptrdiff_t>(at + 5),
                                [](char c) { return static_cast<uint8_t>(c) > 127; });
    if (!ok) {
        file.Fail("the header is not followed by a comment of four bytes above 127");
    }
}

void CheckFileIdentifier(TArchivalInspection& file)
{
    // The /ID must be an array of exactly two strings; references to strings are resolved first.
    const auto* id = ObjectAs<TPDFArray>(file.Resolve(file.Reader.Trailer()->Get("ID")));
    const bool ok = id != nullptr && id->Count() == 2 &&
                    ObjectAs<TPDFString>(file.Resolve(id->ItemAt(0))) != nullptr &&
                    ObjectAs<TPDFString>(file.Resolve(id->ItemAt(1))) != nullptr;
    if (!ok) {
        file.Fail("the trailer has no /ID of two strings");
    }
}

void CheckNoEncryption(TArchivalInspection& file)
{
    // Any /Encrypt entry fails, whatever its value.
    if (file.Reader.Trailer()->IndexOf("Encrypt") >= 0) {
        file.Fail("the trailer has an /Encrypt entry");
    }
}

void CheckEndOfFile(TArchivalInspection& file)
{
    // Only the last %%EOF counts; an earlier one followed by more data is allowed.
    const size_t marker = file.Bytes.rfind("%%EOF");
    if (marker == std::string_view::npos) {
        file.Fail("the file has no %%EOF marker");
        return;
    }
    const std::string_view after = file.Bytes.substr(marker + 5);
    // Just one end of line may follow: "%%EOF\n" passes, and "%%EOF\n\n" reports 2 bytes.
    if (!after.empty() && after != "\n" && after != "\r\n" && after != "\r") {
        file.Fail(std::to_string(after.size()) + " bytes follow the last %%EOF");
    }
}

// The extent of each stream in the file, measured between its keywords.
void CheckStreamLengths(TArchivalInspection& file)
{
    // The keyword problems come first, then /Length is compared with the bytes measured between
    // the keywords.
    for (const auto& [number, scanned] : file.Scanned()) {
        if (!scanned.IsStream) {
            continue;
        }
        const std::string name = ObjectText(number);
        for (const std::string& problem : scanned.KeywordProblems) {
            file.Fail(name + ": " + problem);
        }
        if (!scanned.HasEnd) {
            continue;
        }
        auto* dictionary = ObjectAs<TPDFDictionary>(scanned.Value);
        // An indirect /Length is resolved, so a length written as a reference is checked too.
        const auto* length = ObjectAs<TPDFNumeric>(file.Resolve(dictionary->Get("Length")));
        const std::string held = std::to_string(scanned.HeldBytes);
        if (length == nullptr) {
            file.Fail(name + " has no /Length, holds " + held + " bytes");
        } else if (length->Value() != static_cast<double>(scanned.HeldBytes) &&
                   !(scanned.MayHoldTheCR &&
                     length->Value() == static_cast<double>(scanned.HeldBytes + 1))) {
            file.Fail(name + " says " + NumberText(length->Value()) + " bytes, holds " + held);
        }
    }
}

void CheckNoExternalStreams(TArchivalInspection& file)
{
    for (const auto& [number, dictionary] : Streams(file)) {
        // Any of these keys means the stream's data lives outside the file; each one present is
        // reported.
        for (const std::string_view key : {"F", "FFilter", "FDecodeParms"}) {
            if (dictionary->IndexOf(key) >= 0) {
                file.Fail(ObjectText(number) + " has a /" + std::string(key) + " entry");
            }
        }
    }
}

void CheckNoLzw(TArchivalInspection& file)
{
    for (const auto& [number, dictionary] : Streams(file)) {
        TPDFObject* filter = file.Resolve(dictionary->Get("Filter"));
        // A single filter and an array of filters are both handled as a list.
        std::vector<TPDFObject*> filters{filter};
        if (auto* list = ObjectAs<TPDFArray>(filter)) {
            filters = list->Items();
        }
        for (TPDFObject* item : filters) {
            const auto* name = ObjectAs<TPDFName>(file.Resolve(item));
            // Both the full name and its abbreviation fail.
            if (name != nullptr && (name->Value() == "LZWDecode" || name->Value() == "LZW")) {
                file.Fail(ObjectText(number) + " is compressed with /" + name->Value());
            }
        }
    }
}

// --- Colour ---

void CheckOutputIntent(TArchivalInspection& file)
{
    const std::vector<TPDFDictionary*> intents = file.ArchivalIntents();
    // None or more than one archival intent both fail, and the profile is then not examined.
    if (intents.size() != 1) {
        file.Fail("the catalog has " + std::to_string(intents.size()) +
                  " /GTS_PDFA1 output intents, not one");
        return;
    }
    TPDFObject* reference = intents.front()->Get("DestOutputProfile");
    auto* profile = ObjectAs<TPDFStream>(file.Resolve(reference));
    if (profile == nullptr) {
        file.Fail("the output intent has no /DestOutputProfile stream");
        return;
    }
    const std::string name = file.NameOf(profile);
    const std::string data = profile->DecodedData();
    // 128 bytes is the size of an ICC header; anything shorter cannot be read as one.
    if (data.size() < 128) {
        file.Fail("the output profile " + name +
                  " is no ICC profile: " + std::to_string(data.size()) + " bytes");
        return;
    }
    // Byte 8 of the header is the major version.
    const int version = static_cast<uint8_t>(data[8]);
    if (version != 2 && version != 4) {
        file.Fail("the output profile " + name + " has ICC version " + std::to_string(version) +
                  ", not 2 or 4");
    }
    // Bytes 12 to 15 of the header are the device class.
    const std::string_view deviceClass = std::string_view(data).substr(12, 4);
    if (deviceClass != "mntr" && deviceClass != "prtr") {
        file.Fail("the output profile " + name + " is of class " + Quoted(deviceClass) +
                  ", not mntr or prtr");
    }
    const std::string space = ProfileColorSpace(data);
    if (space != "RGB " && space != "GRAY" && space != "CMYK") {
        file.Fail("the output profile " + name + " holds " + TrimmedSpace(space) +
                  ", not RGB, GRAY or CMYK");
    } else if (profile->Dictionary()->GetInteger("N", 0) != ComponentsOf(space)) {
        file.Fail("the output profile " + name + " says /N " +
                  std::to_string(profile->Dictionary()->GetInteger("N", 0)) + " but holds " +
                  TrimmedSpace(space));
    }
}

void CheckIccBasedComponents(TArchivalInspection& file)
{
    // Every array whose first item is the name ICCBased, wherever it lies in the file, is checked
    // against its profile.
    file.VisitAll([&](TPDFObject& obj, int32_t number, std::string_view) {
        auto* array = ObjectAs<TPDFArray>(&obj);
        const auto* kind = array ? ObjectAs<TPDFName>(file.Resolve(array->ItemAt(0))) : nullptr;
        if (kind == nullptr || kind->Value() != "ICCBased") {
            return;
        }
        auto* profile = ObjectAs<TPDFStream>(file.Resolve(array->ItemAt(1)));
        if (profile == nullptr) {
            file.Fail(ObjectText(number) + ": an ICCBased colour space without a profile stream");
            return;
        }
        const std::string space = ProfileColorSpace(profile->DecodedData());
        const int32_t components = profile->Dictionary()->GetInteger("N", 0);
        if (components != ComponentsOf(space)) {
            file.Fail("profile " + file.NameOf(profile) + " says /N " + std::to_string(components) +
                      " but holds " + TrimmedSpace(space));
        }
    });
}

// The device colour space a colour space value stands for, looking through Indexed.
std::string DeviceSpaceOf(TArchivalInspection& file, TPDFObject* space, int depth = 0)
{
    // Names are returned as device spaces; the abbreviations RGB, CMYK and G are expanded to full
    // names.
    space = file.Resolve(space);
    if (const auto* name = ObjectAs<TPDFName>(space)) {
        return name->Value() == "RGB"    ? "DeviceRGB"
               : name->Value() == "CMYK" ? "DeviceCMYK"
               : name->Value() == "G"    ? "DeviceGray"
                                         : name->Value();
    }
    auto* array = ObjectAs<TPDFArray>(space);
    const auto* family = array ? ObjectAs<TPDFName>(file.Resolve(array->ItemAt(0))) : nullptr;
    // Indexed is looked through once, to its base space; other arrays, such as ICCBased, give
    // empty text, which DeviceSpaceProblem accepts.
    if (family != nullptr && (family->Value() == "Indexed" || family->Value() == "I") &&
        depth == 0) {
        return DeviceSpaceOf(file, array->ItemAt(1), depth + 1);
    }
    return {};
}

// Why the device space cannot be used with the file's output intent; empty when it can.
std::string DeviceSpaceProblem(TArchivalInspection& file, std::string_view space)
{
    const std::string& output = file.OutputSpace();
    const std::string outputText = output.empty()
                                       ? std::string("the file has no output intent profile")
                                       : "the output intent's profile is " + TrimmedSpace(output);
    // RGB needs an RGB intent.
    if (space == "DeviceRGB" && output != "RGB ") {
        return outputText;
    }
    // CMYK needs a CMYK intent.
    if (space == "DeviceCMYK" && output != "CMYK") {
        return outputText;
    }
    // Gray needs some intent of any kind: a gray image with an RGB intent passes.
    if (space == "DeviceGray" && output.empty()) {
        return outputText;
    }
    return {};
}

void CheckDeviceColorSpaces(TArchivalInspection& file)
{
    // Image colour spaces come from each image's dictionary.
    for (const auto& [number, image] : Images(file)) {
        const std::string space = DeviceSpaceOf(file, image->Get("ColorSpace"));
        const std::string problem = DeviceSpaceProblem(file, space);
        if (!problem.empty()) {
            file.Fail("image " + ObjectText(number) + " is " + space + "; " + problem);
        }
    }
    // Colour set by content operators is checked per page and operator.
    for (const TArchivalInspection::TColorUse& use : file.ColorUses()) {
        const std::string problem = DeviceSpaceProblem(file, use.Space);
        if (!problem.empty()) {
            file.Fail("page " + std::to_string(use.PageNumber) + " paints in " + use.Space + " (" +
                      use.Operator + "); " + problem);
        }
    }
}

// --- Metadata ---

void CheckMetadataStream(TArchivalInspection& file)
{
    // Without a metadata stream the other metadata rules check nothing, and this one says why.
    TPDFStream* stream = file.MetadataStream();
    if (stream == nullptr) {
        file.Fail("the catalog has no /Metadata stream");
        return;
    }
    const std::string name = file.NameOf(stream);
    const std::string_view header = XpacketHeader(file.MetadataText());
    // The header attributes are checked even when the XML does not parse.
    if (HasAttribute(header, "bytes")) {
        file.Fail("the xpacket header of " + name + " has a bytes attribute");
    }
    if (HasAttribute(header, "encoding")) {
        file.Fail("the xpacket header of " + name + " has an encoding attribute");
    }
    if (!file.PacketParse()) {
        // The parse error is reported with pugixml's description and the byte offset where it
        // failed.
        file.Fail("the packet of " + name +
                  " is not well-formed XML: " + file.PacketParse().description() + " at byte " +
                  std::to_string(file.PacketParse().offset));
    }
}

void CheckIdentification(TArchivalInspection& file)
{
    if (file.Packet() == nullptr) {
        return; // the metadata stream rule tells why
    }
    const TXmpProperty* part = FindProperty(file.Properties(), PdfaIdNamespace, "part");
    const TXmpProperty* conformance =
        FindProperty(file.Properties(), PdfaIdNamespace, "conformance");
    // pdfaid:part must be "2"; a value written as an attribute counts too.
    if (part == nullptr || SimpleValue(*part) != "2") {
        file.Fail("pdfaid:part is " + (part ? Quoted(SimpleValue(*part)) : "missing") +
                  ", not \"2\"");
    }
    // The conformance letter must match the level being checked: "B" or "U".
    const std::string expected(ArchivalLevelName(file.Level));
    if (conformance == nullptr || SimpleValue(*conformance) != expected) {
        file.Fail("pdfaid:conformance is " +
                  (conformance ? Quoted(SimpleValue(*conformance)) : "missing") + ", not " +
                  Quoted(expected));
    }
}

void CheckSchemas(TArchivalInspection& file)
{
    const pugi::xml_document* packet = file.Packet();
    if (packet == nullptr) {
        return;
    }
    const std::set<std::string> declared = DeclaredExtensionNamespaces(*packet);
    // Each property's namespace must be predefined or declared by an extension schema in the
    // packet.
    for (const TXmpProperty& property : file.Properties()) {
        const bool predefined = std::find(PredefinedNamespaces.begin(), PredefinedNamespaces.end(),
                                          property.Namespace) != PredefinedNamespaces.end();
        if (!predefined && !declared.contains(property.Namespace)) {
            file.Fail("property " + property.QualifiedName + " (" + property.Namespace +
                      ") is in no predefined schema and no extension schema declares it");
        }
    }
    // These Dublin Core properties must hold the named kind of rdf container.
    const std::array<std::pair<std::string_view, std::string_view>, 3> containers = {{
        {"title", "Alt"},
        {"description", "Alt"},
        {"creator", "Seq"},
    }};
    for (const auto& [local, container] : containers) {
        const TXmpProperty* property = FindProperty(file.Properties(), DcNamespace, local);
        if (property == nullptr) {
            continue;
        }
        // A property written as an attribute holds no container, and the failure says "no
        // container".
        const pugi::xml_node held = property->Element ? ContainerOf(*property) : pugi::xml_node();
        if (!held || !IsRdf(held, container)) {
            file.Fail("dc:" + std::string(local) + " holds " +
                      (held ? std::string(held.name()) : std::string("no container")) +
                      ", not rdf:" + std::string(container));
        }
    }
}

// The Info entry as UTF-8, nullopt when there is none.
std::optional<std::string> InfoText(TArchivalInspection& file, TPDFDictionary* info,
                                    std::string_view key)
{
    // Info text strings are decoded to UTF-16 and then UTF-8, so Info and XMP are compared as the
    // same text; a value that is no string counts as absent.
    const auto* value = ObjectAs<TPDFString>(file.Resolve(info->Get(key)));
    if (value == nullptr) {
        return std::nullopt;
    }
    return velloc::Utf16ToUtf8(velloc::DecodeTextString(value->Value()));
}

void CompareInfoText(TArchivalInspection& file, TPDFDictionary* info, std::string_view key,
                     std::string_view propertyName, const std::optional<std::string>& xmpValue)
{
    const std::optional<std::string> infoValue = InfoText(file, info, key);
    // Nothing to match when the Info entry is absent.
    if (!infoValue) {
        return;
    }
    if (!xmpValue) {
        file.Fail("Info " + std::string(key) + " " + Quoted(*infoValue) + " has no " +
                  std::string(propertyName) + " in the metadata");
    } else if (*xmpValue != *infoValue) {
        file.Fail("Info " + std::string(key) + " " + Quoted(*infoValue) + " differs from " +
                  std::string(propertyName) + " " + Quoted(*xmpValue));
    }
}

// Dates are compared as instants, not as text. 12:00 at +01'00' in Info and 11:00Z in XMP pass;
// both must parse and both must give a zone.
void CompareInfoDate(TArchivalInspection& file, TPDFDictionary* info, std::string_view key,
                     std::string_view propertyName, const TXmpProperty* property)
{
    const std::optional<std::string> infoValue = InfoText(file, info, key);
    if (!infoValue) {
        return;
    }
    if (property == nullptr) {
        file.Fail("Info " + std::string(key) + " " + Quoted(*infoValue) + " has no " +
                  std::string(propertyName) + " in the metadata");
        return;
    }
    const std::string xmpValue = SimpleValue(*property);
    const std::optional<TInstant> infoInstant = PdfDateInstant(*infoValue);
    const std::optional<TInstant> xmpInstant = XmpDateInstant(xmpValue);
    const std::string pair = "Info " + std::string(key) + " " + Quoted(*infoValue) + " and " +
                             std::string(propertyName) + " " + Quoted(xmpValue);
    if (!infoInstant || !xmpInstant) {
        file.Fail(pair + ": not both dates");
    } else if (!infoInstant->ZoneKnown || !xmpInstant->ZoneKnown) {
        file.Fail(pair + ": not both with a time zone");
    } else if (infoInstant->SecondsUtc != xmpInstant->SecondsUtc) {
        file.Fail(pair + " are not the same instant");
    }
}

std::optional<std::string> XmpSimple(TArchivalInspection& file, std::string_view uri,
                                     std::string_view local)
{
    const TXmpProperty* property = FindProperty(file.Properties(), uri, local);
    return property ? std::optional<std::string>(SimpleValue(*property)) : std::nullopt;
}

// Only an element-form property can hold a language alternative.
std::optional<std::string> XmpLanguageText(TArchivalInspection& file, std::string_view local)
{
    const TXmpProperty* property = FindProperty(file.Properties(), DcNamespace, local);
    return property && property->Element ? DefaultLanguageText(*property) : std::nullopt;
}

// The single author of dc:creator; nullopt when it is not one item of an rdf:Seq.
std::optional<std::string> XmpSingleCreator(TArchivalInspection& file)
{
    const TXmpProperty* property = FindProperty(file.Properties(), DcNamespace, "creator");
    if (property == nullptr || !property->Element) {
        return std::nullopt;
    }
    const pugi::xml_node container = ContainerOf(*property);
    const std::vector<pugi::xml_node> items = ContainerItems(container);
    // Several authors, or a creator not in an rdf:Seq, give no value, so an Info Author then fails
    // as having no match.
    if (!IsRdf(container, "Seq") || items.size() != 1) {
        return std::nullopt;
    }
    return items.front().text().get();
}

void CheckInfoMatchesMetadata(TArchivalInspection& file)
{
    TPDFDictionary* info = file.DictionaryAt(file.Reader.Trailer(), "Info");
    // Without Info there is nothing to compare; without a packet the metadata rule already failed.
    if (info == nullptr || file.Packet() == nullptr) {
        return;
    }
    CompareInfoText(file, info, "Title", "dc:title", XmpLanguageText(file, "title"));
    CompareInfoText(file, info, "Author", "dc:creator (one item of an rdf:Seq)",
                    XmpSingleCreator(file));
    CompareInfoText(file, info, "Subject", "dc:description", XmpLanguageText(file, "description"));
    CompareInfoText(file, info, "Keywords", "pdf:Keywords",
                    XmpSimple(file, PdfNamespace, "Keywords"));
    CompareInfoText(file, info, "Creator", "xmp:CreatorTool",
                    XmpSimple(file, XmpNamespace, "CreatorTool"));
    CompareInfoText(file, info, "Producer", "pdf:Producer",
                    XmpSimple(file, PdfNamespace, "Producer"));
    CompareInfoDate(file, info, "CreationDate", "xmp:CreateDate",
                    FindProperty(file.Properties(), XmpNamespace, "CreateDate"));
    CompareInfoDate(file, info, "ModDate", "xmp:ModifyDate",
                    FindProperty(file.Properties(), XmpNamespace, "ModifyDate"));
}

// --- Images ---

void CheckImages(TArchivalInspection& file)
{
    for (const auto& [number, image] : Images(file)) {
        TPDFDictionary& dictionary = *image;
        const std::string name = "image " + ObjectText(number);
        const auto* interpolate =
            ObjectAs<TPDFBoolean>(file.Resolve(dictionary.Get("Interpolate")));
        // Interpolate true fails; false or absent passes.
        if (interpolate != nullptr && interpolate->Value()) {
            file.Fail(name + " has /Interpolate true");
        }
        for (const std::string_view key : {"Alternates", "OPI"}) {
            if (dictionary.IndexOf(key) >= 0) {
                file.Fail(name + " has an /" + std::string(key) + " entry");
            }
        }
        const auto* bits = ObjectAs<TPDFNumeric>(file.Resolve(dictionary.Get("BitsPerComponent")));
        // Only the depths 1, 2, 4, 8 and 16 pass; a missing value is not checked here.
        if (bits != nullptr) {
            const double value = bits->Value();
            if (value != 1 && value != 2 && value != 4 && value != 8 && value != 16) {
                file.Fail(name + " has /BitsPerComponent " + NumberText(value));
            }
        }
    }
}

// JPX data passed through must keep the rules for JPEG 2000 images: its colour channels,
// depths and colour boxes, read from its own boxes.
void CheckJpeg2000Images(TArchivalInspection& file)
{
    for (const auto& [number, dictionary] : Images(file)) {
        TPDFObject* filter = file.Resolve(dictionary->Get("Filter"));
        if (auto* list = ObjectAs<TPDFArray>(filter)) {
            // A filter array counts only with exactly one item; an image with several filters is
            // not checked here.
            filter = list->Count() == 1 ? file.Resolve(list->ItemAt(0)) : nullptr;
        }
        const auto* name = ObjectAs<TPDFName>(filter);
        if (name == nullptr || name->Value() != "JPXDecode") {
            continue;
        }
        // The object is fetched through the reader because the scan keeps only the stream's
        // dictionary. The undecoded data is the JPEG 2000 file itself.
        auto* stream = ObjectAs<TPDFStream>(file.Reader.Object(number));
        if (stream == nullptr) {
            continue;
        }
        const velloc::TJPXHeader header = velloc::ReadJPXHeader(stream->Data());
        std::string problem = velloc::JPXHeaderProblem(header);
        // Archival limits are checked only once the header itself is readable.
        if (problem.empty()) {
            problem = velloc::JPXArchivalProblem(header);
        }
        if (!problem.empty()) {
            file.Fail("image " + ObjectText(number) + ": " + problem);
        }
    }
}

// --- Limits ---

void CheckBox(TArchivalInspection& file, TPDFDictionary& node, std::string_view owner)
{
    for (const std::string_view key : PageBoxes) {
        auto* box = ObjectAs<TPDFArray>(file.Resolve(node.Get(key)));
        if (box == nullptr) {
            continue;
        }
        std::array<double, 4> values{};
        for (int32_t i = 0; i < 4; ++i) {
            const auto* number = ObjectAs<TPDFNumeric>(file.Resolve(box->ItemAt(i)));
            // Coordinates that are missing or no numbers count as 0.
            values[static_cast<size_t>(i)] = number ? number->Value() : 0;
        }
        // Absolute differences accept reversed corners. [0 0 612 792] gives 612 x 792 and passes;
        // [0 0 2 792] fails because of its width.
        const double width = std::abs(values[2] - values[0]);
        const double height = std::abs(values[3] - values[1]);
        const auto inRange = [](double side) {
            return side >= MinPageBoxSide && side <= MaxPageBoxSide;
        };
        if (!inRange(width) || !inRange(height)) {
            file.Fail(std::string(owner) + "'s " + std::string(key) + " is " + NumberText(width) +
                      " x " + NumberText(height) + " units, not 3 to 14400 a side");
        }
    }
}

void CheckPageBoxes(TArchivalInspection& file)
{
    const std::vector<TPDFDictionary*> pages = file.Reader.Pages();
    std::unordered_set<TPDFDictionary*> nodes;
    for (size_t i = 0; i < pages.size(); ++i) {
        CheckBox(file, *pages[i], "page " + std::to_string(i + 1));
        // Ancestors are checked too, since their boxes are inherited. The set checks each node
        // once across all pages and stops a Parent cycle.
        for (TPDFDictionary* node = file.DictionaryAt(pages[i], "Parent");
             node != nullptr && nodes.insert(node).second;
             node = file.DictionaryAt(node, "Parent")) {
            CheckBox(file, *node, "the page tree node " + file.NameOf(node));
        }
    }
}

void CheckNamesAndStrings(TArchivalInspection& file)
{
    file.VisitAll([&](TPDFObject& obj, int32_t number, std::string_view) {
        if (const auto* name = ObjectAs<TPDFName>(&obj);
            name != nullptr && name->Value().size() > MaxNameBytes) {
            file.Fail(ObjectText(number) + " holds a name of " +
                      std::to_string(name->Value().size()) + " bytes");
        }
        if (const auto* text = ObjectAs<TPDFString>(&obj);
            text != nullptr && text->Value().size() > MaxStringBytes) {
            file.Fail(ObjectText(number) + " holds a string of " +
                      std::to_string(text->Value().size()) + " bytes");
        }
    });
}

void CheckObjectCount(TArchivalInspection& file)
{
    const auto& offsets = file.Reader.ObjectOffsets();
    int64_t highest = 0;
    // The count and the highest number are both checked, since either can break the limit.
    for (const auto& entry : offsets) {
        highest = std::max<int64_t>(highest, entry.first);
    }
    if (static_cast<int64_t>(offsets.size()) > MaxIndirectObjects || highest > MaxIndirectObjects) {
        file.Fail(std::to_string(offsets.size()) + " indirect objects numbered up to " +
                  std::to_string(highest) + ", more than 8388607");
    }
}

// --- Fonts ---

void CheckFontsEmbedded(TArchivalInspection& file)
{
    for (TPDFDictionary* font : Fonts(file)) {
        const std::string subtype = SubtypeOf(file, font);
        // Type 0 and Type 3 fonts have no font file of their own to check.
        if (subtype == "Type0" || subtype == "Type3") {
            continue; // the descendant holds the program; Type 3 glyphs are content streams
        }
        TPDFDictionary* descriptor = file.DictionaryAt(font, "FontDescriptor");
        // Any of the three font file keys counts as embedded.
        const bool embedded = descriptor != nullptr && (descriptor->IndexOf("FontFile") >= 0 ||
                                                        descriptor->IndexOf("FontFile2") >= 0 ||
                                                        descriptor->IndexOf("FontFile3") >= 0);
        if (!embedded) {
            file.Fail(file.FontText(font) + " embeds no font program");
        }
    }
}

void CheckCidToGidMaps(TArchivalInspection& file)
{
    for (TPDFDictionary* font : Fonts(file)) {
        if (SubtypeOf(file, font) != "CIDFontType2") {
            continue;
        }
        TPDFObject* map = file.Resolve(font->Get("CIDToGIDMap"));
        const auto* name = ObjectAs<TPDFName>(map);
        // A CIDFontType2 needs its map as a stream or the name Identity; a missing entry fails.
        if (ObjectAs<TPDFStream>(map) == nullptr &&
            (name == nullptr || name->Value() != "Identity")) {
            file.Fail(file.FontText(font) + " has no /CIDToGIDMap stream or /Identity");
        }
    }
}

// The CIDFont under a Type 0 font with an Identity encoding, whose codes are two-byte CIDs;
// nullptr for other fonts.
TPDFDictionary* IdentityDescendant(TArchivalInspection& file, TPDFDictionary* font)
{
    const auto* encoding = ObjectAs<TPDFName>(file.Resolve(font->Get("Encoding")));
    auto* descendants = ObjectAs<TPDFArray>(file.Resolve(font->Get("DescendantFonts")));
    // Only a Type 0 font with an Identity-H or Identity-V encoding and a descendant array has its
    // first descendant returned.
    if (SubtypeOf(file, font) != "Type0" || encoding == nullptr ||
        (encoding->Value() != "Identity-H" && encoding->Value() != "Identity-V") ||
        descendants == nullptr) {
        return nullptr;
    }
    return ObjectAs<TPDFDictionary>(file.Resolve(descendants->ItemAt(0)));
}

void CheckNoNotdef(TArchivalInspection& file)
{
    // Failures counted per page and font, so at most MaxGlyphFailuresPerFont are listed for each.
    std::map<std::pair<int32_t, TPDFDictionary*>, size_t> reported;
    std::unordered_map<TPDFDictionary*, std::optional<std::string>> maps;
    for (const TArchivalInspection::TShownText& shown : file.ShownTexts()) {
        TPDFDictionary* descendant = shown.Font ? IdentityDescendant(file, shown.Font) : nullptr;
        if (descendant == nullptr) {
            continue;
        }
        // Each descendant's map is decoded once. nullopt means no stream, and then the glyph
        // equals the CID.
        if (!maps.contains(descendant)) {
            auto* stream = ObjectAs<TPDFStream>(file.Resolve(descendant->Get("CIDToGIDMap")));
            maps[descendant] =
                stream ? std::optional<std::string>(stream->DecodedData()) : std::nullopt;
        }
        const std::optional<std::string>& map = maps[descendant];
        // Codes are two bytes each; an odd last byte is ignored.
        for (size_t i = 0; i + 1 < shown.Codes.size(); i += 2) {
            const uint32_t cid = static_cast<uint8_t>(shown.Codes[i]) << 8 |
                                 static_cast<uint8_t>(shown.Codes[i + 1]);
            uint32_t glyph = cid;
            if (map) {
                // The map holds two bytes per CID, big-endian: CID 3 reads bytes 6 and 7. A CID
                // past the end of the map gives glyph 0.
                glyph = 2 * cid + 1 < map->size() ? static_cast<uint8_t>((*map)[2 * cid]) << 8 |
                                                        static_cast<uint8_t>((*map)[2 * cid + 1])
                                                  : 0;
            }
            if (glyph != 0) {
                continue;
            }
            size_t& count = reported[{shown.PageNumber, shown.Font}];
            // Counting continues past the limit, so later codes on that page and font are skipped.
            if (count++ < MaxGlyphFailuresPerFont) {
                file.Fail("page " + std::to_string(shown.PageNumber) + " shows CID " +
                          HexCode(cid, 4) + " of " + file.FontText(shown.Font) +
                          ", which is glyph 0 (.notdef)");
            }
        }
    }
}

bool IsValidUnicode(const std::u16string& text)
{
    // Empty text, U+0000, U+FEFF and U+FFFE are not usable Unicode.
    return !text.empty() && std::none_of(text.begin(), text.end(), [](char16_t unit) {
        return unit == 0 || unit == 0xFEFF || unit == 0xFFFE;
    });
}

void CheckUnicodeMaps(TArchivalInspection& file)
{
    for (TPDFDictionary* font : Fonts(file)) {
        const std::string subtype = SubtypeOf(file, font);
        // CIDFonts are exempt because the Type 0 font above them carries the map; every other
        // font, Type 3 included, needs one.
        if (subtype != "CIDFontType0" && subtype != "CIDFontType2" &&
            file.UnicodeMapOf(font) == nullptr) {
            file.Fail(file.FontText(font) + " has no /ToUnicode map");
        }
    }
    std::map<std::pair<int32_t, TPDFDictionary*>, size_t> reported;
    for (const TArchivalInspection::TShownText& shown : file.ShownTexts()) {
        const TUnicodeMap* map = shown.Font ? file.UnicodeMapOf(shown.Font) : nullptr;
        if (map == nullptr) {
            continue;
        }
        // Identity-encoded Type 0 text uses two-byte codes, other fonts one byte: bytes 00 41 are
        // code 0x0041 or two codes 0x00 and 0x41.
        const size_t width = IdentityDescendant(file, shown.Font) != nullptr ? 2 : 1;
        for (size_t i = 0; i + width <= shown.Codes.size(); i += width) {
            uint32_t code = 0;
            for (size_t b = 0; b < width; ++b) {
                code = code << 8 | static_cast<uint8_t>(shown.Codes[i + b]);
            }
            const std::optional<std::u16string> text = map->TextOf(code);
            // A code mapped to valid text passes; an unmapped code and one mapped to bad text are
            // reported differently.
            if (text && IsValidUnicode(*text)) {
                continue;
            }
            size_t& count = reported[{shown.PageNumber, shown.Font}];
            if (count++ < MaxGlyphFailuresPerFont) {
                file.Fail("page " + std::to_string(shown.PageNumber) + " shows code " +
                          HexCode(code, static_cast<int>(width * 2)) + " of " +
                          file.FontText(shown.Font) +
                          (text ? ", which maps to 0, U+FEFF or U+FFFE"
                                : ", which maps to no Unicode value"));
            }
        }
    }
}

// --- Actions ---

bool IsForbiddenAction(TArchivalInspection& file, TPDFObject* obj, std::string& type)
{
    // `type` is set whenever the action has an /S name, allowed or not, so the failure can name
    // it.
    auto* action = ObjectAs<TPDFDictionary>(file.Resolve(obj));
    const auto* kind = action ? ObjectAs<TPDFName>(file.Resolve(action->Get("S"))) : nullptr;
    if (kind == nullptr) {
        return false;
    }
    type = kind->Value();
    return std::find(ForbiddenActions.begin(), ForbiddenActions.end(), type) !=
           ForbiddenActions.end();
}

void CheckActions(TArchivalInspection& file)
{
    file.VisitAll([&](TPDFObject& obj, int32_t number, std::string_view key) {
        auto* dictionary = ObjectAs<TPDFDictionary>(&obj);
        if (dictionary == nullptr) {
            return;
        }
        // A forbidden action is reported under the entry that refers to it; a value that is no
        // single dictionary is not checked here.
        for (const std::string_view actionKey : {"A", "OpenAction", "Next"}) {
            std::string type;
            if (IsForbiddenAction(file, dictionary->Get(actionKey), type)) {
                file.Fail(ObjectText(number) + ": /" + std::string(actionKey) + " is a /" + type +
                          " action");
            }
        }
        std::string type;
        // A dictionary typed Action is checked itself when it is not the value of a key, that is
        // an indirect object or an array item such as one in a Next array.
        if (dictionary->TypeName() == "Action" && key.empty() &&
            IsForbiddenAction(file, dictionary, type)) {
            file.Fail(ObjectText(number) + " is a /" + type + " action");
        }
    });
    TPDFDictionary* names = file.DictionaryAt(file.Catalog(), "Names");
    // Any JavaScript name tree fails, whatever it holds.
    if (names != nullptr && names->IndexOf("JavaScript") >= 0) {
        file.Fail("the catalog's name dictionary has a /JavaScript tree");
    }
}

void CheckNoAdditionalActions(TArchivalInspection& file)
{
    file.VisitAll([&](TPDFObject& obj, int32_t number, std::string_view) {
        const auto* dictionary = ObjectAs<TPDFDictionary>(&obj);
        // Any /AA entry fails, on any dictionary.
        if (dictionary != nullptr && dictionary->IndexOf("AA") >= 0) {
            file.Fail(ObjectText(number) + " has an /AA entry");
        }
    });
}

// The clauses are those of ISO 19005-2 (kept out of the descriptions, which the report shows).
constexpr TArchivalRule Rules[] = {
    {"6.1.2", "file header", CheckHeader},
    {"6.1.2", "binary comment", CheckBinaryComment},
    {"6.1.3", "file identifier", CheckFileIdentifier},
    {"6.1.3", "encryption", CheckNoEncryption},
    {"6.1.3", "end of file", CheckEndOfFile},
    {"6.1.7.1", "stream Length", CheckStreamLengths},
    {"6.1.7.1", "external stream data", CheckNoExternalStreams},
    {"6.1.7.2", "LZW compression", CheckNoLzw},
    {"6.1.13", "page box size", CheckPageBoxes},
    {"6.1.13", "name and string length", CheckNamesAndStrings},
    {"6.1.13", "indirect object count", CheckObjectCount},
    {"6.2.3", "output intent", CheckOutputIntent},
    {"6.2.4.2", "ICCBased components", CheckIccBasedComponents},
    {"6.2.4.3", "device colour space", CheckDeviceColorSpaces},
    {"6.2.8.1", "image dictionary", CheckImages},
    {"6.2.8.3", "JPEG 2000 image", CheckJpeg2000Images},
    {"6.2.11.3.2", "CIDToGIDMap", CheckCidToGidMaps},
    {"6.2.11.4.1", "font embedding", CheckFontsEmbedded},
    {"6.2.11.7.2", "Unicode mapping", CheckUnicodeMaps, true},
    {"6.2.11.8", ".notdef glyph", CheckNoNotdef},
    {"6.5.1", "forbidden action", CheckActions},
    {"6.5.2", "additional actions", CheckNoAdditionalActions},
    {"6.6.2.1", "metadata stream", CheckMetadataStream},
    {"6.6.2.3.1", "metadata schemas", CheckSchemas},
    {"6.6.2.3.1", "Info and metadata", CheckInfoMatchesMetadata},
    {"6.6.4", "archival identification", CheckIdentification},
};

// Rules that need only the bytes; the others need the file read.
bool NeedsReader(const TArchivalRule& rule)
{
    // These three rules read only the bytes, so they run even on a file the reader cannot open.
    return rule.Check != CheckHeader && rule.Check != CheckBinaryComment &&
           rule.Check != CheckEndOfFile;
}

} // namespace

std::string_view ArchivalLevelName(TArchivalLevel level)
{
    // Any level other than U is reported as B.
    return level == TArchivalLevel::U ? "U" : "B";
}

std::span<const TArchivalRule> ArchivalRules()
{
    return Rules;
}

std::vector<TConformanceFailure> CheckArchivalConformance(std::string_view fileBytes,
                                                          TArchivalLevel level)
{
    TArchivalInspection file(fileBytes, level);
    // Rules run in table order, each after StartRule so its failures carry its clause.
    for (const TArchivalRule& rule : ArchivalRules()) {
        // Rules for level U only are skipped when checking level B.
        if (rule.UnicodeLevelOnly && level != TArchivalLevel::U) {
            continue;
        }
        if (NeedsReader(rule) && !file.Readable) {
            continue;
        }
        file.StartRule(rule);
        rule.Check(file);
    }
    if (!file.Readable) {
        // An unreadable file gets one structure failure at the end, added directly since no rule
        // is current.
        file.Failures.push_back(
            {"6.1", "file structure", "the file cannot be read: " + file.Reader.FailureReason()});
    }
    return std::move(file.Failures);
}

std::string ConformanceFailureLine(const TConformanceFailure& failure)
{
    // For example "6.1.2 file header: " followed by the detail.
    return failure.Clause + " " + failure.Rule + ": " + failure.Detail;
}

} // namespace pagewell
