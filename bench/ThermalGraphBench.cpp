// The thermal belt's graph pass over a day of 64 items at a sample a second (1920 columns)
// against a plain pass over the same records computing the same per-column aggregates, and the
// temperature CSV of that day against a plain formatted write of the same rows. Goal: at most
// 1.5x each, same run.
//
// Usage: ThermalGraphBench [rounds, default 3]
#include "BenchSupport.h"
#include "thermal/XARTemperatureCsv.h"
#include "thermal/XARTimebeltGraph.h"
#include "ui/draw/UIGr.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

int main(int argc, char** argv)
{
    bench::useOffscreenResources();
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    constexpr std::int64_t kDay = 1'700'000'000 - 1'700'000'000 % 86400;
    constexpr int kItems = 64, kWidth = 1920;

    auto day = std::make_shared<XARDaySnapshot>();
    auto push = [&](std::initializer_list<std::uint8_t> bytes) { day->records.insert(day->records.end(), bytes); };
    for (int s = 0; s < 86400; ++s) {
        if (s % 256 == 0) {
            const std::uint64_t base = std::uint64_t(kDay + s);
            push({ 0xFF, 0 });
            for (int k = 0; k < 8; ++k)
                push({ std::uint8_t(base >> (8 * k)) });
        }
        for (int i = 0; i < kItems; ++i) {
            const auto mean = std::int16_t(2500 + 800 * std::sin(s / 8000.0 + i) + 30 * i);
            const auto hi = std::int16_t(mean + 250), lo = std::int16_t(mean - 250);
            push({ 1, 0, std::uint8_t(i), std::uint8_t(s % 256), std::uint8_t(hi & 0xFF), std::uint8_t(std::uint16_t(hi) >> 8),
                std::uint8_t(lo & 0xFF), std::uint8_t(std::uint16_t(lo) >> 8), std::uint8_t(mean & 0xFF),
                std::uint8_t(std::uint16_t(mean) >> 8) });
        }
    }
    day->buildIndex(kDay, -100.0f, 200.0f);
    XARGraphInput in;
    in.day = day;
    in.dayStart = kDay;
    float lo = 3.4e38f, hi = -3.4e38f;
    for (int i = 0; i < kItems; ++i) {
        in.items[std::size_t(i)] = { true, true, QColor::fromHsv(i * 5, 200, 200) };
        lo = std::min(lo, day->items[std::size_t(i)].dayLowest);
        hi = std::max(hi, day->items[std::size_t(i)].dayHighest);
    }
    in.scale = thermalGraphScale(lo, hi);
    const double perSecond = double(kWidth) / 86400.0;
    QImage picture(kWidth, 200, QImage::Format_RGB32);
    QFont font;
    font.setPixelSize(12);

    double graph = 1e9, plain = 1e9;
    int segments = 0;
    double checksum = 0;
    for (int r = 0; r < rounds; ++r) {
        picture.fill(Qt::black);
        double t0 = bench::seconds();
        {
            UIGr gr(&picture);
            const XARGraphPass pass = drawTemperatureGraph(
                gr, in, kDay, [&](std::int64_t t) { return double(t - kDay) * perSecond; }, kDay, &font);
            segments = pass.segments[0];
        }
        graph = std::min(graph, bench::seconds() - t0);

        // Plain: read every record once, aggregate per item and column.
        t0 = bench::seconds();
        std::vector<float> lows(std::size_t(kItems * kWidth), 3.4e38f), highs(lows.size(), -3.4e38f), sums(lows.size());
        std::vector<int> counts(lows.size());
        std::int64_t base = 0;
        const std::uint8_t* b = day->records.data();
        for (int n = 0; n < day->readableCount; ++n, b += 10) {
            if (b[0] == 0xFF) {
                std::memcpy(&base, b + 2, 8);
                continue;
            }
            const int x = int(double(base + b[3] - kDay) * perSecond);
            const std::size_t at = std::size_t(b[2]) * kWidth + std::size_t(std::clamp(x, 0, kWidth - 1));
            highs[at] = std::max(highs[at], float(std::int16_t(b[4] | b[5] << 8)) / 100.0f);
            lows[at] = std::min(lows[at], float(std::int16_t(b[6] | b[7] << 8)) / 100.0f);
            sums[at] += float(std::int16_t(b[8] | b[9] << 8)) / 100.0f;
            ++counts[at];
        }
        checksum = sums[0] + double(counts[kWidth - 1]);
        plain = std::min(plain, bench::seconds() - t0);
    }
    std::printf("graph over %d records, %d columns: %.1f ms (%d segments an item); plain aggregates %.1f ms "
                "(checksum %.1f); ratio %.2f\n",
        day->recordCount, kWidth, graph * 1e3, segments, plain * 1e3, checksum, graph / plain);

    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("zyn-bench-csv-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    XARChosenItems chosen {};
    chosen.fill(true);
    std::vector<std::pair<int, std::wstring>> titles;
    for (int i = 0; i < kItems; ++i)
        titles.emplace_back(i, L"Item " + std::to_wstring(i));
    const std::wstring header = temperatureCsvHeader(titles);
    double csv = 1e9, formatted = 1e9;
    for (int r = 0; r < rounds; ++r) {
        double t0 = bench::seconds();
        writeTemperatureCsv(*day, (folder / "day.csv").wstring(), header, 0, 0, chosen, nullptr);
        csv = std::min(csv, bench::seconds() - t0);

        // Plain: the same rows formatted with printf into a file, one byte a character.
        t0 = bench::seconds();
        std::FILE* f = std::fopen((folder / "plain.csv").c_str(), "wb");
        std::int64_t base = 0, second = -1;
        const std::uint8_t* b = day->records.data();
        for (int n = 0; n < day->readableCount; ++n, b += 10) {
            if (b[0] == 0xFF) {
                std::memcpy(&base, b + 2, 8);
                continue;
            }
            const std::int64_t t = base + b[3];
            if (t != second) {
                const std::time_t tt = std::time_t(t);
                std::tm local {};
                localtime_r(&tt, &local);
                std::fprintf(f, "%s%02d:%02d:%02d", second < 0 ? "" : "\r\n", local.tm_hour, local.tm_min, local.tm_sec);
                second = t;
            }
            std::fprintf(f, ",%0.2f,%0.2f,%0.2f", std::int16_t(b[8] | b[9] << 8) / 100.0,
                std::int16_t(b[4] | b[5] << 8) / 100.0, std::int16_t(b[6] | b[7] << 8) / 100.0);
        }
        std::fputs("\r\n", f);
        std::fclose(f);
        formatted = std::min(formatted, bench::seconds() - t0);
    }
    std::printf("csv of the day: %.1f ms (%ju bytes); plain formatted write %.1f ms (%ju bytes); ratio %.2f\n",
        csv * 1e3, std::uintmax_t(std::filesystem::file_size(folder / "day.csv")), formatted * 1e3,
        std::uintmax_t(std::filesystem::file_size(folder / "plain.csv")), csv / formatted);
    std::filesystem::remove_all(folder);
    return 0;
}
