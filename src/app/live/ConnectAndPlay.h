#pragma once
// Connect-and-play requests: connect to a server and play one channel from five seconds ago.
// They come on the command line of the client's own start or, while it runs, as a record that a
// later start hands over (data kind 0). Both are read here into one request.
#include <QByteArray>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace live
{

struct PlayRequest {
    std::wstring title, host, userId, password;
    int port = 0;
    int channel = 0;
};

constexpr std::size_t kPlayRecordFixedBytes = 776;
constexpr std::size_t kPlayRecordTextChars = 128;
constexpr std::size_t kPlayTitleMaxChars = 256;

// The index of the program argument: the first ending in ".exe", else 0 (the program itself).
std::size_t programArgumentIndex(const std::vector<std::wstring>& args);
// The request of positions P + 1 (host) to P + 7 and later (title joined by spaces); missing
// arguments read as empty or 0.
PlayRequest requestFromArguments(const std::vector<std::wstring>& args);
// The argument that holds the password, or none.
std::optional<std::size_t> passwordArgumentIndex(const std::vector<std::wstring>& args);
// The record of a later start; none when it is shorter than its fixed fields. Texts end at
// their zero or their field; the title is bounded.
std::optional<PlayRequest> requestFromRecord(const QByteArray& record);

// Writes the milliseconds from this process's start (as the kernel counts it) to now into path.
void reportFirstPicture(const char* path);

} // namespace live
