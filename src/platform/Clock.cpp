/*
 * Reads steady time in microseconds, from a replaceable source when one is set and from
 * steady_clock otherwise. An atomic flag mirrors whether the mutex-guarded source exists, so
 * readings without a replacement take no lock.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>

namespace platform {
namespace {

std::mutex g_sourceMutex;
std::shared_ptr<Clock::Source> g_source;
std::atomic<bool> g_replaced{false};

} // namespace

std::int64_t Clock::nowUs()
{
    if (g_replaced.load(std::memory_order_acquire)) {
        // The shared copy keeps the function alive if setSource swaps it meanwhile, and lets the
        // call run outside the lock.
        std::shared_ptr<Source> source;
        {
            std::lock_guard lock(g_sourceMutex);
            source = g_source;
        }
        if (source)
            return (*source)();
    }
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

void Clock::setSource(Source source)
{
    std::lock_guard lock(g_sourceMutex);
    g_source = source ? std::make_shared<Source>(std::move(source)) : nullptr;
    g_replaced.store(g_source != nullptr, std::memory_order_release);
}

ManualClock::ManualClock()
{
    Clock::setSource([this] { return m_nowUs.load(); });
}

ManualClock::~ManualClock()
{
    Clock::setSource({});
}

} // namespace platform
