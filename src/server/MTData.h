#pragma once
// One stream packet in memory: the header as received, the picture size that follows some key
// frames, and the payload in the CFData block. Readers keep one MTData per connection and read
// every packet into it, so the block only grows.
#include "core/CFData.h"
#include "server/MTDataHeader.h"

#include <cstdint>
#include <string>

class MTData : public CFData
{
public:
    MTData() = default;

    // Makes this packet a copy of `source`, with room for at least `minimum` payload bytes when
    // the source carries payload.
    void copyFrom(const MTData& source, std::int32_t minimum = 0);

    MTDataHeader header;
    std::uint8_t singleFrame = 0; // set on the packet a playback single-frame fetch hands over
    std::uint16_t width = 0; // from the picture size, valid when header.hasPictureSize()
    std::uint16_t height = 0;
    std::uint8_t spare = 0;
};

// Named packets that outlive one call (for example "bufExport:Video"), owned until process exit.
class MTDataRegistry
{
public:
    // The packet registered under `name`, made empty on first use.
    static MTData& get(const std::string& name);
};
