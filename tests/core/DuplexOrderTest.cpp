/*
 * Tests the duplex ordering: a scan of every front followed by the backs in reverse is interleaved
 * into reading order, and an odd page count is refused with a message giving the uneven split.
 * Words turns a space-separated list into page names so each case fits on one line.
 */
#include "core/DuplexOrder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

using namespace pagewell;

namespace {

std::vector<std::string> Words(const std::string& text)
{
    std::istringstream stream(text);
    std::vector<std::string> words;
    for (std::string word; stream >> word;) {
        words.push_back(word);
    }
    return words;
}

} // namespace

TEST(DuplexOrder, ScansOfEvenLengthComeInReadingOrder)
{
    const struct
    {
        const char* Scan;
        const char* Reading;
    } cases[] = {
        {"", ""},
        {"f1 b1", "f1 b1"},
        {"f1 f2 b2 b1", "f1 b1 f2 b2"},
        {"f1 f2 f3 b3 b2 b1", "f1 b1 f2 b2 f3 b3"},
        {"f1 f2 f3 f4 f5 b5 b4 b3 b2 b1", "f1 b1 f2 b2 f3 b3 f4 b4 f5 b5"},
    };
    for (const auto& [scan, reading] : cases) {
        SCOPED_TRACE(scan);
        // With four pages, the first half f1 f2 are fronts and the second half b2 b1, read
        // backwards, pairs b1 with f1 and b2 with f2.
        const std::optional<std::vector<std::string>> pages = Interleaved(Words(scan));
        ASSERT_TRUE(pages.has_value());
        EXPECT_EQ(*pages, Words(reading));
        EXPECT_EQ(InterleaveProblem(Words(scan).size()), "");
    }
}

TEST(DuplexOrder, AnOddCountIsRefusedWithHowItWouldSplit)
{
    const struct
    {
        size_t Count;
        const char* Problem;
    } cases[] = {
        {1, "1 page cannot be as many backs as fronts: one side would have 1, the other 0"},
        {3, "3 pages cannot be as many backs as fronts: one side would have 2, the other 1"},
        {7, "7 pages cannot be as many backs as fronts: one side would have 4, the other 3"},
    };
    for (const auto& [count, problem] : cases) {
        SCOPED_TRACE(count);
        EXPECT_FALSE(InterleavedOrder(count).has_value());
        // Interleaved takes any element type; default-built ints only supply the count.
        EXPECT_FALSE(Interleaved(std::vector<int>(count)).has_value());
        EXPECT_EQ(InterleaveProblem(count), problem);
    }
}
