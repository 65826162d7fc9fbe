// Live stream packets from a hostile server through a channel's receiver: key-frame formats to
// the tile, status and audio packets, the sound channel's switch, and the pacing buffer that
// releases the packets of a bursty camera. The first byte picks the channel's options (bit 0
// paced, bit 1 sound on this channel, bit 2 sound paused, bit 3 key frames only); the rest is
// what the server sends on the live connection.
#include "StreamFuzzSink.h"

#include "video/stream/MTStreamReceiverClientLive.h"
#include "video/stream/MTStreamTimeBuffer.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::uint8_t options = data[0];
    auto& peer = fuzz::ScriptedPeer::instance();
    peer.setReply(data + 1, size - 1);
    fuzz::StreamFuzzSink sink(options & 2, options & 4);
    auto item = std::make_shared<MTStreamReceiverClientLiveItem>(fuzz::oneChannelSetup(options & 1 ? 0.05f : 0.0f),
        0, &sink, 0, (options & 8) != 0, "127.0.0.1", peer.port());
    const int served = peer.served();
    MTStreamReceiverClientLiveItem::startWorker(item);
    item->active = true;
    item->wake.set();
    // One whole answer read (the receiver closed it), then a short while for the pacing buffer.
    fuzz::require(fuzz::waitUntil([&] { return peer.served() > served; }, 20000),
        "the receiver reads an answer to its end");
    if (auto* pacing = item->pacingBuffer())
        fuzz::waitUntil([&] { return pacing->queued() == 0; }, 100);
    item->requestStop();
    fuzz::require(fuzz::waitUntil([&] { return !item->workerRunning(); }, 20000), "a stopped receiver ends");
    return 0;
}
