/*
 * Keeps the lists behind a mutex; the lookup scans one channel's spans and relies on their time
 * order.
 */
#include "video/stream/CPlaybackSpanLists.h"

void CPlaybackSpanLists::set(std::vector<CPlaybackSpanList> lists)
{
    std::lock_guard guard(m_lock);
    m_lists = std::move(lists);
}

std::optional<std::int64_t> CPlaybackSpanLists::nextSpanStartAfter(int channelIndex, std::int64_t time) const
{
    std::lock_guard guard(m_lock);
    for (const CPlaybackSpanList& list : m_lists) {
        if (list.channelIndex != channelIndex)
            continue;
        for (const MTRecordingSpan& span : list.spans) {
            const std::int64_t start = list.baseTime + span.start;
            // Strictly later: with spans starting at 100 and 200, time 100 gives 200.
            if (start > time)
                return start;
        }
        return std::nullopt;
    }
    return std::nullopt;
}
