// Measuring 64 regions of a 160 x 120 thermal frame (the analyser's analyzeFrame, under its lock,
// with its checks) against a plain loop over the same mask runs that computes the same lowest,
// highest and sum. Goal: at most 1.3x the plain loop, with equal lowest, highest and mean values
// ("met" needs both). Also: indexing a day
// of 64 items (a sample a second each) against a plain scan that only reads every record.
//
// Usage: ThermalAnalyzeBench [rounds, default 2000]
#include "BenchSupport.h"
#include "core/CFStringUtil.h"
#include "server/MTData.h"
#include "thermal/XARTimebeltData.h"
#include "thermal/XARVideoAnalyzer.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>

// Every measurement runs on synthetic data, so both sides of a comparison see identical input. A
// random frame and 64 region lines go into the analyser, whose first pass supplies the masks.
// Their runs are copied out, and the timed plain loop walks those copies over the same frame bytes
// before the results are compared exactly. A generated day of ten-byte records is then indexed and
// scanned. Only the comparison of region results decides the exit code; the ratios are just
// printed.
int main(int argc, char** argv)
{
    bench::useOffscreenResources();
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    constexpr int W = 160, H = 120;
    std::mt19937 random(7);

    MTData packet;
    std::uint8_t* bytes = packet.reserve(W * H * 2);
    for (int i = 0; i < W * H; ++i) {
        // Raw values run from 29815 to 31814, in hundredths of a kelvin: 25.00 to 44.99 degrees
        // Celsius after the conversion in the plain loop.
        const std::uint16_t v = std::uint16_t(29815 + random() % 2000);
        bytes[i * 2] = std::uint8_t(v & 0xFF), bytes[i * 2 + 1] = std::uint8_t(v >> 8);
    }
    packet.setLength(W * H * 2);
    packet.header.length = W * H * 2;
    packet.header.frameType = 1;
    packet.header.codec = 255;

    std::wstring text;
    for (int i = 0; i < 64; ++i) {
        const float x = float(random() % 100) / 160.0f, y = float(random() % 70) / 120.0f;
        text += formatString(L"ROI = TYPE=%s : BOUND=(%f,%f,%f,%f) : ROTATE=0\n", i % 2 ? L"OVAL" : L"RECT",
            double(x), double(y), 0.3, 0.35);
    }
    XAREtcConfig config;
    XARTextStore store;
    // The callback captures the text by reference, so the string has to outlive any read the
    // analyser makes through it.
    store.read = [&](int) { return text; };
    XARVideoAnalyzer analyzer(0, W, H, XARVideoAnalyzer::kFilterAll, store, config);
    analyzer.setFrameSize(W, H);
    analyzer.reloadItems(0);
    // Must come before the masks are copied below, and keeps building them out of the timed
    // rounds.
    analyzer.analyzeFrame(packet, nullptr, 0, nullptr); // builds the masks

    struct Run {
        // Both columns are inclusive: a run from 4 to 6 covers three pixels.
        int first, row, last;
    };
    std::vector<std::vector<Run>> runs(64);
    {
        auto lock = analyzer.lockItems();
        for (int i = 0; i < 64; ++i)
            analyzer.thermalItemAt(i)->mask->forEach([&](const UIShapeDrawer::Mask::Data* d) {
                runs[std::size_t(i)].push_back({ d->firstColumn, d->row, d->lastColumn });
                return true;
            });
    }

    double t0 = bench::seconds();
    for (int r = 0; r < rounds; ++r)
        analyzer.analyzeFrame(packet, nullptr, 0, nullptr);
    const double analyser = bench::seconds() - t0;

    std::vector<float> plainMean(64), plainMin(64), plainMax(64);
    t0 = bench::seconds();
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t i = 0; i < 64; ++i) {
            // A 16-bit raw value converts to between -273.15 and 382.20, so the first pixel of a
            // region replaces both starting bounds.
            float lo = 10000.0f, hi = -10000.0f, sum = 0.0f;
            int n = 0;
            for (const Run& run : runs[i]) {
                const std::uint8_t* row = bytes + std::size_t(run.row) * W * 2;
                for (int x = run.first; x <= run.last; ++x) {
                    const float t = float(std::uint16_t(row[x * 2] | row[x * 2 + 1] << 8)) / 100.0f - 273.15f;
                    sum += t, ++n;
                    lo = std::min(lo, t), hi = std::max(hi, t);
                }
            }
            // A region without pixels gives mean 0 and keeps 10000 and -10000 as its lowest and
            // highest.
            plainMean[i] = n ? sum / float(n) : 0.0f;
            plainMin[i] = lo;
            plainMax[i] = hi;
        }
    }
    const double plain = bench::seconds() - t0;
    bool same = true;
    {
        auto lock = analyzer.lockItems();
        // Floats are compared exactly, so adding the pixels in another order or precision could
        // fail here through rounding alone.
        for (int i = 0; i < 64; ++i)
            same = same && analyzer.thermalItemAt(i)->meanTemp == plainMean[std::size_t(i)]
                && analyzer.thermalItemAt(i)->minTemp == plainMin[std::size_t(i)]
                && analyzer.thermalItemAt(i)->maxTemp == plainMax[std::size_t(i)];
    }
    std::printf("analyzeFrame, 64 regions on 160 x 120: %.2f us a frame; plain loop %.2f us; ratio %.2f "
                "(goal <= 1.30) %s; results %s\n",
        analyser / rounds * 1e6, plain / rounds * 1e6, analyser / plain,
        same && analyser / plain <= 1.3 ? "met" : "NOT met",
        same ? "equal" : "DIFFER");

    // A day: a base record every 200 s, then a sample a second for each of 64 items.
    std::vector<std::uint8_t> day;
    const std::int64_t dayStart = 1'700'006'400;
    for (int s = 0; s < 86400; ++s) {
        // The sample's offset from its base is one byte, so bases must recur within 256 seconds.
        // Second 350 is stored as base dayStart + 200 and offset 150.
        if (s % 200 == 0) {
            day.push_back(0xFF), day.push_back(0);
            for (int k = 0; k < 8; ++k)
                day.push_back(std::uint8_t(std::uint64_t(dayStart + s) >> (8 * k)));
        }
        for (int item = 0; item < 64; ++item)
            day.insert(day.end(), { 1, 0, std::uint8_t(item), std::uint8_t(s % 200), 0x10, 0x09, 0x00, 0x09, 0x80, 0x09 });
    }
    XARDaySnapshot snapshot;
    snapshot.records = day;
    // The day is far larger than a frame, so it gets fewer rounds: 2000 gives 5, and anything
    // below 800 gives 1.
    const int dayRounds = std::max(1, rounds / 400);
    t0 = bench::seconds();
    for (int r = 0; r < dayRounds; ++r)
        snapshot.buildIndex(dayStart, 0.0f, 100.0f);
    const double index = (bench::seconds() - t0) / dayRounds;
    t0 = bench::seconds();
    // Printed at the end, so the compiler can't drop the scan as unused work.
    long long touched = 0;
    for (int r = 0; r < dayRounds; ++r)
        for (std::size_t at = 0; at + 10 <= day.size(); at += 10)
            touched += day[at] == 0xFF ? 1 : day[at + 3];
    const double scan = (bench::seconds() - t0) / dayRounds;
    std::printf("buildIndex of a 64-item day (%zu records): %.1f ms; plain scan %.1f ms; ratio %.1f (%lld)\n",
        day.size() / 10, index * 1e3, scan * 1e3, index / scan, touched);
    return same ? 0 : 1;
}
