/*
 * Computes the position arithmetic behind the list's moves and removals on plain index vectors,
 * leaving the rows themselves to the caller. Each order it answers maps a new position to the old
 * position of the row that stands there. One result can therefore drive a single permutation of
 * the model.
 */
#include "app/ImageListRules.h"

#include "core/DuplexOrder.h"

#include <numeric>

namespace pagewell {

std::vector<std::pair<size_t, size_t>> RunsFromLast(const std::vector<size_t>& positions)
{
    std::vector<std::pair<size_t, size_t>> runs;
    // Walks from the last position so that each new run grows at its lower end; for positions 2,
    // 3, 7 the runs come out as (7, 1) and then (2, 2).
    for (size_t i = positions.size(); i-- > 0;) {
        if (!runs.empty() && runs.back().first == positions[i] + 1) {
            --runs.back().first;
            ++runs.back().second;
        } else {
            runs.emplace_back(positions[i], 1);
        }
    }
    return runs;
}

std::vector<size_t> OrderAfterMove(size_t count, const std::vector<size_t>& moved,
                                   size_t destination)
{
    std::vector<bool> isMoved(count, false);
    std::vector<size_t> block;
    for (const size_t position : moved) {
        // Out-of-range and repeated positions are dropped, so each row lands either in the block
        // or in the kept rows exactly once and the result is a permutation of 0 to count - 1.
        if (position < count && !isMoved[position]) {
            isMoved[position] = true;
            block.push_back(position);
        }
    }
    destination = std::min(destination, count);
    std::vector<size_t> order;
    order.reserve(count);
    for (size_t position = 0; position < destination; ++position) {
        if (!isMoved[position]) {
            order.push_back(position);
        }
    }
    // Example: count 5, moved {1, 3}, destination 1 gives 0, then the block 1, 3, then 2, 4, so
    // the order is 0, 1, 3, 2, 4.
    order.insert(order.end(), block.begin(), block.end());
    for (size_t position = destination; position < count; ++position) {
        if (!isMoved[position]) {
            order.push_back(position);
        }
    }
    return order;
}

std::optional<std::vector<size_t>> OrderAfterInterleaving(size_t count,
                                                          const std::vector<size_t>& scanned)
{
    const std::optional<std::vector<size_t>> reading = InterleavedOrder(scanned.size());
    if (!reading) {
        return std::nullopt;
    }
    std::vector<size_t> order(count);
    std::iota(order.begin(), order.end(), size_t{0});
    for (size_t i = 0; i < scanned.size(); ++i) {
        // Scanned slot i receives the scanned row that InterleavedOrder puts i-th; rows outside
        // `scanned` keep their own position from the iota above.
        order[scanned[i]] = scanned[(*reading)[i]];
    }
    return order;
}

} // namespace pagewell
