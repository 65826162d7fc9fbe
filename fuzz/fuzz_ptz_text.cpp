// What the PTZ session reads from a hostile server: the 8-byte reply record (its text length and
// the holder of a refused opening), then the UTF-16 text after it, taken as the preset list
// (request 201, "number TAB title" pairs) or as the preset and tour text (request 208, "P1:Gate",
// "EY", "S5", "F10", "T1/10" lines) as the low bit of the record's first byte says. The presets and
// tour of a preset text, written as the server keeps them, must read back the same.
#include "FuzzSupport.h"
#include "../tests/events/EventTestSupport.h"

#include "core/CFStringUtil.h"
#include "ptz/PTZCommand.h"
#include "ptz/PTZPresetMngr.h"
#include "ptz/PTZSession.h"
#include "server/CSetupData.h"

#include <cstring>
#include <string_view>

namespace
{

// The preset and tour text a server sends for what it keeps.
std::wstring serverText(const PTZPresetMngr& m)
{
    std::wstring text;
    for (const PTZPreset& p : m.presets())
        text += formatString(L"P%d:", p.number) + p.title + L"\n";
    if (const PTZTour* tour = m.tour()) {
        text += tour->enabled ? L"EY\n" : L"EN\n";
        text += formatString(L"S%d\nF%d\n", tour->sValue, tour->fValue);
        for (const PTZTourStep& s : tour->steps)
            text += formatString(L"T%d/%d\n", int(s.presetNumber), int(s.seconds));
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratchFolder();
    fuzz::silenceMessageBoxes();
    eventtest::publishSetup(4);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < sizeof(PTZReply) || size > sizeof(PTZReply) + kPtzMaxTextBytes)
        return 0;
    PTZReply reply;
    std::memcpy(reply.bytes, data, sizeof reply.bytes);
    if (const auto setup = CSetupData::current())
        (void)PTZSession::occupiedMessage(PTZSession::holderName(reply, *setup));
    // The session reads as many bytes as the record says, never more than the bound.
    const int length = reply.value();
    const std::size_t available = size - sizeof(PTZReply);
    const std::size_t taken = length > 0 ? std::min<std::size_t>(std::size_t(length), available) : 0;
    const std::wstring text
        = ptzTextFromBytes(std::string_view(reinterpret_cast<const char*>(data) + sizeof(PTZReply), taken));

    PTZPresetMngr m;
    if (data[0] & 1)
        m.parsePresetList(text);
    else
        m.parseText(text);
    for (const PTZPreset& p : m.presets())
        fuzz::require(m.positionOf(p.number) >= 0 && m.findPreset(p.number) != nullptr, "every preset is found");
    if (PTZTour* tour = m.tour()) {
        (void)tour->toLine();
        fuzz::require(tour->describe() == tour->description, "the tour keeps its description");
    }

    // As the server keeps and sends them again: the same presets and tour. (A list's titles may
    // hold line breaks, which only the list form carries.)
    if (data[0] & 1)
        return 0;
    PTZPresetMngr again;
    again.parseText(serverText(m));
    fuzz::require(again.presets() == m.presets(), "presets read back");
    fuzz::require((again.tour() != nullptr) == (m.tour() != nullptr), "tour reads back");
    if (m.tour()) {
        fuzz::require(again.tour()->steps == m.tour()->steps && again.tour()->enabled == m.tour()->enabled
                && again.tour()->sValue == m.tour()->sValue && again.tour()->fValue == m.tour()->fValue,
            "tour steps read back");
    }
    return 0;
}
