// Event filter files from the user folder (edited by hand, half-written, foreign), applied to a
// day store of event records through the filter view. The first byte gives the setup's channel
// count, the next two the file's length in bytes; the file follows, the store is the rest. What
// is saved must read back as the same filter.
#include "FuzzSupport.h"
#include "../tests/events/EventTestSupport.h"

#include "core/CFTimeZone.h"
#include "events/MTEventFilter.h"

#include <QString>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace
{

void check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    CFTimeZone::instance().buildLocalTable(2000, 2040);
    CFTimeZone::instance().useClientZoneForServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3)
        return 0;
    eventtest::publishSetup(data[0] % 33);
    const std::size_t fileBytes = std::min<std::size_t>(size - 3, data[1] | (data[2] << 8));
    const std::uint8_t* file = data + 3;

    MTEventFilter probe;
    probe.load(L"fuzz"); // only for the path
    {
        std::ofstream out(QString::fromStdWString(probe.path).toStdString(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(fileBytes));
    }
    MTEventFilter loaded;
    loaded.load(L"fuzz");

    // The store: whole records after the file.
    std::vector<MTEventItem> store((size - 3 - fileBytes) / MTEventItem::kBytes);
    if (!store.empty())
        std::memcpy(store.data(), file + fileBytes, store.size() * MTEventItem::kBytes);
    MTEventFilterView view;
    view.resize(static_cast<std::int32_t>(store.size()));
    view.activeFilter.assign(loaded);
    const auto count = static_cast<std::int32_t>(store.size());
    view.testAll(reinterpret_cast<std::uint8_t*>(store.data()), count, count > 0 ? data[0] % count : 0);
    check(view.lockedCount() <= count);
    for (std::int32_t row = 0; row < view.lockedCount(); ++row) {
        const std::uint32_t at = view.eventIndexAt(row);
        check(at < static_cast<std::uint32_t>(count) && store[at].filterPassed == 1);
    }

    // Saved and read back: the same filter.
    check(loaded.save());
    MTEventFilter reread;
    reread.load(L"fuzz");
    check(reread.useMinDuration == loaded.useMinDuration && reread.useTimeRange == loaded.useTimeRange
        && reread.useChannels == loaded.useChannels && reread.minDurationSec == loaded.minDurationSec
        && reread.startHour == loaded.startHour && reread.endHour == loaded.endHour
        && reread.startSecond == loaded.startSecond && reread.endSecond == loaded.endSecond);
    for (const std::int32_t key : loaded.fileChannels)
        check(reread.channels.at(key) == loaded.channels.at(key));
    return 0;
}
