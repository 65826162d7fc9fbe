#pragma once
// The socket of every connection that carries stream packets.
#include "core/CFSocket.h"

#include <cstdint>

class MTData;

class MTSocket : public CFSocket
{
public:
    // Payloads above this are taken for a broken stream rather than allocated.
    static constexpr std::uint32_t kMaxPayloadBytes = 32u << 20;
    // An audio packet carries a few tens of milliseconds of sound; anything near this is broken.
    static constexpr std::uint32_t kMaxAudioPayloadBytes = 1u << 20;

    // The largest payload a packet of this frame type may announce.
    static std::uint32_t maxPayloadBytes(std::uint8_t frameType);

    // Reads one packet into `packet`: the 24-byte header, the picture size when the header calls
    // for one, then the payload. False on any failed receive or an impossible length; the socket
    // is then no longer connected and the packet must not be used.
    bool recvData(MTData& packet);

    // The 16-byte body of request 48 (MTFrameRequest: time, channel index, the analyser-packet
    // flag) in one send; false, with the socket's error text, when the send failed.
    static bool sendTimeRequest(CFSocket& socket, int channelIndex, std::int64_t time, std::uint8_t flag);
};
