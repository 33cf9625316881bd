#ifndef PAGEWELL_IMAGE_LIST_VIEW_H
#define PAGEWELL_IMAGE_LIST_VIEW_H

#include <QStringList>
#include <QTableView>

#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace pagewell {

// The image list: one row per image with its check box, grid lines, a whole-row highlight of
// at most one row, files and folders dropped from the desktop, and rows dragged to a new place
// within the list.
class TImageListView : public QTableView
{
    Q_OBJECT

  public:
    explicit TImageListView(QWidget* parent = nullptr);

    // Sets the fixed column widths; call after the model is set.
    void SetUpColumns();

    // The highlighted row, or -1.
    int HighlightedRow() const;
    void Highlight(int row);
    void ScrollToHighlight();

    // The rows a drag takes along: the checked ones, or the highlighted one when none is
    // checked.
    std::vector<size_t> DraggedRows() const;
    // What a drag of those rows carries; null when there are none.
    std::unique_ptr<QMimeData> DragData() const;
    // The row that dragged rows would be put before if dropped now (the row count for the
    // end), or -1 when no drag of rows is over the list.
    int DropMarkerRow() const { return m_DropMarkerRow; }

  signals:
    // Local files and folders dropped on the list, in drop order.
    void filesDropped(const QStringList& names);
    // The rows at `rows` (ascending) are to stand together before the row at `destination`:
    // dragged there, or one row moved with Ctrl+Up or Ctrl+Down.
    void rowsMoveRequested(const std::vector<size_t>& rows, size_t destination);
    // The Delete key.
    void removeRequested();

  protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

  private:
    // The rows a drag of this very list carries; nothing for any other drag.
    std::optional<std::vector<size_t>> draggedRowsOf(const QMimeData* data) const;
    int dropRowAt(const QPoint& position) const;
    void setDropMarkerRow(int row);

    // Tells this list's own drags from any other.
    const QByteArray m_ListMark;
    int m_DropMarkerRow = -1;
};

} // namespace pagewell

#endif
