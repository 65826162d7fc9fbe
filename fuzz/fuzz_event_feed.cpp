// The event connection: status headers and 128-byte event records from a hostile server, each
// record handed on and its text read.
#include "FuzzSupport.h"

#include "server/MTEventCollectorDelegate.h"
#include "server/MTEventItem.h"
#include "server/RemoteConnMngr.h"

#include <chrono>
#include <thread>

namespace
{

class ReadingDelegate : public MTEventCollectorDelegate
{
public:
    void collectEvent(const MTEventItem* item, bool) override
    {
        if (item)
            item->textString();
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int port = fuzz::ScriptedPeer::instance().answerWith(data, size);
    ReadingDelegate delegate;
    RemoteConnMngr manager;
    manager.setEventDelegate(&delegate);
    if (!manager.connect("127.0.0.1", port, "fuzz", "fuzz"))
        return 0;
    manager.startEvents();
    // The peer closes after the input: the reader ends on its own.
    for (int i = 0; i < 3000 && manager.isEventReaderRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    manager.stopEvents();
    return 0;
}
