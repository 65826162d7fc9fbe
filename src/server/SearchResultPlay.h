#pragma once
// A motion-search result as the playback page plays and marks it: the search module's record
// stays its own; this is what the page needs of it.
#include <cstdint>

struct SearchResultPlay {
    std::int32_t channel = -1; // channel index
    std::int64_t start = 0;    // UTC seconds
    std::int32_t offset = 0;   // peak, seconds after start
    std::int32_t duration = 0;
    bool operator==(const SearchResultPlay&) const = default;
};
