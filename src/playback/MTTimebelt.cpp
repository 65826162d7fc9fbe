/*
 * Keeps the time belt's ranges, play position and export marks, and fetches recording spans on a
 * worker thread. setChannelsAndRange stores the request under m_fetchParamsLock and wakes the
 * thread; fetchJob copies it, lets the delegate fill pooled blocks, swaps them into spanBlocks
 * under spanLock and posts a message that takes control back to the UI thread. The replaced blocks
 * return to the pool. Play and pause calls go to the delegate and flip the two buttons, whose
 * disabled flags double as the play state.
 */
#include "playback/MTTimebelt.h"

#include "playback/MTEventData.h"
#include "video/stream/CPlaybackSpanLists.h"

#include <algorithm>

void TimebeltSpanBlock::append(std::int64_t start, std::int64_t end)
{
    if (needsBase) {
        baseTime = start;
        needsBase = false;
    }
    // A first span 1000 to 1060 sets the base to 1000 and is stored as 0 to 60; a following 1100
    // to 1130 becomes 100 to 130. The offsets are 32 bits wide, so spans must lie near the base.
    spans.push_back({ static_cast<std::int32_t>(start - baseTime), static_cast<std::int32_t>(end - baseTime) });
}

void TimebeltSpanBlock::reset()
{
    baseTime = 0;
    needsBase = true;
    // clear keeps the vector's capacity, which is what makes reusing a block worthwhile.
    spans.clear();
    flags = 0;
    channelIndex = 0;
    deviceNumber = 0;
}

std::unique_ptr<TimebeltSpanBlock> TimebeltSpanPool::take()
{
    std::unique_ptr<TimebeltSpanBlock> block;
    {
        std::lock_guard guard(m_lock);
        if (!m_free.empty()) {
            block = std::move(m_free.back());
            m_free.pop_back();
        }
    }
    // Allocation happens outside the lock, which covers just the pop.
    if (!block) {
        block = std::make_unique<TimebeltSpanBlock>();
        block->spans.reserve(1024 / sizeof(MTRecordingSpan));
    }
    block->reset();
    return block;
}

void TimebeltSpanPool::give(std::unique_ptr<TimebeltSpanBlock> block)
{
    if (!block)
        return;
    std::lock_guard guard(m_lock);
    m_free.push_back(std::move(block));
}

std::size_t TimebeltSpanPool::size() const
{
    std::lock_guard guard(m_lock);
    return m_free.size();
}

MTTimebelt::MTTimebelt(MTTimebeltDelegate* d)
    : delegate(d)
{
    pauseButton.id = 1001;
    playButton.id = 1002;
    m_fetchThread.setJob([this](CFThread::StopFlag* stop) { fetchJob(*stop); });
    m_fetchThread.start(L"Timebelt:Receive");
}

MTTimebelt::~MTTimebelt()
{
    // The thread has to end first, because its job uses the pool, the blocks and the delegate.
    stopFetch();
    TimebeltSpanBlocks old;
    {
        CFScopedLock guard(spanLock);
        old.swap(spanBlocks);
    }
    for (auto& block : old)
        freeBlocks.give(std::move(block));
    speeds.clear();
}

void MTTimebelt::stopFetch()
{
    m_fetchThread.stop();
}

void MTTimebelt::refetch()
{
    // Fetches again with the parameters stored last. The counter rises before the wake, so
    // loadingSpans is true at once.
    ++m_fetchWanted;
    m_fetchThread.wake();
}

void MTTimebelt::fetchParameters(std::vector<std::int32_t>& channelIndexes, std::int64_t& fetchDayStart)
{
    std::lock_guard guard(m_fetchParamsLock);
    channelIndexes = m_fetchChannels;
    fetchDayStart = m_fetchDayStart;
}

void MTTimebelt::fetchJob(const std::atomic<bool>& stop)
{
    // Read before the parameters are copied, and stored by Done on every way out. If a request
    // raises the counter from 3 to 4 during this run, done becomes 3 and loadingSpans stays true
    // for the newer request.
    const int wanted = m_fetchWanted.load();
    struct Done {
        std::atomic<int>& done;
        int wanted;
        ~Done() { done.store(wanted); }
    } done { m_fetchDone, wanted };
    fetchOverlayData();
    std::vector<std::int32_t> channelsCopy;
    std::int64_t start = 0;
    std::int32_t before = 0, after = 0;
    {
        std::lock_guard guard(m_fetchParamsLock);
        channelsCopy = m_fetchChannels;
        start = m_fetchDayStart;
        before = m_fetchBefore;
        after = m_fetchAfter;
    }
    TimebeltSpanBlocks fresh;
    // An empty channel list counts as answered, so the swap below clears the old spans. Channels
    // without a delegate count as not asked, and the old spans stay.
    bool asked = channelsCopy.empty();
    if (!channelsCopy.empty() && delegate)
        asked = delegate->queryTimebeltRangeInfo(freeBlocks, channelsCopy, start, before, after, fresh, stop);
    // Blocks filled before a stop or a failure go back to the pool and are never shown.
    if (stop.load() || !asked) {
        for (auto& block : fresh)
            freeBlocks.give(std::move(block));
        return;
    }
    // Copied while the new blocks still belong to this thread alone; after the swap `fresh` holds
    // the old ones.
    std::vector<CPlaybackSpanList> copies;
    copies.reserve(fresh.size());
    for (const auto& block : fresh)
        copies.push_back({ block->channelIndex, block->baseTime, block->spans });
    {
        CFScopedLock guard(spanLock);
        spanBlocks.swap(fresh);
    }
    for (auto& block : fresh)
        freeBlocks.give(std::move(block));
    if (CPlaybackSpanLists* lists = m_spanLists.load())
        lists->set(std::move(copies));
    ++m_fetches;
    platform::postMessage(handle(), platform::kMsgTimebeltReady, 0, 0);
}

platform::LParam MTTimebelt::onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    if (id == platform::kMsgTimebeltReady) {
        onRangeInfoReady();
        ++m_ready;
        return 0;
    }
    return UIWidget::onMessage(id, wparam, lparam);
}

bool MTTimebelt::serverDaylightAt(std::int64_t utc, CFZonedTime& scratch)
{
    scratch.utcSeconds = static_cast<std::uint64_t>(std::max<std::int64_t>(utc, 0));
    scratch.update();
    // Daylight time shows as a difference between the two server clocks, such as 14:00 against
    // 13:00. The minutes are compared too, for zones that shift by half an hour.
    return scratch.serverTime.hour != scratch.serverStandardTime.hour
        || scratch.serverTime.minute != scratch.serverStandardTime.minute;
}

void MTTimebelt::setChannelsAndRange(const std::vector<std::int32_t>* list, const void* data, std::int64_t start,
    std::int64_t end, bool resetView)
{
    channels = list;
    channelData = data;
    channelList = list ? *list : std::vector<std::int32_t> {};
    dayStart = start;
    dayEnd = end;
    rangeStart = dayStart - std::int64_t(extraHoursBefore) * 3600;
    rangeEnd = dayEnd + std::int64_t(extraHoursAfter) * 3600;
    dayLength = static_cast<std::int32_t>(dayEnd - dayStart);
    // Both ends are tested, since a clock change inside the range leaves just one of them in
    // daylight time.
    dstInRange = serverDaylightAt(rangeStart, zoned1) || serverDaylightAt(rangeEnd, zoned2);
    if (resetView) {
        viewDayStart = start;
        viewDayEnd = end;
        viewLength = static_cast<std::int32_t>(end - start);
        // Both corrections move the two ends together, so the view keeps its length. With extra
        // hours of zero or more the view already lies inside the range and nothing moves.
        if (viewDayStart < rangeStart) {
            viewDayEnd += rangeStart - viewDayStart;
            viewDayStart = rangeStart;
        }
        if (viewDayEnd > rangeEnd) {
            const std::int64_t excess = viewDayEnd - rangeEnd;
            viewDayStart -= excess;
            viewDayEnd -= excess;
        }
    }
    slowMode = false;
    if (delegate) {
        delegate->setSlowMode(false);
        delegate->setPlaySpeed(speeds.currentSpeed());
    }
    exportMarkStart = exportMarkEnd = 0;
    requestRedraw(false);
    {
        // The fetch asks up to rangeEnd, so a 25-hour day gets its last extra hour too.
        std::lock_guard guard(m_fetchParamsLock);
        m_fetchChannels = channelList;
        m_fetchDayStart = dayStart;
        m_fetchBefore = extraHoursBefore * 3600;
        // Counted from dayStart, not dayEnd: with one extra hour a 24-hour day gives 90000
        // seconds, a 25-hour day 93600.
        m_fetchAfter = static_cast<std::int32_t>(rangeEnd - dayStart);
    }
    // Raised after the parameters are stored, so a run that reads this count also finds them.
    ++m_fetchWanted;
    m_fetchThread.wake();
    // A new range starts out paused, and play is offered only if there is a cursor time to resume
    // from.
    pauseButton.disabled = true;
    playButton.disabled = cursorTime == 0;
    if (delegate)
        delegate->setPlaySpeed(1.0f);
}

bool MTTimebelt::setCursorTime(std::int64_t time)
{
    // The range is half open, and a refused time changes neither cursorTime nor the event cursors.
    if (time < rangeStart || time >= rangeEnd)
        return false;
    if (eventData)
        for (auto& [key, cursor] : eventData->channels)
            if (cursor)
                cursor->advance(time);
    cursorTime = time;
    return true;
}

void MTTimebelt::setPreviewRange(std::int64_t start, std::int32_t interval, std::int32_t count, bool)
{
    previewStart = start;
    previewInterval = interval;
    previewCount = count;
    std::int32_t side = 0;
    // Finds the largest side whose square fits into count: 9 and 12 both give 3, 0 gives 0.
    while ((side + 1) * (side + 1) <= count)
        ++side;
    previewGridSide = side;
}

void MTTimebelt::playFromTime(std::int64_t time)
{
    delegate->playFrom(time);
    setCursorTime(time);
    pauseButton.disabled = false;
    // Play stays enabled at other speeds than 1, so here a disabled play button means running at
    // normal speed.
    playButton.disabled = speeds.currentSpeed() == 1.0f;
}

void MTTimebelt::stopForStep()
{
    // A disabled pause button means already paused, so repeated calls do not reach the delegate.
    if (pauseButton.disabled)
        return;
    delegate->stopStreams();
    pauseButton.disabled = true;
    playButton.disabled = false;
    requestRedraw(false);
}

void MTTimebelt::pausePlay()
{
    if (pauseButton.disabled)
        return;
    delegate->pausePlayback();
    pauseButton.disabled = true;
    playButton.disabled = false;
    requestRedraw(false);
}

void MTTimebelt::resumePlay()
{
    if (playButton.disabled)
        return;
    delegate->resumePlayback(cursorTime);
    pauseButton.disabled = false;
    playButton.disabled = speeds.currentSpeed() == 1.0f;
    requestRedraw(false);
}

void MTTimebelt::switchSlowMode(bool on)
{
    slowMode = on;
    delegate->setSlowMode(on);
    // The delegate gets the selected speed again when slow mode ends.
    if (!on)
        delegate->setPlaySpeed(speeds.currentSpeed());
}

void MTTimebelt::setExportRangeStart(std::int64_t time)
{
    exportMarkStart = time;
    // Zero means not set. The marks can come in either order: with the end at 500, a start of 800
    // gives 500 to 800.
    if (exportMarkStart != 0 && exportMarkEnd != 0 && exportMarkEnd < exportMarkStart)
        std::swap(exportMarkStart, exportMarkEnd);
}

void MTTimebelt::setExportRangeEnd(std::int64_t time)
{
    exportMarkEnd = time;
    if (exportMarkStart != 0 && exportMarkEnd != 0 && exportMarkStart > exportMarkEnd)
        std::swap(exportMarkStart, exportMarkEnd);
}

void MTTimebelt::exportMarkedRange()
{
    // Only control mode 0 shows the paused state here; the marks are passed on as they are, zeros
    // included.
    if (controlMode == 0) {
        pauseButton.disabled = true;
        playButton.disabled = false;
    }
    delegate->exportVideo(exportMarkStart, exportMarkEnd);
}

// A row past the end of the list selects all blocks, like a negative one. The pointers hold only
// while spanLock is held, because a later swap returns the blocks to the pool for reuse.
std::vector<const TimebeltSpanBlock*> MTTimebelt::selectedBlocks() const
{
    std::vector<const TimebeltSpanBlock*> out;
    const bool one = selectedRow >= 0 && static_cast<std::size_t>(selectedRow) < channelList.size();
    // Matched by channel index, not by row, as the reply may hold fewer blocks than channels asked
    // for.
    for (const auto& block : spanBlocks)
        if (!one || block->channelIndex == channelList[static_cast<std::size_t>(selectedRow)])
            out.push_back(block.get());
    return out;
}

bool MTTimebelt::isTimeInRecording(std::int64_t time)
{
    CFScopedLock guard(spanLock);
    for (const TimebeltSpanBlock* block : selectedBlocks())
        for (const MTRecordingSpan& span : block->spans)
            if (block->baseTime + span.start <= time && time < block->baseTime + span.end)
                return true;
    return false;
}

// Full copies, so the caller can read them after the lock is gone, whatever the fetch thread swaps
// in.
std::vector<TimebeltSpanBlock> MTTimebelt::spanSnapshot()
{
    CFScopedLock guard(spanLock);
    std::vector<TimebeltSpanBlock> out;
    for (const auto& block : spanBlocks)
        out.push_back(*block);
    return out;
}
