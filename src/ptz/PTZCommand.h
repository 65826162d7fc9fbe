#pragma once
// The 8-byte records of a PTZ connection (request 64): the command the client sends, the reply
// the server sends back, their codes and the notices the session posts to its window.
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct PTZCommand {
    std::uint16_t code = 0;
    std::int16_t p1 = 0;
    std::int16_t p2 = 0;
    std::uint16_t reserved = 0;

    // Parameters are produced as 32-bit values and stored as their low 16 bits.
    static PTZCommand make(int code, int p1 = 0, int p2 = 0)
    {
        return {std::uint16_t(code), std::int16_t(std::uint16_t(p1)), std::int16_t(std::uint16_t(p2)), 0};
    }
    bool operator==(const PTZCommand&) const = default;
};

struct PTZReply {
    std::uint8_t bytes[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};

    std::uint16_t code() const { return std::uint16_t(bytes[0] | bytes[1] << 8); }
    // Bytes 2-3: a text's length, or the position of the current preset.
    std::int16_t value() const { return std::int16_t(std::uint16_t(bytes[2] | bytes[3] << 8)); }
    // Bytes 6-7 of a refused opening: the session index of the holder.
    std::int16_t holderIndex() const { return std::int16_t(std::uint16_t(bytes[6] | bytes[7] << 8)); }
};
#pragma pack(pop)
static_assert(sizeof(PTZCommand) == 8 && sizeof(PTZReply) == 8, "wire records");

enum PTZCode : std::uint16_t {
    PTZ_CMD_SESSION_START = 1,
    PTZ_CMD_SESSION_END = 2,
    PTZ_CMD_IDLE = 3,
    PTZ_CMD_PAN_TILT = 102,
    PTZ_CMD_ZOOM = 103,
    PTZ_CMD_PRESET_STORE = 104,
    PTZ_CMD_PRESET_GOTO = 105,
    PTZ_CMD_PRESET_LIST = 201,
    PTZ_CMD_PRESET_ADD = 202,
    PTZ_CMD_PRESET_MODIFY = 203,
    PTZ_CMD_PRESET_DELETE = 204,
    PTZ_CMD_TOUR_SAVE = 205,
    PTZ_CMD_PRESET_TEXT = 208,
    PTZ_CMD_CURRENT_PRESET = 209,
};

constexpr std::uint16_t PTZ_REPLY_DONE = 301;
constexpr std::uint16_t PTZ_REPLY_OCCUPIED = 304;
// The holder index of a camera the recording server keeps for itself.
constexpr int kPtzServerHolder = 255;

// wParam of WM_PTZ_RESULT.
enum PTZNotice : int {
    PTZ_NOTICE_PRESET_LIST = 0,
    PTZ_NOTICE_DONE = 1,
    PTZ_NOTICE_PRESET_TEXT = 3,
    PTZ_NOTICE_CURRENT_PRESET = 4,
    PTZ_NOTICE_REFUSED = 10,
};

// What the wire can carry: the header's channel byte, a preset number in an i16.
constexpr int kPtzMaxChannel = 255;
constexpr int kPtzMaxPresetNumber = 32767;
// A preset list or text longer than this is no answer: read nothing of it (all presets of a
// channel with their titles fit in a few kilobytes).
constexpr int kPtzMaxTextBytes = 1 << 20;
