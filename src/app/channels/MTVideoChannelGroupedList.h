#pragma once
// The channels by device group: each group of the setup is a section whose rows are its members.
// Selecting a group asks the page to show its channels, a member of the selected group that one
// channel, the e-map button of a group (only on groups with e-map items) its e-map. Every member row
// has a lamp, its label and an info icon. All groups are expanded, or ("CHANGE") only the selected
// one. UI thread only.
#include "app/channels/MTVideoListDesign.h"
#include "ui/tables/UIWidgetTableEx.h"

#include <cstdint>
#include <memory>
#include <string>

class CSetupData;
class CSetupDevice;
class CSetupDeviceGroup;
class CVideoDisplayCtrl;

class MTVideoChannelGroupedListDelegate
{
public:
    virtual ~MTVideoChannelGroupedListDelegate() = default;
    // Show the group (member -1), its e-map (showEmap), or one member.
    virtual void onGroupSelected(bool showEmap, int group, int member) = 0;
    // The pointer is over a member of the selected group, or over nothing such (-1, -1).
    virtual void onGroupMemberHovered(int group, int member) = 0;
};

class MTVideoChannelGroupedList : public UIWidgetTableEx, public MTVideoListDesign
{
public:
    // OnRefreshCell: wParam section, lParam item (-1: the whole section).
    static constexpr std::uint32_t kMsgRefreshCell = platform::kMsgUser;
    static constexpr int kInfoButton = 0;
    static constexpr int kEmapButton = 1;

    MTVideoChannelGroupedList();
    ~MTVideoChannelGroupedList() override;

    void setDelegate(MTVideoChannelGroupedListDelegate* newDelegate) { delegate = newDelegate; }
    void setDisplayControl(CVideoDisplayCtrl* control) { displayControl = control; }

    // Appends the info button to every section; callers run it after each reloadData.
    void addGroupInfoButtons();
    // A new server: takes the current setup, selects the first group (none without groups).
    void resetSelection();
    // Mirrors a selection made elsewhere; tells the delegate nothing. Out of range counts as none.
    void setSelection(int group, int member, bool emap);
    // Shows the hover on the row of the member at a place of the group's line (as the display
    // counts its tiles); none when no row is there. Tells the delegate nothing.
    void showMemberHover(int group, int place);
    // Repaints the rows of a section (item -1) or one row.
    platform::LParam OnRefreshCell(platform::WParam section, platform::LParam item);
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;

    const CSetupDeviceGroup* group(int section) const;
    // A member's device when it names a channel of the list's setup; none otherwise.
    const CSetupDevice* memberDevice(int section, int member) const;
    int memberCount(int section) const;
    // The place in the group's line (as the display counts its tiles) of a member row; -1 for none.
    int memberPlace(int section, int member) const;
    // A group header's text: its number when compact, else its name.
    std::wstring sectionTitle(int section) const;

    void applyRect() override;
    void drawHeader(UIGr& gr, const UIRect& header) override;
    int sectionCount() override;
    int itemCount(int section) override;
    void renderSectionHeader(Cell& cell) override;
    void renderItem(Cell& cell) override;
    void drawHeaderHover(UIGr& gr, Cell& cell, const HitInfo& hit) override { drawHover(gr, cell, hit); }
    void drawItemHover(UIGr& gr, Cell& cell, const HitInfo& hit) override { drawHover(gr, cell, hit); }
    bool isCellButtonVisible(int section, int item, int buttonId) override;
    bool isCellButtonDrawnLive(int section, int item, int buttonId) override;
    void onCellClicked(const HitInfo& hit) override;
    void onHoverChanged(const HitInfo& hit) override;
    void onTopButtonClicked(const UIWidgetTableButton::Item& item) override;

    bool compact = false;
    int selectedGroup = -1;
    int selectedMember = -1;
    bool showEmap = false;
    bool expandAll = true;
    MTVideoChannelGroupedListDelegate* delegate = nullptr; // not owned
    CVideoDisplayCtrl* displayControl = nullptr; // not owned
    std::uint32_t tintNormal, tintRollover, tintPressed, tintDisabled;
    std::shared_ptr<const CSetupData> setup; // the snapshot sections and members index

protected:
    void afterCreate() override;

private:
    void drawHover(UIGr& gr, Cell& cell, const HitInfo& hit);
    void drawSectionTitle(UIGr& gr, int section, float x, float y);
    // Screen top of a section's header row as the rows now stand.
    double headerTop(int section) const;
    // Reloads for a changed expansion and keeps the section's header at screenTop.
    void reloadKeeping(int section, double screenTop);
    void openInfo(const HitInfo& hit);
    CellButton makeButton(int id, const char* icon) const;
};
