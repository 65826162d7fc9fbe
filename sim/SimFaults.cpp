/*
 * Keeps a table of misbehaviours keyed by request code and hands them out as requests come in. A
 * knob is set directly or from a text, and take() spends it while peek() only looks. A mutex
 * guards the table, so knobs may change on one thread while others serve requests.
 */
#include "SimFaults.h"

#include <cstdlib>

namespace sim {
namespace {

struct Named {
    Fault fault;
    const char* name;
};
// Serves both directions of the name lookup; a fault without a row here reads as "none" and cannot
// be set by text.
const Named kNames[] = {
    {Fault::None, "none"},
    {Fault::Refuse, "refuse"},
    {Fault::Stall, "stall"},
    {Fault::CloseMidRecord, "close-mid-record"},
    {Fault::BadTrailer, "bad-trailer"},
    {Fault::Oversized, "oversized"},
    {Fault::EndlessList, "endless"},
    {Fault::ChannelOutOfRange, "channel-out-of-range"},
    {Fault::Trickle, "trickle"},
    {Fault::Edge, "edge"},
};

} // namespace

const char* faultName(Fault fault)
{
    for (const Named& n : kNames)
        if (n.fault == fault)
            return n.name;
    return "none";
}

std::optional<Fault> faultFromName(const std::string& name)
{
    for (const Named& n : kNames)
        if (name == n.name)
            return n.fault;
    return std::nullopt;
}

void SimFaults::set(int code, Fault fault, int times)
{
    std::lock_guard lock(m_mutex);
    // None removes only this code's own knob; one set for any code then applies to it again.
    if (fault == Fault::None)
        m_knobs.erase(code);
    else
        m_knobs[code] = Knob{fault, times};
}

void SimFaults::clear()
{
    std::lock_guard lock(m_mutex);
    m_knobs.clear();
}

Fault SimFaults::peek(int code) const
{
    std::lock_guard lock(m_mutex);
    // The code's own knob comes first, and the one for any code is the fallback.
    for (int key : {code, kAnyCode}) {
        auto it = m_knobs.find(key);
        if (it != m_knobs.end())
            return it->second.fault;
    }
    return Fault::None;
}

Fault SimFaults::take(int code)
{
    std::lock_guard lock(m_mutex);
    for (int key : {code, kAnyCode}) {
        auto it = m_knobs.find(key);
        if (it == m_knobs.end())
            continue;
        Fault f = it->second.fault;
        // Only positive counts run down: a knob set for 2 requests is erased on the second take.
        // The fault was copied above because erasing ends the entry.
        if (it->second.times > 0 && --it->second.times == 0)
            m_knobs.erase(it);
        return f;
    }
    return Fault::None;
}

bool SimFaults::parse(const std::string& spec)
{
    std::size_t a = spec.find(':');
    if (a == std::string::npos)
        return false;
    std::string codeText = spec.substr(0, a);
    std::size_t b = spec.find(':', a + 1);
    std::string name = spec.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    // Without TIMES the knob stays until cleared. atoi gives 0 for text that is no number, which
    // the check below refuses.
    int times = b == std::string::npos ? -1 : std::atoi(spec.c_str() + b + 1);
    auto fault = faultFromName(name);
    if (!fault || (b != std::string::npos && times <= 0))
        return false;
    int code = kAnyCode;
    if (codeText != "any") {
        char* end = nullptr;
        long v = std::strtol(codeText.c_str(), &end, 10);
        if (codeText.empty() || *end != 0 || v < 0 || v > 255)
            return false;
        code = int(v);
    }
    set(code, *fault, times);
    return true;
}

} // namespace sim
