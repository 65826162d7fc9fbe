#pragma once
// What the shell needs from subsystems above it (playback, events, export). They implement these
// and register them in main.cpp; until one is registered the shell runs without it: no playback
// page, no search running, nothing to empty at exit.
#include <cstdint>
#include <functional>
#include <memory>

class CDlgMain;
class MTEventItem;

// The operations the shell calls on the playback page.
class PlaybackPageOperations
{
public:
    virtual ~PlaybackPageOperations() = default;
    virtual void stopPlayback() = 0;
    // The server changed: forget what was shown for the old one.
    virtual void resetForServer() = 0;
    // Plays one channel (an identifier: index, plus 1000 for its second view) from a UTC second.
    virtual void playChannelAt(std::int64_t utcSeconds, int channelId) = 0;
    // An event picked on the live page, opened once the page is shown.
    virtual void setPendingEvent(const MTEventItem& event) = 0;
};

// The motion search engine as the shell sees it.
class AppSearchEngine
{
public:
    virtual ~AppSearchEngine() = default;
    // True while any of its workers runs a job.
    virtual bool isBusy() const = 0;
    // 0 to 100 for the running search (the status line shows it).
    virtual int progressPercent() const = 0;
    // Stops the workers; called once, in the exit step.
    virtual void shutdown() = 0;
};

// A calendar data provider of a playback view and the search session store: owned by the
// application context, made by their subsystems.
class AppCalendarProvider
{
public:
    virtual ~AppCalendarProvider() = default;
};

class AppSearchSessionStore
{
public:
    virtual ~AppSearchSessionStore() = default;
    // The server changed: the sessions are read again at their next use.
    virtual void markForReload() = 0;
};

struct ShellHooks {
    // playVideoDialogType is the setup's PLAY_VIDEO_DIALOG_TYPE (1: the thermal page); the page is
    // created hidden with the live window as its parent.
    std::function<std::unique_ptr<CDlgMain>(int playVideoDialogType, CDlgMain* liveWindow)>
        playbackPageFactory;
    // Empties the video and image export centres at exit.
    std::function<void()> exportExitStep;
    // Made when the application context is first used.
    std::function<std::unique_ptr<AppSearchEngine>()> searchEngineFactory;
    std::function<std::unique_ptr<AppCalendarProvider>(int index)> calendarProviderFactory;
    std::function<std::unique_ptr<AppSearchSessionStore>()> searchSessionStoreFactory;
};

// The process's hooks, filled by main.cpp before the application starts.
ShellHooks& shellHooks();
