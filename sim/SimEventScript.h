#pragma once
// The event feed's records as the simulator writes them (4-byte header, 128-byte event record), and
// the feed's script: a text of steps that a feed connection plays, or a random feed from a seed.
//
// Script lines (one step each; "#" starts a comment):
//   wait MS                       pause
//   status CHANNEL|all FLAGS      status record (FLAGS decimal or 0x..)
//   event key=value ...           event record; keys: type shape channel start duration code sub vid
//                                 active x y w h from to text ("start" is UTC seconds, or now, now-N, now+N;
//                                 a value in double quotes may hold spaces; text is UTF-8, up to 28
//                                 UTF-16 units, the 28th filling the field without an ending NUL)
//   flood COUNT [CHANNELS]        COUNT numbered events, each followed by a status, without pauses:
//                                 event i is motion on channel i % CHANNELS (default 4) at now with
//                                 code i & 0xFFFF, sub i >> 16 and text "#i"; its status is for
//                                 channel i % CHANNELS with flags 1 + 2 * ((i / CHANNELS) % 2)
//   refresh                       refresh notice
//   header B0 B1 B2 B3            any 4-byte header, nothing after it
//   partial N                     an event header and only N bytes of its record
//   close                         end the feed from the server's side
//   repeat                        play again from the first line
#include <cstdint>
#include <string>
#include <vector>

namespace sim {

struct EventSpec {
    std::uint8_t type = 1;  // 1 motion, 10 thermal, 11 alert, 12 leak, 255 image
    std::uint8_t shape = 2; // 1 point, 2 and 4 rectangle, 3 ellipse
    std::uint16_t duration = 0;
    std::uint16_t code = 0;
    std::int64_t start = 0;     // UTC seconds
    std::uint16_t channel = 0;  // channel number (channel id - 1)
    std::uint16_t subId = 0;
    std::uint16_t vId = 0;
    std::uint8_t active = 1;
    float x = 0.25f, y = 0.25f, w = 0.5f, h = 0.5f;
    float temperatureFrom = 0, temperatureTo = 0;
    std::u16string text;
};

std::vector<std::uint8_t> eventRecord(const EventSpec& e); // 128 bytes
std::vector<std::uint8_t> feedHeader(std::uint16_t value, std::uint8_t flags, std::uint8_t type);
std::vector<std::uint8_t> statusRecord(std::uint16_t channel, std::uint8_t flags); // channel 0xFFFF: all
std::vector<std::uint8_t> eventMessage(const EventSpec& e); // header type 1 + record
std::vector<std::uint8_t> refreshNotice();

struct FeedStep {
    enum Kind { Wait, Send, Close, Repeat } kind = Send;
    int waitMs = 0;
    std::vector<std::uint8_t> bytes;
};

// The steps of `flood`: numbered event i and the status after it (see above).
EventSpec floodEvent(int i, int channels, std::int64_t nowUtc);
std::uint8_t floodStatusFlags(int i, int channels);

// nowUtc gives the base of "now"-relative start times. False with a message naming the line.
bool parseEventScript(const std::string& text, std::int64_t nowUtc, std::vector<FeedStep>& steps,
                      std::string* error);

// Random feed: an endless sequence of steps from a seed, about meanIntervalMs apart.
// The random feed's events last from kRandomEventShortest to kRandomEventLongest seconds.
constexpr int kRandomEventShortest = 2;
constexpr int kRandomEventLongest = 30;

class RandomFeed {
public:
    RandomFeed(std::uint32_t seed, int meanIntervalMs, int channelCount);
    FeedStep next(std::int64_t nowUtc);

private:
    std::uint32_t draw();
    std::uint64_t m_state;
    int m_meanMs;
    int m_channels;
    bool m_pendingWait = true;
};

} // namespace sim
