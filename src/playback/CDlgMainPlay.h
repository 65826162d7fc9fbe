#pragma once
// The playback page's base: the dispenser with its clock, the display (playback mode), the
// preview strip that takes the display's place, the time belt and the day's event store. It answers the belt's calls and moves the belt's cursor with
// the play clock (timer 100), jumping over the gaps between recordings. CDlgMainPlayVideo
// builds the widget tree on it.
#include "app/shell/CDlgMain.h"
#include "playback/CVideoPreviewCtrl.h"
#include "playback/MTEventData.h"
#include "playback/MTTimebelt.h"
#include "playback/PlaybackExport.h"
#include "video/display/CVideoDisplayCtrl.h"
#include "video/display/DisplayNeighbours.h"
#include "video/stream/CPlaybackSpanLists.h"
#include "video/stream/CVideoDispenser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class MTTimebeltSlim;
class UIWidgetContainer;
class UIWidgetHStack;
class UIWidgetVStack;

class CDlgMainPlay : public CDlgMain,
                     public MTTimebeltDelegate,
                     public CVideoDisplayCtrlDelegate,
                     public CVideoPreviewCtrlDelegate,
                     public DisplayEventStore
{
public:
    static constexpr std::uint32_t kTimerPlayClock = 100;
    static constexpr std::uint32_t kTimerResumeAfterPreview = 101;
    static constexpr int kIdDisplay = 300;
    static constexpr int kIdPreview = 301;

    // random: the dispenser's start-order generator (tests inject theirs; empty seeds with the time).
    CDlgMainPlay(QWidget* parentWindow, PlaybackExport exportCalls, std::function<unsigned()> random = {});
    ~CDlgMainPlay() override;
    // The preview's worker and the display's render pass call into the page; idempotent.
    void detachWorkers() override;

    int OnCreate() override;
    bool PreTranslateMessage(QObject* target, QEvent* event) override;
    void onWidgetClicked(UIWidget* widget) override;
    void onBeginLayout() override;
    void onLayout(int width, int height) override;
    void onDeactivatePage() override;
    CVideoDisplayCtrl* pageDisplay() override { return displayCtrl.get(); }

    virtual void enterPreview(int channel);
    virtual void leavePreview();
    void stopPlayback();
    void togglePlayPause();
    void stepSeconds(int seconds);

    // MTTimebeltDelegate
    void seekTo(std::int64_t time) override;
    void playFrom(std::int64_t time) override;
    void setPlayPosition(std::int64_t time) override;
    void pausePlayback() override;
    void resumePlayback(std::int64_t cursor) override;
    void stopStreams() override;
    void stepFrame() override;
    void setSlowMode(bool on) override;
    void setPlaySpeed(float speed) override;
    void closePreview() override;
    void showPreviousPreview() override;
    void showNextPreview() override;
    void setPreviewLayout(std::int32_t interval, std::int32_t count, std::int64_t centre) override;
    void exportImage() override;
    void exportVideo(std::int64_t start, std::int64_t end) override;
    void redrawHost() override;
    void showBookmarkList(bool) override { }
    bool queryTimebeltRangeInfo(TimebeltSpanPool& pool, const std::vector<std::int32_t>& channels,
        std::int64_t dayStart, std::int32_t secondsBefore, std::int32_t secondsAfter, TimebeltSpanBlocks& out,
        const std::atomic<bool>& stop) override;

    // CVideoPreviewCtrlDelegate
    void onPreviewPlay(const preview_geometry::ZoomWindow& zoomRect) override;
    int aspectRatioMode() override;
    void serverEndpoint(int index, std::string& host, int& port, int& sessionIndex) override;

    // CVideoDisplayCtrlDelegate
    void onTileClicked(int position) override;
    void onTileAction(int channel, int action) override;

    // DisplayEventStore: the tiles' copies of the active events, refreshed from the cursors.
    Entry* entryOf(int channel) override;

    // The day's reply, on the UI thread; the tiles keep reading copies meanwhile.
    void adoptDayEvents(const CFData& reply);
    // The belt's period of the selected speed.
    int clockPeriodMs() const;
    // One tick of the play clock (timer 100).
    void clockTick();

    // Audio steps on the display (each acts only while a channel has sound).
    void muteAudio();
    void suspendAudio();
    void resumeAudio();

    CVideoDispenser dispenser;
    CPlaybackSpanLists spanLists;
    PlaybackExport exportCalls;
    std::shared_ptr<CVideoDisplayCtrl> displayCtrl;
    std::shared_ptr<CVideoPreviewCtrl> previewCtrl;
    std::shared_ptr<UIWidgetVStack> rootStack;
    std::shared_ptr<UIWidgetHStack> upperRow;
    std::shared_ptr<UIWidgetVStack> leftColumn;
    std::shared_ptr<UIWidgetContainer> videoArea;
    std::shared_ptr<UIWidgetHStack> bottomRow;
    std::shared_ptr<UIWidgetContainer> eventPanel;
    std::shared_ptr<MTTimebeltSlim> timebelt;
    bool groupedMode = false;
    const CSetupDeviceGroup* currentGroup = nullptr;
    int division = 2, pageIndex = 0;
    int savedDivision = 2, savedPageIndex = 0;
    std::vector<int> groupChannels;
    std::vector<int> emptyCompanion;
    const std::vector<int>* channels = &groupChannels;
    const std::vector<int>* channelData = &emptyCompanion;
    std::int64_t dayStart = 0, dayEnd = 0;
    MTEventData eventData;
    // The last clock second handed to the belt (one per process, as the clock is).
    static std::int64_t lastClockTime;

protected:
    void onTimer(std::uint32_t id) override;
    // The channel the page shows alone or at its page index, -1 when none.
    int channelAtPageIndex() const;

    // The page's calls into the preview strip (CDlgMainPlayPreviewCalls.cpp).
    void previewStopAndWait();
    void previewStep(int direction);
    // The strip in the display's place, or the display back in the strip's.
    void previewShow(bool shown);
    void previewReset();
    void previewCentreOn(std::int64_t time);
    // The same channel, interval and count from another first time.
    void previewRelayout(std::int64_t first);
    void previewToggleSingle();
    void previewClearPictures();

private:
    std::mutex m_eventLock; // the cursors' map and the tiles' entries
    std::map<int, std::unique_ptr<Entry>> m_entries;
    static bool s_playFromRunning;
};
