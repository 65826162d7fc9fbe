/*
 * Keeps one process-wide analyser factory behind a mutex and makes analysers through it.
 */
#include "server/MTVideoAnalyzer.h"

#include <mutex>

namespace {
std::mutex& factoryLock()
{
    static std::mutex lock;
    return lock;
}
MTVideoAnalyzerFactory& factory()
{
    static MTVideoAnalyzerFactory value;
    return value;
}
} // namespace

void setVideoAnalyzerFactory(MTVideoAnalyzerFactory value)
{
    std::lock_guard guard(factoryLock());
    factory() = std::move(value);
}

std::unique_ptr<MTVideoAnalyzer> makeVideoAnalyzer(const CSetupDevice& device, int width, int height)
{
    // The copy is called after the lock is released, so a slow factory blocks nobody and may
    // itself install another.
    MTVideoAnalyzerFactory make;
    {
        std::lock_guard guard(factoryLock());
        make = factory();
    }
    return make ? make(device, width, height) : nullptr;
}
