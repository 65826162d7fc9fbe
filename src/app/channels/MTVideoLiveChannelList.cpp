/*
 * Runs the live list: it maps channel numbers to rows, frames the rows of the shown page and turns
 * clicks into requests to the delegate. reloadChannels takes a setup snapshot and builds the row
 * map from it, so the two must change together. setLayoutPage only records the start and target of
 * a move; the timer's stepFrame then changes the page bounds and repaints the affected rows.
 * Changes follow one pattern: mark rows dirty, then call refreshRows once. Clicks and the hover
 * overlay are ignored while the page slides.
 */
#include "app/channels/MTVideoLiveChannelList.h"

#include "app/channels/MTChannelListInfoDlg.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"
#include "video/display/CVideoDisplayRenderer.h"

#include <QBrush>
#include <QPainterPath>
#include <QPen>
#include <QPointer>

#include <algorithm>

MTVideoLiveChannelList::MTVideoLiveChannelList()
{
    // -1 marks a row without a channel. 0xFF differs from the 0 reported for a missing tile, so
    // the first lamp comparison repaints such a row too.
    rowChannel.fill(-1);
    lampState.fill(0xFF);
}

MTVideoLiveChannelList::~MTVideoLiveChannelList() = default;

int MTVideoLiveChannelList::channelOfRow(int row) const
{
    // The row is checked against the array size as well as itemCount, since it indexes a fixed
    // array.
    if (row < 0 || row >= itemCount || row >= channel_list::kMaxRows)
        return -1;
    return rowChannel[static_cast<size_t>(row)];
}

const CSetupDevice* MTVideoLiveChannelList::deviceOfRow(int row) const
{
    const int channel = channelOfRow(row);
    return channel >= 0 && setup ? setup->channel(channel) : nullptr;
}

void MTVideoLiveChannelList::reloadChannels()
{
    setup = CSetupData::current();
    rowChannel.fill(-1);
    int slotCount = 0;
    for (size_t i = 0; i < setup->channels.size(); ++i) {
        const int number = setup->channels[i]->channelId;
        // Numbers outside 1 to kMaxRows get no row. If two channels share a number, the later one
        // takes the row.
        if (number <= 0 || number > channel_list::kMaxRows)
            continue;
        rowChannel[static_cast<size_t>(number - 1)] = static_cast<std::int16_t>(i);
        slotCount = std::max(slotCount, number);
    }
    // The highest number sets the row count: channels numbered 1, 2 and 5 give five rows, with
    // indices 0, 1 and 2 in rows 0, 1 and 4, and rows 2 and 3 empty.
    itemCount = slotCount;
    // Forgetting the lamps makes the next comparison treat them as changed; until then the rows
    // show the placeholder.
    lampState.fill(0xFF);
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
}

void MTVideoLiveChannelList::setLayoutPage(int newLayout, int firstRow, bool animate)
{
    // The move starts at the page start now on screen, even in the middle of a slide. The starting
    // size comes from layout, which changes only when a move ends.
    fromLayout = layout;
    fromStart = pageStart;
    fromSize = layoutTileCount(layout);
    toLayout = newLayout;
    toStart = firstRow;
    toSize = layoutTileCount(newLayout);
    // A new page or layout ends single view, so the toggled row is repainted to lose its bold
    // label.
    if (toggledRow != -1) {
        const int row = toggledRow;
        toggledRow = -1;
        markRowDirty(row);
        refreshRows();
    }
    if (animate) {
        stopwatch.restart();
        animating = true;
        setTimer(kTimerFrame, kFrameStepMs);
    } else {
        // The first tick jumps to the end.
        animating = false;
        // The page bounds therefore stay as they were until that tick arrives, not just until this
        // call returns.
        setTimer(kTimerFrame, 1);
    }
}

bool MTVideoLiveChannelList::compareLamps()
{
    bool changed = false;
    // Rows without a channel are skipped. A changed state is stored and its row marked, but
    // refreshRows is left to the caller, so stepFrame can paint lamp and frame changes together.
    const int rows = std::min(itemCount, channel_list::kMaxRows);
    for (int r = 0; r < rows; ++r) {
        const int channel = rowChannel[static_cast<size_t>(r)];
        if (channel < 0)
            continue;
        const auto state = static_cast<std::uint8_t>(channel_row::lampStateOf(displayControl, channel));
        if (state != lampState[static_cast<size_t>(r)]) {
            lampState[static_cast<size_t>(r)] = state;
            markRowDirty(r);
            changed = true;
        }
    }
    return changed;
}

void MTVideoLiveChannelList::refreshLampStates()
{
    if (compareLamps())
        refreshRows();
}

float MTVideoLiveChannelList::animationSeconds() const
{
    // Without a setup, or with a duration of zero or less, a slide takes half a second; the result
    // is thus above zero and can be divided by.
    return setup && setup->defaultAnimationSeconds > 0 ? setup->defaultAnimationSeconds : 0.5f;
}

void MTVideoLiveChannelList::onTimer(std::uint32_t id)
{
    if (id == kTimerFrame)
        stepFrame();
    MTVideoChannelList::onTimer(id);
}

void MTVideoLiveChannelList::stepFrame()
{
    // The old bounds are kept to work out which rows the step affects.
    const int a = pageStart;
    const int b = pageEnd;
    const float t = stopwatch.elapsed();
    const float duration = animationSeconds();
    if (animating && t < duration) {
        // Progress is elapsed time over duration, not a count of ticks: 0.25 s of a 0.5 s slide is
        // 0.5, so late ticks do not lengthen the slide.
        const channel_list::PageFrame next
            = channel_list::interpolateFrame(fromStart, fromSize, toStart, toSize, t / duration);
        if (next.start != pageStart || next.end != pageEnd) {
            pageStart = next.start;
            pageEnd = next.end;
            pageSize = next.size;
        }
    } else {
        // Reached when time is up and on the single tick of a move without animation. The exact
        // target values are set here, so no rounding from the slide remains.
        killTimer(kTimerFrame);
        layout = toLayout;
        animating = false;
        pageStart = toStart;
        pageSize = toSize;
        pageEnd = toStart + toSize;
    }
    bool dirty = false;
    for (int r : channel_list::rowsToRepaint(itemCount, a, b, pageStart, pageEnd)) {
        markRowDirty(r);
        dirty = true;
    }
    if (compareLamps())
        dirty = true;
    if (dirty)
        refreshRows();
}

void MTVideoLiveChannelList::applyRect()
{
    const bool was = compact;
    // The base call comes first so that the width tested next is the new one. Title and labels
    // depend on compact, so everything is repainted, but only when it flips.
    MTVideoChannelList::applyRect();
    compact = channel_list::isCompact(width(), RES->scale());
    if (compact != was) {
        headerDirty = true;
        markAllRowsDirty();
        refreshRows();
    }
}

void MTVideoLiveChannelList::drawHeader(UIGr& gr, const UIRect& header)
{
    fillRoundedRect(gr, QRectF(header.left, header.top, header.width(), header.height()), 0, titleColor);
    channel_row::drawTitle(gr, *this, channel_row::titleText(compact));
}

void MTVideoLiveChannelList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    UIGr gr(&row.bitmap);
    const int r = row.index;
    const float w = static_cast<float>(static_cast<int>(cellWidth));
    const float h = static_cast<float>(cellHeight);
    gr.fillRect(cellBrush, QRectF(-0.5, -0.5, w + 1, h + 1));
    const float rad = groupRadius;
    // The fills overrun the row bitmap where a piece meets its neighbour: the top piece reaches h
    // + 1.5, the middle one runs from -1.5 to h + 1.5 and the bottom one starts at -1.5. The
    // selected colour thus continues from row to row.
    switch (channel_list::framePiece(r, pageStart, pageEnd, pageSize, itemCount)) {
    case UITableGeometry::kGroupWhole:
        gr.fillRoundRectCorners(selectedCellBrush, QRectF(-0.5, -0.5, w + 1, h + 1), rad, rad, rad, rad);
        drawGroupFrameWhole(gr, row);
        break;
    case UITableGeometry::kGroupTop:
        gr.fillRoundRectCorners(selectedCellBrush, QRectF(-0.5, -0.5, w + 1, h + 2), rad, rad, 0, 0);
        drawGroupFrameTop(gr, row);
        break;
    case UITableGeometry::kGroupBottom:
        gr.fillRoundRectCorners(selectedCellBrush, QRectF(-0.5, -1.5, w + 1, h + 1), 0, 0, rad, rad);
        drawGroupFrameBottom(gr, row);
        break;
    case UITableGeometry::kGroupMiddle:
        gr.fillRect(selectedCellBrush, QRectF(-0.5, -1.5, w + 1, h + 3));
        drawGroupFrameMiddle(gr, row);
        break;
    default:
        break;
    }
    // Rows without a channel keep only the background: every number has its row.
    if (const CSetupDevice* device = deviceOfRow(r)) {
        const float top = channel_row::contentTop(gr, *this);
        channel_row::drawLampAndLabel(gr, *this, top, lampFor(lampState[static_cast<size_t>(r)]),
            channel_list::rowLabel(device->channelId, device->title, compact),
            r == toggledRow ? boldFont : regularFont);
    }
}

void MTVideoLiveChannelList::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element)
{
    // The test for a positive page size also protects the modulo below.
    if (animating || pageSize <= 0 || index < 0 || index >= itemCount)
        return;
    const float s = RES->scale();
    const float w = static_cast<float>(static_cast<int>(cellWidth));
    // With 4 rows to a page, row 6 belongs to the page starting at row 4; in a list of 7 rows its
    // frame covers rows 4 to 6.
    const int first = index - index % pageSize;
    if (first != pageStart) {
        // The page a click would show.
        const int last = std::min(first + pageSize, itemCount) - 1;
        const double top = cellRect(first).y();
        const double bottom = cellRect(last).y() + cellHeight;
        const float inset = 1.5f * s;
        gr.drawRoundRect(mouseOverPen,
            QRectF(inset, top + inset, w - 1 - 2 * inset, bottom - top - 1 - 2 * inset), groupRadius);
    } else if (pageSize >= 2) {
        const float top = channel_row::contentTop(gr, *this);
        // With no row toggled, the hovered label is underlined as the one a click would single
        // out. Otherwise the toggled row's label is underlined, wherever the pointer is in the
        // page, because the next click there ends single view.
        if (toggledRow < 0) {
            if (const CSetupDevice* device = deviceOfRow(index))
                gr.drawTextAt(channel_list::rowLabel(device->channelId, device->title, compact), 30 * s,
                    cell.top + top, underlinedFont, cellTextBrush);
        } else if (const CSetupDevice* device = deviceOfRow(toggledRow)) {
            channel_row::underlineBoldLabel(gr, *this,
                channel_list::rowLabel(device->channelId, device->title, compact), cellRect(toggledRow).y());
        }
    }
    // The info icon is drawn only here, over the hovered row; renderItem leaves it out.
    if (deviceOfRow(index)) {
        const QImage* icon = element == 0 ? infoIconRollover : infoIcon;
        const UIRect& e = cellElements[0].computed;
        if (icon)
            gr.drawImageCentered(
                icon, cell.left + e.left + e.width() / 2.0f, cell.top + e.top + e.height() / 2.0f);
    }
}

void MTVideoLiveChannelList::onItemClicked(int index, QPoint pointInCell)
{
    handleClick(index, pointInCell);
}

void MTVideoLiveChannelList::onBlankClicked(int index, QPoint point)
{
    handleClick(index, point);
}

void MTVideoLiveChannelList::handleClick(int row, QPoint pointInCell)
{
    if (animating)
        return;
    // The icon is tested before the page rules, so opening the information neither toggles a
    // channel nor changes the page. On an empty row the same spot counts as an ordinary click.
    if (deviceOfRow(row) && cellElements[0].computed.contains(pointInCell)) {
        openInfo(row);
        return;
    }
    const channel_list::PageClick click = channel_list::pageClick(row, itemCount, pageStart, pageSize);
    if (click.kind == channel_list::PageClick::kToggle) {
        // The delegate is called before toggledRow changes, so during the call the field still
        // holds the previous state.
        if (liveDelegate)
            liveDelegate->onChannelToggled(row);
        // A click while a row is toggled clears it instead of moving it: with row 2 toggled,
        // clicking row 3 gives -1, and a second click on row 3 gives 3.
        toggledRow = toggledRow == -1 ? row : -1;
        markAllRowsDirty();
        refreshRows();
    } else if (click.kind == channel_list::PageClick::kSelectPage) {
        // This only asks for the page; the frame stays put until setLayoutPage is called.
        if (liveDelegate)
            liveDelegate->onPageSelected(layout, click.firstRow);
    }
}

void MTVideoLiveChannelList::openInfo(int row)
{
    // The popover reads this setup's record: hold it even if the page reloads meanwhile.
    const std::shared_ptr<const CSetupData> held = setup;
    const CSetupDevice* device = deviceOfRow(row);
    if (!device)
        return;
    const QRectF c = cellRect(row);
    channel_row::runInfoPopover(this, device->liveStream,
        UIRect::fromXYWH(
            static_cast<int>(c.x()), static_cast<int>(c.y()), static_cast<int>(cellWidth), cellHeight));
}

void MTVideoLiveChannelList::onItemDoubleClicked(int index, QPoint pointInCell)
{
    if (animating)
        return;
    // The delegate gets the channel's index in the setup, not the row; a double click on an empty
    // row is dropped.
    const int channel = channelOfRow(index);
    if (channel >= 0 && liveDelegate)
        liveDelegate->onChannelRowAction(channel, pointInCell.x(), pointInCell.y());
}

void MTVideoLiveChannelList::onHoverChanged(int index)
{
    if (!delegate)
        return;
    // Rows outside the shown page and empty rows report -1. During a slide the test uses the
    // bounds of the current step.
    delegate->onChannelHovered(index >= pageStart && index < pageEnd ? channelOfRow(index) : -1);
}
