#ifndef PAGEWELL_IMAGE_LIST_RULES_H
#define PAGEWELL_IMAGE_LIST_RULES_H

// The list commands' rules on a plain vector of rows. A row type needs a `Checked` flag and a
// `FileName`.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace pagewell {

template <typename Row> size_t CountChecked(const std::vector<Row>& rows)
{
    return static_cast<size_t>(
        std::count_if(rows.begin(), rows.end(), [](const Row& row) { return row.Checked; }));
}

// Moves every checked row one place up by exchanging contents with the row above; a block of
// adjacent checked rows moves as a block. Does nothing, and answers false, unless a row is
// checked, there are two rows at least, and the first row is not checked.
template <typename Row> bool MoveCheckedUp(std::vector<Row>& rows)
{
    if (rows.size() < 2 || rows.front().Checked || CountChecked(rows) == 0) {
        return false;
    }
    for (size_t i = 1; i < rows.size(); ++i) {
        if (rows[i].Checked) {
            std::swap(rows[i - 1], rows[i]);
        }
    }
    return true;
}

// The mirror image of MoveCheckedUp, refused when the last row is checked.
template <typename Row> bool MoveCheckedDown(std::vector<Row>& rows)
{
    if (rows.size() < 2 || rows.back().Checked || CountChecked(rows) == 0) {
        return false;
    }
    for (size_t i = rows.size() - 1; i-- > 0;) {
        if (rows[i].Checked) {
            std::swap(rows[i], rows[i + 1]);
        }
    }
    return true;
}

// Positions of the rows whose picture, file name (compared exactly, letter case included) and
// frame, appeared in an earlier row, in ascending order. The first occurrence of each stays;
// the other pages of a file are no duplicates of its first.
template <typename Row, typename Hash>
std::vector<size_t> DuplicateRows(const std::vector<Row>& rows, Hash hash)
{
    using Picture = std::pair<decltype(rows.front().FileName), uint32_t>;
    const auto pictureHash = [hash](const Picture& picture) {
        return hash(picture.first) ^ (size_t{picture.second} * 0x9E3779B97F4A7C15u);
    };
    std::unordered_set<Picture, decltype(pictureHash)> seen(rows.size(), pictureHash);
    std::vector<size_t> duplicates;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (!seen.insert({rows[i].FileName, rows[i].Frame}).second) {
            duplicates.push_back(i);
        }
    }
    return duplicates;
}

// Positions of the checked rows, in ascending order.
template <typename Row> std::vector<size_t> CheckedRows(const std::vector<Row>& rows)
{
    std::vector<size_t> checked;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].Checked) {
            checked.push_back(i);
        }
    }
    return checked;
}

// Ascending positions grouped into runs of adjacent positions, last run first, each as
// (first position, count): the order in which removing them keeps the other positions valid.
std::vector<std::pair<size_t, size_t>> RunsFromLast(const std::vector<size_t>& positions);

// The order of `count` rows after the rows at `moved` (ascending) were taken out and put back
// together, in their order, just before the row that stood at `destination` (`count` for the
// end). Entry i is the old position of the row that stands at i afterwards. Positions out of
// range are left alone, and a destination past the end means the end.
std::vector<size_t> OrderAfterMove(size_t count, const std::vector<size_t>& moved,
                                   size_t destination);

// The order of `count` rows after the rows at `scanned` (ascending), in their order all the
// fronts of a one-sided scan and then its backs from the last, were put in reading order (front
// 1, back 1, front 2 ...) in the places they held; the other rows stay where they are. Entry i
// is the old position of the row that stands at i afterwards, as for OrderAfterMove; nothing
// when the scanned rows are odd in number.
std::optional<std::vector<size_t>> OrderAfterInterleaving(size_t count,
                                                          const std::vector<size_t>& scanned);

} // namespace pagewell

#endif
