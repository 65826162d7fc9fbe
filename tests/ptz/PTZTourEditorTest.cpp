// The tour editor offscreen: preset drags into the steps (dropped, dragged out again, dropped
// between steps), the step popover's answers and the on/off switch, on a real dialog.
#include "ui/ToolkitTestSupport.h"

#include "ptz/PTZPresetTourEditDlg.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

namespace {

class TourEditor : public zyntest::ToolkitTest {
protected:
    void open(const wchar_t* text)
    {
        manager.parseText(text);
        dialog = std::make_unique<PTZPresetTourEditDlg>(nullptr, manager);
        ASSERT_TRUE(dialog->Create());
        dialog->layoutClientArea();
        list = dialog->tourList.get();
    }
    // The pointer (on the preset's drag icon) over the middle of row r of the steps, x from the
    // list's left edge.
    QPoint overRow(int r) const { return atRow(r, int(list->cellWidth) / 2); }
    QPoint atRow(int r, int x) const
    {
        return list->mapToGlobal(QPoint(x, list->headerHeight + r * list->rowHeight + list->cellHeight / 2));
    }
    QPoint outside() const { return list->mapToGlobal(QPoint(-400, -400)); }
    // A drag of preset row p over the given points, dropped at the last.
    void dragPreset(int p, std::initializer_list<QPoint> moves)
    {
        UIWidgetTableDraggingCellDlg window(nullptr);
        window.dragIndex = p;
        QPoint last;
        for (QPoint m : moves) {
            list->onDragMoved(&window, m);
            last = m;
        }
        list->onDragDropped(&window, last);
    }
    std::vector<PTZTourStep> steps() const { return manager.tour()->steps; }

    PTZPresetMngr manager;
    std::unique_ptr<PTZPresetTourEditDlg> dialog;
    PTZPresetTourEditTourList* list = nullptr;
};

TEST_F(TourEditor, OpeningWithoutTourMakesAnEnabledEmptyOne)
{
    open(L"P1:Gate\nP7:Dock");
    ASSERT_NE(manager.tour(), nullptr);
    EXPECT_TRUE(manager.tour()->enabled);
    EXPECT_TRUE(dialog->enableSwitch->on);
    EXPECT_EQ(list->itemCount, 0);
    EXPECT_FALSE(list->panel.visible);
    EXPECT_EQ(dialog->presetList->itemCount, 2);
}

TEST_F(TourEditor, PresetDragsBecomeTenSecondSteps)
{
    open(L"P1:Gate\nP7:Dock");
    dragPreset(1, {overRow(0), overRow(0)});
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{7, 10}}));
    EXPECT_TRUE(list->panel.visible);
    EXPECT_EQ(list->panel.message, L"Tour: 1 (10s)");

    // Over the list and out again before the release: nothing stays.
    dragPreset(0, {overRow(0), outside()});
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{7, 10}}));
    EXPECT_FALSE(list->placeholderInserted);
}

// The pointer just inside the list's left edge is over the list: the preset goes where it points.
TEST_F(TourEditor, APresetDroppedJustInsideTheLeftEdgeIsAdded)
{
    open(L"P1:Gate\nP2:Yard\nP7:Dock\nEY\nT1/10\nT2/10");
    const QPoint edge = atRow(1, 2);
    dragPreset(2, {edge, edge});
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{1, 10}, {7, 10}, {2, 10}}));
    // Just outside it: nothing.
    const QPoint beside = atRow(1, -3);
    dragPreset(0, {beside, beside});
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{1, 10}, {7, 10}, {2, 10}}));
}

TEST_F(TourEditor, DropOnTheSecondOfThreeStepsInsertsThere)
{
    open(L"P1:Gate\nP2:Yard\nP3:Door\nP7:Dock\nEY\nT1/10\nT2/10\nT3/10");
    dragPreset(3, {overRow(1), overRow(1)});
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{1, 10}, {7, 10}, {2, 10}, {3, 10}}));
    zyntest::renderToPng(dialog.get(), "ptz-tour-editor");
}

// While a preset hangs over the steps, the other steps are drawn where they stand, the
// placeholder's slot left free for the floating cell.
TEST_F(TourEditor, StepsStayInPlaceWhileAPresetHangsOverThem)
{
    open(L"P1:Gate\nP2:Yard\nP7:Dock\nEY\nT1/10\nT2/10");
    UIWidgetTableDraggingCellDlg window(nullptr);
    window.dragIndex = 2;
    list->onDragMoved(&window, overRow(1));
    ASSERT_TRUE(list->placeholderInserted);
    const QImage picture = zyntest::renderToPng(dialog.get(), "ptz-tour-editor-mid-drag");
    const QPoint origin = list->mapTo(dialog.get(), QPoint(0, 0));
    auto brightPixels = [&](int row) {
        const QRect cell = list->cellRect(row).toRect().translated(origin);
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                n += qGray(picture.pixel(x, y)) > 150 ? 1 : 0;
        return n;
    };
    EXPECT_GT(brightPixels(0), 40);
    EXPECT_LT(brightPixels(1), 5);
    EXPECT_GT(brightPixels(2), 40);
    list->onDragDropped(&window, overRow(1));
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{1, 10}, {7, 10}, {2, 10}}));
}

TEST_F(TourEditor, StepPopoverAnswers)
{
    open(L"P1:Gate\nEY\nT1/10\nT2/10\nT3/10");
    struct Answer {
        bool confirmed;
        int seconds;
        bool deleted;
        std::vector<PTZTourStep> expected;
        const wchar_t* panel;
    };
    const Answer answers[] = {
        {true, 50, false, {{1, 50}, {2, 10}, {3, 10}}, L"Tour: 3 (1m 10s)"},
        {true, 0, false, {{1, 50}, {2, 10}, {3, 10}}, L"Tour: 3 (1m 10s)"},
        {true, 70000, false, {{1, 50}, {2, 10}, {3, 10}}, L"Tour: 3 (1m 10s)"},
        {false, 5, false, {{1, 50}, {2, 10}, {3, 10}}, L"Tour: 3 (1m 10s)"},
    };
    const UIRect setupIcon = list->cellElements[0].computed;
    const QPoint onSetup((setupIcon.left + setupIcon.right) / 2, (setupIcon.top + setupIcon.bottom) / 2);
    for (const Answer& a : answers) {
        int offered = -1;
        list->stepEditor = [&](PTZPresetTourEditTourList& l, int& seconds, bool& deleted, QPoint) {
            EXPECT_FALSE(l.inputEnabled);
            offered = seconds;
            seconds = a.seconds;
            deleted = a.deleted;
            return a.confirmed;
        };
        list->onItemClicked(0, onSetup);
        EXPECT_GT(offered, 0);
        EXPECT_TRUE(list->inputEnabled);
        EXPECT_EQ(steps(), a.expected) << a.seconds;
        EXPECT_EQ(list->panel.message, a.panel) << a.seconds;
    }
    // Delete takes the step it was asked for: the middle one, then the first.
    list->stepEditor = [](PTZPresetTourEditTourList&, int&, bool& deleted, QPoint) { return deleted = true; };
    list->onItemClicked(1, onSetup);
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{1, 50}, {3, 10}}));
    list->onItemClicked(0, onSetup);
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{3, 10}}));
    EXPECT_EQ(list->panel.message, L"Tour: 1 (10s)");
    list->stepEditor = [](PTZPresetTourEditTourList&, int& seconds, bool&, QPoint) {
        seconds = 20;
        return true;
    };
    list->onItemClicked(0, onSetup);
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{3, 20}}));
    // A click beside the setup icon opens nothing.
    bool opened = false;
    list->stepEditor = [&](PTZPresetTourEditTourList&, int&, bool&, QPoint) { return opened = true; };
    list->onItemClicked(0, QPoint(int(list->cellWidth) - 3, 3));
    EXPECT_FALSE(opened);

    // Deleting the last step hides the panel.
    list->stepEditor = [](PTZPresetTourEditTourList&, int&, bool& deleted, QPoint) { return deleted = true; };
    list->onItemClicked(0, onSetup);
    EXPECT_TRUE(steps().empty());
    EXPECT_FALSE(list->panel.visible);
}

TEST_F(TourEditor, SwitchAndStepReorder)
{
    open(L"P1:Gate\nEY\nT1/10\nT2/20\nT9/5");
    dialog->onSwitchChanged(dialog->enableSwitch.get(), false);
    EXPECT_FALSE(manager.tour()->enabled);
    EXPECT_EQ(list->panel.message, L"Tour disabled");
    EXPECT_EQ(steps().size(), 3u);
    list->moveItem(0, 2);
    EXPECT_EQ(steps(), (std::vector<PTZTourStep>{{2, 20}, {9, 5}, {1, 10}}));
    // A step whose preset is not listed keeps an empty title.
    EXPECT_EQ(list->presetsByNumber.count(9), 0u);
}

// The arrow between the lists: light grey, in the gap between them, halfway down their height.
TEST_F(TourEditor, ArrowSitsBetweenTheListsHalfwayDown)
{
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        loadShippedTheme(scale);
        open(L"P1:Gate\nP7:Dock");
        const QImage picture = zyntest::renderToPng(dialog.get(), QString("ptz-tour-editor-%1").arg(scale * 10));
        const QRect left = dialog->presetList->geometry(), right = list->geometry();
        ASSERT_LT(left.right(), right.left());
        int top = picture.height(), bottom = -1, count = 0;
        for (int y = left.top(); y <= left.bottom(); ++y)
            for (int x = left.right() + 1; x < right.left(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (std::abs(c.red() - 200) < 30 && std::abs(c.green() - 200) < 30 && std::abs(c.blue() - 200) < 30) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                    ++count;
                }
            }
        EXPECT_GT(count, 8);
        EXPECT_NEAR((top + bottom) / 2.0, (left.top() + left.bottom()) / 2.0, 3.0 * scale);
        EXPECT_LT(bottom - top, int(20 * scale));
    }
}

} // namespace
