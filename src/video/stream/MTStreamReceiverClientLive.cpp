/*
 * Receives live video with one detached worker per channel. syncVisibleChannels turns tile
 * visibility into each item's active flag and wakes the worker, which connects, asks for the
 * stream and passes packets through format, analysis and sound handling to the display, directly
 * or through a pacing buffer. Stops, restarts and hiding are flags the worker checks between
 * packets. A picture needs createItems, startItems and syncVisibleChannels in that order, because
 * starting a worker clears its active flag.
 */
#include "video/stream/MTStreamReceiverClientLive.h"

#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTCommandHeader.h"
#include "server/MTDataCodes.h"
#include "server/MTOneShotRequests.h"
#include "server/MTVideoAnalyzer.h"
#include "video/stream/MTStreamTimeBuffer.h"
#include "video/stream/VideoStreamSink.h"

#include <chrono>
#include <thread>

namespace {
void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

MTStreamReceiverClientLiveItem::MTStreamReceiverClientLiveItem(std::shared_ptr<const CSetupData> setup, int channel,
                                                               VideoStreamSink* display, int sessionIndex,
                                                               bool keyFramesOnly_, std::string host, int port)
    : keyFramesOnly(keyFramesOnly_)
    , m_setup(std::move(setup))
    , m_device(*m_setup->channels.at(std::size_t(channel)))
    , m_streamInfo(m_device.liveStream)
    , m_display(display)
    , m_channel(channel)
    , m_sessionIndex(sessionIndex)
    , m_host(std::move(host))
    , m_port(port)
{
    if (m_device.isThermal()) {
        if (auto made = makeVideoAnalyzer(m_device, m_device.thermalWidth(), m_device.thermalHeight())) {
            made->mode = m_device.thermalMode();
            m_analyzer = std::move(made);
        }
    }
    // Pacing is used only for full streams with a positive buffer length; key-frame-only items
    // push straight to the display.
    if (m_device.liveBufferSeconds > 0.0f && !keyFramesOnly) {
        // The callback captures this local pointer rather than the item, so it doesn't depend on
        // the item's members.
        VideoStreamSink* sink = m_display;
        m_pacing = std::make_unique<MTStreamTimeBuffer>(
            m_device.channelIndex, m_device.liveBufferSeconds,
            [sink](int, int channelIndex, const MTData& packet) {
                if (sink)
                    sink->pushVideoFrame(channelIndex, &packet);
            });
        m_pacing->clearQueue();
        m_pacing->first = true;
        m_pacing->takingPackets = true;
    }
}

MTStreamReceiverClientLiveItem::~MTStreamReceiverClientLiveItem()
{
    m_pacing.reset();
    m_socket.close();
}

// A second call while the worker runs does nothing. The flags are cleared so that an item stopped
// earlier can run again, and the thread's copy of the pointer keeps the item alive until it ends.
void MTStreamReceiverClientLiveItem::startWorker(const std::shared_ptr<MTStreamReceiverClientLiveItem>& self)
{
    if (self->m_running.exchange(true))
        return;
    self->stop = false;
    self->restart = false;
    self->active = false;
    std::thread([self] { self->threadMain(); }).detach();
}

// stop is set before the socket is shut down and the event is set, so whichever wait ends finds it
// already true.
void MTStreamReceiverClientLiveItem::requestStop()
{
    if (m_pacing && m_pacing->takingPackets)
        m_pacing->halt();
    stop = true;
    m_socket.shutdown();
    wake.set();
}

// Affects key-frame-only items alone. restart ends the current connection, and fullFrame makes the
// next one ask for the whole stream.
void MTStreamReceiverClientLiveItem::switchToFullFrames()
{
    if (!keyFramesOnly)
        return;
    fullFrame = true;
    restart = true;
}

// Sleeps in short steps so that a stop or a hidden tile ends the wait early.
void MTStreamReceiverClientLiveItem::sleepWhileActive(int steps)
{
    for (int i = 0; i < steps && !stop && active; ++i)
        sleepMs(kStepMs);
}

// The outer loop sleeps until woken; the inner one reconnects for as long as the item is active.
// Leaving the inner loop without a stop returns the worker to waiting instead of ending it.
void MTStreamReceiverClientLiveItem::threadMain()
{
    while (!stop) {
        wake.wait();
        wake.reset();
        if (stop)
            break;
        // The stagger between channels; short, but a stop need not wait for it.
        for (int left = connectDelayMs; left > 0 && !stop; left -= kStepMs)
            sleepMs(std::min(left, int(kStepMs)));
        while (!stop && active) {
            // Without a session there is nothing to ask for: idle until woken (not a busy loop).
            if (m_sessionIndex < 0)
                break;
            runConnection();
            // A requested restart reconnects at once and skips the attempt limit.
            if (restart) {
                restart = false;
                continue;
            }
            // m_attempts grows with each connection and is zeroed by a video packet, so it counts
            // connections in a row that brought no video.
            if (m_attempts > kMaxAttempts)
                break;
        }
        if (stop) {
            if (m_display)
                m_display->pushVideoFrame(m_channel, nullptr);
            break;
        }
    }
    m_running = false;
}

void MTStreamReceiverClientLiveItem::runConnection()
{
    if (m_device.kind == CSetupDevice::kKindMobile) {
        const MTServerEndpoint server { m_host, m_port, m_sessionIndex };
        // A mobile channel is asked for its availability first. While it is away the tile is
        // cleared once, not on each poll, and the early return keeps the wait from counting as an
        // attempt.
        if (!requestChannelAvailable(server, m_channel)) {
            if (shown && m_display) {
                m_display->pushVideoFrame(m_channel, nullptr);
                shown = false;
            }
            sleepWhileActive(kMobileWaitSteps);
            return;
        }
    }
    shown = true;
    ++m_attempts;
    connected = true;
    if (!stop) {
        m_socket.connect(m_host, m_port);
        // 1 asks for key frames only; it becomes 0 for full items and after switchToFullFrames.
        const int flag = keyFramesOnly && !fullFrame ? 1 : 0;
        const MTCommandHeader header = MTCommandHeader::make(REQ_LIVE_STREAM, m_sessionIndex, m_channel, flag);
        if (m_socket.sendBuffer(&header, sizeof header)) {
            // The flags are checked between packets, so hiding a tile or a restart takes effect
            // after the receive in progress returns.
            while (connected && active && !stop && !restart) {
                if (!m_socket.recvData(m_packet))
                    break;
                handlePacket();
            }
        }
    }
    // Only a stop clears the stream information; after a restart or a dropped connection it stays
    // for the next one.
    if (stop) {
        m_streamInfo.clear();
        if (m_display)
            m_display->setTileHasVideo(m_channel, false);
    }
    m_socket.close();
    connected = false;
}

// Compares with the last key frame and returns when nothing changed, so the tile format is
// announced and the analyser reloaded only on a real change.
void MTStreamReceiverClientLiveItem::applyKeyFrameFormat()
{
    const MTDataHeader& h = m_packet.header;
    if (h.codec == m_lastCodec && h.format == m_lastResolution && m_packet.width == m_lastWidth
        && m_packet.height == m_lastHeight)
        return;
    m_lastCodec = h.codec;
    m_lastResolution = h.format;
    m_lastWidth = m_packet.width;
    m_lastHeight = m_packet.height;
    const int codecId = videoCodecCodeToAVCodecId(h.codec);
    // A codec code without a decoder id announces nothing to the tile, but the stream information
    // below is still filled in.
    if (codecId != 0) {
        int width = 0, height = 0;
        // A non-zero format code decides the size; with 0 the packet's own width and height are
        // used.
        if (h.format != 0)
            resolutionCodeToSize(h.format, width, height);
        else
            width = m_packet.width, height = m_packet.height;
        if (m_display)
            m_display->setTileFormat(m_channel, codecId, width, height);
        if (m_analyzer) {
            m_analyzer->setFrameSize(width, height);
            m_analyzer->reloadItems(m_channel);
            if (m_display)
                m_display->setTileAnalyzer(m_channel, m_analyzer);
        }
    }
    if (h.codec != 0) {
        m_streamInfo.videoCodec.store(h.codec);
        m_streamInfo.resolutionCode.store(h.format);
        m_streamInfo.width.store(m_packet.width);
        m_streamInfo.height.store(m_packet.height);
        m_streamInfo.hasVideo.store(1);
    }
}

void MTStreamReceiverClientLiveItem::handleAudio()
{
    const MTDataHeader& h = m_packet.header;
    // Recorded once, from the first packet that has both codes. hasAudio is stored last, so a
    // reader that sees it set finds the other two filled.
    if (!m_streamInfo.hasAudio && h.codec != 0 && h.format != 0) {
        m_streamInfo.audioCodec.store(h.codec);
        m_streamInfo.audioFormat.store(h.format);
        m_streamInfo.hasAudio.store(1);
    }
    if (!m_display)
        return;
    const bool soundChannel = m_display->soundChannel() == m_channel && !m_display->soundPaused();
    // Bit 0 of flags2 turns the sound off if it is on this channel, and the packet isn't played.
    if (h.flags2 & 1) {
        if (soundChannel) {
            m_display->turnSoundOff();
            m_keySeen = false;
        }
        m_audioOn = false;
        return;
    }
    if (!soundChannel) {
        m_audioOn = false;
        return;
    }
    // Sound waits for a key frame after it is switched on: of audio, key frame, audio, only the
    // second audio packet is played.
    if (!m_audioOn) {
        m_audioOn = true;
        m_keySeen = false;
    }
    if (m_keySeen)
        m_display->pushAudioFrame(&m_packet);
}

void MTStreamReceiverClientLiveItem::handlePacket()
{
    const MTDataHeader& h = m_packet.header;
    if (h.frameType == MTDataHeader::kStatus) {
        // A status packet with bit 1 of flags2 clear empties the tile; with it set, the picture
        // stays.
        if (!(h.flags2 & 2) && m_display)
            m_display->pushVideoFrame(m_channel, nullptr);
        return;
    }
    if (h.frameType == MTDataHeader::kAudio) {
        handleAudio();
        return;
    }
    // The format goes first, so that the tile and the analyser know the size before this key frame
    // reaches them.
    if (h.frameType == MTDataHeader::kKeyFrame)
        applyKeyFrameFormat();
    if (m_analyzer)
        m_analyzer->analyzeFrame(m_packet, nullptr, 0, nullptr);
    // Switching sound on from a video packet lets this very key frame open it, even before any
    // audio has arrived.
    if (m_display && !m_audioOn && m_display->soundChannel() == m_channel && !m_display->soundPaused()) {
        m_audioOn = true;
        m_keySeen = false;
    }
    if (m_audioOn && h.frameType == MTDataHeader::kKeyFrame)
        m_keySeen = true;
    // With pacing, packets reach the display through the callback given in the constructor; once
    // it is halted they are dropped.
    if (m_pacing) {
        if (m_pacing->takingPackets)
            m_pacing->push(m_packet);
    } else if (m_display) {
        m_display->pushVideoFrame(m_channel, &m_packet);
    }
    // Status and audio packets returned earlier, so a connection that delivers only those still
    // counts towards the attempt limit.
    m_attempts = 0;
}

MTStreamReceiverClientLive::MTStreamReceiverClientLive(VideoStreamSink* display)
    : m_display(display)
{
}

MTStreamReceiverClientLive::~MTStreamReceiverClientLive()
{
    destroyItems();
}

// All items share one setup snapshot and are added in channel order, so an item's position in the
// list is its channel number.
void MTStreamReceiverClientLive::createItems(int sessionIndex, bool keyFramesOnly, const std::string& host, int port)
{
    destroyItems();
    const auto setup = CSetupData::current();
    platform::ScopedLock guard(m_lock);
    for (std::size_t i = 0; i < setup->channels.size(); ++i)
        m_items.push_back(std::make_shared<MTStreamReceiverClientLiveItem>(setup, int(i), m_display, sessionIndex,
                                                                           keyFramesOnly, host, port));
}

void MTStreamReceiverClientLive::startItems()
{
    platform::ScopedLock guard(m_lock);
    for (const auto& item : m_items)
        MTStreamReceiverClientLiveItem::startWorker(item);
}

// The lock is held for one check at a time and released while sleeping, so other calls can get in.
// Returns false when a worker is still running after kDestroyWaitMs.
bool MTStreamReceiverClientLive::waitForWorkers(int stepMs, bool repeatStop)
{
    for (int waited = 0;; waited += stepMs) {
        bool running = false;
        {
            platform::ScopedLock guard(m_lock);
            for (const auto& item : m_items) {
                if (item->workerRunning()) {
                    running = true;
                    if (repeatStop)
                        item->requestStop();
                }
            }
        }
        if (!running)
            return true;
        if (waited >= kDestroyWaitMs)
            return false;
        sleepMs(stepMs);
    }
}

void MTStreamReceiverClientLive::destroyItems()
{
    {
        platform::ScopedLock guard(m_lock);
        for (const auto& item : m_items)
            item->requestStop();
    }
    // A worker still running after the wait keeps its item alive and frees it when it ends.
    waitForWorkers(100, false);
    // The list is emptied under the lock, but the items are released after it, when this local
    // goes out of scope.
    std::vector<std::shared_ptr<MTStreamReceiverClientLiveItem>> items;
    {
        platform::ScopedLock guard(m_lock);
        items.swap(m_items);
    }
    if (m_display) {
        // Takes the analysers back from the tiles, which would otherwise keep using those of items
        // that are gone.
        for (const auto& item : items)
            if (item->analyzer())
                m_display->setTileAnalyzer(item->channel(), nullptr);
    }
}

// Unlike destroyItems it keeps the items, so startItems can run them again. The stop is repeated
// on each pass to reach a connection opened after the first request.
void MTStreamReceiverClientLive::stopAll()
{
    {
        platform::ScopedLock guard(m_lock);
        for (const auto& item : m_items)
            item->requestStop();
    }
    waitForWorkers(10, true);
}

bool MTStreamReceiverClientLive::syncVisibleChannels()
{
    platform::ScopedLock guard(m_lock);
    if (!m_display)
        return true;
    // A tile shown again while its old connection is still closing makes the call return false
    // before anything is changed, so the caller can try again later.
    for (const auto& item : m_items)
        if (m_display->tileVisible(item->channel()) && !item->active && item->connected)
            return false;
    for (const auto& item : m_items) {
        const int channel = item->channel();
        if (m_display->tileVisible(channel)) {
            if (!item->active) {
                // Spreads the connections out: channel 5 connects 50 ms after it is woken.
                item->connectDelayMs = channel * 10;
                item->active = true;
                item->wake.set();
            } else if (item->fullFrame && item->keyFramesOnly && m_display->displayLayout() != 1) {
                // With a layout code other than 1, an item raised to full frames falls back to key
                // frames, and the restart reopens its connection with the other flag.
                item->restart = true;
                item->fullFrame = false;
            }
        } else if (item->active) {
            // A hidden channel gives up the sound if it had it. Clearing fullFrame makes it come
            // back in key-frame mode if it was created that way.
            if (m_display->soundChannel() == channel)
                m_display->turnSoundOff();
            item->active = false;
            item->fullFrame = false;
        }
    }
    return true;
}

int MTStreamReceiverClientLive::itemCount() const
{
    platform::ScopedLock guard(m_lock);
    return int(m_items.size());
}

std::shared_ptr<MTStreamReceiverClientLiveItem> MTStreamReceiverClientLive::item(int channel) const
{
    platform::ScopedLock guard(m_lock);
    if (channel < 0 || std::size_t(channel) >= m_items.size())
        return nullptr;
    return m_items[std::size_t(channel)];
}
