/*
 * Converts the stream packet header between its bytes and its fields at fixed offsets, which
 * fromBytes and toBytes must keep in step; neither checks a length, so the buffer has to hold 24
 * bytes.
 */
#include "server/MTDataHeader.h"

namespace
{

// Starts at the highest byte and shifts it up as lower ones join: 2C 01 gives 0x01, then 0x012C,
// 300. n is at most 8, the width of the result.
std::uint64_t readLe(const std::uint8_t* p, int n)
{
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void writeLe(std::uint8_t* p, std::uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

} // namespace

MTDataHeader MTDataHeader::fromBytes(const std::uint8_t* b)
{
    MTDataHeader h;
    h.marker0 = b[0];
    h.presetCode = b[1];
    h.rotation = b[2];
    h.marker = b[3];
    h.length = static_cast<std::uint32_t>(readLe(b + 4, 4));
    h.time = static_cast<std::int64_t>(readLe(b + 8, 8));
    h.milliseconds = static_cast<std::uint16_t>(readLe(b + 16, 2));
    h.flags = b[18];
    h.frameType = b[19];
    h.codec = b[20];
    h.format = b[21];
    h.flags2 = b[22];
    h.tileState = b[23];
    return h;
}

void MTDataHeader::toBytes(std::uint8_t* b) const
{
    b[0] = marker0;
    b[1] = presetCode;
    b[2] = rotation;
    b[3] = marker;
    writeLe(b + 4, length, 4);
    writeLe(b + 8, static_cast<std::uint64_t>(time), 8);
    writeLe(b + 16, milliseconds, 2);
    b[18] = flags;
    b[19] = frameType;
    b[20] = codec;
    b[21] = format;
    b[22] = flags2;
    b[23] = tileState;
}
