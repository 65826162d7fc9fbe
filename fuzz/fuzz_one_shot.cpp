// One-shot replies from a hostile server: recording range, spans, time marks, a day's events or
// channel data, analyser text, latest time, e-map picture, channel availability. The first byte
// picks the request; the rest is the server's whole reply.
#include "FuzzPeerSetup.h"

#include "core/CFData.h"
#include "server/CSetupData.h"
#include "server/MTOneShotRequests.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return fuzz::initializePeerTarget();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t request = data[0] % 9;
    const MTServerEndpoint server { "127.0.0.1",
        fuzz::ScriptedPeer::instance().answerWith(data + 1, size - 1), 0 };
    const std::int64_t day = 1'711'843'200;
    CFData out;
    switch (request) {
    case 0: {
        std::int64_t first = 0, last = 0;
        requestRecordingRange(server, first, last);
        break;
    }
    case 1:
        requestRecordingSpans(
            server, day, day + 86400, 0, [](std::int64_t, std::int64_t) {}, [](const std::uint8_t*) {});
        break;
    case 2:
        requestTimeMarks(server, day, day + 86400, 1, [](std::uint8_t, std::uint32_t) {});
        break;
    case 3:
        requestDayEvents(server, 2024, 3, 31, 0, out);
        break;
    case 4:
        requestDayChannelData(server, 2, 2024, 3, 31, 0, out);
        requestDayChannelData(server, 2, 2024, 3, 31, out.length(), out);
        break;
    case 5:
        requestAnalyzerText("AREA", 1);
        break;
    case 6:
        requestLatestRecordTime(server);
        break;
    case 7:
        requestEmapImage(server, 0x1a2f, out);
        break;
    case 8:
        requestChannelAvailable(server, 3);
        break;
    }
    return 0;
}
