// "configEtcXar.ini" as the program folder may hold it (edited by hand, foreign, hostile): read,
// then used as the program uses it: the thermal rectangle of the stream's size placed and drawn
// over a tile with one region measured against the check range, and the crop window applied to
// a day's records.
#include "FuzzSupport.h"
#include "ThermalFuzz.h"

#include "thermal/XARTimebeltData.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 256 * 1024)
        return 0;
    const std::wstring path = fuzz::writeInput(data, size, "configEtcXar.ini");
    XAREtcConfig config;
    config.load(path);
    for (const auto& [resolution, g] : config.geometries())
        fuzz::require(g.x >= 0 && g.x <= 1 && g.y >= 0 && g.y <= 1 && g.width >= 0 && g.width <= 1 && g.height >= 0
                && g.height <= 1,
            "a thermal rectangle lies in the picture");

    // One region on a stream of each size the file names first, and of the sensor's own.
    XARTextStore store;
    store.read = [](int) {
        return std::wstring(L"ROI = TYPE=RECT : BOUND=(0.25,0.25,0.5,0.5) : ROTATE=0\\\n\t$FLOWER_LIMIT = 10\\\n"
                            L"\t$FUPPER_LIMIT = 30\\\n\t$STITLE = Tank\n");
    };
    store.write = [](int, const std::wstring&) { return true; };
    store.post = [](std::function<void()> job) { job(); };
    int width = 80, height = 60;
    const auto geometries = config.geometries();
    if (!geometries.empty()) {
        const std::wstring& key = geometries.begin()->first;
        const std::size_t x = key.find(L'x');
        if (x != std::wstring::npos) {
            width = std::clamp(std::atoi(std::string(key.begin(), key.begin() + long(x)).c_str()), 1, 4096);
            height = std::clamp(std::atoi(std::string(key.begin() + long(x) + 1, key.end()).c_str()), 1, 4096);
        }
    }
    XARVideoAnalyzer a(0, 80, 60, XARVideoAnalyzer::kFilterAll, store, config);
    a.setFrameSize(width, height);
    a.reloadItems(0);
    fuzz::measureAndDraw(a);

    // The crop window on a few records.
    thermaltest::DayRecords records;
    records.base(1'700'000'000).sample(0, 0, 2500, 2000, 2200).sample(1, 1, -100, -300, -200);
    XARDaySnapshot day;
    day.records = records.bytes;
    day.buildIndex(1'700'000'000 - 1'700'000'000 % 86400, config.cropMinValue, config.cropMaxValue);
    return 0;
}
