// Reading PDF object syntax into objects of a TPDFStructure.

#include "engine/pdf/VellocStructure.h"

#include "engine/pdf/VellocSyntax.h"
#include "engine/support/VellocNumberText.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>

namespace velloc {

namespace {

// Characters that end a name or a keyword. A closing brace does not.
bool IsDelimiter(char c)
{
    // Name and keyword scanners pair this with IsPDFWhiteSpace, so "/Type/Page" reads as two names
    // that split at the second slash.
    switch (c) {
    case '(':
    case ')':
    case '<':
    case '>':
    case '[':
    case ']':
    case '{':
    case '/':
    case '%':
        return true;
    default:
        return false;
    }
}

// Raised when arrays and dictionaries nest deeper than MaxParseDepth; the text is unreadable.
class TNestingTooDeep : public std::runtime_error
{
  public:
    // ParseCounted catches this as a std::exception and answers a new TPDFNull with a count of 0.
    TNestingTooDeep() : std::runtime_error("PDF object text nests too deeply") {}
};

// A number token: '-', '.' or a digit, then digits with at most one '.' in the whole token.
struct TNumberToken
{
    // A view into the parser's text, valid only while that text lives.
    std::string_view Text;
    // Decides the path in ConvertNumber: a token with a point always goes through ConvertReal.
    bool HasPoint = false;
};

// Fraction digits beyond this many are ignored.
constexpr size_t MaxFractionDigits = 9;
// Tokens without a point up to this length are 32-bit integers, longer ones reals.
constexpr size_t MaxIntegerTokenLength = 8;
// How far an array that starts with a reference looks ahead to count its references.
constexpr size_t ReserveLookAhead = size_t{1} << 20;

// Builds the value from the whole part and at most nine fraction digits. For example, "12.345"
// gives 12 plus 345 / 1000. A token with two points, a '-' after its first character, or any other
// character gives 0.
double ConvertReal(std::string_view token)
{
    std::string text(token);
    // ".5" becomes "0.5" and "." becomes "0." here, then "0.0" below.
    if (text.front() == '.') {
        text.insert(text.begin(), '0');
    }
    if (text.back() == '.') {
        text += '0';
    }
    const size_t point = text.find('.');
    if (std::count(text.begin(), text.end(), '.') > 1 || text.find('-', 1) != std::string::npos ||
        text.find_first_not_of("0123456789.-") != std::string::npos) {
        return 0;
    }
    const bool negative = text.front() == '-';
    // The sign is left out of the whole part. For "-12.5", point is 3 and whole is "12".
    const std::string_view whole =
        std::string_view(text).substr(negative ? 1 : 0, point - (negative ? 1 : 0));
    double magnitude = 0;
    if (!whole.empty()) {
        uint64_t integer = 0;
        // Past the 64-bit range this call reports result_out_of_range, and the digits are then
        // read as a double instead.
        const auto result = std::from_chars(whole.data(), whole.data() + whole.size(), integer);
        if (result.ec == std::errc()) {
            magnitude = static_cast<double>(integer);
        } else {
            // Beyond 64 bits: the digits still say which double is meant.
            std::from_chars(whole.data(), whole.data() + whole.size(), magnitude);
        }
    }
    if (point != std::string::npos) {
        // Capping at nine digits keeps digits below 10^9 and scale exactly 1e9. For example,
        // "0.1234567891" gives 123456789 / 1e9.
        const std::string_view fraction =
            std::string_view(text).substr(point + 1, MaxFractionDigits);
        uint64_t digits = 0;
        double scale = 1;
        for (const char c : fraction) {
            digits = digits * 10 + static_cast<uint64_t>(c - '0');
            scale *= 10;
        }
        magnitude += static_cast<double>(digits) / scale;
    }
    return negative ? -magnitude : magnitude;
}

// Short integer tokens are read exactly as int32. For example, "12345678" (8 characters) stays an
// integer, while "123456789" goes through ConvertReal.
double ConvertNumber(const TNumberToken& token)
{
    if (token.HasPoint || token.Text.size() > MaxIntegerTokenLength) {
        return ConvertReal(token.Text);
    }
    int32_t value = 0;
    const char* end = token.Text.data() + token.Text.size();
    const auto result = std::from_chars(token.Text.data(), end, value);
    // The whole token must be consumed. A lone "-" fails from_chars and gives 0.
    return result.ec == std::errc() && result.ptr == end ? value : 0;
}

// Reads one object at a time from a string_view, creating each object in the structure as it is
// read. Objects already made stay registered when a later step throws or reads nothing.
class TPDFParser
{
  public:
    TPDFParser(TPDFStructure& structure, std::string_view text)
        : m_Structure(structure), m_Text(text)
    {
    }

    // Index just past the last character read, with skipped white space and comments included.
    size_t Position() const { return m_Position; }

    // The object at the current position, or nullptr when nothing can be read there.
    TPDFObject* ReadObject()
    {
        skipWhiteSpace();
        if (atEnd()) {
            return nullptr;
        }
        const char c = m_Text[m_Position];
        if (c == '<' && startsWith("<<") && m_Text.size() - m_Position >= 4) {
            return readDictionary();
        }
        if (c == '[') {
            return readArray();
        }
        // Keywords are tried before numbers and strings. "nullx" fails startsWithKeyword and then
        // matches nothing below, so it reads as nothing.
        if (startsWithKeyword("true")) {
            return m_Structure.NewBoolean(true);
        }
        if (startsWithKeyword("false")) {
            return m_Structure.NewBoolean(false);
        }
        if (startsWithKeyword("null")) {
            return m_Structure.NewNull();
        }
        // A leading '+' is not accepted and reads as nothing.
        if (c == '-' || c == '.' || IsDecimalDigit(c)) {
            return readNumberOrReference();
        }
        if (c == '(') {
            return readLiteralString();
        }
        if (c == '<' && !startsWith("<<")) {
            return readHexString();
        }
        if (c == '/') {
            return readName();
        }
        // ']', '>>', 'R' and other text read as nothing. readArray and readDictionary rely on this
        // nullptr to end their loops.
        return nullptr;
    }

  private:
    bool atEnd() const { return m_Position >= m_Text.size(); }

    bool startsWith(std::string_view prefix) const
    {
        return m_Text.substr(m_Position).starts_with(prefix);
    }

    // A keyword counts when the text ends after it or white space or a delimiter follows.
    bool startsWithKeyword(std::string_view keyword)
    {
        if (!startsWith(keyword)) {
            return false;
        }
        // For "null]" the ']' is a delimiter, so the keyword counts and the position moves past
        // it. For "nullx" it does not count.
        const size_t after = m_Position + keyword.size();
        if (after < m_Text.size() && !IsPDFWhiteSpace(m_Text[after]) &&
            !IsDelimiter(m_Text[after])) {
            return false;
        }
        m_Position = after;
        return true;
    }

    // Skips white space and comments; a comment runs from '%' to the next CR or LF.
    void skipWhiteSpace()
    {
        while (!atEnd()) {
            const char c = m_Text[m_Position];
            if (IsPDFWhiteSpace(c)) {
                ++m_Position;
            } else if (c == '%') {
                // The CR or LF itself is left for the next pass of the loop.
                const size_t end = m_Text.find_first_of("\r\n", m_Position);
                m_Position = end == std::string_view::npos ? m_Text.size() : end;
            } else {
                return;
            }
        }
    }

    void enterContainer()
    {
        // Incremented before the check, so the 513th nested container throws.
        if (++m_Depth > MaxParseDepth) {
            throw TNestingTooDeep();
        }
    }

    // Reads key/value pairs until the key is not a name or the value is missing. For "<< /A 1 /B
    // >>", /B is read and registered but gets no entry, because ReadObject answers nullptr at
    // ">>".
    TPDFObject* readDictionary()
    {
        enterContainer();
        m_Position += 2;
        TPDFDictionary* dictionary = m_Structure.NewDictionary();
        for (;;) {
            TPDFObject* key = ReadObject();
            TPDFObject* value = key ? ReadObject() : nullptr;
            auto* name = ObjectAs<TPDFName>(key);
            if (!name || !value) {
                break;
            }
            // PutEntry replaces an equal key in place, so "<< /A 1 /A 2 >>" ends with one entry
            // whose value is 2.
            dictionary->PutEntry(name, value);
        }
        skipWhiteSpace();
        // A missing ">>" is tolerated: the dictionary is returned and the position stays where
        // reading stopped. After a non-name key such as "<< 1 2 >>", the key and value are already
        // consumed.
        if (startsWith(">>")) {
            m_Position += 2;
        }
        // Not restored when an exception leaves this call; the parser is discarded then.
        --m_Depth;
        return dictionary;
    }

    TPDFObject* readArray()
    {
        enterContainer();
        ++m_Position;
        TPDFArray* array = m_Structure.NewArray();
        while (TPDFObject* item = ReadObject()) {
            // The count starts after the first reference. For "[1 0 R 2 0 R 3 0 R]", the
            // look-ahead holds " 2 0 R 3 0 R", counts two 'R', and reserves 3. Any 'R' counts, so
            // the figure is only a size hint.
            if (array->Count() == 0 && item->Is<TPDFIndRef>()) {
                // Arrays of references (page tree kids) are long: size them at once. The look
                // ahead is bounded so that nested arrays cannot make parsing quadratic.
                const std::string_view ahead = m_Text.substr(m_Position, ReserveLookAhead);
                const std::string_view items = ahead.substr(0, ahead.find(']'));
                const auto references = std::count(items.begin(), items.end(), 'R');
                array->Reserve(static_cast<int32_t>(references + 1));
            }
            array->Add(item);
        }
        // A missing ']' is tolerated and the array ends where reading stopped.
        if (!atEnd() && m_Text[m_Position] == ']') {
            ++m_Position;
        }
        --m_Depth;
        return array;
    }

    TNumberToken readNumberToken()
    {
        const size_t start = m_Position;
        // The first character is taken without a check; ReadObject has already seen '-', '.' or a
        // digit there.
        bool hasPoint = m_Text[m_Position] == '.';
        ++m_Position;
        while (!atEnd()) {
            const char c = m_Text[m_Position];
            if (IsDecimalDigit(c)) {
                ++m_Position;
            } else if (c == '.' && !hasPoint) {
                hasPoint = true;
                ++m_Position;
            } else {
                break;
            }
        }
        return {m_Text.substr(start, m_Position - start), hasPoint};
    }

    // "N G R" is a reference; otherwise the first token alone is a number.
    TPDFObject* readNumberOrReference()
    {
        // "12 0 R" becomes a reference to object 12, generation 0. "12 0 obj" is not one, because
        // 'o' is not 'R'.
        const TNumberToken first = readNumberToken();
        const double value = ConvertNumber(first);
        if (!first.HasPoint) {
            const size_t afterFirst = m_Position;
            skipWhiteSpace();
            // The generation must start with a digit, so "1 -2 R" reads as the number 1.
            if (!atEnd() && IsDecimalDigit(m_Text[m_Position])) {
                const double generation = ConvertNumber(readNumberToken());
                skipWhiteSpace();
                if (!atEnd() && m_Text[m_Position] == 'R') {
                    ++m_Position;
                    return m_Structure.NewReference(ClampToInt32(value), ClampToInt32(generation));
                }
            }
            // Rewinds so that the second token is read again as its own object.
            m_Position = afterFirst;
        }
        return m_Structure.NewNumber(value);
    }

    TPDFObject* readLiteralString()
    {
        // Find the balancing parenthesis; the escapes \( \) and \\ do not count.
        size_t end = m_Position + 1;
        // Counts unescaped parentheses. "(a(b)c)" ends at the last ')' and holds "a(b)c".
        int depth = 1;
        for (; end < m_Text.size(); ++end) {
            const char c = m_Text[end];
            if (c == '\\' && end + 1 < m_Text.size() &&
                (m_Text[end + 1] == '(' || m_Text[end + 1] == ')' || m_Text[end + 1] == '\\')) {
                ++end;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                break;
            }
        }
        // With no balancing ')', nothing is read and the position stays on '('.
        if (end >= m_Text.size()) {
            return nullptr;
        }
        const std::string_view content = m_Text.substr(m_Position + 1, end - m_Position - 1);
        m_Position = end + 1;
        return m_Structure.NewString(unescapeLiteral(content), TPDFString::LiteralForm);
    }

    static std::string unescapeLiteral(std::string_view content)
    {
        std::string bytes;
        bytes.reserve(content.size());
        size_t i = 0;
        while (i < content.size()) {
            const char c = content[i];
            if (c == '\r') {
                // An unescaped CR or CR LF is one end of line.
                bytes += '\n';
                // CR LF counts as one end of line, so both characters become a single LF.
                i += i + 1 < content.size() && content[i + 1] == '\n' ? 2 : 1;
                continue;
            }
            // A backslash as the last byte of the content is kept as is.
            if (c != '\\' || i + 1 >= content.size()) {
                bytes += c;
                ++i;
                continue;
            }
            const char next = content[i + 1];
            if (IsDecimalDigit(next)) {
                unsigned code = 0;
                size_t j = i + 1;
                // At most three digits are read (i+1 through i+3). "\1234" gives the byte from
                // "\123" followed by '4'.
                for (; j < content.size() && j < i + 4 && IsDecimalDigit(content[j]); ++j) {
                    code = code * 8 + static_cast<unsigned>(content[j] - '0');
                }
                // Only the low 8 bits are kept. "\101" gives 65, and "\400" gives 256 & 0xFF = 0.
                bytes += static_cast<char>(code & 0xFF);
                i = j;
                continue;
            }
            i += 2;
            switch (next) {
            case 'n':
                bytes += '\n';
                break;
            case 'r':
                bytes += '\r';
                break;
            case 't':
                bytes += '\t';
                break;
            case 'b':
                bytes += '\b';
                break;
            case 'f':
                bytes += '\f';
                break;
            case '(':
            case ')':
            case '\\':
                bytes += next;
                break;
            case '\n':
                break; // a backslash at the end of a line joins the lines
            // A backslash before CR or CR LF joins the lines, just as before LF.
            case '\r':
                if (i < content.size() && content[i] == '\n') {
                    ++i;
                }
                break;
            // An unknown escape keeps both characters, so "\q" stays "\q".
            default:
                bytes += '\\';
                bytes += next;
            }
        }
        return bytes;
    }

    TPDFObject* readHexString()
    {
        // Without a closing '>', the string runs to the end of the text.
        const size_t close = m_Text.find('>', m_Position + 1);
        const size_t end = close == std::string_view::npos ? m_Text.size() : close;
        const std::string_view content = m_Text.substr(m_Position + 1, end - m_Position - 1);
        m_Position = close == std::string_view::npos ? m_Text.size() : close + 1;

        std::string bytes;
        bytes.reserve(content.size() / 2 + 1);
        int high = -1;
        for (const char c : content) {
            const int value = HexDigitValue(c);
            // White space and any other non-hex characters are skipped. For example, "<48 65 6>"
            // gives the bytes 0x48, 0x65, 0x60.
            if (value < 0) {
                continue;
            }
            if (high < 0) {
                high = value;
            } else {
                bytes += static_cast<char>(high * 16 + value);
                high = -1;
            }
        }
        if (high >= 0) {
            bytes += static_cast<char>(high * 16); // an odd last digit is followed by 0
        }
        return m_Structure.NewString(std::move(bytes), TPDFString::HexadecimalForm);
    }

    TPDFObject* readName()
    {
        const size_t start = ++m_Position;
        // The name ends at white space or a delimiter, so "/" alone gives an empty name.
        while (!atEnd() && !IsPDFWhiteSpace(m_Text[m_Position]) &&
               !IsDelimiter(m_Text[m_Position])) {
            ++m_Position;
        }
        const std::string_view raw = m_Text.substr(start, m_Position - start);
        std::string value;
        value.reserve(raw.size());
        for (size_t i = 0; i < raw.size(); ++i) {
            // A '#' is decoded only when two hex digits follow. "/A#20B" gives "A B", while "/A#2"
            // keeps "A#2".
            if (raw[i] == '#' && i + 2 < raw.size() && HexDigitValue(raw[i + 1]) >= 0 &&
                HexDigitValue(raw[i + 2]) >= 0) {
                value +=
                    static_cast<char>(HexDigitValue(raw[i + 1]) * 16 + HexDigitValue(raw[i + 2]));
                i += 2;
            } else {
                value += raw[i];
            }
        }
        return m_Structure.NewName(std::move(value));
    }

    TPDFStructure& m_Structure;
    std::string_view m_Text;
    size_t m_Position = 0;
    // Containers open at the current position; checked against MaxParseDepth.
    int32_t m_Depth = 0;
};

} // namespace

TPDFObject* TPDFStructure::Parse(std::string_view text)
{
    size_t consumed = 0;
    // Discards the count; the result is never nullptr.
    return ParseCounted(text, consumed);
}

TPDFObject* TPDFStructure::ParseCounted(std::string_view text, size_t& consumed)
{
    TPDFParser parser(*this, text);
    TPDFObject* result = nullptr;
    try {
        result = parser.ReadObject();
        // Set only on success. For "  ]" it is 2, because the skipped white space counts even
        // though nothing was read.
        consumed = parser.Position();
    } catch (const std::exception&) {
        // Too deep a nesting (or no memory): the text counts as unreadable.
        result = nullptr;
        consumed = 0;
    }
    // Both nothing read and an exception give a new TPDFNull, so callers never see nullptr.
    return result ? result : NewNull();
}

} // namespace velloc
