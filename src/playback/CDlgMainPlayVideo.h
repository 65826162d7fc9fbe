#pragma once
// The playback page: the channel lists and the calendar at the left, the display (or the preview
// strip in its place) in the middle, the docked event window at the right, the bookmark list and
// the time belt at the bottom. Its flows change the day,
// the channels, the list mode and the group, keeping the display, the dispenser, the belt and
// the event cursors in step; none starts playing by itself.
#include "app/channels/MTVideoChannelGroupedList.h"
#include "app/events/EventWindows.h"
#include "app/shell/ShellHooks.h"
#include "playback/CDlgMainPlay.h"
#include "playback/MTTimebeltBookmarkList.h"
#include "playback/MTVideoPlayChannelList.h"
#include "playback/PlayVideoCalendarDataProvider.h"
#include "ui/pickers/UIWidgetCalendar.h"

#include <functional>
#include <memory>
#include <optional>

class UIWidgetButton;

class CDlgMainPlayVideo : public CDlgMainPlay,
                          public PlaybackPageOperations,
                          public UIWidgetCalendarDelegate,
                          public MTEventToolDlgDelegate,
                          public MTEventTableDelegate,
                          public MTVideoPlayChannelListDelegate,
                          public MTTimebeltBookmarkListDelegate
{
public:
    static constexpr int kIdPlainList = 150;
    static constexpr int kIdGroupedList = 151;
    static constexpr std::uint32_t kTimerToolShown = 99998;
    static constexpr std::uint32_t kTimerDebugCycle = 1;

    using EventWindowFactory = std::function<std::unique_ptr<PlayEventToolWindow>(UIDialog* owner)>;

    CDlgMainPlayVideo(QWidget* parentWindow, PlaybackExport exportCalls, EventWindowFactory eventWindows,
        std::function<unsigned()> random = {});
    ~CDlgMainPlayVideo() override;

    int OnCreate() override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void onWidgetClicked(UIWidget* widget) override;
    void onLayout(int width, int height) override;
    void onActivatePage() override;
    void onDeactivatePage() override;
    bool canLeavePage() override;
    PlaybackPageOperations* playbackOperations() override { return this; }
    virtual std::shared_ptr<MTTimebeltSlim> createTimebelt();
    static void applyTimebeltSettings(MTTimebeltSlim& belt);

    // PlaybackPageOperations
    void stopPlayback() override { CDlgMainPlay::stopPlayback(); }
    void resetForServer() override;
    void playChannelAt(std::int64_t utcSeconds, int channelId) override;
    void setPendingEvent(const MTEventItem& event) override;

    // Navigation
    void setDayRange(std::int64_t time);
    void resetLayout(bool animate);
    void setGroupedMode(bool grouped);
    void goToLatestRecord();
    // Channels (identifiers) or a group (kind 1) from a time at a zoom.
    struct Jump {
        int kind = 2;
        std::vector<int> identifiers;
        std::int64_t time = 0;
        float zoom = 10000.0f;
    };
    void goTo(const Jump& jump);
    // Waits, at most 100 pauses of 10 ms, while the belt fetches its spans.
    void waitForBeltLoad();
    // One tick of the debug cycle (timer 1 with DEBUG_MODE): a day, playing, one tile, its
    // preview and back, tile after tile.
    void runDebugCycle(std::int64_t now);

    // Preview: the plain list marks the previewed channel meanwhile.
    void enterPreview(int channel) override;
    void leavePreview() override;
    void onPreviewPlay(const preview_geometry::ZoomWindow& zoomRect) override;

    // Bookmarks
    void showBookmarkList(bool show) override;
    bool addBookmark(MTTimebeltBookmarkList* list) override;
    bool redefineBookmark(MTBookmarkItem* item) override;
    void openBookmark(MTTimebeltBookmarkList* list, MTBookmarkItem* item) override;

    // Events
    void showEventTool();
    // The title bar's search button: the motion search dialog, then the window's result list.
    void openSearchDialog();
    void hideEventTool();
    void reloadEvents(const std::optional<MTEventItem>& select);
    bool eventToolShown() const { return eventToolMarked; }

    // UIWidgetCalendarDelegate
    void onDateSelected(UIWidgetCalendar* calendar, std::int64_t date) override;
    void onTitleClicked(UIWidgetCalendar* calendar) override;
    // MTEventToolDlgDelegate
    void eventToolClosed(UIToolDialog* toolWindow) override;
    void playSearchResult(const SearchResultPlay* result) override;
    // MTEventTableDelegate
    void playEvent(const MTEventItem& record) override;
    void refreshEvents(const std::optional<MTEventItem>& selected) override { reloadEvents(selected); }
    // The display's hover: the plain list's row, or the grouped list's member.
    void onChannelHovered(int channel) override;
    void onGroupMemberHovered(int group, int member) override;
    // MTVideoPlayChannelListDelegate
    void selectionChanged(MTVideoPlayChannelList* list) override;
    bool hasSecondView(int) override { return false; }
    // The grouped list's choice.
    void onGroupSelected(bool asEmap, int group, int member);
    // CVideoDisplayCtrlDelegate
    void onTileClicked(int position) override;

    std::shared_ptr<MTVideoPlayChannelList> plainList;
    std::shared_ptr<MTVideoChannelGroupedList> groupedList;
    std::shared_ptr<UIWidgetCalendar> calendar;
    std::shared_ptr<MTTimebeltBookmarkList> bookmarkList;
    std::shared_ptr<UIWidgetButton> plainListButton, groupedListButton;
    std::unique_ptr<PlayEventToolWindow> eventTool;
    bool eventToolMarked = false;
    // The result the belt and the tiles mark; none outside result mode.
    std::optional<SearchResultPlay> searchResult;
    // The chosen result as the belt highlights it (on its channel's row).
    MTEventItem searchHighlight {};
    // Opens the motion search (hidden without a search module).
    std::shared_ptr<UIWidgetButton> eventSearchButton;
    PlayVideoCalendarDataProvider calendarProvider;
    std::optional<MTEventItem> pendingEvent;
    std::optional<MTEventItem> eventToSelect;
    // Day loads posted and finished (for waiting in tests).
    int dayLoadsStarted = 0, dayLoadsShown = 0;
    // The day load whose reply is wanted: a reply of an earlier one (another day, another
    // server) is dropped.
    std::uint64_t dayLoadWanted = 0;
    // The belt's row grows upwards by its drag; the docked event window gives up that height.
    UIDialogLayoutAdjustHandle* timebeltHandle = nullptr;
    // One pause of the belt waits (tests replace it).
    std::function<void()> beltWaitPause;
    bool debugCycleOn = false;
    int debugStep = 0;
    std::int64_t debugNextTime = 0;
    int debugTile = 0;

protected:
    void onTimer(std::uint32_t id) override;

private:
    // The lists' calls, apart from the display's calls of the same names.
    struct PlainListHover : MTVideoChannelListDelegate {
        CDlgMainPlayVideo* page;
        explicit PlainListHover(CDlgMainPlayVideo* p) : page(p) { }
        void onChannelHovered(int channel) override;
    };
    struct GroupedListCalls : MTVideoChannelGroupedListDelegate {
        CDlgMainPlayVideo* page;
        explicit GroupedListCalls(CDlgMainPlayVideo* p) : page(p) { }
        void onGroupSelected(bool asEmap, int group, int member) override { page->onGroupSelected(asEmap, group, member); }
        void onGroupMemberHovered(int group, int member) override;
    };
    PlainListHover m_plainListHover { this };
    GroupedListCalls m_groupedListCalls { this };

    void applyChannelsToBelt(std::int64_t cursor, bool keepView);
    // The plain list's highlighted channel, its preview mark cleared.
    void highlightPlainRow(int channel);
    // What the page shows, as a bookmark; false when nothing is selected.
    bool fillBookmark(MTBookmarkItem& item) const;
    void relayPage();
    EventWindowFactory m_eventWindows;
};
