// Filtering and redrawing 100,000 stored events in the playback event table (test of every
// record, rebuild of the index, the visible rows painted) against a plain linear scan that tests
// the same conditions on the same records, in the same run. Goal: at most 2x the scan.
//
// Usage: EventFilterBench [rounds, default 20]
#include "BenchSupport.h"
#include "core/CFLanguage.h"
#include "core/CFTimeZone.h"
#include "events/MTEventFilter.h"
#include "events/MTEventTable.h"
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
        day[i].startTime = 1700006400 + i * 86400 / kEvents;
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

    double tableBest = 1e9, scanBest = 1e9;
    long long passedScan = 0;
    for (int r = 0; r < rounds; ++r) {
        double t = bench::seconds();
        table.refilter();
        table.repaint();
        tableBest = std::min(tableBest, bench::seconds() - t);

        // The reference: the same three tests, record by record, counting the passes.
        t = bench::seconds();
        std::vector<std::uint32_t> passed;
        passed.reserve(kEvents);
        for (int i = 0; i < kEvents; ++i) {
            const MTEventItem& e = day[i];
            bool ok = static_cast<int>(e.duration) >= filter.minDurationSec;
            const int s = serverSecondOfDay(e.startTime);
            ok = ok && s >= filter.startHour * 3600 && s <= filter.endHour * 3600;
            auto it = filter.channels.find(e.channel);
            ok = ok && it != filter.channels.end() && it->second;
            if (ok)
                passed.push_back(static_cast<std::uint32_t>(i));
        }
        passedScan = static_cast<long long>(passed.size());
        scanBest = std::min(scanBest, bench::seconds() - t);
    }
    std::printf("events %d, rows %d (scan %lld)\n", kEvents, table.rowCount(), passedScan);
    std::printf("table filter + redraw: %.2f ms, linear scan: %.2f ms, ratio %.2f (goal <= 2)\n",
        tableBest * 1000, scanBest * 1000, tableBest / scanBest);
    return 0;
}
