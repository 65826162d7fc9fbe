#include "app/events/EventWindows.h"

EventWindowHooks& eventWindowHooks()
{
    static EventWindowHooks hooks;
    return hooks;
}
