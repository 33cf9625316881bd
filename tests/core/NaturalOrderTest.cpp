// The order of a folder's files as people read names.

#include "core/NaturalOrder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pagewell;

TEST(NaturalOrderTest, OrdersPairs)
{
    struct TCase
    {
        const char* Before;
        const char* After;
    };
    const TCase cases[] = {
        {"img2.png", "img10.png"},
        {"img9.png", "img10.png"},
        {"a.png", "B.png"},
        {"page 1.png", "page 1a.png"},
        {"x1y2", "x1y10"},
        {"img", "img1"},
        {"99", "100"},
        // Ties in value or letter case fall back to the bytes, so the order is total.
        {"img01.png", "img1.png"},
        {"IMG.png", "img.png"},
        // Digit runs far beyond 64 bits still compare by value.
        {"n99999999999999999999999", "n100000000000000000000000"},
    };
    for (const TCase& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.Before) + " < " + testCase.After);
        EXPECT_TRUE(NaturalLess(testCase.Before, testCase.After));
        EXPECT_FALSE(NaturalLess(testCase.After, testCase.Before));
    }
    EXPECT_FALSE(NaturalLess("same.png", "same.png"));
}

TEST(NaturalOrderTest, SortsAFolderListing)
{
    std::vector<std::string> names = {"scan10.tif", "Scan2.tif", "scan1.tif", "cover.png",
                                      "scan02.tif"};
    SortNaturally(names);
    // "Scan2" and "scan02" tie in value and letters; their bytes decide.
    EXPECT_EQ(names, (std::vector<std::string>{"cover.png", "scan1.tif", "Scan2.tif", "scan02.tif",
                                               "scan10.tif"}));
}
