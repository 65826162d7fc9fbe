/*
 * Turns short texts into channel specs: a string of kind letters becomes a channel list, and a
 * device type name makes one spec a single- or dual-sensor thermal camera. defaults() builds its
 * four cameras through channelsFromKinds(), so its group can name them by the ids handed out
 * there.
 */
#include "SimOptions.h"

#include <algorithm>
#include <iterator>

namespace sim {

const char* channelKindName(ChannelKind kind)
{
    switch (kind) {
    case ChannelKind::Video:
        return "video";
    case ChannelKind::Ptz:
        return "ptz";
    case ChannelKind::Thermal:
        return "thermal";
    case ChannelKind::DualThermal:
        return "dual-thermal";
    case ChannelKind::Mobile:
        return "mobile";
    }
    return "video";
}

bool setThermalType(ChannelSpec& spec, const std::string& type)
{
    static const char* const kSingle[] = { "XAR_160x120", "XAR_80x60" };
    static const char* const kDual[] = { "XAR_DUAL", "XAR_DUAL_80x60", "XAR_DUAL_80x60_PRIMARY",
        "XAR_DUAL_80x60_SECONDARY", "XAR_DUAL_160x120", "XAR_DUAL_160x120_PRIMARY", "XAR_DUAL_160x120_SECONDARY" };
    const auto named = [&](const auto& names) {
        return std::find(std::begin(names), std::end(names), type) != std::end(names);
    };
    // An unknown name returns before spec is touched, so a failed call leaves the old kind and
    // type in place.
    if (!named(kSingle) && !named(kDual))
        return false;
    spec.kind = named(kSingle) ? ChannelKind::Thermal : ChannelKind::DualThermal;
    spec.deviceType = type;
    return true;
}

bool hasSmallSensor(const ChannelSpec& spec)
{
    // An empty type counts as the large sensor; a name without a size, such as "XAR_DUAL", counts
    // as the small one.
    return !spec.deviceType.empty() && spec.deviceType.find("160x120") == std::string::npos;
}

std::vector<ChannelSpec> SimOptions::channelsFromKinds(const std::string& kinds)
{
    std::vector<ChannelSpec> out;
    for (char c : kinds) {
        ChannelSpec spec;
        // Ids follow the letters' order from 1: "vp" makes channel 1 a plain camera and channel 2
        // a PTZ one.
        spec.id = int(out.size()) + 1;
        switch (c) {
        case 'v':
            spec.kind = ChannelKind::Video;
            break;
        case 'p':
            spec.kind = ChannelKind::Ptz;
            break;
        case 't':
            spec.kind = ChannelKind::Thermal;
            break;
        case 'd':
            spec.kind = ChannelKind::DualThermal;
            break;
        case 'm':
            spec.kind = ChannelKind::Mobile;
            break;
        default:
            // One unknown letter drops the whole list: "vvx" gives the same empty result as an
            // empty string.
            return {};
        }
        out.push_back(spec);
    }
    return out;
}

SimOptions SimOptions::defaults()
{
    SimOptions o;
    o.channels = channelsFromKinds("vvvv");
    o.users = {{"admin", "1234", 1}, {"operator", "op-pass", 1}, {"viewer", "view", 2}};
    o.groups = {{"Lobby", "2x2", {1, 2, 3, 4}, 0x1a2f}};
    return o;
}

} // namespace sim
