#pragma once
// The media plane's knobs from outside the process: channel formats on the command line
// ("--format") and the commands of "--control" that stall, drop, blank or re-format a channel's
// live streams and set the marks its packets carry.
#include "SimOptions.h"
#include "media/MediaServer.h"

#include <string>
#include <vector>

namespace sim
{

// "CH|all:CODEC:WxH[:AUDIO]": CH a channel id (1-based); CODEC mpeg4, h264 or hevc; AUDIO none,
// mulaw, alaw or aac. A size with a resolution code travels as that code, others with the
// picture size. Fills `formats` (per channel index, `channels` of them); false when unreadable.
bool applyFormatSpec(const std::string& spec, int channels, std::vector<ChannelFormat>& formats);
bool parseFormat(const std::string& text, ChannelFormat& format);
// "CH:SECOND:CODEC:WxH[:AUDIO]": channel id CH's recordings take the format from SECOND on, a UTC
// second or "-N", N seconds before the server's start. False when unreadable.
bool parseRecordChange(const std::string& spec, SimOptions::RecordChange& change);
// Sets one change on the media server (a relative second counts back from `startUtc`).
bool applyRecordChange(MediaServer& media, const SimOptions::RecordChange& change, std::int64_t startUtc,
    std::string* error = nullptr);

// One "--control" line of the media commands:
//   stall CH MS | drop CH clean|mid|oversized | video-lost CH on|off | audio-stopped CH on|off |
//   format CH CODEC:WxH[:AUDIO] | marks CH PRESET ROTATION FLAGS TILESTATE |
//   record-change CH SECOND CODEC:WxH[:AUDIO] (SECOND as in parseRecordChange)
// CH is a channel id. Returns the reply ("ok" or why not); empty when the verb is none of these.
std::string runMediaCommand(MediaServer& media, const std::string& line, std::int64_t startUtc = 0);

} // namespace sim
