// The preview strip against zynsim's recordings: one request 50 per page for the missing cells,
// thumbnails carrying their cell time's picture, gaps left black and not asked again, paging,
// rotation, the single view's request 48, the image export, a page change and a release during
// a reply, and the codecs and picture sizes a server sends.
#include "E2eSupport.h"
#include "StreamSinkSupport.h"

#include "SimTimeline.h"
#include "media/TestPattern.h"
#include "playback/CVideoPreviewCtrl.h"
#include "playback/PlaybackExport.h"
#include "server/MTCommandHeader.h"
#include "server/MTOneShotRequests.h"

#include <QWidget>

#include <algorithm>
#include <set>

using namespace e2e;

namespace
{

constexpr int kFps = 2;
constexpr int kLoopSeconds = 90; // longer than a 6 x 6 page at 2 s

class PreviewTestPage : public CVideoPreviewCtrlDelegate
{
public:
    void onPreviewPlay(const preview_geometry::ZoomWindow&) override { ++plays; }
    int aspectRatioMode() override { return 1; }
    void serverEndpoint(int, std::string& host, int& port, int& sessionIndex) override
    {
        const MTServerEndpoint server = currentServerEndpoint();
        host = server.host;
        port = server.port;
        sessionIndex = server.sessionIndex;
    }
    int plays = 0;
};

struct Exported {
    int width = 0, height = 0, rotation = -1, channel = -1;
    std::int64_t time = 0;
    int stampFrame = -1, stampChannel = -1;
};

class PreviewE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        const sim::ChannelFormat small { sim::VideoCodec::H264, 34, 0, 0, sim::AudioCodec::None };
        const sim::ChannelFormat hevc { sim::VideoCodec::Hevc, 34, 0, 0, sim::AudioCodec::None };
        const sim::ChannelFormat mpeg4 { sim::VideoCodec::Mpeg4, 34, 0, 0, sim::AudioCodec::None };
        // 320 x 200 has no resolution code: the size follows each key frame.
        const sim::ChannelFormat sized { sim::VideoCodec::H264, 0, 320, 200, sim::AudioCodec::None };
        sim::SimOptions o = streamingOptions(options(), "vvvv", { small, hevc, mpeg4, sized }, kLoopSeconds);
        o.mediaOptions.fps = kFps;
        if (const char* cache = std::getenv("ZYN_MEDIA_CACHE"))
            o.mediaOptions.cacheDir = cache;
        startSim(o);
        ASSERT_TRUE(connectSequence(newManager(), "operator", "op-pass"));
        exportCalls.imageFromPixels = [this](QWidget*, const std::uint8_t* pixels, int width, int height,
                                          int rotation, int channel, std::int64_t time, int) {
            exported.width = width;
            exported.height = height;
            exported.rotation = rotation;
            exported.channel = channel;
            exported.time = time;
            sim::readPatternStamp(pixels, width * 4, width, height, exported.stampFrame, exported.stampChannel);
        };
        host = std::make_unique<QWidget>();
        host->resize(640, 480);
        preview = std::make_shared<CVideoPreviewCtrl>();
        preview->delegate = &page;
        preview->exportCalls = &exportCalls;
        ASSERT_TRUE(preview->createWindow(host.get(), 1));
        preview->setGeometry(0, 0, 640, 480);
        host->show();
        preview->updateSize();
        preview->loadSettings();
    }
    void TearDown() override
    {
        preview.reset();
        host.reset();
        SimFixture::TearDown();
    }

    // A page start of channel ch (6 x 6 at 2 s) whose cells are partly recorded.
    std::int64_t pageWithGap(int ch) const
    {
        const sim::Timeline& t = sim->timeline();
        for (std::int64_t s = t.now() - 6 * 3600; s < t.now() - 200; s += 10) {
            int recorded = 0;
            for (int n = 0; n < 36; ++n)
                recorded += t.isRecorded(ch, s + 2 * n) ? 1 : 0;
            if (recorded >= 12 && recorded <= 30)
                return s;
        }
        ADD_FAILURE() << "no page with a gap";
        return 0;
    }
    // A page start whose 36 cells at 2 s (and the rows before and after) are all recorded.
    std::int64_t recordedPage(int ch, int seconds = 72) const
    {
        const sim::Timeline& t = sim->timeline();
        for (std::int64_t s = t.now() - 6 * 3600; s < t.now() - 400; s += 10) {
            bool all = true;
            for (std::int64_t x = s - 150; x < s + seconds + 150 && all; ++x)
                all = t.isRecorded(ch, x);
            if (all)
                return s;
        }
        ADD_FAILURE() << "no recorded page";
        return 0;
    }
    // Waits until every cell of the page holds a picture or is known to have none.
    bool pageSettled()
    {
        return pumpUntil([&] {
            CFScopedLock hold(preview->lock);
            for (int n = 0; n < preview->count; ++n) {
                const CVideoPreviewCtrl::Item* item = preview->itemAt(preview->cellTime(n));
                if (!item || (!item->ready && !item->empty))
                    return false;
            }
            return !preview->isBusy();
        });
    }
    std::vector<sim::MediaServer::RecordedRequest> previewRequests() const
    {
        std::vector<sim::MediaServer::RecordedRequest> out;
        for (const auto& r : sim->media()->recordedRequests())
            if (r.code == REQ_PREVIEW_FRAMES)
                out.push_back(r);
        return out;
    }
    static int frameOf(std::int64_t time) { return static_cast<int>((time * kFps) % (kLoopSeconds * kFps)); }
    // The stamp of a cell's thumbnail: its loop frame and channel; {-1, -1} without one.
    std::pair<int, int> stampOf(int n)
    {
        CFScopedLock hold(preview->lock);
        const CVideoPreviewCtrl::Item* item = preview->itemAt(preview->cellTime(n));
        int frame = -1, ch = -1;
        if (item && item->ready && item->bitmap)
            sim::readPatternStamp(item->bitmap->constBits(), int(item->bitmap->bytesPerLine()), item->bitmap->width(),
                item->bitmap->height(), frame, ch);
        return { frame, ch };
    }
    std::vector<std::int32_t> evenOffsets(int first, int last, int step = 2) const
    {
        std::vector<std::int32_t> out;
        for (int o = first; o <= last; o += step)
            out.push_back(o);
        return out;
    }

    PreviewTestPage page;
    PlaybackExport exportCalls;
    Exported exported;
    std::unique_ptr<QWidget> host;
    std::shared_ptr<CVideoPreviewCtrl> preview;
};

} // namespace

TEST_F(PreviewE2E, OnePageOneRequestThumbnailsOfTheirTimesAndGapsAskedOnce)
{
    const std::int64_t start = pageWithGap(0);
    preview->setPreview(-1, 0, start, 2, 36, false);
    ASSERT_TRUE(pageSettled());
    auto requests = previewRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].channel, 0);
    EXPECT_EQ(requests[0].start, start);
    EXPECT_EQ(requests[0].offsets, evenOffsets(0, 70));
    // The request log holds the body too: 16 bytes and the 36 offsets.
    EXPECT_EQ(countLogged([](const sim::LogEntry& e) { return e.code() == REQ_PREVIEW_FRAMES && e.body.size() == 16 + 4 * 36; }), 1);
    const sim::Timeline& t = sim->timeline();
    for (int n = 0; n < 36; ++n) {
        const std::int64_t time = start + 2 * n;
        CFScopedLock hold(preview->lock);
        const CVideoPreviewCtrl::Item* item = preview->itemAt(time);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(bool(item->empty), !t.isRecorded(0, time)) << n;
        if (item->ready) {
            EXPECT_EQ(item->bitmap->width(), 320) << n;
            EXPECT_EQ(stampOf(n), std::make_pair(frameOf(time), 0)) << n;
        }
    }
    // A row later: only the new row is asked; the gap cells that stay are not asked again.
    preview->setPreview(-1, -1, start + 12, 2, 36, false);
    ASSERT_TRUE(pageSettled());
    requests = previewRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].start, start + 12);
    EXPECT_EQ(requests[1].offsets, evenOffsets(60, 70));
}

// Paging moves a row at a time; each request asks only rows not yet on the page, forward in
// increasing order, back in decreasing order.
TEST_F(PreviewE2E, PagingAsksNewRowsOnlyInTheDirectionOfTheMove)
{
    const std::int64_t start = recordedPage(0, 3 * 72);
    preview->setPreview(-1, 0, start + 72, 2, 36, false);
    ASSERT_TRUE(pageSettled());
    struct Case {
        int direction;
        std::int64_t end;
    } cases[] = { { +1, start + 144 }, { -1, start + 72 }, { -1, start } };
    for (const Case& c : cases) {
        const std::size_t before = previewRequests().size();
        preview->step(c.direction);
        ASSERT_TRUE(pumpUntil([&] { return preview->startTime == c.end; })) << c.end;
        ASSERT_TRUE(pageSettled());
        const auto requests = previewRequests();
        ASSERT_GT(requests.size(), before);
        std::set<std::int64_t> asked;
        for (std::size_t i = before; i < requests.size(); ++i) {
            const auto& offsets = requests[i].offsets;
            EXPECT_TRUE(c.direction > 0 ? std::is_sorted(offsets.begin(), offsets.end())
                                        : std::is_sorted(offsets.rbegin(), offsets.rend()))
                << i;
            // (a cell whose reply a later move cut off is asked again)
            for (std::int32_t o : offsets)
                asked.insert(requests[i].start + o);
        }
        // Nothing of the page the move started from is asked again.
        const std::int64_t from = c.end - c.direction * 72;
        for (std::int64_t time : asked)
            EXPECT_TRUE(c.direction > 0 ? time >= from + 72 : time < from) << time;
        for (int n = 0; n < 36; ++n)
            EXPECT_EQ(stampOf(n).first, frameOf(c.end + 2 * n)) << n;
    }
}

TEST_F(PreviewE2E, RotatedChannelAndTheSingleViewsFullFrameAndExport)
{
    sim->media()->setRecordedRotation(0, 1);
    const std::int64_t start = recordedPage(0);
    preview->setPreview(-1, 0, start, 2, 36, false);
    ASSERT_TRUE(pageSettled());
    {
        CFScopedLock hold(preview->lock);
        EXPECT_EQ(preview->itemAt(start + 20)->rotation, 1);
    }
    preview->openSingle(start + 20, false, false);
    ASSERT_EQ(preview->viewMode, 1);
    ASSERT_TRUE(pumpUntil([&] {
        CFScopedLock hold(preview->lock);
        return preview->largeReady && !preview->isBusy();
    }));
    {
        CFScopedLock hold(preview->lock);
        ASSERT_NE(preview->largeBitmap, nullptr);
        EXPECT_EQ(preview->largeBitmap->size(), QSize(320, 240));
        EXPECT_EQ(preview->largeRotation, 1);
        int frame = -1, ch = -1;
        ASSERT_TRUE(sim::readPatternStamp(preview->largeBitmap->constBits(), int(preview->largeBitmap->bytesPerLine()),
            320, 240, frame, ch));
        EXPECT_EQ(frame, frameOf(start + 20));
    }
    bool asked48 = false;
    for (const auto& r : sim->media()->recordedRequests())
        asked48 = asked48 || (r.code == REQ_FRAME && r.start == start + 20 && r.channel == 0);
    EXPECT_TRUE(asked48);
    EXPECT_GE(countLogged([](const sim::LogEntry& e) { return e.code() == REQ_FRAME && e.body.size() == 16; }), 1);

    preview->requestImageExport(start + 30);
    ASSERT_TRUE(pumpUntil([&] { return exported.width > 0; }));
    EXPECT_EQ(exported.width, 320);
    EXPECT_EQ(exported.height, 240);
    EXPECT_EQ(exported.rotation, 1);
    EXPECT_EQ(exported.channel, 0);
    EXPECT_EQ(exported.time, start + 30);
    EXPECT_EQ(exported.stampFrame, frameOf(start + 30));
    CFScopedLock hold(preview->lock);
    EXPECT_FALSE(preview->exportImageRequested);
}

// A new interval while the reply stalls ends it after the current packet; the next request
// carries the new page. A release during a stalled reply returns without waiting for it.
TEST_F(PreviewE2E, APageChangeOrAReleaseCutsAStalledReplyShort)
{
    const std::int64_t start = recordedPage(0, 200);
    sim->media()->stallPreviewAfter(3, 1500);
    preview->setPreview(-1, 0, start, 2, 36, false);
    ASSERT_TRUE(pumpUntil([&] { return preview->renderCount.load() > 0 && stampOf(2).first >= 0; }));
    preview->setPreviewLayout(5, 36, start + 90);
    ASSERT_TRUE(pumpUntil([&] { return previewRequests().size() >= 2; }));
    const auto requests = previewRequests();
    EXPECT_EQ(requests[1].start, start);
    // The cell at the start kept its picture from the first page.
    EXPECT_EQ(requests[1].offsets, evenOffsets(5, 175, 5));
    ASSERT_TRUE(pageSettled());

    // Ten minutes of silence after the third packet: the release must not wait for it.
    sim->media()->stallPreviewAfter(3, 600000);
    preview->setPreview(-1, 0, start + 400, 2, 36, false);
    ASSERT_TRUE(pumpUntil([&] { return stampOf(2).first >= 0 && preview->isBusy(); }));
    preview->releasePictures();
    EXPECT_FALSE(preview->isBusy());
    CFScopedLock hold(preview->lock);
    EXPECT_TRUE(preview->items.empty());
    EXPECT_EQ(preview->largeBitmap, nullptr);
}

// Each codec and a picture size that follows the key frame give thumbnails of their times.
TEST_F(PreviewE2E, CodecsAndSizesAfterTheKeyFrame)
{
    for (int ch : { 1, 2, 3 }) {
        const std::int64_t start = recordedPage(ch);
        preview->setPreview(-1, ch, start, 2, 36, false);
        ASSERT_TRUE(pageSettled()) << ch;
        for (int n : { 0, 17, 35 }) {
            EXPECT_EQ(stampOf(n), std::make_pair(frameOf(start + 2 * n), ch)) << "channel " << ch << " cell " << n;
            CFScopedLock hold(preview->lock);
            EXPECT_EQ(preview->itemAt(start + 2 * n)->bitmap->width(), 320) << ch;
        }
    }
}
