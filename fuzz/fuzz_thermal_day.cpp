// A thermal day's raw records as the server sends them (request 96): 10-byte records, base-time
// records among them, hostile times and item indexes. The first byte picks the crop window and
// the cursor; the records are the rest. The day is indexed, its graph drawn on a time belt, the
// cursor's values read and the temperature table written for the whole day and for a part.
#include "FuzzSupport.h"

#include "thermal/XARTemperatureCsv.h"
#include "thermal/XARTimebeltData.h"
#include "thermal/XARTimebeltGraph.h"
#include "ui/draw/UIGr.h"

#include <QImage>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
constexpr std::int64_t kDay = 1'700'000'000 - 1'700'000'000 % 86400;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 1 + 200'000 * XARRawDataItem::kBytes)
        return 0;
    const std::uint8_t knobs = data[0];
    auto day = std::make_shared<XARDaySnapshot>();
    day->records.assign(data + 1, data + size);
    const float cropMin = (knobs & 1) ? 20.0f : -300.0f, cropMax = (knobs & 2) ? 30.0f : 700.0f;
    day->buildIndex(kDay, cropMin, cropMax);
    fuzz::require(day->readableCount <= day->recordCount, "the readable records are records");

    // The graph over the whole day, one item in three hidden.
    XARGraphInput in;
    in.day = day;
    in.dayStart = kDay;
    in.cropMin = cropMin;
    in.cropMax = cropMax;
    float lo = 3.4e38f, hi = -3.4e38f;
    for (std::size_t i = 0; i < in.items.size(); ++i) {
        if (!day->items[i].present)
            continue;
        in.items[i] = { true, i % 3 != 2, QColor::fromHsv(int(i * 5) % 360, 255, 255) };
        lo = std::min(lo, day->items[i].dayLowest);
        hi = std::max(hi, day->items[i].dayHighest);
    }
    in.scale = thermalGraphScale(lo, hi);
    const double pixelsPerSecond = (knobs & 4) ? 0.01 : 2.0;
    const std::int64_t left = kDay + (knobs >> 3) * 3000;
    QImage belt(300, 120, QImage::Format_ARGB32_Premultiplied);
    belt.fill(Qt::white);
    {
        UIGr gr(&belt);
        const XARGraphPass pass = drawTemperatureGraph(
            gr, in, left, [&](std::int64_t t) { return double(t - left) * pixelsPerSecond; }, left + 60, nullptr);
        (void)pass;
    }

    // The cursor's values, at the day's edges and where the knobs put it.
    for (const std::int64_t cursor : { kDay, kDay + 86399, left + 60, kDay - 1, kDay + 86400 * 2 }) {
        const auto values = thermalCursorValues(*day, kDay, cursor);
        for (std::size_t i = 0; i < values.size(); ++i)
            fuzz::require(!values[i].valid || day->items[i].present, "cursor values belong to a present item");
    }

    // The table: every item chosen, the whole day and one hour.
    XARChosenItems chosen {};
    chosen.fill(true);
    const std::string path = fuzz::scratchFolder() + "day.csv";
    const std::wstring widePath(path.begin(), path.end());
    const std::wstring header = temperatureCsvHeader({ { 0, L"A" }, { 1, L"B" } });
    writeTemperatureCsv(*day, widePath, header, 0, 0, chosen, nullptr);
    writeTemperatureCsv(*day, widePath, header, left, left + 3600, chosen, nullptr);
    return 0;
}
