#include "thermal/XARTemperatureCsv.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFStdioFile.h"
#include "core/CFZonedTime.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

std::wstring csvCell(const std::wstring& text)
{
    std::wstring cell = L"\"";
    if (!text.empty() && (text[0] == L'=' || text[0] == L'+' || text[0] == L'-' || text[0] == L'@'))
        cell += L'\'';
    for (wchar_t c : text) {
        if (c == L'"')
            cell += L'"';
        cell += c;
    }
    return cell + L"\"";
}

std::wstring temperatureCsvHeader(const std::vector<std::pair<int, std::wstring>>& chosenTitles)
{
    std::wstring header = L"Time";
    for (const auto& [item, title] : chosenTitles)
        header += L"," + csvCell(title + L"(mean)") + L",(max),(min)";
    return header;
}

std::wstring temperatureCsvName(int channelId, const std::wstring& channelName, std::int64_t dayStart)
{
    CFZonedTime day;
    day.utcSeconds = std::uint64_t(dayStart);
    day.update();
    wchar_t number[16];
    std::swprintf(number, 16, L"%02d", channelId);
    return std::wstring(number) + L"-" + safeFileNamePart(channelName) + L"-" + day.formatCompact() + L".csv";
}

namespace
{
std::wstring values(const XARRawDataItem& r)
{
    char text[64];
    std::snprintf(text, sizeof text, ",%0.2f,%0.2f,%0.2f", double(r.mean()) / 100.0, double(r.highest()) / 100.0,
        double(r.lowest()) / 100.0);
    return std::wstring(text, text + std::char_traits<char>::length(text));
}
} // namespace

bool writeTemperatureCsv(const XARDaySnapshot& day, const std::wstring& path, const std::wstring& header,
    std::int64_t from, std::int64_t to, const XARChosenItems& chosen, std::atomic<int>* progress)
{
    auto report = [progress](int value) {
        if (progress)
            progress->store(value);
    };
    report(0);
    const std::filesystem::path target(path);
    std::filesystem::path part = target;
    part += L".part";
    std::vector<int> slots(XARDaySnapshot::kItems, -1);
    int chosenCount = 0;
    for (int i = 0; i < XARDaySnapshot::kItems; ++i)
        if (chosen[std::size_t(i)])
            slots[std::size_t(i)] = chosenCount++;
    bool written = false;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        auto write = [&out](const std::wstring& line) {
            const std::string bytes = wideToUtf16Le(line + L"\r\n");
            out.write(bytes.data(), std::streamsize(bytes.size()));
        };
        if (out) {
            write(header);
            XARDayReader reader(std::make_shared<const XARDaySnapshot>(day));
            reader.seekTo(from);
            std::vector<std::wstring> groups(static_cast<std::size_t>(chosenCount));
            std::int64_t second = 0;
            bool rowOpen = false;
            auto flush = [&] {
                std::wstring row = formatLocalTime(second, L"%H:%M:%S");
                for (std::wstring& group : groups) {
                    row += group.empty() ? L",,," : group;
                    group.clear();
                }
                write(row);
            };
            int read = 0;
            while (auto sample = reader.next()) {
                ++read;
                if (day.recordCount > 0)
                    report(std::min(99, read * 100 / day.recordCount));
                if (from != 0 && sample->time < from)
                    continue;
                if (to != 0 && sample->time > to)
                    break;
                if (!rowOpen || sample->time != second) {
                    if (rowOpen)
                        flush();
                    second = sample->time;
                    rowOpen = true;
                }
                const int slot = slots[std::size_t(sample->record.itemIndex())];
                if (slot >= 0 && groups[std::size_t(slot)].empty())
                    groups[std::size_t(slot)] = values(sample->record);
            }
            // A table without rows still ends with an empty line.
            if (rowOpen)
                flush();
            else
                write(L"");
            out.close();
            written = !out.fail();
        }
    }
    std::error_code error;
    if (written)
        std::filesystem::rename(part, target, error);
    if (!written || error) {
        std::filesystem::remove(part, error);
        report(100);
        return false;
    }
    report(100);
    return true;
}
