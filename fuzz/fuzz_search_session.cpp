// A motion-search session as its folder holds it (written by this program, edited by hand, cut
// short or foreign): the settings file with its region list, and the result file. The first two
// bytes give the settings file's length, the result file is the rest. The regions are drawn as
// the region list draws its rows, the results pass the session's filter and get their list
// labels. The reading after one save must hold what the first reading held, field by field (the
// shrink as its two written decimals hold it, shapes as their records hold them), and the
// results must read back the same.
#include "FuzzSupport.h"
#include "../tests/events/EventTestSupport.h"

#include "core/CFAppFolders.h"
#include "events/MTEventSearchResultList.h"
#include "events/MTEventSearchSession.h"
#include "server/CSetupData.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/draw/UIGr.h"

#include <QImage>
#include <QPen>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace
{

void writeFile(const std::wstring& path, const std::uint8_t* data, std::size_t size)
{
    std::ofstream out(QString::fromStdWString(path).toStdString(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

struct RegionReading {
    std::wstring title;
    std::int32_t threshold, interval;
    bool checked;
    int type;
    std::wstring record;
};

// The shape's record up to its property set (a save writes the region's settings there).
std::wstring shapeRecord(UIShapeDrawer& shape)
{
    const std::wstring record = shape.toRecordString();
    return record.substr(0, record.find(L"\\\n\t$"));
}

std::vector<RegionReading> regionsOf(const MTEventSearchSession& session)
{
    std::vector<RegionReading> out;
    for (const auto& roi : session.regionsSnapshot())
        out.push_back({ roi->title, roi->threshold.load(), roi->interval.load(), roi->checked.load(),
            roi->shape ? roi->shape->type : -1, roi->shape ? shapeRecord(*roi->shape) : std::wstring() });
    return out;
}

// Each row's picture: every region in a small box, the row's own one highlighted.
void drawRows(const MTEventSearchSession& session)
{
    const auto regions = session.regionsSnapshot();
    QImage row(120, 64, QImage::Format_ARGB32_Premultiplied);
    for (std::size_t r = 0; r < regions.size() && r < 8; ++r) {
        row.fill(Qt::black);
        UIGr gr(&row);
        for (std::size_t i = 0; i < regions.size(); ++i)
            if (regions[i]->shape)
                regions[i]->shape->drawGdiplus(gr, UIRect(5, 5, 85, 60), QPen(i == r ? Qt::white : Qt::gray, 1.0));
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    eventtest::useUtcServerZone();
    // Local times (the session file's) with daylight saving, so the hour the clocks repeat is met.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    eventtest::publishSetup(4);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > 512 * 1024)
        return 0;
    const std::size_t settingsBytes = std::min<std::size_t>(size - 2, data[0] | (data[1] << 8));
    const std::uint8_t* settings = data + 2;
    const std::wstring folder = searchSessionFolder();
    createFolders(folder);
    writeFile(folder + L"fuzz.ini", settings, settingsBytes);
    writeFile(folder + L"fuzz.d", settings + settingsBytes, size - 2 - settingsBytes);

    auto session = MTEventSearchSession::load(folder, L"fuzz");
    drawRows(*session);
    MTEventSearchResultPages results;
    results.load(session->resultFilePath());
    results.setFilter([&session](const MTEventSearchData& r) { return searchResultPassesFilter(*session, r); });
    results.rebuildFilteredRows();
    const auto setup = CSetupData::current();
    for (int row = 0; row < std::min(results.rowCount(), 64); ++row) {
        MTEventSearchData record;
        fuzz::require(results.displayRowRecord(row, record), "a listed row has its record");
        (void)MTEventSearchResultList::timeLabel(record);
        if (setup)
            (void)MTEventSearchResultList::titleLabel(record, *setup, session.get());
    }

    const std::vector<RegionReading> first = regionsOf(*session);
    const std::int32_t channel = session->channel;
    const std::int64_t time0 = session->time0, time1 = session->time1, preview = session->previewTime;
    const float shrink = session->shrink;
    const bool useMin = session->useMinDuration, useChosen = session->useChosenRegions;
    const std::int32_t minDuration = session->minDuration;
    if (!session->save() || !results.save(session->resultFilePath()))
        return 0;

    auto again = MTEventSearchSession::load(folder, L"fuzz");
    fuzz::require(again->channel == channel, "channel reads back");
    fuzz::require(again->time0 == time0 && again->time1 == time1 && again->previewTime == preview, "times read back");
    fuzz::require(fuzz::sameAsWritten(shrink, again->shrink, 2), "shrink reads back");
    fuzz::require(again->useMinDuration == useMin && again->useChosenRegions == useChosen
            && again->minDuration == minDuration,
        "filter reads back");
    const std::vector<RegionReading> second = regionsOf(*again);
    fuzz::require(second.size() == first.size(), "every region reads back");
    for (std::size_t i = 0; i < first.size(); ++i) {
        fuzz::require(second[i].title == first[i].title, "region title reads back");
        fuzz::require(second[i].threshold == first[i].threshold && second[i].interval == first[i].interval
                && second[i].checked == first[i].checked,
            "region settings read back");
        fuzz::require(second[i].type == first[i].type && second[i].record == first[i].record, "region shape reads back");
    }
    MTEventSearchResultPages reread;
    reread.load(again->resultFilePath());
    fuzz::require(reread.total() == results.total(), "every result reads back");
    return 0;
}
