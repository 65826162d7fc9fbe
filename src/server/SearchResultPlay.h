#pragma once
// A motion-search result as the playback page plays and marks it: the search module's record
// stays its own; this is what the page needs of it.
#include <cstdint>
#include <memory>

class UIShapeDrawer;

struct SearchResultPlay {
    std::int32_t channel = -1; // channel index
    std::int64_t start = 0;    // UTC seconds
    std::int32_t offset = 0;   // peak, seconds after start
    std::int32_t duration = 0;
    std::int32_t region = -1;  // index into the session's regions
    // The region's shape, which the display draws over the channel's tile (null: none).
    std::shared_ptr<UIShapeDrawer> shape;
    bool operator==(const SearchResultPlay&) const = default;
};
