#pragma once
// Device groups of the server's setup text (ADD_GROUP "name : layout : ids [: e-map image id]")
// and the e-map items that follow a group (ADD_GROUP_EMAP_ITEM "ch:3;cam:x,y,range,dir,angle;
// v0:x,y,w,h[;v1:x,y,w,h]"). A group names its members by channel id; they are turned into
// channel indexes once the whole text is read and the channel table is sorted, so the members
// are right whatever order the lines come in.
#include "server/CSetupShared.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CFData;
class CSetupDevice;

class CSetupEmapItem
{
public:
    // Always an item; one whose entries are missing or malformed is not valid.
    static CSetupEmapItem parse(const std::wstring& value);

    float camX = 0.0f;
    float camY = 0.0f;
    float camDirection = 0.0f; // degrees from the x axis towards the (downward) y axis
    float camRange = 0.0f; // fraction of the picture's width
    float camViewAngle = 0.0f; // degrees
    float videoX = 0.0f;
    float videoY = 0.0f;
    float videoWidth = 0.0f;
    float videoHeight = 0.0f;
    float videoX2 = 0.0f;
    float videoY2 = 0.0f;
    float videoWidth2 = 0.0f;
    float videoHeight2 = 0.0f;
    // The e-map painting fits the video window's height to the stream's aspect once; it keeps
    // the fitted height here because the rest of the published item never changes.
    CSetupShared<std::uint8_t> aspectFixPending { 1 };
    CSetupShared<float> fittedVideoHeight { 0.0f };
    std::int32_t channel = -1; // channel index; -1 when the channel id names no channel
    std::int32_t order = -1; // index in the group's emapItems
    std::uint8_t valid = 1;

    // As read from the line: "ch" (-1 without one) and whether the last "cam", "v0" and "v1"
    // entries held their numbers; resolving sets valid from these.
    std::int32_t channelId = -1;
    bool camRead = false;
    bool videoRead = false;
    bool video2Malformed = false;
};

struct CSetupGroupMember {
    const CSetupDevice* device = nullptr;
    std::int32_t slot = -1;
};

class CSetupDeviceGroup
{
public:
    // Null (without a message) for fewer than three fields or a layout name not in the table.
    static std::unique_ptr<CSetupDeviceGroup> parse(const std::wstring& value);

    // The i-th member that names a channel, with its place in the line's member list;
    // {null, -1} out of range.
    CSetupGroupMember member(int i) const;

    // After the last line: members by channel index through resolveMember (a channel id to its
    // device, or null), then the e-map items in member order.
    using MemberResolver = std::function<std::shared_ptr<const CSetupDevice>(std::int32_t channelId)>;
    void resolve(const MemberResolver& resolveMember);

    std::int32_t layoutCode = 0;
    std::wstring name;
    std::int32_t groupIndex = -1;
    std::int32_t emapImageId = 0;
    // The e-map picture's bytes ("EmapData"), fetched after login; null until then.
    std::shared_ptr<const CFData> emapImage;
    std::vector<std::int32_t> members; // channel index per member of the line, -1 when not found
    bool hasEmap = false;
    std::vector<CSetupEmapItem> emapItems;
    // Items read so far by channel id; emptied by resolve().
    std::map<std::int32_t, CSetupEmapItem> pendingEmapItems;
    std::vector<std::int32_t> memberSlots;
    std::vector<std::int32_t> memberChannels;
    std::vector<std::int32_t> memberIds; // channel ids as the line gives them
    std::vector<std::shared_ptr<const CSetupDevice>> memberDevices; // parallel to memberChannels
};
