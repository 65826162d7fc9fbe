// Item dragging with real input on a real X server: the press's grab belongs to the table, the
// floating cell window takes the pointer for the drag, follows it and drops where the button comes
// up. Runs on the xcb platform with xdotool (scripts/x11-check); skipped on the offscreen platform.
#include "TableTestSupport.h"
#include "X11TestSupport.h"

#include <gtest/gtest.h>

#include <QTimer>

using zyntest::pointerTo;
using zyntest::xdotool;

class X11InputTable : public zyntest::X11Test
{
};

TEST_F(X11InputTable, DraggedItemFollowsThePointerAndLandsWhereReleased)
{
    zyntest::WidgetHost host(340, 260);
    auto t = host.place(std::make_shared<zyntest::RecordingTable>(6), 20, 20, 300, 200);
    t->dragEnabled = true;
    ASSERT_TRUE(host.Create());
    host.show();
    zyntest::pumpEvents(300);
    t->markAllRowsDirty();
    t->refreshRows();

    const QPoint grip = t->mapToGlobal(QPoint(295, 55)); // item 1's grip
    const QPoint drop = t->mapToGlobal(QPoint(295, 145)); // over item 4
    bool followed = false;
    // The steps below capture this test's locals: they must not fire once it has ended.
    QObject steps;
    // The press runs the drag window modally inside the table's handler: the later steps run
    // from timers inside that loop.
    QTimer::singleShot(300, &steps, [&] {
        xdotool(pointerTo(grip) << "mousedown"
                         << "1");
    });
    QTimer::singleShot(900, &steps, [&] {
        if (!t->dragWindow)
            return;
        xdotool(pointerTo(grip + QPoint(0, 40)));
        xdotool(pointerTo(drop));
        UIWidgetTableDraggingCellDlg* w = t->dragWindow;
        followed = w->geometry().topLeft() == drop + w->grabOffset - QPoint(w->cellWidth, w->cellHeight);
        xdotool({ "mouseup", "1" });
    });
    // A drop that never comes must fail the test, not hang it.
    QTimer::singleShot(8000, &steps, [&] {
        if (t->dragWindow)
            t->dragWindow->endModal(UIDialog::kIdCancel);
    });
    zyntest::pumpEvents(2500);
    EXPECT_TRUE(followed);
    EXPECT_EQ(t->dragStarts, std::vector<int> { 1 });
    EXPECT_EQ(t->moves, (std::vector<std::pair<int, int>> { { 1, 4 } }));
    EXPECT_EQ(t->dragWindow, nullptr);
}
