#pragma once
// What the display uses of higher subsystems, declared here and implemented there (wired in
// main.cpp): PTZ preset names, the playback page's event store and the motion-search overlay.
#include "server/MTEventItem.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Preset names of a channel's PTZ camera (PTZ control).
class DisplayPresetNames
{
public:
    virtual ~DisplayPresetNames() = default;
    // False when the channel has no preset list or the preset has no entry.
    virtual bool presetName(int channel, int preset, std::wstring& name) const = 0;

    static void install(std::shared_ptr<DisplayPresetNames> names);
    static std::shared_ptr<DisplayPresetNames> installed();
};

// The current events of the channels of a playback page, whose regions are drawn over the tiles.
class DisplayEventStore
{
public:
    struct Entry {
        std::mutex lock;
        std::vector<MTEventItem> events;
    };
    virtual ~DisplayEventStore() = default;
    // The channel's entry, or null.
    virtual Entry* entryOf(int channel) = 0;
};

// The region a motion search found, drawn over its channel's tile.
struct DisplaySearchOverlay {
    int channel = -1;
    int regionIndex = -1;
    std::int64_t startSecond = 0;
    std::int64_t lengthSeconds = 0;
    // Normalised region {x, y, width, height} of regionIndex; empty: no valid region.
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
    bool valid() const { return channel >= 0 && regionIndex >= 0 && width > 0.0f && height > 0.0f; }
};
