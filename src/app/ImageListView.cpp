#include "app/ImageListView.h"

#include "app/Colorize.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QScrollBar>

#include <algorithm>

namespace pagewell {

namespace {

QStringList localFileNames(const QMimeData* data)
{
    QStringList names;
    if (data == nullptr || !data->hasUrls()) {
        return names;
    }
    for (const QUrl& url : data->urls()) {
        if (url.isLocalFile()) {
            names.append(url.toLocalFile());
        }
    }
    return names;
}

QColor shaded(const QColor& color, uint8_t percent)
{
    const TRGBColor scaled =
        ScaleRGB(RGBColor(static_cast<uint32_t>(color.red()), static_cast<uint32_t>(color.green()),
                          static_cast<uint32_t>(color.blue())),
                 percent);
    return QColor(static_cast<int>(scaled & 0xFF), static_cast<int>((scaled >> 8) & 0xFF),
                  static_cast<int>((scaled >> 16) & 0xFF));
}

} // namespace

TImageListView::TImageListView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setDropIndicatorShown(false);

    // Every second row is drawn a shade darker than the list's own background.
    QPalette colors = palette();
    colors.setColor(QPalette::Base, Qt::white);
    colors.setColor(QPalette::AlternateBase, shaded(Qt::white, 96));
    setPalette(colors);
    setAlternatingRowColors(true);
}

void TImageListView::SetUpColumns()
{
    QHeaderView* header = horizontalHeader();
    header->setMinimumSectionSize(50);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    const int widths[] = {230, 66, 50, 50};
    // The widest cells these columns commonly hold: a camera photo's size, a scanner's
    // resolution, a file under a megabyte.
    const QString widestCells[] = {QString(), QStringLiteral("8888 x 8888"), QStringLiteral("8888"),
                                   QStringLiteral("888 KB")};
    int total = 0;
    for (int column = 0; column < 4; ++column) {
        // A large desktop font must not cut the column titles or those cells.
        const QString title = model()->headerData(column, Qt::Horizontal).toString();
        const int width =
            std::max({widths[column], header->fontMetrics().horizontalAdvance(title) + 12,
                      fontMetrics().horizontalAdvance(widestCells[column]) + 12});
        if (column > 0) {
            header->setSectionResizeMode(column, QHeaderView::Fixed);
        }
        header->resizeSection(column, width);
        total += width;
    }
    // The image column never gets narrower than its 230 pixels.
    setMinimumWidth(total + 2 * frameWidth() + verticalScrollBar()->sizeHint().width());
}

int TImageListView::HighlightedRow() const
{
    const QModelIndexList rows =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void TImageListView::Highlight(int row)
{
    selectionModel()->select(model()->index(row, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TImageListView::dragEnterEvent(QDragEnterEvent* event)
{
    if (localFileNames(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TImageListView::dragMoveEvent(QDragMoveEvent* event)
{
    if (localFileNames(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TImageListView::dropEvent(QDropEvent* event)
{
    const QStringList names = localFileNames(event->mimeData());
    if (names.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(names);
}

} // namespace pagewell
