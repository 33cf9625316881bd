#include "core/DuplexOrder.h"

namespace pagewell {

std::optional<std::vector<size_t>> InterleavedOrder(size_t pageCount)
{
    if (pageCount % 2 != 0) {
        return std::nullopt;
    }
    std::vector<size_t> order;
    order.reserve(pageCount);
    for (size_t sheet = 0; sheet < pageCount / 2; ++sheet) {
        order.push_back(sheet);
        // The backs came in reverse, so the first sheet's back is the last page scanned.
        order.push_back(pageCount - 1 - sheet);
    }
    return order;
}

std::string InterleaveProblem(size_t pageCount)
{
    if (pageCount % 2 == 0) {
        return {};
    }
    return std::to_string(pageCount) + (pageCount == 1 ? " page" : " pages") +
           " cannot be as many backs as fronts: one side would have " +
           std::to_string(pageCount / 2 + 1) + ", the other " + std::to_string(pageCount / 2);
}

} // namespace pagewell
