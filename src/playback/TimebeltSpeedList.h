#pragma once
// The configured play speeds of the time belt ("TIMEBELT_PLAY_SPEEDS", "1/2,1,2,4" by default),
// one of which is current.
#include <cstdint>
#include <string>
#include <vector>

struct TimebeltSpeedItem {
    float speed = 1.0f;
    std::int32_t numerator = 1;
    std::int32_t denominator = 1;
};

class TimebeltSpeedList
{
public:
    static constexpr int kMaxButtons = 20;
    static const wchar_t* const kNoNormalSpeedMessage;
    static const wchar_t* const kTooManyMessage; // with kMaxButtons in place of %d

    // Parses a settings text; returns the message to show ("" when none). An entry that is not a
    // positive finite speed is skipped (the page's clock period would be 0 or a division by zero);
    // an empty result acts as "1", so a current item always exists.
    std::wstring parse(const std::wstring& text);
    // Empties the list; currentIndex keeps its value.
    void clear() { items.clear(); }
    // The first 1.0 entry becomes current (unchanged when none).
    void selectNormal();
    // Selects the entry of this speed, or the normal one when none matches.
    void selectSpeed(float speed);
    float currentSpeed() const;
    const TimebeltSpeedItem* current() const;
    static std::wstring label(const TimebeltSpeedItem& item);

    std::int32_t currentIndex = 0;
    std::vector<TimebeltSpeedItem> items;
};
