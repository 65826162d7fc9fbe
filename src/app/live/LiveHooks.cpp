/*
 * Defines the shared live alarm switches, both off until set.
 */
#include "app/live/LiveHooks.h"

std::atomic<bool> LiveAlarmSwitches::showEventListOnEvent { false };
std::atomic<bool> LiveAlarmSwitches::playAlarmSound { false };
