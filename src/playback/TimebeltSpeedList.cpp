/*
 * Turns the configured speed text into a list of selectable speeds and keeps the index of the
 * current one. parse rebuilds the list and picks the normal speed, and the select functions move
 * the index afterwards by searching for a speed. Readers go through current, which checks the
 * index against the list.
 */
#include "playback/TimebeltSpeedList.h"

#include "core/CFStringUtil.h"

#include <cmath>
#include <cwchar>

const wchar_t* const TimebeltSpeedList::kNoNormalSpeedMessage
    = L"No normal speed defined!!\nPlease check '\"TIMEBELT_PLAY_SPEEDS\"' in configBase.ini";
const wchar_t* const TimebeltSpeedList::kTooManyMessage
    = L"The number of speed button in the Timebelt is more then %d.\nPlease check base.ini.";

std::wstring TimebeltSpeedList::parse(const std::wstring& text)
{
    clear();
    currentIndex = 0;
    bool skipped = false;
    std::size_t from = 0;
    // A missing comma is taken as the end of the text, so from then passes size() and the loop
    // ends. A trailing comma only yields one empty piece, which is skipped.
    while (from <= text.size()) {
        std::size_t comma = text.find(L',', from);
        if (comma == std::wstring::npos)
            comma = text.size();
        std::wstring piece = text.substr(from, comma - from);
        from = comma + 1;
        if (piece.empty())
            continue;
        // A lone ^ goes on as an empty text to parseInt, unlike the empty piece between two
        // commas, which is dropped.
        if (piece == L"^")
            piece.clear();
        TimebeltSpeedItem item;
        const std::size_t slash = piece.find(L'/');
        if (slash != std::wstring::npos) {
            item.numerator = parseInt(std::wstring_view(piece).substr(0, slash));
            item.denominator = parseInt(std::wstring_view(piece).substr(slash + 1));
        } else {
            item.numerator = parseInt(piece);
            item.denominator = 1;
        }
        // A zero denominator gives an infinity or NaN here, which the next test rejects together
        // with zero and negative speeds.
        item.speed = static_cast<float>(item.numerator) / static_cast<float>(item.denominator);
        if (item.denominator == 0 || !std::isfinite(item.speed) || item.speed <= 0.0f) {
            skipped = true;
            continue;
        }
        // The index is taken before the push, so it is the entry's own: "1/2,1,2,4" gives 1. With
        // several normal entries the last wins here, while selectNormal takes the first.
        if (item.speed == 1.0f)
            currentIndex = static_cast<std::int32_t>(items.size());
        items.push_back(item);
    }
    // Decided before the fallback entry is added, so an empty text still gets the message although
    // the list then holds a 1.
    bool normal = false;
    for (const auto& item : items)
        normal = normal || item.speed == 1.0f;
    if (items.empty()) {
        items.push_back(TimebeltSpeedItem {});
        currentIndex = 0;
    }
    std::wstring message;
    if (skipped || !normal)
        message = kNoNormalSpeedMessage;
    if (items.size() >= static_cast<std::size_t>(kMaxButtons)) {
        wchar_t buffer[160];
        std::swprintf(buffer, 160, kTooManyMessage, kMaxButtons);
        // Both messages can appear together on separate lines; no entry is removed because of the
        // button limit.
        message += (message.empty() ? L"" : L"\n") + std::wstring(buffer);
    }
    return message;
}

void TimebeltSpeedList::selectNormal()
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].speed == 1.0f) {
            currentIndex = static_cast<std::int32_t>(i);
            return;
        }
}

void TimebeltSpeedList::selectSpeed(float speed)
{
    // The comparison is exact, so the speed should come from the same division: 0.333 does not
    // select 1/3.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].speed == speed) {
            currentIndex = static_cast<std::int32_t>(i);
            return;
        }
    selectNormal();
}

const TimebeltSpeedItem* TimebeltSpeedList::current() const
{
    // clear() keeps the index, which can then lie past the end; currentSpeed answers 1.0 for the
    // null returned here.
    if (currentIndex < 0 || static_cast<std::size_t>(currentIndex) >= items.size())
        return nullptr;
    return &items[static_cast<std::size_t>(currentIndex)];
}

float TimebeltSpeedList::currentSpeed() const
{
    const TimebeltSpeedItem* item = current();
    return item ? item->speed : 1.0f;
}

std::wstring TimebeltSpeedList::label(const TimebeltSpeedItem& item)
{
    wchar_t buffer[40];
    // "2" and "2/1" both read x2, and "1/2" reads x1/2.
    if (item.denominator == 1)
        std::swprintf(buffer, 40, L"x%d", item.numerator);
    else
        std::swprintf(buffer, 40, L"x%d/%d", item.numerator, item.denominator);
    return buffer;
}
