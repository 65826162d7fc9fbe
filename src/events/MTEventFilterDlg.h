#pragma once
// The popover that edits an event table's working filter: minimum duration, hour range and the
// server's channels, each group switched by a check box, and "Ok".
#include "events/MTEventFilter.h"
#include "ui/UIPopoverDialog.h"
#include "ui/controls/UIWidgetButtonCheckbox.h"
#include "ui/controls/UIWidgetSlider.h"
#include "ui/tables/UIWidgetTable.h"

#include <memory>

class MTEventFilterChannelTableDelegate
{
public:
    virtual ~MTEventFilterChannelTableDelegate() = default;
    virtual void channelCheckChanged() = 0;
};

class MTEventFilterChannelTable : public UIWidgetTable
{
public:
    MTEventFilterChannelTable(MTEventFilter* filter, MTEventFilterChannelTableDelegate* delegate);
    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;

    MTEventFilter* filter;
    MTEventFilterChannelTableDelegate* delegate;

private:
    int keyOfRow(int row) const;
    std::vector<int> m_keys;
    std::vector<std::wstring> m_names;
};

class MTEventFilterDlg : public UIPopoverDialog,
                         public UIWidgetSliderDelegate,
                         public MTEventFilterChannelTableDelegate
{
public:
    MTEventFilterDlg(QWidget* anchor, MTEventFilter* filter);
    ~MTEventFilterDlg() override;

    int OnCreate() override;
    void onWidgetClicked(UIWidget* widget) override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void onSliderChanged(UIWidgetSlider* slider, int knob, float value) override;
    void channelCheckChanged() override;

    MTEventFilter* filter;
    std::shared_ptr<UIWidgetButtonCheckbox> minDurationCheck;
    std::shared_ptr<UIWidgetSlider> minDurationSlider;
    std::shared_ptr<UIWidgetButtonCheckbox> timeRangeCheck;
    std::shared_ptr<UIWidgetSlider> timeRangeSlider;
    std::shared_ptr<UIWidgetButtonCheckbox> channelsCheck;
    std::shared_ptr<MTEventFilterChannelTable> channelTable;
    std::shared_ptr<UIWidgetButton> okButton;

private:
    void showChecked(UIWidgetButtonCheckbox& box, bool on);
};
