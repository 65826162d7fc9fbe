#pragma once
// The recorded spans of each channel as the playback page's time belt knows them (request 35).
// The page replaces them on the UI thread; the playback items ask, from their threads, where the
// next recording of a channel starts.
#include "server/MTRequestRecords.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

struct CPlaybackSpanList {
    std::int32_t channelIndex = 0;
    std::int64_t baseTime = 0; // seconds since 1970 UTC
    std::vector<MTRecordingSpan> spans; // offsets in seconds after baseTime, in time order
};

class CPlaybackSpanLists
{
public:
    void set(std::vector<CPlaybackSpanList> lists);
    // The start of the channel's first span that begins after `time`; none when no list or span.
    std::optional<std::int64_t> nextSpanStartAfter(int channelIndex, std::int64_t time) const;

private:
    mutable std::mutex m_lock;
    std::vector<CPlaybackSpanList> m_lists;
};
