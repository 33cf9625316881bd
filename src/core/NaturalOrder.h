#ifndef PAGEWELL_NATURAL_ORDER_H
#define PAGEWELL_NATURAL_ORDER_H

#include <string>
#include <string_view>
#include <vector>

namespace pagewell {

// Orders names as people read them: runs of digits compare by their value ("img2" before
// "img10"), letters without regard to ASCII case; names that still tie (only by case or by
// leading zeros) fall back to their bytes, so the order is total.
bool NaturalLess(std::string_view a, std::string_view b);

void SortNaturally(std::vector<std::string>& names);

} // namespace pagewell

#endif
