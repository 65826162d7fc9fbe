// Filtering 100,000 stored events of one day for the playback event table (the test of every
// record and the rebuild of the index) against a tight scan that tests the same conditions on
// the same records and converts the zone once per server day, in the same run. Goal: at most
// 2x the scan, with the same records passing. Also reported, not part of the goal: the table's
// refilter with its rows drawn on a shown window.
//
// Usage: EventFilterBench [rounds, default 20]
#include "BenchSupport.h"
#include "core/CFLanguage.h"
#include "core/CFTimeZone.h"
#include "events/MTEventFilter.h"
#include "events/MTEventTable.h"
#include "platform/CriticalSection.h"
#include "server/CSetupData.h"
#include "ui/theme/UIThemeStartup.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace
{

constexpr int kEvents = 100000;

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path resources = bench::useOffscreenResources();
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    CFLanguage::instance().load("zyn", L"en");
    startTheme(1.0f, resources.wstring() + L"/");
    CFTimeZone::instance().buildLocalTable(2000, 2040);
    CFTimeZone::instance().useClientZoneForServer();

    std::vector<MTEventItem> day(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        day[i].startTime = 1700006400 + static_cast<std::int64_t>(i) * 86400 / kEvents;
        day[i].duration = static_cast<std::uint16_t>(i % 30);
        day[i].channel = static_cast<std::uint16_t>(i % 16);
        day[i].type = MTEventItem::kMotion;
    }
    CFData store;
    store.set(day.data(), static_cast<std::int32_t>(day.size() * MTEventItem::kBytes));

    QWidget parent;
    parent.resize(400, 1000);
    MTEventTablePlay table;
    table.createAt(&parent, 0, UIConstraint::fixed(0), UIConstraint::fixed(0), UIConstraint::fixed(200),
        UIConstraint::fixed(1000));
    table.setDisplayMode(1);
    parent.show();
    MTEventFilter filter;
    filter.useMinDuration = true;
    filter.minDurationSec = 5;
    filter.useTimeRange = true;
    filter.startHour = 6;
    filter.endHour = 20;
    filter.useChannels = true;
    for (int c = 0; c < 16; ++c)
        filter.channels[c] = c % 2 == 0;
    table.filterView.activeFilter.assign(filter);
    table.setEvents(&store, std::nullopt, false);
    QApplication::processEvents();

    auto* ring = reinterpret_cast<std::uint8_t*>(store.data());
    double filterBest = 1e9, scanBest = 1e9, tableBest = 1e9;
    long long passedScan = 0;
    for (int r = 0; r < rounds; ++r) {
        double t = bench::seconds();
        {
            platform::ScopedLock guard(table.ringLock);
            table.filterView.testAll(ring, kEvents, 0);
        }
        filterBest = std::min(filterBest, bench::seconds() - t);

        // The reference: the same three tests record by record, the zone looked up once per
        // server day (the records are in time order), the passes collected.
        t = bench::seconds();
        std::vector<std::uint32_t> passed;
        passed.reserve(kEvents);
        std::int64_t dayStart = 0, dayEnd = 0;
        const std::int64_t from = std::int64_t(filter.startHour) * 3600, to = std::int64_t(filter.endHour) * 3600;
        for (int i = 0; i < kEvents; ++i) {
            const MTEventItem& e = day[i];
            if (e.startTime < dayStart || e.startTime >= dayEnd) {
                dayStart = e.startTime - serverSecondOfDay(e.startTime);
                dayEnd = dayStart + 86400;
            }
            bool ok = static_cast<int>(e.duration) >= filter.minDurationSec;
            const std::int64_t s = e.startTime - dayStart;
            ok = ok && s >= from && s <= to;
            auto it = filter.channels.find(e.channel);
            ok = ok && it != filter.channels.end() && it->second;
            if (ok)
                passed.push_back(static_cast<std::uint32_t>(i));
        }
        passedScan = static_cast<long long>(passed.size());
        scanBest = std::min(scanBest, bench::seconds() - t);

        t = bench::seconds();
        table.refilter();
        table.repaint(); // on the shown window: the rows in view are drawn
        tableBest = std::min(tableBest, bench::seconds() - t);
    }
    const int rows = table.rowCount();
    const double ratio = filterBest / scanBest;
    const bool met = ratio <= 2.0 && rows == passedScan;
    std::printf("events %d, rows %d, tight scan passes %lld%s\n", kEvents, rows, passedScan,
        rows == passedScan ? "" : " (differ)");
    std::printf("filter (test + index): %.3f ms, tight scan: %.3f ms, ratio %.3f / %.3f = %.2f (goal <= 2): %s\n",
        filterBest * 1000, scanBest * 1000, filterBest * 1000, scanBest * 1000, ratio, met ? "met" : "not met");
    std::printf("table refilter with its rows drawn on a shown window: %.3f ms\n", tableBest * 1000);
    return 0;
}
