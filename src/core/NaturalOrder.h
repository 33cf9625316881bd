#ifndef PAGEWELL_NATURAL_ORDER_H
#define PAGEWELL_NATURAL_ORDER_H

#include <string_view>

namespace pagewell {

// Orders file names the way file managers list them: letters compared without regard to case,
// and each run of ASCII digits compared as the number it writes, so "page2" comes before
// "page10" and "apple" before "Zebra". Names that only differ in case or in leading zeros are
// ordered by their code units, so only equal names compare equal. Negative, zero or positive.
int NaturalCompare(std::u16string_view left, std::u16string_view right);

inline bool NaturalLess(std::u16string_view left, std::u16string_view right)
{
    return NaturalCompare(left, right) < 0;
}

} // namespace pagewell

#endif
