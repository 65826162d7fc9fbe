// Reading a setup text with 10,000 recording schedules whose long names differ only at their end,
// with 512 devices that each name the last schedule, against the same text whose devices name
// none, in the same run. Each device finds its schedule by name without going through them all,
// so the look-ups should add little. Goal: at most 1.5x the text without look-ups.
//
// Usage: SetupScheduleBench [rounds, default 3]
#include "BenchSupport.h"
#include "core/CFEncoding.h"
#include "server/CSetupData.h"
#include "server/CSetupMessages.h"
#include "server/CSetupDevice.h"
#include "server/CSetupRecordingSchedule.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{

constexpr int kSchedules = 10000;
constexpr int kDevices = 512;

std::wstring devices(const std::wstring& schedule)
{
    std::wstring out;
    for (int id = 1; id <= kDevices; ++id)
        out += L"ADD_IPDEVICE = " + std::to_wstring(id) + L" : TCP : h : 80 : 554 : 1500 : 0 : PING : - : - : DEVICE : s : "
            + schedule + L" : NONE : - : NONE : -\n";
    return out;
}

// The text as the server writes it: UTF-16LE with a byte-order mark, lines ended by CR LF.
std::wstring writeSetup(const std::filesystem::path& path, const std::wstring& text)
{
    std::wstring crlf;
    for (wchar_t c : text) {
        if (c == L'\n')
            crlf += L'\r';
        crlf += c;
    }
    const std::string bytes = "\xFF\xFE" + wideToUtf16Le(crlf);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
    return path.wstring();
}

// The fastest of `rounds` reads, in seconds; channels read is left in `channels`, and how many of
// them hold a schedule of the name `schedule` in `found`.
double fastestRead(const std::wstring& path, int rounds, const std::wstring& schedule, std::size_t& channels,
    std::size_t& found)
{
    double best = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::make_shared<CSetupData>();
        start->exeFolder = L"/opt/zyn/";
        start->userDataFolder = L"/tmp/";
        CSetupMessages messages;
        const double t0 = bench::seconds();
        auto setup = start->readServerSetup(path, messages);
        best = std::min(best, bench::seconds() - t0);
        channels = setup ? setup->channels.size() : 0;
        found = 0;
        if (setup)
            for (const auto& device : setup->channels)
                found += device->schedule && device->schedule->name == schedule;
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("zyn-setup-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);

    const std::wstring prefix(1000, L'S');
    std::wstring schedules = L"LOG_DRIVE = D\n";
    for (int i = 0; i < kSchedules; ++i)
        schedules += L"RCD_SCH_ADD = " + prefix + std::to_wstring(100000 + i) + L"\nRCD_PRE_SECONDS = "
            + std::to_wstring(i % 9) + L"\n";
    const std::wstring plainPath = writeSetup(folder / "plain.ini", schedules + devices(L"_PLAYER_MODE_"));
    const std::wstring last = prefix + std::to_wstring(100000 + kSchedules - 1);
    const std::wstring namedPath = writeSetup(folder / "named.ini", schedules + devices(last));

    std::size_t plainChannels = 0, namedChannels = 0, plainFound = 0, namedFound = 0;
    const double plain = fastestRead(plainPath, rounds, last, plainChannels, plainFound);
    const double named = fastestRead(namedPath, rounds, last, namedChannels, namedFound);
    std::filesystem::remove_all(folder);
    // Every device of the named text must hold the last schedule, and none of the plain one: a
    // look-up that gave up early would be fast and wrong.
    if (plainChannels != std::size_t(kDevices) || namedChannels != std::size_t(kDevices) || plainFound != 0
        || namedFound != std::size_t(kDevices)) {
        std::printf("read %zu and %zu devices of %d; %zu and %zu hold the last schedule (0 and %d expected): "
                    "not met\n",
            plainChannels, namedChannels, kDevices, plainFound, namedFound, kDevices);
        return 1;
    }
    const double ratio = named / plain;
    std::printf("%d schedules, %d devices: without look-ups %.1f ms, each device naming the last %.1f ms, "
                "%.2fx (goal at most 1.5x): %s\n",
        kSchedules, kDevices, plain * 1e3, named * 1e3, ratio, ratio <= 1.5 ? "met" : "not met");
    return 0;
}
