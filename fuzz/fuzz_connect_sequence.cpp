// The connect sequence with a hostile server: connect, login, setup download, version, channel
// states and time zone under the sequence's bound, all answered by the input on the one command
// connection. A failed step says so and leaves the connection closed; a setup taken is published
// with the user's session, and the downloaded file never stays behind.
#include "FuzzPeerSetup.h"

#include "core/CFEncoding.h"
#include "server/CSetupData.h"
#include "server/CSetupUser.h"
#include "server/MTRequestRecords.h"
#include "server/RemoteConnMngr.h"

#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    return fuzz::initializePeerTarget();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::publishPeerSetup(); // no setup of an earlier input carries over
    const int port = fuzz::ScriptedPeer::instance().answerWith(data, size);
    const std::wstring path = utf8ToWide(fuzz::scratchFolder()) + L"/temp.ini";

    RemoteConnMngr m;
    m.beginSequence();
    fuzz::require(m.connect("127.0.0.1", port, "admin", "1234"), "the loopback peer takes the connection");
    if (!m.login()) {
        fuzz::require(!m.lastMessage().empty(), "a refused login says why");
        fuzz::require(!m.commandConnection().hasHandle(), "a refused login closes the connection");
        m.dropSequence();
        return 0;
    }
    const bool taken = m.receiveSetup(path);
    fuzz::require(!std::filesystem::exists(std::filesystem::path(path)), "the downloaded setup is removed");
    if (!taken) {
        fuzz::require(!m.lastMessage().empty(), "a failed setup download says why");
        fuzz::require(!m.commandConnection().hasHandle(), "a failed setup download closes the connection");
        m.dropSequence();
        return 0;
    }
    const std::shared_ptr<const CSetupData> setup = CSetupData::current();
    fuzz::require(m.sessionIndex() >= 0 && setup->sessionIndex == m.sessionIndex()
            && setup->users[std::size_t(m.sessionIndex())]->userId == L"admin",
        "the published setup holds the user's session");

    m.requestServerVersion();
    std::vector<std::uint8_t> states(setup->channels.size(), 0);
    m.requestChannelStates(states);
    fuzz::require(states.size() == setup->channels.size(), "one state per channel, however many come");
    const std::vector<std::uint8_t> zone = m.requestTimeZone();
    fuzz::require(zone.size() <= std::size_t(MTLimits::kTimeZoneBlockBytes), "the zone block stays in its bound");
    m.endSequence();
    return 0;
}
