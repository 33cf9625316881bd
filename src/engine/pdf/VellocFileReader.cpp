// Reading back a written file: the cross-reference table, the trailer and the objects it
// points to, through the object parser.
#include "engine/pdf/VellocFileReader.h"

#include "engine/pdf/VellocSyntax.h"

#include <algorithm>
#include <charconv>
#include <unordered_set>

namespace velloc {

namespace {

// "startxref" stands in the last bytes of the file, before "%%EOF".
constexpr size_t StartXrefSearch = 1024;
// A cross-reference line: ten digits of offset, five of generation, the kind and two bytes of
// line end.
constexpr size_t XrefLineLength = 20;
// Page trees deeper than this are not followed.
constexpr int MaxPageTreeDepth = 64;

// Answers the first position at or after `position` that is not PDF white space, or text.size()
// when only white space remains, so callers may pass the result straight to the readers below.
size_t SkipWhiteSpace(std::string_view text, size_t position)
{
    while (position < text.size() && IsPDFWhiteSpace(text[position])) {
        ++position;
    }
    return position;
}

// An unsigned decimal number at position; false when none stands there.
bool ReadUnsigned(std::string_view text, size_t& position, int64_t& value)
{
    if (position >= text.size()) {
        return false;
    }
    const char* begin = text.data() + position;
    const char* end = text.data() + text.size();
    // from_chars takes no leading white space or '+', but it does take '-', so the sign check
    // rejects negatives; an overflowing number fails through ec. On any failure `position` is left
    // where it was.
    const auto result = std::from_chars(begin, end, value);
    if (result.ec != std::errc() || value < 0) {
        return false;
    }
    position += static_cast<size_t>(result.ptr - begin);
    return true;
}

bool ReadKeyword(std::string_view text, size_t& position, std::string_view keyword)
{
    // substr throws when its start lies past the end, so that case is refused first; at exactly
    // the end the empty substring never equals a non-empty keyword.
    if (position > text.size() || text.substr(position, keyword.size()) != keyword) {
        return false;
    }
    position += keyword.size();
    return true;
}

} // namespace

TPDFFileReader::TPDFFileReader() : m_Structure(std::make_unique<TPDFStructure>())
{
    // References met while parsing resolve lazily through the table, so an object is read only
    // when something asks for it; the generation argument is ignored.
    m_Structure->OnResolveReference = [this](TPDFIndRef*, int32_t objectNumber, int32_t) {
        return Object(objectNumber);
    };
}

TPDFFileReader::~TPDFFileReader() = default;

bool TPDFFileReader::Open(std::string fileBytes)
{
    // The bytes are moved in before the view is taken, so m_Bytes points into m_OwnedBytes for as
    // long as the reader lives.
    m_OwnedBytes = std::move(fileBytes);
    return OpenView(m_OwnedBytes);
}

bool TPDFFileReader::OpenView(std::string_view fileBytes)
{
    m_Bytes = fileBytes;
    const std::string_view bytes = m_Bytes;
    if (!bytes.starts_with("%PDF-")) {
        m_FailureReason = "not a PDF file";
        return false;
    }
    // For a 5000-byte file, tail is 3976, and the last "startxref" must begin at byte 3976 or
    // later; a file of 1024 bytes or fewer is searched whole.
    const size_t tail = bytes.size() > StartXrefSearch ? bytes.size() - StartXrefSearch : 0;
    const size_t keyword = bytes.rfind("startxref");
    if (keyword == std::string_view::npos || keyword < tail) {
        m_FailureReason = "no startxref at the end of the file";
        return false;
    }
    // 9 is the length of "startxref"; the number after it is the table's offset.
    size_t position = SkipWhiteSpace(bytes, keyword + 9);
    int64_t xref = 0;
    if (!ReadUnsigned(bytes, position, xref) || static_cast<uint64_t>(xref) >= bytes.size()) {
        m_FailureReason = "the startxref offset lies outside the file";
        return false;
    }
    return readXrefTable(static_cast<size_t>(xref));
}

bool TPDFFileReader::readXrefTable(size_t position)
{
    const std::string_view bytes = m_Bytes;
    if (!ReadKeyword(bytes, position, "xref")) {
        m_FailureReason = "no cross-reference table at the startxref offset";
        return false;
    }
    // Each pass reads one subsection header "first count" and its lines, until the "trailer"
    // keyword ends the table.
    for (;;) {
        position = SkipWhiteSpace(bytes, position);
        if (ReadKeyword(bytes, position, "trailer")) {
            break;
        }
        int64_t first = 0;
        int64_t count = 0;
        if (!ReadUnsigned(bytes, position, first) ||
            !ReadUnsigned(bytes, position = SkipWhiteSpace(bytes, position), count)) {
            m_FailureReason = "damaged cross-reference table";
            return false;
        }
        position = SkipWhiteSpace(bytes, position);
        // Checked before any line is read: with 100 bytes left, at most 5 lines fit, so every
        // substr below yields a full 20-byte line.
        if (static_cast<uint64_t>(count) > (bytes.size() - position) / XrefLineLength) {
            m_FailureReason = "the cross-reference table is cut short";
            return false;
        }
        for (int64_t i = 0; i < count; ++i, position += XrefLineLength) {
            const std::string_view line = bytes.substr(position, XrefLineLength);
            size_t at = 0;
            int64_t offset = 0;
            // Index 17 is the kind letter, after ten digits, a blank, five digits and a blank.
            // Only the offset is read; the generation is not kept.
            if (!ReadUnsigned(line, at, offset) || line.size() < 18 ||
                (line[17] != 'n' && line[17] != 'f')) {
                m_FailureReason = "damaged cross-reference line";
                return false;
            }
            // Free entries are skipped, so object 0 and deleted numbers never reach m_Offsets; a
            // number listed twice keeps its last offset.
            if (line[17] == 'n') {
                m_Offsets[static_cast<int32_t>(first + i)] = offset;
            }
        }
    }
    size_t consumed = 0;
    m_Trailer =
        ObjectAs<TPDFDictionary>(m_Structure->ParseCounted(m_Bytes.substr(position), consumed));
    if (m_Trailer == nullptr) {
        m_FailureReason = "no trailer dictionary";
        return false;
    }
    // Only a single-section file is accepted: a /Prev or /XRefStm entry would point at tables this
    // reader never reads.
    if (m_Trailer->IndexOf("Prev") >= 0 || m_Trailer->IndexOf("XRefStm") >= 0) {
        m_FailureReason = "files with more than one cross-reference section are not read";
        return false;
    }
    return true;
}

TPDFObject* TPDFFileReader::Object(int32_t objectNumber)
{
    if (const auto loaded = m_Loaded.find(objectNumber); loaded != m_Loaded.end()) {
        return loaded->second;
    }
    const auto offset = m_Offsets.find(objectNumber);
    // A number already on m_Reading is answered nullptr without being cached, which ends a /Length
    // that refers back to its own object.
    if (offset == m_Offsets.end() ||
        std::find(m_Reading.begin(), m_Reading.end(), objectNumber) != m_Reading.end()) {
        return nullptr;
    }
    m_Reading.push_back(objectNumber);
    TPDFObject* obj = readObject(objectNumber, offset->second);
    m_Reading.pop_back();
    // Failed reads are cached as nullptr too, so a broken object is parsed once, not on every
    // lookup.
    m_Loaded[objectNumber] = obj;
    return obj;
}

TPDFObject* TPDFFileReader::Resolve(TPDFObject* obj)
{
    auto* reference = ObjectAs<TPDFIndRef>(obj);
    // Only one level is resolved; an object that is itself a reference comes back unresolved.
    return reference != nullptr ? Object(reference->ObjectNumber()) : obj;
}

TPDFObject* TPDFFileReader::readObject(int32_t objectNumber, int64_t offset)
{
    const std::string_view bytes = m_Bytes;
    if (offset < 0 || static_cast<uint64_t>(offset) >= bytes.size()) {
        return nullptr;
    }
    size_t position = static_cast<size_t>(offset);
    int64_t number = 0;
    int64_t generation = 0;
    // The object header must name the number asked for, so a table offset that lands on another
    // object yields nullptr. The generation is read but not compared.
    if (!ReadUnsigned(bytes, position, number) || number != objectNumber ||
        !ReadUnsigned(bytes, position = SkipWhiteSpace(bytes, position), generation)) {
        return nullptr;
    }
    position = SkipWhiteSpace(bytes, position);
    if (!ReadKeyword(bytes, position, "obj")) {
        return nullptr;
    }
    size_t consumed = 0;
    TPDFObject* obj = m_Structure->ParseCounted(bytes.substr(position), consumed);
    position += consumed;
    if (auto* dictionary = ObjectAs<TPDFDictionary>(obj)) {
        // attachStreamData may swap obj for a new stream through its last argument; when the
        // stream part is damaged the whole object is dropped.
        if (!attachStreamData(dictionary, position, obj)) {
            return nullptr;
        }
    }
    return obj;
}

// A dictionary followed by "stream" becomes a stream of /Length bytes, which must be followed
// by "endstream".
bool TPDFFileReader::attachStreamData(TPDFDictionary* dictionary, size_t position,
                                      TPDFObject*& result)
{
    const std::string_view bytes = m_Bytes;
    position = SkipWhiteSpace(bytes, position);
    // A dictionary without a following "stream" keyword stays a plain dictionary.
    if (!ReadKeyword(bytes, position, "stream")) {
        return true;
    }
    // The keyword ends with CR LF or LF; the data starts right after.
    if (bytes.substr(position, 2) == "\r\n") {
        position += 2;
    } else if (position < bytes.size() && bytes[position] == '\n') {
        ++position;
    } else {
        // A lone CR, or any other byte, after the keyword is refused.
        return false;
    }
    // /Length may be indirect; resolving it can read another object through Object, which is why
    // m_Reading exists.
    const auto* length = ObjectAs<TPDFNumeric>(Resolve(dictionary->Get("Length")));
    const int32_t declared = length != nullptr ? length->AsInteger() : -1;
    // With 50 bytes left after the line end, a /Length of 60 fails here instead of reading past
    // the file.
    if (declared < 0 || static_cast<size_t>(declared) > bytes.size() - position) {
        return false;
    }
    const auto size = static_cast<size_t>(declared);
    // The data must be followed, after optional white space, by "endstream", which catches most
    // wrong /Length values.
    size_t end = SkipWhiteSpace(bytes, position + size);
    if (!ReadKeyword(bytes, end, "endstream")) {
        return false;
    }
    // The stream is built in the reader's own structure and its data is copied out of the file
    // bytes.
    TPDFStream* stream = m_Structure->NewStream({}, false);
    stream->Dictionary()->CopyFrom(dictionary);
    stream->SetRawData(std::string(bytes.substr(position, size)));
    result = stream;
    return true;
}

std::vector<TPDFDictionary*> TPDFFileReader::Pages()
{
    std::vector<TPDFDictionary*> pages;
    // Before a successful Open there is no trailer, and the answer is an empty list.
    if (m_Trailer == nullptr) {
        return pages;
    }
    std::unordered_set<const TPDFDictionary*> visited;
    auto* catalog = ObjectAs<TPDFDictionary>(Resolve(m_Trailer->Get("Root")));
    if (catalog != nullptr) {
        collectPages(catalog->Get("Pages"), pages, visited, 0);
    }
    return pages;
}

void TPDFFileReader::collectPages(TPDFObject* node, std::vector<TPDFDictionary*>& pages,
                                  std::unordered_set<const TPDFDictionary*>& visited, int depth)
{
    auto* dictionary = ObjectAs<TPDFDictionary>(Resolve(node));
    // The visited set keeps a node listed twice, or a loop of /Kids, from being walked again; the
    // catalog's /Pages node is depth 0, so levels 0 through 64 are followed.
    if (dictionary == nullptr || depth > MaxPageTreeDepth || !visited.insert(dictionary).second) {
        return;
    }
    // A node whose type is Page is a leaf; any other dictionary is walked through its /Kids.
    if (dictionary->TypeName() == "Page") {
        pages.push_back(dictionary);
        return;
    }
    if (const auto* kids = ObjectAs<TPDFArray>(Resolve(dictionary->Get("Kids")))) {
        // Kids are visited depth first in array order, which gives the pages in document order.
        for (TPDFObject* kid : kids->Items()) {
            collectPages(kid, pages, visited, depth + 1);
        }
    }
}

} // namespace velloc
