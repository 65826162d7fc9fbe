/*
 * Computes tile counts and first slots from its arguments alone, with no stored state; the page
 * kept on a layout change builds on the tile counts.
 */
#include "app/live/LiveLayout.h"

namespace live
{

int layoutTileCount(int code)
{
    if (code <= 0)
        return 1;
    // Code 6 gives 36 tiles, code 7 gives 6 and code 10 gives 12.
    return code <= 6 ? code * code : 2 * code - 8;
}

int pageStartForLayout(int pageStart, int oldCode, int newCode, int slotCount)
{
    const int tiles = layoutTileCount(newCode);
    // From slot 8 with 4 tiles the middle is 9, so a 9-tile layout starts at 9.
    const int middle = pageStart + layoutTileCount(oldCode) / 2 - 1;
    int start = middle - middle % tiles; // C++ keeps the sign of the dividend: -1 gives 0
    if (start >= slotCount)
        start = tiles * (slotCount / tiles);
    // Reached when whole pages fill the slots: 18 slots of 9 tiles leave 18.
    if (start >= slotCount)
        start = 0;
    return start;
}

int steppedPageStart(int pageStart, int d, int tiles, int slotCount)
{
    int start = pageStart + d * tiles;
    if (start < 0)
        start = slotCount > 0 ? slotCount - (slotCount - 1) % tiles - 1 : 0;
    else if (start >= slotCount)
        start = 0;
    return start;
}

int nextAutoPageStart(int pageStart, int tiles, int slotCount)
{
    const int start = pageStart + tiles;
    return start >= slotCount ? 0 : start;
}

int usableAutoSwitchInterval(int seconds)
{
    return seconds >= kMinAutoSwitchSeconds && seconds <= kMaxAutoSwitchSeconds ? seconds
                                                                                : kDefaultAutoSwitchSeconds;
}

int startLayoutCode(int screenSplitOnStart)
{
    return screenSplitOnStart >= 1 && screenSplitOnStart <= 6 ? screenSplitOnStart : 4;
}

} // namespace live
