// Pictures of the display for a person to look at (test-output/display-*.png), at UI scales 1.0
// and 1.5, with checks of what must be there.
#include "DisplayControlSupport.h"
#include "core/CFAppFolders.h"
#include "platform/Clock.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

using displaytest::DisplayHost;

namespace
{
class PresetNames : public DisplayPresetNames
{
public:
    bool presetName(int, int preset, std::wstring& name) const override
    {
        if (preset != 3)
            return false;
        name = L"Gate";
        return true;
    }
};

struct Scale {
    float value;
    const char* suffix;
};

class DisplayPictures : public ::testing::TestWithParam<Scale>
{
protected:
    void SetUp() override
    {
        startTheme(GetParam().value, programFolder());
        DisplayPresetNames::install(std::make_shared<PresetNames>());
    }
    void TearDown() override
    {
        DisplayPresetNames::install(nullptr);
        startTheme(1.0f, programFolder());
    }
    std::string name(const char* what) const
    {
        return std::string("display-") + what + "-" + GetParam().suffix + ".png";
    }
};

bool near(QRgb a, QColor b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= tolerance && std::abs(qGreen(a) - b.green()) <= tolerance
        && std::abs(qBlue(a) - b.blue()) <= tolerance;
}

int countNear(const QImage& image, const QRect& area, QColor colour, int tolerance = 40)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixel(x, y), colour, tolerance))
                ++n;
    return n;
}

void showFps(CSetupData& s)
{
    s.base.showFps = true;
}
} // namespace

TEST_P(DisplayPictures, GridWithTitlesMarksPresetRatesAndButtons)
{
    platform::ManualClock clock;
    DisplayHost host(16, 1280, 720, 0, QImage(), showFps);
    auto& c = *host.ctrl;
    ASSERT_TRUE(host.showAll(clock, 4, 0));
    std::vector<int> all;
    for (int i = 0; i < 16; ++i)
        all.push_back(i);
    DisplayHost::Marks marks;
    marks.presetCode = 0x80 | 3;
    marks.flags = 1; // motion
    host.feed({ 0, 1, 2, 3, 4, 5 }, 3, 640, 360, 10, marks);
    host.feed({ 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, 3);
    for (auto& t : c.tiles) // the counters show the last whole second
        for (int i = 0; i < 25; ++i)
            t->receivedRate.tickAt(10), t->decodedRate.tickAt(10), t->drawnRate.tickAt(10);
    for (auto& t : c.tiles)
        t->receivedRate.tickAt(11), t->decodedRate.tickAt(11), t->drawnRate.tickAt(11);
    c.hoverCode = 5 * 10 + 1; // tile 5, on its audio button
    const QImage shot = host.shot();
    displaytest::savePng(shot, name("grid"));

    // Every cell shows its picture: the centre is lit, not black.
    for (int i = 0; i < 16; ++i) {
        const QPoint centre(320 * (i % 4) + 160, 180 * (i / 4) + 110);
        EXPECT_GT(qGray(shot.pixel(centre)), 30) << i;
    }
    // Red status dot at the start of the title line; white title text; the rate band at the bottom.
    EXPECT_GT(countNear(shot, QRect(8, 8, 30, 30), QColor(255, 0, 0), 60), 10);
    EXPECT_GT(countNear(shot, QRect(30, 5, 120, 40), QColor(255, 255, 255), 30), 20);
    EXPECT_GT(countNear(shot, QRect(4, 168, 300, 10), QColor(0, 0, 139), 80), 100);
    // The hovered tile's audio button (bright) and no button on the others.
    const float s = GetParam().value;
    const QRect button(int(320 * 2 - 5 * s - 50 * s), int(180 + 5 * s), int(50 * s), int(50 * s));
    const QRect noButton = button.translated(-320, 0);
    EXPECT_GT(countNear(shot, button, QColor(255, 255, 255), 60),
        countNear(shot, noButton, QColor(255, 255, 255), 60));

    // The preset's " / Gate" keeps the blank before the slash: more room left of its ink than right.
    const QImage* separator = c.renderer.presetTitleBitmap(0, 3);
    ASSERT_NE(separator, nullptr);
    int first = separator->width(), last = -1;
    for (int y = 0; y < separator->height(); ++y)
        for (int x = 0; x < separator->width(); ++x)
            if (qAlpha(separator->pixel(x, y)) > 40) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_GE(last, first);
    EXPECT_GE(first - (separator->width() - 1 - last), int(3 * s));
}

TEST_P(DisplayPictures, SingleViewZoomedAndRotated)
{
    platform::ManualClock clock;
    DisplayHost host(4, 960, 540);
    auto& c = *host.ctrl;
    c.renderer.aspectRatioMode = 1;
    ASSERT_TRUE(host.showAll(clock, 1, 1));
    DisplayHost::Marks marks;
    marks.rotation = 1;
    host.feed({ 1 }, 3, 640, 360, 10, marks);
    host.shot();
    {
        platform::ScopedLock l(c.lock);
        c.renderer.setZoomRect({ 0.25f, 0.25f, 0.75f, 0.75f });
    }
    const QImage shot = host.shot();
    displaytest::savePng(shot, name("single-zoomed-rotated"));
    // Turned: the 16:9 picture stands in a 540 x 960 box, so it is 540 / (16/9) = 304 wide on
    // screen; with the zoom the sides are filled from the letterbox margins.
    EXPECT_GT(qGray(shot.pixel(480, 270)), 30);
    // The inset sits in the bottom-right corner with its red frame.
    EXPECT_GT(countNear(shot, QRect(860, 430, 90, 100), QColor(255, 0, 0), 60), 20);
}

TEST_P(DisplayPictures, EmapWithConesMarkersAndPictures)
{
    platform::ManualClock clock;
    QImage plan(640, 480, QImage::Format_RGB32);
    {
        plan.fill(QColor(205, 200, 190));
        QPainter p(&plan);
        p.setPen(QPen(QColor(90, 90, 90), 6));
        p.drawRect(20, 20, 600, 440);
        p.drawLine(320, 20, 320, 300);
        p.drawLine(20, 300, 500, 300);
    }
    DisplayHost host(4, 800, 600, 0, plan);
    auto& c = *host.ctrl;
    c.showGroup(true, 0, -1);
    clock.advanceMs(1000);
    ASSERT_TRUE(host.settle());
    host.feed({ 0, 1, 2 }, 3);
    c.audioChannel = 1;
    const QImage shot = host.shot();
    displaytest::savePng(shot, name("emap"));
    // The plan is drawn centred; the pictures of the three cameras are lit.
    EXPECT_TRUE(near(shot.pixel(150, 150), QColor(205, 200, 190)));
    for (int i = 0; i < 3; ++i) {
        const DisplayRect v = c.renderer.emapItemRect(host.setup->groups[0]->emapItems[std::size_t(i)]);
        EXPECT_FALSE(
            near(shot.pixel(int(v.x + v.width / 2), int(v.y + v.height / 2)), QColor(205, 200, 190), 10))
            << i;
    }
}

TEST_P(DisplayPictures, TransitionHalfWay)
{
    platform::ManualClock clock;
    DisplayHost host(8, 960, 540);
    auto& c = *host.ctrl;
    ASSERT_TRUE(host.showAll(clock, 3, 0));
    host.feed({ 0, 1, 2, 3, 4, 5, 6, 7 }, 3);
    QImage frame(960, 540, QImage::Format_RGB32);
    {
        platform::ScopedLock l(c.lock);
        c.killTimer(2);
        c.renderer.applyLayout(c.tiles, 1, 4, -1, -1); // open position 4 alone
        c.renderer.startAnimation(0);
        c.renderer.animationProgress = 0.5f;
        c.killTimer(2);
        QPainter p(&frame);
        c.renderer.paintPass(p, c.tiles, c.currentMap, c.tiles[4].get(), true, nullptr);
        c.renderer.animating = false;
    }
    displaytest::savePng(frame, name("transition-half"));
    // The growing tile covers the middle; its neighbours fade, still visible at the edges.
    EXPECT_GT(qGray(frame.pixel(480, 270)), 30);
    EXPECT_NE(c.renderer.transitionTile, nullptr);
}

// A layout animation draws every shown tile's newest picture: those pictures count as drawn, as
// the frame-rate figures and the first-picture report read them.
TEST(DisplayAnimation, PicturesAnAnimatedPassTakesCountAsDrawn)
{
    platform::ManualClock clock;
    DisplayHost host(4, 960, 540);
    auto& c = *host.ctrl;
    ASSERT_TRUE(host.showAll(clock, 2, 0));
    host.feed({ 0, 1, 2, 3 }, 2);
    QImage frame(960, 540, QImage::Format_RGB32);
    platform::ScopedLock l(c.lock);
    std::vector<std::int64_t> before;
    for (auto& t : c.tiles) {
        before.push_back(t->drawnCount.load());
        t->changed.store(true); // a newer picture presented since the last pass
    }
    c.killTimer(2);
    c.renderer.applyLayout(c.tiles, 1, 2, -1, -1);
    c.renderer.startAnimation(0);
    c.renderer.animationProgress = 0.5f;
    c.killTimer(2);
    QPainter p(&frame);
    c.renderer.paintPass(p, c.tiles, c.currentMap, c.tiles[2].get(), true, nullptr);
    p.end();
    c.renderer.animating = false;
    // The tile opened alone is shown; the others fade out and are no longer counted.
    EXPECT_EQ(c.tiles[2]->drawnCount.load(), before[2] + 1);
    for (std::size_t i = 0; i < c.tiles.size(); ++i) {
        if (i != 2)
            EXPECT_EQ(c.tiles[i]->drawnCount.load(), before[i]) << "tile " << i;
        EXPECT_FALSE(c.tiles[i]->changed.load()) << "tile " << i;
    }
}

TEST_P(DisplayPictures, NoVideoSignAndMessages)
{
    platform::ManualClock clock;
    DisplayHost host(4, 960, 540);
    auto& c = *host.ctrl;
    c.renderer.showNoVideoSign = true;
    ASSERT_TRUE(host.showAll(clock, 2, 0));
    host.feed({ 0, 3 }, 2);
    DisplayHost::Marks lost;
    lost.tileState = 0; // the stream says: no video
    host.feed({ 1 }, 2, 640, 360, 10, lost);
    c.pushVideoFrame(2, nullptr); // the source reports no video
    QImage shot = host.shot();
    {
        platform::ScopedLock l(c.lock);
        c.killTimer(2);
        c.renderer.startAnimation(2);
        c.renderer.animationProgress = 0.25f;
        QPainter p(&shot);
        p.scale(1, 1);
        c.renderer.drawMessage(p,
            CVideoDisplayRenderer::makeMessageBitmap(QStringLiteral("No channel selected"), RES->scale()),
            { 0, 0, 960, 540 });
        c.renderer.animating = false;
    }
    displaytest::savePng(shot, name("no-video-messages"));
    // The message's box holds all of its text, outline included, clear of its edges and corners.
    {
        const float s = GetParam().value;
        const QImage message
            = CVideoDisplayRenderer::makeMessageBitmap(QStringLiteral("No channel selected"), s);
        QPainterPath inner;
        inner.addRoundedRect(QRectF(2 * s, 2 * s, message.width() - 4 * s, message.height() - 4 * s), 8 * s, 8 * s);
        int ink = 0, outside = 0;
        for (int y = 0; y < message.height(); ++y)
            for (int x = 0; x < message.width(); ++x)
                if (qAlpha(message.pixel(x, y)) > 150) { // text and outline, not the box's blue
                    ++ink;
                    outside += !inner.contains(QPointF(x + 0.5, y + 0.5));
                }
        EXPECT_GT(ink, 500);
        EXPECT_EQ(outside, 0);
    }
    // Tile 1 (the stream says no video) and tile 2 (nothing received) carry the red crossed
    // circle; tile 3 only its small status dot.
    const int sign = countNear(shot, QRect(480, 0, 480, 270), QColor(255, 0, 0), 60);
    EXPECT_GT(sign, 5000);
    EXPECT_GT(countNear(shot, QRect(0, 270, 480, 200), QColor(255, 0, 0), 60), 5000);
    EXPECT_LT(countNear(shot, QRect(480, 270, 480, 270), QColor(255, 0, 0), 60), sign / 10);
}

INSTANTIATE_TEST_SUITE_P(Scales, DisplayPictures,
    ::testing::Values(Scale { 1.0f, "1.0" }, Scale { 1.5f, "1.5" }),
    [](const ::testing::TestParamInfo<Scale>& info) {
        return std::string(info.param.value == 1.0f ? "x10" : "x15");
    });
