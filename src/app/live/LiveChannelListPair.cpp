/*
 * Calls from the page end in one of the two lists, and the lists' callbacks come back here as
 * their delegate: selections and toggles go on to the page's events object, hovers go straight to
 * the display. Both lists are made in the constructor, and most methods rely on them being there.
 * Channels and rows are matched through the device setup, so without a setup there is nothing to
 * highlight or refresh in the groups.
 */
#include "app/live/LiveChannelListPair.h"

#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "ui/UIWidgetFactory.h"
#include "video/display/CVideoDisplayCtrl.h"

LiveChannelListPair::LiveChannelListPair(
    QWidget* page, CVideoDisplayCtrl* display, LiveChannelListEvents* events)
    : m_display(display)
    , m_events(events)
{
    live = makeWidget<MTVideoLiveChannelList>(page, 0, { 1.0, 0 }, { 1.0, 0 },
        [this, display](const std::shared_ptr<MTVideoLiveChannelList>& list) {
            list->setDelegate(this);
            list->setLiveDelegate(this);
            list->setDisplayControl(display);
        });
    grouped = makeWidget<MTVideoChannelGroupedList>(page, 0, { 1.0, 0 }, { 1.0, 0 },
        [this, display](const std::shared_ptr<MTVideoChannelGroupedList>& list) {
            list->setDelegate(this);
            list->setDisplayControl(display);
        });
}

void LiveChannelListPair::reloadChannels()
{
    live->reloadChannels();
}

void LiveChannelListPair::setLayoutPage(int layout, int pageStart, bool animated)
{
    live->setLayoutPage(layout, pageStart, animated);
}

// The row is set by writing the field directly, so all rows are marked dirty before refreshRows.
void LiveChannelListPair::setSingleChannel(int slot)
{
    live->toggledRow = slot;
    live->markAllRowsDirty();
    live->refreshRows();
}

void LiveChannelListPair::refreshChannel(int channel)
{
    live->refreshLampStates();
    // Only the groups that hold the channel are painted again.
    const std::shared_ptr<const CSetupData>& setup = grouped->setup;
    if (!setup)
        return;
    // Devices are compared by address below, so this one is looked up in the grouped list's own
    // setup.
    const CSetupDevice* device = setup->channel(channel);
    if (!device)
        return;
    for (int s = 0; s < int(setup->groups.size()); ++s) {
        for (int m = 0; m < grouped->memberCount(s); ++m) {
            if (grouped->memberDevice(s, m) == device) {
                grouped->OnRefreshCell(platform::WParam(s), platform::LParam(-1));
                // One refresh per group is enough, even if the channel is in it twice; the outer
                // loop goes on, as other groups may hold it too.
                break;
            }
        }
    }
}

void LiveChannelListPair::resetGroupSelection()
{
    grouped->resetSelection();
}

void LiveChannelListPair::selectGroup(int group, int member)
{
    grouped->setSelection(group, member, grouped->showEmap);
}

void LiveChannelListPair::highlightChannel(int channel)
{
    // Held by value, so the setup outlives the use of its device below.
    const std::shared_ptr<const CSetupData> setup = live->setup ? live->setup : CSetupData::current();
    const CSetupDevice* device = setup ? setup->channel(channel) : nullptr;
    // Ids count from 1 and rows from 0: id 5 is row 4, and with only four items it becomes -1, no
    // hovered row.
    const int row = device ? device->channelId - 1 : -1;
    live->hoveredId = row >= 0 && row < live->itemCount ? row : -1;
    live->hoveredElement = -1;
    live->update();
}

void LiveChannelListPair::highlightGroupMember(int group, int member)
{
    grouped->showMemberHover(group, member);
}

void LiveChannelListPair::stepGroup(int d)
{
    const int count = grouped->sectionCount();
    if (count <= 0)
        return;
    // The remainder can be negative, so the count is added: of three groups, one step back from
    // group 0 gives (-1 + 3) % 3 = 2.
    const int next = ((grouped->selectedGroup + d) % count + count) % count;
    // Unlike selectGroup, a step drops the member and clears the emap flag.
    grouped->setSelection(next, -1, false);
}

void LiveChannelListPair::onChannelHovered(int channel)
{
    if (m_display)
        m_display->highlightChannel(channel);
}

void LiveChannelListPair::onPageSelected(int layout, int firstRow)
{
    m_events->onPageSelected(layout, firstRow);
}

void LiveChannelListPair::onChannelToggled(int row)
{
    m_events->onChannelToggled(row);
}

void LiveChannelListPair::onGroupSelected(bool showEmap, int group, int member)
{
    m_events->onGroupSelected(showEmap, group, member);
}

void LiveChannelListPair::onGroupMemberHovered(int group, int member)
{
    if (!m_display)
        return;
    // The row's member stands at its place of the group's line: a member missing from the setup
    // has a tile but no row.
    const int place = grouped ? grouped->memberPlace(group, member) : -1;
    // Place 3 is stored as 30; place 0 is a valid 0, so none has to be -1.
    m_display->hoverCode = place >= 0 ? place * 10 : -1;
    m_display->requestRedraw();
}
