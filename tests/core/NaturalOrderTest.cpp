#include "core/NaturalOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace pagewell;

namespace {

std::string Narrow(std::u16string_view text)
{
    std::string narrow;
    for (const char16_t c : text) {
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return narrow;
}

} // namespace

TEST(NaturalOrder, PairsInOrder)
{
    // Each row: the first name comes before the second.
    const struct
    {
        std::u16string_view Before;
        std::u16string_view After;
    } rows[] = {
        {u"page2", u"page10"},
        {u"apple", u"Zebra"},
        {u"Apple", u"zebra"},
        {u"page1.png", u"page2.JPG"},
        {u"Page3.gif", u"page4.bmp"},
        {u"page4.bmp", u"page10.tif"},
        {u"img9", u"IMG10"},
        // Runs longer than any integer type still compare as numbers.
        {u"scan99999999999999999999999", u"scan100000000000000000000000"},
        {u"a1b2", u"a1b10"},
        {u"a", u"a0"},
        {u"file", u"file.png"},
        {u"page 1.png", u"page 1a.png"},
        {u"99", u"100"},
        // Equal numbers: fewer leading zeros do not decide, the code units do.
        {u"page01", u"page1"},
        // Same letters in another case: capitals first, by code unit.
        {u"A.png", u"a.png"},
        // Both ties at once: the code units still give one order.
        {u"Scan2.tif", u"scan02.tif"},
        // Characters below the digits come first, those above after every number.
        {u"x 9", u"x1"},
        {u"x999", u"x_"},
        // Accented capitals sort with their small letters, not after "z".
        {u"\u00C9t\u00E9", u"\u00E9u"},
        {u"\u0100b", u"\u0101c"},
        {u"\u0416a", u"\u0436b"},
        {u"\u0394a", u"\u03B4b"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Narrow(row.Before) + " < " + Narrow(row.After));
        EXPECT_LT(NaturalCompare(row.Before, row.After), 0);
        EXPECT_GT(NaturalCompare(row.After, row.Before), 0);
    }
    EXPECT_EQ(NaturalCompare(u"page10", u"page10"), 0);
    EXPECT_EQ(NaturalCompare(u"", u""), 0);
    EXPECT_LT(NaturalCompare(u"", u"a"), 0);
}

// Sorting with it is well defined: shuffled inputs always give the same list, in which every
// neighbour comes before the next.
TEST(NaturalOrder, SortsConsistently)
{
    const std::vector<std::u16string> expected = {
        u"01",        u"1",     u"001a",  u"2",      u"10",         u"_x",     u"A",       u"a",
        u"a2",        u"a02b",  u"a2b",   u"a10",    u"B1",         u"b1",     u"b01x",    u"page1",
        u"page2.JPG", u"Page3", u"page4", u"page10", u"page10.tif", u"\u00E9", u"\u00C9z",
    };
    std::vector<std::u16string> names = expected;
    for (int round = 0; round < 20; ++round) {
        std::rotate(names.begin(), names.begin() + 7, names.end());
        std::reverse(names.begin() + round % 5, names.end());
        std::sort(names.begin(), names.end(), NaturalLess);
        ASSERT_EQ(names, expected);
    }
}
