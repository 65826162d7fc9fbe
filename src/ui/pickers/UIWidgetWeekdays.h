#pragma once
// One row of seven toggle cells, Sunday first, that tells its observer the chosen days as
// "SUN:%d/MON:%d/TUE:%d/WED:%d/THU:%d/FRI:%d/SAT:%d".
#include "ui/tables/UIWidgetTable.h"

#include <array>
#include <string>

class QFont;

class UIWidgetWeekdaysDelegate
{
public:
    virtual ~UIWidgetWeekdaysDelegate() = default;
    virtual void onWeekdaysChanged(const std::wstring& flags, bool anySelected) = 0;
};

class UIWidgetWeekdays : public UIWidgetTable
{
public:
    UIWidgetWeekdays();
    ~UIWidgetWeekdays() override;

    // The seven flags as the observer hears them.
    std::wstring flagsText() const;
    bool anySelected() const;

    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;

    // The body font at the largest size up to its own at which every day's name fits in room.
    const QFont* fittingFont(const UIGr& gr, float room) const;

    UIWidgetWeekdaysDelegate* observer = nullptr; // not owned
    std::array<bool, 7> days {};
    const QFont* font = nullptr;
    const QPen* hoverPen = nullptr;
};
