#pragma once
// Log lines of the server connection: why a connection was dropped or a transfer failed.
#include "core/CFLog.h"

constexpr int kLogCategoryServer = 5; // "SERVER"

// The format is a literal of the program (%s wide text, %hs narrow text).
template <std::size_t N, typename... Args>
void serverLog(const wchar_t (&format)[N], Args... args)
{
    CFLog::instance().write(kLogCategoryServer, format, args...);
}
