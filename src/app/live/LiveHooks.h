#pragma once
// What the live page calls on the libraries above it (the PTZ control) and on the channel lists.
// PTZ plugs in through AppModules (app/AppModules.h; tests plug in fakes); the page runs
// without it. The channel lists are the page's own.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

struct MTEventItem;
class CVideoDisplayCtrl;
class UIWidgetConstraintsReady;
class QWidget;
class QRect;

// A tool window docked at the right of the display (the PTZ control).
class LiveToolWindow
{
public:
    virtual ~LiveToolWindow() = default;
    virtual void showDocked(const QRect& area) = 0;
    virtual void hide() = 0;
    virtual bool isShown() const = 0;
    // The unscaled width the page reserves for it while it is shown docked.
    virtual int dockedWidth() const = 0;
};

// The PTZ tool window (the PTZ library).
class LivePtzTool : public LiveToolWindow
{
public:
    // The session's channel, the preset table's manager; false when the channel has no PTZ.
    virtual bool openChannel(int channel) = 0;
    // Whether the preset table touched the display's preset labels (they are freed then).
    virtual bool presetsTouched() const = 0;
    virtual void loadPresets() = 0; // after a connection's setup is loaded
    virtual void clearPresets() = 0; // at window destruction
};

// The channel lists of the left column (plain and grouped).
class LiveChannelLists
{
public:
    virtual ~LiveChannelLists() = default;
    virtual std::shared_ptr<UIWidgetConstraintsReady> plainList() = 0;
    virtual std::shared_ptr<UIWidgetConstraintsReady> groupedList() = 0;
    virtual void reloadChannels() = 0;
    virtual void setLayoutPage(int layout, int pageStart, bool animated) = 0;
    virtual void setSingleChannel(int slot) = 0; // -1: none
    // A channel's state changed: repaint the rows and cells that show it.
    virtual void refreshChannel(int channel) = 0;
    virtual void resetGroupSelection() = 0;
    // The grouped list's current group and member (-1 when none).
    virtual int currentGroup() const = 0;
    virtual int currentMember() const = 0;
    virtual bool currentGroupAsEmap() const = 0;
    virtual void selectGroup(int group, int member) = 0;
    virtual void highlightChannel(int channel) = 0;
    virtual void highlightGroupMember(int group, int member) = 0;
    // Page-step in grouped mode: select the group d away, wrapping.
    virtual void stepGroup(int d) = 0;
};

// The page's side of the lists: what the lists report.
class LiveChannelListEvents
{
public:
    virtual ~LiveChannelListEvents() = default;
    virtual void onPageSelected(int layout, int pageStart) = 0;
    virtual void onChannelToggled(int slot) = 0;
    virtual void onChannelHovered(int channel) = 0;
    virtual void onGroupSelected(bool asEmap, int group, int member) = 0;
    virtual void onGroupMemberHovered(int group, int member) = 0;
};

// The live alarm switches: set at connect from SHOW_EVENT_LIST_ON_EVENT and
// ALARM_ENABLE_PC_SOUND; the page and the alarm read them, the thermal setup dialog may clear them.
struct LiveAlarmSwitches {
    static std::atomic<bool> showEventListOnEvent;
    static std::atomic<bool> playAlarmSound;
};
