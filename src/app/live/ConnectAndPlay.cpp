#include "app/live/ConnectAndPlay.h"

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace live
{

namespace
{

int decimal(const std::wstring& text)
{
    wchar_t* end = nullptr;
    const long value = std::wcstol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    return static_cast<int>(std::clamp<long>(value, -2147483647L, 2147483647L));
}

std::int32_t readInt32(const QByteArray& bytes, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(offset + std::size_t(i))]);
    return static_cast<std::int32_t>(v);
}

// UTF-16LE from offset, at most maxChars, ending at the first zero or the end of the bytes.
std::wstring readText(const QByteArray& bytes, std::size_t offset, std::size_t maxChars)
{
    std::u16string units;
    for (std::size_t i = 0; i < maxChars; ++i) {
        const std::size_t at = offset + 2 * i;
        if (at + 1 >= std::size_t(bytes.size()))
            break;
        const char16_t c = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[qsizetype(at)])
            | (static_cast<std::uint8_t>(bytes[qsizetype(at + 1)]) << 8));
        if (c == 0)
            break;
        units.push_back(c);
    }
    std::wstring out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00
            && units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

} // namespace

std::size_t programArgumentIndex(const std::vector<std::wstring>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i].size() >= 4 && args[i].compare(args[i].size() - 4, 4, L".exe") == 0)
            return i;
    return 0;
}

PlayRequest requestFromArguments(const std::vector<std::wstring>& args)
{
    const std::size_t p = programArgumentIndex(args);
    const auto at = [&](std::size_t k) { return p + k < args.size() ? args[p + k] : std::wstring(); };
    PlayRequest r;
    r.host = at(1);
    r.port = decimal(at(2));
    r.userId = at(3);
    r.password = at(4);
    r.channel = decimal(at(5));
    for (std::size_t i = p + 7; i < args.size(); ++i)
        r.title += (r.title.empty() ? L"" : L" ") + args[i];
    if (r.title.size() > kPlayTitleMaxChars)
        r.title.resize(kPlayTitleMaxChars);
    return r;
}

std::optional<std::size_t> passwordArgumentIndex(const std::vector<std::wstring>& args)
{
    const std::size_t i = programArgumentIndex(args) + 4;
    if (i < args.size())
        return i;
    return std::nullopt;
}

std::optional<PlayRequest> requestFromRecord(const QByteArray& record)
{
    if (std::size_t(record.size()) < kPlayRecordFixedBytes)
        return std::nullopt;
    PlayRequest r;
    r.channel = readInt32(record, 0);
    r.port = readInt32(record, 4);
    r.host = readText(record, 8, kPlayRecordTextChars);
    r.userId = readText(record, 264, kPlayRecordTextChars);
    r.password = readText(record, 520, kPlayRecordTextChars);
    r.title = readText(record, kPlayRecordFixedBytes, kPlayTitleMaxChars);
    return r;
}

void reportFirstPicture(const char* path)
{
    if (!path || !*path)
        return;
    // Field 22 of /proc/self/stat: the start in clock ticks after boot; /proc/uptime: now.
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    for (int i = 3; i <= 22 && fields >> field; ++i) { }
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    const double startSeconds = std::stod(field) / double(::sysconf(_SC_CLK_TCK));
    std::ofstream(path) << static_cast<long long>((uptime - startSeconds) * 1000.0) << "\n";
}

} // namespace live
