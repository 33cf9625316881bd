/*
 * Keeps one PDF document in memory. Its structure's hooks send reference lookups and new indirect
 * objects back to the document, which numbers them and keeps a sorted index for search. The
 * trailer's /Root and /Info are made on first request. Information entries are stored as text
 * strings, and the eight standard ones are copied into the catalog's XMP packet. Changing the
 * archival level rewrites the output intent and the packet's identity. Streams registered when
 * already large are moved to a swap file made on first use. A document must be reset before
 * building, which the constructor and SetUpNewDocument both do.
 */
#include "engine/pdf/VellocDocument.h"

#include "engine/images/VellocImage.h"
#include "engine/pdf/VellocPageTree.h"
#include "engine/pdf/VellocTextLayer.h"
#include "engine/pdf/VellocXMP.h"
#include "engine/support/VellocDate.h"
#include "engine/support/VellocError.h"
#include "engine/support/VellocMD5.h"
#include "engine/support/VellocNumberText.h"
#include "engine/support/VellocText.h"

#include <algorithm>
#include <array>
#include <utility>

namespace velloc {

namespace {

// /PageMode names by mode number.
constexpr std::array<std::string_view, 6> PageModeNames = {
    "UseNone", "UseOutlines", "UseThumbs", "FullScreen", "UseOC", "UseAttachments"};

// The information entries that have a counterpart in the XMP packet.
struct TXMPSetter
{
    // Compared exactly with the name SetInfoEntry receives.
    std::string_view EntryName;
    // Called on a packet loaded just before the call; the result is written back as the whole
    // packet.
    void (TVellocXMP::*Set)(const std::u16string&);
};

// Searched in order by SetInfoEntry; a name not listed here changes only the information
// dictionary.
constexpr std::array<TXMPSetter, 8> XMPSetters = {{
    {"Title", &TVellocXMP::SetTitle},
    {"Author", &TVellocXMP::SetAuthor},
    {"Subject", &TVellocXMP::SetSubject},
    {"Keywords", &TVellocXMP::SetKeywords},
    {"Creator", &TVellocXMP::SetCreator},
    {"Producer", &TVellocXMP::SetProducer},
    {"CreationDate", &TVellocXMP::SetCreationDate},
    {"ModDate", &TVellocXMP::SetModDate},
}};

// True only for a name object of exactly that value; anything ObjectAs does not give as a name
// answers false.
bool IsName(const TPDFObject* obj, std::string_view value)
{
    const auto* name = ObjectAs<TPDFName>(obj);
    return name != nullptr && name->Value() == value;
}

// Puts the name under key unless the entry already holds a name of that value, so that
// repeated updates do not leave a new name object behind each time.
void PutName(TPDFDictionary& dictionary, std::string_view key, std::string_view value)
{
    if (!IsName(dictionary.Get(key), value)) {
        dictionary.Put(key, dictionary.Owner().NewName(std::string(value)));
    }
}

// An archival file's output intent: its colours are those of an sRGB display.
constexpr std::string_view OutputConditionText = "sRGB IEC61966-2.1";
// Indexed by archival level, so its size limits SetArchivalLevel to levels 0 to 2.
constexpr std::string_view PdfaidConformances[] = {"", "B", "U"};
// Compared with the shorter side after division by the page's user unit, not with raw points.
constexpr double SmallestArchivalBoxSide = 3;

} // namespace

// Writes the string in literal form into a scratch structure, so the count includes the same
// escapes a saved file would have, and then drops the two enclosing parentheses.
size_t InfoEntryWrittenSize(const std::u16string& value)
{
    TPDFStructure structure;
    std::string written;
    structure.NewString(EncodeTextString(value), TPDFString::LiteralForm)->WriteText(written);
    return written.size() - 2;
}

// Both sides are divided by the user unit the page tree would choose. With a unit of 1, a 2 by 500
// point page gives shorter 2 < 3, so the message names the lower limit. The sizes in the message
// are the caller's points, not units.
std::string ArchivalPageSizeProblem(double widthPt, double heightPt)
{
    const double unit = TPDFPageTree::UserUnitFor(widthPt, heightPt);
    const double shorter = std::min(widthPt, heightPt) / unit;
    const double longer = std::max(widthPt, heightPt) / unit;
    if (shorter >= SmallestArchivalBoxSide && longer <= TPDFPageTree::MaxBoxSide) {
        return {};
    }
    std::string size;
    AppendNumber(size, widthPt, 2);
    size += " by ";
    AppendNumber(size, heightPt, 2);
    return "the page would be " + size + " points, " +
           (shorter < SmallestArchivalBoxSide ? "smaller than 3 points"
                                              : "larger than the 14400 units") +
           " a side an archival (PDF/A) file allows";
}

// The structure exists before the hooks that capture this are wired, and Reset then leaves a
// trailer dictionary and a page tree without a root.
TPDFDocument::TPDFDocument() : m_Structure(std::make_unique<TPDFStructure>())
{
    connectHooks();
    Reset();
}

TPDFDocument::~TPDFDocument()
{
    // Pages and images point into the structure, so they go first.
    m_PageTree.reset();
    m_Images.clear();
    m_TextLayerFont.reset();
}

// Both hooks go through the document, so objects the structure resolves or registers share its
// numbering and index.
void TPDFDocument::connectHooks()
{
    // The generation is not compared: every object of this document has generation 0.
    m_Structure->OnResolveReference = [this](TPDFIndRef*, int32_t objectNumber,
                                             int32_t) -> TPDFObject* {
        // An unknown number resolves to nullptr rather than failing.
        const TPDFIndObj* record = FindIndirect(objectNumber);
        return record != nullptr ? record->Object() : nullptr;
    };
    m_Structure->OnRegisterIndirect = [this](TPDFObject*, TPDFObject* obj) {
        const TPDFIndObj& record = RegisterIndirect(obj);
        return TPDFIndirectIdentity{record.ObjectNumber(), record.Generation()};
    };
}

// Pages, images and the text font are released before the structure is cleared because they point
// into it. The version, units, origin, image settings, last save error and swap file are kept
// across a Reset.
void TPDFDocument::Reset()
{
    m_PageTree.reset();
    m_Images.clear();
    m_TextLayerFont.reset();
    m_IndirectObjects.clear();
    m_IndexNumbers.clear();
    m_IndexPositions.clear();
    m_HighestObjectNumber = 0;
    m_XrefEntries.clear();
    m_ProfileStreams.Clear();
    m_ArchivalLevel = 0;
    m_OutputProfile = nullptr;
    m_Structure->Clear();
    // The trailer is a direct dictionary, never registered, so it gets no object number.
    m_Trailer = m_Structure->NewDictionary();
    m_PageTree = std::make_unique<TPDFPageTree>(nullptr);
}

bool TPDFDocument::SetUpNewDocument()
{
    Reset();
    m_Version = "1.4";
    TPDFStructure& s = *m_Structure;

    TPDFDictionary* info = s.NewDictionary();
    TPDFDictionary* catalog = s.NewDictionary();
    TPDFDictionary* root = s.NewDictionary();
    TPDFDictionary* page = s.NewDictionary();
    TPDFDictionary* resources = s.NewDictionary();

    // Numbers follow call order: the root is registered here first, the page second when Kids is
    // built, then the catalog and the information dictionary.
    TPDFIndRef* rootReference = ReferenceTo(root);

    // 612 by 792 points is 8.5 by 11 inches at 72 points per inch.
    constexpr std::array<int32_t, 4> LetterBox = {0, 0, 612, 792};
    page->Put("Type", s.KeyName("Page"));
    page->Put("Parent", rootReference);
    page->Put("MediaBox", s.NewIntegerArray(LetterBox));
    page->Put("CropBox", s.NewIntegerArray(LetterBox));
    page->Put("Resources", resources);

    const std::array<TPDFObject*, 5> procSet = {s.KeyName("PDF"), s.KeyName("Text"),
                                                s.KeyName("ImageB"), s.KeyName("ImageC"),
                                                s.KeyName("ImageI")};
    resources->Put("ProcSet", s.NewArrayOf(procSet));

    root->Put("Type", s.KeyName("Pages"));
    root->Put("Count", s.NewNumber(1));
    const std::array<TPDFObject*, 1> kids = {ReferenceTo(page)};
    root->Put("Kids", s.NewArrayOf(kids));

    catalog->Put("Type", s.NewName("Catalog"));
    catalog->Put("Pages", rootReference);

    // The identifier only has to differ between documents made at different times.
    const TMD5Digest digest = MD5Digest(CurrentDaysText());
    // Both entries of /ID are the same string object, so the pair is identical.
    TPDFString* identifier =
        s.NewString(std::string(digest.begin(), digest.end()), TPDFString::HexadecimalForm);
    const std::array<TPDFObject*, 2> identifierPair = {identifier, identifier};
    TPDFArray* identifierArray = s.NewArrayOf(identifierPair);

    m_Trailer->Put("Root", ReferenceTo(catalog));
    m_Trailer->Put("Info", ReferenceTo(info));
    m_Trailer->Put("ID", identifierArray);

    // Selecting page 1 gives the first page its content stream, object 5.
    m_PageTree = std::make_unique<TPDFPageTree>(root);
    // Nothing in the setup reports failure; the result is always true.
    return true;
}

TPDFIndObj& TPDFDocument::RegisterIndirect(TPDFObject* obj)
{
    // /Size is made the first time an object is registered and then always set to one past the
    // highest number. For example, the first object gets number 1 and /Size 2.
    TPDFNumeric* size = ObjectAs<TPDFNumeric>(m_Trailer->Get("Size"));
    if (size == nullptr) {
        size = m_Structure->NewNumber(1);
        m_Trailer->Put("Size", size);
    }
    // The number is one above the highest so far, independent of the record's position in
    // m_IndirectObjects, which is what the index maps.
    const int32_t objectNumber = m_HighestObjectNumber + 1;
    const auto position = static_cast<int32_t>(m_IndirectObjects.size());
    m_IndirectObjects.push_back(std::make_unique<TPDFIndObj>(*this, objectNumber, 0, obj));
    obj->SetIndirectIdentity(objectNumber, 0);
    indexRecord(objectNumber, position);
    m_HighestObjectNumber = objectNumber;
    size->SetValue(objectNumber + 1);
    // Only data already present when the stream is registered is checked; data set afterwards is
    // not spilled here.
    if (auto* stream = ObjectAs<TPDFStream>(obj);
        stream != nullptr && stream->Data().size() >= TStreamCollector::SpillThreshold) {
        spill(*stream);
    }
    return *m_IndirectObjects.back();
}

// Creation is tried only once, so a failed attempt makes every later call answer nullptr without
// retrying.
TVellocSwapFile* TPDFDocument::SwapFile()
{
    if (!m_SwapFileTried) {
        m_SwapFileTried = true;
        m_SwapFile = TVellocSwapFile::Create();
    }
    return m_SwapFile.get();
}

// Only EVellocError is caught; other exceptions from SpillTo reach the caller.
void TPDFDocument::spill(TPDFStream& stream)
{
    TVellocSwapFile* swap = SwapFile();
    if (swap == nullptr) {
        return;
    }
    try {
        stream.SpillTo(*swap);
    } catch (const EVellocError&) {
        // A full disk only keeps the data in memory, as without a swap file.
    }
}

void TPDFDocument::indexRecord(int32_t objectNumber, int32_t position)
{
    // Equal or higher numbers take the fast append, so a repeated number lands after its equals.
    if (m_IndexNumbers.empty() || m_IndexNumbers.back() <= objectNumber) {
        m_IndexNumbers.push_back(objectNumber);
        m_IndexPositions.push_back(position);
        return;
    }
    // Records that do not arrive in number order take their sorted place.
    const auto at = std::upper_bound(m_IndexNumbers.begin(), m_IndexNumbers.end(), objectNumber);
    const auto offset = at - m_IndexNumbers.begin();
    m_IndexNumbers.insert(at, objectNumber);
    m_IndexPositions.insert(m_IndexPositions.begin() + offset, position);
}

TPDFIndRef* TPDFDocument::ReferenceTo(TPDFObject* obj)
{
    const TPDFIndObj& record = RegisterIndirect(obj);
    return m_Structure->NewReference(record.ObjectNumber(), record.Generation());
}

TPDFTextLayerFont& TPDFDocument::TextLayerFont()
{
    if (!m_TextLayerFont) {
        m_TextLayerFont = std::make_unique<TPDFTextLayerFont>(*this);
    }
    return *m_TextLayerFont;
}

// Binary search over the sorted numbers; lower_bound finds the first record when a number occurs
// more than once.
TPDFIndObj* TPDFDocument::FindIndirect(int32_t objectNumber) const
{
    const auto at = std::lower_bound(m_IndexNumbers.begin(), m_IndexNumbers.end(), objectNumber);
    if (at == m_IndexNumbers.end() || *at != objectNumber) {
        return nullptr;
    }
    return m_IndirectObjects[m_IndexPositions[at - m_IndexNumbers.begin()]].get();
}

// When the entry is missing or is not a dictionary, a newly registered empty dictionary replaces
// it.
TPDFDictionary* TPDFDocument::trailerDictionary(std::string_view key)
{
    if (auto* dictionary = ObjectAs<TPDFDictionary>(m_Trailer->Get(key, true))) {
        return dictionary;
    }
    TPDFDictionary* dictionary = m_Structure->NewDictionary();
    m_Trailer->Put(key, ReferenceTo(dictionary));
    return dictionary;
}

TPDFDictionary* TPDFDocument::GetCatalog()
{
    return trailerDictionary("Root");
}

TPDFDictionary* TPDFDocument::GetInfo()
{
    return trailerDictionary("Info");
}

// An existing string keeps its object and gets the new bytes. An existing stream is emptied and
// then replaced by a literal string.
void TPDFDocument::SetInfoEntry(std::string_view name, const std::u16string& value)
{
    std::string bytes = EncodeTextString(value);
    TPDFDictionary* info = GetInfo();
    TPDFObject* existing = info->Get(name, true);
    if (auto* text = ObjectAs<TPDFString>(existing)) {
        text->SetValue(std::move(bytes));
    } else {
        if (auto* stream = ObjectAs<TPDFStream>(existing)) {
            stream->SetRawData({});
        }
        info->Put(name, m_Structure->NewString(std::move(bytes), TPDFString::LiteralForm));
    }

    const auto setter = std::find_if(XMPSetters.begin(), XMPSetters.end(),
                                     [name](const TXMPSetter& s) { return s.EntryName == name; });
    if (setter == XMPSetters.end()) {
        return;
    }
    // Every standard entry rewrites the whole metadata packet: load, change one property, store.
    TVellocXMP xmp;
    loadMetadata(xmp);
    (xmp.*(setter->Set))(value);
    SetMetadata(xmp.PacketText());
}

void TPDFDocument::loadMetadata(TVellocXMP& xmp)
{
    xmp.LoadPacket(GetMetadata());
    xmp.SetOrderedAuthors(m_ArchivalLevel > 0);
}

// An unchanged level answers true without touching the catalog or the packet.
bool TPDFDocument::SetArchivalLevel(int32_t level)
{
    if (level < 0 || level >= static_cast<int32_t>(std::size(PdfaidConformances))) {
        return false;
    }
    if (level == m_ArchivalLevel) {
        return true;
    }
    // Set before loadMetadata, because that reads the level to decide how authors are shaped.
    m_ArchivalLevel = level;
    setOutputIntent(level > 0);
    TVellocXMP xmp;
    loadMetadata(xmp);
    xmp.SetArchivalIdentity(level > 0 ? 2 : 0, PdfaidConformances[level]);
    // The authors take the shape the level wants.
    xmp.SetAuthor(GetInfoEntry("Author"));
    SetMetadata(xmp.PacketText());
    return true;
}

void TPDFDocument::setOutputIntent(bool archival)
{
    TPDFDictionary* catalog = GetCatalog();
    // Old intents always go, so level 0 leaves the catalog without /OutputIntents.
    catalog->Remove("OutputIntents");
    if (!archival) {
        return;
    }
    TPDFStructure& s = *m_Structure;
    // The profile stream is made and registered once and reused when the level is turned on again.
    // A reference is then built from its own number.
    if (m_OutputProfile == nullptr) {
        m_OutputProfile = s.NewStream({}, false);
        m_OutputProfile->Dictionary()->Put("N", s.NewNumber(3));
        m_OutputProfile->SetData(StandardRGBProfile(), true);
        RegisterIndirect(m_OutputProfile);
    }
    const std::string condition(OutputConditionText);
    // The intent is a direct dictionary inside the array, not an indirect object.
    TPDFDictionary* intent = s.NewDictionary();
    intent->Put("Type", s.NewName("OutputIntent"));
    intent->Put("S", s.NewName("GTS_PDFA1"));
    intent->Put("OutputConditionIdentifier", s.NewString(condition, TPDFString::LiteralForm));
    intent->Put("Info", s.NewString(condition, TPDFString::LiteralForm));
    intent->Put("DestOutputProfile",
                s.NewReference(m_OutputProfile->ObjectNumber(), m_OutputProfile->Generation()));
    const std::array<TPDFObject*, 1> intents = {intent};
    catalog->Put("OutputIntents", s.NewArrayOf(intents));
}

std::u16string TPDFDocument::GetInfoEntry(std::string_view name)
{
    // A stream value is also accepted and decoded from its data, matching what SetInfoEntry can
    // replace.
    const TPDFObject* entry = GetInfo()->Get(name, true);
    if (const auto* text = ObjectAs<TPDFString>(entry)) {
        return DecodeTextString(text->Value());
    }
    if (const auto* stream = ObjectAs<TPDFStream>(entry)) {
        return DecodeTextString(stream->DecodedData());
    }
    return {};
}

bool TPDFDocument::SetPageMode(int32_t mode)
{
    if (mode < 0 || mode >= static_cast<int32_t>(PageModeNames.size())) {
        return false;
    }
    TPDFDictionary* catalog = GetCatalog();
    catalog->Remove("PageMode");
    // For example, mode 3 stores /FullScreen.
    catalog->Put("PageMode", m_Structure->NewName(std::string(PageModeNames[mode])));
    return true;
}

std::string TPDFDocument::GetMetadata()
{
    const auto* stream = ObjectAs<TPDFStream>(GetCatalog()->Get("Metadata", true));
    if (stream == nullptr) {
        return {};
    }
    const TPDFDictionary& dictionary = *stream->Dictionary();
    // Either spelling of the subtype key is accepted, but /Type must be Metadata, or the packet
    // counts as absent.
    const bool isXml = IsName(dictionary.Get("Subtype", true), "XML") ||
                       IsName(dictionary.Get("SubType", true), "XML");
    if (dictionary.TypeName() != "Metadata" || !isXml) {
        return {};
    }
    return stream->DecodedData();
}

void TPDFDocument::SetMetadata(const std::string& packet)
{
    TPDFDictionary* catalog = GetCatalog();
    auto* stream = ObjectAs<TPDFStream>(catalog->Get("Metadata", true));
    if (stream == nullptr) {
        stream = m_Structure->NewStream({}, false);
        catalog->Put("Metadata", ReferenceTo(stream));
    }
    // PutName keeps name objects that already match, so repeated saves add no new name objects.
    PutName(*stream->Dictionary(), "Type", "Metadata");
    PutName(*stream->Dictionary(), "Subtype", "XML");
    // Readers look for the packet in plain text, so the metadata stream is never compressed.
    stream->SetData(packet, false);
}

int32_t TPDFDocument::PageCount()
{
    return m_PageTree->PageCount();
}

TPDFImage* TPDFDocument::ImageAt(int32_t index) const
{
    // Bounds are checked against ImageCount, so negative or past-end indices give nullptr.
    if (index < 0 || index >= ImageCount()) {
        return nullptr;
    }
    return m_Images[static_cast<size_t>(index)].get();
}

// The returned reference stays valid until Reset or destruction clears m_Images.
TPDFImage& TPDFDocument::AdoptImage(std::unique_ptr<TPDFImage> image)
{
    m_Images.push_back(std::move(image));
    return *m_Images.back();
}

} // namespace velloc
