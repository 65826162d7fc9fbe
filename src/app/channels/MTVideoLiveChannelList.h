#pragma once
// The live page's plain channel list: one row per channel number from 1 to the setup's highest,
// each with its lamp, label and info icon. The rows shown in the tiles form the page, framed as
// one rounded block that slides to a new page in a short animation (timer 99, 10 ms steps, read
// from a stopwatch). A click outside the page asks for that page, a click inside toggles single
// view of the row's channel, the info icon opens the channel's information.
#include "app/channels/ChannelListRules.h"
#include "app/channels/MTVideoChannelList.h"
#include "core/CFStopwatch.h"

#include <array>
#include <cstdint>
#include <memory>

class CSetupData;
class CSetupDevice;

class MTVideoLiveChannelListDelegate
{
public:
    virtual ~MTVideoLiveChannelListDelegate() = default;
    // Show the page of the current layout that begins at this row.
    virtual void onPageSelected(int layout, int firstRow) = 0;
    // Toggle single view of the channel in this row of the shown page.
    virtual void onChannelToggled(int row) = 0;
    // A row was double-clicked (channel index, the point in the cell).
    virtual void onChannelRowAction(int channel, int x, int y) = 0;
};

class MTVideoLiveChannelList : public MTVideoChannelList
{
public:
    static constexpr std::uint32_t kTimerFrame = 99;
    static constexpr int kFrameStepMs = 10;

    MTVideoLiveChannelList();
    ~MTVideoLiveChannelList() override;

    void setLiveDelegate(MTVideoLiveChannelListDelegate* newDelegate) { liveDelegate = newDelegate; }
    void setDisplayControl(CVideoDisplayCtrl* control) { displayControl = control; }

    // Rows from the current setup, which the list keeps until its next reload.
    void reloadChannels();
    // The tiles show this layout from this row on; animate for changes the user sees.
    void setLayoutPage(int newLayout, int firstRow, bool animate);
    // Compares every row's lamp with the display's state byte; repaints the changed rows.
    void refreshLampStates();
    // The channel index of row r, -1 for an empty row or a row outside the list.
    int channelOfRow(int row) const;
    // The device of row r in the list's setup, or none.
    const CSetupDevice* deviceOfRow(int row) const;

    void applyRect() override;
    void drawHeader(UIGr& gr, const UIRect& header) override;
    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onBlankClicked(int index, QPoint point) override;
    void onItemDoubleClicked(int index, QPoint pointInCell) override;
    void onHoverChanged(int index) override;

    bool compact = false;
    std::array<std::uint8_t, channel_list::kMaxRows> lampState {};
    std::array<std::int16_t, channel_list::kMaxRows> rowChannel {};
    int layout = 1;
    int pageStart = 0, pageEnd = 0, pageSize = 1;
    int fromLayout = 1, fromStart = 0, fromSize = 1;
    int toLayout = 1, toStart = 0, toSize = 1;
    bool animating = false;
    CFStopwatch stopwatch;
    CVideoDisplayCtrl* displayControl = nullptr; // not owned
    int toggledRow = -1;
    MTVideoLiveChannelListDelegate* liveDelegate = nullptr; // not owned
    std::shared_ptr<const CSetupData> setup; // the snapshot the rows index

protected:
    void onTimer(std::uint32_t id) override;

private:
    void handleClick(int row, QPoint pointInCell);
    void openInfo(int row);
    void stepFrame();
    // Lamp comparison over all rows; true when a row changed.
    bool compareLamps();
    float animationSeconds() const;
};
