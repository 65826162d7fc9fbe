#pragma once
// The popover that edits an event table's working filter: minimum duration, hour range and the
// server's channels, each group switched by a check box, and "Ok".
#include "events/MTEventFilter.h"
#include "ui/UIPopoverDialog.h"
#include "ui/controls/UIWidgetButtonCheckbox.h"
#include "ui/controls/UIWidgetSlider.h"
#include "ui/tables/UIWidgetTable.h"

#include <algorithm>
#include <memory>

// What the event and the search filter popovers share: the theme's popover look, and a column
// of full-width rows placed top to bottom inside it.
class FilterPopoverColumn
{
public:
    // Styles the popover; call from its OnCreate.
    explicit FilterPopoverColumn(UIPopoverDialog& popover);
    template <class W> std::shared_ptr<W> place(std::shared_ptr<W> widget, int height)
    {
        widget->createAt(&m_popover, 0, UIConstraint::fixed(left), UIConstraint::fixed(top), UIConstraint::fixed(width),
            UIConstraint::fixed(height));
        m_popover.addChild(widget);
        top += height + gap;
        return widget;
    }
    std::shared_ptr<UIWidgetButtonCheckbox> check(const std::string& key, bool on, std::uint32_t spareColor);
    std::shared_ptr<UIWidgetSlider> slider(UIWidgetSliderDelegate* delegate, float maximum, float tick, bool range);
    std::shared_ptr<UIWidgetButton> okButton();
    // Room left above the last row.
    int rest() const { return std::max(0, bottom - top - line - gap); }

    int left, top, width, bottom, gap, line;
    const QFont* font;
    std::uint32_t body, text;

private:
    UIPopoverDialog& m_popover;
};

void showChecked(UIWidgetButtonCheckbox& box, bool on);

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
};
