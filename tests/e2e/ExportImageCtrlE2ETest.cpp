// The export preview against zynsim: key frames (48) and exact frames (49) decoded and shown,
// repeated requests, a codec byte no decoder knows, picture files, both workers and destruction
// while jobs wait and run.
#include "E2eSupport.h"

#include "media/TestPattern.h"
#include "playback/CExportImageCtrl.h"
#include "support/RenderToPng.h"

#include <QImage>

using namespace e2e;

namespace
{

// Drives the export preview control against a simulated media server and checks which picture it
// ends up showing. The server plays a looped test pattern with the frame number stamped into each
// picture, so a test computes the number it expects for a time and pumps events until the control
// shows that stamp and is idle. Alongside the pictures, the tests count the requests that reached
// the server, which tells a repeat that was fetched from one that was turned away. Loading picture
// files, the control's own worker and destroying a busy control are covered too.
constexpr int kFps = 25;
constexpr int kLoopSeconds = 4;

class ExportImageCtrlE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        sim::SimOptions o = options();
        o.media = true;
        o.mediaOptions.fps = kFps;
        o.mediaOptions.loopSeconds = kLoopSeconds;
        o.mediaOptions.cacheDir = sim::defaultMediaCacheDir();
        o.formats.assign(4, sim::ChannelFormat{sim::VideoCodec::Mpeg4, 0, 320, 240, sim::AudioCodec::None});
        // Channel 1 keeps its recordings but announces a codec no decoder knows; channel 0 stays
        // decodable.
        o.formats[1].unknownCodecByte = sim::kUnknownCodecByte;
        startSim(o);
        RemoteConnMngr& manager = newManager();
        ASSERT_TRUE(connectSequence(manager, "operator", "op-pass"));
        ASSERT_FALSE(manager.requestTimeZone().empty());
        // A second well inside a recording of channels 0 and 1.
        for (const sim::Span& s : sim->timeline().spans(0, kNow - 86400, kNow - 3600))
            if (s.end - s.start > 10 && sim->timeline().isRecorded(1, s.start + 5)) {
                // The span lasts at least 11 seconds, so t to t + 4, the seconds the tests ask
                // for, all lie inside it.
                t = s.start + 5;
                break;
            }
        ASSERT_GT(t, 0);
    }

    // Counts from the start of the simulator, so a test that sends several requests compares with
    // a count taken beforehand.
    int requests(std::uint8_t code) const
    {
        int n = 0;
        for (const auto& r : sim->media()->recordedRequests())
            n += r.code == code ? 1 : 0;
        return n;
    }

    // The stamp of the control's picture once it shows `frame` of channel 0 (or the last read).
    static int waitForFrame(const CExportImageCtrl& ctrl, int frame)
    {
        // Stays -1 if no stamp is ever read. The result of the wait is not checked here: after a
        // time-out the caller gets the last stamp and its own comparison fails with that number.
        int seen = -1;
        pumpUntil([&] {
            const QImage picture = ctrl.shownPicture();
            int channel = -1;
            if (picture.isNull()
                || !sim::readPatternStamp(picture.constBits(), int(picture.bytesPerLine()), picture.width(),
                    picture.height(), seen, channel))
                return false;
            // A matching picture is not enough; the control must also have finished its work.
            return seen == frame && !ctrl.isBusy();
        });
        return seen;
    }

    // Frame number within the 100-frame loop (25 fps * 4 s). For second 7 and 520 ms: 7520 * 25 /
    // 1000 = 188, and 188 % 100 = 88. The 64-bit seconds keep the product from overflowing.
    static int frameAt(std::int64_t seconds, int ms)
    {
        return int(((seconds * 1000 + ms) * kFps / 1000) % (kFps * kLoopSeconds));
    }

    std::int64_t t = 0;
};

} // namespace

TEST_F(ExportImageCtrlE2E, KeyFrameOfASecondOnceForTheSameRequest)
{
    CExportImageCtrl ctrl;
    // A negative channel is turned down at once.
    EXPECT_FALSE(ctrl.showFrameAt(-1, -1, -1, t, 0));
    ASSERT_TRUE(ctrl.showFrameAt(-1, -1, 0, t, 0));
    EXPECT_EQ(waitForFrame(ctrl, frameAt(t, 0)), frameAt(t, 0));
    EXPECT_EQ(ctrl.shownPicture().size(), QSize(320, 240));
    // The same request again is refused, and the count below confirms that nothing more was sent.
    EXPECT_FALSE(ctrl.showFrameAt(-1, -1, 0, t, 0));
    EXPECT_EQ(requests(48), 1);
    EXPECT_EQ(ctrl.placeholderTime(), t);
    zyntest::savePng(ctrl.shownPicture(), "export-preview-key-frame");
}

// Forgetting the last request lets the same request through once more, yet a request still
// waiting to start fetches what it asked for; a control that refuses takes nothing more.
TEST_F(ExportImageCtrlE2E, ForgottenRequestRepeatsOnceAndARefusingControlTakesNone)
{
    for (const bool ownWorker : { false, true }) {
        CExportImageCtrl ctrl;
        if (ownWorker)
            ctrl.startOwnWorker();
        // Taken anew in each round, because the server's counts run on from the first round to the
        // second.
        const int before = requests(48), exact = requests(49);
        ASSERT_TRUE(ctrl.showFrameAt(-1, -1, 0, t, 300));
        ctrl.forgetLastRequest(); // the fetch is still in its delay
        // The request named 300 ms, seven frames into the second, yet the picture is the one at
        // its start: this call shows the second's key frame.
        EXPECT_EQ(waitForFrame(ctrl, frameAt(t, 0)), frameAt(t, 0)) << ownWorker;
        ASSERT_TRUE(pumpUntil([&] { return requests(48) == before + 1; }));
        EXPECT_TRUE(ctrl.showFrameAt(-1, -1, 0, t, 0)) << ownWorker;
        EXPECT_FALSE(ctrl.showFrameAt(-1, -1, 0, t, 0)) << ownWorker;
        ASSERT_TRUE(pumpUntil([&] { return requests(48) == before + 2 && !ctrl.isBusy(); }));
        ctrl.refuseRequests();
        ctrl.forgetLastRequest();
        // A new second, so the refusal cannot come from the check for repeats. Forgetting the last
        // request does not lift it, and neither does force in the next call.
        EXPECT_FALSE(ctrl.showFrameAt(-1, -1, 0, t + 1, 0)) << ownWorker;
        EXPECT_FALSE(ctrl.showExactFrameAt(-1, -1, 0, t + 1, 40, true)) << ownWorker;
        // Leaves time for a fetch started by mistake to reach the server before the counts are
        // compared.
        zyntest::pumpEvents(200);
        EXPECT_EQ(requests(48), before + 2) << ownWorker;
        EXPECT_EQ(requests(49), exact) << ownWorker;
        // The refused calls did not move the placeholder to t + 1 either.
        EXPECT_EQ(ctrl.placeholderTime(), t) << ownWorker;
    }
}

TEST_F(ExportImageCtrlE2E, ExactFramesAndForcedRepeats)
{
    CExportImageCtrl ctrl;
    struct Case {
        int ms;
        bool force;
    };
    // The third case repeats the second and is accepted because of force alone.
    for (const Case& c : {Case{0, false}, Case{520, false}, Case{520, true}}) {
        SCOPED_TRACE(c.ms);
        const int before = requests(49);
        ASSERT_TRUE(ctrl.showExactFrameAt(-1, -1, 0, t, std::uint16_t(c.ms), c.force));
        // Waiting for the request comes first: on the forced repeat the expected frame is already
        // on show, so the picture alone would prove nothing.
        EXPECT_TRUE(pumpUntil([&] { return requests(49) == before + 1; }));
        EXPECT_EQ(waitForFrame(ctrl, frameAt(t, c.ms)), frameAt(t, c.ms));
        EXPECT_FALSE(ctrl.showExactFrameAt(-1, -1, 0, t, std::uint16_t(c.ms), false));
    }
    // Force overrides the check for repeats, not the one for a valid channel.
    EXPECT_FALSE(ctrl.showExactFrameAt(-1, -1, -1, t, 0, true));
}

TEST_F(ExportImageCtrlE2E, NewerExactRequestWins)
{
    CExportImageCtrl ctrl;
    // The first reads a minute of packets before its frame; the second replaces it.
    ASSERT_TRUE(ctrl.showExactFrameAt(-1, -1, 0, t, 60000, false));
    ASSERT_TRUE(ctrl.showExactFrameAt(-1, -1, 0, t, 120, false));
    // The two requests can be told apart: 60000 ms is 1500 frames, a whole number of loops, so its
    // stamp equals that of t itself, while 120 ms lies three frames later.
    EXPECT_EQ(waitForFrame(ctrl, frameAt(t, 120)), frameAt(t, 120));
}

TEST_F(ExportImageCtrlE2E, UnknownCodecGivesTheEmptyPictureAndTheNextRequestWorks)
{
    CExportImageCtrl ctrl;
    ASSERT_TRUE(ctrl.showFrameAt(-1, -1, 0, t, 0));
    // Puts a real picture on show first, so the empty one expected next is a visible change.
    waitForFrame(ctrl, frameAt(t, 0));
    ASSERT_TRUE(ctrl.showFrameAt(-1, -1, 1, t, 0));
    ASSERT_TRUE(pumpUntil([&] { return requests(48) == 2 && !ctrl.isBusy() && ctrl.shownPicture().isNull(); }));
    // One second later means a stamp 25 frames on, which the earlier picture cannot satisfy.
    ASSERT_TRUE(ctrl.showFrameAt(-1, -1, 0, t + 1, 0));
    EXPECT_EQ(waitForFrame(ctrl, frameAt(t + 1, 0)), frameAt(t + 1, 0));
}

TEST_F(ExportImageCtrlE2E, PictureFilesAndTheOwnWorker)
{
    CExportImageCtrl ctrl;
    ctrl.startOwnWorker();
    ctrl.showImageFile((scratch / "missing.png").wstring());
    ASSERT_TRUE(pumpUntil([&] { return !ctrl.isBusy() && ctrl.shownPicture().isNull(); }));
    QImage file(30, 20, QImage::Format_RGB32);
    file.fill(QColor(10, 200, 30));
    ASSERT_TRUE(file.save(QString::fromStdString((scratch / "p.png").string())));
    ctrl.showImageFile((scratch / "p.png").wstring());
    ASSERT_TRUE(pumpUntil([&] { return ctrl.shownPicture().size() == QSize(30, 20); }));
    // PNG is lossless, so the colour must match exactly.
    EXPECT_EQ(ctrl.shownPicture().pixel(5, 5), qRgb(10, 200, 30));
    ASSERT_TRUE(ctrl.showExactFrameAt(-1, -1, 0, t, 40, false));
    EXPECT_EQ(waitForFrame(ctrl, frameAt(t, 40)), frameAt(t, 40));
}

TEST_F(ExportImageCtrlE2E, DestructionWithJobsQueuedAndRunning)
{
    for (bool own : {false, true}) {
        SCOPED_TRACE(own);
        auto ctrl = std::make_unique<CExportImageCtrl>();
        if (own)
            ctrl->startOwnWorker();
        // Each request names another second, so none is turned down as a repeat of the one before.
        for (int i = 0; i < 5; ++i)
            ctrl->showExactFrameAt(-1, -1, 0, t + i, 60000, false);
        ctrl->showFrameAt(-1, -1, 0, t, 0);
        // Waits until work has begun, so that the control is destroyed with jobs under way.
        ASSERT_TRUE(pumpUntil([&] { return requests(49) > 0 || ctrl->isBusy(); }));
        ctrl.reset();
    }
    // The shared worker still runs the next control's jobs.
    CExportImageCtrl next;
    ASSERT_TRUE(next.showFrameAt(-1, -1, 0, t + 2, 0));
    EXPECT_EQ(waitForFrame(next, frameAt(t + 2, 0)), frameAt(t + 2, 0));
}
