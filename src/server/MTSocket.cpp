/*
 * Reads stream packets off a connection in the order their parts arrive, with one flag that
 * carries a failure past the remaining steps, and sends the request for a point in time.
 */
#include "server/MTSocket.h"

#include "server/MTData.h"
#include "server/MTRequestRecords.h"

std::uint32_t MTSocket::maxPayloadBytes(std::uint8_t frameType)
{
    return frameType == MTDataHeader::kAudio ? kMaxAudioPayloadBytes : kMaxPayloadBytes;
}

bool MTSocket::recvData(MTData& packet)
{
    std::uint8_t head[MTDataHeader::kBytes];
    bool ok = receiveBuffer(head, sizeof head);
    if (ok) {
        packet.header = MTDataHeader::fromBytes(head);
        if (packet.header.hasPictureSize()) {
            std::uint8_t size[MTDataHeader::kPictureSizeBytes];
            ok = receiveBuffer(size, sizeof size);
            if (ok) {
                // Both sizes arrive low byte first: the bytes 80 07 38 04 (hex) give 1920 x 1080.
                packet.width = static_cast<std::uint16_t>(size[0] | size[1] << 8);
                packet.height = static_cast<std::uint16_t>(size[2] | size[3] << 8);
            }
        }
    }
    if (ok && packet.header.length > maxPayloadBytes(packet.header.frameType)) {
        // Nothing after such a header can be trusted to line up; the connection ends here
        // instead of allocating what the length claims. Only its owner closes the handle.
        markBroken(L"recvData : impossible payload length");
        ok = false;
    }
    if (ok && packet.header.length != 0) {
        // The limit checked above, at most 32 MiB, keeps this cast from turning negative.
        const auto length = static_cast<std::int32_t>(packet.header.length);
        packet.reserve(length);
        packet.setLength(length);
        ok = receiveBuffer(packet.data(), static_cast<std::size_t>(length));
    }
    // After a failure or an empty payload the length is zeroed, so a reused packet does not show
    // its earlier length.
    if (!ok || packet.header.length == 0)
        packet.setLength(0);
    return ok;
}

bool MTSocket::sendTimeRequest(CFSocket& socket, int channelIndex, std::int64_t time, std::uint8_t flag)
{
    MTFrameRequest body;
    body.time = time;
    body.channel = channelIndex;
    body.analyzerPacket = flag;
    return socket.sendBuffer(&body, sizeof body);
}
