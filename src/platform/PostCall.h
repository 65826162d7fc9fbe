#pragma once
// A call handed to the application's (UI) thread by a windowless owner. Defined beside
// postMessage (WindowMessages.cpp), whose announced hand-over it shares.
#include <functional>

namespace platform
{

// Runs the call later on the application's thread; callable from any thread. The thread
// sanitizer sees the hand-over, as it sees postMessage's. False without an application.
bool postCall(std::function<void()> call);

} // namespace platform
