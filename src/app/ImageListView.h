#ifndef PAGEWELL_IMAGE_LIST_VIEW_H
#define PAGEWELL_IMAGE_LIST_VIEW_H

#include <QStringList>
#include <QTableView>

namespace pagewell {

// The image list: one row per image with its check box, grid lines, a whole-row highlight of
// at most one row, and files and folders dropped from the desktop.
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

  signals:
    // Local files and folders dropped on the list, in drop order.
    void filesDropped(const QStringList& names);

  protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

} // namespace pagewell

#endif
