#ifndef PAGEWELL_DUPLEX_ORDER_H
#define PAGEWELL_DUPLEX_ORDER_H

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pagewell {

// A scanner with a one-sided feeder takes a stack of two-sided sheets in two passes: the fronts
// from the first sheet to the last, then, with the stack turned over, the backs from the last
// sheet to the first. Reading order is front 1, back 1, front 2, back 2 and so on.

// For each page in reading order, its place in such a scan of `pageCount` pages; nothing when
// the count is odd, since fronts and backs are then not as many.
std::optional<std::vector<size_t>> InterleavedOrder(size_t pageCount);

// The pages of such a scan in reading order; nothing when their count is odd.
template <typename Page> std::optional<std::vector<Page>> Interleaved(std::vector<Page> pages)
{
    const std::optional<std::vector<size_t>> order = InterleavedOrder(pages.size());
    if (!order) {
        return std::nullopt;
    }
    std::vector<Page> interleaved;
    interleaved.reserve(pages.size());
    for (const size_t place : *order) {
        interleaved.push_back(std::move(pages[place]));
    }
    return interleaved;
}

// Why `pageCount` scanned pages cannot be put in reading order, naming how they would split
// ("5 pages cannot be as many backs as fronts: one side would have 3, the other 2"); empty
// when they can.
std::string InterleaveProblem(size_t pageCount);

} // namespace pagewell

#endif
