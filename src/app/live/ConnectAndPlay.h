#pragma once
// Connect-and-play requests: connect to a server and play one channel from five seconds ago.
// They come on the command line of the client's own start or, while it runs, as a record that a
// later start hands over (data kind 0). This is the one place that reads the command line's
// positions (the request, the UI scale, the password to hide) and lays out the record.
#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace live
{

struct PlayRequest {
    std::wstring title, host, userId, password;
    int port = 0;
    int channel = 0;

    bool operator==(const PlayRequest&) const = default;
};

// The record: channel and port (signed 32-bit little-endian), then host, user id and password
// in fields of 128 UTF-16 units, then the title; every text ends with a zero unit.
constexpr std::uint32_t kPlayRecordKind = 0;
constexpr std::size_t kPlayRecordFixedBytes = 776;
constexpr std::size_t kPlayRecordTextChars = 128;
// The longest text of a field (its last unit is the zero) and the longest title, in UTF-16 units.
constexpr std::size_t kPlayFieldMaxUnits = kPlayRecordTextChars - 1;
constexpr std::size_t kPlayTitleMaxUnits = 256;
constexpr std::size_t kPlayRecordMaxBytes = kPlayRecordFixedBytes + 2 * (kPlayTitleMaxUnits + 1);

// The index P of the program argument: the first ending in ".exe" (case-sensitive), else 0, the
// program itself.
std::size_t programArgumentIndex(const std::vector<std::wstring>& args);
// A command line carries a request when it has more than four arguments.
bool hasCommandLineRequest(const std::vector<std::wstring>& args);
// The request of positions P + 1 (host) to P + 5 and P + 7 and later (the title, joined by
// spaces); missing arguments read as empty or 0. Texts are bounded as the record bounds them,
// so a request reads the same from the command line and from its record.
PlayRequest requestFromArguments(const std::vector<std::wstring>& args);
// The argument that holds the password, or none.
std::optional<std::size_t> passwordArgumentIndex(const std::vector<std::wstring>& args);
// The UI-scale argument (position P + 6), or none.
std::optional<std::wstring> scaleArgument(const std::vector<std::wstring>& args);

// The record of a request; its texts cut to their bounds (never inside a surrogate pair), so it
// is at most kPlayRecordMaxBytes long.
QByteArray encodePlayRecord(const PlayRequest& request);
// None when the record is shorter than its fixed fields. A text ends at its zero, its bound or
// the record's end; a lone surrogate is kept as it is.
std::optional<PlayRequest> requestFromRecord(const QByteArray& record);

// Writes the milliseconds from this process's start (as the kernel counts it) to now into path.
void reportFirstPicture(const char* path);

} // namespace live
