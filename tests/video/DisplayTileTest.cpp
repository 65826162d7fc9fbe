// The tile decode path with the real decoder: key-frame gates, format changes and frame sets.
#include "DisplayTestSupport.h"
#include "platform/CriticalSection.h"
#include "server/MTVideoAnalyzer.h"
#include "shapes/canvas/UIWidgetImage.h"
#include "video/CVideoDecoder.h"
#include "video/CVideoDecoderPool.h"
#include "video/display/CD2DBitmapPool.h"
#include "video/display/VideoDisplayItem.h"

#include <gtest/gtest.h>

#include <future>
#include <functional>
#include <mutex>
#include <thread>

namespace
{
class FakeOwner : public VideoDisplayItemOwner
{
public:
    CD2DBitmapPool* bitmapPool() override { return &pool; }
    void requestPartialRedraw() override
    {
        ++redraws;
        if (onRedraw)
            onRedraw();
    }
    bool showFps() const override { return true; }
    CD2DBitmapPool pool;
    std::atomic<int> redraws { 0 };
    std::function<void()> onRedraw;
};

struct Tile : ::testing::Test {
    void SetUp() override
    {
        encoded = displaytest::encodeChannel(0, 30, 320, 180, 10);
        ASSERT_EQ(encoded.frames.size(), 30u);
        packets = displaytest::packetsOf(encoded);
        tile = std::make_unique<VideoDisplayItem>(&owner, 0, 1, 0, 0);
        tile->announceFormat(encoded.codecId, 320, 180);
        tile->visible.store(true);
    }
    FakeOwner owner;
    videotest::Encoded encoded;
    std::vector<std::unique_ptr<MTData>> packets;
    std::unique_ptr<VideoDisplayItem> tile;
};

// Waits until the decoded count reaches `expected` (a slow machine may take long to open the
// decoder), then until it stops changing.
std::int64_t settle(VideoDisplayItem& tile, std::int64_t expected = 0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tile.decodedCount.load() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::int64_t last = -1;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::int64_t now = tile.decodedCount.load();
        if (now == last && i > 10)
            return now;
        last = now;
    }
    return last;
}
} // namespace

TEST_F(Tile, NothingShowsBeforeTheFirstKeyFrameAndHiddenTilesRestartAtOne)
{
    for (int i = 1; i < 5; ++i)
        tile->push(*packets[std::size_t(i)], false);
    EXPECT_EQ(settle(*tile, 0), 0);
    EXPECT_FALSE(tile->hasPicture());
    for (int i = 5; i < 10; ++i) // no key frame yet (0 and 10 are)
        tile->push(*packets[std::size_t(i)], false);
    EXPECT_EQ(settle(*tile, 0), 0);
    tile->push(*packets[10], false);
    tile->push(*packets[11], false);
    EXPECT_EQ(settle(*tile, 2), 2);
    ASSERT_TRUE(tile->hasPicture());
    EXPECT_TRUE(tile->changed.load());

    tile->visible.store(false);
    tile->push(*packets[12], false);
    EXPECT_EQ(settle(*tile, 2), 2);
    tile->visible.store(true);
    tile->push(*packets[13], false); // a delta after being hidden waits for the key frame
    EXPECT_EQ(settle(*tile, 2), 2);
    tile->push(*packets[20], false);
    EXPECT_EQ(settle(*tile, 3), 3);
    EXPECT_GT(owner.redraws.load(), 0);
}

TEST_F(Tile, ASizeChangeDropsThePictureACodecChangeKeepsIt)
{
    for (int i = 0; i < 3; ++i)
        tile->push(*packets[std::size_t(i)], false);
    ASSERT_EQ(settle(*tile, 3), 3);
    ASSERT_TRUE(tile->hasPicture());
    MTData wake;
    wake.header.frameType = MTDataHeader::kData;

    // Another codec at the same size: the old picture stays until the new decoder presents one.
    const int h264 = videotest::encodeFrames("libx264", 64, 64, 1).codecId;
    tile->announceFormat(h264, 320, 180);
    tile->push(wake, false);
    ASSERT_TRUE(displaytest::waitFor([&] {
        platform::ScopedLock g(tile->lock);
        return tile->decoderCodec == h264;
    }));
    EXPECT_TRUE(tile->hasPicture());

    // Another size: the picture goes at once.
    tile->announceFormat(encoded.codecId, 640, 360);
    tile->push(wake, false);
    ASSERT_TRUE(displaytest::waitFor([&] {
        platform::ScopedLock g(tile->lock);
        return tile->decoderWidth == 640;
    }));
    EXPECT_FALSE(tile->hasPicture());

    // Width 0 announced: no decoder is taken, the old one stays.
    tile->announceFormat(encoded.codecId, 0, 360);
    tile->push(wake, false);
    settle(*tile);
    platform::ScopedLock g(tile->lock);
    EXPECT_EQ(tile->decoderWidth, 640);
    EXPECT_NE(tile->decoder, nullptr);
}

TEST_F(Tile, TheDecodeBoxPicksTheBitmapSizeAndFullSizeBitmapsGoBack)
{
    const auto large = displaytest::packetsOf(displaytest::encodeChannel(1, 2, 640, 360, 10));
    tile->announceFormat(encoded.codecId, 640, 360);
    tile->setDecodeBox(0, 0);
    tile->push(*large[0], false);
    ASSERT_EQ(settle(*tile, 1), 1);
    tile->withCurrentFrame([](VideoFrameBitmaps* f) {
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->scale, 0);
        ASSERT_NE(f->pick(), nullptr);
        EXPECT_EQ(f->pick()->width(), 640);
    });
    // A box within 480 x 270: pictures of 480 x 270.
    tile->setDecodeBox(200, 100);
    tile->push(*large[1], false);
    ASSERT_EQ(settle(*tile, 2), 2);
    tile->withCurrentFrame([](VideoFrameBitmaps* f) {
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->scale, 2);
        EXPECT_EQ(f->bitmapFull, nullptr);
        EXPECT_EQ(f->pick()->width(), 480);
    });
    EXPECT_EQ(owner.pool.freeCount(640, 360), 1); // the full-size bitmap went back
    // The picture is the decoder's, not blank.
    tile->withCurrentFrame([](VideoFrameBitmaps* f) {
        const QImage* b = f->pick();
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b->pixel(b->width() / 2, 5), qRgb(0, 0, 0));
    });
    tile->releaseFrameBitmaps();
    tile->withCurrentFrame([](VideoFrameBitmaps* f) { EXPECT_EQ(f->pick(), nullptr); });
}

namespace
{
// An analyser whose setup dialog shows a canvas of the given picture size.
class SetupCanvasAnalyzer : public MTVideoAnalyzer
{
public:
    SetupCanvasAnalyzer(UIWidgetImage& canvas, int width, int height)
        : m_canvas(canvas)
        , m_width(width)
        , m_height(height)
    {
    }
    UIWidgetImage* setupCanvas(int& pictureWidth, int& pictureHeight) override
    {
        pictureWidth = m_width;
        pictureHeight = m_height;
        return &m_canvas;
    }

private:
    UIWidgetImage& m_canvas;
    int m_width, m_height;
};
} // namespace

TEST_F(Tile, AnOpenSetupDialogGetsEachPictureOnlyAtItsOwnSize)
{
    struct Case {
        int width, height;
        bool gets;
    };
    // The stream's own size (the box is full size here) is copied; a size the tile has no
    // picture of is never handed over, as the canvas would read past the picture.
    for (const Case c : { Case { 320, 180, true }, Case { 640, 360, false } }) {
        UIWidgetImage canvas;
        SetupCanvasAnalyzer analyzer(canvas, c.width, c.height);
        tile->analyzer.store(&analyzer);
        const std::int64_t before = tile->decodedCount.load();
        for (int i = 0; i < 3; ++i)
            tile->push(*packets[std::size_t(i)], false);
        settle(*tile, before + 3);
        tile->analyzer.store(nullptr);
        settle(*tile);
        EXPECT_EQ(canvas.hasPicture(), c.gets) << c.width << " x " << c.height;
        if (c.gets) {
            EXPECT_EQ(canvas.view().minimumShownSize, QSize(c.width, c.height));
        }
    }
}

namespace
{
// Stream time (ms) of test packet `index`, as packetsOf stamps it.
std::int64_t timeOfPacket(const MTData& packet)
{
    return packet.header.time * 1000 + packet.header.milliseconds;
}
} // namespace

TEST_F(Tile, TheDecodeThreadNeverWaitsForARendererHoldingThePicture)
{
    tile->push(*packets[0], false);
    ASSERT_EQ(settle(*tile, 1), 1);
    // A renderer stuck inside its draw of picture 0: the next seven (fewer than a live queue
    // holds before it drops to the next key frame) are decoded and presented all the same, and
    // the picture it holds stays as it was.
    std::promise<void> release;
    std::promise<std::int64_t> heldTime;
    std::atomic<bool> holding { false };
    std::thread renderer([&] {
        tile->withCurrentFrame([&](VideoFrameBitmaps* f) {
            holding = true;
            release.get_future().wait();
            heldTime.set_value(f ? f->timeMs : -1);
        });
    });
    ASSERT_TRUE(displaytest::waitFor([&] { return holding.load(); }));
    for (int i = 1; i < 8; ++i)
        tile->push(*packets[std::size_t(i)], false);
    const auto newestShown = [&] {
        VideoFrameBitmaps* f = tile->currentFrame.load();
        return f && f->timeMs == timeOfPacket(*packets[7]);
    };
    const bool allDecoded = displaytest::waitFor(
        [&] { return tile->decodedCount.load() == 8 && newestShown(); }, 10000);
    release.set_value();
    renderer.join();
    ASSERT_TRUE(allDecoded) << tile->decodedCount.load() << " decoded while the renderer held one";
    EXPECT_EQ(heldTime.get_future().get(), timeOfPacket(*packets[0]));
    // The renderer's next pass finds the newest picture.
    tile->withCurrentFrame([&](VideoFrameBitmaps* f) {
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->timeMs, timeOfPacket(*packets[7]));
    });
}

TEST_F(Tile, ARendererSlowerThanTheFrameIntervalDrawsTheNewestAndEveryPacketIsDecoded)
{
    // Packets every 40 ms, a render pass of 100 ms: every packet is decoded, fewer pictures are
    // drawn, and the last pass draws the last picture.
    std::atomic<bool> quit { false };
    std::atomic<int> passes { 0 };
    std::atomic<std::int64_t> lastDrawn { -1 };
    std::thread renderer([&] {
        while (!quit.load()) {
            if (!tile->changed.exchange(false)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            tile->withCurrentFrame([&](VideoFrameBitmaps* f) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (f)
                    lastDrawn = f->timeMs;
            });
            ++passes;
        }
    });
    for (int i = 0; i < 30; ++i) {
        // A key frame empties the queue: on a loaded machine the feeder lets the decoder catch
        // up first (it never waits for the renderer).
        if (packets[std::size_t(i)]->header.frameType == MTDataHeader::kKeyFrame)
            displaytest::waitFor([&] { return tile->decodedCount.load() == i; }, 10000);
        tile->push(*packets[std::size_t(i)], false);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    const bool decoded = displaytest::waitFor([&] { return tile->decodedCount.load() == 30; }, 10000);
    const bool drewLast = displaytest::waitFor([&] { return lastDrawn.load() == timeOfPacket(*packets[29]); }, 10000);
    quit = true;
    renderer.join();
    EXPECT_TRUE(decoded) << tile->decodedCount.load();
    EXPECT_TRUE(drewLast) << lastDrawn.load();
    EXPECT_LT(passes.load(), 30);
}

TEST(TileHandOver, APictureBeingReadIsNeverRewritten)
{
    // Uniform grey pictures, each a few levels lighter than the one before, one key frame. A
    // reader holds each picture for a few milliseconds while the decoder presents more: what it
    // reads at the end of its hold must be what it read at the start, and one picture, not two.
    std::vector<QImage> pictures;
    for (int i = 0; i < 40; ++i) {
        QImage image(160, 90, QImage::Format_RGB32);
        image.fill(qRgb(20 + 5 * i, 20 + 5 * i, 20 + 5 * i));
        pictures.push_back(image);
    }
    const videotest::Encoded encoded = videotest::encodeImages("mpeg4", pictures, 100);
    const auto packets = displaytest::packetsOf(encoded);
    ASSERT_EQ(packets.size(), 40u);
    FakeOwner owner;
    VideoDisplayItem tile(&owner, 0, 1, 0, 0);
    tile.announceFormat(encoded.codecId, 160, 90);
    tile.visible.store(true);

    std::atomic<bool> quit { false };
    std::atomic<int> holds { 0 }, overlapped { 0 }, changedUnderReader { 0 }, torn { 0 };
    std::thread reader([&] {
        while (!quit.load()) {
            tile.withCurrentFrame([&](VideoFrameBitmaps* f) {
                const QImage* b = f ? f->pick() : nullptr;
                if (!b)
                    return;
                const std::int64_t time = f->timeMs, before = tile.presentedCount.load();
                const QRgb first = b->pixel(0, 0);
                std::this_thread::sleep_for(std::chrono::milliseconds(3));
                const QRgb centre = b->pixel(80, 45), last = b->pixel(159, 89);
                ++holds;
                if (tile.presentedCount.load() >= before + 2)
                    ++overlapped; // the decoder went round while this was held
                if (centre != first || last != first || f->timeMs != time)
                    ++changedUnderReader;
                if (std::abs(qGray(first) - qGray(last)) > 2)
                    ++torn;
            });
            std::this_thread::yield();
        }
    });
    // The stream again and again, one packet at a time (the queue never reaches its drop mark),
    // until the decoder has gone round many holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int round = 0; overlapped.load() < 50 && std::chrono::steady_clock::now() < deadline; ++round) {
        for (const auto& p : packets) {
            const std::int64_t before = tile.presentedCount.load();
            tile.push(*p, false);
            displaytest::waitFor([&] { return tile.presentedCount.load() > before; }, 5000);
        }
    }
    quit = true;
    reader.join();
    EXPECT_GE(overlapped.load(), 50) << holds.load() << " holds";
    EXPECT_EQ(changedUnderReader.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST_F(Tile, ASavedPictureAfterACodecChangeIsTheTilesOwn)
{
    // The tile shows channel 1's picture, then the stream turns to another codec at the same size:
    // until the new decoder has a picture, saving gives the last one, even once the old decoder
    // has gone back to the pool and decoded another channel's picture for someone else.
    for (int i = 0; i < 3; ++i)
        tile->push(*packets[std::size_t(i)], false);
    ASSERT_EQ(settle(*tile, 3), 3);
    const QImage expected = displaytest::testPicture(0, 2, 320, 180);

    const int h264 = videotest::encodeFrames("libx264", 64, 64, 1).codecId;
    tile->announceFormat(h264, 320, 180);
    MTData wake;
    wake.header.frameType = MTDataHeader::kData;
    tile->push(wake, false);
    ASSERT_TRUE(displaytest::waitFor([&] {
        platform::ScopedLock g(tile->lock);
        return tile->decoderCodec == h264;
    }));
    auto other = CVideoDecoderPool::instance().acquire(encoded.codecId, 320, 180, 0);
    ASSERT_NE(other, nullptr);
    const auto otherChannel = displaytest::packetsOf(displaytest::encodeChannel(3, 1, 320, 180));
    ASSERT_NE(other->decodeFrame(*otherChannel[0], true), nullptr);
    CVideoDecoderPool::instance().release(std::move(other));

    const QImage saved = tile->sourceSizePicture(nullptr, nullptr);
    ASSERT_EQ(saved.size(), QSize(320, 180));
    for (const QPoint at : { QPoint(5, 5), QPoint(300, 20), QPoint(10, 170) }) {
        const QRgb got = saved.pixel(at), want = expected.pixel(at);
        EXPECT_LE(std::abs(qRed(got) - qRed(want)) + std::abs(qGreen(got) - qGreen(want))
                + std::abs(qBlue(got) - qBlue(want)),
            30)
            << at.x() << "," << at.y();
    }
}
