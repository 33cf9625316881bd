// Reordering the image list by dragging rows, with the keyboard and by interleaving fronts and
// backs: what moves, where it lands, and that check states, the highlight and the preview go
// along; Delete, and scrolling the highlighted row into view.
#include "MainWindowTestTools.h"

#include "app/ImageListView.h"
#include "app/WindowWidgets.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

using namespace pagewell;
using namespace pagewell::test;

namespace {

// Five small images a.png to e.png in `folder`, each a different picture.
QStringList fiveImages(const QTemporaryDir& folder)
{
    // The letters follow the order of this list, so a.png is basn0g08.png and e.png is
    // basn4a08.png. Each file shows a different picture, so the cache keys compared later can tell
    // the files apart.
    const QStringList sources = {"basn0g08.png", "basn2c08.png", "basn3p08.png", "basn6a08.png",
                                 "basn4a08.png"};
    QStringList names;
    for (qsizetype i = 0; i < sources.size(); ++i) {
        names.append(
            folder.filePath(QChar(static_cast<char16_t>(u'a' + i)) + QStringLiteral(".png")));
        QFile::copy(PngSuite + sources[i], names.last());
    }
    return names;
}

// The check states of the rows a to e: checked where `checked` names the row's letter.
QList<bool> checksOf(const QString& checked)
{
    // For example, "bd" gives {false, true, false, true, false}. Any letter outside a to e is
    // ignored.
    QList<bool> checks;
    for (QChar letter : QStringLiteral("abcde")) {
        checks.append(checked.contains(letter));
    }
    return checks;
}

// A point in the list's viewport over `row`, in its upper or lower half; below the last row
// for a row past the end.
QPoint overRow(const TImageListView& list, int row, bool lowerHalf)
{
    const int rows = list.model()->rowCount();
    // A row at or past the count gives a point 10 pixels below the bottom edge of the last row,
    // where a drop means after every row.
    if (row >= rows) {
        return {20, list.rowViewportPosition(rows - 1) + list.rowHeight(rows - 1) + 10};
    }
    // Aiming at one or three quarters of the row's height keeps clear of its edges. With a
    // 24-pixel row, the point lies 6 or 18 pixels below the row's top.
    const int quarter = list.rowHeight(row) / 4;
    return {20, list.rowViewportPosition(row) + (lowerHalf ? 3 * quarter : quarter)};
}

struct TDragResult
{
    // Whether the list accepted the drag when it entered. A value of -1 below means no marker is
    // shown.
    bool Entered = false;
    // The drop marker's row while the drag was over the list, and after the drop.
    int MarkerOver = -1;
    int MarkerAfter = -1;
};

// Drags `data` over `position` of the list's viewport and drops it there, as the desktop
// delivers a drag.
TDragResult dragOnto(TImageListView& list, const QMimeData& data, QPoint position)
{
    // The enter, move and drop events go straight to the viewport with sendEvent and are handled
    // before each call returns. So the marker can be read while the drag is over the list and
    // again after the drop. Both move and copy are offered.
    TDragResult result;
    QDragEnterEvent enter(position, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &enter);
    result.Entered = enter.isAccepted();
    QDragMoveEvent move(position, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &move);
    result.MarkerOver = list.DropMarkerRow();
    QDropEvent drop(QPointF(position), Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(list.viewport(), &drop);
    result.MarkerAfter = list.DropMarkerRow();
    return result;
}

bool rowIsInView(const TImageListView& list, int row)
{
    // The row counts as in view only when its whole rectangle fits inside the viewport; a partly
    // shown row does not count.
    return list.viewport()->rect().contains(list.visualRect(list.model()->index(row, 0)));
}

} // namespace

class ListReorderTest : public QObject
{
    Q_OBJECT

  private slots:
    // The marker counts gaps in the order before the move: 0 is above row a and 5 is below row e.
    // In "checked rows around the place", the lower half of c gives marker 3, just before d. The
    // checked a and e go there in their order, giving "b c a* e* d", and the highlighted a ends at
    // row 2. The lower half of the last row gives marker 5, the same as dropping below it.
    void draggedRowsTakeTheirChecksHighlightAndPreview_data()
    {
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("highlighted");
        QTest::addColumn<int>("dropRow");
        QTest::addColumn<bool>("lowerHalf");
        QTest::addColumn<int>("marker");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("highlightedAfter");
        QTest::newRow("checked rows to the top")
            << "bd" << 2 << 0 << false << 0 << "b* d* a c e" << 3;
        QTest::newRow("checked rows below the last")
            << "bd" << 2 << 5 << false << 5 << "a c e b* d*" << 1;
        QTest::newRow("lower half of the last row")
            << "ab" << 4 << 4 << true << 5 << "c d e a* b*" << 2;
        QTest::newRow("checked rows around the place")
            << "ae" << 0 << 2 << true << 3 << "b c a* e* d" << 2;
        // With nothing checked, only the highlighted row b is dragged, to marker 4, just before e.
        QTest::newRow("highlighted row when none is checked")
            << "" << 1 << 3 << true << 4 << "a c d b e" << 3;
        QTest::newRow("highlighted row up") << "" << 3 << 1 << false << 1 << "a d b c e" << 1;
        QTest::newRow("onto its own place") << "" << 1 << 1 << false << 1 << "a b c d e" << 1;
        // New rows come checked; moving every row together would change nothing.
        QTest::newRow("highlighted row when every row is checked")
            << "abcde" << 0 << 3 << false << 3 << "b* c* a* d* e*" << 2;
    }

    void draggedRowsTakeTheirChecksHighlightAndPreview()
    {
        QFETCH(QString, checked);
        QFETCH(int, highlighted);
        QFETCH(int, dropRow);
        QFETCH(bool, lowerHalf);
        QFETCH(int, marker);
        QFETCH(QString, after);
        QFETCH(int, highlightedAfter);
        QTemporaryDir folder;
        const QStringList images = fiveImages(folder);
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fixture.AddFiles(images, checksOf(checked));
        TImageListView& list = *window.sListViewImages;
        list.Highlight(highlighted);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), images[highlighted]);
        // The bitmap's cache key identifies the loaded picture, so an equal key later shows the
        // same bitmap, not one loaded again.
        const qint64 picture = window.PreviewBitmap().cacheKey();
        const QString counter = window.sLabelListInfo->text();

        // The drag data is built from the list itself, as a drag started in the list would carry
        // it.
        const std::unique_ptr<QMimeData> data = list.DragData();
        QVERIFY(data != nullptr);
        const TDragResult drag = dragOnto(list, *data, overRow(list, dropRow, lowerHalf));
        QVERIFY(drag.Entered);
        QCOMPARE(drag.MarkerOver, marker);
        // The marker shows while the drag is over the list and is cleared after the drop.
        QCOMPARE(drag.MarkerAfter, -1);
        QCOMPARE(fixture.Rows(), after);
        QCOMPARE(list.HighlightedRow(), highlightedAfter);
        // The preview still shows the same picture, not loaded again.
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), images[highlighted]);
        QCOMPARE(window.PreviewBitmap().cacheKey(), picture);
        QVERIFY(window.ImagePNG->isVisible());
        // Reordering leaves the counter unchanged, because the rows and their checks only change
        // places.
        QCOMPARE(window.sLabelListInfo->text(), counter);
        QVERIFY(fixture.Dialogs.Messages.empty());
    }

    void onlyThisListsOwnRowDragsMoveRows()
    {
        QTemporaryDir folder;
        const QStringList images = fiveImages(folder);
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        fixture.AddFiles(images, {false, true, false, false, false});
        TImageListView& list = *window.sListViewImages;
        const std::unique_ptr<QMimeData> own = list.DragData();
        QVERIFY(own != nullptr);
        // The same rows from another list of this program, or from another program.
        QMimeData other;
        // The data uses the same format, with its first byte replaced by "x". The list turns it
        // away, so no marker appears and no row moves.
        other.setData(own->formats().constFirst(),
                      own->data(own->formats().constFirst()).replace(0, 1, "x"));
        const TDragResult drag = dragOnto(list, other, overRow(list, 4, true));
        QVERIFY(!drag.Entered);
        QCOMPARE(drag.MarkerOver, -1);
        QCOMPARE(fixture.Rows(), QStringLiteral("a b* c d e"));

        // Nothing checked and nothing highlighted: nothing to drag.
        window.ImageList().SetChecked(1, false);
        QVERIFY(list.DragData() == nullptr);
        QVERIFY(list.DraggedRows().empty());
    }

    void keyboardMovesTheHighlightedRowAndDeleteRemoves()
    {
        QTemporaryDir folder;
        const QStringList images = fiveImages(folder).mid(0, 4);
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        fixture.AddFiles(images, {false, true, false, false});
        TImageListView& list = *window.sListViewImages;
        const auto press = [&list](Qt::Key key) {
            QTest::keyClick(&list, key, Qt::ControlModifier);
        };

        // Without a highlighted row the keys move nothing.
        press(Qt::Key_Down);
        QCOMPARE(fixture.Rows(), QStringLiteral("a b* c d"));

        list.Highlight(1);
        QVERIFY(WaitForPreview(window));
        const qint64 picture = window.PreviewBitmap().cacheKey();
        // Ctrl+Up moves the highlighted b, with its check, above a, and the highlight follows it.
        // A second Ctrl+Up at the top changes nothing.
        press(Qt::Key_Up);
        QCOMPARE(fixture.Rows(), QStringLiteral("b* a c d"));
        QCOMPARE(list.HighlightedRow(), 0);
        press(Qt::Key_Up);
        QCOMPARE(fixture.Rows(), QStringLiteral("b* a c d"));
        // From row 0, three presses bring b to row 3, the last row; the fourth press is refused
        // there.
        for (int i = 0; i < 4; ++i) {
            press(Qt::Key_Down);
        }
        QCOMPARE(fixture.Rows(), QStringLiteral("a c d b*"));
        QCOMPARE(list.HighlightedRow(), 3);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), images[1]);
        QCOMPARE(window.PreviewBitmap().cacheKey(), picture);

        // Delete is the Remove command: the same question, then the checked rows go.
        fixture.Dialogs.Answers = {false, true};
        QTest::keyClick(&list, Qt::Key_Delete);
        QCOMPARE(fixture.Rows(), QStringLiteral("a c d b*"));
        QTest::keyClick(&list, Qt::Key_Delete);
        QCOMPARE(fixture.Rows(), QStringLiteral("a c d"));
        QCOMPARE(
            fixture.Dialogs.Texts(),
            QStringList(2, QStringLiteral("Are you sure you want to\r\nremove selected items?")));
        // The removed row was in the preview.
        QCOMPARE(window.PreviewFileName(), QString());
    }

    void interleavingPutsCheckedRowsInReadingOrder_data()
    {
        QTest::addColumn<QString>("checked");
        QTest::addColumn<int>("highlighted");
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("highlightedAfter");
        // Fronts a c, backs e d: the unchecked b keeps its place, e goes with its highlight.
        QTest::newRow("around an unchecked row") << "acde" << 4 << "a* b e* c* d*" << 2;
        QTest::newRow("adjacent rows") << "abcd" << 1 << "a* d* b* c* e" << 2;
        // Fronts a b, backs e d, giving the order a e b d in places 0, 1, 3 and 4. The unchecked
        // highlighted c stays at row 2.
        QTest::newRow("unchecked row highlighted") << "abde" << 2 << "a* e* c b* d*" << 2;
        // One sheet: its front and its back are in reading order already.
        QTest::newRow("two rows") << "bd" << 3 << "a b* c d* e" << 3;
    }

    void interleavingPutsCheckedRowsInReadingOrder()
    {
        QFETCH(QString, checked);
        QFETCH(int, highlighted);
        QFETCH(QString, after);
        QFETCH(int, highlightedAfter);
        QTemporaryDir folder;
        const QStringList images = fiveImages(folder);
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        fixture.AddFiles(images, checksOf(checked));
        TImageListView& list = *window.sListViewImages;
        list.Highlight(highlighted);
        QVERIFY(WaitForPreview(window));
        const qint64 picture = window.PreviewBitmap().cacheKey();

        // Two or more checked rows and an idle window enable the command, as the next test checks.
        QVERIFY(window.InterleaveFrontsBacks1->isEnabled());
        window.InterleaveFrontsBacks1->trigger();
        QCOMPARE(fixture.Rows(), after);
        QCOMPARE(list.HighlightedRow(), highlightedAfter);
        QVERIFY(WaitForPreview(window));
        QCOMPARE(window.PreviewFileName(), images[highlighted]);
        QCOMPARE(window.PreviewBitmap().cacheKey(), picture);
        QVERIFY(fixture.Dialogs.Messages.empty());
    }

    void interleavingAnOddNumberOfRowsChangesNothing()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        // Three checked rows cannot be split into as many backs as fronts.
        fixture.AddRows("a* b c* d* e f");
        window.InterleaveFrontsBacks1->trigger();
        QCOMPARE(fixture.Rows(), QStringLiteral("a* b c* d* e f"));
        QCOMPARE(fixture.Dialogs.Texts(),
                 QStringList({"Interleaving takes as many backs as fronts, but 3 images are "
                              "checked, an odd number.\nCheck the fronts of the sheets in order, "
                              "followed by their backs from the last sheet to the first."}));
        QCOMPARE(fixture.Dialogs.Messages[0].Kind, TMessageKind::Warning);
    }

    void interleavingTakesTwoCheckedRowsAndAnIdleWindow()
    {
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        QAction& command = *window.InterleaveFrontsBacks1;
        // The command stays disabled with no rows, with no checked row, and with only one checked
        // row.
        QVERIFY(!command.isEnabled());
        fixture.AddRows("a b c d");
        QVERIFY(!command.isEnabled());
        window.ImageList().SetChecked(3, true);
        QVERIFY(!command.isEnabled());
        window.ImageList().SetChecked(1, true);
        QVERIFY(command.isEnabled());

        // A busy window disables the command, whatever the checks are.
        window.EnterBusyState(TBusyVariant::Conversion);
        QVERIFY(!command.isEnabled());
        // Rows read or checked meanwhile do not bring the command back.
        window.ImageList().SetChecked(0, true);
        QVERIFY(!command.isEnabled());
        // Triggering the disabled action does nothing, so the order stays the same.
        command.trigger();
        QCOMPARE(fixture.Rows(), QStringLiteral("a* b* c d*"));
        // Leaving the busy state brings the command back at once, since three rows are checked.
        window.LeaveBusyState(TBusyVariant::Conversion);
        QVERIFY(command.isEnabled());

        window.Deselectall1->trigger();
        QVERIFY(!command.isEnabled());
        window.ImageList().SetChecked(2, true);
        window.ImageList().SetChecked(3, true);
        QVERIFY(command.isEnabled());
        // Removing the checked rows leaves none checked.
        window.Removeselected1->trigger();
        QCOMPARE(fixture.Rows(), QStringLiteral("a b"));
        QVERIFY(!command.isEnabled());
    }

    void highlightChangesScrollTheRowIntoView()
    {
        QTemporaryDir folder;
        // Two hundred rows cannot all fit in the window, so row 199 starts out of view.
        const QStringList names = LinkedCopies(folder.path(), 200);
        TWindowFixture fixture;
        TMainForm& window = *fixture.Window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        fixture.AddFiles(names);
        TImageListView& list = *window.sListViewImages;
        QVERIFY(!rowIsInView(list, 199));

        // Previous without a highlighted row goes to the last row.
        QTest::mouseClick(window.sBitBtnPreviewPrev, Qt::LeftButton);
        QCOMPARE(list.HighlightedRow(), 199);
        QVERIFY(rowIsInView(list, 199));

        // After scrolling to the top, Previous moves the highlight from 199 to 198 and scrolls
        // that row back into view.
        list.scrollToTop();
        QTest::mouseClick(window.sBitBtnPreviewPrev, Qt::LeftButton);
        QVERIFY(rowIsInView(list, 198));

        list.scrollToTop();
        // Ctrl+Up moves the highlighted row up to 197, and the list scrolls to the row in its new
        // place.
        QTest::keyClick(&list, Qt::Key_Up, Qt::ControlModifier);
        QCOMPARE(list.HighlightedRow(), 197);
        QVERIFY(rowIsInView(list, 197));

        // Next goes from 0 to 1. After scrolling to the bottom, a second Next highlights row 2 and
        // scrolls back up to it.
        list.Highlight(0);
        QTest::mouseClick(window.sBitBtnPreviewNext, Qt::LeftButton);
        list.scrollToBottom();
        QTest::mouseClick(window.sBitBtnPreviewNext, Qt::LeftButton);
        QCOMPARE(list.HighlightedRow(), 2);
        QVERIFY(rowIsInView(list, 2));
    }
};

// QTEST_MAIN builds the application object and runs each private slot as a test; the moc include
// serves the Q_OBJECT class in this file.
QTEST_MAIN(ListReorderTest)
#include "ListReorderTest.moc"
