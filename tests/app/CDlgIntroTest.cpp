// The splash: its size and text place at both scales, the stage messages, and closing itself once
// the start-up worker has ended.
#include "ShellWindowsSupport.h"

#include "app/shell/CDlgIntro.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>

using zyntest::ShellWindowTest;

namespace
{

QString resources()
{
    return QString::fromLocal8Bit(qgetenv("ZYN_SOURCE_DIR")) + "/resources/";
}

} // namespace

TEST_F(ShellWindowTest, SplashSizeAndTextPlaceAtBothScales)
{
    struct Case {
        float scale;
        QSize size;
        QPointF text;
    } cases[] = { { 1.0f, { 513, 384 }, { 70, 300 } }, { 1.5f, { 769, 576 }, { 105, 450 } } };
    for (const Case& c : cases) {
        zyntest::loadShellTheme(c.scale);
        std::atomic<bool> release { false };
        CDlgIntro splash(resources().toStdWString(), [&](platform::WindowHandle) {
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
        ASSERT_TRUE(splash.Create());
        EXPECT_EQ(splash.size(), c.size);
        EXPECT_EQ(splash.stageTextOrigin(), c.text);
        EXPECT_FALSE(splash.introImage.isNull());
        splash.postMessage(platform::kMsgStartupStage, 8, 0);
        zyntest::pumpEvents(20);
        const QImage shown
            = zyntest::renderToPng(&splash, QStringLiteral("app-splash-%1").arg(c.scale, 0, 'f', 1));
        // The stage text is drawn in white from its place on.
        bool white = false;
        for (int y = static_cast<int>(c.text.y()); y < c.text.y() + 14 * c.scale && !white; ++y) {
            for (int x = static_cast<int>(c.text.x()); x < c.text.x() + 60 * c.scale && !white; ++x)
                white = qRed(shown.pixel(x, y)) > 230 && qGreen(shown.pixel(x, y)) > 230
                    && qBlue(shown.pixel(x, y)) > 230;
        }
        EXPECT_TRUE(white) << c.scale;
        release = true;
        splash.OnDestroy();
    }
}

// Stage 4 brings no value of its own: the value of stage 8 stays.
TEST_F(ShellWindowTest, SplashStageFourKeepsTheValueOfStageEight)
{
    std::atomic<bool> release { false };
    CDlgIntro splash(resources().toStdWString(), [&](platform::WindowHandle) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    ASSERT_TRUE(splash.Create());
    splash.postMessage(platform::kMsgStartupStage, 8, 7);
    splash.postMessage(platform::kMsgStartupStage, 4, 99);
    zyntest::pumpEvents(20);
    EXPECT_EQ(splash.stage, 4);
    EXPECT_EQ(splash.stageValue, 7);
    EXPECT_EQ(CDlgIntro::stageText(8), L"Reading System Info");
    EXPECT_EQ(CDlgIntro::stageText(4), L"");
    release = true;
    splash.OnDestroy();
}

// The default worker reports 8 then 0 and ends; the splash ends with OK at the next tick.
TEST_F(ShellWindowTest, SplashClosesItselfWhenTheWorkerEnds)
{
    CDlgIntro splash(resources().toStdWString());
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(splash.DoModal(), CDlgIntro::kIdOk);
    EXPECT_LT(clock.elapsed(), 10000); // a ceiling: it does not wait on once the worker ended
    EXPECT_FALSE(splash.isWorkerRunning());
}
