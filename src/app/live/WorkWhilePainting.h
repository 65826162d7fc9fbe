#pragma once
// Blocking work of the UI thread (the connect sequence waits for a server) run on a worker while
// the UI thread keeps its loop going, so the windows still paint; user input waits until the
// work is done.
#include <functional>

namespace live
{

// Runs work on a thread of its own and returns when it has ended. The caller's state may be
// touched by the work only: the UI thread meanwhile runs timers, posted jobs and painting.
void runWhilePainting(const std::function<void()>& work);

} // namespace live
