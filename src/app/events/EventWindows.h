#pragma once
// What the live and playback pages call on the event tool windows, which the events subsystem
// (above the application) makes through the factories it plugs into AppModules. Without them
// the pages run without event windows. Records cross by value: a record never
// leaves a table as a pointer into its ring.
#include "server/MTEventItem.h"
#include "server/SearchResultPlay.h"

#include <functional>
#include <memory>
#include <optional>

class CFData;
class UIDialog;
class UIToolDialog;

// Implemented by the pages: a row was activated, the refresh button pressed.
class MTEventTableDelegate
{
public:
    virtual ~MTEventTableDelegate() = default;
    virtual void playEvent(const MTEventItem& record) = 0;
    virtual void refreshEvents(const std::optional<MTEventItem>& selected) = 0;
};

class MTEventToolDlgDelegate
{
public:
    virtual ~MTEventToolDlgDelegate() = default;
    // The close button: the page hides the window and lays itself out without it.
    virtual void eventToolClosed(UIToolDialog* toolWindow) = 0;
    // A motion-search result was chosen, or none any more (null).
    virtual void playSearchResult(const SearchResultPlay* result) = 0;
};

// The operations both pages use.
class EventToolWindow
{
public:
    virtual ~EventToolWindow() = default;
    virtual UIToolDialog* dialog() = 0;
    virtual void setDelegate(MTEventToolDlgDelegate* delegate) = 0;
    virtual void setTableDelegate(MTEventTableDelegate* delegate) = 0;
    // Loads "eventfilter-<name>.ini" (host + "-live" or "-play") and refilters.
    virtual void loadFilter(const std::wstring& name) = 0;
    virtual void resetFilter() = 0;
    virtual void refilter() = 0;
};

// The live page's window: the live table and the alarm button.
class LiveEventToolWindow : public EventToolWindow
{
public:
    virtual void clearEvents() = 0;
    // After connecting: the day's events up to `capacity` (EVENT_LIVE_MAX_COUNT), newest kept.
    virtual void reloadToday(int capacity) = 0;
    // Any thread (the event reader): copies the record; true when the rows changed. The rows
    // are refreshed by one job at most on the UI thread, however many records arrive.
    virtual bool addEvent(const MTEventItem& record) = 0;
    // UI thread: an alarm notice.
    virtual void onNewAlarm() = 0;
};

// The playback page's window: the store's records for a day, or the motion-search results.
class PlayEventToolWindow : public EventToolWindow
{
public:
    // records is the page's store (kept, not owned). showRefresh: the day shown is today.
    virtual void setEvents(CFData* records, const std::optional<MTEventItem>& select, bool showRefresh) = 0;
    virtual void setListMode(int mode) = 0;
    virtual int listMode() const = 0;
};

// EVENT_TABLE_WIDTH clamped, so rows, thumbnails and the docked window stay positive and bounded.
int clampedEventTableWidth(int eventTableWidth);
