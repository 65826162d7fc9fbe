/*
 * Shows the setup's groups as table sections and their member devices as rows below each header.
 * The selected group and expandAll decide which sections have rows, so a change to either means
 * reloadData(), then addGroupInfoButtons(), before the rows are right again. Rows are painted into
 * cell bitmaps and must be marked dirty when the selection or the compact state changes, while
 * hover effects are drawn over them. Clicks update the selection, tell the delegate, rebuild the
 * rows if needed and repaint.
 */
#include "app/channels/MTVideoChannelGroupedList.h"

#include "app/channels/ChannelListRules.h"
#include "app/channels/MTChannelListInfoDlg.h"
#include "app/channels/MTVideoChannelList.h"
#include "core/CFStringUtil.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QPointer>

#include <strings.h>

MTVideoChannelGroupedList::MTVideoChannelGroupedList()
    : tintNormal(RES->color("CH_LIST_INFO_NM"))
    , tintRollover(RES->color("CH_LIST_INFO_RO"))
    , tintPressed(RES->color("CH_LIST_INFO_NM"))
    , tintDisabled(0x00FFFFFF)
{
    const float s = RES->scale();
    headerHeight = static_cast<int>(30 * s);
    // Group headers are rows of the same pitch as the members.
    itemHeight = sectionHeaderHeight = static_cast<int>(28 * s);
    backgroundBrush = RES->brush("CH_LIST_BODY_BG");
    borderPen = RES->pen(RES->color("CH_LIST_BORDER"), 1.0f);
    setGroupColors(RES->color("CH_LIST_SCROLL_BACK"), RES->color("CH_LIST_SCROLL_FRONT"));
    UIWidgetTableButton::Item& change = topBar.addItem("CHANGE", L"", "ICON_TABLEVIEWCELL_THIN");
    change.style = 2;
    change.colorNormal = RES->color("CH_LIST_TITLE_BG");
    change.colorRollover = RES->color("CH_LIST_SCROLL_BACK");
    change.colorDown = RES->color("CH_LIST_SCROLL_FRONT");
    // The list shares ownership of this setup until resetSelection() takes the current one, so its
    // groups stay alive while rows refer to them by index.
    setup = CSetupData::current();
    reloadData();
}

MTVideoChannelGroupedList::~MTVideoChannelGroupedList() = default;

UIWidgetTableEx::CellButton MTVideoChannelGroupedList::makeButton(int id, const char* icon) const
{
    // Each icon is a 25-unit square near the right edge of its cell; half the cell height less
    // 12.5 centres it vertically.
    const float s = RES->scale();
    CellButton button(id, icon, { 1.0, -28.0 * s }, { 0.5, -12.5 * s }, UIConstraint::fixed(25.0 * s),
        UIConstraint::fixed(25.0 * s), tintNormal, tintRollover, tintPressed, tintDisabled);
    // The disabled tint is fully transparent, but tinting keeps the icon's faintest edge pixels:
    // drawn into every cached row they would show as a dotted ring.
    button.idle = nullptr;
    return button;
}

void MTVideoChannelGroupedList::afterCreate()
{
    UIWidgetTableEx::afterCreate();
    headerButtons.push_back(makeButton(kEmapButton, "ICON_EMAP"));
    selectedMember = -1;
    // The first group starts selected; -1 stands for no group, when there is no setup or it has
    // none.
    selectedGroup = setup && !setup->groups.empty() ? 0 : -1;
    loadDesign();
    const float s = RES->scale();
    groupPenWidth = 1;
    groupRadius = 10 * s;
    groupPen = RES->pen(0xFF0000FF, 1 * s);
    addGroupInfoButtons();
    recalcLayout();
}

// Appends without looking for an existing button, so it must run once for each rebuild of the
// sections: a second call on the same sections would give every row two info buttons, and leaving
// it out after reloadData() would give none.
void MTVideoChannelGroupedList::addGroupInfoButtons()
{
    const int w = static_cast<int>(cellWidth);
    for (Section& section : sections) {
        section.itemButtons.push_back(makeButton(kInfoButton, "ICON_INFO"));
        section.itemButtons.back().rect.compute(w, itemHeight);
    }
}

// ---- model

const CSetupDeviceGroup* MTVideoChannelGroupedList::group(int section) const
{
    // Null for -1 and for a section past the last group; the other methods rely on this as their
    // range check, so they can be called with no group selected.
    if (!setup || section < 0 || section >= static_cast<int>(setup->groups.size()))
        return nullptr;
    return setup->groups[static_cast<size_t>(section)].get();
}

int MTVideoChannelGroupedList::memberCount(int section) const
{
    const CSetupDeviceGroup* g = group(section);
    return g ? static_cast<int>(g->memberDevices.size()) : 0;
}

// A member's place is its slot in the group's line and can differ from its index in the member
// list; -1 means no place.
int MTVideoChannelGroupedList::memberPlace(int section, int member) const
{
    const CSetupDeviceGroup* g = group(section);
    return g && member >= 0 ? g->member(member).slot : -1;
}

const CSetupDevice* MTVideoChannelGroupedList::memberDevice(int section, int member) const
{
    const CSetupDeviceGroup* g = group(section);
    if (!g)
        return nullptr;
    // The check compares pointers, so a device of another setup that happens to have the same
    // channelIndex is refused as well.
    const CSetupDevice* device = g->member(member).device;
    // A member whose device is not (or no longer) a channel of this setup names no channel.
    return device && setup->channel(device->channelIndex) == device ? device : nullptr;
}

int MTVideoChannelGroupedList::sectionCount()
{
    return setup ? static_cast<int>(setup->groups.size()) : 0;
}

int MTVideoChannelGroupedList::itemCount(int section)
{
    // With groups of 3, 5 and 2 members and the second selected, the collapsed list reports 0, 5
    // and 0 rows, the expanded one 3, 5 and 2.
    return section == selectedGroup || expandAll ? memberCount(section) : 0;
}

void MTVideoChannelGroupedList::resetSelection()
{
    setup = CSetupData::current();
    selectedGroup = selectedMember = -1;
    showEmap = false;
    // Set before reloadData(), because itemCount() reads it to decide which group gets rows. The
    // delegate is not told of a reset.
    selectedGroup = setup->groups.empty() ? -1 : 0;
    reloadData();
    refreshCells();
    addGroupInfoButtons();
    update();
}

// Selects from outside without calling the delegate. An unknown group clears the whole selection,
// and a member out of range falls back to the group as a whole: member 9 of a group of 5 becomes
// -1.
void MTVideoChannelGroupedList::setSelection(int newGroup, int member, bool emap)
{
    if (!group(newGroup))
        newGroup = member = -1;
    if (member < 0 || member >= memberCount(newGroup))
        member = -1;
    selectedGroup = newGroup;
    selectedMember = member;
    showEmap = emap;
    // When expanded, the rows do not depend on the selection, so repainting them is enough.
    if (!expandAll) {
        reloadData();
        addGroupInfoButtons();
        recalcLayout();
    }
    markAllDirtyAndRefresh();
    refreshCells();
}

// Marks the row of a place hovered on the display. It writes hit directly instead of going through
// onHoverChanged(), so the delegate is not called back from here. Clearing hit first means that an
// unknown place removes the hover.
void MTVideoChannelGroupedList::showMemberHover(int section, int place)
{
    hit = {};
    // The display counts the places of the group's line; the list has rows only for the members
    // that name a channel.
    int member = -1;
    if (const CSetupDeviceGroup* g = group(section))
        for (int i = 0; i < memberCount(section) && member < 0; ++i)
            if (place >= 0 && g->member(i).slot == place)
                member = i;
    // A collapsed group has members but no rows, so the section's own itemCount is tested as well.
    if (member >= 0 && section < int(sections.size()) && member < sections[std::size_t(section)].itemCount) {
        // Flat indices count headers too: one for each earlier section and one for this section's
        // own. For member 2 of section 1 with 3 rows before it, that is 2 + 1 + 3 + 1 = 7. A row
        // without a cell at the moment gets no hover.
        const int flat = member + section + sections[std::size_t(section)].firstItem + 1;
        const auto cell = cells.find(flat);
        if (cell != cells.end()) {
            hit.flatIndex = flat;
            hit.section = section;
            hit.item = member;
            hit.cell = cell->second.get();
        }
    }
    update();
}

platform::LParam MTVideoChannelGroupedList::OnRefreshCell(platform::WParam section, platform::LParam item)
{
    markItemDirty(static_cast<int>(section), static_cast<int>(item));
    refreshCells();
    return 0;
}

platform::LParam MTVideoChannelGroupedList::onMessage(
    std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    if (id == kMsgRefreshCell)
        return OnRefreshCell(wparam, lparam);
    return UIWidgetTableEx::onMessage(id, wparam, lparam);
}

void MTVideoChannelGroupedList::applyRect()
{
    const bool was = compact;
    UIWidgetTableEx::applyRect();
    // Worked out after the base class has applied the rectangle. The cached rows contain their
    // labels, so crossing the width limit in either direction repaints them all; other resizes
    // skip that.
    compact = channel_list::isCompact(width(), RES->scale());
    if (compact != was) {
        headerDirty = true;
        markAllDirtyAndRefresh();
    }
}

// ---- painting

void MTVideoChannelGroupedList::drawHeader(UIGr& gr, const UIRect& header)
{
    fillRoundedRect(gr, QRectF(header.left, header.top, header.width(), header.height()),
        static_cast<float>(cornerRadius), titleColor);
    channel_row::drawTitle(gr, *this, channel_row::titleText(compact));
}

std::wstring MTVideoChannelGroupedList::sectionTitle(int section) const
{
    const CSetupDeviceGroup* g = group(section);
    if (!g)
        return {};
    // Compact headers show the group's position counted from 1, so section 0 reads "1".
    return compact ? formatString(L"%d", section + 1) : g->name;
}

void MTVideoChannelGroupedList::drawSectionTitle(UIGr& gr, int section, float x, float y)
{
    gr.drawTextAt(sectionTitle(section), x, y, regularFont, sectionTextBrush);
}

void MTVideoChannelGroupedList::renderSectionHeader(Cell& cell)
{
    if (cell.bitmap.isNull())
        return;
    UIGr gr(&cell.bitmap);
    const float w = static_cast<float>(static_cast<int>(cellWidth));
    const float h = static_cast<float>(cell.bitmap.height());
    // The fills reach past the bitmap on purpose, so that antialiasing leaves no pale line at its
    // edges.
    gr.fillRect(sectionBrush, QRectF(-0.5, -0.5, w + 2, h + 2));
    if (cell.section == selectedGroup) {
        // The cell colour goes down first so that it shows in the two rounded top corners; the
        // bottom stays square to join the first member row.
        gr.fillRect(cellBrush, QRectF(-0.5, -0.5, w + 1, h + 1));
        gr.fillRoundRectCorners(
            sectionBrush, QRectF(-0.5, -0.5, w + 1, h + 2), groupRadius, groupRadius, 0, 0);
        drawGroupFrameTop(gr, cell);
    }
    const float s = RES->scale();
    drawSectionTitle(gr, cell.section, 5 * s, 3 * s);
}

void MTVideoChannelGroupedList::renderItem(Cell& cell)
{
    if (cell.bitmap.isNull())
        return;
    UIGr gr(&cell.bitmap);
    const int s = cell.section;
    const int m = cell.item;
    const float w = static_cast<float>(static_cast<int>(cellWidth));
    const float h = static_cast<float>(cell.bitmap.height());
    gr.fillRect(cellBrush, QRectF(-0.5, -0.5, w + 1, h + 1));
    if (s == selectedGroup) {
        // The last member closes the group's frame with rounded bottom corners. The other rows
        // carry only the middle piece, and their fill runs over both edges so that neighbouring
        // rows join without a seam.
        if (m == memberCount(s) - 1) {
            gr.fillRoundRectCorners(
                selectedCellBrush, QRectF(-0.5, -1.5, w + 1, h + 1), 0, 0, groupRadius, groupRadius);
            drawGroupFrameBottom(gr, cell);
        } else {
            gr.fillRect(selectedCellBrush, QRectF(-0.5, -1.5, w + 1, h + 3));
            if (groupPen)
                gr.strokePath(UITableGeometry::groupFramePath(
                                  UITableGeometry::kGroupMiddle, w, h, groupPenWidth, groupRadius),
                    *groupPen);
        }
    }
    const CSetupDevice* device = memberDevice(s, m);
    // A member that names no channel keeps its background and frame but gets no lamp or label; its
    // row still counts, so member indices stay equal to row indices.
    if (!device)
        return;
    const int lamp = channel_row::lampStateOf(displayControl, device->channelIndex);
    const float top = channel_row::contentTop(gr, *this);
    channel_row::drawLampAndLabel(gr, *this, top, lampFor(lamp),
        channel_list::rowLabel(device->channelId, device->title, compact),
        s == selectedGroup && m == selectedMember ? boldFont : regularFont);
}

double MTVideoChannelGroupedList::headerTop(int section) const
{
    // Item -1 stands for the header row. With the body at 30, a scroll offset of 56 and the header
    // at position 84, the result is 58.
    return bodyRect.top - scrollOffset + static_cast<double>(rowPosition(section, -1));
}

// Draws what a click would do at this point, so it has to follow the rules in onCellClicked(). The
// header of the selected group gets no hover effect.
void MTVideoChannelGroupedList::drawHover(UIGr& gr, Cell& cell, const HitInfo& hover)
{
    const int s = hover.section;
    if (!group(s))
        return;
    const float sc = RES->scale();
    const float w = static_cast<float>(static_cast<int>(cellWidth));
    if (s == selectedGroup) {
        if (hover.item < 0)
            return;
        const float top = channel_row::contentTop(gr, *this);
        // With the whole group selected, a click would pick the row under the pointer, so that
        // row's label is underlined.
        if (selectedMember < 0) {
            if (const CSetupDevice* device = memberDevice(s, hover.item))
                gr.drawTextAt(channel_list::rowLabel(device->channelId, device->title, compact), 30 * sc,
                    static_cast<float>(cell.rect.y()) + top, underlinedFont, cellTextBrush);
            return;
        }
        // With a member selected, a click on any row of the group drops that member, so its label
        // is underlined instead of the hovered one.
        const CSetupDevice* device = memberDevice(s, selectedMember);
        const UIRect r = itemRect(s, selectedMember);
        if (!device || r.isEmpty())
            return;
        channel_row::underlineBoldLabel(
            gr, *this, channel_list::rowLabel(device->channelId, device->title, compact), r.top);
        return;
    }
    // Another group: a preview of selecting it, on its header wherever the pointer is in it.
    const double y = headerTop(s);
    const float h = static_cast<float>(sectionHeaderHeight);
    gr.fillRect(cellBrush, QRectF(-0.5, y - 1, w + 1, h + 1));
    const float rad = 10 * sc;
    // An expanded header keeps square bottom corners because its member rows follow directly; a
    // collapsed one stands alone and is rounded all round.
    if (expandAll)
        gr.fillRoundRectCorners(sectionBrush, QRectF(-0.5, y - 1, w + 1, h + 1), rad, rad, 0, 0);
    else
        gr.fillRoundRectCorners(sectionBrush, QRectF(-0.5, y - 1, w + 1, h + 1), rad, rad, rad, rad);
    drawSectionTitle(gr, s, 5 * sc, static_cast<float>(y) + 3 * sc);
    // The outline takes in the member rows when they are shown. With 28-pixel rows, a header at 58
    // and 3 members, it ends at 58 + 4 * 28 = 170; collapsed, it ends at 86.
    const double bottom = expandAll && memberCount(s) > 0
        ? bodyRect.top - scrollOffset + static_cast<double>(rowPosition(s, memberCount(s) - 1)) + itemHeight
        : y + h;
    const float inset = 1.5f * sc;
    gr.drawRoundRect(
        mouseOverPen, QRectF(inset, y + inset, w - 1 - 2 * inset, bottom - y - 1 - 2 * inset), rad);
}

// ---- buttons and input

bool MTVideoChannelGroupedList::isCellButtonVisible(int section, int item, int)
{
    // Info buttons show on every member row, the header button only for groups that have emap
    // items.
    if (item >= 0)
        return true;
    const CSetupDeviceGroup* g = group(section);
    return g && !g->emapItems.empty();
}

bool MTVideoChannelGroupedList::isCellButtonDrawnLive(int section, int item, int buttonId)
{
    return item < 0 && isCellButtonVisible(section, item, buttonId);
}

// Rebuilds the rows and scrolls so that the section's header returns to screenTop. Callers must
// measure that position before the rebuild: if a group of 3 above collapses, the header moves up
// by 3 rows in the content, and the scroll offset has to make up for it or the clicked header
// would jump away from the pointer.
void MTVideoChannelGroupedList::reloadKeeping(int section, double screenTop)
{
    reloadData();
    addGroupInfoButtons();
    recalcLayout();
    if (!group(section)) {
        refreshCells();
        return;
    }
    // scrollToSection places the header at the given top moved by the strip's extra height over
    // a header row's.
    const QRectF at(0, screenTop - (headerHeight - sectionHeaderHeight), cellWidth, sectionHeaderHeight);
    scrollToSection(section, &at);
}

void MTVideoChannelGroupedList::onCellClicked(const HitInfo& clicked)
{
    const int s = clicked.section;
    if (!clicked.cell || !group(s))
        return;
    // The info button leaves the selection alone.
    if (clicked.buttonId == kInfoButton && clicked.item >= 0) {
        openInfo(clicked);
        return;
    }
    // Taken while the old rows are still laid out, for reloadKeeping() below.
    const double top = headerTop(s);
    if (clicked.buttonId == kEmapButton && clicked.item < 0) {
        selectedGroup = s;
        selectedMember = -1;
        showEmap = true;
        // The delegate hears of the selection before the rows are rebuilt; if it calls back into
        // the list, it meets the new selection with the old sections.
        if (delegate)
            delegate->onGroupSelected(true, s, -1);
        if (!expandAll)
            reloadKeeping(s, top);
    } else {
        const int previousGroup = selectedGroup;
        const int previousMember = selectedMember;
        selectedGroup = s;
        selectedMember = -1;
        // Only a click on the header leaves the emap view; a click on a member row keeps it.
        if (clicked.item < 0)
            showEmap = false;
        if (s == previousGroup) {
            // A second click on any row of the group returns to the whole group.
            selectedMember = previousMember < 0 ? clicked.item : -1;
            if (delegate)
                delegate->onGroupSelected(showEmap, s, selectedMember);
        } else if (delegate) {
            // The first click on another group selects it as a whole, even when it lands on one of
            // its member rows.
            delegate->onGroupSelected(showEmap, s, -1);
        }
        if (!expandAll)
            reloadKeeping(s, top);
    }
    markAllDirtyAndRefresh();
    refreshCells();
}

void MTVideoChannelGroupedList::openInfo(const HitInfo& clicked)
{
    // The popover reads this setup's record: hold it even if the page resets the list meanwhile.
    const std::shared_ptr<const CSetupData> held = setup;
    // A member without a valid channel opens no popover.
    const CSetupDevice* device = memberDevice(clicked.section, clicked.item);
    if (!device)
        return;
    channel_row::runInfoPopover(this, device->liveStream, itemRect(clicked.section, clicked.item));
}

void MTVideoChannelGroupedList::onHoverChanged(const HitInfo& hover)
{
    if (!delegate)
        return;
    // Only members of the selected group are reported, by their index in the group and not by
    // their place. Anything else sends -1, -1, which tells the delegate that no member is hovered.
    if (hover.cell && hover.section == selectedGroup && hover.item >= 0 && group(hover.section))
        delegate->onGroupMemberHovered(hover.section, hover.item);
    else
        delegate->onGroupMemberHovered(-1, -1);
}

void MTVideoChannelGroupedList::onTopButtonClicked(const UIWidgetTableButton::Item& item)
{
    if (strcasecmp(item.key.c_str(), "CHANGE") != 0)
        return;
    expandAll = !expandAll;
    topBar.setItemIcon("CHANGE", expandAll ? "ICON_TABLEVIEWCELL_THIN" : "ICON_TABLEVIEWCELL_FULL");
    // Measured before the rows are rebuilt, so the selected group's header keeps its position
    // while the rows around it appear or vanish.
    const double top = headerTop(selectedGroup);
    reloadKeeping(selectedGroup, top);
    refreshCells();
}
