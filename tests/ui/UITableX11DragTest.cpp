// Item dragging with real input on a real X server: the press's grab belongs to the table, the
// floating cell window takes the pointer for the drag, follows it and drops where the button comes
// up. Runs on the xcb platform with xdotool (scripts/x11-check); skipped on the offscreen platform.
#include "TableTestSupport.h"
#include "ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

namespace
{

void xdotool(const QStringList& args)
{
    ASSERT_EQ(QProcess::execute(QStringLiteral("xdotool"), args), 0) << args.join(' ').toStdString();
    zyntest::pumpEvents(150);
}

QStringList at(QPoint p)
{
    return { "mousemove", QString::number(p.x()), QString::number(p.y()) };
}

} // namespace

class X11InputTable : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb")
            || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            GTEST_SKIP() << "needs an X server (xcb) and xdotool";
        zyntest::ToolkitTest::SetUp();
    }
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
        xdotool(at(grip) << "mousedown"
                         << "1");
    });
    QTimer::singleShot(900, &steps, [&] {
        if (!t->dragWindow)
            return;
        xdotool(at(grip + QPoint(0, 40)));
        xdotool(at(drop));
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
