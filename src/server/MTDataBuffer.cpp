/*
 * Moves packets between threads through objects that circulate. push empties the queue if a limit
 * is reached, then copies the packet into an object from its class's free stack, or a new one; pop
 * and clear hand each object to recycle, which settles the counters and returns it to that stack.
 * m_totalBytes counts the blocks of queued and idle objects, m_queuedBytes those of queued ones,
 * so both must follow wherever a block changes size. recycle and the methods ending in Locked take
 * no lock themselves and need m_lock held by the caller.
 */
#include "server/MTDataBuffer.h"

#include "core/CFLog.h"
#include "core/CFStringUtil.h"

#include <algorithm>
#include <climits>

namespace {
constexpr int kLogCategoryMemory = 7; // "MEMORY"
}

int MTDataBuffer::classOf(std::uint8_t frameType)
{
    switch (frameType) {
    case MTDataHeader::kKeyFrame:
        return kClassI;
    case MTDataHeader::kDeltaFrame:
        return kClassP;
    case MTDataHeader::kAudio:
        return kClassA;
    case MTDataHeader::kData:
    case MTDataHeader::kDataAlt:
        return kClassD;
    case MTDataHeader::kStatus:
        return kClassK;
    default:
        return -1;
    }
}

// m_highWater is computed from the ring, so m_ring has to stay declared before it in the class. A
// ring of 32 entries starts with a mark of 512.
MTDataBuffer::MTDataBuffer(std::wstring name, int capacity)
    : m_ring(capacity, capacity), m_name(std::move(name)),
      m_highWater(m_ring.capacity() * kDefaultHighWaterSteps)
{
}

MTDataBuffer::~MTDataBuffer() = default;

void MTDataBuffer::push(const MTData& packet)
{
    const int cls = classOf(packet.header.frameType);
    if (cls < 0)
        return;
    bool grew = false;
    std::wstring statsLine;
    int droppedNow = 0;
    {
        platform::ScopedLock lock(m_lock);
        const bool keyFrame = packet.header.frameType == MTDataHeader::kKeyFrame;
        // A key frame ends the wait before the limits are tested, so it is queued even if it is
        // the packet that empties the queue.
        if (keyFrame)
            m_waitForKeyFrame = false;
        // The block this packet will occupy is not known yet, so its payload length stands in for
        // it, while m_queuedBytes holds whole block capacities.
        if (m_ring.count() >= m_highWater || m_queuedBytes + packet.length() > m_byteLimit) {
            droppedNow = clearLocked();
            m_dropped += droppedNow;
            // Delta frames without the frames before them cannot be decoded: wait for a key frame.
            m_waitForKeyFrame = !keyFrame;
            statsLine = statsTextLocked();
        }
        // Only delta frames are held back during the wait; audio, data and status packets still
        // pass.
        if (m_waitForKeyFrame && packet.header.frameType == MTDataHeader::kDeltaFrame) {
            ++m_dropped;
        } else {
            std::unique_ptr<MTData> object = m_free[std::size_t(cls)].pop();
            if (!object) {
                object = std::make_unique<MTData>();
                ++m_objects[std::size_t(cls)];
            }
            // Remembered so that only the growth is added to the class total; a reused object's
            // block was counted when it was first made.
            const std::int32_t oldCapacity = object->capacity();
            // Grown towards the class's largest payload, but not far past this one's.
            const std::int32_t slack = std::max(kSlackFloorBytes,
                std::int32_t(
                    std::min<std::int64_t>(std::int64_t(packet.length()) * kSlackFactor, INT32_MAX)));
            // With a largest size of 1,000,000, a packet of 30,000 bytes asks for 120,000, and one
            // of 10,000 asks for the floor of 65,536. The first packet of a class has no largest
            // size yet and asks for just its own length.
            object->copyFrom(packet, std::min(m_largestSize[std::size_t(cls)], slack));
            m_largestSize[std::size_t(cls)] = std::max(m_largestSize[std::size_t(cls)], object->capacity());
            if (object->capacity() > oldCapacity)
                m_totalBytes[std::size_t(cls)] += object->capacity() - oldCapacity;
            // Capacity, not length: recycle subtracts the same figure, because a block does not
            // change while it is queued.
            m_queuedBytes += object->capacity();
            grew = m_ring.push(std::move(object));
            if (grew)
                ++m_growths;
            m_peakUsed = std::max(m_peakUsed, m_ring.count());
            if (cls == kClassI || cls == kClassP)
                ++m_videoQueued;
            else if (cls == kClassA)
                ++m_audioQueued;
            if (grew && !droppedNow)
                statsLine = statsTextLocked();
        }
    }
    // Written after the lock is released: the log has locks of its own. Drops are a diagnostic
    // for the log file, not a line for the operator's status display.
    if (droppedNow)
        CFLog::instance().writeFileOnly(kLogCategoryMemory, L"%s: consumer too slow, %d packets dropped", statsLine.c_str(),
                                droppedNow);
    else if (grew)
        CFLog::instance().write(kLogCategoryMemory, statsLine);
}

// The class is worked out again from the copied header. It cannot be -1 here, since push turns
// unknown types away before they reach the ring.
void MTDataBuffer::recycle(std::unique_ptr<MTData> object)
{
    const int cls = classOf(object->header.frameType);
    if (cls == kClassI || cls == kClassP)
        --m_videoQueued;
    else if (cls == kClassA)
        --m_audioQueued;
    const std::int32_t capacity = object->capacity();
    m_queuedBytes -= capacity;
    // One huge packet must not leave a huge block behind for every small one after it.
    const std::int64_t held = std::int64_t(object->length()) * kSlackFactor + CFData::kGranularityBytes;
    // The allowance above is taken from the real payload, so it has to be computed before the
    // length is cleared. Clearing comes before shrinkToFit so that over the byte limit the block
    // is given up, not just cut to its payload.
    if (heldBytesLocked() > m_byteLimit)
        object->setLength(0);
    // A block of 100 KiB that held 10 KiB is over its allowance of 40 KiB plus one granule and is
    // shrunk; one of 64 KiB or less is kept whatever it held, unless the byte limit is passed.
    if (heldBytesLocked() > m_byteLimit || (capacity > kSlackFloorBytes && capacity > held)) {
        object->shrinkToFit();
        m_totalBytes[std::size_t(cls)] -= capacity - object->capacity();
    }
    m_free[std::size_t(cls)].push(std::move(object));
}

std::int64_t MTDataBuffer::heldBytesLocked() const
{
    std::int64_t bytes = 0;
    for (std::int64_t b : m_totalBytes)
        bytes += b;
    return bytes;
}

bool MTDataBuffer::pop(MTData* out)
{
    platform::ScopedLock lock(m_lock);
    std::unique_ptr<MTData> object;
    if (!m_ring.pop(object))
        return false;
    // Copied while the lock is held, because the object goes back to the free stack next and a
    // push could then overwrite it. Without out the entry is discarded, but not counted as
    // dropped.
    if (out)
        out->copyFrom(*object, 0);
    recycle(std::move(object));
    return true;
}

// Leaves m_dropped and m_waitForKeyFrame alone: push sets both after an overflow, whereas a plain
// clear() neither counts as a loss nor makes video wait.
int MTDataBuffer::clearLocked()
{
    int count = 0;
    for (std::unique_ptr<MTData> object; m_ring.pop(object); ++count)
        recycle(std::move(object));
    m_videoQueued = 0;
    m_audioQueued = 0;
    m_queuedBytes = 0;
    return count;
}

int MTDataBuffer::clear()
{
    platform::ScopedLock lock(m_lock);
    return clearLocked();
}

std::wstring MTDataBuffer::statsText() const
{
    platform::ScopedLock lock(m_lock);
    return statsTextLocked();
}

std::wstring MTDataBuffer::statsTextLocked() const
{
    std::int64_t bytes = 0;
    int objects = 0;
    // Status packets are not part of this line, so its total can be below heldBytes(), which sums
    // all classes.
    for (int c : {kClassI, kClassP, kClassA, kClassD}) {
        bytes += m_totalBytes[std::size_t(c)];
        objects += m_objects[std::size_t(c)];
    }
    // Cut, not rounded, to two decimals: 1,600,000 bytes give 152 and so 1.52.
    const double megabytes = double((bytes * 100) >> 20) / 100.0;
    const std::wstring suffix = m_growths > 0 ? formatString(L"(%d)", m_growths) : std::wstring();
    auto thousands = [&](int c) { return formatThousands(m_totalBytes[std::size_t(c)]); };
    const std::wstring i = thousands(kClassI), p = thousands(kClassP), a = thousands(kClassA),
                       d = thousands(kClassD), total = formatThousands(bytes);
    if (m_totalBytes[kClassD] > 0 || m_objects[kClassD] > 0)
        return formatString(L"%16s (BufSize:%4d/Used:%4d) / (I:%9s/%2d) + (P:%10s/%3d) + (A:%8s/%3d) + "
                            L"(D:%8s/%3d) = %10s/%4d = %0.2f(MB)%s",
                            m_name.c_str(), m_ring.capacity(), m_ring.count(), i.c_str(), m_objects[kClassI],
                            p.c_str(), m_objects[kClassP], a.c_str(), m_objects[kClassA], d.c_str(),
                            m_objects[kClassD], total.c_str(), objects, megabytes, suffix.c_str());
    return formatString(L"%16s (BufSize:%4d/Used:%4d) / (I:%9s/%2d) + (P:%10s/%3d) + (A:%8s/%3d) = %10s/%4d = "
                        L"%0.2f(MB)%s",
                        m_name.c_str(), m_ring.capacity(), m_ring.count(), i.c_str(), m_objects[kClassI], p.c_str(),
                        m_objects[kClassP], a.c_str(), m_objects[kClassA], total.c_str(), objects, megabytes,
                        suffix.c_str());
}

void MTDataBuffer::setHighWaterMark(int entries)
{
    platform::ScopedLock lock(m_lock);
    // A mark of 0 would empty the queue at every push. With 1, a push first discards whatever is
    // still queued, so just the newest entry remains. The new mark takes effect at the next push.
    m_highWater = std::max(entries, 1);
}

void MTDataBuffer::setByteLimit(std::int64_t bytes)
{
    platform::ScopedLock lock(m_lock);
    // Nothing is released here; the limit is applied by the next push and whenever an object is
    // recycled.
    m_byteLimit = std::max<std::int64_t>(bytes, 1);
}

std::int64_t MTDataBuffer::heldBytes() const
{
    platform::ScopedLock lock(m_lock);
    return heldBytesLocked();
}

int MTDataBuffer::highWaterMark() const
{
    platform::ScopedLock lock(m_lock);
    return m_highWater;
}

// Each getter locks for its own read only, so two calls in a row may describe different moments;
// statsText() takes its figures under one lock. The name argument carries the parameter list,
// which is how expr can use c.
#define MT_LOCKED_GETTER(type, name, expr)                                                                           \
    type MTDataBuffer::name const                                                                                     \
    {                                                                                                                 \
        platform::ScopedLock lock(m_lock);                                                                            \
        return expr;                                                                                                  \
    }
MT_LOCKED_GETTER(int, used(), m_ring.count())
MT_LOCKED_GETTER(int, capacity(), m_ring.capacity())
MT_LOCKED_GETTER(int, growths(), m_growths)
MT_LOCKED_GETTER(int, peakUsed(), m_peakUsed)
MT_LOCKED_GETTER(int, videoQueued(), m_videoQueued)
MT_LOCKED_GETTER(int, audioQueued(), m_audioQueued)
MT_LOCKED_GETTER(int, objects(Class c), m_objects[std::size_t(c)])
MT_LOCKED_GETTER(std::int64_t, totalBytes(Class c), m_totalBytes[std::size_t(c)])
MT_LOCKED_GETTER(std::int32_t, largestSize(Class c), m_largestSize[std::size_t(c)])
MT_LOCKED_GETTER(std::int64_t, dropped(), m_dropped)
#undef MT_LOCKED_GETTER
