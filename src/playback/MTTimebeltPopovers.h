#pragma once
// The time belt's popovers: the play speed choice (button 1005), the digital clock that scrolls
// the video (the clock box) and the zoom menu of a right click.
#include "ui/UIContextMenuDialog.h"
#include "ui/UIPopoverDialog.h"
#include "ui/pickers/UIWidgetTimePicker.h"

#include <cstdint>
#include <memory>
#include <vector>

class MTTimebelt;
class TimebeltSpeedList;
class UIWidgetButton;

class MTTimebeltSpeedChangeDlg : public UIPopoverDialog
{
public:
    MTTimebeltSpeedChangeDlg(QWidget* anchor, TimebeltSpeedList* list);

    // Also fixes the size from the number of speeds (all of them, even past the twentieth).
    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;
    int OnCreate() override;
    void onWidgetClicked(UIWidget* widget) override;

    TimebeltSpeedList* speeds = nullptr;
    std::vector<std::shared_ptr<UIWidgetButton>> speedButtons; // id 100 + index
};

class MTTimebeltClockDigitalDlg : public UIPopoverDialog, public UIWidgetTimePickerDelegate
{
public:
    MTTimebeltClockDigitalDlg(QWidget* anchor, MTTimebelt* belt);

    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;
    int OnCreate() override;
    void OnDestroy() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onTimeChanged(UIWidgetTimePicker* picker, std::int64_t time, std::int64_t change, int phase) override;

    MTTimebelt* belt = nullptr;
    std::int64_t chosenTime = 0, startTime = 0, minTime = 0, maxTime = 0;
    bool done = false;
    std::shared_ptr<UIWidgetTimePicker> picker;
    std::shared_ptr<UIWidgetButton> playButton, backButton; // ids 100 and 101
};

class MTTimebeltContextMenuDlg : public UIContextMenuDialog
{
public:
    struct Entry {
        const wchar_t* label;
        std::int32_t value; // -1 "Max", -2 "Min", else seconds across the width
    };
    static const Entry kEntries[8];

    explicit MTTimebeltContextMenuDlg(QWidget* anchor);

    void setAnchor(int side, const UIRect& anchorRect, bool noArrow) override;
    void onWidgetClicked(UIWidget* widget) override;

    std::int32_t currentPreset = -1;
};
