#pragma once
// The locked packet queue between a producer thread (receiver, pacing buffer, search reader) and a
// consumer thread (decoder, audio, pacing, search). Pushed packets are copied into packet objects
// of the queue's own, recycled by frame type, so steady streaming allocates nothing. The ring grows
// by its initial capacity when full; past a high-water mark of queued entries the queue is
// emptied instead, so a consumer that falls behind costs bounded memory (video then waits for its
// next key frame). The bytes are bounded too: objects grow to the class's largest payload only up
// to a few times what they hold, an object back from the queue that is far larger than what it
// held is shrunk, and past the byte limit the queue is emptied as at the high-water mark. The
// buffer has no event: producers wake their consumers themselves.
#include "core/CFCircularBuffer.h"
#include "core/CFStack.h"
#include "platform/CriticalSection.h"
#include "server/MTData.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class MTDataBuffer {
public:
    // Packet classes by frame type: I (1), P (2), A (3), D (4 and 255), K (244).
    enum Class { kClassI, kClassP, kClassA, kClassD, kClassK, kClassCount };
    // Queued entries at which the queue is emptied, in multiples of the initial capacity.
    static constexpr int kDefaultHighWaterSteps = 16;
    // Bytes held by all packet objects (queued and idle) past which the queue is emptied and
    // idle objects give their blocks back.
    static constexpr std::int64_t kDefaultByteLimit = 256ll << 20;
    // An object's block stays within this many times its payload, unless it is below the floor.
    static constexpr std::int32_t kSlackFactor = 4;
    static constexpr std::int32_t kSlackFloorBytes = 64 << 10;

    MTDataBuffer(std::wstring name, int capacity);
    ~MTDataBuffer();
    MTDataBuffer(const MTDataBuffer&) = delete;
    MTDataBuffer& operator=(const MTDataBuffer&) = delete;

    // Queues a copy; a packet of an unknown frame type leaves the buffer unchanged.
    void push(const MTData& packet);
    // Takes the oldest entry, copied into out when given; false when empty (out untouched).
    bool pop(MTData* out);
    // Drops every queued entry (recycled); returns how many.
    int clear();
    // "<name> (BufSize:../Used:..) / (I:bytes/objects) + ... = total/objects = MB(MB)(growths)"
    std::wstring statsText() const;

    void setHighWaterMark(int entries);
    int highWaterMark() const;
    void setByteLimit(std::int64_t bytes);
    // Bytes held by every packet object of the buffer, queued or idle.
    std::int64_t heldBytes() const;

    int used() const;
    int capacity() const;
    int growths() const;
    int peakUsed() const;
    int videoQueued() const;
    int audioQueued() const;
    int objects(Class c) const;
    std::int64_t totalBytes(Class c) const;
    std::int32_t largestSize(Class c) const;
    // Packets dropped at the high-water mark or while video waited for a key frame.
    std::int64_t dropped() const;

    static int classOf(std::uint8_t frameType); // -1 for an unknown type

private:
    std::wstring statsTextLocked() const;
    int clearLocked();
    void recycle(std::unique_ptr<MTData> object);
    std::int64_t heldBytesLocked() const;

    mutable platform::CriticalSection m_lock;
    CFCircularBuffer<std::unique_ptr<MTData>> m_ring; // owns the queued objects
    std::wstring m_name;
    std::array<CFStack<MTData>, kClassCount> m_free;
    int m_videoQueued = 0;
    int m_audioQueued = 0;
    int m_peakUsed = 0;
    std::array<std::int32_t, kClassCount> m_largestSize{};
    std::array<std::int64_t, kClassCount> m_totalBytes{};
    std::array<int, kClassCount> m_objects{};
    int m_growths = 0;
    int m_highWater;
    std::int64_t m_byteLimit = kDefaultByteLimit;
    std::int64_t m_queuedBytes = 0;
    bool m_waitForKeyFrame = false;
    std::int64_t m_dropped = 0;
};
