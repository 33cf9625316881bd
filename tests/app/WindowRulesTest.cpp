// The window's rules that need no widgets: row shading, reordering and duplicates, and
// shortening captions.
#include "app/CaptionFit.h"
#include "app/Colorize.h"
#include "app/ImageListRules.h"

#include <QTest>

#include <string>

using namespace pagewell;

namespace {

// A row as the reordering and duplicate rules see it; Frame tells apart the pages of one file, so
// two rows with the same name count as duplicates only when their Frame matches too.
struct TRow
{
    QString FileName;
    bool Checked = false;
    uint32_t Frame = 0;
};

// "A B* C" is rows A, B (checked), C.
std::vector<TRow> rowsOf(const QString& text)
{
    // Parses the shorthand used by the tables: a trailing '*' marks a checked row and is cut from
    // the name, Frame stays 0, and SkipEmptyParts turns an empty string into no rows at all.
    std::vector<TRow> rows;
    for (const QString& word : text.split(u' ', Qt::SkipEmptyParts)) {
        const bool checked = word.endsWith(u'*');
        rows.push_back({checked ? word.chopped(1) : word, checked});
    }
    return rows;
}

// The inverse of rowsOf, so a reordered vector can be compared as one string; Frame is not written
// out.
QString textOf(const std::vector<TRow>& rows)
{
    QStringList words;
    for (const TRow& row : rows) {
        words.append(row.FileName + (row.Checked ? QStringLiteral("*") : QString()));
    }
    return words.join(u' ');
}

// The hash handed to DuplicateRows is qHash of the name alone, so names differing only in letter
// case hash, and compare, as different.
size_t hashOf(const QString& text)
{
    return qHash(text);
}

} // namespace

class WindowRulesTest : public QObject
{
    Q_OBJECT

  private slots:
    // Each channel is scaled by percent/100 and rounded: 255 at 96% is 244.8, giving 245, and 100,
    // 150, 200 give 96, 144, 192 exactly.
    void scaleRgb_data()
    {
        QTest::addColumn<uint>("color");
        QTest::addColumn<int>("percent");
        QTest::addColumn<uint>("expected");
        QTest::newRow("white at 96")
            << uint{RGBColor(255, 255, 255)} << 96 << uint{RGBColor(245, 245, 245)};
        QTest::newRow("mixed at 96")
            << uint{RGBColor(100, 150, 200)} << 96 << uint{RGBColor(96, 144, 192)};
        // 2.5 and 7.5 go to the even neighbours.
        QTest::newRow("ties to even") << uint{RGBColor(5, 15, 0)} << 50 << uint{RGBColor(2, 8, 0)};
        QTest::newRow("zero") << uint{RGBColor(12, 34, 56)} << 0 << uint{RGBColor(0, 0, 0)};
        // 200 at 255% is 510 and is held at 255, while 10 gives 25.5, which goes to the even 26.
        QTest::newRow("above 100 stays in range")
            << uint{RGBColor(200, 10, 0)} << 255 << uint{RGBColor(255, 26, 0)};
    }

    void scaleRgb()
    {
        QFETCH(uint, color);
        QFETCH(int, percent);
        QFETCH(uint, expected);
        // The percent passes through uint8_t, so 255 is the largest value the table can use.
        QCOMPARE(ScaleRGB(color, static_cast<uint8_t>(percent)), expected);
    }

    // A checked row swaps with the unchecked neighbour on the side it moves to, as "gaps up"
    // shows; if the first checked row is already at the top (or the last at the bottom), the whole
    // move is refused, even for rows that could still move.
    void moveChecked_data()
    {
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("moved");
        QTest::newRow("block up") << true << "A B* C* D"
                                  << "B* C* A D" << true;
        QTest::newRow("block down") << false << "A B* C* D"
                                    << "A D B* C*" << true;
        QTest::newRow("gaps up") << true << "A B* C D*"
                                 << "B* A D* C" << true;
        QTest::newRow("first checked refuses up") << true << "A* B C*"
                                                  << "A* B C*" << false;
        QTest::newRow("last checked refuses down") << false << "A* B C*"
                                                   << "A* B C*" << false;
        QTest::newRow("nothing checked") << true << "A B C"
                                         << "A B C" << false;
        QTest::newRow("one row") << false << "A*"
                                 << "A*" << false;
        QTest::newRow("empty") << true << ""
                               << "" << false;
        QTest::newRow("last moves up") << true << "A B C*"
                                       << "A C* B" << true;
        QTest::newRow("first moves down") << false << "A* B C"
                                          << "B A* C" << true;
    }

    void moveChecked()
    {
        QFETCH(bool, up);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(bool, moved);
        std::vector<TRow> rows = rowsOf(before);
        // The rules change rows in place and report whether anything moved, so both the order and
        // the flag are checked.
        QCOMPARE(up ? MoveCheckedUp(rows) : MoveCheckedDown(rows), moved);
        QCOMPARE(textOf(rows), after);
    }

    void duplicatesKeepTheFirstOccurrenceAndCompareExactly()
    {
        const std::vector<TRow> rows = rowsOf("/a.png /b.png* /A.png /a.png* /b.png /a.png");
        // Rows 3, 4 and 5 repeat rows 0 and 1 exactly, and row 2 differs only in case; the checked
        // flag plays no part, and the indices come back in ascending order.
        QCOMPARE(DuplicateRows(rows, &hashOf), (std::vector<size_t>{3, 4, 5}));
        QVERIFY(DuplicateRows(rowsOf("/a.png /A.png /a.PNG"), &hashOf).empty());
        // The pages of one file are rows of their own; a page added again is a duplicate.
        const std::vector<TRow> pages = {
            {"/s.tif", false, 0}, {"/s.tif", false, 1}, {"/s.tif", false, 2}, {"/s.tif", true, 1}};
        QCOMPARE(DuplicateRows(pages, &hashOf), (std::vector<size_t>{3}));
    }

    void removalRunsComeLastFirst()
    {
        using Runs = std::vector<std::pair<size_t, size_t>>;
        QCOMPARE(RunsFromLast({}), Runs{});
        // Sorted indices become (start, count) runs, last run first, so removing the runs in that
        // order leaves the earlier starts valid.
        QCOMPARE(RunsFromLast({0, 1, 2, 5, 7, 8}), (Runs{{7, 2}, {5, 1}, {0, 3}}));
        // CheckedRows returns the positions of the checked rows in ascending order.
        QCOMPARE(CheckedRows(rowsOf("A* B C* D*")), (std::vector<size_t>{0, 2, 3}));
    }

    void orderAfterMove()
    {
        using Order = std::vector<size_t>;
        // The result lists old indices in their new order, with the moved rows put before the
        // given place in the order passed; with {0, 4} before row 3, the rest are 1, 2, 3, giving
        // 1, 2, 0, 4, 3.
        QCOMPARE(OrderAfterMove(5, {1, 3}, 0), (Order{1, 3, 0, 2, 4}));
        QCOMPARE(OrderAfterMove(5, {1, 3}, 5), (Order{0, 2, 4, 1, 3}));
        QCOMPARE(OrderAfterMove(5, {0, 4}, 3), (Order{1, 2, 0, 4, 3}));
        // Onto the row itself, or just after it: nothing changes.
        QCOMPARE(OrderAfterMove(3, {1}, 1), (Order{0, 1, 2}));
        QCOMPARE(OrderAfterMove(3, {1}, 2), (Order{0, 1, 2}));
        // Stale positions from a drag are passed over; a place past the end is the end.
        QCOMPARE(OrderAfterMove(3, {0, 7}, 9), (Order{1, 2, 0}));
        // A position listed twice is moved once.
        QCOMPARE(OrderAfterMove(3, {2, 2}, 0), (Order{2, 0, 1}));
        // With no rows, the result is empty whatever is passed.
        QCOMPARE(OrderAfterMove(0, {0}, 0), Order{});
    }

    void fitCaption_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        // Widths here are character counts.
        QTest::newRow("fits") << "/home/user/a.png" << 16 << "/home/user/a.png";
        QTest::newRow("head, ellipsis and tail")
            << "/home/user/pictures/holiday/beach.png" << 30 << "/home/user/p... iday/beach.png";
        QTest::newRow("only the head fits")
            << "/home/user/pictures/holiday/beach.png" << 17 << "/home/user/p... g";
        // When even head and ellipsis are wider than the limit, that 16-character form comes back
        // anyway.
        QTest::newRow("nothing shorter fits")
            << "/home/user/pictures/holiday/beach.png" << 5 << "/home/user/p... ";
    }

    void fitCaption()
    {
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        // The width callback counts characters, so widths in the table are lengths in characters.
        const QString fitted = FitCaptionText(text, width, [](const QString& candidate) {
            return static_cast<int>(candidate.size());
        });
        QCOMPARE(fitted, expected);
    }
};

QTEST_GUILESS_MAIN(WindowRulesTest)
#include "WindowRulesTest.moc"
