// Export session files as the export folders hold them (written by this program, edited by hand,
// cut short or foreign). The first byte's low bit chooses the kind (still image or video clip);
// the file is the rest. Both read passes must stay within bounds, and what a save writes must
// read back with the same header and the same shapes.
#include "FuzzSupport.h"

#include "core/CFAppFolders.h"
#include "export/ExportCenter.h"
#include "shapes/UIShapeDrawer.h"

#include <cstdlib>
#include <fstream>

namespace
{

template <typename Center> void roundTrip(Center& center, const std::uint8_t* file, std::size_t size)
{
    const std::string path = nativePath(center.exportFolder());
    createFolders(center.exportFolder());
    {
        std::ofstream out(path + "fuzz.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file), static_cast<std::streamsize>(size));
    }
    auto session = center.openSession(L"fuzz");
    session->load(true);
    session->modified = true;
    if (!session->save())
        return;
    auto again = center.openSession(L"fuzz");
    fuzz::require(again->channel == session->channel, "channel reads back");
    fuzz::require(again->isValid() == session->isValid(), "validity reads back");
    again->load(true);
    fuzz::require(again->shapes.size() == session->shapes.size(), "shapes read back");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // Documents, where the export folders lie, inside the scratch folder.
    ::setenv("HOME", (fuzz::scratchFolder() + "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (fuzz::scratchFolder() + "config").c_str(), 1);
    fuzz::silenceMessageBoxes();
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
