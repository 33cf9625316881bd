// Times the image list with 10,000 rows: appending them one by one into a shown view, and
// moving 5,000 checked rows up and down. Prints milliseconds; run with QT_QPA_PLATFORM=offscreen.
#include "app/ImageListModel.h"
#include "app/ImageListRules.h"
#include "app/ImageListView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <functional>

using namespace pagewell;

namespace {

// Processes events inside the timed span, so repaints and layout queued by `work` count toward its
// time.
double timedMs(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    QApplication::processEvents();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    constexpr int Rows = 10000;
    TImageListModel model;
    TImageListView view;
    view.setModel(&model);
    view.SetUpColumns();
    view.resize(600, 800);
    // The view is shown and settled before any timing, so its first display stays out of the
    // append figure.
    view.show();
    QApplication::processEvents();

    const double append = timedMs([&] {
        // Blocks repaints during the 10,000 appends. Re-enabling them schedules one repaint, which
        // the `processEvents` in `timedMs` runs.
        view.setUpdatesEnabled(false);
        for (int i = 0; i < Rows; ++i) {
            // Odd rows are checked, giving 5,000 of 10,000, the count the printout states.
            model.Append(
                {QStringLiteral("/pictures/holiday/image-%1.png").arg(i, 5, 10, QChar(u'0')),
                 QStringLiteral("4000 x 3000"), QStringLiteral("300"), QStringLiteral("12 MB"),
                 i % 2 == 1});
        }
        view.setUpdatesEnabled(true);
    });
    // Each step works on the rows the previous step left, so the measurements are taken in order.
    const double up = timedMs([&] { model.Rearrange(&MoveCheckedUp<TImageRow>); });
    const double down = timedMs([&] { model.Rearrange(&MoveCheckedDown<TImageRow>); });
    const double invert = timedMs([&] { model.ChangeAllChecks([](bool c) { return !c; }); });
    std::printf("image list, %d rows, 5000 checked\n", Rows);
    std::printf("  append one by one   %8.1f ms\n", append);
    std::printf("  move checked up     %8.1f ms\n", up);
    std::printf("  move checked down   %8.1f ms\n", down);
    std::printf("  invert checks       %8.1f ms\n", invert);
    return 0;
}
