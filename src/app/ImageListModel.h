#ifndef PAGEWELL_IMAGE_LIST_MODEL_H
#define PAGEWELL_IMAGE_LIST_MODEL_H

#include "workers/WindowSteps.h"

#include <QAbstractTableModel>

#include <functional>
#include <vector>

namespace pagewell {

// The rows of the image list in page order: the file name with its check box, and the three
// cells read from the file. Cells cannot be edited; only the check state can change.
class TImageListModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    enum Column : int {
        ImageColumn,
        DimensionsColumn,
        DpiColumn,
        FileSizeColumn,
        ColumnCount,
    };

    explicit TImageListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const std::vector<TImageRow>& Rows() const { return m_Rows; }
    const TImageRow& Row(int index) const { return m_Rows[static_cast<size_t>(index)]; }
    int CheckedCount() const { return m_CheckedCount; }

    void Append(const TImageRow& row);
    void SetChecked(int index, bool checked);
    // Removes the rows at the given ascending positions; answers their file names.
    QStringList Remove(const std::vector<size_t>& positions);
    void Clear();
    // Applies `change` to every row's check state at once.
    void ChangeAllChecks(const std::function<bool(bool)>& change);
    // Lets `change` rearrange row contents in place (the row count stays); true when it did.
    bool Rearrange(const std::function<bool(std::vector<TImageRow>&)>& change);
    // Puts the rows at `positions` (ascending) together before the row at `destination` (the
    // row count for the end), their check states with them. Unlike Rearrange this moves rows,
    // not contents: the highlight and every other persistent index follow their row. True
    // when the order changed.
    bool MoveRows(const std::vector<size_t>& positions, size_t destination);
    // Puts the rows in `order`, where entry i is the old position of the row that is to stand
    // at i (a permutation of every position), moving them as MoveRows does. True when the order
    // changed.
    bool Reorder(const std::vector<size_t>& order);

  signals:
    // After any change of any row, check-box clicks included.
    void Changed();

  private:
    void recount();

    std::vector<TImageRow> m_Rows;
    int m_CheckedCount = 0;
};

} // namespace pagewell

#endif
