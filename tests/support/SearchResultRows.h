#pragma once
// The filtered results of a motion search store, in result order.
#include "events/MTEventSearchSession.h"

#include <vector>

namespace zyntest
{

inline std::vector<MTEventSearchData> searchRows(const MTEventSearchResultPages& pages)
{
    std::vector<MTEventSearchData> out;
    MTEventSearchData r;
    for (int row = 0; pages.rowRecord(row, r); ++row)
        out.push_back(r);
    return out;
}

} // namespace zyntest
