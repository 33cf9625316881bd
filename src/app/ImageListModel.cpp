/*
 * Holds the image list rows behind a flat table view, with a count of checked rows kept beside
 * them. Rows are appended one at a time, removed in runs, re-checked and reordered. Each path
 * wraps its change in the matching model notifications. The checked count is kept up step by step
 * or by a full recount.
 */
#include "app/ImageListModel.h"

#include "app/ImageListRules.h"

#include <algorithm>

namespace pagewell {

TImageListModel::TImageListModel(QObject* parent) : QAbstractTableModel(parent)
{
    // Insertions, removals, resets, cell changes and layout changes all emit Changed, so listeners
    // need to watch only one signal.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(this, signal, this, &TImageListModel::Changed);
    }
    connect(this, &QAbstractItemModel::modelReset, this, &TImageListModel::Changed);
    connect(this, &QAbstractItemModel::dataChanged, this, &TImageListModel::Changed);
    connect(this, &QAbstractItemModel::layoutChanged, this, &TImageListModel::Changed);
}

int TImageListModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows.
    return parent.isValid() ? 0 : static_cast<int>(m_Rows.size());
}

int TImageListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TImageListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    const TImageRow& row = Row(index.row());
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case ImageColumn:
            return ShownName(row);
        case DimensionsColumn:
            return row.Dimensions;
        case DpiColumn:
            return row.Resolution;
        case FileSizeColumn:
            return row.FileSize;
        default:
            return {};
        }
    case Qt::CheckStateRole:
        if (index.column() == ImageColumn) {
            return row.Checked ? Qt::Checked : Qt::Unchecked;
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() == ImageColumn ? QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter)
                                             : QVariant::fromValue(Qt::AlignCenter);
    default:
        return {};
    }
}

bool TImageListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the check box of the image column can be edited.
    if (role != Qt::CheckStateRole || !index.isValid() || index.column() != ImageColumn) {
        return false;
    }
    SetChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

Qt::ItemFlags TImageListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    if (index.column() == ImageColumn) {
        flags |= Qt::ItemIsUserCheckable;
    }
    return flags;
}

QVariant TImageListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal) {
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        return QVariant::fromValue(section == ImageColumn ? Qt::AlignLeft | Qt::AlignVCenter
                                                          : Qt::AlignCenter);
    }
    if (role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case ImageColumn:
        return QStringLiteral("Image");
    case DimensionsColumn:
        return QStringLiteral("Dimensions");
    case DpiColumn:
        return QStringLiteral("DPI");
    case FileSizeColumn:
        return QStringLiteral("File size");
    default:
        return {};
    }
}

void TImageListModel::Append(const TImageRow& row)
{
    const int position = rowCount();
    beginInsertRows(QModelIndex(), position, position);
    m_Rows.push_back(row);
    // The count is kept up step by step here and in SetChecked; bulk changes recount.
    m_CheckedCount += row.Checked ? 1 : 0;
    endInsertRows();
}

void TImageListModel::SetChecked(int index, bool checked)
{
    // The index must be a valid row; it is not checked.
    TImageRow& row = m_Rows[static_cast<size_t>(index)];
    // An unchanged state emits nothing and leaves the count alone.
    if (row.Checked == checked) {
        return;
    }
    row.Checked = checked;
    m_CheckedCount += checked ? 1 : -1;
    const QModelIndex cell = this->index(index, ImageColumn);
    emit dataChanged(cell, cell, {Qt::CheckStateRole});
}

QStringList TImageListModel::Remove(const std::vector<size_t>& positions)
{
    QStringList names;
    // Rows are erased run by run, in the order RunsFromLast gives. Within a run, names are
    // appended from its last row back.
    for (const auto& [first, count] : RunsFromLast(positions)) {
        const auto begin = m_Rows.begin() + static_cast<ptrdiff_t>(first);
        const auto end = begin + static_cast<ptrdiff_t>(count);
        for (auto row = end; row != begin;) {
            names.append(ShownName(*--row));
        }
        // Each run gets one removal notice, covering rows first to first + count - 1. For example,
        // a run of 3 from 5 removes rows 5 to 7.
        beginRemoveRows(QModelIndex(), static_cast<int>(first),
                        static_cast<int>(first + count - 1));
        m_Rows.erase(begin, end);
        endRemoveRows();
    }
    recount();
    return names;
}

void TImageListModel::Clear()
{
    beginResetModel();
    m_Rows.clear();
    m_CheckedCount = 0;
    endResetModel();
}

void TImageListModel::ChangeAllChecks(const std::function<bool(bool)>& change)
{
    // With no rows, index(rowCount() - 1, ...) would have no row, so nothing is done or signalled.
    if (m_Rows.empty()) {
        return;
    }
    for (TImageRow& row : m_Rows) {
        // The callback maps each old state to the new one, for example inverting it.
        row.Checked = change(row.Checked);
    }
    recount();
    emit dataChanged(index(0, ImageColumn), index(rowCount() - 1, ImageColumn),
                     {Qt::CheckStateRole});
}

bool TImageListModel::Rearrange(const std::function<bool(std::vector<TImageRow>&)>& change)
{
    // The callback changes the rows in place and returns whether it changed anything; false emits
    // nothing.
    if (!change(m_Rows)) {
        return false;
    }
    // Reported as changed data over the whole table, not as a layout change, so persistent indexes
    // stay at their positions.
    emit dataChanged(index(0, 0), index(rowCount() - 1, ColumnCount - 1));
    return true;
}

bool TImageListModel::MoveRows(const std::vector<size_t>& positions, size_t destination)
{
    return Reorder(OrderAfterMove(m_Rows.size(), positions, destination));
}

bool TImageListModel::Reorder(const std::vector<size_t>& order)
{
    // An order already ascending is the current order, so it is refused as a no-op.
    if (order.size() != m_Rows.size() || std::ranges::is_sorted(order)) {
        return false;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<TImageRow> rows;
    rows.reserve(m_Rows.size());
    std::vector<int> newPosition(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        // order[i] is the old position of the row that moves to position i, and newPosition is the
        // inverse. For example, order {2, 0, 1} gives newPosition {1, 2, 0}.
        rows.push_back(std::move(m_Rows[order[i]]));
        newPosition[order[i]] = static_cast<int>(i);
    }
    m_Rows = std::move(rows);
    // Persistent indexes, such as a selection, follow their rows to the new positions before
    // layoutChanged is emitted.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before) {
        after.append(this->index(newPosition[static_cast<size_t>(index.row())], index.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

void TImageListModel::recount()
{
    m_CheckedCount = static_cast<int>(CountChecked(m_Rows));
}

} // namespace pagewell
