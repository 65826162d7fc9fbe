// The display fed with zynsim's live streams: a feeder per channel reads stream packets and pushes
// them into the control, as the live receivers do; the presented pictures are read back through
// the row of cells every simulated picture carries.
#include "E2eSupport.h"
#include "core/CFLog.h"
#include "media/TestPattern.h"
#include "server/MTDataCodes.h"
#include "server/MTSocket.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace e2e;

namespace
{
constexpr int kW = 640, kH = 360; // each stream's size, and each cell's in a 1280 x 720 control

// One live stream into one tile: announces codec and size on key frames, pushes every packet,
// and reports lost video with a null packet.
class Feeder
{
public:
    Feeder(CVideoDisplayCtrl& display, int port, int session, int channel)
        : m_display(display)
        , m_channel(channel)
    {
        m_thread = std::thread([this, port, session] { run(port, session); });
    }
    ~Feeder()
    {
        m_stop = true;
        m_socket.shutdown();
        m_thread.join();
    }
    std::atomic<int> packets { 0 };

private:
    void run(int port, int session)
    {
        const std::uint8_t header[4] = { 17, std::uint8_t(session), std::uint8_t(m_channel), 0 };
        if (!m_socket.connect("127.0.0.1", port) || !m_socket.sendBuffer(header, 4))
            return;
        MTData packet;
        while (!m_stop && m_socket.recvData(packet)) {
            const MTDataHeader& h = packet.header;
            if (h.frameType == MTDataHeader::kStatus && !(h.flags2 & 2)) {
                m_display.pushVideoFrame(m_channel, nullptr);
                continue;
            }
            if (!h.isVideo())
                continue;
            m_display.tiles[std::size_t(m_channel)]->announceFromKeyFrame(packet);
            m_display.pushVideoFrame(m_channel, &packet);
            ++packets;
        }
    }

    CVideoDisplayCtrl& m_display;
    const int m_channel;
    MTSocket m_socket;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

class PresetNames : public DisplayPresetNames
{
public:
    bool presetName(int channel, int preset, std::wstring& name) const override
    {
        asked = channel * 1000 + preset;
        name = L"Gate " + std::to_wstring(preset);
        return true;
    }
    mutable std::atomic<int> asked { -1 }; // the painting asks when it draws a preset title
};

class DisplayLiveE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sim::SimOptions o = options();
        o.media = true;
        o.channels = sim::SimOptions::channelsFromKinds("vvvv");
        for (auto& c : o.channels)
            c.title = " "; // no title text: the cell row at the top of the picture stays free
        o.mediaOptions.loopSeconds = 4;
        o.mediaOptions.cacheDir = sim::defaultMediaCacheDir();
        o.formats.assign(4, sim::ChannelFormat { sim::VideoCodec::Mpeg4, 0, kW, kH, sim::AudioCodec::None });
        o.now = 0;
        adjust(o);
        startSim(o);
        ASSERT_TRUE(connectSequence(newManager(), "admin", "1234"));
        ASSERT_EQ(CSetupData::current()->channels.size(), 4u);
        CFLog::instance().writer().setFolder((scratch / "log").wstring() + L"/");
        parent.resize(2 * kW, 2 * kH);
        display = std::make_shared<CVideoDisplayCtrl>();
        display->createWindow(&parent, 1);
        display->setGeometry(0, 0, 2 * kW, 2 * kH);
        display->resizeToClient();
        display->init(0);
        display->showAllChannels(2, 0);
        for (int ch = 0; ch < 4; ++ch)
            feeders.push_back(std::make_unique<Feeder>(
                *display, sim->serverPort(), CSetupData::current()->sessionIndex, ch));
    }
    void TearDown() override
    {
        feeders.clear();
        display.reset();
        DisplayPresetNames::install(nullptr);
        CFLog::instance().writer().setFolder(L"");
        SimFixture::TearDown();
    }

    virtual void adjust(sim::SimOptions&) {}

    QImage shot()
    {
        const std::uint64_t request = display->requestRedraw();
        pumpUntil([&] { return display->drawnRequest() >= request && !display->renderer.animating; }, 3000);
        return display->presentedImage();
    }
    // The stamp of the picture presented in grid cell `cell`, or false.
    static bool stampOf(const QImage& image, int cell, int& frame, int& channel)
    {
        const int x = (cell % 2) * kW, y = (cell / 2) * kH;
        return sim::readPatternStamp(image.constBits() + y * image.bytesPerLine() + x * 4,
            int(image.bytesPerLine()), kW, kH, frame, channel);
    }
    bool allCellsRead(const QImage& image, std::array<int, 4>& frames)
    {
        for (int cell = 0; cell < 4; ++cell) {
            int channel = -1;
            if (!stampOf(image, cell, frames[std::size_t(cell)], channel) || channel != cell)
                return false;
        }
        return true;
    }

    QWidget parent;
    std::shared_ptr<CVideoDisplayCtrl> display;
    std::vector<std::unique_ptr<Feeder>> feeders;
};

} // namespace

TEST_F(DisplayLiveE2E, TheGridShowsEachChannelWithRisingFramesAndFollowsTheStream)
{
    std::array<int, 4> first {}, later {};
    const bool read = pumpUntil([&] { return allCellsRead(shot(), first); }, 8000);
    const char* output = std::getenv("ZYN_TEST_OUTPUT");
    shot().save(QString::fromStdString(std::string(output ? output : "/tmp") + "/display-live-grid.png"));
    ASSERT_TRUE(read) << "every cell shows its channel; packets " << feeders[0]->packets << " presented "
                      << display->tiles[0]->presentedCount << " decoded " << display->tiles[0]->decodedCount;
    pumpUntil([] { return false; }, 400);
    ASSERT_TRUE(pumpUntil([&] { return allCellsRead(shot(), later); }, 30000));
    for (int cell = 0; cell < 4; ++cell)
        EXPECT_NE(later[std::size_t(cell)], first[std::size_t(cell)]) << "cell " << cell << " moves on";
    for (auto& t : display->tiles)
        EXPECT_GT(t->presentedCount.load(), 5);

    // Rotation and preset marks: the picture of channel 1 turns (its cell row leaves the top
    // edge) and its title gains the preset's name.
    auto names = std::make_shared<PresetNames>();
    DisplayPresetNames::install(names);
    sim->media()->setMarks(1, sim::LiveMarks { 0x83, 2, 0, 1 });
    ASSERT_TRUE(pumpUntil([&] { return display->tiles[1]->rotation.load() == 2; }, 30000));
    pumpUntil([] { return false; }, 200);
    const QImage turned = shot();
    int frame = -1, channel = -1;
    EXPECT_FALSE(stampOf(turned, 1, frame, channel));
    EXPECT_EQ(names->asked.load(), 1003);
    EXPECT_TRUE(stampOf(turned, 0, frame, channel)); // the others as they were

    // A new size drops the picture and the tile shows the new stream.
    sim->media()->setMarks(1, sim::LiveMarks {});
    std::string error;
    ASSERT_TRUE(
        sim->media()->changeFormat(2, { sim::VideoCodec::Mpeg4, 0, 320, 180, sim::AudioCodec::None }, &error))
        << error;
    ASSERT_TRUE(pumpUntil(
        [&] {
            platform::ScopedLock g(display->tiles[2]->lock);
            return display->tiles[2]->decoderWidth == 320;
        },
        5000));
    ASSERT_TRUE(pumpUntil([&] { return display->tiles[2]->hasPicture(); }, 30000));
    EXPECT_GT(qGray(shot().pixel(kW / 2, kH + kH / 2)), 10);

    // Lost video: the cell shows the empty-tile picture instead.
    sim->media()->setVideoLost(3, true);
    ASSERT_TRUE(pumpUntil([&] { return !display->tiles[3]->hasVideo.load(); }, 30000));
    const QImage lost = shot();
    EXPECT_FALSE(stampOf(lost, 3, frame, channel));
    sim->media()->setVideoLost(3, false);
    ASSERT_TRUE(pumpUntil([&] { return stampOf(shot(), 3, frame, channel) && channel == 3; }, 30000));
}

TEST_F(DisplayLiveE2E, ADeviceResetIsLoggedAndTheTilesDrawAgain)
{
    std::array<int, 4> frames {};
    ASSERT_TRUE(pumpUntil([&] { return allCellsRead(shot(), frames); }, 30000));
    const int logged = CFLog::instance().recentCount();
    display->forceD2DReset = true;
    display->requestRedraw();
    ASSERT_TRUE(pumpUntil([&] { return display->d2dResetPending.load(); }, 30000));
    ASSERT_TRUE(pumpUntil([&] { return !display->d2dResetPending.load(); }, 30000));
    bool found = false;
    for (int i = 0; i < CFLog::instance().recentCount() && !found; ++i)
        if (auto e = CFLog::instance().recentEntry(i))
            found = e->text.find(L"Video Display Direct2D reset") != std::wstring::npos;
    EXPECT_TRUE(found) << "log entries before: " << logged;
    const std::int64_t presented = display->tiles[0]->presentedCount.load();
    // The cells may still read from the last pass before the reset: wait for a new picture too.
    EXPECT_TRUE(pumpUntil(
        [&] { return display->tiles[0]->presentedCount.load() > presented && allCellsRead(shot(), frames); },
        5000));
}

namespace
{
// Streams as cameras send them: H.264 with B-frames (packets in decoding order, their times out
// of order), key frames every 1.48 s, frames late and in bursts.
class CameraLikeDisplayLiveE2E : public DisplayLiveE2E
{
protected:
    void adjust(sim::SimOptions& o) override
    {
        o.formats.assign(4, sim::ChannelFormat { sim::VideoCodec::H264, 0, kW, kH, sim::AudioCodec::None });
        o.mediaOptions.liveKeyFrames = 37;
        o.mediaOptions.liveBFrames = 2;
        o.mediaOptions.liveJitterMs = 30;
        o.mediaOptions.liveBurstFrames = 3;
    }
};
} // namespace

TEST_F(CameraLikeDisplayLiveE2E, BFramesShowInPictureOrderWithoutLosingFrames)
{
    std::array<int, 4> last {};
    ASSERT_TRUE(pumpUntil([&] { return allCellsRead(shot(), last); }, 30000));
    struct Count {
        std::int64_t packets, decoded, dropped;
    };
    auto counts = [&] {
        std::array<Count, 4> c {};
        for (std::size_t cell = 0; cell < 4; ++cell)
            c[cell] = { feeders[cell]->packets.load(), display->tiles[cell]->decodedCount.load(),
                display->tiles[cell]->droppedPackets() };
        return c;
    };
    const auto before = counts();
    // Each cell only moves forward through the 100-frame loop, until it moved a second's worth
    // (a minute at most, against a hang). A picture shown in decoding order steps back a frame or
    // two (a step of 98 or 99); a loaded machine that takes seconds between two pictures steps far
    // forward, which is no fault.
    std::array<int, 4> moved {};
    const auto allMoved = [&] {
        return std::all_of(moved.begin(), moved.end(), [](int m) { return m > 25; });
    };
    const auto hangGuard = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!allMoved() && std::chrono::steady_clock::now() < hangGuard) {
        std::array<int, 4> now {};
        if (!allCellsRead(shot(), now))
            continue;
        for (std::size_t cell = 0; cell < 4; ++cell) {
            const int step = (now[cell] - last[cell] + 100) % 100;
            EXPECT_LT(step, 90) << "cell " << cell << " went from " << last[cell] << " back to " << now[cell];
            moved[cell] += step;
            last[cell] = now[cell];
        }
    }
    for (std::size_t cell = 0; cell < 4; ++cell)
        EXPECT_GT(moved[cell], 25) << "cell " << cell;

    // Reordering loses no picture: once the feed stops and the tiles have decoded what they were
    // given, every packet the queue kept gives a picture, but for the few the decoder still holds
    // (its reordering depth and, with threads, one frame a thread).
    // A decoder that mishandled B-frames would lose two in three; a slow machine (a sanitizer build
    // beside other work) may drop packets to the next key frame, which the queue counts.
    // The feed goes on until every tile has kept enough to tell.
    constexpr std::int64_t kEnough = 40, kHeld = 8;
    pumpUntil([&] {
        for (std::size_t cell = 0; cell < 4; ++cell)
            if (feeders[cell]->packets.load() - before[cell].packets
                    - (display->tiles[cell]->droppedPackets() - before[cell].dropped)
                < kEnough)
                return false;
        return true;
    }, 60000);
    std::array<std::int64_t, 4> pushed {};
    for (std::size_t cell = 0; cell < 4; ++cell)
        pushed[cell] = feeders[cell]->packets.load();
    std::vector<std::unique_ptr<Feeder>> stopped = std::move(feeders);
    stopped.clear();
    for (std::size_t cell = 0; cell < 4; ++cell) {
        const auto& tile = *display->tiles[cell];
        const std::int64_t packets = pushed[cell] - before[cell].packets;
        const auto kept = [&] { return packets - (tile.droppedPackets() - before[cell].dropped); };
        const auto pictures = [&] { return tile.decodedCount.load() - before[cell].decoded; };
        pumpUntil([&] { return pictures() + kHeld >= kept(); }, 10000);
        EXPECT_GE(kept(), kEnough) << "cell " << cell;
        EXPECT_GE(pictures() + kHeld, kept()) << "cell " << cell << ": " << pictures() << " pictures of " << kept()
                                          << " packets kept";
    }
}
