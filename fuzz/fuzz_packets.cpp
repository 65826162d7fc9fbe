// Stream packets from a hostile server: the 24-byte header, the picture size, the payload.
#include "FuzzSupport.h"

#include "server/MTData.h"
#include "server/MTSocket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MTSocket socket;
    if (!socket.connect("127.0.0.1", fuzz::ScriptedPeer::instance().answerWith(data, size)))
        return 0;
    MTData packet;
    for (int i = 0; i < 1000 && socket.recvData(packet); ++i) { }
    socket.close();
    return 0;
}
