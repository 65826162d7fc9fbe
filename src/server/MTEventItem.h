#pragma once
// The 128-byte event record a recording server pushes on the event feed and returns, a day at a
// time, for request 96. The same bytes in memory as on the wire (little-endian, natural alignment).
#include <cstddef>
#include <cstdint>
#include <string>

struct MTEventItem {
    static constexpr std::size_t kBytes = 128;
    static constexpr std::size_t kTextUnits = 28;
    // Event types.
    static constexpr std::uint8_t kMotion = 1;
    static constexpr std::uint8_t kThermal = 10;
    static constexpr std::uint8_t kAlert = 11;
    static constexpr std::uint8_t kLeak = 12;
    static constexpr std::uint8_t kImage = 255;
    static constexpr std::uint16_t kOpenDuration = 0xFFFF;

    std::uint8_t tag[2];
    std::uint8_t type;
    std::uint8_t regionShape; // 1 point, 2 and 4 rectangle, 3 ellipse
    std::uint16_t duration;   // seconds; 0xFFFF: still running
    std::uint16_t code;
    std::int64_t startTime;   // UTC seconds
    std::uint16_t channel;    // channel number: channel id - 1
    std::uint16_t subId;
    std::uint16_t vId;
    std::uint8_t active;
    std::uint8_t filterPassed; // written by the client's event filters
    std::uint8_t reserved1[16];
    float regionX, regionY, regionWidth, regionHeight; // fractions of the picture
    float temperatureTo;
    float temperatureFrom;
    std::uint8_t reserved2[8];
    char16_t text[kTextUnits]; // ended by a zero inside the field, or by the field's end

    // All bytes zero but the tag 0x45 0x30.
    MTEventItem();

    // The text up to its first zero unit, never past the field.
    std::wstring textString() const;
};
static_assert(sizeof(MTEventItem) == MTEventItem::kBytes, "a wire record");
static_assert(offsetof(MTEventItem, startTime) == 8 && offsetof(MTEventItem, channel) == 16);
static_assert(offsetof(MTEventItem, active) == 22 && offsetof(MTEventItem, regionX) == 40);
static_assert(offsetof(MTEventItem, temperatureTo) == 56 && offsetof(MTEventItem, text) == 72);
