#include "app/ImageListRules.h"

namespace pagewell {

std::vector<std::pair<size_t, size_t>> RunsFromLast(const std::vector<size_t>& positions)
{
    std::vector<std::pair<size_t, size_t>> runs;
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

} // namespace pagewell
