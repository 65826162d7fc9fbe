// The thermal belt's graph pass over a day of 64 items at a sample a second (1920 columns)
// against a plain pass over the same records computing the same per-column aggregates (their
// columns must be the graph's segments) and drawing them with the same QPainter lines, grid and
// texts (the two pictures must be equal), and the temperature CSV of that day against a plain
// formatted write of the same bytes (header, UTF-16LE, CR LF; the two files must be equal).
// Goal: at most 1.5x each, best of the rounds, same run.
//
// Usage: ThermalGraphBench [rounds, default 3]
#include "BenchSupport.h"
#include "core/CFEncoding.h"
#include "thermal/XARTemperatureCsv.h"
#include "thermal/XARTimebeltGraph.h"
#include "ui/draw/UIGr.h"

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{
// Passing both end iterators makes files of different length unequal instead of reading past the
// shorter one. A file that can't be opened also counts as unequal.
bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::ifstream x(a, std::ios::binary);
    std::ifstream y(b, std::ios::binary);
    return x && y && std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                         std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}
} // namespace

// One generated day feeds both comparisons. Each graph round times the real drawing, then the
// plain aggregation and the plain drawing separately; each CSV round times the two writers. The
// equality checks after the loops look at the pictures and files left by the last round, while the
// times are the best of all rounds.
int main(int argc, char** argv)
{
    bench::useOffscreenResources();
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    // Rounds down to a UTC midnight: 1,700,000,000 leaves a remainder of 80,000, giving
    // 1,699,920,000.
    constexpr std::int64_t kDay = 1'700'000'000 - 1'700'000'000 % 86400;
    constexpr int kItems = 64, kWidth = 1920;

    auto day = std::make_shared<XARDaySnapshot>();
    auto push = [&](std::initializer_list<std::uint8_t> bytes) { day->records.insert(day->records.end(), bytes); };
    for (int s = 0; s < 86400; ++s) {
        // A sample stores its time as a one-byte offset, so a new base is due every 256 seconds.
        // Second 1000 is base kDay + 768 plus offset 232.
        if (s % 256 == 0) {
            const std::uint64_t base = std::uint64_t(kDay + s);
            push({ 0xFF, 0 });
            // Low byte first. The plain passes copy these eight bytes straight into an integer,
            // which relies on a little-endian machine.
            for (int k = 0; k < 8; ++k)
                push({ std::uint8_t(base >> (8 * k)) });
        }
        for (int i = 0; i < kItems; ++i) {
            // Hundredths of a degree. The phase and the 30 * i shift give each item its own curve,
            // and with the 250 margin everything stays between 1450 and 5440, well inside 16 bits.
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
        // Hues step by 5 up to 315 for item 63, below the limit of 359 that fromHsv accepts.
        in.items[std::size_t(i)] = { true, true, QColor::fromHsv(i * 5, 200, 200) };
        lo = std::min(lo, day->items[std::size_t(i)].dayLowest);
        hi = std::max(hi, day->items[std::size_t(i)].dayHighest);
    }
    in.scale = thermalGraphScale(lo, hi);
    // One column covers 45 seconds, so second 100 maps to 2.22 and lands in column 2.
    const double perSecond = double(kWidth) / 86400.0;
    QImage picture(kWidth, 200, QImage::Format_RGB32);
    QFont font;
    font.setPixelSize(12);

    double graph = 1e9, plain = 1e9, plainDrawn = 1e9;
    QImage plainPicture(picture.size(), picture.format());
    std::array<QPen, kItems> pens;
    for (int i = 0; i < kItems; ++i)
        pens[std::size_t(i)] = QPen(in.items[std::size_t(i)].colour, 2.0);
    std::array<int, kItems> segments {};
    std::array<int, kItems> plainColumns {};
    double checksum = 0;
    for (int r = 0; r < rounds; ++r) {
        picture.fill(Qt::black);
        double t0 = bench::seconds();
        {
            // The inner scope ends the drawing object's life before the clock is read, so whatever
            // its destruction costs is counted.
            UIGr gr(&picture);
            const XARGraphPass pass = drawTemperatureGraph(
                gr, in, kDay, [&](std::int64_t t) { return double(t - kDay) * perSecond; }, kDay, &font);
            segments = pass.segments;
        }
        graph = std::min(graph, bench::seconds() - t0);

        // Plain: read every record once, aggregate per item and column.
        t0 = bench::seconds();
        // Flat tables indexed by item * 1920 + column, so item 2, column 5 is cell 3845.
        // Allocating them is part of the plain pass's time.
        std::vector<float> lows(std::size_t(kItems * kWidth), 3.4e38f), highs(lows.size(), -3.4e38f), sums(lows.size());
        std::vector<int> counts(lows.size());
        std::int64_t base = 0;
        const std::uint8_t* b = day->records.data();
        for (int n = 0; n < day->readableCount; ++n, b += 10) {
            // A base record carries no sample; its time applies to all samples up to the next
            // base.
            if (b[0] == 0xFF) {
                std::memcpy(&base, b + 2, 8);
                continue;
            }
            const int x = int(double(base + b[3] - kDay) * perSecond);
            const std::size_t at = std::size_t(b[2]) * kWidth + std::size_t(std::clamp(x, 0, kWidth - 1));
            // The cast to 16 bits restores the sign: bytes 9C FF become -100, or -1.00 degrees.
            // Without it they would read as 655.00 or more.
            highs[at] = std::max(highs[at], float(std::int16_t(b[4] | b[5] << 8)) / 100.0f);
            lows[at] = std::min(lows[at], float(std::int16_t(b[6] | b[7] << 8)) / 100.0f);
            sums[at] += float(std::int16_t(b[8] | b[9] << 8)) / 100.0f;
            ++counts[at];
        }
        // Printing a value taken from the tables keeps the compiler from discarding the
        // aggregation.
        checksum = sums[0] + double(counts[kWidth - 1]);
        plain = std::min(plain, bench::seconds() - t0);

        // Plain drawing of those aggregates: the same lines, pens, order, grid and texts.
        plainPicture.fill(Qt::black);
        t0 = bench::seconds();
        {
            UIGr gr(&plainPicture);
            QPainter* p = gr.graphics();
            const float width = float(kWidth), top = 20.0f, bottom = float(plainPicture.height()) - 26.0f;
            // Negative, because y grows downwards: the minimum maps to 174 and minimum + span to
            // 20. With a span of 40 this is -3.85 pixels a degree, so 10 degrees above the minimum
            // lies at 135.5.
            const float perDegree = (top - bottom) / in.scale.span;
            auto y = [&](float t) { return bottom + (t - in.scale.minimum) * perDegree; };
            p->save();
            p->setRenderHint(QPainter::Antialiasing, true);
            std::vector<int> previous(kItems, -1);
            // Columns outside, items inside: lines overlap, so changing this order would change
            // which colour ends up on top and the pictures would no longer match.
            for (int x = 0; x < kWidth; ++x)
                for (int i = 0; i < kItems; ++i) {
                    const std::size_t at = std::size_t(i * kWidth + x);
                    if (counts[at] == 0)
                        continue;
                    // An item's first filled column joins to itself, so each filled column yields
                    // one segment and the segment count can be compared with the column count.
                    // After empty columns the line starts at the last filled one and bridges the
                    // gap.
                    const int fx = previous[std::size_t(i)] < 0 ? x : previous[std::size_t(i)];
                    const std::size_t from = std::size_t(i * kWidth + fx);
                    p->setPen(pens[std::size_t(i)]);
                    const QLineF lines[3] = { { double(fx), y(highs[from]), double(x), y(highs[at]) },
                        { double(fx), y(sums[from] / float(counts[from])), double(x), y(sums[at] / float(counts[at])) },
                        { double(fx), y(lows[from]), double(x), y(lows[at]) } };
                    p->drawLines(lines, 3);
                    previous[std::size_t(i)] = x;
                }
            // Undoes the antialiasing hint and the pens before the texts and grid are drawn.
            p->restore();
            const QBrush white(Qt::white), black(Qt::black);
            auto label = [&](float value, float at) {
                char text[32];
                std::snprintf(text, sizeof text, "%.0fC", double(value));
                const std::wstring w(text, text + std::strlen(text));
                // White goes down first, one pixel up and left, and the black copy covers it,
                // leaving a light edge. Swapping the calls would change the picture.
                gr.drawTextAt(w, width / 2 - 1, at - 1, &font, &white);
                gr.drawTextAt(w, width / 2, at, &font, &black);
            };
            label(in.scale.maximum, top);
            label(in.scale.minimum, bottom);
            label(in.scale.middle, y(in.scale.middle));
            // The grid comes after the labels, so its lines cross over the text where they meet.
            gr.drawLine(0xFFD3D3D3, 0, bottom, width, bottom);
            gr.drawLine(0xFFD3D3D3, 0, top, width, top);
            for (float v : in.scale.gridValues())
                gr.drawLine(0xFFD3D3D3, 0, y(v), width, y(v));
        }
        plainDrawn = std::min(plainDrawn, bench::seconds() - t0);
        // Counts each item's filled columns, after the clock has been read so that it costs the
        // plain pass nothing.
        for (int i = 0; i < kItems; ++i)
            plainColumns[std::size_t(i)] = int(std::count_if(counts.begin() + i * kWidth,
                counts.begin() + (i + 1) * kWidth, [](int c) { return c > 0; }));
    }
    // Like for like: the plain pass makes the same picture, so it draws what it aggregated.
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            differing += picture.pixel(x, y) != plainPicture.pixel(x, y);
    // Each part is the best of its own rounds, so the two may come from different rounds.
    const double plainPass = plain + plainDrawn;
    const double graphRatio = graph / plainPass;
    const bool sameColumns = segments == plainColumns;
    const bool graphMet = graphRatio <= 1.5 && sameColumns && differing == 0;
    std::printf("graph over %d records, %d columns: %.1f ms (%d segments an item); plain pass %.1f ms: aggregates "
                "%.1f ms (checksum %.1f, %s columns) and their %d lines, grid and texts with QPainter %.1f ms, "
                "pictures differ in %d pixels; ratio %.2f, goal 1.5: %s\n",
        day->recordCount, kWidth, graph * 1e3, segments[0], plainPass * 1e3, plain * 1e3, checksum,
        sameColumns ? "the same" : "other", 3 * kItems * segments[0], plainDrawn * 1e3, differing, graphRatio,
        graphMet ? "met" : "not met");
    std::printf("  (against the aggregates alone, nothing drawn: ratio %.2f)\n", graph / plain);

    // The process id keeps simultaneous runs from writing into each other's folder.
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

        // Plain: the same rows formatted with printf, each line widened to UTF-16LE and written
        // (every item has a record each second, in item order, so rows are records in order).
        t0 = bench::seconds();
        std::FILE* f = std::fopen((folder / "plain.csv").c_str(), "wb");
        std::string line;
        std::string wide;
        // Ends the pending line, widens it and empties it for the next row. A zero high byte is
        // enough because rows hold only ASCII: "12" becomes 31 00 32 00.
        auto writeLine = [&] {
            line += "\r\n";
            wide.resize(2 * line.size());
            for (std::size_t i = 0; i < line.size(); ++i) {
                wide[2 * i] = line[i];
                wide[2 * i + 1] = 0;
            }
            std::fwrite(wide.data(), 1, wide.size(), f);
            line.clear();
        };
        const std::string headerBytes = wideToUtf16Le(header + L"\r\n");
        std::fwrite(headerBytes.data(), 1, headerBytes.size(), f);
        std::int64_t base = 0, second = -1;
        const std::uint8_t* b = day->records.data();
        char text[64];
        for (int n = 0; n < day->readableCount; ++n, b += 10) {
            if (b[0] == 0xFF) {
                std::memcpy(&base, b + 2, 8);
                continue;
            }
            const std::int64_t t = base + b[3];
            // Samples of one second share a row, so a change of second closes the pending row and
            // starts another with its local time. The start value -1 means no row is pending,
            // which avoids a blank line after the header.
            if (t != second) {
                if (second >= 0)
                    writeLine();
                const std::time_t tt = std::time_t(t);
                std::tm local {};
                localtime_r(&tt, &local);
                line.append(text,
                    std::size_t(std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec)));
                second = t;
            }
            // Columns are mean, highest, lowest, while the record stores highest, lowest, mean.
            // Stored 2750, 2250, 2500 becomes ",25.00,27.50,22.50".
            line.append(text, std::size_t(std::snprintf(text, sizeof text, ",%0.2f,%0.2f,%0.2f",
                                   std::int16_t(b[8] | b[9] << 8) / 100.0, std::int16_t(b[4] | b[5] << 8) / 100.0,
                                   std::int16_t(b[6] | b[7] << 8) / 100.0)));
        }
        // The last second has no later one to trigger its write, so its row is written here.
        writeLine();
        std::fclose(f);
        formatted = std::min(formatted, bench::seconds() - t0);
    }
    const bool sameBytes = sameFile(folder / "day.csv", folder / "plain.csv");
    const double csvRatio = csv / formatted;
    const bool csvMet = csvRatio <= 1.5 && sameBytes;
    std::printf("csv of the day: %.1f ms (%ju bytes); plain formatted write %.1f ms (%ju bytes, %s); ratio %.2f, "
                "goal 1.5: %s\n",
        csv * 1e3, std::uintmax_t(std::filesystem::file_size(folder / "day.csv")), formatted * 1e3,
        std::uintmax_t(std::filesystem::file_size(folder / "plain.csv")), sameBytes ? "the same" : "other bytes",
        csvRatio, csvMet ? "met" : "not met");
    std::printf("all goals: %s\n", graphMet && csvMet ? "met" : "not met");
    // Comes after the comparison and the file sizes in the report, which still need both files.
    std::filesystem::remove_all(folder);
    return 0;
}
