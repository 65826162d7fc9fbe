/*
 * Keeps the tile list, the position maps and the render thread of a tiled video view in step.
 * Layout, group and size changes are made under the control's lock and end in a redraw request,
 * which wakes the render thread; its pass paints the back buffer and posts a message that makes
 * the UI thread show it. Where locks nest, the order is m_tilesLock, lock, m_presentLock.
 * layoutBusy starts out true, so the loop skips its passes until a first layout has been applied.
 * A device reset is flagged by a pass and carried out from a UI timer.
 */
#include "video/display/CVideoDisplayCtrl.h"

#include "core/CFImageFile.h"
#include "core/CFLog.h"
#include "core/CFThread.h"
#include "platform/Clock.h"
#include "platform/Profile.h"
#include "platform/ThreadName.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/CSetupDeviceGroup.h"
#include "server/MTData.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace
{
constexpr int kLogCategorySystem = 0; // "SYSTEM"
constexpr std::uint32_t kTimerPulse = 1;
constexpr std::uint32_t kTimerAnimation = 2;
constexpr std::uint32_t kTimerReset = 3;

// A function-local static is built at its first use, so a factory can be set even during the
// static initialisation of another source file.
VideoDsplAudioItem::Factory& audioFactory()
{
    static VideoDsplAudioItem::Factory factory;
    return factory;
}

// Each display mode keeps its own setting: mode 1 is stored under "AspectRatio1".
std::wstring aspectKey(int mode)
{
    return L"AspectRatio" + std::to_wstring(mode);
}
} // namespace

void VideoDsplAudioItem::setFactory(Factory factory)
{
    audioFactory() = std::move(factory);
}

// Falls back to a plain VideoDsplAudioItem when no factory is set or the factory returns null, so
// the result is never null.
std::unique_ptr<VideoDsplAudioItem> VideoDsplAudioItem::create(int mode, QWidget* window)
{
    if (audioFactory())
        if (auto item = audioFactory()(mode, window))
            return item;
    return std::make_unique<VideoDsplAudioItem>();
}

// The render thread is started last, because it runs at once and reads members set up above it.
// The maps are filled with -1, the mark for an empty position, since std::array leaves its ints
// uninitialised.
CVideoDisplayCtrl::CVideoDisplayCtrl()
    : m_setup(CSetupData::current())
    , m_wake(std::make_unique<CFThreadSync>())
{
    channelMap.fill(-1);
    groupMap.fill(-1);
    currentMap = channelMap.data();
    m_showFps = m_setup && m_setup->base.showFps;
    clickTimerStartUs = platform::Clock::nowUs();
    renderer.view = &viewState;
    renderer.setSetup(m_setup);
    paintsOwnSurface = true;
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_renderThread = std::thread([this] { renderLoop(); });
}

CVideoDisplayCtrl::~CVideoDisplayCtrl()
{
    // The stop flag is set before the wake, so the woken loop sees it and returns. Only after the
    // join are the tiles destroyed, as a running pass would still paint them; the pool goes last
    // because the tiles give their bitmaps back to it.
    m_stopRequested.store(true);
    m_wake->set();
    if (m_renderThread.joinable())
        m_renderThread.join();
    {
        std::unique_lock<std::shared_mutex> guard(m_tilesLock);
        platform::ScopedLock l(lock);
        clearTiles();
    }
    audioItem.reset();
    m_bitmapPool.reset();
}

// The three creation variants differ only in the base call. Render resources are made only once
// that has succeeded, since they take their size from the widget.
bool CVideoDisplayCtrl::createWindow(QWidget* parentWindow, int id)
{
    return UIWidget::createWindow(parentWindow, id) && startRenderResources();
}

bool CVideoDisplayCtrl::create(
    QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height)
{
    return UIWidget::create(parentWindow, id, width, height) && startRenderResources();
}

bool CVideoDisplayCtrl::createAt(QWidget* parentWindow, int id, const UIConstraint& left,
    const UIConstraint& top, const UIConstraint& width, const UIConstraint& height)
{
    return UIWidget::createAt(parentWindow, id, left, top, width, height) && startRenderResources();
}

bool CVideoDisplayCtrl::startRenderResources()
{
    platform::ScopedLock l(lock);
    // At least one pixel each way, because a QImage of zero width or height is null and a pass
    // would have nothing to paint on.
    lastClientWidth = std::max(1, width());
    lastClientHeight = std::max(1, height());
    renderer.setPixelSize(lastClientWidth, lastClientHeight, dpi);
    // The desktop factor relative to the theme scale: dpi 1.5 with a scale of 1.25 gives 1.2. A
    // scale of zero or less counts as 1.
    renderer.uiFactor = dpi / (RES->scale() > 0 ? RES->scale() : 1.0f);
    renderer.create(lastClientWidth, lastClientHeight, m_setup);
    m_bitmapPool = std::make_unique<CD2DBitmapPool>();
    // Tiles made by an init that ran before the window existed get their pool here.
    for (auto& t : tiles)
        t->setBitmapPool(m_bitmapPool.get());
    std::lock_guard<std::mutex> present(m_presentLock);
    m_backBuffer = QImage(lastClientWidth, lastClientHeight, QImage::Format_RGB32);
    m_hasBackBuffer.store(!m_backBuffer.isNull());
    m_backBuffer.fill(Qt::black);
    return true;
}

// Callers hold m_tilesLock exclusively and also lock. The raw pointers to tiles are dropped before
// the tiles themselves, so neither the selection nor a transition points at a destroyed one.
void CVideoDisplayCtrl::clearTiles()
{
    selectedTile = nullptr;
    renderer.transitionTile = nullptr;
    for (auto& t : tiles)
        t->emapItem = nullptr;
    tiles.clear(); // each tile stops its thread and gives back decoder and bitmaps
    channelMap.fill(-1);
    groupMap.fill(-1);
}

// Rebuilds everything that depends on the setup. The exclusive m_tilesLock waits for feeders that
// are inside a tile, and lock keeps the render pass out. The old tiles go before m_setup is
// replaced, because their emapItem pointers lead into the old setup's groups.
void CVideoDisplayCtrl::init(int mode)
{
    std::unique_lock<std::shared_mutex> guard(m_tilesLock);
    platform::ScopedLock l(lock);
    clearTiles();
    m_mode = mode;
    renderer.isLive = mode == 0;
    renderer.displayMode = mode;
    renderer.aspectRatioMode
        = static_cast<std::uint8_t>(platform::Profile::readInt(L"General", aspectKey(mode), 0) & 0xFF);
    m_setup = CSetupData::current();
    renderer.setSetup(m_setup);
    m_showFps = m_setup->base.showFps;
    for (std::size_t i = 0; i < m_setup->channels.size(); ++i) {
        const CSetupDevice& device = *m_setup->channels[i];
        auto tile
            = std::make_unique<VideoDisplayItem>(this, int(i), device.channelId, device.ptzProtocol, mode);
        tile->analyzer.store(device.analyzer());
        // Channel ids count from 1 and positions from 0, so id 5 stands at position 4.
        const int position = device.channelId - 1;
        // Display numbers beyond the map have no place in the all-channels view.
        if (position >= 0 && position < kMapSize) {
            tile->position.store(position);
            channelMap[std::size_t(position)] = int(i);
        }
        tiles.push_back(std::move(tile));
    }
    currentMap = channelMap.data();
    if (!audioItem)
        audioItem = VideoDsplAudioItem::create(mode, this);
    audioChannel = -1;
    audioSkip = 0;
    ptzOpenChannel = -1;
    groupMode = emapMode = false;
    groupIndex = shownMember = -1;
    renderer.setEmapGroup(-1);
    renderer.rebuildOverlayBitmaps();
    selectedTile = nullptr;
}

// Places channel order[i] at position i. Entries that name no tile leave a gap: the order 3, -1, 0
// puts channel 3 at position 0 and channel 0 at position 2, with position 1 empty. Tiles not
// listed keep position -1, and entries from kMapSize on are ignored.
void CVideoDisplayCtrl::setChannelOrder(const std::vector<int>& order)
{
    platform::ScopedLock l(lock); // the render pass reads the map
    channelMap.fill(-1);
    for (auto& t : tiles)
        t->position.store(-1);
    for (std::size_t i = 0; i < order.size() && i < std::size_t(kMapSize); ++i) {
        const int channel = order[i];
        if (channel < 0 || channel >= int(tiles.size()))
            continue;
        tiles[std::size_t(channel)]->position.store(int(i));
        channelMap[i] = channel;
    }
    currentMap = channelMap.data();
    requestRedraw();
}

void CVideoDisplayCtrl::showAllChannels(int layout, int first)
{
    {
        platform::ScopedLock l(lock);
        // Live view goes back to the positions given by the channel ids. Playback keeps the map as
        // it is, so an order set by setChannelOrder survives.
        if (renderer.isLive) {
            channelMap.fill(-1);
            for (auto& t : tiles) {
                const int position = m_setup->channels[std::size_t(t->channelIndex)]->channelId - 1;
                const bool placed = position >= 0 && position < kMapSize;
                t->position.store(placed ? position : -1);
                if (placed)
                    channelMap[std::size_t(position)] = t->channelIndex;
            }
        }
        renderer.setEmapGroup(-1);
        for (auto& t : tiles)
            t->emapItem = nullptr;
        groupMode = emapMode = false;
        currentMap = channelMap.data();
    }
    setLayout(layout, first, true, -1);
}

// A negative member shows the whole group, as a map (layout 11) or in the group's own layout.
// Otherwise that one member is shown alone, and asking again for the member already shown returns
// to the whole group. The delegate hears -1 for the return and the tile's position for a single
// member.
void CVideoDisplayCtrl::showGroup(bool asEmap, int group, int member)
{
    if (group < 0 || !m_setup || group >= int(m_setup->groups.size()))
        return;
    const CSetupDeviceGroup& g = *m_setup->groups[std::size_t(group)];
    if (member < 0) {
        {
            platform::ScopedLock l(lock);
            groupMode = true;
            emapMode = asEmap;
            groupIndex = group;
            groupMap.fill(-1);
            for (auto& t : tiles) {
                t->position.store(-1);
                t->emapItem = nullptr;
            }
            for (std::size_t i = 0; i < g.memberSlots.size(); ++i) {
                // The slot and channel lists may differ in length; a slot without a matching
                // channel becomes -1 and is skipped. A member with slot 2 and channel 7 gives
                // groupMap[2] = 7 and puts tile 7 at position 2.
                const int channel = i < g.memberChannels.size() ? g.memberChannels[i] : -1;
                const int position = i < g.memberChannels.size() ? g.memberSlots[i] : -1;
                if (channel < 0 || channel >= int(tiles.size()) || position < 0 || position >= kMapSize)
                    continue;
                VideoDisplayItem& t = *tiles[std::size_t(channel)];
                t.position.store(position);
                groupMap[std::size_t(position)] = channel;
                for (const CSetupEmapItem& item : g.emapItems)
                    if (item.valid && item.channel == channel) {
                        // The pointer leads into the group data owned by m_setup and stays valid
                        // only as long as that setup is held. The first valid item of the channel
                        // wins.
                        t.emapItem = &item;
                        break;
                    }
            }
            currentMap = groupMap.data();
            renderer.setEmapGroup(asEmap ? group : -1);
        }
        if (!asEmap) {
            setLayout(g.layoutCode, 0, true, -1);
        } else {
            // The map layout is applied here rather than through setLayout so that the map clock
            // starts under the same lock as the layout. layoutBusy is raised before the lock is
            // taken, which keeps the render loop from starting further passes while this waits.
            layoutBusy.store(true);
            {
                platform::ScopedLock l(lock);
                if (iFrameOnlyLive.load() && renderer.isLive) {
                    fullFrameActive = false;
                    if (audioChannel.load() != -1)
                        audioOff();
                }
                selectedTile = nullptr;
                renderer.applyLayout(tiles, 11, 0, group, -1);
                renderer.emapClockStartUs = platform::Clock::nowUs();
                if (renderer.autoSwitchActive && !m_setup->base.animateAutoLayoutSwitch)
                    redrawAll.store(true);
                else
                    startLayoutAnimation();
            }
            layoutBusy.store(false);
        }
    } else if (member == shownMember && renderer.layoutCode == 1) {
        setLayout(asEmap ? 11 : g.layoutCode, 0, true, -1);
        shownMember = -1;
        if (delegate)
            delegate->onTileClicked(-1);
    } else {
        setLayout(1, member, true, -1);
        shownMember = member;
        if (delegate)
            delegate->onTileClicked(renderer.positionOfSlot(member));
    }
    requestRedraw();
}

// Call with lock held. The timer ticks every 10 ms and onTimer advances the progress until the
// duration has passed.
void CVideoDisplayCtrl::startLayoutAnimation()
{
    renderer.startAnimation(0);
    setTimer(kTimerAnimation, 10);
    redrawAll.store(true);
}

// Does the work of setLayout; the caller holds lock and has raised layoutBusy.
void CVideoDisplayCtrl::applyLayoutLocked(int layout, int first, bool animate, int featured)
{
    // In live key-frame-only mode a new layout ends the full-frame state and switches sound off.
    if (iFrameOnlyLive.load() && renderer.isLive) {
        fullFrameActive = false;
        if (audioChannel.load() != -1)
            audioOff();
    }
    selectedTile = nullptr;
    if (layout == 1) {
        // renderer.layoutCode is still the previous layout here, since applyLayout runs further
        // down. Coming from the map, first is an index into the group's map items; from other
        // layouts it is a display position. No match leaves nothing selected.
        if (renderer.layoutCode == 11 && groupIndex >= 0 && m_setup
            && groupIndex < int(m_setup->groups.size())) {
            const auto& items = m_setup->groups[std::size_t(groupIndex)]->emapItems;
            if (first >= 0 && first < int(items.size()))
                for (auto& t : tiles)
                    if (t->emapItem == &items[std::size_t(first)])
                        selectedTile = t.get();
        } else {
            for (auto& t : tiles)
                if (t->position.load() == first)
                    selectedTile = t.get();
        }
        renderer.pictureRectValid = false;
    }
    const int g = groupMode ? groupIndex : -1;
    const bool changed = renderer.applyLayout(tiles, layout, first, g, featured);
    // An automatic switch with its animation turned off in the setup goes straight to a full
    // redraw, even when the caller asked to animate.
    const bool quiet = renderer.autoSwitchActive && m_setup && !m_setup->base.animateAutoLayoutSwitch;
    if ((changed || animate) && !quiet)
        startLayoutAnimation();
    else
        redrawAll.store(true);
}

void CVideoDisplayCtrl::setLayout(int layout, int first, bool animate, int featured)
{
    layoutBusy.store(true);
    {
        platform::ScopedLock l(lock);
        applyLayoutLocked(layout, first, animate, featured);
    }
    layoutBusy.store(false);
    requestRedraw();
}

void CVideoDisplayCtrl::highlightChannel(int channel)
{
    // The tile stands where the shown order put it (a page's own channel list, a group's line),
    // not always at its channel number.
    const int position = channel >= 0 && channel < int(tiles.size()) ? tiles[std::size_t(channel)]->position.load() : -1;
    if (position >= 0) {
        const int n = std::max(1, layoutTileCount(renderer.layoutCode));
        const int slot = renderer.slotOfPosition(renderer.layoutCode, position);
        // The hover code holds the slot within the page times ten: slot 5 in a layout of 4 tiles
        // gives (5 % 4) * 10 = 10. The max above keeps the divisor from being zero.
        hoverCode = (slot % n) * 10;
    } else {
        hoverCode = -1;
    }
    requestRedraw();
}

void CVideoDisplayCtrl::pushVideoFrame(int channel, const MTData* packet)
{
    // Packets are dropped from the moment a pass flags a device reset until resetDevice has
    // finished.
    if (d2dResetPending.load())
        return;
    // init rebuilding the tiles: the packet is dropped rather than touching a freed tile.
    std::shared_lock<std::shared_mutex> guard(m_tilesLock, std::try_to_lock);
    if (!guard.owns_lock() || channel < 0 || channel >= int(tiles.size()))
        return;
    VideoDisplayItem& tile = *tiles[std::size_t(channel)];
    if (!packet) {
        tile.markNoVideo();
        requestPartialRedraw();
        return;
    }
    if (tile.stopping())
        return;
    tile.push(*packet, m_showFps);
    // The exchange lets just one feeder take up the request. Taking lock here, inside m_tilesLock,
    // follows the same order as init; the reverse order could deadlock.
    if (decodeSizesDirty.exchange(false)) {
        platform::ScopedLock l(lock);
        renderer.updateDecodeSizes(tiles);
    }
}

// Sound switched on by toggleAudio drops its first packet. With audioSkip at 1, that packet lowers
// it to 0, resets the audio item and is discarded; the next one is queued.
void CVideoDisplayCtrl::pushAudioFrame(const MTData* packet)
{
    if (!packet) {
        audioOff();
        return;
    }
    int skip = audioSkip.load();
    while (skip > 0) {
        // When another thread changes the counter first, the exchange fails and reloads skip, so
        // each call uses up at most one count and the counter does not drop below zero.
        if (audioSkip.compare_exchange_weak(skip, skip - 1)) {
            if (skip == 1 && audioItem)
                audioItem->reset();
            return;
        }
    }
    if (audioItem && !audioItem->isStopping())
        audioItem->queue(*packet);
}

void CVideoDisplayCtrl::audioOff()
{
    audioChannel = -1;
    audioSkip = 0;
    if (audioItem)
        audioItem->reset();
}

void CVideoDisplayCtrl::toggleAudio(int channel)
{
    if (audioChannel.load() == channel) {
        audioOff();
    } else {
        audioChannel = channel;
        audioSkip = 1;
    }
    requestRedraw();
}

void CVideoDisplayCtrl::startFullFrame(int channel)
{
    fullFrameActive = true;
    // The delegate is called before lock is taken, so the host's handler does not run inside this
    // function's locked part.
    if (delegate)
        delegate->onFullFrameRequested(channel);
    platform::ScopedLock l(lock);
    renderer.startAnimation(3);
    setTimer(kTimerAnimation, 10);
}

void CVideoDisplayCtrl::clearAllTiles()
{
    {
        // A shared hold is enough, because the tile list stays as it is and only fields of the
        // tiles change; it still keeps init from rebuilding the list meanwhile.
        std::shared_lock<std::shared_mutex> guard(m_tilesLock);
        platform::ScopedLock l(lock);
        for (auto& t : tiles) {
            t->currentFrame.store(nullptr);
            t->hasVideo.store(false);
            t->changed.store(true);
        }
    }
    audioOff();
    requestRedraw();
}

void CVideoDisplayCtrl::resizeToClient()
{
    if (visible && !platform::Window::isVisible())
        platform::Window::setVisible(true);
    const int w = std::max(1, width()), h = std::max(1, height());
    {
        platform::ScopedLock l(lock);
        // An unchanged size keeps the existing buffer and its picture, unless the buffer was never
        // made.
        if (w != lastClientWidth || h != lastClientHeight || m_backBuffer.isNull()) {
            lastClientWidth = w;
            lastClientHeight = h;
            renderer.setPixelSize(w, h, dpi);
            renderer.uiFactor = dpi / (RES->scale() > 0 ? RES->scale() : 1.0f);
            {
                // Painting and presenting both hold m_presentLock, so neither can meet the buffer
                // while it is being replaced.
                std::lock_guard<std::mutex> present(m_presentLock);
                m_backBuffer = QImage(w, h, QImage::Format_RGB32);
                m_hasBackBuffer.store(!m_backBuffer.isNull());
                m_backBuffer.fill(Qt::black);
            }
            renderer.updateDecodeSizes(tiles);
        }
        renderer.pictureRectValid = false;
        if (renderer.layoutCode == 11 && emapMode)
            renderer.setEmapGroup(groupIndex);
    }
    // Cleared only after the new size is in place; while it is set, passes return without
    // painting.
    hidden.store(false);
    requestRedraw();
}

// With an empty path it only reports the time of the selected tile's picture and writes no file.
// The time is handed out only when both pointers are given. It returns false when no tile is
// selected or the tile has no picture.
bool CVideoDisplayCtrl::saveSingleTileImage(const std::wstring& path, std::int64_t* time, int* milliseconds)
{
    VideoDisplayItem* tile = selectedTile;
    if (!tile || !tile->hasPicture())
        return false;
    std::int64_t t = 0;
    int ms = 0;
    QImage image = tile->sourceSizePicture(&t, &ms);
    if (time && milliseconds) {
        *time = t;
        *milliseconds = ms;
    }
    if (path.empty())
        return true;
    if (image.isNull())
        return false;
    // Converted to RGB32, 4 bytes per pixel, before the raw bits are handed over. The rotation
    // counts quarter turns, so 3 becomes 270 degrees.
    image = image.convertToFormat(QImage::Format_RGB32);
    // A failed write is reported, not taken for a saved picture.
    return saveImageFile(
        path, image.constBits(), image.width(), image.height(), tile->rotation.load() * 90, -1);
}

void CVideoDisplayCtrl::setAspectRatioMode(int mode)
{
    {
        platform::ScopedLock l(lock);
        renderer.aspectRatioMode = static_cast<std::uint8_t>(mode);
        // The cached picture rectangle was computed for the old mode and has to be worked out
        // again.
        renderer.pictureRectValid = false;
    }
    platform::Profile::writeInt(L"General", aspectKey(m_mode), mode);
    requestRedraw();
}

void CVideoDisplayCtrl::setSearchOverlay(std::optional<DisplaySearchOverlay> overlay)
{
    // The region's shape stays the search's, whose dialog canvas fits and draws it on threads of
    // its own under its own lock: the render pass fits and draws a copy, made here.
    if (overlay && overlay->shape)
        overlay->shape = UIShapeDrawer::create(overlay->shape->toRecordString(), {});
    {
        platform::ScopedLock l(lock);
        viewState.searchOverlay = std::move(overlay);
    }
    requestRedraw();
}

void CVideoDisplayCtrl::freePresetTitles()
{
    {
        platform::ScopedLock l(lock);
        renderer.clearPresetTitles();
    }
    requestRedraw();
}

std::uint64_t CVideoDisplayCtrl::requestRedraw()
{
    // The flag goes first: a pass that counts this request has then seen it.
    redrawAll.store(true);
    const std::uint64_t request = m_redrawRequests.fetch_add(1) + 1;
    m_wake->set();
    return request;
}

// Wakes the render thread without setting redrawAll, so the pass does not clear the buffer unless
// a full redraw is also due or an animation runs.
void CVideoDisplayCtrl::requestPartialRedraw()
{
    m_wake->set();
}

// Paints nothing through the given surface; the render thread draws this control, so a draw call
// becomes a redraw request.
void CVideoDisplayCtrl::draw(UIGr&, const UIRect&)
{
    requestRedraw();
}

void CVideoDisplayCtrl::drawIntoDialog(UIGr& gr)
{
    const UIRect& r = nodeRect;
    // The frame reaches 4 pixels beyond the node on every side and the black area then covers its
    // middle. For left 100 and right 200 the frame starts at 96 with width 107, the black at 100
    // with width 99.
    gr.fillRect(RES->color("MAIN_DLG_DISPLAY_FRAME"),
        QRectF(r.left - 4, r.top - 4, r.right - r.left - 1 + 8, r.bottom - r.top - 1 + 8));
    gr.fillRect(0xFF000000u, QRectF(r.left, r.top, r.right - r.left - 1, r.bottom - r.top - 1));
}

void CVideoDisplayCtrl::renderLoop()
{
    platform::setCurrentThreadName(L"Display render");
    for (;;) {
        const bool woken = m_wake->wait();
        // Reset before any flag is read: a request that arrives later sets the event again and
        // brings another round, while one that arrived earlier is already visible in the flags.
        m_wake->reset();
        if (m_stopRequested.load())
            return;
        // A wake during a layout change is skipped without losing redrawAll; setLayout and
        // showGroup request a redraw once they have cleared layoutBusy.
        if (!woken || layoutBusy.load())
            continue;
        // Counted before the flag is taken, so every request counted here is drawn in full.
        const std::uint64_t request = m_redrawRequests.load();
        const bool full = redrawAll.exchange(false);
        // Held for the whole pass, so tiles, maps and layout cannot change halfway through a
        // picture.
        platform::ScopedLock l(lock);
        renderPass(full || renderer.animating);
        m_drawnRequest.store(request);
    }
}

// Runs on the render thread with lock held. A partial pass paints over the picture left by the one
// before, which is why the buffer is cleared only for a full pass.
void CVideoDisplayCtrl::renderPass(bool full)
{
    if (hidden.load())
        return;
    {
        std::lock_guard<std::mutex> present(m_presentLock);
        if (m_backBuffer.isNull())
            return;
        QPainter p(&m_backBuffer);
        if (full)
            p.fillRect(m_backBuffer.rect(), Qt::black);
        renderer.paintPass(p, tiles, currentMap, selectedTile, full, nullptr);
    }
    // At most one present message is outstanding, however many passes finish before the UI thread
    // gets to it.
    if (!m_presentPending.exchange(true))
        postMessage(kMsgPresent);
    if (forceD2DReset.exchange(false)) {
        // Raised before the message is posted, so feeders already stop while the reset waits for
        // its timer.
        d2dResetPending.store(true);
        for (auto& t : tiles)
            t->deviceLost.store(true);
        postMessage(kMsgDeviceLost);
    }
}

QImage CVideoDisplayCtrl::presentedImage() const
{
    std::lock_guard<std::mutex> present(m_presentLock);
    // A deep copy, so the caller's image is not touched by later passes.
    return m_backBuffer.copy();
}

// Takes only m_presentLock, so the UI thread waits for the painting of a pass and not for other
// work done under lock. Source and target rectangles are equal, so pixels are copied unscaled.
void CVideoDisplayCtrl::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    std::lock_guard<std::mutex> present(m_presentLock);
    if (m_backBuffer.isNull())
        p.fillRect(event->rect(), Qt::black);
    else
        p.drawImage(event->rect(), m_backBuffer, event->rect());
}

platform::LParam CVideoDisplayCtrl::onMessage(
    std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    if (id == kMsgPresent) {
        // Cleared before update, so a pass that finishes from here on posts a new message and its
        // picture is not missed.
        m_presentPending.store(false);
        update();
        return 0;
    }
    if (id == kMsgDeviceLost) {
        setTimer(kTimerReset, 100);
        return 0;
    }
    return UIWidget::onMessage(id, wparam, lparam);
}

void CVideoDisplayCtrl::onTimer(std::uint32_t id)
{
    switch (id) {
    case kTimerPulse:
        // The pulse fires once and is armed again only while a zoom selection or pan is going on,
        // giving a redraw about every 33 ms.
        killTimer(kTimerPulse);
        requestRedraw();
        if (renderer.zoomSelecting || renderer.zoomPanning)
            setTimer(kTimerPulse, 33);
        break;
    case kTimerAnimation: {
        platform::ScopedLock l(lock);
        const float elapsed = float(double(platform::Clock::nowUs() - renderer.animationStartUs) / 1e6);
        // Progress is the elapsed share of the duration: 0.1 s of 0.4 s gives 0.25. At the end the
        // animation timer stops and one pulse 33 ms later draws the resting state again.
        if (elapsed >= renderer.animationDuration) {
            renderer.animating = false;
            renderer.animationProgress = 0.0f;
            killTimer(kTimerAnimation);
            setTimer(kTimerPulse, 33);
        } else {
            renderer.animationProgress = renderer.animationDuration > 0
                ? std::clamp(elapsed / renderer.animationDuration, 0.0f, 1.0f)
                : 1.0f;
        }
        requestRedraw();
        break;
    }
    case kTimerReset:
        killTimer(kTimerReset);
        resetDevice();
        break;
    default:
        break;
    }
}

// The tiles release their bitmaps before the old pool is replaced, and get the new pool before
// deviceLost is cleared, so no tile is put back to work with a pointer to the destroyed pool.
// Packets are accepted again only when d2dResetPending is cleared at the end.
void CVideoDisplayCtrl::resetDevice()
{
    {
        std::shared_lock<std::shared_mutex> guard(m_tilesLock);
        platform::ScopedLock l(lock);
        for (auto& t : tiles)
            t->releaseFrameBitmaps();
        m_bitmapPool = std::make_unique<CD2DBitmapPool>();
        renderer.releaseDeviceResources();
        renderer.create(lastClientWidth, lastClientHeight, m_setup);
        for (auto& t : tiles) {
            t->setBitmapPool(m_bitmapPool.get());
            t->deviceLost.store(false);
        }
        // The renderer's resources were made afresh, so a map on show has to be set again.
        if (renderer.layoutCode == 11 && emapMode)
            renderer.setEmapGroup(groupIndex);
        d2dResetPending.store(false);
    }
    CFLog::instance().write(kLogCategorySystem, L"Video Display Direct2D reset");
    requestRedraw();
}
