#pragma once
// The popover that sets the current search session's result filter: a minimum duration and a
// choice of regions, each switched by a check box, and "Ok", which saves and applies it. The
// opener backs the filter up first and restores it unless the popover ends with OK.
#include "platform/CriticalSection.h"
#include "ui/UIPopoverDialog.h"
#include "ui/controls/UIWidgetButtonCheckbox.h"
#include "ui/controls/UIWidgetSlider.h"
#include "ui/tables/UIWidgetQuickTable.h"

#include <memory>

class MTEventSearchSession;
class MTEventSearchSessionStore;

class MTEventSearchFilterDlg : public UIPopoverDialog, public UIWidgetQuickTableDelegate, public UIWidgetSliderDelegate
{
public:
    MTEventSearchFilterDlg(QWidget* anchor, MTEventSearchSessionStore* store);
    ~MTEventSearchFilterDlg() override;

    int OnCreate() override;
    void onWidgetClicked(UIWidget* widget) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void onSliderChanged(UIWidgetSlider* slider, int knob, float value) override;

    int rowCount(UIWidgetQuickTable* table) override;
    void drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row) override;
    bool drawHoverRow(UIWidgetQuickTable* table, UIGr& gr, const UIRect& cell, int index, int element) override;
    void onRowClicked(UIWidgetQuickTable* table, int index, int element) override;

    std::shared_ptr<UIWidgetButtonCheckbox> minDurationCheck;
    std::shared_ptr<UIWidgetSlider> minDurationSlider;
    std::shared_ptr<UIWidgetButtonCheckbox> roiCheck;
    std::shared_ptr<UIWidgetQuickTable> roiTable;
    std::shared_ptr<UIWidgetButton> okButton;
    std::uint32_t textColor = 0xFF000000;
    std::uint32_t dimColor = 0xFF000000;
    // The lock of a canvas that holds the regions' shapes too (its workers change them under it).
    platform::CriticalSection* shapesLock = nullptr;

private:
    std::shared_ptr<MTEventSearchSession> session() const;
    MTEventSearchSessionStore* m_store;
};

// Backs the filter up, runs the popover below the anchor and restores the filter unless OK
// ended it; true on OK. shapesLock: as the popover's member.
bool runSearchFilterPopover(
    UIWidget* anchor, MTEventSearchSessionStore* store, platform::CriticalSection* shapesLock = nullptr);
