#include "core/NaturalOrder.h"

#include <utility>

namespace pagewell {

namespace {

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Lower case for the alphabets file names commonly use (Latin, Greek, Cyrillic); other
// characters are compared as they stand. Without a locale this cannot be complete, but it never
// depends on one either, so the order is the same on every machine.
char16_t FoldCase(char16_t c)
{
    if (c < 0x80) {
        return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c;
    }
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F)) {
        return static_cast<char16_t>(c + 0x20);
    }
    if (c >= 0x400 && c <= 0x40F) {
        return static_cast<char16_t>(c + 0x50);
    }
    if (c == 0x178) {
        return 0xFF;
    }
    // Latin Extended-A pairs each capital with the small letter after it, except where a
    // character without a partner shifts the pairing (U+0138 and U+0149).
    const bool capitalEven = (c >= 0x100 && c <= 0x137 && c != 0x130) || (c >= 0x14A && c <= 0x177);
    const bool capitalOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if ((capitalEven && c % 2 == 0) || (capitalOdd && c % 2 == 1)) {
        return static_cast<char16_t>(c + 1);
    }
    return c;
}

int Sign(int value)
{
    return (value > 0) - (value < 0);
}

// The end of the run of digits that starts at `from`.
size_t DigitRunEnd(std::u16string_view text, size_t from)
{
    while (from < text.size() && IsDigit(text[from])) {
        ++from;
    }
    return from;
}

// Two runs of digits by the numbers they write, of any length: without their leading zeros
// the shorter is the smaller, and runs of one length compare digit by digit.
int CompareNumbers(std::u16string_view left, std::u16string_view right)
{
    const auto significant = [](std::u16string_view digits) {
        const size_t first = digits.find_first_not_of(u'0');
        return first == std::u16string_view::npos ? std::u16string_view() : digits.substr(first);
    };
    left = significant(left);
    right = significant(right);
    if (left.size() != right.size()) {
        return left.size() < right.size() ? -1 : 1;
    }
    return Sign(left.compare(right));
}

} // namespace

int NaturalCompare(std::u16string_view left, std::u16string_view right)
{
    size_t i = 0;
    size_t j = 0;
    while (i < left.size() && j < right.size()) {
        if (IsDigit(left[i]) && IsDigit(right[j])) {
            const size_t leftEnd = DigitRunEnd(left, i);
            const size_t rightEnd = DigitRunEnd(right, j);
            if (const int order =
                    CompareNumbers(left.substr(i, leftEnd - i), right.substr(j, rightEnd - j));
                order != 0) {
                return order;
            }
            i = leftEnd;
            j = rightEnd;
            continue;
        }
        // A digit against another character: digits lie together in one block of code units,
        // so which digit it is cannot change the answer, and the order stays consistent.
        const char16_t a = FoldCase(left[i]);
        const char16_t b = FoldCase(right[j]);
        if (a != b) {
            return a < b ? -1 : 1;
        }
        ++i;
        ++j;
    }
    if (i < left.size() || j < right.size()) {
        return i < left.size() ? 1 : -1;
    }
    return Sign(left.compare(right));
}

} // namespace pagewell
