#pragma once
// What the engine needs of a video export session: the channel, the clip's time range and time
// marks, and its shapes with the lock their list is changed under. The session fills one for
// every job it starts.
#include "platform/CriticalSection.h"

#include <cstdint>
#include <memory>
#include <vector>

class UIShapeDrawer;

struct ExportVideoClip {
    int channel = 0;         // channel index
    std::int64_t startTime = 0; // first second of the clip (UTC)
    std::int64_t endTime = 0;   // last second of the clip
    // Offsets in ms after startTime of the recorded frames; the last one ends the job. Empty:
    // the job ends at the clip's end.
    std::vector<std::int32_t> timeMarks;
    // The end (UTC second) of the last recording within the range when the session knows its
    // spans; 0 when unknown. An export that breaks off before it is incomplete.
    std::int64_t recordedEnd = 0;
    std::vector<std::shared_ptr<UIShapeDrawer>> shapes;
    std::shared_ptr<platform::CriticalSection> shapesLock = std::make_shared<platform::CriticalSection>();

    // The offset at which a job ends: the last time mark, else the clip's end.
    std::int64_t endOffsetMs() const
    {
        return timeMarks.empty() ? (endTime - startTime) * 1000 : std::int64_t(timeMarks.back());
    }
};
