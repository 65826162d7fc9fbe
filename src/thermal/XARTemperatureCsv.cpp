/*
 * Writes one day's temperatures as a UTF-16LE table with one row per second and three columns for
 * each chosen item. writeTemperatureCsv walks the day's samples in order, collects the first
 * record of each chosen item within a second and writes the row when the time changes.
 * formatHundredths produces the numbers and Utf16File gathers the bytes into large writes. The
 * rows go to a ".part" file that takes the target's name only after a complete write. The header
 * comes ready-made from the caller, and its titles must follow ascending item index to match the
 * columns.
 */
#include "thermal/XARTemperatureCsv.h"

#include "core/CFAppFolders.h"
#include "core/CFEncoding.h"
#include "core/CFZonedTime.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

// Quotes the text and doubles inner quotes. A leading =, +, - or @ gets an apostrophe in front, so
// a spreadsheet takes the cell as text and not as a formula: =A1 becomes "'=A1".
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
    // Pads to at least two digits: 7 gives 07, while 123 stays as it is.
    std::swprintf(number, 16, L"%02d", channelId);
    return std::wstring(number) + L"-" + safeFileNamePart(channelName) + L"-" + day.formatCompact() + L".csv";
}

// Returns the length and writes no terminating zero. The longest result is "-327.68", so out needs
// room for seven characters. Examples: 2345 gives "23.45" and -5 gives "-0.05".
int formatHundredths(std::int16_t value, char* out)
{
    // Hundredths are exact in decimal, so this is the rounding "%0.2f" does of value / 100.0.
    char* at = out;
    // Widened to int so that negating -32768 does not overflow.
    int v = value;
    if (v < 0) {
        *at++ = '-';
        v = -v;
    }
    char whole[8];
    int digits = 0;
    int degrees = v / 100;
    // Runs at least once, so values below one degree get their leading 0. The digits come out
    // lowest first and are copied back in reverse.
    do {
        whole[digits++] = char('0' + degrees % 10);
        degrees /= 10;
    } while (degrees > 0);
    while (digits > 0)
        *at++ = whole[--digits];
    *at++ = '.';
    *at++ = char('0' + v % 100 / 10);
    *at++ = char('0' + v % 10);
    return int(at - out);
}

namespace
{

// The file's bytes: UTF-16LE, gathered and written in large pieces.
class Utf16File
{
public:
    explicit Utf16File(std::ofstream& out)
        : m_out(out)
    {
        // The extra 4096 bytes let a row run past the flush mark without the buffer having to
        // grow.
        m_bytes.reserve(kPiece + 4096);
    }
    void text(const std::wstring& line) { m_bytes += wideToUtf16Le(line); }
    // ASCII characters, each one unit.
    void ascii(const char* text, std::size_t length)
    {
        const std::size_t at = m_bytes.size();
        m_bytes.resize(at + 2 * length);
        char* to = m_bytes.data() + at;
        for (std::size_t i = 0; i < length; ++i) {
            // Low byte first, then a zero high byte: for ASCII that is the whole UTF-16LE unit.
            to[2 * i] = text[i];
            to[2 * i + 1] = 0;
        }
        if (m_bytes.size() >= kPiece)
            flush();
    }
    void flush()
    {
        // A failed write is not reported here; it stays in the stream's state, which the writer
        // checks after closing.
        m_out.write(m_bytes.data(), std::streamsize(m_bytes.size()));
        m_bytes.clear();
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    std::ofstream& m_out;
    std::string m_bytes;
};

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
    // Gives chosen items consecutive column slots in index order and leaves the others at -1. With
    // items 2 and 5 chosen, they get slots 0 and 1.
    for (int i = 0; i < XARDaySnapshot::kItems; ++i)
        if (chosen[std::size_t(i)])
            slots[std::size_t(i)] = chosenCount++;
    bool written = false;
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (out) {
            Utf16File file(out);
            file.text(header + L"\r\n");
            // The caller's snapshot, read in place: no copy of the day.
            XARDayReader reader(std::shared_ptr<const XARDaySnapshot>(std::shared_ptr<const XARDaySnapshot>(), &day));
            reader.seekTo(from);
            // The first record of each chosen item in the open second, by slot.
            std::vector<XARRawDataItem> groups(static_cast<std::size_t>(chosenCount));
            std::vector<bool> filled(static_cast<std::size_t>(chosenCount), false);
            std::int64_t second = 0;
            bool rowOpen = false;
            std::string row;
            // Writes the open second as one row and clears the filled marks for the next. If the
            // local time cannot be worked out, the time cell stays empty and the row is still
            // written.
            auto flush = [&] {
                row.clear();
                const auto t = static_cast<std::time_t>(second);
                std::tm local {};
                char text[32];
                if (localtime_r(&t, &local)) {
                    const int n = std::snprintf(text, sizeof text, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
                    row.append(text, std::size_t(std::max(0, n)));
                }
                for (std::size_t slot = 0; slot < groups.size(); ++slot) {
                    if (!filled[slot]) {
                        // Three commas give three empty cells, so later items stay under their own
                        // headings.
                        row += ",,,";
                        continue;
                    }
                    const XARRawDataItem& r = groups[slot];
                    for (const std::int16_t value : { r.mean(), r.highest(), r.lowest() }) {
                        row += ',';
                        row.append(text, std::size_t(formatHundredths(value, text)));
                    }
                    filled[slot] = false;
                }
                row += "\r\n";
                file.ascii(row.data(), row.size());
            };
            int read = 0;
            int reported = -1;
            while (auto sample = reader.next()) {
                ++read;
                if (day.recordCount > 0) {
                    // Counted in 64 bits so that read * 100 cannot overflow: 50 of 200 records
                    // gives 25. The cap of 99 keeps 100 for the finished file.
                    const int done = std::min(99, int(std::int64_t(read) * 100 / day.recordCount));
                    if (done != reported)
                        report(reported = done);
                }
                // A limit of 0 means open, and both limits are inclusive. Stopping at the first
                // sample past the end relies on samples arriving in time order.
                if (from != 0 && sample->time < from)
                    continue;
                if (to != 0 && sample->time > to)
                    break;
                // A sample of an unchosen item opens a row as well, so a second without chosen
                // records appears with its time and empty cells.
                if (!rowOpen || sample->time != second) {
                    if (rowOpen)
                        flush();
                    second = sample->time;
                    rowOpen = true;
                }
                const int slot = slots[std::size_t(sample->record.itemIndex())];
                // The first record of an item in a second wins; further ones in the same second
                // are passed over.
                if (slot >= 0 && !filled[std::size_t(slot)]) {
                    groups[std::size_t(slot)] = sample->record;
                    filled[std::size_t(slot)] = true;
                }
            }
            // A table without rows still ends with an empty line.
            if (rowOpen)
                flush();
            else
                file.ascii("\r\n", 2);
            // The remaining bytes must reach the stream before it closes. The state is read after
            // close, because a failure may show up only when the stream's own buffer is written
            // out.
            file.flush();
            out.close();
            written = !out.fail();
        }
    }
    std::error_code error;
    // The inner block has already closed the stream, so the rename moves a finished file.
    if (written)
        std::filesystem::rename(part, target, error);
    // A failure leaves no part file behind if it can be removed. Progress still goes to 100, so
    // only the return value tells success from failure.
    if (!written || error) {
        std::filesystem::remove(part, error);
        report(100);
        return false;
    }
    report(100);
    return true;
}
