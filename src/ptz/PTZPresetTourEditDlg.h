#pragma once
// The tour editor: the channel's presets on the left, the tour's steps on the right. A preset
// dragged by its grip into the steps becomes a 10-second step where it is dropped; steps are
// reordered with the table's own drag, re-timed or deleted from a popover; a switch turns the
// tour on or off. Edits are made on the manager's tour at once; the opener sends the tour.
#include "ptz/PTZPresetMngr.h"
#include "ui/UIDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetLabel.h"
#include "ui/controls/UIWidgetSwitch.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <functional>
#include <map>
#include <memory>

class PTZPresetTourEditTourList : public UIWidgetTableStyleSubDlg
{
public:
    static constexpr int kStepSeconds = 10;
    // Runs the step popover: true when confirmed, with the new seconds or the Delete choice.
    using StepEditor = std::function<bool(PTZPresetTourEditTourList& list, int& seconds, bool& deleted, QPoint at)>;

    explicit PTZPresetTourEditTourList(PTZPresetMngr& manager);

    void reloadRows();
    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onDragStarted(int source) override;
    void moveItem(int from, int to) override;
    void onDragMoved(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint) override;
    void onDragDropped(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint) override;
    QPoint dragOffset(UIWidgetTableDraggingCellDlg* window, QPoint screenPoint) override;
    // The point the table's drag rule reads (half a cell left of and above it): a preset comes
    // in held by its drag icon, so the pointer itself marks where it goes; a step of the list
    // moves by its cell as the table's own drags do.
    QPoint dragPointFor(QPoint screenPoint) const;

    PTZPresetMngr& manager;
    std::map<int, std::wstring> presetsByNumber;
    bool internalDrag = false;
    bool placeholderInserted = false;
    int placeholderIndex = -1;
    StepEditor stepEditor;

private:
    std::vector<PTZTourStep>& steps() { return manager.ensureTour().steps; }
    void clearPlaceholder();
};

class PTZPresetTourEditPresetList : public UIWidgetTableStyleSubDlg
{
public:
    explicit PTZPresetTourEditPresetList(PTZPresetMngr& manager);
    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onItemPressed(Row& row, QPoint pointInCell) override;

    PTZPresetMngr& manager;
    PTZPresetTourEditTourList* dropTarget = nullptr;
};

class PTZPresetTourEditDlg : public UIDialog, public UIWidgetSwitchDelegate
{
public:
    PTZPresetTourEditDlg(QWidget* parent, PTZPresetMngr& manager);

    int OnCreate() override;
    void onDraw(UIGr& gr) override;
    void onWidgetClicked(UIWidget* widget) override;
    void onSwitchChanged(UIWidgetSwitch* widget, bool on) override;

    PTZPresetMngr& manager;
    std::shared_ptr<PTZPresetTourEditPresetList> presetList;
    std::shared_ptr<PTZPresetTourEditTourList> tourList;
    std::shared_ptr<UIWidgetLabel> arrowLabel; // between the lists, halfway down
    std::shared_ptr<UIWidgetSwitch> enableSwitch;
    std::shared_ptr<UIWidgetButton> closeButton;
};
