/*
 * Turns group lines and e-map item lines into objects in two phases. Parsing looks at the text
 * alone: it keeps channel ids as plain numbers and needs no channel table. Items wait in
 * pendingEmapItems under their channel id until resolve looks up each member, fills the member
 * lists and copies the matching items into emapItems. Resolve has to come after the last line,
 * because it empties the waiting items when it is done.
 */
#include "server/CSetupDeviceGroup.h"

#include "core/CFStringUtil.h"
#include "server/CSetupDevice.h"

#include <climits>
#include <cmath>
#include <cwchar>

namespace
{

struct Layout {
    const wchar_t* name;
    std::int32_t code;
};

constexpr Layout kLayouts[] = {
    { L"1x1", 1 },
    { L"2x2", 2 },
    { L"3x3", 3 },
    { L"4x4", 4 },
    { L"5x5", 5 },
    { L"6x6", 6 },
    { L"3x3_1", 7 },
    { L"4x4_1", 8 },
    { L"5x5_1", 9 },
    { L"6x6_1", 10 },
};

// The first count numbers of a "," list; false when there are fewer or one is not finite.
template <std::size_t N> bool readNumbers(const std::wstring& text, float* const (&targets)[N])
{
    // All N values go into a local array first, so a bad list leaves the targets untouched. With N
    // = 4, "1,2,3" fails, while "1,2,3,4,5" succeeds and the 5 is ignored.
    std::vector<std::wstring> pieces;
    splitString(text, L",", pieces);
    if (pieces.size() < N)
        return false;
    float values[N];
    for (std::size_t i = 0; i < N; ++i) {
        values[i] = parseFloat(pieces[i]);
        if (!std::isfinite(values[i]))
            return false;
    }
    for (std::size_t i = 0; i < N; ++i)
        *targets[i] = values[i];
    return true;
}

// Hexadecimal digits without prefix; a 32-bit reading that stops at the first other character
// and holds at the limits as the server's own reading does.
std::int32_t parseHexId(const std::wstring& field)
{
    // The prefix stands in front of any sign, so "-5" reads as 0 and the result is never negative.
    // "1F" gives 31, and "80000000" (2147483648) is held at 2147483647.
    const std::wstring text = L"0x" + trimString(field);
    const long long value = std::wcstoll(text.c_str(), nullptr, 16);
    if (value > INT_MAX)
        return INT_MAX;
    return static_cast<std::int32_t>(value);
}

} // namespace

CSetupEmapItem CSetupEmapItem::parse(const std::wstring& value)
{
    CSetupEmapItem item;
    std::vector<std::wstring> entries;
    splitString(value, L";", entries);
    if (entries.empty()) {
        item.valid = 0;
        return item;
    }
    // Entries may come in any order. Unknown keys and entries without a value are skipped, and a
    // repeated key replaces the earlier verdict.
    for (const std::wstring& entry : entries) {
        std::vector<std::wstring> pieces;
        splitString(trimString(entry), L":", pieces);
        if (pieces.size() < 2)
            continue;
        const std::wstring key = trimString(pieces[0]);
        const std::wstring text = trimString(pieces[1]);
        if (key == L"ch") {
            item.channelId = parseInt(text);
        } else if (key == L"cam") {
            // The targets follow the order of the line, where the range comes before the
            // direction.
            item.camRead = readNumbers(
                text, { &item.camX, &item.camY, &item.camRange, &item.camDirection, &item.camViewAngle });
        } else if (key == L"v0") {
            item.videoRead
                = readNumbers(text, { &item.videoX, &item.videoY, &item.videoWidth, &item.videoHeight });
        } else if (key == L"v1") {
            // "v1" is optional, so its flag records failure rather than success: without the entry
            // it stays false and the item can still be valid.
            item.video2Malformed
                = !readNumbers(text, { &item.videoX2, &item.videoY2, &item.videoWidth2, &item.videoHeight2 });
        }
    }
    item.valid = (item.channelId != -1 && item.camRead && item.videoRead && !item.video2Malformed) ? 1 : 0;
    return item;
}

std::unique_ptr<CSetupDeviceGroup> CSetupDeviceGroup::parse(const std::wstring& value)
{
    std::vector<std::wstring> fields;
    splitString(value, L":", fields);
    if (fields.size() < 3)
        return nullptr;
    const std::wstring layoutName = trimString(fields[1]);
    const Layout* layout = nullptr;
    for (const Layout& entry : kLayouts)
        if (layoutName == entry.name)
            layout = &entry;
    if (!layout)
        return nullptr;

    auto group = std::make_unique<CSetupDeviceGroup>();
    group->layoutCode = layout->code;
    group->name = trimString(fields[0]);
    std::vector<std::wstring> ids;
    splitString(fields[2], L",", ids);
    if (ids.empty() && fields[2].find(L',') == std::wstring::npos && !fields[2].empty())
        ids.push_back(fields[2]);
    for (const std::wstring& id : ids)
        group->memberIds.push_back(parseInt(id));
    if (fields.size() > 3) {
        group->emapImageId = parseHexId(fields[3]);
        group->hasEmap = true;
    }
    return group;
}

CSetupGroupMember CSetupDeviceGroup::member(int i) const
{
    // The index counts resolved members only. For ids 5,9,7 with no channel 9, index 1 gives the
    // device of id 7 with slot 2. The raw pointer is kept alive by memberDevices, so it should not
    // be held beyond the group or another resolve.
    if (i < 0 || static_cast<std::size_t>(i) >= memberDevices.size())
        return {};
    return { memberDevices[i].get(), memberSlots[i] };
}

void CSetupDeviceGroup::resolve(const MemberResolver& resolveMember)
{
    members.clear();
    memberSlots.clear();
    memberChannels.clear();
    memberDevices.clear();
    for (std::size_t n = 0; n < memberIds.size(); ++n) {
        std::shared_ptr<const CSetupDevice> device = resolveMember(memberIds[n]);
        // An entry is added even for an unknown id, so members stays aligned with memberIds; the
        // e-map pass below uses one index for both.
        members.push_back(device ? device->channelIndex : -1);
        if (device) {
            memberSlots.push_back(static_cast<std::int32_t>(n));
            memberChannels.push_back(device->channelIndex);
            // The move comes last because it empties device, which the lines above still read.
            memberDevices.push_back(std::move(device));
        }
    }
    emapItems.clear();
    for (std::size_t n = 0; n < members.size(); ++n) {
        if (members[n] == -1)
            continue;
        const auto pending = pendingEmapItems.find(memberIds[n]);
        if (pending == pendingEmapItems.end())
            continue;
        // The item is copied and stays in the map, so an id listed twice in the group gets its
        // item at both places.
        CSetupEmapItem item = pending->second;
        item.channel = members[n];
        item.order = static_cast<std::int32_t>(emapItems.size());
        item.valid = (item.camRead && item.videoRead && !item.video2Malformed) ? 1 : 0;
        emapItems.push_back(item);
        hasEmap = true;
    }
    pendingEmapItems.clear();
}
