/*
 * Copies stream packets and keeps the named ones in one process-wide map. get() makes a packet on
 * first use and returns the same object for that name from then on. Its lock guards the map alone,
 * so threads sharing a packet must agree on its use themselves.
 */
#include "server/MTData.h"

#include "platform/CriticalSection.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <unordered_map>

void MTData::copyFrom(const MTData& source, std::int32_t minimum)
{
    // Nothing is reserved for an empty source, whatever the minimum; only the length and the
    // header fields are taken over.
    if (source.length() > 0) {
        reserve(std::max(source.length(), minimum));
        std::memcpy(data(), source.data(), static_cast<std::size_t>(source.length()));
    }
    setLength(source.length());
    header = source.header;
    singleFrame = source.singleFrame;
    width = source.width;
    height = source.height;
    spare = source.spare;
}

namespace
{

struct Fnv1a64 {
    std::size_t operator()(const std::string& name) const
    {
        std::uint64_t h = 14695981039346656037ull;
        for (unsigned char c : name)
            h = (h ^ c) * 1099511628211ull;
        return static_cast<std::size_t>(h);
    }
};

struct Registry {
    platform::CriticalSection lock;
    std::unordered_map<std::string, std::unique_ptr<MTData>, Fnv1a64> packets;
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

MTData& MTDataRegistry::get(const std::string& name)
{
    Registry& r = registry();
    platform::ScopedLock guard(r.lock);
    auto& slot = r.packets[name];
    if (!slot)
        slot = std::make_unique<MTData>();
    // The packet lives behind its own pointer, so the reference stays valid when the map grows.
    return *slot;
}
