/*
 * Shows event records as rows of a one-column table, with the last record in order on top. The
 * records lie in a buffer described by records, count and head; filterView maps each visible row
 * to a position in it, and painting and clicks work on copies fetched through recordAtRow. The
 * live table owns a ring that is filled by pushed events and by a day request, while the playback
 * table points at a day buffer it is given. After the records or the filter change, the filter is
 * tested first and rebuildRows then brings the rows in line. Where both locks are needed, ringLock
 * comes before filterView.lock.
 */
#include "events/MTEventTable.h"

#include "core/CFSharedThread.h"
#include "core/CFStringUtil.h"
#include "core/CFZonedTime.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupUser.h"
#include "server/MTOneShotRequests.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QPainter>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace
{

// Signed, to match the int32 record counts. Dividing a byte length by it drops a partial record at
// the end.
constexpr std::int32_t kBytes = static_cast<std::int32_t>(MTEventItem::kBytes);

// Takes a position in the buffer, not a row, and does not check it. The pointer is good only while
// the buffer stays as it is, so callers on the ring hold ringLock. Widening before the
// multiplication keeps the byte offset from overflowing 32 bits.
const MTEventItem* recordIn(const std::uint8_t* data, std::int32_t position)
{
    return reinterpret_cast<const MTEventItem*>(
        data + static_cast<std::size_t>(position) * MTEventItem::kBytes);
}

// 64 characters hold any float: the largest has 39 digits before the point, plus sign, point and
// one decimal.
std::wstring format1(float value)
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%.1f", static_cast<double>(value));
    return buffer;
}

float scaleOf()
{
    // A scale of zero or less would give rows without height, so 1.0 stands in for it.
    return RES->scale() > 0 ? RES->scale() : 1.0f;
}

} // namespace

std::function<std::int64_t()>& MTEventTable::nowUtc()
{
    // Handed out by reference, so the clock can be replaced for the whole process. The default
    // counts whole seconds since the Unix epoch.
    static std::function<std::int64_t()> now = [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    };
    return now;
}

// ---- labels and metrics

std::wstring MTEventTable::timeLabel(const MTEventItem& e)
{
    CFZonedTime zoned;
    zoned.utcSeconds = static_cast<std::uint64_t>(e.startTime);
    zoned.update();
    std::wstring text = zoned.formatTime();
    // A duration of 12 adds " (12sec)"; zero adds nothing.
    if (e.duration != 0)
        text += L" (" + std::to_wstring(e.duration) + L"sec)";
    return text;
}

std::wstring MTEventTable::titleLabel(const MTEventItem& e, const CSetupData& setup)
{
    const std::wstring text = e.textString();
    const std::wstring suffix = text.empty() ? std::wstring() : L" / " + text;
    // A channel missing from the setup is still named by its number plus one: channel 3 with the
    // text "Door" gives "Ch#4 / Door".
    const int index = setup.channelIndexOf(e.channel);
    const CSetupDevice* device = index >= 0 ? setup.channel(index) : nullptr;
    if (device)
        return L"Ch#" + std::to_wstring(device->channelId) + L" " + device->title + suffix;
    return L"Ch#" + std::to_wstring(static_cast<int>(e.channel) + 1) + suffix;
}

std::wstring MTEventTable::secondLabel(const MTEventItem& e, const CSetupData& setup)
{
    switch (e.type) {
    case MTEventItem::kThermal:
        // NaN never equals, so it shows both.
        if (e.temperatureFrom == e.temperatureTo)
            return format1(e.temperatureFrom) + L"(C)";
        // The comparison uses the raw values, not the rounded ones: 36.52 and 36.54 differ and
        // show as "36.5~36.5(C)".
        return format1(e.temperatureFrom) + L"~" + format1(e.temperatureTo) + L"(C)";
    case MTEventItem::kAlert:
        return L"vID=" + std::to_wstring(e.vId);
    case MTEventItem::kImage:
        // subId is an index into the user list. One outside it, or an empty entry, gives an empty
        // text, which drawTexts leaves out.
        if (e.subId < setup.users.size() && setup.users[e.subId])
            return setup.users[e.subId]->userId;
        return {};
    default:
        return {};
    }
}

std::int64_t MTEventTable::thumbnailTime(const MTEventItem& e)
{
    // An ended image event of two seconds or more takes its picture one second in: start 1000 with
    // duration 2 gives 1001, with duration 1 it stays 1000.
    if (e.type == MTEventItem::kImage && !e.active && e.duration >= 2)
        return e.startTime + 1;
    return e.startTime;
}

int MTEventTable::fullRowHeight(int width, float scale)
{
    // Multiplies before dividing, as 480 / 720 alone is 0 in whole numbers. A clamped width of 740
    // gives 720 * 480 / 720 = 480, and at scale 1.5 a height of 720.
    return static_cast<int>(static_cast<float>((clampedEventTableWidth(width) - 20) * 480 / 720) * scale);
}

int MTEventTable::thinRowHeight(float scale)
{
    return static_cast<int>(50.0f * scale);
}

bool MTEventTable::sameEvent(const MTEventItem& a, const MTEventItem& b)
{
    return MTEventRing::sameIdentity(a, b);
}

// ---- table

MTEventTable::MTEventTable()
{
    headerShown = false;
    const float scale = scaleOf();
    // Reads the width from the current setup without a test, so a setup must exist before a table
    // is built.
    const int h = fullRowHeight(CSetupData::current()->base.eventTableWidth, scale);
    cellHeight = cellBitmapHeight = h;
    rowHeight = h + rowGap;
    columnCount = 1;
    firstElement = 0;
    lastElement = 0;
    elementEnabled[0] = true;
    elementHitTest = true;
    // 12.5 is half of the 25 px size, which centres the element on the middle of the row.
    cellElements[0].set(UIConstraint(1.0, -28.0 * scale), UIConstraint(0.5, -12.5 * scale),
        UIConstraint::fixed(25.0 * scale), UIConstraint::fixed(25.0 * scale));
    panel.addItem("P_REFRESH", L"", "ICON_BACK");
    panel.visible = false;
    scrollTrackBrush = RES->brushForArgb(0x46FFFFFF);
    scrollThumbBrush = RES->brushForArgb(0xFAFFFFFF);
}

MTEventTable::~MTEventTable()
{
    // Closed before anything is torn down: queued jobs and refreshes hold this, and they test
    // their token before they use it.
    m_jobs.close();
    platform::ScopedLock guard(ringLock);
    thumbnails.clear();
}

void MTEventTable::afterCreate()
{
    UIWidgetTableStyleSubDlg::afterCreate();
    recalcLayout();
}

void MTEventTable::rebuildRows(bool toTop)
{
    itemCount = filterView.lockedCount();
    // Row numbers may mean other records after a change, so the selection is dropped.
    // selectedEvent is left alone and still holds the chosen record.
    selectedRow = -1;
    if (toTop)
        scrollOffset = 0;
    refreshRows();
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
}

void MTEventTable::scheduleRefresh()
{
    // A burst of events posts one refresh: while one is waiting, further calls return here.
    if (m_refreshPending.exchange(true))
        return;
    CFSharedThread::instance().postToUiThread(handle(), [this, jobs = m_jobs.token()] {
        // The token is a copy of its own, so it can be asked even when the table is gone; this
        // must not be touched before the test.
        if (jobs.closed())
            return;
        // Cleared before the rebuild, so an event that arrives during it posts another refresh.
        // Clearing it afterwards could lose that event's row.
        m_refreshPending.store(false);
        rebuildRows();
    });
}

void MTEventTable::postGuardedJob(std::function<void()> fn)
{
    CFSharedThread::instance().postJob([jobs = m_jobs.token(), fn = std::move(fn)] {
        // The pass lives until fn returns. Once the guard is closed, fn is dropped without
        // running.
        if (const CFJobGuard::Pass pass = jobs.enter())
            fn();
    });
}

void MTEventTable::refilter()
{
    if (records && records->data()) {
        // Held across the whole test, because the data, count and head must belong together while
        // the rows are worked out.
        platform::ScopedLock guard(ringLock);
        filterView.testAll(ringData(), count, head);
    } else {
        platform::ScopedLock guard(filterView.lock);
        filterView.count = 0;
    }
    rebuildRows();
}

std::optional<MTEventItem> MTEventTable::recordAtRow(int row)
{
    // Returns a copy, since a pushed event may overwrite the slot as soon as the locks are
    // released. A row that has gone meanwhile gives nothing, so callers must test the result.
    platform::ScopedLock ringGuard(ringLock);
    platform::ScopedLock guard(filterView.lock);
    if (!records || !records->data() || row < 0 || row >= filterView.count)
        return std::nullopt;
    const std::uint32_t position = filterView.eventIndexAt(row);
    if (static_cast<std::int32_t>(position) >= std::max(count, 0) && count > 0)
        return std::nullopt;
    return *recordIn(records->data(), static_cast<std::int32_t>(position));
}

void MTEventTable::activateRow(int row)
{
    if (!delegate)
        return;
    // Both locks are released again before the delegate runs.
    if (auto record = recordAtRow(row))
        delegate->playEvent(*record);
}

void MTEventTable::clearEvents()
{
    {
        platform::ScopedLock guard(ringLock);
        count = 0;
        head = 0;
        // A day reply still on its way carries the old number, and takeDayReply will drop it.
        ++m_connection;
        for (auto& t : thumbnails)
            t.state = MTEventThumbnail::kFree;
    }
    {
        platform::ScopedLock guard(filterView.lock);
        filterView.count = 0;
    }
    rebuildRows();
}

void MTEventTable::loadFilter(const std::wstring& name)
{
    {
        // The lock ends with this block because refilter takes ringLock first; keeping it would
        // reverse the lock order and could deadlock with recordAtRow.
        platform::ScopedLock guard(filterView.lock);
        filterView.activeFilter.load(name);
    }
    refilter();
}

void MTEventTable::resetFilter()
{
    // Nothing is tested again here, so the rows stay as they are until the next refilter or new
    // data.
    platform::ScopedLock guard(filterView.lock);
    filterView.activeFilter.saveAndDetach();
}

void MTEventTable::applyEditFilter()
{
    {
        platform::ScopedLock guard(filterView.lock);
        // The edited values become the active filter before the save, so the saved values are the
        // ones the rows are then tested against.
        filterView.activeFilter.assign(filterView.editFilter);
        filterView.activeFilter.save();
    }
    refilter();
}

int MTEventTable::firstVisibleRow() const
{
    if (rowHeight <= 0)
        return 0;
    // With 100 px rows, one column and bodyRect starting at 0, a scroll offset of 250 gives row 2.
    // The result can be negative when bodyRect starts further down, so setDisplayMode limits it to
    // 0.
    return ((scrollOffset - bodyRect.top) / rowHeight) * columnCount
        - (cellWidth > 0 ? static_cast<int>(bodyRect.left / cellWidth) : 0);
}

void MTEventTable::centreRow(int row)
{
    if (row < 0)
        return;
    // Before the first layout bodyRect has no height, so the height of the widget is used.
    const int viewHeight = bodyRect.height() > 0 ? bodyRect.height() : height();
    // Row 10 of 100 px rows in a 500 px view gives 1000 - 200 = 800: the row's middle, 1050, is
    // then the middle of the view. Row 0 gives -200, which the clamp turns into 0.
    int offset = row * rowHeight - (viewHeight - rowHeight) / 2;
    offset = std::clamp(offset, 0, std::max(0, updateScrollRange()));
    scrollOffset = offset;
    refreshRows();
}

void MTEventTable::applyRowMode(UIWidgetTable& table, int mode)
{
    const float scale = scaleOf();
    if (mode == 0) {
        table.scrollTrackBrush = RES->brushForArgb(0x46FFFFFF);
        table.scrollThumbBrush = RES->brushForArgb(0xFAFFFFFF);
        table.cellHeight = fullRowHeight(CSetupData::current()->base.eventTableWidth, scale);
    } else {
        table.scrollTrackBrush = RES->brushForArgb(0x46000000);
        table.scrollThumbBrush = RES->brushForArgb(0xFA000000);
        table.cellHeight = thinRowHeight(scale);
    }
    table.cellBitmapHeight = table.cellHeight;
    table.rowHeight = table.cellHeight + table.rowGap;
    // Cached bitmaps still have the height of the old mode, so they are dropped before the rows
    // are laid out and drawn again.
    for (auto& [index, row] : table.rowCache)
        row->bitmap = QImage();
    table.recalcLayout();
    table.markAllRowsDirty();
    table.refreshRows();
}

void MTEventTable::setDisplayMode(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    // Taken before the mode changes, because firstVisibleRow divides by the old row height. The
    // selected row is preferred, so that it stays in view.
    const int kept = selectedRow >= 0 ? selectedRow : std::max(0, firstVisibleRow());
    m_displayMode = mode;
    applyRowMode(*this, mode);
    if (kept >= 0 && kept < itemCount)
        centreRow(kept);
}

// ---- painting

void MTEventTable::drawTexts(UIGr& gr, const QRectF& cell, const MTEventItem& e, bool full, bool selected)
{
    const float s = scaleOf();
    const QFont* font = RES->font(1, 14, 0);
    const QBrush* shadow = RES->brushForArgb(0xFF000000);
    const QBrush* label = RES->brushForArgb(0xFFFFFFFF);
    const QBrush* cellText = cellTextBrush ? cellTextBrush : RES->brush("SUBDLG_TABLE_CELL_TEXT");
    const float w = static_cast<float>(cell.width());
    const float h = static_cast<float>(cell.height());

    const std::wstring time = timeLabel(e);
    const QSizeF size = gr.measureText(time, font);
    // The text starts 20 px inside the box and the box is 20 px wider than the text, so both end
    // at the same x.
    gr.fillRoundRect(selected ? 0xC8FF9600 : 0x96000000,
        QRectF(5 * s, 5 * s, size.width() + 20 * s, size.height()), 4 * s);
    gr.drawTextAt(time, 25 * s, 5 * s, font, label);

    const std::uint32_t tint = e.active ? 0xFFFF0000 : 0xFFFFFFFF;
    const char* icon = nullptr;
    QPointF at(5 * s, 2 * s);
    switch (e.type) {
    case MTEventItem::kMotion:
        icon = "ICON_MOTION_SMALL";
        at = QPointF(10 * s, 9 * s);
        break;
    case MTEventItem::kLeak:
        icon = "ICON_LEAK";
        at = QPointF(5 * s, 3 * s);
        break;
    case MTEventItem::kAlert:
        icon = "ICON_ALERT";
        break;
    case MTEventItem::kImage:
        icon = "ICON_IMAGE";
        break;
    case MTEventItem::kThermal:
        icon = "ICON_THERMOMETER";
        break;
    default:
        break;
    }
    if (icon) {
        const QImage* image = RES->tintedScaledImage(icon, tint);
        // The height of the time text is added to y, which puts the icon below the time box. An
        // icon that cannot be loaded is left out.
        if (image && !image->isNull())
            gr.drawImageRect(image, QRectF(at.x(), at.y() + size.height(), image->width(), image->height()));
    }

    auto setup = CSetupData::current();
    // Each text ends 5 px before the right edge; one longer than its room (from `left`) ends in an
    // ellipsis instead of running over the time box or out of the row.
    const float timeRight = 5 * s + static_cast<float>(size.width()) + 20 * s;
    const float timeBottom = 5 * s + static_cast<float>(size.height());
    auto drawRight = [&](const std::wstring& whole, float fromBottom, bool shadowed) {
        if (whole.empty())
            return;
        const float y = h - fromBottom * s;
        // In a 50 px row at scale 1 with 20 px text, the second label has y = 12, above timeBottom
        // = 25, so it must start right of the time box. The title has y = 30 and may use the whole
        // width. In tall rows both lie below the box.
        const float left = y < timeBottom ? timeRight + 5 * s : 5 * s;
        // Zero when the time box already fills the row, so elidedText never gets a negative width.
        const float room = std::max(0.0f, w - 5 * s - left);
        const std::wstring text = gr.elidedText(whole, room, font);
        const QSizeF m = gr.measureText(text, font);
        const float x = w - static_cast<float>(m.width()) - 5 * s;
        if (shadowed) {
            gr.drawTextAt(text, x, y, font, shadow);
            gr.drawTextAt(text, x + 1, y + 1, font, label);
        } else {
            gr.drawTextAt(text, x, y, font, cellText);
        }
    };
    drawRight(titleLabel(e, *setup), 20, full);
    const bool alwaysShadow = e.type == MTEventItem::kAlert || e.type == MTEventItem::kThermal;
    drawRight(secondLabel(e, *setup), 38, full || alwaysShadow);
}

void MTEventTable::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    // Fetched once, so the whole row is painted from one state of the record even if the ring
    // changes meanwhile.
    auto record = recordAtRow(row.index);
    UIGr gr(&row.bitmap);
    const QRectF cell(0, 0, row.bitmap.width(), cellHeight);
    if (m_displayMode == 0)
        gr.fillRect(0xFF808080, cell);
    else
        gr.fillRect(cellBackBrush ? cellBackBrush : RES->brush("SUBDLG_TABLE_CELL_BG"), cell);
    // The row may have gone since it was laid out. The background is already painted, so no text
    // of an earlier record stays behind.
    if (!record)
        return;
    if (m_displayMode == 0)
        paintFullRow(gr, cell, row.index, *record);
    else
        drawTexts(gr, cell, *record, false, row.index == selectedRow);
}

void MTEventTable::onItemClicked(int index, QPoint)
{
    const int old = selectedRow;
    selectedRow = index;
    // Kept as a copy of the record, because the row number loses its meaning at the next rebuild.
    // The refresh button hands this copy to the delegate.
    selectedEvent = recordAtRow(index);
    // The old row is repainted as well, or it would still look selected.
    if (old >= 0)
        markRowDirty(old);
    markRowDirty(index);
    refreshRows();
}

void MTEventTable::onPanelButtonClicked(const UIWidgetTableButton::Item& item)
{
    if (delegate && QString::fromStdString(item.key).compare("P_REFRESH", Qt::CaseInsensitive) == 0)
        delegate->refreshEvents(selectedEvent);
}

void MTEventTable::onScrollStopped()
{
    markAllRowsDirty();
    refreshRows();
}

// ---- live table

void MTEventTableLive::showRingLocked()
{
    // records and capacity change only in sizeRing: refilter reads records before the lock.
    count = m_ring.count();
    head = m_ring.head();
}

// A new record takes the top row and moves the others down by one, so a thumbnail for row 3 now
// belongs to row 4. Called under ringLock, once for each added record and not for one updated in
// place.
void MTEventTableLive::shiftThumbnailRowsLocked()
{
    for (auto& t : thumbnails)
        if (t.state != MTEventThumbnail::kFree)
            ++t.row;
}

bool MTEventTableLive::addEvent(const MTEventItem& record)
{
    bool shows = false;
    {
        platform::ScopedLock guard(ringLock);
        // Before sizeRing has given the ring room, events are refused.
        if (!records || !m_ring.usable())
            return false;
        const MTEventRing::Merged merged = m_ring.merge(record);
        if (!merged.replaced) {
            shiftThumbnailRowsLocked();
            if (merged.overwrote)
                ++m_overwritten;
        }
        showRingLocked();
        // A record the filter hides gets no row; but when it replaced a shown record (updated in
        // place, or in the oldest record's slot) that row goes, or it would show the hidden one.
        shows = filterView.testEvent(*merged.stored);
        // Nothing that is listed has changed, so neither the row list nor the screen needs work.
        if (!shows && !merged.replaced && !merged.overwrote)
            return false;
        // Also runs for a hidden record that took over a slot, to drop the row that pointed there.
        // The return value still tells only whether the new record is shown.
        filterView.rebuild(m_ring.storage().data(), count, head);
    }
    scheduleRefresh();
    return shows;
}

MTEventTableLive::~MTEventTableLive()
{
    // The base destructor closes the guard too, but by then m_ring is already destroyed, so it has
    // to happen here first.
    m_jobs.close();
}

void MTEventTableLive::reloadToday(int newCapacity)
{
    sizeRing(newCapacity);
    if (capacity <= 0)
        return;
    const MTServerEndpoint server = currentServerEndpoint();
    // Server and tag are read now and not in the job. The tag must come after sizeRing, which
    // raises the number; an earlier one would make takeDayReply drop the reply.
    const std::uint64_t tag = connectionTag();
    postGuardedJob([this, server, tag] {
        CFData reply;
        CFZonedTime now;
        now.utcSeconds = static_cast<std::uint64_t>(nowUtc()());
        // Works out the server's local date, since the day asked for is a day at the server.
        now.update();
        // Asked from the first record: the newest `capacity` are kept from the whole day.
        requestDayEvents(server, now.serverTime.year, now.serverTime.month, now.serverTime.day, 0, reply);
        // The request can take long and the table may have been closed meanwhile, so the guard is
        // asked again before the reply is used.
        if (!m_jobs.isClosed())
            takeDayReply(reply, tag);
    });
}

void MTEventTableLive::sizeRing(int newCapacity)
{
    {
        platform::ScopedLock guard(ringLock);
        m_ring.reset(newCapacity);
        records = &m_ring.storage();
        capacity = m_ring.capacity();
        showRingLocked();
        // The ring is empty now, so replies asked for earlier no longer belong to it, and
        // thumbnails of the old rows are freed.
        ++m_connection;
        for (auto& t : thumbnails)
            t.state = MTEventThumbnail::kFree;
        filterView.resize(capacity);
    }
    rebuildRows();
}

std::uint64_t MTEventTableLive::connectionTag()
{
    platform::ScopedLock guard(ringLock);
    return m_connection;
}

void MTEventTableLive::takeDayReply(const CFData& reply, std::uint64_t tag)
{
    {
        platform::ScopedLock guard(ringLock);
        // A late reply of an earlier connection (or of one already ended) fills nothing.
        if (tag != m_connection || !m_ring.usable())
            return;
        // Pushes that came while the request was out, oldest first, go over the day.
        const std::vector<MTEventItem> pushed = m_ring.records();
        const std::int32_t received = reply.length() / kBytes;
        // Skips the oldest records that would not fit: 1500 received with a capacity of 1000
        // starts at 500 and keeps 500 to 1499.
        const std::int32_t first = std::max(0, received - m_ring.capacity());
        // The pushes were copied out just above; clearing first would lose them.
        m_ring.clear();
        for (std::int32_t i = first; i < received; ++i) {
            m_ring.append(*recordIn(reply.data(), i));
            shiftThumbnailRowsLocked();
        }
        // Merged after the day, so a pushed state wins over the one in the reply. A push already
        // in the day updates it in place and moves no rows.
        for (const auto& e : pushed)
            if (!m_ring.merge(e).replaced)
                shiftThumbnailRowsLocked();
        showRingLocked();
        m_overwritten = 0;
        // The whole content changed, so each record is tested again, unlike in addEvent, which
        // tests just the new one.
        filterView.testAll(m_ring.storage().data(), count, head);
    }
    scheduleRefresh();
}

std::vector<MTEventItem> MTEventTableLive::heldRecords()
{
    platform::ScopedLock guard(ringLock);
    return m_ring.records();
}

void MTEventTableLive::clearEvents()
{
    {
        platform::ScopedLock guard(ringLock);
        // The ring must be emptied as well: the base only resets count and head, and the next
        // showRingLocked would bring the old records back.
        m_ring.clear();
        showRingLocked();
    }
    MTEventTable::clearEvents();
}

void MTEventTableLive::renderItem(Row& row)
{
    MTEventTable::renderItem(row);
    // The play icon goes over the finished row, and only on the selected one.
    if (row.index != selectedRow || row.bitmap.isNull())
        return;
    UIGr gr(&row.bitmap);
    const QImage* image = RES->tintedImage("ICON_PLAY", 0x64FFFFFF);
    if (image && !image->isNull())
        gr.drawImageRect(image,
            QRectF(cellElements[0].computed.left, cellElements[0].computed.top, image->width(),
                image->height()));
}

void MTEventTableLive::drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element)
{
    MTEventTable::drawHoverOverlay(gr, cell, index, element);
    if (index == selectedRow && element == 0) {
        const QPoint origin(cell.left, cell.top);
        drawElementIcon(0, gr, "ICON_PLAY", 0xFFFF0000, &origin);
    }
}

void MTEventTableLive::onItemClicked(int index, QPoint pointInCell)
{
    // Tested before the base call, which makes the clicked row the selected one. The first click
    // on a row therefore only selects it, and a later one on the icon plays it.
    if (index == selectedRow && cellElements[0].computed.contains(pointInCell))
        activateRow(index);
    MTEventTable::onItemClicked(index, pointInCell);
}

// ---- playback table

void MTEventTablePlay::setEvents(
    CFData* dayRecords, const std::optional<MTEventItem>& select, bool showRefresh)
{
    {
        platform::ScopedLock guard(ringLock);
        // The buffer is not copied, so it must outlive its use here. It is read as a full ring
        // that starts at 0, with count equal to capacity.
        records = dayRecords;
        head = 0;
        count = capacity = dayRecords ? dayRecords->length() / kBytes : 0;
        for (auto& t : thumbnails)
            t.state = MTEventThumbnail::kFree;
        filterView.resize(capacity);
    }
    panel.visible = showRefresh;
    panel.layoutDirty = true;
    selectedEvent = select;
    int selectRow = -1;
    if (select) {
        {
            platform::ScopedLock guard(filterView.lock);
            // Listed whatever the filter hides; the user's filter file keeps their values.
            filterView.activeFilter.saveAndHoldReset();
        }
        if (records && records->data()) {
            platform::ScopedLock guard(ringLock);
            filterView.testAll(ringData(), count, head);
            for (std::int32_t i = 0; i < count; ++i) {
                // The first match wins. With 10 records, a match at i = 0 is row 9 and one at i =
                // 9 is row 0. Without a match selectRow stays -1 and no row is selected.
                if (sameEvent(*recordIn(records->data(), i), *select)) {
                    // Everything passes after the reset, so row = count - i - 1.
                    selectRow = count - i - 1;
                    break;
                }
            }
        }
    } else if (records && records->data()) {
        platform::ScopedLock guard(ringLock);
        filterView.testAll(ringData(), count, head);
    } else {
        platform::ScopedLock guard(filterView.lock);
        filterView.count = 0;
    }
    rebuildRows();
    // Set after rebuildRows, which resets the selection to -1.
    selectedRow = selectRow;
    if (selectedRow >= 0) {
        centreRow(selectedRow);
        markAllRowsDirty();
        refreshRows();
    }
}

void MTEventTablePlay::onItemClicked(int index, QPoint pointInCell)
{
    // One click is enough here: the event plays at once, whether or not its row was selected
    // before.
    activateRow(index);
    MTEventTable::onItemClicked(index, pointInCell);
}
