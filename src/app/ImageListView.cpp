/*
 * Shows the image list as a whole-row table and turns gestures into requests: dropped desktop
 * files become filesDropped, dragged rows and Ctrl+Up/Down become rowsMoveRequested, and Delete
 * becomes removeRequested. The view itself never reorders the model. A drag of rows carries this
 * view's mark and the row numbers in a private MIME type, and draggedRowsOf accepts such data only
 * when the mark is this view's. While that drag hovers, m_DropMarkerRow holds the insertion row
 * and paintEvent draws a line there; leaving, dropping or ending the drag sets it back to -1.
 */
#include "app/ImageListView.h"

#include "app/Colorize.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <atomic>

namespace pagewell {

namespace {

// Keeps only URLs that name local files, so a drag of web links alone gives an empty list and the
// drag handlers refuse it.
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

// Rows dragged within the list travel under this type, as the list's own mark followed by the
// row positions, so that no other list and no other program can drop rows by position.
const QString RowsMimeType = QStringLiteral("application/x-pagewell-list-rows");

QByteArray newListMark()
{
    // The process id tells two running copies of the program apart, and the counter tells two
    // lists in one process apart; the atomic increment gives each list a distinct number.
    static std::atomic<quint64> lists{0};
    return QByteArray::number(QCoreApplication::applicationPid()) + ':' +
           QByteArray::number(++lists);
}

QColor shaded(const QColor& color, uint8_t percent)
{
    const TRGBColor scaled =
        ScaleRGB(RGBColor(static_cast<uint32_t>(color.red()), static_cast<uint32_t>(color.green()),
                          static_cast<uint32_t>(color.blue())),
                 percent);
    // Reads ScaleRGB's result with red in the low byte, green in the next and blue in the third,
    // matching the order in which RGBColor is given the channels above.
    return QColor(static_cast<int>(scaled & 0xFF), static_cast<int>((scaled >> 8) & 0xFF),
                  static_cast<int>((scaled >> 16) & 0xFF));
}

} // namespace

TImageListView::TImageListView(QWidget* parent) : QTableView(parent), m_ListMark(newListMark())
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
    // Row height is fixed at the font height plus 8 pixels, so a larger desktop font gives taller
    // rows rather than clipped text.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 8);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setHighlightSections(false);
    setAcceptDrops(true);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Qt's own marker frames a single cell; this list draws a line across the whole row.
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
    // Floor widths in pixels for the image, dimensions, resolution and file size columns; the loop
    // raises each one to fit its title or its widest common cell.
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
        // Only the image column stays on Stretch, taking whatever width the fixed columns leave.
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
    // With SelectRows and SingleSelection at most one row can be selected, so the first selected
    // row is the highlight.
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void TImageListView::Highlight(int row)
{
    // Replaces any earlier selection with the whole row; this fires selectionChanged, which
    // scrolls the row into view.
    selectionModel()->select(model()->index(row, 0),
                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TImageListView::ScrollToHighlight()
{
    const int row = HighlightedRow();
    if (row >= 0) {
        scrollTo(model()->index(row, 0));
    }
}

void TImageListView::selectionChanged(const QItemSelection& selected,
                                      const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    // Every change of highlight, whether by mouse, keyboard or Highlight, brings the row into
    // view.
    ScrollToHighlight();
}

std::vector<size_t> TImageListView::DraggedRows() const
{
    std::vector<size_t> rows;
    const int count = model() ? model()->rowCount() : 0;
    for (int row = 0; row < count; ++row) {
        if (model()->index(row, 0).data(Qt::CheckStateRole).value<Qt::CheckState>() ==
            Qt::Checked) {
            rows.push_back(static_cast<size_t>(row));
        }
    }
    // With nothing checked the drag takes the highlighted row; with neither, the result is empty
    // and DragData answers null, so no drag starts.
    if (rows.empty() && HighlightedRow() >= 0) {
        rows.push_back(static_cast<size_t>(HighlightedRow()));
    }
    return rows;
}

std::unique_ptr<QMimeData> TImageListView::DragData() const
{
    const std::vector<size_t> rows = DraggedRows();
    if (rows.empty()) {
        return nullptr;
    }
    // The payload is the list mark followed by each row number after a space; rows 2 and 5 give
    // the mark, then " 2 5".
    QByteArray payload = m_ListMark;
    for (const size_t row : rows) {
        payload += ' ' + QByteArray::number(static_cast<qulonglong>(row));
    }
    auto data = std::make_unique<QMimeData>();
    data->setData(RowsMimeType, payload);
    return data;
}

std::optional<std::vector<size_t>> TImageListView::draggedRowsOf(const QMimeData* data) const
{
    if (data == nullptr || !data->hasFormat(RowsMimeType)) {
        return std::nullopt;
    }
    const QList<QByteArray> words = data->data(RowsMimeType).split(' ');
    // Fewer than two words means no rows. A different first word means the drag came from another
    // list or another running copy, and both are refused.
    if (words.size() < 2 || words.constFirst() != m_ListMark) {
        return std::nullopt;
    }
    std::vector<size_t> rows;
    for (qsizetype i = 1; i < words.size(); ++i) {
        bool ok = false;
        const qulonglong row = words[i].toULongLong(&ok);
        // One unreadable number rejects the whole drag rather than moving only some of the rows.
        if (!ok) {
            return std::nullopt;
        }
        rows.push_back(static_cast<size_t>(row));
    }
    return rows;
}

int TImageListView::dropRowAt(const QPoint& position) const
{
    const int row = rowAt(position.y());
    if (row < 0) {
        // Above the first row means the start. Below the last row means the end, and so does any
        // point in an empty list, where rowCount is 0.
        return position.y() < 0 ? 0 : model()->rowCount();
    }
    // The upper half of a row puts the rows before it, the lower half after it.
    const int middle = rowViewportPosition(row) + rowHeight(row) / 2;
    // Example: row 2 at viewport y 40 with height 24 has its middle at 52, so y 45 answers 2 and y
    // 60 answers 3.
    return position.y() < middle ? row : row + 1;
}

void TImageListView::setDropMarkerRow(int row)
{
    // Repaints only when the row changes, because dragMoveEvent calls this on every mouse
    // movement.
    if (row != m_DropMarkerRow) {
        m_DropMarkerRow = row;
        viewport()->update();
    }
}

void TImageListView::startDrag(Qt::DropActions)
{
    std::unique_ptr<QMimeData> data = DragData();
    if (!data) {
        return;
    }
    // The rows are read again to label the drag picture: one row shows its file name after the
    // last slash, several show a count such as "3 images".
    const std::vector<size_t> rows = DraggedRows();
    const QString text =
        rows.size() == 1
            ? model()->index(static_cast<int>(rows.front()), 0).data().toString().section(u'/', -1)
            : QStringLiteral("%1 images").arg(rows.size());
    // Qt owns a running drag and deletes it when the drop is over.
    auto* drag = new QDrag(this);
    drag->setMimeData(data.release());
    const QFontMetrics metrics = fontMetrics();
    const QSize size(metrics.horizontalAdvance(text) + 12, metrics.height() + 6);
    // Drawn at the widget's device pixel ratio so the label stays sharp on high-density screens.
    QPixmap picture(size * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(palette().color(QPalette::Highlight));
    {
        QPainter painter(&picture);
        painter.setPen(palette().color(QPalette::HighlightedText));
        painter.drawText(QRect(QPoint(), size), Qt::AlignCenter, text);
    }
    drag->setPixmap(picture);
    // Any move has already been requested from dropEvent, so the marker is cleared here whatever
    // the outcome.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    setDropMarkerRow(-1);
}

void TImageListView::dragEnterEvent(QDragEnterEvent* event)
{
    // The list's own rows are always taken as a move, whatever action the platform proposed.
    if (draggedRowsOf(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    if (localFileNames(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    // Files from elsewhere keep the action their source proposed.
    event->acceptProposedAction();
}

void TImageListView::dragMoveEvent(QDragMoveEvent* event)
{
    // Qt's handler scrolls the list when the drag nears an edge; what the drop does is
    // decided here.
    QTableView::dragMoveEvent(event);
    // The insertion line follows only drags of rows; for files it is cleared, because files are
    // not inserted at the pointer.
    if (draggedRowsOf(event->mimeData())) {
        setDropMarkerRow(dropRowAt(event->position().toPoint()));
        event->setDropAction(Qt::MoveAction);
        event->accept();
        return;
    }
    setDropMarkerRow(-1);
    if (localFileNames(event->mimeData()).isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
}

void TImageListView::dragLeaveEvent(QDragLeaveEvent* event)
{
    QTableView::dragLeaveEvent(event);
    setDropMarkerRow(-1);
}

void TImageListView::dropEvent(QDropEvent* event)
{
    // The base dropEvent is not called, so the edge scrolling begun through
    // QTableView::dragMoveEvent is stopped here.
    stopAutoScroll();
    setDropMarkerRow(-1);
    if (const std::optional<std::vector<size_t>> rows = draggedRowsOf(event->mimeData())) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
        // The destination is counted in positions before the move: the row the dragged block
        // should stand before, or the row count for the end.
        emit rowsMoveRequested(*rows, static_cast<size_t>(dropRowAt(event->position().toPoint())));
        return;
    }
    const QStringList names = localFileNames(event->mimeData());
    if (names.isEmpty()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    emit filesDropped(names);
}

void TImageListView::keyPressEvent(QKeyEvent* event)
{
    // The keypad flag is masked off, so the keypad's Delete and arrow keys act like the plain
    // keys.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Delete && modifiers == Qt::NoModifier) {
        event->accept();
        emit removeRequested();
        return;
    }
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) &&
        modifiers == Qt::ControlModifier) {
        event->accept();
        const int row = HighlightedRow();
        // Before the row above, or after the row below.
        const int destination = event->key() == Qt::Key_Up ? row - 1 : row + 2;
        // Example: row 3 with Ctrl+Up asks for destination 2, before row 2; with Ctrl+Down it asks
        // for 5, which puts it after row 4. Row 0 with Ctrl+Up (-1) and the last row with
        // Ctrl+Down (count + 1) are refused.
        if (row >= 0 && destination >= 0 && destination <= model()->rowCount()) {
            emit rowsMoveRequested({static_cast<size_t>(row)}, static_cast<size_t>(destination));
        }
        // The key is taken even when nothing moves, so the base view never handles Ctrl+Up or
        // Ctrl+Down.
        return;
    }
    QTableView::keyPressEvent(event);
}

void TImageListView::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    if (m_DropMarkerRow < 0) {
        return;
    }
    const int rows = model()->rowCount();
    int y = 0;
    if (m_DropMarkerRow < rows) {
        // A marker before a row sits on that row's top edge. A marker at the end sits on the last
        // row's bottom edge, and in an empty list it sits at y 0.
        y = rowViewportPosition(m_DropMarkerRow);
    } else if (rows > 0) {
        y = rowViewportPosition(rows - 1) + rowHeight(rows - 1);
    }
    constexpr int MarkerThickness = 2;
    QPainter painter(viewport());
    // The line is centred on the edge, one pixel above it and one below, and spans the whole
    // viewport width.
    painter.fillRect(QRect(0, y - MarkerThickness / 2, viewport()->width(), MarkerThickness),
                     palette().color(QPalette::Highlight));
}

} // namespace pagewell
