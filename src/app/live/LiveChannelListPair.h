#pragma once
// The live page's two channel lists in the left column, the plain list and the list by device
// group, held together behind the page's LiveChannelLists interface. Their reports go to the
// page (pages, single view, groups); hovering a row or a member highlights its tile directly.
#include "app/channels/MTVideoChannelGroupedList.h"
#include "app/channels/MTVideoLiveChannelList.h"
#include "app/live/LiveHooks.h"

#include <memory>

class LiveChannelListPair : public LiveChannelLists,
                            public MTVideoChannelListDelegate,
                            public MTVideoLiveChannelListDelegate,
                            public MTVideoChannelGroupedListDelegate
{
public:
    // Creates both lists as widgets of the page; the caller places them.
    LiveChannelListPair(QWidget* page, CVideoDisplayCtrl* display, LiveChannelListEvents* events);

    std::shared_ptr<UIWidgetConstraintsReady> plainList() override { return live; }
    std::shared_ptr<UIWidgetConstraintsReady> groupedList() override { return grouped; }
    void reloadChannels() override;
    void setLayoutPage(int layout, int pageStart, bool animated) override;
    void setSingleChannel(int slot) override;
    void refreshChannel(int channel) override;
    void resetGroupSelection() override;
    int currentGroup() const override { return grouped->selectedGroup; }
    int currentMember() const override { return grouped->selectedMember; }
    bool currentGroupAsEmap() const override { return grouped->showEmap; }
    void selectGroup(int group, int member) override;
    void highlightChannel(int channel) override;
    void highlightGroupMember(int group, int member) override;
    void stepGroup(int d) override;

    // MTVideoChannelListDelegate: the pointer over a row lights the channel's tile.
    void onChannelHovered(int channel) override;
    // MTVideoLiveChannelListDelegate
    void onPageSelected(int layout, int firstRow) override;
    void onChannelToggled(int row) override;
    void onChannelRowAction(int, int, int) override { }
    // MTVideoChannelGroupedListDelegate
    void onGroupSelected(bool showEmap, int group, int member) override;
    void onGroupMemberHovered(int group, int member) override;

    std::shared_ptr<MTVideoLiveChannelList> live;
    std::shared_ptr<MTVideoChannelGroupedList> grouped;

private:
    CVideoDisplayCtrl* m_display; // not owned
    LiveChannelListEvents* m_events; // not owned
};
