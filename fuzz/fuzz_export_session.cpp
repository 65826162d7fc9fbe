// Export session files as the export folders hold them (written by this program, edited by hand,
// cut short or foreign). The first byte's low bit chooses the kind (still image or video clip);
// the file is the rest. Both read passes must stay within bounds, and the reading after one save
// must hold what the first reading held, field by field: channel, times, and each shape.
#include "FuzzSupport.h"

#include "core/CFAppFolders.h"
#include "export/ExportCenter.h"
#include "shapes/UIShapeDrawer.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <vector>

namespace
{

// The header fields of each kind.
bool sameHeader(const ExportImageSession& a, const ExportImageSession& b)
{
    return a.time == b.time && a.millisecond == b.millisecond;
}

bool sameHeader(const ExportVideoSession& a, const ExportVideoSession& b)
{
    return a.startTime == b.startTime && a.endTime == b.endTime;
}

template <typename Center> void roundTrip(Center& center, const std::uint8_t* file, std::size_t size)
{
    const std::string path = nativePath(center.exportFolder());
    createFolders(center.exportFolder());
    {
        std::ofstream out(path + "fuzz.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(size));
    }
    // The first reading: the header as a list shows it, then the shapes.
    auto session = center.openSession(L"fuzz");
    session->load(false);
    session->load(true);
    std::vector<std::wstring> firstShapes;
    for (const auto& shape : session->shapes)
        firstShapes.push_back(shape->toRecordString());
    session->modified = true;
    if (!session->save())
        return;
    // The reading after one save: every field the same (shapes as their records hold them).
    auto again = center.openSession(L"fuzz");
    again->load(false);
    fuzz::require(again->channel == session->channel, "channel reads back");
    fuzz::require(again->isValid() == session->isValid(), "validity reads back");
    fuzz::require(sameHeader(*again, *session), "times read back");
    again->load(true);
    fuzz::require(again->shapes.size() == session->shapes.size(), "shapes read back");
    for (std::size_t i = 0; i < firstShapes.size() && i < again->shapes.size(); ++i) {
        fuzz::require(again->shapes[i]->type == session->shapes[i]->type, "shape kind reads back");
        fuzz::require(again->shapes[i]->toRecordString() == firstShapes[i], "shape reads back");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Documents, where the export folders lie, inside the scratch folder.
    ::setenv("HOME", (fuzz::scratchFolder() + "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (fuzz::scratchFolder() + "config").c_str(), 1);
    fuzz::silenceMessageBoxes();
    // Local times with daylight saving, so the hour the clocks repeat is met.
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] & 1)
        roundTrip(ExportVideoCenter::instance(), data + 1, size - 1);
    else
        roundTrip(ExportImageCenter::instance(), data + 1, size - 1);
    return 0;
}
