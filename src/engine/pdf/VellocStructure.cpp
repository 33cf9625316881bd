/*
 * Implements the PDF object model: every object is made by a TPDFStructure factory, which keeps
 * ownership in a creation-ordered list and hands back a raw pointer, while arrays, dictionaries
 * and streams hold plain pointers to other objects of the same structure. Text is produced by
 * WriteText recursing through containers, and a nesting guard sharing a depth counter on the
 * structure stops cycles and runaway depth. Key names whose values appear in a fixed list share
 * one name object per structure through m_FirstSharedName. Releasing an object succeeds only when
 * no registered object points at it directly. References resolve only through the structure's
 * OnResolveReference hook.
 */
#include "engine/pdf/VellocStructure.h"

#include "engine/support/VellocError.h"
#include "engine/support/VellocNumberText.h"
#include "engine/support/VellocZlib.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_set>

namespace velloc {

namespace {

// Key names of which each structure keeps one object for all dictionaries. A value is shared
// when "[" + value + "]" occurs in this text, so runs of neighbours such as "Type][Subtype"
// count too.
constexpr std::string_view SharedKeyNameList =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents]"
    "[BaseFont][PDF][Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1]"
    "[TrueType][WinAnsiEncoding][Filter][FlateDecode][Annot][URI][Goto][XYZ][Vlcn][Velloc]";

// Every value v for which "[" + v + "]" occurs in the list: each span from just after one '['
// to just before a later ']'.
const std::unordered_set<std::string_view>& SharedKeyValues()
{
    // Built once, on first use, by a function-local static. For "[Type][Subtype]" the spans are
    // "Type", "Subtype" and "Type][Subtype".
    static const std::unordered_set<std::string_view> values = [] {
        std::unordered_set<std::string_view> spans;
        for (size_t open = 0; open < SharedKeyNameList.size(); ++open) {
            if (SharedKeyNameList[open] != '[') {
                continue;
            }
            // Every later ']' closes a span, not only the nearest one, which is what makes runs of
            // neighbours count.
            for (size_t close = open + 1; close < SharedKeyNameList.size(); ++close) {
                if (SharedKeyNameList[close] == ']') {
                    spans.insert(SharedKeyNameList.substr(open + 1, close - open - 1));
                }
            }
        }
        return spans;
    }();
    return values;
}

bool IsSharedKeyValue(std::string_view value)
{
    // A value at least as long as the whole list text cannot be a span of it, so the size test
    // alone rejects it without hashing.
    return value.size() < SharedKeyNameList.size() && SharedKeyValues().contains(value);
}

constexpr char UpperHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& out, unsigned char byte)
{
    // High nibble first: byte 0xA7 appends "A7".
    out += UpperHexDigits[byte >> 4];
    out += UpperHexDigits[byte & 0x0F];
}

// Bytes a name writes as "#XX": control bytes and space, DEL and above, and the delimiters
// that would end or confuse the name.
constexpr std::array<bool, 256> NameEscapes = [] {
    std::array<bool, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        // Everything from 0 through space (32), and DEL (127) upward, is escaped; so "A B" writes
        // as "/A#20B".
        table[byte] = byte <= 32 || byte >= 127;
    }
    // '#' is in this set, so a literal '#' becomes "#23" and cannot be mistaken for the start of
    // an escape.
    for (const char c : std::string_view("/()#%[]{}<>")) {
        table[static_cast<unsigned char>(c)] = true;
    }
    return table;
}();

void AppendInteger(std::string& out, int64_t value)
{
    // 24 characters hold any int64_t: at most 19 digits plus a sign.
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// Grows a vector geometrically, so that repeated small reservations stay amortised O(1).
template <class T> void ReserveAhead(std::vector<T>& items, size_t count)
{
    // With size 10, capacity 10 and count 3, this reserves max(13, 20) = 20, so the next few small
    // requests need no reallocation.
    if (items.capacity() - items.size() < count) {
        items.reserve(std::max(items.size() + count, items.capacity() * 2));
    }
}

[[noreturn]] void ThrowNesting()
{
    throw EVellocError(TVellocErrorCode::ObjectNesting,
                       "object nests too deeply or contains itself");
}

} // namespace

// Marks a container as being visited for as long as it lives; refuses to enter a container
// that is already being visited (a cycle) or that lies too deep.
class TPDFNestingGuard
{
  public:
    explicit TPDFNestingGuard(const TPDFObject& obj) : m_Object(obj), m_Structure(obj.Owner())
    {
        // When the object is already being visited or the depth has reached MaxWriteDepth, nothing
        // is marked and Entered stays false, so the destructor has nothing to undo.
        if (obj.m_Visiting || m_Structure.m_NestingDepth >= MaxWriteDepth) {
            return;
        }
        obj.m_Visiting = true;
        // The depth counter lives on the owning structure, so it counts every container currently
        // open across the whole recursion, not just this one.
        ++m_Structure.m_NestingDepth;
        m_Entered = true;
    }
    ~TPDFNestingGuard()
    {
        if (m_Entered) {
            m_Object.m_Visiting = false;
            --m_Structure.m_NestingDepth;
        }
    }
    TPDFNestingGuard(const TPDFNestingGuard&) = delete;
    TPDFNestingGuard& operator=(const TPDFNestingGuard&) = delete;

    bool Entered() const { return m_Entered; }

  private:
    const TPDFObject& m_Object;
    TPDFStructure& m_Structure;
    bool m_Entered = false;
};

// ---- TPDFObject ----

void TPDFObject::SetIndirectIdentity(int32_t objectNumber, int32_t generation)
{
    m_IsIndirect = true;
    m_ObjectNumber = objectNumber;
    m_Generation = generation;
}

std::string TPDFObject::Text() const
{
    std::string text;
    WriteText(text);
    return text;
}

void TPDFObject::Release()
{
    // A container would first ask the same of its children, but while it is registered and
    // holds them, ReleaseObject refuses every child; skipping that walk gives the same result
    // and cannot loop on a container that holds itself.
    Owner().ReleaseObject(this);
}

// Scalars hold no references, so the base version leaves numbers unchanged.
void TPDFObject::Renumber(int32_t /*delta*/) {}

bool TPDFObject::RefersTo(const TPDFObject* /*obj*/) const
{
    // Scalars hold no other objects, so nothing can be kept alive by them.
    return false;
}

// ---- scalars ----

void TPDFNull::WriteText(std::string& out) const
{
    out += "null";
}

void TPDFBoolean::WriteText(std::string& out) const
{
    out += m_Value ? "true" : "false";
}

int32_t TPDFNumeric::AsInteger() const
{
    // Rounds half to even, then clamps to the int32 range: 2.5 gives 2, 3.5 gives 4, and 1e12
    // gives the largest int32.
    return ClampToInt32(RoundHalfEven(m_Value));
}

void TPDFNumeric::WriteText(std::string& out) const
{
    // The digit count comes from the owning structure, so every number of one structure writes
    // with the same precision.
    AppendNumber(out, m_Value, Owner().Precision());
}

void AppendNameText(std::string& out, std::string_view value)
{
    out += '/';
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (NameEscapes[byte]) {
            out += '#';
            AppendHexByte(out, byte);
        } else {
            out += c;
        }
    }
}

void TPDFName::WriteText(std::string& out) const
{
    AppendNameText(out, m_Value);
}

void TPDFString::WriteText(std::string& out) const
{
    // Hex form writes each byte as two uppercase digits, so the bytes "\x01A" become "<0141>".
    if (m_HexForm == HexadecimalForm) {
        out += '<';
        for (const char c : m_Value) {
            AppendHexByte(out, static_cast<unsigned char>(c));
        }
        out += '>';
        return;
    }
    if (m_HexForm != LiteralForm) {
        return;
    }
    out += '(';
    for (const char c : m_Value) {
        // Backspace, tab, newline, form feed and carriage return become two-character escapes;
        // parentheses and backslash get a backslash in front so they cannot end the string early.
        // Other bytes are copied unchanged.
        switch (c) {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '(':
        case ')':
        case '\\':
            out += '\\';
            out += c;
            break;
        default:
            out += c;
        }
    }
    out += ')';
}

TPDFObject* TPDFIndRef::Resolve()
{
    auto& hook = Owner().OnResolveReference;
    // With no hook installed, every reference resolves to null.
    return hook ? hook(this, m_ObjectNumber, m_Generation) : nullptr;
}

void TPDFIndRef::WriteText(std::string& out) const
{
    AppendInteger(out, m_ObjectNumber);
    out += ' ';
    AppendInteger(out, m_Generation);
    out += " R";
}

void TPDFIndRef::Renumber(int32_t delta)
{
    // Only the object number shifts; with delta 10, "5 0 R" becomes "15 0 R" and the generation
    // stays.
    m_ObjectNumber += delta;
}

// ---- TPDFArray ----

TPDFObject* TPDFArray::ItemAt(int32_t index) const
{
    // Any index outside 0..Count()-1 gives null rather than failing.
    return index >= 0 && index < Count() ? m_Items[static_cast<size_t>(index)] : nullptr;
}

void TPDFArray::Add(TPDFObject* obj)
{
    m_Items.push_back(obj);
}

void TPDFArray::Insert(int32_t index, TPDFObject* obj)
{
    // An index equal to Count() appends; any other out-of-range index is ignored silently.
    if (index >= 0 && index <= Count()) {
        m_Items.insert(m_Items.begin() + index, obj);
    }
}

void TPDFArray::Replace(int32_t index, TPDFObject* obj)
{
    if (index >= 0 && index < Count()) {
        m_Items[static_cast<size_t>(index)] = obj;
    }
}

void TPDFArray::Reserve(int32_t count)
{
    // Zero and negative counts are ignored, so the cast to size_t never wraps.
    if (count > 0) {
        ReserveAhead(m_Items, static_cast<size_t>(count));
    }
}

void TPDFArray::WriteText(std::string& out) const
{
    // A line break goes in once a line of the array passes this many characters.
    constexpr size_t LineWidth = 80;
    // The guard unmarks the array on return or on a throw, so an array reached twice through
    // separate paths, not through itself, still writes both times.
    const TPDFNestingGuard guard(*this);
    if (!guard.Entered()) {
        ThrowNesting();
    }
    size_t lineStart = out.size();
    // lineStart is taken before "[ ", so the bracket counts toward the first line's width.
    out += "[ ";
    for (const TPDFObject* item : m_Items) {
        // A null slot writes nothing, but it still gets its separating space below.
        if (item) {
            item->WriteText(out);
        }
        // A nested dictionary already ends its text with a newline, so no trailing space is added
        // after it.
        if (out.back() != '\n') {
            out += ' ';
        }
        // The break comes only after a whole item has been written, so an item is never split; a
        // single item longer than 80 characters stays whole on its own line.
        if (out.size() - lineStart > LineWidth) {
            out += '\n';
            lineStart = out.size();
        }
    }
    out += ']';
}

void TPDFArray::Renumber(int32_t delta)
{
    const TPDFNestingGuard guard(*this);
    if (!guard.Entered()) {
        // Unlike writing, a cycle or excess depth here just stops descending, with no error.
        return;
    }
    for (TPDFObject* item : m_Items) {
        if (item) {
            item->Renumber(delta);
        }
    }
}

bool TPDFArray::RefersTo(const TPDFObject* obj) const
{
    // Only direct items are compared, by pointer; ReleaseObject asks every registered object, so
    // deeper holders are asked on their own.
    return std::find(m_Items.begin(), m_Items.end(), obj) != m_Items.end();
}

// ---- TPDFDictionary ----

void TPDFDictionary::Put(std::string_view key, TPDFObject* value)
{
    // Checked here as well as in PutEntry, so a self-insert does not create a key name first.
    if (value != this) {
        PutEntry(Owner().KeyName(key), value);
    }
}

void TPDFDictionary::PutEntry(TPDFName* key, TPDFObject* value)
{
    if (!key || value == this) {
        return;
    }
    const int32_t index = IndexOf(key->Value());
    if (index >= 0) {
        // Replacing a key keeps its place, while new keys go at the end, so entries write in
        // first-insertion order.
        m_Entries[static_cast<size_t>(index)] = {key, value};
    } else {
        m_Entries.push_back({key, value});
    }
}

int32_t TPDFDictionary::IndexOf(std::string_view key) const
{
    for (size_t i = 0; i < m_Entries.size(); ++i) {
        // Keys match by their text, not by pointer, so a shared key name and a separate name
        // object with the same value find the same entry.
        if (m_Entries[i].Key->Value() == key) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

TPDFObject* TPDFDictionary::Get(std::string_view key, bool resolve) const
{
    const int32_t index = IndexOf(key);
    if (index < 0) {
        return nullptr;
    }
    TPDFObject* value = m_Entries[static_cast<size_t>(index)].Value;
    if (resolve) {
        // Only one level is followed: a reference that resolves to another reference is returned
        // as it is.
        if (auto* reference = ObjectAs<TPDFIndRef>(value)) {
            return reference->Resolve();
        }
    }
    return value;
}

int32_t TPDFDictionary::GetInteger(std::string_view key, int32_t defaultValue) const
{
    const auto* number = ObjectAs<TPDFNumeric>(Get(key, true));
    // A missing key or a value that is not a number gives defaultValue; a reference is resolved
    // before the check.
    return number ? number->AsInteger() : defaultValue;
}

std::string TPDFDictionary::TypeName() const
{
    const auto* name = ObjectAs<TPDFName>(Get("Type"));
    // A Type that is missing or is not a name gives an empty string.
    return name ? name->Value() : std::string();
}

void TPDFDictionary::Remove(std::string_view key)
{
    const int32_t index = IndexOf(key);
    if (index >= 0) {
        m_Entries.erase(m_Entries.begin() + index);
    }
}

const TPDFDictionaryEntry* TPDFDictionary::EntryAt(int32_t index) const
{
    return index >= 0 && index < Count() ? &m_Entries[static_cast<size_t>(index)] : nullptr;
}

void TPDFDictionary::CopyFrom(const TPDFDictionary* other)
{
    if (!other || other == this) {
        return;
    }
    // Within one structure the entry list is copied, so both dictionaries point at the same key
    // and value objects afterwards.
    if (&other->Owner() == &Owner()) {
        m_Entries = other->m_Entries;
        return;
    }
    // Across structures the other dictionary goes through its text and is parsed by this
    // structure; if that yields no dictionary, this one stays unchanged.
    if (const auto* parsed = ObjectAs<TPDFDictionary>(Owner().Parse(other->Text()))) {
        m_Entries = parsed->m_Entries;
    }
}

void TPDFDictionary::WriteText(std::string& out) const
{
    const TPDFNestingGuard guard(*this);
    if (!guard.Entered()) {
        ThrowNesting();
    }
    out += "<<\n";
    for (const TPDFDictionaryEntry& entry : m_Entries) {
        const size_t entryStart = out.size();
        // Guards inside nested WriteText calls are destroyed while the exception unwinds, so
        // visiting marks and the depth counter are already restored when the catch runs.
        try {
            if (entry.Key) {
                entry.Key->WriteText(out);
            }
            out += ' ';
            if (entry.Value) {
                entry.Value->WriteText(out);
            }
        } catch (const std::exception&) {
            // One entry that cannot be written must not cost the whole dictionary.
            out.resize(entryStart);
            // The entry is replaced by a PDF comment line; a cycle found below a dictionary
            // therefore ends here instead of failing the whole write.
            out += "% bug \n";
            continue;
        }
        // Entries end with a newline unless the value's text already did, such as a nested
        // dictionary's ">>\n".
        if (out.back() != '\n') {
            out += '\n';
        }
    }
    out += ">>\n";
}

void TPDFDictionary::Renumber(int32_t delta)
{
    const TPDFNestingGuard guard(*this);
    if (!guard.Entered()) {
        return;
    }
    for (const TPDFDictionaryEntry& entry : m_Entries) {
        if (entry.Value) {
            // Keys are names and hold no object numbers, so only values are visited.
            entry.Value->Renumber(delta);
        }
    }
}

bool TPDFDictionary::RefersTo(const TPDFObject* obj) const
{
    return std::any_of(m_Entries.begin(), m_Entries.end(), [obj](const TPDFDictionaryEntry& e) {
        return e.Key == obj || e.Value == obj;
    });
}

// ---- TPDFStream ----

void TPDFStream::SetRawData(std::string data)
{
    // Dropping any spilled copy first means this in-memory data is what WriteText will emit.
    m_Spilled.reset();
    // A move would keep the old buffer when the new data is short enough to live inside the
    // string; swapped, it goes with the argument.
    m_Data.swap(data);
    // Length always tracks the size of the raw, possibly compressed, bytes that are written
    // between stream and StreamTail.
    setLength(m_Data.size());
}

void TPDFStream::SetRawBytes(TStreamBytes bytes)
{
    if (!bytes.IsSpilled()) {
        SetRawData(bytes.TakeMemory());
        return;
    }
    // Swapping with an empty string frees the in-memory buffer's capacity, which clear() would
    // keep.
    std::string().swap(m_Data);
    m_Spilled = bytes.TakeSpilled();
    setLength(m_Spilled->Size());
}

void TPDFStream::SpillTo(TVellocSwapFile& swap)
{
    // Nothing happens when the data is already spilled or empty.
    if (m_Spilled || m_Data.empty()) {
        return;
    }
    TStreamCollector collector(&swap);
    // The data is fed in SliceSize pieces, so the collector never receives one huge block.
    for (size_t done = 0; done < m_Data.size(); done += TSpilledBytes::SliceSize) {
        collector.Append(std::string_view(m_Data).substr(done, TSpilledBytes::SliceSize));
    }
    TStreamBytes bytes = collector.Finish();
    // If the collector kept the bytes in memory, m_Data is left as it was and the stream stays
    // unspilled.
    if (bytes.IsSpilled()) {
        std::string().swap(m_Data);
        m_Spilled = bytes.TakeSpilled();
    }
}

void TPDFStream::setLength(uint64_t length)
{
    // Length is stored as a PDF number, which holds a double; an existing Length object is updated
    // in place rather than replaced.
    const auto value = static_cast<double>(length);
    if (auto* number = ObjectAs<TPDFNumeric>(m_Dictionary->Get("Length"))) {
        number->SetValue(value);
    } else {
        m_Dictionary->Put("Length", Owner().NewNumber(value));
    }
}

void TPDFStream::SetData(std::string_view data, bool compress)
{
    // Deflated or not, the stored bytes are what Length and WriteText use.
    SetRawData(compress ? ZlibDeflate(data) : std::string(data));
    m_Dictionary->Remove("Filter");
    // Parameters of the filter that is gone would garble the new data when read.
    m_Dictionary->Remove("DecodeParms");
    m_Dictionary->Remove("DP");
    if (compress) {
        // Only compressed data gets a Filter, so uncompressed data is left with no Filter entry at
        // all.
        m_Dictionary->Put("Filter", Owner().NewName("FlateDecode"));
    }
}

void TPDFStream::WriteHead(std::string& out) const
{
    m_Dictionary->WriteText(out);
    out += "stream\n";
}

void TPDFStream::WriteText(std::string& out) const
{
    WriteHead(out);
    if (m_Spilled) {
        // Spilled data is appended one slice at a time, in order.
        m_Spilled->ForEachSlice([&](std::string_view slice) { out += slice; });
    } else {
        out += m_Data;
    }
    out += StreamTail;
}

void TPDFStream::Renumber(int32_t delta)
{
    // References live only in the dictionary; the raw bytes are not scanned.
    m_Dictionary->Renumber(delta);
}

bool TPDFStream::RefersTo(const TPDFObject* obj) const
{
    // The stream holds its dictionary too: releasing it would leave the stream dangling.
    return obj == m_Dictionary || m_Dictionary->RefersTo(obj);
}

// ---- TPDFStructure ----

TPDFStructure::TPDFStructure()
{
    // Clear puts the fresh structure in the same state it has after any later Clear call.
    Clear();
}

TPDFStructure::~TPDFStructure()
{
    Clear();
}

TPDFIndirectIdentity TPDFStructure::RegisterIndirect(TPDFObject* sender, TPDFObject* obj)
{
    // With no hook installed, a default-constructed identity is returned.
    return OnRegisterIndirect ? OnRegisterIndirect(sender, obj) : TPDFIndirectIdentity{};
}

template <class T> T* TPDFStructure::adopt(std::unique_ptr<T> obj)
{
    // The raw pointer stays valid until the object is released or the structure is cleared; its
    // place in m_Objects records creation order.
    T* raw = obj.get();
    m_Objects.push_back(std::move(obj));
    return raw;
}

TPDFNull* TPDFStructure::NewNull()
{
    return adopt(std::make_unique<TPDFNull>(TPDFObject::TKey(), *this));
}

TPDFBoolean* TPDFStructure::NewBoolean(bool value)
{
    return adopt(std::make_unique<TPDFBoolean>(TPDFObject::TKey(), *this, value));
}

TPDFNumeric* TPDFStructure::NewNumber(double value)
{
    return adopt(std::make_unique<TPDFNumeric>(TPDFObject::TKey(), *this, value));
}

TPDFName* TPDFStructure::NewName(std::string value)
{
    TPDFName* name = adopt(std::make_unique<TPDFName>(TPDFObject::TKey(), *this, std::move(value)));
    // Only the first name made with a given shared value is indexed; later ones are not.
    indexName(name);
    return name;
}

TPDFName* TPDFStructure::KeyName(std::string_view value)
{
    TPDFName* name = nullptr;
    // A shared value reuses the first name made with it, if one still exists.
    if (IsSharedKeyValue(value)) {
        const auto found = m_FirstSharedName.find(value);
        if (found != m_FirstSharedName.end()) {
            name = found->second;
        }
    }
    if (!name) {
        name = NewName(std::string(value));
    }
    // Once marked, the name can never be released, even if it was first made through NewName.
    name->m_IsKeyName = true;
    return name;
}

TPDFString* TPDFStructure::NewString(std::string bytes, uint8_t hexForm)
{
    return adopt(
        std::make_unique<TPDFString>(TPDFObject::TKey(), *this, std::move(bytes), hexForm));
}

TPDFIndRef* TPDFStructure::NewReference(int32_t objectNumber, int32_t generation)
{
    return adopt(std::make_unique<TPDFIndRef>(TPDFObject::TKey(), *this, objectNumber, generation));
}

TPDFDictionary* TPDFStructure::NewDictionary()
{
    return adopt(std::make_unique<TPDFDictionary>(TPDFObject::TKey(), *this));
}

TPDFArray* TPDFStructure::NewArray()
{
    return adopt(std::make_unique<TPDFArray>(TPDFObject::TKey(), *this));
}

TPDFArray* TPDFStructure::NewArrayOf(std::span<TPDFObject* const> items)
{
    TPDFArray* array = NewArray();
    // Counts beyond int32 range become negative on the cast and then reserve nothing; the adds
    // still succeed.
    array->Reserve(static_cast<int32_t>(items.size()));
    for (TPDFObject* item : items) {
        array->Add(item);
    }
    return array;
}

TPDFArray* TPDFStructure::NewIntegerArray(std::span<const int32_t> values)
{
    TPDFArray* array = NewArray();
    array->Reserve(static_cast<int32_t>(values.size()));
    for (const int32_t value : values) {
        array->Add(NewNumber(value));
    }
    return array;
}

TPDFArray* TPDFStructure::NewRealArray(std::span<const double> values)
{
    TPDFArray* array = NewArray();
    array->Reserve(static_cast<int32_t>(values.size()));
    for (const double value : values) {
        array->Add(NewNumber(value));
    }
    return array;
}

TPDFStream* TPDFStructure::NewStream(std::string_view data, bool compress)
{
    // The dictionary is registered first, as the stream makes it while being constructed.
    TPDFDictionary* dictionary = NewDictionary();
    TPDFStream* stream = adopt(std::make_unique<TPDFStream>(TPDFObject::TKey(), *this, dictionary));
    stream->SetData(data, compress);
    return stream;
}

void TPDFStructure::indexName(TPDFName* name)
{
    if (IsSharedKeyValue(name->Value())) {
        // try_emplace keeps an existing entry, so the earliest-made name of a value stays indexed.
        m_FirstSharedName.try_emplace(name->Value(), name);
    }
}

void TPDFStructure::unindexName(const TPDFName* name, size_t registryIndex)
{
    const auto found = m_FirstSharedName.find(name->Value());
    // Nothing changes when this name is not the one indexed for its value.
    if (found == m_FirstSharedName.end() || found->second != name) {
        return;
    }
    m_FirstSharedName.erase(found);
    // The next name of the same value in creation order takes its place.
    for (size_t i = registryIndex + 1; i < m_Objects.size(); ++i) {
        auto* other = ObjectAs<TPDFName>(m_Objects[i].get());
        if (other && other->Value() == name->Value()) {
            m_FirstSharedName.emplace(other->Value(), other);
            return;
        }
    }
}

bool TPDFStructure::ReleaseObject(TPDFObject* obj)
{
    if (!obj) {
        return false;
    }
    // Objects about to be released were usually made last, so search from the end.
    auto position = std::find_if(m_Objects.rbegin(), m_Objects.rend(),
                                 [obj](const auto& owned) { return owned.get() == obj; });
    if (position == m_Objects.rend()) {
        return false;
    }
    const auto* name = obj->As<TPDFName>();
    // Key names may be shared by many dictionaries, so they are never released.
    if (name && name->IsKeyName()) {
        return false;
    }
    for (const auto& owned : m_Objects) {
        // A container that holds itself refers to obj as well, so it is never released here
        // either.
        if (owned->RefersTo(obj)) {
            return false;
        }
    }
    // Turns the reverse iterator into a forward index: with 5 objects and a match at the last one,
    // rend - rbegin - 1 = 4.
    const auto index = static_cast<size_t>(m_Objects.rend() - position - 1);
    if (name) {
        unindexName(name, index);
    }
    // The object is moved out first, so its destructor runs only after the erase has finished and
    // the list is consistent again.
    std::unique_ptr<TPDFObject> doomed = std::move(m_Objects[index]);
    m_Objects.erase(m_Objects.begin() + static_cast<ptrdiff_t>(index));
    return true;
}

void TPDFStructure::Reserve(int32_t count)
{
    if (count > 0) {
        ReserveAhead(m_Objects, static_cast<size_t>(count));
    }
}

void TPDFStructure::Clear()
{
    m_FirstSharedName.clear();
    // Free in creation order; object destructors never touch other objects.
    for (auto& owned : m_Objects) {
        owned.reset();
    }
    // Swapping with an empty vector releases the list's capacity, not only its elements.
    std::vector<std::unique_ptr<TPDFObject>>().swap(m_Objects);
    m_Precision = PDFNumberPrecision;
    // Resets depth so that a write stopped partway cannot leave later writes blocked.
    m_NestingDepth = 0;
}

TPDFObject* TPDFStructure::ObjectAt(size_t index) const
{
    // Indexes follow creation order; an index past the end gives null.
    return index < m_Objects.size() ? m_Objects[index].get() : nullptr;
}

} // namespace velloc
