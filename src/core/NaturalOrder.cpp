#include "core/NaturalOrder.h"

#include <algorithm>

namespace pagewell {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// ASCII only: file names are bytes, and the locale must not decide the order.
char Folded(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// -1, 0 or 1 for the digit runs by their value: without leading zeros, the longer run is the
// larger number, and runs of one length compare digit by digit.
int CompareNumbers(std::string_view a, std::string_view b)
{
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) {
        return a.size() < b.size() ? -1 : 1;
    }
    const int order = a.compare(b);
    return (order > 0) - (order < 0);
}

size_t DigitRunEnd(std::string_view text, size_t start)
{
    while (start < text.size() && IsDigit(text[start])) {
        ++start;
    }
    return start;
}

} // namespace

bool NaturalLess(std::string_view a, std::string_view b)
{
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            const size_t endA = DigitRunEnd(a, i);
            const size_t endB = DigitRunEnd(b, j);
            if (const int order = CompareNumbers(a.substr(i, endA - i), b.substr(j, endB - j));
                order != 0) {
                return order < 0;
            }
            i = endA;
            j = endB;
            continue;
        }
        const char left = Folded(a[i]);
        const char right = Folded(b[j]);
        if (left != right) {
            return static_cast<unsigned char>(left) < static_cast<unsigned char>(right);
        }
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size()) {
        return j < b.size();
    }
    return a < b;
}

void SortNaturally(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
}

} // namespace pagewell
