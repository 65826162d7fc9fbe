// The tour editor's preset drag with real input on a real X server: a press on a preset's grip
// runs the floating cell window, which hands its moves and the drop to the steps list in the other
// table. Runs on the xcb platform with xdotool (the x11 label); skipped on the offscreen platform.
#include "ui/X11TestSupport.h"

#include "ptz/PTZPresetTourEditDlg.h"

#include <gtest/gtest.h>

#include "support/RenderToPng.h"

#include <QApplication>
#include <QProcess>
#include <QTimer>

#include <functional>

using zyntest::pointerTo;
using zyntest::xdotool;

namespace {

class X11PresetDrag : public zyntest::X11Test {
protected:
    void SetUp() override
    {
        zyntest::X11Test::SetUp();
        if (IsSkipped())
            return;
        manager.parseText(L"P1:Gate\nP2:Yard\nP7:Dock\nEY\nT1/10\nT2/10");
        dialog = std::make_unique<PTZPresetTourEditDlg>(nullptr, manager);
        ASSERT_TRUE(dialog->Create());
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        zyntest::pumpEvents(400);
    }
    void TearDown() override
    {
        if (!dialog)
            return;
        dialog.reset();
        zyntest::X11Test::TearDown();
    }
    // The middle of preset row p's grip, on screen.
    QPoint grip(int p) const
    {
        const PTZPresetTourEditPresetList& list = *dialog->presetList;
        const UIRect e = list.cellElements[0].computed;
        const QPointF cell = list.cellRect(p).topLeft();
        return list.mapToGlobal(QPoint(int(cell.x()) + (e.left + e.right) / 2, int(cell.y()) + (e.top + e.bottom) / 2));
    }
    // The middle of step row r, on screen.
    QPoint step(int r) const
    {
        const PTZPresetTourEditTourList& list = *dialog->tourList;
        return list.mapToGlobal(list.cellRect(r).center().toPoint());
    }

    // Presses preset p's grip, moves over `target` (a screen point), runs `overTarget` there and
    // releases. The press runs the drag window modally inside the list's handler: the later
    // steps run from timers inside that loop.
    void dragPreset(int p, QPoint target, const std::function<void()>& overTarget = {})
    {
        QObject steps; // the timers must not fire once this has returned
        QTimer::singleShot(300, &steps, [&] { xdotool(pointerTo(grip(p)) << "mousedown" << "1"); });
        QTimer::singleShot(900, &steps, [&] {
            xdotool(pointerTo(grip(p) + QPoint(40, 0)));
            xdotool(pointerTo(target));
            xdotool(pointerTo(target + QPoint(0, 2)));
            if (overTarget)
                overTarget();
            xdotool({"mouseup", "1"});
        });
        // A drop that never comes must fail the test, not hang it.
        QTimer::singleShot(8000, &steps, [&] {
            if (UIWidgetTableDraggingCellDlg* cell = cellWindow())
                cell->endModal(UIDialog::kIdCancel);
        });
        zyntest::pumpEvents(3000);
    }
    static UIWidgetTableDraggingCellDlg* cellWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* cell = dynamic_cast<UIWidgetTableDraggingCellDlg*>(w); cell && cell->isVisible())
                return cell;
        return nullptr;
    }

    PTZPresetMngr manager;
    std::unique_ptr<PTZPresetTourEditDlg> dialog;
};

} // namespace

TEST_F(X11PresetDrag, APresetDroppedOnASecondStepIsInsertedThere)
{
    bool followed = false, placeholder = false;
    dragPreset(2, step(1), [&] {
        const auto* list = dialog->tourList.get();
        // The preset entered the list on its way (the pointer crossed the left edge at its own
        // row); the gap it is shown in follows the pointer.
        placeholder = list->placeholderInserted && list->dragTarget == 1;
        const UIWidgetTableDraggingCellDlg* cell = cellWindow();
        followed = cell && cell->geometry().contains(step(1));
        QProcess::execute("import", {"-window", "root", zyntest::outputFolder() + "/x11-ptz-tour-drag.png"});
    });
    QProcess::execute("import", {"-window", "root", zyntest::outputFolder() + "/x11-ptz-tour-dropped.png"});
    EXPECT_TRUE(placeholder);
    EXPECT_TRUE(followed);
    EXPECT_EQ(manager.tour()->steps, (std::vector<PTZTourStep>{{1, 10}, {7, 10}, {2, 10}}));
    EXPECT_FALSE(dialog->tourList->placeholderInserted);
}

TEST_F(X11PresetDrag, APresetDroppedBelowTheStepsIsAppended)
{
    dragPreset(0, step(3));
    EXPECT_EQ(manager.tour()->steps, (std::vector<PTZTourStep>{{1, 10}, {2, 10}, {1, 10}}));
}
