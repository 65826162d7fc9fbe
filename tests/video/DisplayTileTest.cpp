// The tile decode path with the real decoder: key-frame gates, format changes and frame sets.
#include "DisplayTestSupport.h"
#include "platform/CriticalSection.h"
#include "server/MTVideoAnalyzer.h"
#include "shapes/canvas/UIWidgetImage.h"
#include "video/display/CD2DBitmapPool.h"
#include "video/display/VideoDisplayItem.h"

#include <gtest/gtest.h>

#include <condition_variable>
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
    bool drawsEveryPicture() const override { return rendering.load(); }
    CD2DBitmapPool pool;
    std::atomic<int> redraws { 0 };
    std::atomic<bool> rendering { false };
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

// Waits until the presented count reaches `expected` (a slow machine may take long to open the
// decoder), then until it stops changing.
std::int64_t settle(VideoDisplayItem& tile, std::int64_t expected = 0)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tile.presentedCount.load() < expected && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::int64_t last = -1;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::int64_t now = tile.presentedCount.load();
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
    EXPECT_EQ(owner.pool.freeCount(640, 360), 2); // both sets gave their full-size bitmap back
    // The pictures in both sets are the decoder's, not blank.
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
        const std::int64_t before = tile->presentedCount.load();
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

TEST_F(Tile, ASlowRendererStillDrawsEveryPicture)
{
    // A render thread that takes 3 ms a pass, slower than the decoder: the tile waits for each
    // picture to be drawn before the next replaces it.
    std::mutex m;
    std::condition_variable woken;
    bool wake = false, quit = false;
    std::atomic<int> drawn { 0 };
    owner.onRedraw = [&] {
        std::lock_guard<std::mutex> g(m);
        wake = true;
        woken.notify_one();
    };
    owner.rendering.store(true);
    std::thread renderer([&] {
        std::unique_lock<std::mutex> g(m);
        while (!quit) {
            woken.wait(g, [&] { return wake || quit; });
            wake = false;
            g.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            if (tile->changed.exchange(false))
                ++drawn;
            g.lock();
        }
    });
    // A group of pictures at once each time (a key frame empties the queue, so one at a time).
    for (int gop = 0; gop < 3; ++gop) {
        for (int i = gop * 10; i < gop * 10 + 10; ++i)
            tile->push(*packets[std::size_t(i)], false);
        EXPECT_EQ(settle(*tile, gop * 10 + 10), gop * 10 + 10);
    }
    {
        std::lock_guard<std::mutex> g(m);
        quit = true;
        woken.notify_one();
    }
    renderer.join();
    owner.onRedraw = nullptr;
    EXPECT_EQ(drawn.load(), 30);
}
