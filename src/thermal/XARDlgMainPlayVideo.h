#pragma once
// The playback page of installations with thermal cameras: the ordinary page with the thermal
// time belt, a graph mark in the channel list on the one thermal channel whose temperatures the
// belt shows, and a belt area that drags taller.
#include "app/AppModules.h"
#include "playback/CDlgMainPlayVideo.h"
#include "playback/PlaybackExport.h"

class XARDlgMainPlayVideo : public CDlgMainPlayVideo
{
public:
    using CDlgMainPlayVideo::CDlgMainPlayVideo;

    std::shared_ptr<MTTimebeltSlim> createTimebelt() override;
    int OnCreate() override;
    bool OnInitDialog() override;
    // A thermal channel carries the list's graph mark.
    bool canMarkChannel(int channel);
    bool hasSecondView(int channel) override { return canMarkChannel(channel); }
};

// The page factory slot: the thermal page for PLAY_VIDEO_DIALOG_TYPE 1; other types go to the
// factory already in the slot (call after installPlayback).
void installThermalPlayback(AppModules& modules, PlaybackExport exportCalls);
