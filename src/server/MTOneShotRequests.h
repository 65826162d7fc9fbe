#pragma once
// Small questions to the recording server, each on a connection of its own: recording range,
// spans and time marks, a day's events or channel data, analyser texts, the latest recorded time,
// e-map images and whether a channel may be shown. Each runs on its caller's thread, closes its
// connection on every way out and reports failure by an empty result, never by a message.
// Lengths and counts the server announces are bounded (MTLimits) before anything is allocated.
#include <cstdint>
#include <functional>
#include <string>

class CFData;

struct MTServerEndpoint {
    std::string host;
    int port = 0;
    int sessionIndex = 255;
};

// The setup's server host, port and session index.
MTServerEndpoint currentServerEndpoint();

// Request 80. The text, empty on any failure.
std::wstring requestAnalyzerText(const std::string& name, int channel);
// True when the body and the text were sent.
bool storeAnalyzerText(const std::string& name, int channel, const std::wstring& text);

// Request 96, events of a server-local day from a record index; out's used length is the byte
// count received, 0 on failure.
void requestDayEvents(const MTServerEndpoint& server, int year, int month, int day, int firstRecord, CFData& out);
// Request 96, one channel's data of a day, appended at byteOffset (0 empties out first).
void requestDayChannelData(const MTServerEndpoint& server, int channelId, int year, int month, int day,
                           std::int32_t byteOffset, CFData& out);

// Request 32: the first and last recorded time; false when they did not both arrive.
bool requestRecordingRange(const MTServerEndpoint& server, std::int64_t& first, std::int64_t& last);

using MTSpanCallback = std::function<void(std::int64_t start, std::int64_t end)>;
using MTBlockCallback = std::function<void(const std::uint8_t* block12)>;
using MTMarkCallback = std::function<void(std::uint8_t kind, std::uint32_t milliseconds)>;

// Request 35 for one channel: each span through spanCallback (UTC seconds, end exclusive).
void requestRecordingSpans(const MTServerEndpoint& server, std::int64_t rangeStart, std::int64_t rangeEnd,
                           int channel, const MTSpanCallback& spanCallback, const MTBlockCallback& blockCallback = {});
// Request 36: each mark through the callback, up to the end record or the first failed receive.
// True only when the list came whole, up to its end record: a list cut off by a failed receive
// or by the bound is no list of the range. The bound is MTLimits::timeMarksFor the range.
bool requestTimeMarks(const MTServerEndpoint& server, std::int64_t rangeStart, std::int64_t rangeEnd, int channel,
                      const MTMarkCallback& markCallback);

// Request 15.
std::int64_t requestLatestRecordTime(const MTServerEndpoint& server); // 0 on failure
void requestEmapImage(const MTServerEndpoint& server, int imageId, CFData& out);
bool requestChannelAvailable(const MTServerEndpoint& server, int channel);
