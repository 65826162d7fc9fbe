#pragma once
// What the shell calls on the subsystems above it (playback, the motion search). They plug in
// through AppModules (app/AppModules.h); without them the shell runs with no playback page and
// no search running.
#include <cstdint>
#include <memory>

class CDlgMain;
struct MTEventItem;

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
