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

class UIShapeDrawer;

// The region a motion search found, drawn over its channel's tile as the region's own shape
// (rectangle, ellipse or polygon). Set with CVideoDisplayCtrl::setSearchOverlay.
struct DisplaySearchOverlay {
    int channel = -1;
    int regionIndex = -1;
    std::int64_t startSecond = 0;
    std::int64_t lengthSeconds = 0;
    // The region's shape in picture-relative coordinates; null: no valid region.
    std::shared_ptr<UIShapeDrawer> shape;
    bool valid() const { return channel >= 0 && regionIndex >= 0 && shape; }
};
