#pragma once
// The current server setup naming the loopback peer, for targets whose requests find their
// server through the setup.
#include "FuzzSupport.h"

#include "server/CSetupData.h"

namespace fuzz
{

inline void publishPeerSetup()
{
    auto setup = CSetupData::makeStartup();
    setup->serverHost = "127.0.0.1";
    setup->serverPort = ScriptedPeer::instance().port();
    setup->sessionIndex = 0;
    CSetupData::publish(setup);
}

// What every target talking to the loopback peer sets up first: the scratch folder, silent
// message boxes and the setup naming the peer.
inline int initializePeerTarget()
{
    scratchFolder();
    silenceMessageBoxes();
    publishPeerSetup();
    return 0;
}

} // namespace fuzz
