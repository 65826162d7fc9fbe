#pragma once
// The 4-byte header that opens every request to a recording server, and the request codes.
// Code 17 has two jobs: on the logged-in command connection (bytes 1 to 3 zero) it fetches the
// setup file, as the only request of a fresh connection it starts a live stream.
#include <cstdint>

// Request codes (byte 0 of the header).
constexpr std::uint8_t REQ_LOGIN = 0;
constexpr std::uint8_t REQ_QUERY = 15;
constexpr std::uint8_t REQ_EVENT_CHANNEL = 16;
constexpr std::uint8_t REQ_LIVE_STREAM = 17;
constexpr std::uint8_t REQ_CHANNEL_STATES = 18;
constexpr std::uint8_t REQ_TIME_ZONE = 21;
constexpr std::uint8_t REQ_SERVER_VERSION = 22;
constexpr std::uint8_t REQ_RECORDING_RANGE = 32;
constexpr std::uint8_t REQ_RECORDING_SPANS = 35;
constexpr std::uint8_t REQ_TIME_MARKS = 36;
constexpr std::uint8_t REQ_FRAME = 48;
constexpr std::uint8_t REQ_PLAYBACK_STREAM = 49;
constexpr std::uint8_t REQ_PREVIEW_FRAMES = 50;
constexpr std::uint8_t REQ_PTZ_SESSION = 64;
constexpr std::uint8_t REQ_ANALYZER_TEXT = 80;
constexpr std::uint8_t REQ_DAY_DATA = 96;

// Sub-codes of REQ_QUERY.
constexpr std::uint16_t QUERY_LATEST_RECORD_TIME = 1;
constexpr std::uint16_t QUERY_EMAP_IMAGE = 2;
constexpr std::uint16_t QUERY_CHANNEL_AVAILABLE = 101;

// The session byte before the first setup download.
constexpr std::uint8_t kNoSessionIndex = 255;

struct MTCommandHeader {
    std::uint8_t command = 0;
    std::uint8_t sessionIndex = 0; // 0 on the command connection
    std::uint8_t channel = 0;      // channel index or parameter, else 0
    std::uint8_t flag = 0;

    static MTCommandHeader make(std::uint8_t command, int sessionIndex = 0, int channel = 0, int flag = 0)
    {
        return {command, std::uint8_t(sessionIndex), std::uint8_t(channel), std::uint8_t(flag)};
    }
};
static_assert(sizeof(MTCommandHeader) == 4, "a wire record");
