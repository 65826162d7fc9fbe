/*
 * Keeps which channels are chosen for playback and draws them as a list of rows.
 * PlayChannelSelection holds per-channel flags and pick numbers, from which rebuildLists derives
 * the channel lists that the page reads. A click changes the flags, rebuilds the lists, redraws
 * the rows and then tells the play delegate, in that order. Rows, flags and itemCount all index
 * the same setup snapshot, so reloadChannels replaces them together.
 */
#include "playback/MTVideoPlayChannelList.h"

#include "app/channels/ChannelListRules.h"
#include "core/CFLanguage.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "ui/draw/UIGr.h"
#include "ui/tables/UITableGeometry.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>

#include <algorithm>

// ---- selection rules ----

void PlayChannelSelection::reset(int channelCount, int limit)
{
    // A negative count is treated as an empty table. The highlighted channel and secondViewLimit
    // are not touched here.
    const std::size_t n = std::size_t(std::max(channelCount, 0));
    m_selected.assign(n, 0);
    m_secondView.assign(n, 0);
    m_order.assign(n, 0);
    selectionLimit = limit;
    clear();
}

void PlayChannelSelection::clear()
{
    std::fill(m_selected.begin(), m_selected.end(), 0);
    std::fill(m_secondView.begin(), m_secondView.end(), 0);
    std::fill(m_order.begin(), m_order.end(), 0);
    selectedChannels.clear();
    secondViewChannels.clear();
    selectionCounter = selectedCount = secondViewCount = 0;
}

bool PlayChannelSelection::isSelected(int channel) const
{
    // Any index is allowed and one outside the table counts as unselected; renderItem relies on
    // this when it asks for the rows before the first and after the last.
    return channel >= 0 && channel < channelCount() && m_selected[std::size_t(channel)];
}

bool PlayChannelSelection::inSecondView(int channel) const
{
    return channel >= 0 && channel < channelCount() && m_secondView[std::size_t(channel)];
}

int PlayChannelSelection::orderOf(int channel) const
{
    // 0 means not picked, since pick numbers start at 1.
    return channel >= 0 && channel < channelCount() ? m_order[std::size_t(channel)] : 0;
}

// The channel must be in range and selected: the count drops without a check.
void PlayChannelSelection::unselect(int channel, bool second)
{
    const auto c = std::size_t(channel);
    m_selected[c] = 0;
    m_order[c] = 0;
    --selectedCount;
    if (second && m_secondView[c]) {
        m_secondView[c] = 0;
        --secondViewCount;
    }
}

void PlayChannelSelection::toggle(int channel, bool second)
{
    if (channel < 0 || channel >= channelCount())
        return;
    const auto c = std::size_t(channel);
    if (m_selected[c]) {
        unselect(channel, second);
        return;
    }
    m_selected[c] = 1;
    // Each pick gets the next number, so the lowest positive one marks the oldest pick.
    m_order[c] = ++selectionCounter;
    ++selectedCount;
    // secondViewLimit starts at 0, so no pick gets a second view until a page raises it.
    if (second && secondViewCount < secondViewLimit) {
        m_secondView[c] = 1;
        ++secondViewCount;
    }
    // Keeps the numbers from growing without end: when the counter reaches 513, it and the
    // positive orders drop by 256, so the newest pick becomes 257.
    if (selectionCounter > kOrderWrap) {
        for (auto& order : m_order)
            if (order > 0)
                order -= kOrderWrap / 2;
        selectionCounter -= kOrderWrap / 2;
    }
    // Over the limit, the lowest positive number goes first. With a limit of 4 and picks numbered
    // 3, 5, 6, 7 and 8, the channel numbered 3 is dropped; the channel just clicked has the
    // highest number.
    while (selectedCount > selectionLimit) {
        int oldest = -1;
        for (int i = 0; i < channelCount(); ++i)
            if (m_order[std::size_t(i)] > 0 && (oldest < 0 || m_order[std::size_t(i)] < m_order[std::size_t(oldest)]))
                oldest = i;
        // With no numbered pick left nothing could be removed, and the loop would never end.
        if (oldest < 0)
            break;
        unselect(oldest, second);
    }
}

void PlayChannelSelection::switchSecondView(int channel)
{
    if (channel < 0 || channel >= channelCount())
        return;
    const auto c = std::size_t(channel);
    if (m_secondView[c]) {
        m_secondView[c] = 0;
        --secondViewCount;
        return;
    }
    if (secondViewCount >= secondViewLimit) {
        // At the limit the second view is taken from the lowest channel index, not from the oldest
        // pick. With a limit of 1 and channel 2 shown so, switching channel 5 clears 2 and marks
        // 5.
        const auto lowest = std::find(m_secondView.begin(), m_secondView.end(), 1);
        if (lowest != m_secondView.end()) {
            *lowest = 0;
            --secondViewCount;
        }
    }
    m_secondView[c] = 1;
    ++secondViewCount;
}

void PlayChannelSelection::rebuildLists(bool secondViewAllowed)
{
    selectedChannels.clear();
    secondViewChannels.clear();
    // Walking the table by index is what makes both lists ascending, whatever the order of the
    // clicks.
    for (int i = 0; i < channelCount(); ++i) {
        if (m_selected[std::size_t(i)])
            selectedChannels.push_back(i);
        if (secondViewAllowed && m_secondView[std::size_t(i)])
            secondViewChannels.push_back(i);
    }
}

void PlayChannelSelection::selectOnly(int channel, bool second)
{
    clear();
    // An invalid channel leaves the selection empty and the highlight as it was.
    if (channel < 0 || channel >= channelCount())
        return;
    const auto c = std::size_t(channel);
    m_selected[c] = 1;
    m_order[c] = ++selectionCounter;
    selectedCount = 1;
    selectedChannels = { channel };
    if (second) {
        m_secondView[c] = 1;
        secondViewCount = 1;
        secondViewChannels = { channel };
    }
    highlightedChannel = channel;
}

bool PlayChannelSelection::selectIdentifiers(const std::vector<int>& identifiers)
{
    if (identifiers.empty())
        return false;
    // The comparison follows the order of selectedChannels, so {5, 2} against a current {2, 5}
    // counts as a change and is applied again.
    if (identifiers.size() == std::size_t(selectedCount)) {
        bool same = true;
        for (std::size_t i = 0; i < identifiers.size() && same; ++i) {
            const int id = identifiers[i];
            // Identifier 1005 is channel 5 in its second view. A negative identifier gives a
            // negative remainder, so the sign is tested before c is used as an index.
            const int c = id % kSecondViewOffset;
            if (id < 0 || c >= channelCount())
                continue;
            same = i < selectedChannels.size() && selectedChannels[i] == c
                && (id < kSecondViewOffset || inSecondView(c));
        }
        if (same)
            return false;
    }
    // Just a single identifier moves the highlight to its channel; several remove it.
    highlightedChannel = identifiers.size() == 1 && identifiers[0] >= 0 ? identifiers[0] % kSecondViewOffset : -1;
    clear();
    for (const int id : identifiers) {
        const int c = id % kSecondViewOffset;
        // Negative identifiers (groups of bookmark files) and channels past the table are skipped.
        if (id < 0 || c >= channelCount() || m_selected[std::size_t(c)])
            continue;
        m_selected[std::size_t(c)] = 1;
        m_order[std::size_t(c)] = ++selectionCounter;
        // The lists keep the caller's order here, and selectionLimit is not applied. A channel
        // named twice counts once, by its first identifier: {5, 1005} selects 5 without its second
        // view.
        selectedChannels.push_back(c);
        if (id >= kSecondViewOffset) {
            m_secondView[std::size_t(c)] = 1;
            ++secondViewCount;
            secondViewChannels.push_back(c);
        }
    }
    selectedCount = int(selectedChannels.size());
    if (highlightedChannel >= channelCount())
        highlightedChannel = -1;
    return true;
}

// ---- the widget ----

MTVideoPlayChannelList::MTVideoPlayChannelList()
{
    setup = CSetupData::current();
    itemCount = int(setup->channels.size());
    selection.reset(itemCount, std::max(setup->settings.videoSearchMaxChannelCount, 1));
    // The second-view icon sits left of the info icon.
    const float s = RES->scale();
    // The box starts 56 units from the right edge, and -12.5 is half its height of 25, which
    // centres it in the row. At scale 2 that is 112 from the edge and 50 by 50.
    cellElements[1].set(
        { 1.0, -56.0 * s }, { 0.5, -12.5 * s }, UIConstraint::fixed(25.0 * s), UIConstraint::fixed(25.0 * s));
}

MTVideoPlayChannelList::~MTVideoPlayChannelList() = default;

bool MTVideoPlayChannelList::hasSecondView(int channel) const
{
    // All three must hold: the page allows second views, a delegate is set, and the delegate
    // confirms this channel.
    return secondViewAllowed && playDelegate && playDelegate->hasSecondView(channel);
}

bool MTVideoPlayChannelList::isSetupChannel(int row) const
{
    return setup && setup->channel(row) != nullptr;
}

void MTVideoPlayChannelList::selectOnly(int channel)
{
    previewMode = false;
    selection.selectOnly(channel, hasSecondView(channel));
    markAllRowsDirty();
    refreshRows();
    if (playDelegate)
        playDelegate->selectionChanged(this);
}

void MTVideoPlayChannelList::selectChannels(const std::vector<int>& identifiers)
{
    // When the selection already matches, preview mode and rows stay as they are. Unlike
    // selectOnly, this method does not notify the play delegate.
    if (!selection.selectIdentifiers(identifiers))
        return;
    previewMode = false;
    markAllRowsDirty();
    refreshRows();
}

void MTVideoPlayChannelList::reloadChannels(const std::vector<int>* current)
{
    setup = CSetupData::current();
    itemCount = int(setup->channels.size());
    // A setting of zero or less gives a limit of 4 here.
    const int limit = setup->settings.videoSearchMaxChannelCount > 0 ? setup->settings.videoSearchMaxChannelCount : 4;
    // The current list may be this list's own selection: copy it before the reset empties it.
    const std::vector<int> keep = current ? *current : std::vector<int>();
    selection.reset(itemCount, limit);
    // The reset has emptied the flags, so toggle only ever selects here; the isSelected test keeps
    // a repeated channel from being switched off again. With a limit of 4, a kept list of 1, 2, 3,
    // 4, 5 ends as 2 to 5. Passing false means second views are not restored.
    for (const int channel : keep)
        if (channel >= 0 && channel < itemCount && !selection.isSelected(channel))
            selection.toggle(channel, false);
    selection.rebuildLists(secondViewAllowed);
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
}

void MTVideoPlayChannelList::setHighlightedChannel(int channel)
{
    selection.highlightedChannel = channel;
    markAllRowsDirty();
    refreshRows();
}

void MTVideoPlayChannelList::setPreviewMode(bool on)
{
    // Preview mode only blocks selection by clicks, so nothing has to be redrawn.
    previewMode = on;
}

void MTVideoPlayChannelList::drawHeader(UIGr& gr, const UIRect& header)
{
    fillRoundedRect(gr, QRectF(header.left, header.top, header.width(), header.height()), 0, titleColor);
    channel_row::drawTitle(gr, *this, CFLanguage::instance().textByKey("VideoChannelSelectionListTitle"));
}

void MTVideoPlayChannelList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    UIGr gr(&row.bitmap);
    const int r = row.index;
    const float w = float(int(cellWidth));
    const float h = float(cellHeight);
    // The rectangle reaches half a pixel past each edge so that the border pixels are fully
    // covered.
    gr.fillRect(cellBrush, QRectF(-0.5, -0.5, w + 1, h + 1));
    if (!isSetupChannel(r))
        return;
    if (selection.isSelected(r)) {
        // One box over consecutive selected rows: rounded only where the run begins or ends.
        const bool above = selection.isSelected(r - 1);
        const bool below = selection.isSelected(r + 1);
        const float rad = groupRadius;
        // Towards a selected neighbour the box runs one pixel further out of the bitmap, so no
        // edge shows where the two rows meet.
        const float top = above ? -1.5f : -0.5f;
        const float bottom = below ? h + 1.5f : h + 0.5f;
        gr.fillRoundRectCorners(selectedCellBrush, QRectF(-0.5, top, w + 1, bottom - top), above ? 0 : rad,
            above ? 0 : rad, below ? 0 : rad, below ? 0 : rad);
        if (!above && !below)
            drawGroupFrameWhole(gr, row);
        else if (!above)
            drawGroupFrameTop(gr, row);
        else if (!below)
            drawGroupFrameBottom(gr, row);
        else
            drawGroupFrameMiddle(gr, row);
    }
    // A channel that may carry the second mark shows it marked or not while selected.
    if (selection.isSelected(r) && hasSecondView(r))
        if (const QImage* mark = selection.inSecondView(r) ? secondViewIconPressed : secondViewIcon) {
            // Here the bitmap is the cell itself, so the element's position is used directly;
            // drawHoverOverlay has to add the cell's offset.
            const UIRect& v = cellElements[1].computed;
            gr.drawImageCentered(mark, v.left + v.width() / 2.0f, v.top + v.height() / 2.0f);
        }
    const CSetupDevice* device = setup->channel(r);
    const float top = channel_row::contentTop(gr, *this);
    channel_row::drawLampAndLabel(gr, *this, top, nullptr, channel_list::rowLabel(device->channelId, device->title, false),
        r == selection.highlightedChannel ? boldFont : regularFont);
}

void MTVideoPlayChannelList::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element)
{
    if (!isSetupChannel(index))
        return;
    const float s = RES->scale();
    const float w = float(int(cellWidth));
    const CSetupDevice* device = setup->channel(index);
    const std::wstring label = channel_list::rowLabel(device->channelId, device->title, false);
    // An unselected row gets an outline, and a selected one an underlined label over the drawn
    // one. The highlighted row, already bold, gets neither.
    if (!selection.isSelected(index)) {
        const float inset = 1.5f * s;
        gr.drawRoundRect(mouseOverPen,
            QRectF(inset, cell.top + inset, w - 1 - 2 * inset, cellHeight - 1 - 2 * inset), groupRadius);
    } else if (index != selection.highlightedChannel) {
        gr.drawTextAt(label, 30 * s, cell.top + channel_row::contentTop(gr, *this), underlinedFont, cellTextBrush);
    }
    const QImage* icon = element == 0 ? infoIconRollover : infoIcon;
    const UIRect& e = cellElements[0].computed;
    if (icon)
        gr.drawImageCentered(icon, cell.left + e.left + e.width() / 2.0f, cell.top + e.top + e.height() / 2.0f);
    // The icon also appears on unselected rows, but a click on it there selects the row, as
    // onItemClicked switches the view only for selected ones.
    if (hasSecondView(index)) {
        const UIRect& v = cellElements[1].computed;
        if (const QImage* second = element == 1 ? secondViewIconPressed : secondViewIcon)
            gr.drawImageCentered(second, cell.left + v.left + v.width() / 2.0f, cell.top + v.top + v.height() / 2.0f);
    }
}

void MTVideoPlayChannelList::onItemClicked(int index, QPoint pointInCell)
{
    // The callback is optional; while it reports loading, even the info icon does not respond.
    if (beltLoading && beltLoading())
        return;
    if (!isSetupChannel(index))
        return;
    if (cellElements[0].computed.contains(pointInCell)) {
        // The popover can let other events run, and reloadChannels may then replace setup. This
        // reference keeps the channel's data alive until the popover returns.
        const std::shared_ptr<const CSetupData> held = setup;
        const QRectF c = cellRect(index);
        channel_row::runInfoPopover(this, setup->channel(index)->liveStream,
            UIRect::fromXYWH(int(c.x()), int(c.y()), int(cellWidth), cellHeight));
        return;
    }
    // Checked after the info icon, so channel details stay available in preview mode.
    if (previewMode)
        return;
    const bool second = hasSecondView(index);
    if (second && selection.isSelected(index) && cellElements[1].computed.contains(pointInCell))
        selection.switchSecondView(index);
    else
        selection.toggle(index, second);
    // Must come before the delegate call, since selectedChannels() returns the rebuilt list and
    // not the flags.
    selection.rebuildLists(secondViewAllowed);
    markAllRowsDirty();
    refreshRows();
    if (playDelegate)
        playDelegate->selectionChanged(this);
}

void MTVideoPlayChannelList::onHoverChanged(int index)
{
    // Rows without a channel are reported as -1, the same as no hover.
    if (delegate)
        delegate->onChannelHovered(isSetupChannel(index) ? index : -1);
}
