#include "app/events/EventWindows.h"

#include <algorithm>

EventWindowHooks& eventWindowHooks()
{
    static EventWindowHooks hooks;
    return hooks;
}

int clampedEventTableWidth(int eventTableWidth)
{
    return std::clamp(eventTableWidth, 60, 2000);
}
