/*
 * Builds a play request from command line arguments or from a binary record, and writes a request
 * back into such a record. Arguments are counted from the program's own entry. The record is
 * little-endian: channel, port, three text fields at fixed offsets, then a title of variable
 * length. Both sources pass their text through UTF-16 units under the same limits. A separate
 * function writes the time from process start to its call into a file.
 */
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

// Text without a leading number gives 0, and anything after the digits is ignored: "8016x" gives
// 8016. Large values are held to the int range, so "3000000000" becomes 2147483647.
int decimal(const std::wstring& text)
{
    wchar_t* end = nullptr;
    const long value = std::wcstol(text.c_str(), &end, 10);
    if (end == text.c_str())
        return 0;
    return static_cast<int>(std::clamp<long>(value, -2147483647L, 2147483647L));
}

bool isHighSurrogate(char32_t c)
{
    return c >= 0xD800 && c < 0xDC00;
}

bool isLowSurrogate(char32_t c)
{
    return c >= 0xDC00 && c < 0xE000;
}

// UTF-16 units of a text up to its first zero, at most maxUnits and never half a pair. A lone
// surrogate stays one unit, so whatever the reader made of a record is written back the same.
std::u16string unitsOf(const std::wstring& text, std::size_t maxUnits)
{
    std::u16string units;
    for (const wchar_t w : text) {
        char32_t c = static_cast<char32_t>(w);
        if (c == 0)
            break;
        // The pair arithmetic below covers code points up to 0x10FFFF only, so larger values
        // become the replacement character.
        if (c > 0x10FFFF)
            c = 0xFFFD;
        const std::size_t need = c >= 0x10000 ? 2 : 1;
        // A pair that finds only one unit left is dropped whole, and the text ends there.
        if (units.size() + need > maxUnits)
            break;
        if (need == 2) {
            // For example, 0x1F600 less 0x10000 is 0xF600: the upper ten bits give 0xD83D, the
            // lower ten 0xDE00.
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    return units;
}

std::wstring textOf(const std::u16string& units)
{
    std::wstring out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        // Joins a complete pair and skips its second unit: 0xD83D and 0xDE00 give 0x1F600. The
        // bounds test lets a high surrogate at the very end pass through alone.
        if (isHighSurrogate(c) && i + 1 < units.size() && isLowSurrogate(units[i + 1]))
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

// Gives text from arguments the same cut and the same form it would have after a trip through a
// record.
std::wstring bounded(const std::wstring& text, std::size_t maxUnits)
{
    return textOf(unitsOf(text, maxUnits));
}

// Lowest byte first whatever the host's byte order: 8000, or 0x1F40, is stored as 40 1F 00 00.
void putInt32(QByteArray& bytes, std::int32_t value)
{
    const auto v = static_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i)
        bytes.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// Does not check the size, so the caller must know that four bytes follow offset. The cast to an
// unsigned byte keeps a negative char from spreading its sign into the higher bytes.
std::int32_t readInt32(const QByteArray& bytes, std::size_t offset)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(bytes[static_cast<qsizetype>(offset + std::size_t(i))]);
    return static_cast<std::int32_t>(v);
}

// The text's units, its zero, then zeros up to fieldUnits (when given).
void putText(QByteArray& bytes, const std::wstring& text, std::size_t maxUnits, std::size_t fieldUnits)
{
    std::u16string units = unitsOf(text, maxUnits);
    // The zero is added even without a field size: "ab" with fieldUnits 0 takes three units, or
    // six bytes. A fixed field keeps its width only while maxUnits is less than fieldUnits.
    units.resize(std::max(units.size() + 1, fieldUnits), u'\0');
    for (const char16_t u : units) {
        bytes.append(static_cast<char>(u & 0xFF));
        bytes.append(static_cast<char>(u >> 8));
    }
}

// UTF-16LE from offset, at most maxUnits, ending at the first zero or the end of the bytes.
std::wstring readText(const QByteArray& bytes, std::size_t offset, std::size_t maxUnits)
{
    std::u16string units;
    for (std::size_t i = 0; i < maxUnits; ++i) {
        const std::size_t at = offset + 2 * i;
        // An odd last byte is not half a unit to be read, it ends the text.
        if (at + 1 >= std::size_t(bytes.size()))
            break;
        const char16_t c = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[qsizetype(at)])
            | (static_cast<std::uint8_t>(bytes[qsizetype(at + 1)]) << 8));
        if (c == 0)
            break;
        units.push_back(c);
    }
    return textOf(units);
}

// Channel and port take the first eight bytes. The assertion below ties these offsets to the fixed
// size that requestFromRecord checks.
constexpr std::size_t kHostOffset = 8;
constexpr std::size_t kUserOffset = kHostOffset + 2 * kPlayRecordTextChars;
constexpr std::size_t kPasswordOffset = kUserOffset + 2 * kPlayRecordTextChars;
static_assert(kPasswordOffset + 2 * kPlayRecordTextChars == kPlayRecordFixedBytes);

} // namespace

// The first argument ending in ".exe", in lower case, counts as the program, so entries placed
// before it are skipped; without one it is index 0. The length test keeps size() - 4 from wrapping
// on short arguments.
std::size_t programArgumentIndex(const std::vector<std::wstring>& args)
{
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i].size() >= 4 && args[i].compare(args[i].size() - 4, 4, L".exe") == 0)
            return i;
    return 0;
}

// With the program at index 0, five entries reach as far as the password.
bool hasCommandLineRequest(const std::vector<std::wstring>& args)
{
    return args.size() > 4;
}

PlayRequest requestFromArguments(const std::vector<std::wstring>& args)
{
    const std::size_t p = programArgumentIndex(args);
    // Missing arguments read as empty text, which decimal turns into 0.
    const auto at = [&](std::size_t k) { return p + k < args.size() ? args[p + k] : std::wstring(); };
    PlayRequest r;
    r.host = bounded(at(1), kPlayFieldMaxUnits);
    r.port = decimal(at(2));
    r.userId = bounded(at(3), kPlayFieldMaxUnits);
    r.password = bounded(at(4), kPlayFieldMaxUnits);
    r.channel = decimal(at(5));
    std::wstring title;
    // Position 6 belongs to scaleArgument, so the title starts at 7. Its words are joined by
    // single spaces, "Front" and "Door" giving "Front Door"; the loop stops once the limit is
    // passed and bounded makes the exact cut.
    for (std::size_t i = p + 7; i < args.size() && title.size() <= kPlayTitleMaxUnits; ++i)
        title += (i > p + 7 ? L" " : L"") + args[i];
    r.title = bounded(title, kPlayTitleMaxUnits);
    return r;
}

std::optional<std::size_t> passwordArgumentIndex(const std::vector<std::wstring>& args)
{
    // The same position requestFromArguments reads the password from; the two must change
    // together.
    const std::size_t i = programArgumentIndex(args) + 4;
    if (i < args.size())
        return i;
    return std::nullopt;
}

std::optional<std::wstring> scaleArgument(const std::vector<std::wstring>& args)
{
    const std::size_t i = programArgumentIndex(args) + 6;
    if (i < args.size())
        return args[i];
    return std::nullopt;
}

// The order of these writes is the record's layout and must match the offsets used by
// requestFromRecord. The title comes last because it has no fixed width.
QByteArray encodePlayRecord(const PlayRequest& request)
{
    QByteArray bytes;
    putInt32(bytes, request.channel);
    putInt32(bytes, request.port);
    putText(bytes, request.host, kPlayFieldMaxUnits, kPlayRecordTextChars);
    putText(bytes, request.userId, kPlayFieldMaxUnits, kPlayRecordTextChars);
    putText(bytes, request.password, kPlayFieldMaxUnits, kPlayRecordTextChars);
    putText(bytes, request.title, kPlayTitleMaxUnits, 0);
    return bytes;
}

std::optional<PlayRequest> requestFromRecord(const QByteArray& record)
{
    // Guards the unchecked integer reads. A record of exactly the fixed size is accepted and has
    // an empty title.
    if (std::size_t(record.size()) < kPlayRecordFixedBytes)
        return std::nullopt;
    PlayRequest r;
    r.channel = readInt32(record, 0);
    r.port = readInt32(record, 4);
    r.host = readText(record, kHostOffset, kPlayFieldMaxUnits);
    r.userId = readText(record, kUserOffset, kPlayFieldMaxUnits);
    r.password = readText(record, kPasswordOffset, kPlayFieldMaxUnits);
    r.title = readText(record, kPlayRecordFixedBytes, kPlayTitleMaxUnits);
    return r;
}

void reportFirstPicture(const char* path)
{
    if (!path || !*path)
        return;
    // Field 22 of /proc/self/stat: the start in clock ticks after boot; /proc/uptime: now.
    std::ifstream stat("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The second field is the program name in parentheses and may itself hold spaces or
    // parentheses, so counting starts after the last one.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    // The text now begins at field 3, and the loop leaves field 22 in the string.
    for (int i = 3; i <= 22 && fields >> field; ++i) { }
    double uptime = 0;
    std::ifstream("/proc/uptime") >> uptime;
    // At 100 ticks a second, a start of 12350 is 123.5 seconds; with an uptime of 125.0 the file
    // receives 1500 milliseconds.
    const double startSeconds = std::stod(field) / double(::sysconf(_SC_CLK_TCK));
    std::ofstream(path) << static_cast<long long>((uptime - startSeconds) * 1000.0) << "\n";
}

} // namespace live
