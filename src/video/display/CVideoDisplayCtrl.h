#pragma once
// The tiled video display of the live and playback pages. Feeders push packets into the tiles
// from their own threads; each tile decodes on its own thread; one render thread paints the view
// into a back buffer under the control's lock and asks the UI thread to present it. The host
// drives layouts and groups and learns of the user's actions through the delegate.
#include "platform/CriticalSection.h"
#include "ui/UIWidget.h"
#include "video/display/CD2DBitmapPool.h"
#include "video/display/CVideoDisplayRenderer.h"
#include "video/display/VideoDisplayItem.h"
#include "video/display/VideoDsplAudioItem.h"
#include "video/stream/VideoStreamSink.h"

#include <QImage>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

class CFThreadSync;
class CSetupData;
class CSetupDeviceGroup;
class CSetupEmapItem;
class MTData;

class CVideoDisplayCtrlDelegate
{
public:
    virtual ~CVideoDisplayCtrlDelegate() = default;
    virtual void onTileClicked(int position) { (void)position; }
    virtual void onFullFrameRequested(int channel) { (void)channel; }
    virtual void onTileAction(int channel, int action) { (void)channel, (void)action; }
    virtual void onChannelHovered(int channel) { (void)channel; }
    virtual void onGroupMemberHovered(int group, int member) { (void)group, (void)member; }
};

// One entry of the tile context menu.
struct DisplayMenuEntry {
    int id;
    const char* icon;
    const char* textKey;
};
// Entries of menu kind 2 (live), 3 (live, key frames only) and 5 (playback).
std::vector<DisplayMenuEntry> displayMenuEntries(int kind, bool audioOn, bool ptzEntry);

// Input rules as numbers.
namespace display_input
{
// A release less than 10 pixels from the press on both axes is a click.
bool isClick(int downX, int downY, int upX, int upY);
// The button (1 to 4) under a point of a tile's column, 0 when none. Lengths in pixels.
int hitTestButtons(const std::vector<int>& rows, float tileRight, float tileTop, float scale, int x, int y);
} // namespace display_input

class CVideoDisplayCtrl : public UIWidget, public VideoDisplayItemOwner, public VideoStreamSink
{
public:
    static constexpr int kMapSize = 1024;
    static constexpr std::uint32_t kMsgPresent = platform::kMsgUser + 1102;
    static constexpr std::uint32_t kMsgDeviceLost = platform::kMsgUser + 1103;

    CVideoDisplayCtrl();
    ~CVideoDisplayCtrl() override;

    // Window creation: back buffer, renderer resources and bitmap pool for the client size.
    bool createWindow(QWidget* parentWindow, int id) override;
    bool create(
        QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height) override;
    bool createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
        const UIConstraint& width, const UIConstraint& height) override;

    // mode 0 live, 1 playback: one tile per channel of the current setup.
    void init(int mode);
    void setChannelOrder(const std::vector<int>& order);
    void showAllChannels(int layout, int first);
    void showGroup(bool asEmap, int group, int member);
    void setLayout(int layout, int first, bool animate, int featured);
    void highlightChannel(int channel);
    // Feeding threads. A null packet: the channel has no video / stop audio.
    void pushVideoFrame(int channel, const MTData* packet) override;
    void pushAudioFrame(const MTData* packet) override;
    // VideoStreamSink: what the stream sources ask of the tiles (CVideoDisplayCtrlSink.cpp).
    int soundChannel() const override { return audioChannel.load(); }
    bool soundPaused() const override { return audioPaused.load(); }
    void turnSoundOff() override { audioOff(); }
    bool tileVisible(int channel) const override;
    int displayLayout() const override;
    void setTileFormat(int channel, int codecId, int width, int height) override;
    void setTileAnalyzer(int channel, std::shared_ptr<MTVideoAnalyzer> analyzer) override;
    void setTileHasVideo(int channel, bool hasVideo) override;
    void releaseTileDecoder(int channel) override;
    void flushTileDecoder(int channel) override;
    void clearAllTiles();
    void resizeToClient();
    bool saveSingleTileImage(const std::wstring& path, std::int64_t* time, int* milliseconds);
    // The host's aspect choice: under the lock, kept in the profile, full redraw.
    void setAspectRatioMode(int mode);
    // The motion-search region shown over its channel's tile (none: nothing); under the lock,
    // so a pass never draws half of an old overlay and half of a new one. The shape is copied.
    void setSearchOverlay(std::optional<DisplaySearchOverlay> overlay);
    // The PTZ tool renamed presets: titles are made again at their next use.
    void freePresetTitles();
    // Asks the render thread for a full pass; returns the request's number for drawnRequest().
    std::uint64_t requestRedraw();
    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;
    void onMouseWheel(int flags, int delta, QPoint point) override;

    // Mouse handling (client pixels); the Qt events end here.
    void handleMouseMove(QPoint p);
    void handleLButtonDown(QPoint p);
    void handleLButtonUp(QPoint p);
    void handleRButtonUp(QPoint p);
    void handleWheel(int delta, QPoint p);
    // What the context menu's choice does (the menu itself runs modally in handleRButtonUp).
    void applyMenuChoice(int id);
    int menuKind() const;

    // A copy of what the last pass presented.
    QImage presentedImage() const;
    // The last redraw request a finished pass began after (tests wait on it).
    std::uint64_t drawnRequest() const { return m_drawnRequest.load(); }

    // VideoDisplayItemOwner
    CD2DBitmapPool* bitmapPool() override { return m_bitmapPool.get(); }
    void requestPartialRedraw() override;
    bool showFps() const override { return m_showFps; }

    // Fields shared with the feeders and the hosts.
    CVideoDisplayRenderer renderer;
    DisplayViewState viewState;
    std::atomic<bool> redrawAll { false };
    VideoDisplayItem* selectedTile = nullptr;
    std::atomic<bool>& iFrameOnlyLive = viewState.iFrameOnlyLive;
    std::atomic<bool>& fullFrameActive = viewState.fullFrameActive;
    std::atomic<int>& hoverCode = viewState.hoverCode;
    int pressedCode = -1;
    std::atomic<int>& audioChannel = viewState.audioChannel;
    std::atomic<int> audioSkip { 0 };
    std::atomic<int>& ptzOpenChannel = viewState.ptzOpenChannel;
    std::atomic<bool>& audioAllowed = viewState.audioAllowed;
    std::atomic<bool> forceD2DReset { false };
    int lastClientWidth = 0, lastClientHeight = 0;
    CVideoDisplayRenderer::Tiles tiles;
    const int* currentMap = nullptr;
    std::array<int, kMapSize> channelMap;
    std::array<int, kMapSize> groupMap;
    bool groupMode = false, emapMode = false;
    int groupIndex = -1;
    int shownMember = -1;
    int hoveredChannel = -1, hoveredMember = -1;
    std::atomic<bool> hidden { false };
    std::int64_t clickTimerStartUs = 0;
    QPoint mouseDownPoint;
    bool emapPanning = false;
    QPoint emapPanLast;
    std::atomic<bool> audioPaused { false };
    std::atomic<bool> decodeSizesDirty { false };
    platform::CriticalSection lock;
    std::atomic<bool> layoutBusy { true };
    std::atomic<bool> d2dResetPending { false };
    CVideoDisplayCtrlDelegate* delegate = nullptr;
    std::unique_ptr<VideoDsplAudioItem> audioItem;
    float dpi = 1.0f; // desktop DPI / 96

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void onTimer(std::uint32_t id) override;
    platform::LParam onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam) override;

private:
    bool startRenderResources();
    void renderLoop();
    void renderPass(bool full);
    void clearTiles();
    void audioOff();
    void toggleAudio(int channel);
    void startFullFrame(int channel);
    void resetDevice();
    void startLayoutAnimation();
    void applyLayoutLocked(int layout, int first, bool animate, int featured);
    int channelAtSlot(int slot) const;
    int tileDisplayPosition(int channelIndex) const;
    bool clickAllowed();
    const CSetupEmapItem* emapItemAt(const CSetupDeviceGroup* group, QPoint p) const;
    void buttonRowsFor(int slot, std::vector<int>& rows, bool& single) const;
    const CSetupData* setupData() const { return m_setup.get(); }

    std::shared_ptr<const CSetupData> m_setup;
    std::unique_ptr<CD2DBitmapPool> m_bitmapPool;
    std::unique_ptr<CFThreadSync> m_wake;
    std::atomic<bool> m_stopRequested { false };
    std::thread m_renderThread;
    bool m_showFps = false;
    int m_mode = 0;
    mutable std::mutex m_presentLock;
    QImage m_backBuffer;
    std::atomic<bool> m_presentPending { false };
    std::atomic<bool> m_hasBackBuffer { false }; // the render thread has somewhere to draw
    std::atomic<std::uint64_t> m_redrawRequests { 0 }, m_drawnRequest { 0 };
    // The feeders read the tile list while init rebuilds it.
    mutable std::shared_mutex m_tilesLock;
    // The analysers the tiles point at, kept alive while a tile may use them.
    std::mutex m_analyzersLock;
    std::map<int, std::shared_ptr<MTVideoAnalyzer>> m_tileAnalyzers;
};
