/*
 * Holds one process-wide preset-name provider in a mutex-guarded slot that install replaces and
 * installed reads.
 */
#include "video/display/DisplayNeighbours.h"

namespace
{
std::mutex& namesLock()
{
    static std::mutex lock;
    return lock;
}
std::shared_ptr<DisplayPresetNames>& namesSlot()
{
    static std::shared_ptr<DisplayPresetNames> names;
    return names;
}
} // namespace

void DisplayPresetNames::install(std::shared_ptr<DisplayPresetNames> names)
{
    std::lock_guard<std::mutex> guard(namesLock());
    namesSlot() = std::move(names);
}

std::shared_ptr<DisplayPresetNames> DisplayPresetNames::installed()
{
    std::lock_guard<std::mutex> guard(namesLock());
    // The caller's copy keeps the provider alive through a later install; null before the first.
    return namesSlot();
}
