/*
 * Plays recorded channels with one detached worker thread per item. The dispenser writes a command
 * into an item's single slot and sets an event; the worker takes it, connects to the server and
 * hands packets to the display as the shared clock reaches their time. Pausing, stepping and
 * stopping bypass the slot: they set atomic flags that the running session reads between packets
 * and while it waits. createItems has to come before selecting or starting, since it builds the
 * items, their workers and the start offsets.
 */
#include "video/stream/CVideoDispenser.h"

#include "core/CFLog.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTCommandHeader.h"
#include "server/MTDataCodes.h"
#include "server/MTRequestRecords.h"
#include "server/MTVideoAnalyzer.h"
#include "video/stream/CPlaybackSpanLists.h"
#include "video/stream/StreamTileFormat.h"
#include "video/stream/VideoStreamSink.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <random>
#include <thread>

namespace
{
constexpr int kLogCategorySystem = 0;

void sleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
} // namespace

// m_device and m_streamInfo refer into the setup, so m_setup has to be initialised before them and
// held for the item's whole life.
CVideoDispenserItem::CVideoDispenserItem(std::shared_ptr<const CSetupData> setup, int channel,
    VideoStreamSink* display, std::shared_ptr<CPlaybackClock> clock, const CPlaybackSpanLists* spanLists)
    : m_setup(std::move(setup))
    , m_device(*m_setup->channels.at(std::size_t(channel)))
    , m_streamInfo(m_device.playbackStream)
    , m_channel(channel)
    , m_display(display)
    , m_clock(std::move(clock))
    , m_spanLists(spanLists)
{
    if (m_device.isThermal()) {
        // An analyser already attached to the device is reused. When none can be made, m_analyzer
        // stays null and the analysis steps are skipped.
        if (!m_device.analyzer()) {
            if (auto made = makeVideoAnalyzer(m_device, m_device.thermalWidth(), m_device.thermalHeight()))
                m_device.attachAnalyzer(std::move(made));
        }
        if (MTVideoAnalyzer* analyzer = m_device.analyzer()) {
            analyzer->mode = m_device.thermalMode();
            // The device record owns it; holding the setup keeps it alive for the tile.
            m_analyzer = std::shared_ptr<MTVideoAnalyzer>(m_setup, analyzer);
        }
    }
}

CVideoDispenserItem::~CVideoDispenserItem()
{
    m_connection.close();
}

void CVideoDispenserItem::startWorker(const std::shared_ptr<CVideoDispenserItem>& self)
{
    // The exchange makes a second call do nothing while a worker lives, so two threads never share
    // one item's socket and packets.
    if (self->m_threadAlive.exchange(true))
        return;
    // The detached thread holds its own shared pointer, so the item can't be freed under it.
    std::thread([self] { self->threadMain(); }).detach();
    self->wakeEvent.set();
}

// Overwrites a command not yet taken and clears leftover pause and step flags, which would hold up
// the new session. A session still running isn't ended here; the worker takes this command after
// playRange returns.
void CVideoDispenserItem::start(std::int64_t from, std::int64_t to, int delayMs)
{
    {
        platform::ScopedLock guard(m_lock);
        pauseRequested = false;
        stepRequested = false;
        streaming = true;
        m_command = kPlay;
        m_commandStart = from;
        m_commandEnd = to;
        m_commandDelay = delayMs;
        onTime = true;
    }
    commandEvent.set();
}

// There is one slot, so quick seeks collapse: posting 100, 200 and 300 while the worker is busy
// fetches only 300.
void CVideoDispenserItem::postShowFrame(std::int64_t time, int delayMs)
{
    {
        platform::ScopedLock guard(m_lock);
        m_command = kShowFrame;
        m_commandStart = time;
        m_commandDelay = delayMs;
    }
    commandEvent.set();
}

// The flags are set before the events, because a worker woken earlier would find them false and go
// back to waiting. Calling it again is harmless, and destroyItems does so.
void CVideoDispenserItem::requestQuit()
{
    cancelRequested = true;
    quitRequested = true;
    streaming = false;
    m_connection.shutdown();
    pauseEvent.set();
    commandEvent.set();
    wakeEvent.set();
}

void CVideoDispenserItem::threadMain()
{
    while (!quitRequested) {
        wakeEvent.wait();
        wakeEvent.reset();
        if (quitRequested)
            break;
        // The middle loop waits for commands and the inner one drains the slot. The event is reset
        // before the slot is read, so a command posted while the worker is busy sets it again and
        // isn't lost.
        while (!cancelRequested) {
            commandEvent.wait();
            commandEvent.reset();
            if (cancelRequested)
                break;
            while (!quitRequested) {
                std::int32_t command, delay;
                std::int64_t from, to;
                {
                    platform::ScopedLock guard(m_lock);
                    command = m_command;
                    delay = m_commandDelay;
                    from = m_commandStart;
                    to = m_commandEnd;
                    // Taking the command empties the slot, so it runs once; the next pass finds
                    // kNone and returns to waiting.
                    m_command = kNone;
                    m_commandDelay = 0;
                    m_commandStart = m_commandEnd = 0;
                }
                if (command == kNone)
                    break;
                // The delay is slept in slices so that a quit is noticed quickly: 25 ms becomes
                // 10, 10 and 5.
                for (int left = delay; left > 0 && !quitRequested; left -= 10)
                    sleepMs(std::min(left, 10));
                // A play command with a zero start, or an end not after its start, is dropped
                // without a session.
                if (command == kShowFrame)
                    showFrameAt(from);
                else if (command == kPlay && from != 0 && from < to)
                    playRange(from, to);
                if (cancelRequested)
                    break;
            }
        }
    }
    m_threadAlive = false;
}

// False without a display, so callers may use m_display unchecked once this returned true.
bool CVideoDispenserItem::soundChannel() const
{
    return m_display && m_display->soundChannel() == m_channel && !m_display->soundPaused();
}

// The null frame goes out only when this channel was feeding the sound. Disarming is enough to
// hold back later audio, because the next arming clears m_audioFlowing.
void CVideoDispenserItem::stopAudio()
{
    if (soundChannel() && m_audioFlowing)
        m_display->pushAudioFrame(nullptr);
    m_audioArmed = false;
}

void CVideoDispenserItem::reportNoVideo()
{
    if (m_display)
        m_display->pushVideoFrame(m_channel, nullptr);
}

// Each request gets a new connection. Host, port and session index come from the setup current at
// the call, not from the one the item was built with. A null body sends the header alone.
bool CVideoDispenserItem::connectAndSend(std::uint8_t command, const void* body, std::size_t bodyBytes)
{
    m_connection.close();
    const auto setup = CSetupData::current();
    if (!m_connection.connect(setup->serverHost, setup->serverPort))
        return false;
    const MTCommandHeader header = MTCommandHeader::make(command, setup->sessionIndex, m_channel, 0);
    if (!m_connection.socket().sendBuffer(&header, sizeof header))
        return false;
    return !body || m_connection.socket().sendBuffer(body, bodyBytes);
}

bool CVideoDispenserItem::request(std::int64_t from, std::int64_t to)
{
    MTPlaybackRequest body;
    body.start = from;
    body.end = to;
    body.channel = m_channel;
    // The result is that of the receive below, so true means m_packet already holds the first
    // packet of the new range.
    if (!connectAndSend(REQ_PLAYBACK_STREAM, &body, sizeof body))
        m_connection.close();
    return m_connection.socket().recvData(m_packet);
}

// Fetches one picture over its own connection: command header, time request, fixed-size reply,
// packet, and a second packet if the reply announces one. Each step runs only when those before it
// succeeded, and a failure in any of them ends as no video.
void CVideoDispenserItem::showFrameAt(std::int64_t time)
{
    sessionRunning = true;
    bool pushed = false;
    const std::uint8_t flag = m_analyzer && m_analyzer->wantsRawFrames() ? 1 : 0;
    bool ok = connectAndSend(REQ_FRAME, nullptr, 0)
        && MTSocket::sendTimeRequest(m_connection.socket(), m_channel, time, flag);
    std::uint8_t reply[kFrameReplyBytes] = {};
    ok = ok && m_connection.socket().receiveBuffer(reply, sizeof reply)
        && m_connection.socket().recvData(m_packet);
    bool extra = false;
    // An announced second packet that doesn't arrive fails the whole fetch, even though the first
    // one was received.
    if (ok && reply[kFrameReplySecondPacketAt] == 2)
        ok = extra = m_connection.socket().recvData(m_extraPacket);
    if (ok && m_packet.length() > 0) {
        m_tileFormat.apply(
            m_packet, m_channel, m_streamInfo, m_display, m_analyzer, StreamTileFormat::Reload::WhenAsked);
        if (m_analyzer) {
            // No extra packet in the reply: the analyser gets an empty one.
            if (!extra) {
                // m_extraPacket may still hold an earlier fetch's data, which the analyser would
                // take as belonging to this frame.
                m_extraPacket.setLength(0);
                m_extraPacket.header = MTDataHeader {};
            }
            m_analyzer->analyzeFrame(m_extraPacket, nullptr, 0, nullptr);
        }
        // Only a picture is shown: an audio or status answer means no video at that time.
        if (time >= m_packet.header.time && m_display && m_packet.header.isVideo()) {
            // Reached only for a picture from the asked time or before: for time 100, one stamped
            // 98 is shown, while one stamped 103 ends as no video.
            m_packet.singleFrame = 1;
            m_display->pushVideoFrame(m_channel, &m_packet);
            pushed = true;
        }
    }
    m_connection.close();
    if (!pushed) {
        reportNoVideo();
        stopAudio();
    }
    sessionRunning = false;
}

// Runs one session to its end: receive, correct for gaps and lag, apply the format and analyse,
// wait for the clock, deliver, then act on a step or pause. Clock positions count seconds from
// `from`, so packet times are converted to that scale before they are compared.
void CVideoDispenserItem::playRange(std::int64_t from, std::int64_t to)
{
    sessionRunning = true;
    MTPlaybackRequest body;
    body.start = from;
    body.end = to;
    body.channel = m_channel;
    if (!connectAndSend(REQ_PLAYBACK_STREAM, &body, sizeof body))
        m_connection.close();
    double lastVideoU = -1.0;
    bool haveLastVideo = false;
    float stepLength = 0.0f;
    while (streaming) {
        if (!m_connection.socket().recvData(m_packet))
            break;
        std::int64_t t = m_packet.header.time;
        float o = m_clock->position();
        // No recording here: wait for the clock to reach the channel's next span.
        if (t == 0 && m_spanLists) {
            // The clock position becomes a recording time in whole seconds: from 1000 with the
            // clock at 12.7 gives 1012.
            const std::int64_t now = from + std::int64_t(std::floor(o));
            if (auto next = m_spanLists->nextSpanStartAfter(m_channel, now)) {
                reportNoVideo();
                stopAudio();
                waitingForRecording = true;
                // Polling the clock instead of sleeping for the gap's length lets the wait follow
                // speed changes and pauses.
                while (streaming && from + std::int64_t(std::floor(m_clock->position())) < *next)
                    sleepMs(kGapPollMs);
                waitingForRecording = false;
                if (!streaming)
                    break;
                if (!request(*next, to))
                    break;
                // The request replaced m_packet, so both values are read again; the old zero time
                // would count as far behind in the next check.
                t = m_packet.header.time;
                o = m_clock->position();
            }
        }
        // Behind the clock: ask again from where the clock is.
        if (o - (m_packet.header.milliseconds / 1000.0 + (double(t) - double(from))) > 1.0) {
            // With from 1000, a packet at 1010.5 and the clock at 12, the lag is 1.5 s and the new
            // request starts at 1012. A zero time with no later span also lands here, because it
            // counts as far behind; the range is then asked for once more.
            m_connection.close();
            stopAudio();
            if (!request(from + std::int64_t(std::floor(o)), to))
                break;
            t = m_packet.header.time;
        }
        m_tileFormat.apply(
            m_packet, m_channel, m_streamInfo, m_display, m_analyzer, StreamTileFormat::Reload::WhenAsked);
        if (m_analyzer)
            m_analyzer->analyzeFrame(m_packet, nullptr, 0, nullptr);

        const std::uint8_t type = m_packet.header.frameType;
        const bool media = type == MTDataHeader::kKeyFrame || type == MTDataHeader::kDeltaFrame
            || type == MTDataHeader::kAudio;
        if (m_packet.length() == 0 || !media) {
            // A packet without media but with a time is skipped. With time 0 there is nothing more
            // to play, and the session ends.
            if (t != 0)
                continue;
            reportNoVideo();
            stopAudio();
            break;
        }
        // Position on the clock's scale: from 1000, time 1003 and 250 ms give 3.25.
        const double u = m_packet.header.milliseconds / 1000.0 + (double(t) - double(from));
        m_packet.singleFrame = 0;
        bool deliver = true;
        // A step ignores the clock and takes the next picture at once, passing over audio on the
        // way.
        if (stepRequested) {
            if (!m_packet.header.isVideo())
                continue;
            // The step length is the distance from the last delivered picture: 5.00 to 5.04 gives
            // 0.04. With no earlier picture, a backward jump or more than 2 s it becomes 0, so the
            // clock doesn't leap.
            const double step = haveLastVideo ? u - lastVideoU : -1.0;
            stepLength = step >= 0.0 && step <= 2.0 ? float(step) : 0.0f;
        } else {
            double lead = u - m_clock->position();
            bool reportedEarly = false;
            bool firstPass = true;
            while (lead > 0.0 && streaming) {
                // Dividing by the speed turns recording seconds into real ones: a lead of 3 s at
                // 4x is 0.75 s, which still counts as on time.
                onTime = lead / m_clock->speed() <= 1.0;
                // Judged on the first pass only, so a long lead clears the picture once instead of
                // on each poll.
                if (firstPass && lead > 2.0) {
                    reportNoVideo();
                    stopAudio();
                    reportedEarly = true;
                }
                firstPass = false;
                if (pauseRequested)
                    break;
                // Sleeps about 90% of the lead, held between 1 and 10 ms, to come close without
                // overshooting: 0.005 s gives 4 ms. Above a day the fixed 10 avoids converting a
                // product too large for an int.
                sleepMs(lead > 86400.0 ? 10 : std::min(10, std::max(1, int(std::floor(lead * 900.0)))));
                lead = u - m_clock->position();
            }
            // The tile was already told there is no video, so a pause during that wait mustn't
            // bring up a picture from beyond the gap.
            if (reportedEarly && pauseRequested)
                deliver = false;
        }
        if (deliver && streaming) {
            sessionRunning = true;
            if (type == MTDataHeader::kAudio) {
                StreamTileFormat::noteAudio(m_packet, m_streamInfo);
                // Sound is passed on only at exactly normal speed; at other speeds audio packets
                // are consumed without being played.
                if (m_clock->speedIsOne) {
                    // Bit 0 of flags2 turns the sound off when it is on this channel, and disarms
                    // the audio either way.
                    if (m_packet.header.flags2 & 1) {
                        if (soundChannel()) {
                            m_display->turnSoundOff();
                            m_audioFlowing = false;
                        }
                        m_audioArmed = false;
                    } else if (soundChannel()) {
                        // Newly armed audio is held back until a key frame sets m_audioFlowing, so
                        // sound starts together with a decodable picture.
                        if (!m_audioArmed) {
                            m_audioArmed = true;
                            m_audioFlowing = false;
                        }
                        if (m_audioFlowing)
                            m_display->pushAudioFrame(&m_packet);
                    } else {
                        m_audioArmed = false;
                    }
                }
            } else {
                // Arming from a video packet too lets a key frame that comes before the first
                // audio packet open the flow.
                if (!m_audioArmed && soundChannel()) {
                    m_audioArmed = true;
                    m_audioFlowing = false;
                }
                if (m_audioArmed && type == MTDataHeader::kKeyFrame)
                    m_audioFlowing = true;
                if (m_display)
                    m_display->pushVideoFrame(m_channel, &m_packet);
                // Kept up in normal play as well, so that the first step after a pause has a
                // picture to measure from.
                lastVideoU = u;
                haveLastVideo = true;
            }
        }
        // A step was just made: pause again, the clock moved on by the step.
        if (stepRequested) {
            pauseRequested = true;
            steppedPause = true;
            stepRequested = false;
            // Clears a signal left over from stepFrame or resume, which would end the wait below
            // at once.
            pauseEvent.reset();
        }
        if (pauseRequested) {
            // The clock is shared: an item that finds it already paused leaves it alone, or one
            // step would be added again for another channel.
            if (!m_clock->paused())
                m_clock->pauseAt(steppedPause ? stepLength : 0.0f);
            pauseEvent.wait();
            pauseEvent.reset();
            // The worker clears the flag itself after waking; resume and stopItem only set the
            // event.
            pauseRequested = false;
            steppedPause = false;
        }
    }
    m_connection.close();
    if (!keepPicture)
        reportNoVideo();
    stopAudio();
    if (m_display)
        m_display->flushTileDecoder(m_channel);
    onTime = false;
    sessionRunning = false;
}

// An empty function gets a time-seeded generator. The engine sits behind a shared pointer, so
// copies of the function advance the same sequence.
CVideoDispenser::CVideoDispenser(std::function<unsigned()> random)
    : m_random(std::move(random))
{
    if (!m_random) {
        auto engine = std::make_shared<std::minstd_rand>(unsigned(std::time(nullptr)));
        m_random = [engine] { return unsigned((*engine)()); };
    }
}

CVideoDispenser::~CVideoDispenser()
{
    destroyItems();
}

// Items take the display and span lists as they are now, so setDisplay and setSpanLists have to be
// called first; later changes don't reach existing items.
void CVideoDispenser::createItems()
{
    destroyItems();
    const auto setup = CSetupData::current();
    platform::ScopedLock guard(m_itemsLock);
    for (std::size_t i = 0; i < setup->channels.size(); ++i) {
        auto item = std::make_shared<CVideoDispenserItem>(setup, int(i), m_display, m_clock, m_spanLists);
        CVideoDispenserItem::startWorker(item);
        m_items.push_back(std::move(item));
    }
    // New items start out selected, so each one gets an offset: three channels start after 0, 30
    // and 60 ms.
    m_selectedCount = int(m_items.size());
    m_startOffsets.assign(m_items.size(), 0);
    for (std::size_t k = 0; k < m_startOffsets.size(); ++k)
        m_startOffsets[k] = int(k) * kStagger;
}

// Asks all workers to quit before waiting for the first, so they wind down in parallel. The wait
// is then at most about half a second for each item.
void CVideoDispenser::destroyItems()
{
    platform::ScopedLock guard(m_itemsLock);
    for (const auto& item : m_items)
        item->requestQuit();
    for (const auto& item : m_items) {
        int waits = 0;
        while (item->threadAlive() && waits < kDestroyWaits) {
            // Asking again also shuts down a connection the worker opened after the earlier
            // request.
            item->requestQuit();
            sleepMs(10);
            ++waits;
        }
        // The worker holds its item: a late one frees it when it ends.
        if (item->threadAlive())
            CFLog::instance().writeFileOnly(kLogCategorySystem,
                L"Video Dispenser Item Termination Failed (ch=%d)", item->device().channelId);
    }
    m_items.clear();
    m_selectedCount = 0;
    m_startOffsets.clear();
}

// Exchanges a random offset with the first, so the set of delays stays the same and only their
// owners change: 0, 30, 60 with index 2 drawn becomes 60, 30, 0. The check prevents a modulo by
// zero.
void CVideoDispenser::swapOneOffset()
{
    if (m_selectedCount > 0)
        std::swap(m_startOffsets[std::size_t(m_random() % unsigned(m_selectedCount))], m_startOffsets[0]);
}

// Offsets are rebuilt for the selected items alone, so the delays have no holes where a channel
// was left out. They are then shuffled with as many swaps as there are selected items.
void CVideoDispenser::selectChannels(const std::vector<int>& channelIndexes)
{
    platform::ScopedLock guard(m_itemsLock);
    m_selectedCount = 0;
    m_startOffsets.clear();
    for (const auto& item : m_items) {
        const bool selected
            = std::find(channelIndexes.begin(), channelIndexes.end(), item->device().channelIndex)
            != channelIndexes.end();
        item->selected = selected;
        if (selected)
            m_startOffsets.push_back(m_selectedCount++ * kStagger);
    }
    for (int i = 0; i < m_selectedCount; ++i)
        swapOneOffset();
}

void CVideoDispenser::start(std::int64_t from, std::int64_t to)
{
    m_playing = true;
    m_pausedFlag = false;
    m_seekTime = 0;
    m_startTime = from;
    m_endTime = to;
    // Restarted before any command is posted; a worker reading the old position would take its
    // first packets for late ones.
    m_clock->restart();
    swapOneOffset();
    std::size_t k = 0;
    for (const auto& item : m_items)
        if (item->selected && k < m_startOffsets.size())
            item->start(from, to, m_startOffsets[k++]);
}

// Posts a single-frame fetch to the selected items and leaves the clock and the playing state as
// they are.
void CVideoDispenser::seek(std::int64_t time)
{
    swapOneOffset();
    m_seekTime = time;
    std::size_t k = 0;
    for (const auto& item : m_items)
        if (item->selected && k < m_startOffsets.size())
            item->postShowFrame(time, m_startOffsets[k++]);
}

// Only raises the flags. The clock runs on until the first session reaches its pause point and
// freezes it.
void CVideoDispenser::pause()
{
    if (!m_playing || m_pausedFlag)
        return;
    for (const auto& item : m_items)
        item->pauseRequested = true;
    m_pausedFlag = true;
}

void CVideoDispenser::resume()
{
    if (!m_playing || !m_pausedFlag)
        return;
    // The clock goes on here, once: an item that woke later would resume a clock that another
    // item had already paused again after a step.
    m_clock->resume();
    for (const auto& item : m_items)
        if (item->pauseRequested)
            item->pauseEvent.set();
    m_pausedFlag = false;
}

// stepRequested is set before the event, so a woken worker sees it and skips the clock. Items
// pause again by themselves after their picture, which is why m_pausedFlag ends up true and resume
// works afterwards.
void CVideoDispenser::stepFrame()
{
    if (!m_playing)
        return;
    m_clock->resume();
    for (const auto& item : m_items) {
        item->stepRequested = true;
        if (item->pauseRequested)
            item->pauseEvent.set();
    }
    m_pausedFlag = true;
}

// keepPicture is stored before streaming is cleared, because the session reads it while ending.
// The pause event frees a paused worker so that it can see the stop. Nothing here waits for the
// session to end.
void CVideoDispenser::stopItem(CVideoDispenserItem& item)
{
    item.keepPicture = m_keepPicture;
    if (item.pauseRequested)
        item.pauseEvent.set();
    item.streaming = false;
    item.onTime = false;
    item.streamInfo().clear();
}

void CVideoDispenser::stopStreams(bool keepPicture)
{
    m_keepPicture = keepPicture;
    for (const auto& item : m_items)
        if (item->sessionRunning)
            stopItem(*item);
}

// Each pass stops the first item still running and then sleeps 10 ms. The wait is limited to about
// 100 ms, so a slow session may outlast it.
void CVideoDispenser::stopStreamsAndWait()
{
    for (int pass = 0; pass < kStopPasses; ++pass) {
        CVideoDispenserItem* running = nullptr;
        for (const auto& item : m_items)
            if (item->sessionRunning) {
                running = item.get();
                break;
            }
        if (running)
            stopItem(*running);
        m_playing = false;
        if (!running)
            return;
        sleepMs(10);
    }
}

void CVideoDispenser::releaseDecoders()
{
    platform::ScopedLock guard(m_itemsLock);
    if (!m_display)
        return;
    for (const auto& item : m_items)
        m_display->releaseTileDecoder(item->channel());
}

int CVideoDispenser::itemCount() const
{
    platform::ScopedLock guard(m_itemsLock);
    return int(m_items.size());
}

// Returns a shared pointer, so an item the caller holds survives destroyItems; an index out of
// range gives null.
std::shared_ptr<CVideoDispenserItem> CVideoDispenser::item(int index) const
{
    platform::ScopedLock guard(m_itemsLock);
    if (index < 0 || std::size_t(index) >= m_items.size())
        return nullptr;
    return m_items[std::size_t(index)];
}
