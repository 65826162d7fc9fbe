// The slim belt's drawer: frame composition, overview, rows, events, ticks, clock and buttons.
#include "playback/MTEventData.h"
#include "playback/MTTimebeltSlim.h"
#include "playback/MTTimebeltSlimLook.h"
#include "ui/draw/UIGr.h"
#include "ui/draw/UIGrDrawerClock.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <cwchar>

namespace
{


// fromRgba keeps the alpha byte of the value, which the plain QColor(QRgb) constructor drops; the
// see-through shades in the look depend on it.
QColor argb(std::uint32_t v)
{
    return QColor::fromRgba(v);
}

// The arguments are all int, so a format may hold just int conversions, three at most. A format
// with fewer conversions ignores the rest, which is why b and c can default to 0.
std::wstring format(const wchar_t* fmt, int a, int b = 0, int c = 0)
{
    wchar_t buffer[64];
    std::swprintf(buffer, 64, fmt, a, b, c);
    return buffer;
}

// Fills [x0, x1) of a row, at least 2 wide centred on the middle, merging touching pieces.
class SpanRun
{
public:
    // Keeps one pending run and paints it when a span arrives that does not touch it. Callers have
    // to add spans in order of start, because merging moves the right end of the run but not the
    // left.
    SpanRun(QPainter& p, const QColor& colour, int top, int height, int width)
        : m_p(p)
        , m_colour(colour)
        , m_top(top)
        , m_height(height)
        , m_width(width)
    {
    }
    // The last run is still pending when the caller's loop ends, so it is painted here. The
    // painter therefore has to outlive this object and still be active.
    ~SpanRun() { flush(); }
    // The shortcut's half-pixel margins make sure that rounding could not push the span past
    // either end of the run. Its width test leaves out spans that would need widening, and those
    // take the full path below.
    void add(double x0, double x1)
    {
        // Most spans of a dense row end inside the run drawn so far.
        if (m_open && x1 + 0.5 < m_right && x0 - 0.5 >= m_left && x1 - x0 >= 2)
            return;
        int left = static_cast<int>(std::lround(x0));
        int right = static_cast<int>(std::lround(x1));
        // A span from 10.2 to 10.9 rounds to 10 and 11, too narrow to see well. Its middle, 10.55,
        // rounds to 11, so it becomes 10 to 12.
        if (right - left < 2) {
            const int centre = static_cast<int>(std::lround((x0 + x1) / 2));
            left = centre - 1;
            right = centre + 1;
        }
        // Merging also stops overlapping pieces from being painted twice, which would show as
        // denser patches in the rows drawn with alpha 100.
        if (m_open && left <= m_right) {
            m_right = std::max(m_right, right);
            return;
        }
        flush();
        m_left = left;
        m_right = right;
        m_open = true;
    }
    void flush()
    {
        if (!m_open)
            return;
        // Clipping waits until here so that merging works on the real ends. A run wholly outside
        // the row gives r <= l and paints nothing.
        const int l = std::max(m_left, 0), r = std::min(m_right, m_width);
        if (r > l)
            m_p.fillRect(QRect(l, m_top, r - l, m_height), m_colour);
        m_open = false;
    }

private:
    QPainter& m_p;
    QColor m_colour;
    int m_top, m_height, m_width;
    int m_left = 0, m_right = 0;
    bool m_open = false;
};

// The server wall clock of a UTC time: with daylight saving, and standard time.
struct ServerClock {
    // local(), standard() and differs() read what the last at() left here, so at() has to come
    // first.
    CFZonedTime zoned;
    void at(std::int64_t utc)
    {
        // The field is unsigned: a negative time would wrap to a huge one, so it is held at 0.
        zoned.utcSeconds = static_cast<std::uint64_t>(std::max<std::int64_t>(utc, 0));
        zoned.update();
    }
    const CFSystemTime& local() const { return zoned.serverTime; }
    const CFSystemTime& standard() const { return zoned.serverStandardTime; }
    bool differs() const { return local().hour != standard().hour || local().minute != standard().minute; }
};

} // namespace

// Copies the live members into one value so that a frame can be drawn without reading them again
// while they change. The serial that render() stores later is not set here.
TimebeltFrameState MTTimebeltSlim::captureState()
{
    TimebeltFrameState s;
    s.scale = scale;
    s.viewDayStart = viewDayStart;
    s.viewDayEnd = viewDayEnd;
    s.dayStart = dayStart;
    s.rangeStart = rangeStart;
    s.rangeEnd = rangeEnd;
    s.cursorTime = cursorTime;
    s.nextRecordingTime = nextRecordingTime;
    // Taken once per snapshot; renderBody measures events with an open duration against it, so
    // their lengths agree across the rows of a frame.
    s.now = static_cast<std::int64_t>(std::time(nullptr));
    s.slowMode = slowMode;
    s.speed = speeds.currentSpeed();
    s.previewStart = previewStart;
    s.previewFocusTime = previewFocusTime;
    s.previewMarkTime = previewMarkTime;
    s.previewInterval = previewInterval;
    s.previewCount = previewCount;
    s.exportMarkStart = exportMarkStart;
    s.exportMarkEnd = exportMarkEnd;
    s.extraHoursBefore = extraHoursBefore;
    s.extraHoursAfter = extraHoursAfter;
    s.selectedRow = selectedRow;
    s.controlMode = controlMode;
    s.channelList = channelList;
    s.dstInRange = dstInRange;
    s.bodyDrag = bodyDrag;
    s.overviewDrag = overviewDrag;
    s.overOverview = overOverview;
    s.lastPointer = lastPointer;
    s.clockHovered = hoveredId == 1006;
    s.clockPressed = pressedId == 1006;
    s.hasRecordings = hasRecordings;
    s.disabled = isDisabled() || !isEnabled();
    if (eventData && eventData->loaded) {
        s.eventsLoaded = true;
        // The map holds plain pointers, so the cursors must stay alive until the frame is drawn,
        // and renderBody locks a cursor before reading it. Channels without a cursor get no entry,
        // and their rows are drawn without events.
        for (std::int32_t channel : channelList)
            if (MTEventChannelCursor* cursor = eventData->cursorOf(channel))
                s.eventCursors[channel] = cursor;
    }
    if (eventHighlight) {
        s.highlightSet = true;
        s.highlight = *eventHighlight;
    }
    // Read once before the loop so that the buttons fade in step.
    const float t = animationClock.elapsed();
    for (TimebeltButton* b : buttons) {
        TimebeltFrameState::Button out;
        out.face = *b;
        // The fade curve counts only while a fade is running; otherwise the button is recorded as
        // fully opaque.
        out.opacity = b->fading && fadeRunning ? fadeOpacity(b->fade, t, animationPhase, animationTotal) : 1.0f;
        out.hovered = hoveredId == b->id;
        out.pressed = pressedId == b->id;
        // Button 1005 shows the current speed in its middle: an underscore in slow mode, or
        // nothing if the list has no current entry. Button 1002 gets a small "x1" in its corner,
        // but just while the speed differs from 1.
        if (b->id == 1005) {
            out.label = slowMode ? L"_" : speeds.current() ? TimebeltSpeedList::label(*speeds.current()) : L"";
            out.labelSize = 14;
        } else if (b->id == 1002 && speeds.currentSpeed() != 1.0f) {
            out.label = L"x1";
            out.labelSize = 10;
            out.labelCorner = true;
        }
        s.buttons.push_back(std::move(out));
    }
    s.markLabels[0] = markLabels[0];
    s.markLabels[1] = markLabels[1];
    s.clockArea = clockArea;
    s.bodyArea = bodyArea;
    s.overviewArea = overviewArea;
    s.width = width();
    s.height = height();
    return s;
}

// Takes the pending state under the state lock, lets go of it, then draws under the drawing lock,
// so posting a new state does not wait for painting. Overview and body are kept as bitmaps and
// redrawn when marked dirty, while the frame is composed from them on each completed call.
void MTTimebeltSlim::render()
{
    TimebeltFrameState s;
    bool bodyDirty = false, overviewDirty = false;
    {
        std::lock_guard guard(m_stateLock);
        s = m_pending;
        bodyDirty = m_pendingBodyDirty;
        overviewDirty = m_pendingOverviewDirty;
        // The flags are cleared under the same lock that copied the state. A mark set after this
        // point belongs to a newer state and is left for the next call.
        m_pendingBodyDirty = m_pendingOverviewDirty = false;
    }
    CFScopedLock guard(m_drawingLock);
    if (m_frameBitmap.isNull() || s.width != m_frameBitmap.width() || s.height != m_frameBitmap.height()) {
        // A frame of another size: the bitmaps are being remade; draw again when asked.
        std::lock_guard again(m_stateLock);
        // A newer state may have set its own flags since they were cleared above, so the old ones
        // are merged in; plain assignment could lose a redraw. The state lock is taken inside the
        // drawing lock here, so code that needs both has to take them in that order.
        m_pendingBodyDirty = m_pendingBodyDirty || bodyDirty;
        m_pendingOverviewDirty = m_pendingOverviewDirty || overviewDirty;
        return;
    }
    if (overviewDirty) {
        renderOverview(m_overviewBitmap, s);
        ++m_stats.overviews;
        // Both bitmaps are drawn from the same span blocks and selection, so a new overview brings
        // a new body with it.
        bodyDirty = true;
    }
    if (bodyDirty) {
        renderBody(m_bodyBitmap, s);
        ++m_stats.bodies;
    }
    // Composed even when neither bitmap was dirty: a moved cursor line, a hovered button or a fade
    // step needs no more than this.
    renderFrame(m_frameBitmap, s);
    ++m_stats.frames;
    // Stored after the frame is finished and still under the drawing lock, so the serial matches
    // the content of m_frameBitmap.
    m_renderedSerial = s.serial;
    ++m_framesDone;
}

MTTimebeltSlim::RenderStats MTTimebeltSlim::renderStats()
{
    CFScopedLock guard(m_drawingLock);
    return m_stats;
}

// copy() duplicates the pixels while the lock is held, so the caller's image does not change with
// later renders.
QImage MTTimebeltSlim::frame()
{
    CFScopedLock guard(m_drawingLock);
    return m_frameBitmap.copy();
}

// Shows the last finished frame and renders nothing itself. The client rectangle matters just for
// the plain fill used before a bitmap exists; the frame itself goes to 0, 0.
void MTTimebeltSlim::draw(UIGr& gr, const UIRect& client)
{
    CFScopedLock guard(m_drawingLock);
    if (m_frameBitmap.isNull()) {
        gr.fillRect(m_look->bodyMiddle, QRectF(client.toQRect()));
        return;
    }
    gr.graphics()->drawImage(0, 0, m_frameBitmap);
}

// Paints plain background blocks with no belt content. The areas are relative to the node, so they
// are moved by its corner, and they come after the full fill because they lie on top of it.
void MTTimebeltSlim::drawIntoDialog(UIGr& gr)
{
    const UIRect r = nodeRect;
    gr.fillRect(m_look->bodyMiddle, QRectF(r.toQRect()));
    gr.fillRect(m_look->bodyMiddle, QRectF(bodyArea.moved(r.left, r.top).toQRect()));
    gr.fillRect(m_look->bodyTop, QRectF(overviewArea.moved(r.left, r.top).toQRect()));
    // The comma joins both calls into one statement, so the rectangle stays under the condition
    // together with its pen.
    if (m_look->border != 0)
        gr.graphics()->setPen(QPen(argb(m_look->border), 1.0)), gr.graphics()->drawRect(QRectF(r.toQRect()));
}

// Shares the height among n rows and centres the block. With 4 rows in 100, a gap of 4 and a
// larger maxRow, the pitch is (100 - 12) / 4 = 22 and the height 18; the rows use 22 * 4 - 4 = 84,
// so the top lies 8 below areaTop. No rows gives the default layout.
MTTimebeltRowLayout timebeltRowLayout(int n, float areaTop, float areaHeight, float maxRow, float gap)
{
    MTTimebeltRowLayout r;
    if (n <= 0)
        return r;
    r.pitch = (areaHeight - (n - 1) * gap) / n;
    r.height = r.pitch - gap;
    if (r.height < 1) {
        // Too many rows for gaps: 50 rows in 100 with a gap of 4 would give a negative height, so
        // pitch and height both become 2 and the rows touch. The result can fall below 1, and the
        // drawing code then raises the painted height to one pixel.
        r.pitch = r.height = areaHeight / n;
    } else if (r.height > maxRow) {
        // A single row in 100 with maxRow 20 and a gap of 4 is cut from 96 to 20. The pitch
        // becomes 24, and the row is centred at 40 below areaTop.
        r.height = maxRow;
        r.pitch = maxRow + gap;
    }
    // No gap follows the last row, so one is taken off before centring.
    const float used = r.pitch * n - (r.pitch - r.height);
    r.top = areaTop + (areaHeight - used) / 2;
    return r;
}

// Draws the recording rows first and the hour scale over them. The selection and the scale come
// from the snapshot, but the spans are read live.
void MTTimebeltSlim::renderOverview(QImage& target, const TimebeltFrameState& s)
{
    const Look& look = *m_look;
    const float sc = look.scale;
    QPainter p(&target);
    const int w = target.width(), h = target.height();
    p.fillRect(QRect(0, 0, w, h), argb(look.bodyTop));
    {
        // spanBlocks is not part of the snapshot, so the lock covers the whole loop over it, and
        // is released before the scale is drawn.
        CFScopedLock spans(spanLock);
        const int n = static_cast<int>(spanBlocks.size());
        const MTTimebeltRowLayout rows = overviewRowLayout(n, sc);
        const std::int32_t selectedChannel = s.selectedRow >= 0 && std::size_t(s.selectedRow) < s.channelList.size()
            ? s.channelList[std::size_t(s.selectedRow)]
            : -1;
        for (int i = 0; i < n; ++i) {
            const TimebeltSpanBlock& block = *spanBlocks[std::size_t(i)];
            const bool dim = s.selectedRow >= 0 && block.channelIndex != selectedChannel;
            const int top = static_cast<int>(std::lround(rows.top + i * rows.pitch));
            const int height = std::max(1, static_cast<int>(std::lround(rows.height)));
            // Declared inside the loop so that its destructor paints the row's last run before the
            // next row begins.
            SpanRun run(p, QColor(0, 128, 0, dim ? 100 : 255), top, height, w);
            // x = base + offset * k: one multiply-add a span end.
            const double k = s.scale.overviewPixelsPerSecond;
            const double base = s.scale.overviewX(static_cast<double>(block.baseTime - s.dayStart));
            for (const MTRecordingSpan& span : block.spans)
                run.add(base + span.start * k, base + span.end * k);
        }
    }
    QFont font = look.number10;
    p.setFont(font);
    // Hours count from the start of the day and run past it on both sides: with 3 extra hours
    // before and 2 after, from -3 to 26. Lines outside 0 to 24 use the dimmer tick colour, every
    // third one is longer, and every sixth is labelled with this count.
    for (int hour = -s.extraHoursBefore; hour <= s.extraHoursAfter + 24; ++hour) {
        const double x = s.scale.overviewX(hour * 3600.0);
        const QColor colour = argb(hour >= 0 && hour <= 24 ? look.tickOn : look.tickOff);
        p.setPen(QPen(colour, 1.0));
        p.drawLine(QPointF(x, 0), QPointF(x, (hour % 3 == 0 ? 10 : 5) * sc));
        if (hour % 6 == 0) {
            p.setPen(argb(look.tickOn));
            // drawText takes the baseline, so the font's ascent places the top of the text at the
            // top edge.
            p.drawText(QPointF(x + 2 * sc, QFontMetricsF(font).ascent()), QString::number(hour));
        }
    }
}

// Layers go from back to front: range band, spans, next recording line, events, highlight, ticks
// and overlay, then the shade outside the range, which therefore also covers the ticks.
// Coordinates are those of the body bitmap; renderFrame places it at bodyArea.top.
void MTTimebeltSlim::renderBody(QImage& target, const TimebeltFrameState& s)
{
    const Look& look = *m_look;
    const float sc = look.scale;
    const int w = target.width(), h = target.height();
    QPainter p(&target);
    p.fillRect(QRect(0, 0, w, h), argb(look.bodyMiddle));
    const MTTimebeltScale& sc2 = s.scale;
    auto x = [&](std::int64_t t) { return sc2.bodyX(t, s.viewDayStart); };
    // Starts at the tick strip so that the next recording line has some length even without rows.
    float lastRowBottom = 12 * sc;
    // Holds pointers into the blocks, so it may be read just while the span lock below is held.
    std::vector<std::pair<const TimebeltSpanBlock*, MTTimebeltRowLayout>> rows;
    {
        CFScopedLock spans(spanLock);
        const int n = static_cast<int>(spanBlocks.size());
        const MTTimebeltRowLayout layout = bodyRowLayout(n, h, sc);
        const std::int32_t selectedChannel = s.selectedRow >= 0 && std::size_t(s.selectedRow) < s.channelList.size()
            ? s.channelList[std::size_t(s.selectedRow)]
            : -1;
        const int green = qGreen(look.videoRange);
        const double bandLeft = std::max(0.0, x(s.rangeStart)), bandRight = std::min<double>(w, x(s.rangeEnd));
        // Looks two pixels past the edge: SpanRun widens short spans around their middle, so one
        // that ends just outside can still reach into view.
        const std::int64_t leftTime = sc2.timeAtBodyX(-2, s.viewDayStart);
        for (int i = 0; i < n; ++i) {
            const TimebeltSpanBlock& block = *spanBlocks[std::size_t(i)];
            const bool selected = selectedChannel >= 0 && block.channelIndex == selectedChannel;
            const int alpha = selectedChannel >= 0 && !selected ? 100 : 255;
            const float topF = layout.top + i * layout.pitch;
            const int top = static_cast<int>(std::lround(topF));
            const int height = std::max(1, static_cast<int>(std::lround(layout.height)));
            // These members are how renderFrame learns where to draw the preview lines, in widget
            // coordinates. They change just when the body is drawn, so a change of selection or
            // row layout has to mark the body dirty.
            if (selected) {
                selectedRowTop = topF + static_cast<float>(s.bodyArea.top);
                selectedRowHeight = layout.height;
            }
            if (bandRight > bandLeft)
                p.fillRect(QRectF(bandLeft, top, bandRight - bandLeft, height), QColor(0, 255, 0, 30));
            // The first flag bit adds red to tell such blocks apart. Blocks of other channels fade
            // to alpha 100 once a channel is selected.
            SpanRun run(p, QColor((block.flags & 1) ? 100 : 0, green, 0, alpha), top, height, w);
            // Spans are in time order: start at the first one that ends right of the left edge.
            const auto first = std::lower_bound(block.spans.begin(), block.spans.end(), leftTime - block.baseTime,
                [](const MTRecordingSpan& span, std::int64_t t) { return span.end < t; });
            // Span starts and ends are offsets from the block's baseTime, which is also why the
            // search above subtracts it from the left edge time.
            const double k = sc2.pixelsPerSecond;
            const double base = x(block.baseTime);
            for (auto it = first; it != block.spans.end(); ++it) {
                const double x0 = base + it->start * k;
                // Starts ascend, so nothing after this span can be in view.
                if (x0 > w)
                    break;
                run.add(x0, base + it->end * k);
            }
            lastRowBottom = topF + layout.height;
            rows.push_back({ &block, { topF, layout.pitch, layout.height } });
        }
        if (s.nextRecordingTime != 0) {
            const double nx = x(s.nextRecordingTime) - 2;
            p.setPen(QPen(argb(look.videoRange), 1.0));
            p.drawLine(QPointF(nx, 0), QPointF(nx, lastRowBottom + 2));
        }
        // Events and the highlight read the rows while the span lock still holds the blocks.
        const std::int64_t focus = s.bodyDrag || s.overviewDrag
            ? s.viewDayStart + static_cast<std::int64_t>(sc2.viewCentre)
            : s.cursorTime;
        int drawn = 0;
        if (s.eventsLoaded) {
            const std::int64_t left = sc2.timeAtBodyX(0, s.viewDayStart);
            for (const auto& entry : rows) {
                // Plain names: clang 14 cannot capture structured bindings in the lambda below.
                const auto& block = entry.first;
                const auto& row = entry.second;
                const auto found = s.eventCursors.find(block->channelIndex);
                if (found == s.eventCursors.end())
                    continue;
                // The cursor lock is taken inside the span lock, which is itself inside the
                // drawing lock of render(). Code that takes more than one of them has to follow
                // this order to avoid a deadlock.
                MTEventChannelCursor* cursor = found->second;
                std::lock_guard cursorGuard(cursor->lock);
                cursor->visitFrom(left, [&](const MTEventItem* e) {
                    const double ex = x(e->startTime);
                    // Returning false ends the visit at the first event beyond the right edge,
                    // which relies on events coming in order of start.
                    if (ex > w)
                        return false;
                    std::int64_t d = e->duration;
                    // 0xFFFF does not stand for a real length here. An event that began 25 seconds
                    // before the snapshot is drawn 25 seconds long; one that began 90 seconds
                    // before, or lies in the future, gets 1 second.
                    if (e->duration == 0xFFFF) {
                        const std::int64_t running = s.now - e->startTime;
                        d = running >= 0 && running < 60 ? running : 1;
                    }
                    // At least one pixel wide, so that short events stay visible when zoomed out.
                    const double ew = std::max(1.0, d * sc2.pixelsPerSecond);
                    if (ex + ew < 0)
                        return true;
                    // The end is exclusive, so of two events that meet, the focus falls in the
                    // later one. During a drag the focus is the time at the view centre, not the
                    // cursor time.
                    const bool current = focus >= e->startTime && focus < e->startTime + d;
                    float top = row.top + 2 * sc, height = row.height - 4 * sc;
                    if (current) {
                        top = row.top + 1 * sc;
                        height = row.height - 2 * sc;
                        // The icon sits above the row, where with several rows it would cover the
                        // neighbouring one.
                        if (rows.size() == 1)
                            if (auto icon = m_eventIcons.find(e->type); icon != m_eventIcons.end())
                                p.drawImage(QPointF(ex - 9, row.top - 10 * sc - 9), icon->second);
                    }
                    // Thin rows can be lower than the margins taken off, so the height is held at
                    // one pixel.
                    p.fillRect(QRectF(ex, top, ew, std::max(1.0f, height)), QColor(255, 0, 0));
                    ++drawn;
                    return true;
                });
            }
        }
        // The highlight is matched by the block's device number, unlike the events above, which
        // are looked up by channel index.
        if (s.highlightSet)
            for (const auto& [block, row] : rows)
                if (block->deviceNumber == s.highlight.channel) {
                    const double hx = x(s.highlight.startTime);
                    const double hw = x(s.highlight.startTime + s.highlight.duration) - hx;
                    p.fillRect(QRectF(hx, row.top + 2, std::max(1.0, hw), std::max(1.0f, row.height - 4)),
                        QColor(255, 0, 0));
                }
        m_stats.eventsDrawn = drawn;
    }
    // Qt allows one active painter per image, so this one ends before UIGr paints on the target,
    // and the UIGr is scoped to be gone before the shading painter starts.
    p.end();
    {
        UIGr gr(&target);
        drawTicks(gr, s, w, h);
        drawOverlay(gr, s);
    }
    QPainter shade(&target);
    const double left = x(s.rangeStart), right = x(s.rangeEnd);
    const double ramp = 40 * sc;
    // The shade is dark at the edge of the range and fades to the light tone over the ramp. At
    // scale 1 with left = 100 the ramp covers 60 to 100 and the flat tone 0 to 60; with left = 30
    // the ramp starts off the image and no flat part is needed.
    if (left > 0) {
        QLinearGradient g(QPointF(left - ramp, 0), QPointF(left, 0));
        g.setColorAt(0, argb(look.rangeMainLight));
        g.setColorAt(1, argb(look.rangeMainDark));
        shade.fillRect(QRectF(left - ramp, 0, ramp, h), g);
        if (left - ramp > 0)
            shade.fillRect(QRectF(0, 0, left - ramp, h), argb(look.rangeMainLight));
    }
    if (right < w) {
        QLinearGradient g(QPointF(right, 0), QPointF(right + ramp, 0));
        g.setColorAt(0, argb(look.rangeMainDark));
        g.setColorAt(1, argb(look.rangeMainLight));
        shade.fillRect(QRectF(right, 0, ramp, h), g);
        if (right + ramp < w)
            shade.fillRect(QRectF(right + ramp, 0, w - right - ramp, h), argb(look.rangeMainLight));
    }
}

// Works level by level from hours down to single seconds, so the result is ordered by level first
// and by time within a level. Each tick time appears once, at its coarsest level.
std::vector<TimebeltTick> MTTimebeltSlim::tickMarks(const TimebeltFrameState& s, int width)
{
    static constexpr int kSpacing[9] = { 3600, 1800, 600, 300, 60, 30, 10, 5, 1 };
    static constexpr int kOffset[9] = { 0, -1800, -600, -300, -60, -30, -10, -5, 0 };
    std::vector<TimebeltTick> out;
    const MTTimebeltScale& sc2 = s.scale;
    auto sideOf = [&](std::int64_t t) { return t < s.viewDayStart ? -1 : t < s.viewDayEnd ? 0 : 1; };
    // Ticks are bright when they lie on the same side of the viewed day as the view centre: before
    // it, within it or after it.
    const int centreSide = sideOf(s.viewDayStart + static_cast<std::int64_t>(std::trunc(sc2.viewCentre)));
    // A preview that begins and ends on different server dates would otherwise have some of its
    // ticks dimmed, so then they are all bright.
    bool allBright = false;
    if (s.controlMode != 0 && s.previewCount > 0) {
        ServerClock a, b;
        a.at(s.previewStart);
        b.at(s.previewStart + std::int64_t(s.previewCount - 1) * s.previewInterval);
        allBright = a.local().day != b.local().day || a.local().month != b.local().month;
    }
    ServerClock clock;
    clock.at(s.viewDayStart);
    // Steps back to a full hour of the server clock, not of UTC, so that labels also come out even
    // in zones offset by part of an hour. A start at 10:20:05 goes back 1205 seconds.
    const std::int64_t hourStart = s.viewDayStart - clock.local().minute * 60 - clock.local().second;
    const std::int64_t last
        = s.viewDayStart + std::int64_t(s.extraHoursAfter) * 3600 + (s.viewDayEnd - s.viewDayStart);
    for (int k = 0; k < 9; ++k) {
        // Finer levels need at least 60 pixels between ticks, and spacing shrinks with k, so the
        // first one too dense ends the loop. At 0.15 pixels a second, 600 seconds gives 90 pixels
        // and stays, while 300 gives 45 and stops. Hours are exempt from this limit.
        if (k > 0 && kSpacing[k] * sc2.pixelsPerSecond < 60)
            break;
        // Start near the left edge: ticks further left are skipped anyway.
        std::int64_t t = hourStart + kOffset[k] - std::int64_t(s.extraHoursBefore) * 3600;
        const std::int64_t leftmost = sc2.timeAtBodyX(-20, s.viewDayStart) - kSpacing[k];
        // Jumps in whole steps to keep the ticks on their grid: with 4000 seconds to skip and a
        // spacing of 600, t moves 3600. The few left over are dropped by the x test below.
        if (leftmost > t)
            t += (leftmost - t) / kSpacing[k] * kSpacing[k];
        for (; t <= last; t += kSpacing[k]) {
            clock.at(t);
            const CFSystemTime& c = clock.local();
            // Duplicates are found by server time of day. 12:30:00 is 45000 seconds and divides by
            // 1800, so the ten minute level skips it: the half hour level has it already.
            const int daySeconds = c.hour * 3600 + c.minute * 60 + c.second;
            bool earlier = false;
            for (int j = 0; j < k && !earlier; ++j)
                earlier = daySeconds % kSpacing[j] == 0;
            if (earlier)
                continue;
            const double x = sc2.bodyX(t, s.viewDayStart);
            // A tick slightly left of the edge is kept because its label is drawn to the right of
            // the line and may still show.
            if (x < -20)
                continue;
            if (x > width)
                break;
            out.push_back({ t, k, x, allBright || sideOf(t) == centreSide });
        }
    }
    return out;
}

// The level decides font, line length and label: hours alone at 0, hours and minutes at 1 to 4,
// and just seconds at 5 to 8.
void MTTimebeltSlim::drawTicks(UIGr& gr, const TimebeltFrameState& s, int width, int height)
{
    const Look& look = *m_look;
    const float sc = look.scale;
    QPainter& p = *gr.graphics();
    const QBrush offBrush(argb(look.tickOff));
    ServerClock clock;
    for (const TimebeltTick& tick : tickMarks(s, width)) {
        clock.at(tick.time);
        const CFSystemTime& c = clock.local();
        const int k = tick.level;
        const QFont& font = k == 0 ? look.hour13 : k <= 4 ? look.number12 : look.number10;
        const float lineLength = (k == 0 ? 11 : k <= 4 ? 10 : 5) * sc;
        const QColor colour = argb(tick.bright ? look.tickOn : look.tickOff);
        // Every third hour also gets a thin guide line through the body, starting below the tick
        // strip; hours 0 and 12 have their own colour.
        if (k == 0 && c.hour % 3 == 0) {
            p.setPen(QPen(argb(c.hour % 12 == 0 ? look.tick12 : look.tick3), 0.5));
            p.drawLine(QPointF(tick.x, 12 * sc), QPointF(tick.x, height + 12 * sc));
        }
        p.setPen(QPen(colour, 1.0));
        p.drawLine(QPointF(tick.x, 0), QPointF(tick.x, lineLength));
        const std::wstring label = k == 0 ? format(L"%d", c.hour)
            : k <= 4                      ? format(L"%d:%02d", c.hour, c.minute)
                                          : format(L"%02d", c.second);
        const QBrush brush(colour);
        gr.drawTextAt(label, static_cast<float>(tick.x + 2 * sc), 2 * sc, &font, &brush);
        // While daylight saving shifts the clock, standard time goes on a second line in the dim
        // colour. Levels that show just seconds have no use for it, as the shift is in hours or
        // minutes.
        if (s.dstInRange && k <= 4 && clock.differs()) {
            const CFSystemTime& st = clock.standard();
            const std::wstring standard = k == 0 ? format(L"%d", st.hour) : format(L"%d:%02d", st.hour, st.minute);
            gr.drawTextAt(standard, static_cast<float>(tick.x + 2 * sc),
                2 * sc + static_cast<float>(QFontMetricsF(font).height()), &font, &offBrush);
        }
    }
    p.setPen(QPen(argb(look.tick3), 0.5));
    p.drawLine(QPointF(0, 0), QPointF(width, 0));
}

// x and y give the tip, which points up; the base lies 6 scaled pixels below it and is 12 wide.
void MTTimebeltSlim::drawTriangle(UIGr& gr, float x, float y, std::uint32_t colour)
{
    const float sc = m_look->scale;
    QPainterPath path;
    path.moveTo(x, y);
    path.lineTo(x - 6 * sc, y + 6 * sc);
    path.lineTo(x + 6 * sc, y + 6 * sc);
    path.closeSubpath();
    gr.fillPath(path, QBrush(argb(colour)));
}

// Draws the time as server time in the clock box, with the clock drawer's face beside the text.
void MTTimebeltSlim::drawClock(UIGr& gr, const TimebeltFrameState& s, std::int64_t time)
{
    const Look& look = *m_look;
    const float sc = look.scale;
    const QRectF box(s.clockArea.toQRect());
    // Without recordings the disabled colour wins over hover and press. A press shows just while
    // the pointer is still over the clock.
    const std::uint32_t fill = !s.hasRecordings ? look.btnDisabled
        : s.clockHovered && s.clockPressed      ? look.btnDown
        : s.clockHovered                        ? look.btnOver
                                                : look.btnNormal;
    gr.fillRoundRect(fill, box, 4 * sc);
    ServerClock clock;
    clock.at(time);
    const CFSystemTime& c = clock.local();
    const QBrush white(Qt::white);
    // Leaves a square for the clock face, as high as the box less its margins. At scale 1 a box at
    // 10 with height 30 puts the text at 10 + 2 + 26 + 7 = 45.
    const float textLeft = static_cast<float>(box.left() + 2 * sc + box.height() - 4 * sc + 7 * sc);
    const std::wstring text = format(L"%02d:%02d:%02d", c.hour, c.minute, c.second);
    if (!s.dstInRange || !clock.differs()) {
        gr.drawText(text, QRectF(textLeft, box.top(), box.right() - textLeft, box.height()), kAlignStart, kAlignCenter,
            &look.clock24, &white);
    } else {
        // Raised a little and in a smaller font to make room for the standard time line at the
        // bottom of the box.
        gr.drawText(text, QRectF(textLeft, box.top() - 4 * sc, box.right() - textLeft, box.height()), kAlignStart,
            kAlignCenter, &look.clock22, &white);
        const CFSystemTime& st = clock.standard();
        wchar_t line[64];
        std::swprintf(line, 64, L"DST (STD:%02d:%02d:%02d)", st.hour, st.minute, st.second);
        gr.drawTextAt(line, textLeft, static_cast<float>(box.bottom() - 11 * sc), &look.number10, &white);
    }
    if (m_clocks[0])
        m_clocks[0]->draw(gr, c.hour, c.minute, c.second);
}

// Stands in for drawClock when no single preview time is picked out, and shows the times of the
// first and last preview pictures instead.
void MTTimebeltSlim::drawPreviewClock(UIGr& gr, const TimebeltFrameState& s)
{
    const Look& look = *m_look;
    const float sc = look.scale;
    const QRectF box(s.clockArea.toQRect());
    gr.fillRoundRect(look.btnNormal, box, 4 * sc);
    const QBrush white(Qt::white);
    ServerClock first, last;
    first.at(s.previewStart);
    // The last picture is count - 1 intervals after the first: 5 pictures 10 seconds apart end 40
    // seconds after the start. An empty preview shows the start twice rather than a time before
    // it.
    last.at(s.previewStart + std::int64_t(std::max(0, s.previewCount - 1)) * s.previewInterval);
    const float left = static_cast<float>(box.left() + 2 * sc + box.height() - 4 * sc + 4 * sc);
    const CFSystemTime& a = first.local();
    const CFSystemTime& b = last.local();
    gr.drawTextAt(format(L"%02d:%02d:%02d", a.hour, a.minute, a.second), left, static_cast<float>(box.top() + 2 * sc),
        &look.clock12, &white);
    gr.drawTextAt(format(L"%02d:%02d:%02d", b.hour, b.minute, b.second), left + 35 * sc,
        static_cast<float>(box.top() + 14 * sc), &look.clock12, &white);
}

// Paints the face, then the label, then any custom part. A fading button uses its normal face
// whatever its hover, press or disabled state; a hidden button that is not fading is left out
// entirely, label included.
void MTTimebeltSlim::drawButton(UIGr& gr, const TimebeltFrameState::Button& b)
{
    const TimebeltButton& f = b.face;
    if (f.fading) {
        if (b.opacity > 0 && !f.rect.isEmpty())
            gr.drawImageWithOpacity(&f.normalImage, f.rect.left, f.rect.top, b.opacity);
    } else {
        if (f.hidden || f.rect.isEmpty())
            return;
        // Disabled comes first. A press counts just while the pointer is over the button, so
        // dragging off it brings back the normal face.
        const QImage& face = f.disabled ? f.disabledImage
            : b.hovered && b.pressed   ? f.downImage
            : b.hovered                ? f.overImage
                                       : f.normalImage;
        gr.graphics()->drawImage(QPointF(f.rect.left, f.rect.top), face);
    }
    // The label takes the opacity of a fading face, so both vanish together.
    const float labelOpacity = f.fading ? b.opacity : f.hidden ? 0.0f : 1.0f;
    if (!b.label.empty() && labelOpacity > 0 && !f.rect.isEmpty()) {
        const QFont& font = b.labelSize >= 14 ? m_look->speed14 : m_look->small10;
        const QBrush white(QColor(255, 255, 255, static_cast<int>(255 * labelOpacity)));
        const QRectF r(f.rect.toQRect());
        if (b.labelCorner)
            gr.drawText(b.label, r.adjusted(0, 0, -2 * m_look->scale, -1 * m_look->scale), kAlignEnd, kAlignEnd, &font,
                &white);
        else
            gr.drawText(b.label, r, kAlignCenter, kAlignCenter, &font, &white);
    }
    // Ids from 2000 up get their own drawing on top of face and label.
    if (f.id >= 2000)
        drawCustomButton(gr, b);
}

// which picks both the side and the label, so it has to be 0 or 1. With x = 100 at scale 1 the
// start flag covers 85 to 95 and the end flag 105 to 115, which keeps both outside the marked
// stretch.
void MTTimebeltSlim::drawMark(UIGr& gr, const TimebeltFrameState& s, std::int64_t time, int which)
{
    const float sc = m_look->scale;
    const double x = s.scale.bodyX(time, s.viewDayStart);
    const float top = static_cast<float>(s.bodyArea.top), bottom = static_cast<float>(s.bodyArea.bottom);
    gr.drawLine(0x64FF0000, static_cast<float>(x), top, static_cast<float>(x), bottom);
    const float flagLeft = which == 0 ? static_cast<float>(x - 5 * sc - 10 * sc) : static_cast<float>(x + 5 * sc);
    const QRectF flag(flagLeft, bottom - 13 * sc - 10 * sc, 10 * sc, 10 * sc);
    gr.fillRoundRect(0x96FF0000, flag, 3 * sc);
    const QBrush white(Qt::white);
    gr.drawText(s.markLabels[which], flag, kAlignCenter, kAlignCenter, &m_look->number12, &white);
}

// Composes the frame from the two stored bitmaps and the parts that change often. The order is the
// stacking order: overview and its window, body, cursor or preview lines, export marks, triangles,
// buttons, disabled veil, border.
void MTTimebeltSlim::renderFrame(QImage& frame, const TimebeltFrameState& s)
{
    const Look& look = *m_look;
    const float sc = look.scale;
    const MTTimebeltScale& sc2 = s.scale;
    UIGr gr(&frame);
    QPainter& p = *gr.graphics();
    const int ovH = s.overviewArea.height();
    p.drawImage(0, 0, m_overviewBitmap);
    // The body's visible window on the overview.
    const double a = std::max(std::trunc(sc2.rangeStartOffset),
        static_cast<double>(sc2.timeAtBodyX(0, s.viewDayStart) - s.viewDayStart));
    const double b = std::min(std::trunc(sc2.totalSpan),
        static_cast<double>(sc2.timeAtBodyX(s.width, s.viewDayStart) - s.viewDayStart));
    // The window's ends were first limited to the range of the scale, so its outline does not run
    // past the overview's content.
    const double wa = sc2.overviewX(a), wb = sc2.overviewX(b);
    // Shades just a fixed width beside the window, and just where some overview lies beyond that
    // side.
    if (sc2.overviewStartX < wa) {
        QLinearGradient g(QPointF(wa - 50 * sc, 0), QPointF(wa, 0));
        g.setColorAt(0, argb(look.rangeTopLight));
        g.setColorAt(1, argb(look.rangeTopDark));
        p.fillRect(QRectF(wa - 50 * sc, 0, 50 * sc, ovH), g);
    }
    if (wb < sc2.overviewEndX) {
        QLinearGradient g(QPointF(wb, 0), QPointF(wb + 50 * sc, 0));
        g.setColorAt(0, argb(look.rangeTopDark));
        g.setColorAt(1, argb(look.rangeTopLight));
        p.fillRect(QRectF(wb, 0, 50 * sc, ovH), g);
    }
    const bool dragging = s.bodyDrag || s.overviewDrag;
    // During a drag the view centre stands in for the cursor time, so that line, clock and preview
    // follow the hand. renderBody uses the same time as its event focus.
    const std::int64_t dragTime = s.viewDayStart + static_cast<std::int64_t>(sc2.viewCentre);
    // Stays -1 when there is no cursor time; the triangle further down is skipped by that sign.
    double cursorOverviewX = -1;
    if (s.cursorTime != 0) {
        // In the preview modes the line marks the middle of the preview: 6 pictures at 10 seconds
        // put it 30 seconds after the start.
        const std::int64_t t = dragging ? dragTime
            : s.controlMode == 0       ? s.cursorTime
                                       : s.previewStart + std::int64_t(s.previewCount) * s.previewInterval / 2;
        cursorOverviewX = sc2.overviewX(static_cast<double>(t - s.dayStart));
        gr.drawLine(look.indicator, static_cast<float>(cursorOverviewX), 0, static_cast<float>(cursorOverviewX),
            static_cast<float>(ovH));
    }
    if (s.overviewDrag || s.overOverview) {
        double shift = 0;
        // On hover the outline moves to be centred under the pointer, as a hint of where the
        // window would go. With the centre at 3600, the pointer at 7200 and 0.01 pixels a second
        // it shifts 36 pixels. During a drag the window is drawn at its own place.
        if (!s.overviewDrag)
            shift = (sc2.offsetAtOverviewX(s.lastPointer.x()) - sc2.viewCentre) * sc2.overviewPixelsPerSecond;
        p.setPen(QPen(argb(look.indicator), 1.0));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(wa + shift, 0, wb - wa, ovH - 1));
    } else {
        gr.drawLine(look.indicator, static_cast<float>(wa), 0, static_cast<float>(wa), static_cast<float>(ovH));
        gr.drawLine(look.indicator, static_cast<float>(wb), 0, static_cast<float>(wb), static_cast<float>(ovH));
    }
    p.drawImage(0, s.bodyArea.top, m_bodyBitmap);
    const float bodyTop = static_cast<float>(s.bodyArea.top), bodyBottom = static_cast<float>(s.bodyArea.bottom);
    // In mode 0 the line stays at the scale's centre and the belt moves beneath it, so its
    // position does not come from the cursor time.
    if (s.controlMode == 0) {
        const float cx = static_cast<float>(sc2.centreX);
        gr.drawLine(look.indicatorGlow, cx - 1, bodyTop, cx - 1, bodyBottom - 1.5f * sc);
        gr.drawLine(look.indicator, cx, bodyTop, cx, bodyBottom - 1.5f * sc);
        gr.drawLine(look.indicatorShadow, cx + 1, bodyTop, cx + 1, bodyBottom - 1.5f * sc);
        drawTriangle(gr, cx, bodyTop, look.indicator);
        drawClock(gr, s, dragging ? dragTime : s.cursorTime);
    } else {
        // While dragging, the preview is laid out evenly around the drag time instead of at its
        // stored start.
        const std::int64_t start = dragging
            ? dragTime - std::int64_t(s.previewCount) * s.previewInterval / 2
            : s.previewStart;
        // Set by renderBody for the selected row, so they hold the place found when the body was
        // last drawn.
        const float rowTop = selectedRowTop, rowBottom = selectedRowTop + selectedRowHeight;
        for (int i = 0; i < s.previewCount; ++i) {
            const float px = static_cast<float>(sc2.bodyX(start + std::int64_t(i) * s.previewInterval, s.viewDayStart));
            gr.drawLine(look.indicator, px, rowTop - 2 * sc, px, rowBottom + 4 * sc);
        }
        // Mode 2 shows the focus time and other preview modes the mark time. Zero means unset and
        // falls back to the first and last times.
        const std::int64_t shown = s.controlMode == 2 ? s.previewFocusTime : s.previewMarkTime;
        if (shown != 0)
            drawClock(gr, s, shown);
        else
            drawPreviewClock(gr, s);
        // Focus and mark keep their stored times during a drag while the preview lines move, so
        // they are hidden until it ends.
        if (!dragging) {
            if (s.previewFocusTime != 0) {
                const float fx = static_cast<float>(sc2.bodyX(s.previewFocusTime, s.viewDayStart));
                gr.drawLine(look.indicatorSelected, fx, bodyTop, fx, bodyBottom - 1.5f * sc);
                drawTriangle(gr, fx, bodyTop, look.indicatorSelected);
            }
            if (s.previewMarkTime != 0) {
                const float mx = static_cast<float>(sc2.bodyX(s.previewMarkTime, s.viewDayStart));
                QPen dashed(argb(look.indicatorSelected), 1.0, Qt::DashLine);
                p.setPen(dashed);
                p.drawLine(QPointF(mx, bodyTop), QPointF(mx, bodyBottom));
            }
        }
    }
    // Export marks need a selected row; a zero time means that end is not set.
    if (s.selectedRow >= 0) {
        if (s.exportMarkStart != 0)
            drawMark(gr, s, s.exportMarkStart, 0);
        if (s.exportMarkEnd != 0)
            drawMark(gr, s, s.exportMarkEnd, 1);
    }
    // Drawn after the body and with the base on the overview's lower edge, so the triangle points
    // up into the overview.
    if (cursorOverviewX >= 0)
        drawTriangle(gr, static_cast<float>(cursorOverviewX), static_cast<float>(ovH) - 6 * sc, look.indicator);
    if (s.overOverview)
        drawTriangle(gr, static_cast<float>(s.lastPointer.x()), static_cast<float>(ovH) - 6 * sc, look.indicatorOver);
    for (const auto& b : s.buttons)
        drawButton(gr, b);
    // Comes after the buttons so that the grey veil covers them too; just the border stays clear
    // of it.
    if (s.disabled)
        p.fillRect(QRect(0, 0, s.width, s.height), QColor(100, 100, 100, 100));
    if (look.border != 0) {
        p.setPen(QPen(argb(look.border), 1.0));
        p.setBrush(Qt::NoBrush);
        // The half-pixel offset centres the one-pixel pen on the outermost pixels; on whole
        // coordinates the line would straddle the edge of the image.
        p.drawRect(QRectF(0.5, 0.5, s.width - 1, s.height - 1));
    }
}
