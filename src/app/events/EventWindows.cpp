/*
 * Bounds a configured event table width to 60 through 2000.
 */
#include "app/events/EventWindows.h"

#include <algorithm>

int clampedEventTableWidth(int eventTableWidth)
{
    return std::clamp(eventTableWidth, 60, 2000);
}
