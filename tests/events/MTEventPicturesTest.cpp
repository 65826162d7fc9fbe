// Pictures of the event windows for a person to look at: the live window with a mix of events
// in full and thin rows, the alarm idle, playing and counting, at UI scales 1.0 and 1.5.
#include "EventTestSupport.h"
#include "ui/SampleWindows.h"
#include "ui/TableTestSupport.h"
#include "ui/ToolkitTestSupport.h"

#include "app/live/LiveHooks.h"
#include "events/MTEventToolDlg.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainter>

#include <cstring>

using eventtest::event;

namespace
{

// 1700006400 is 19676 * 86400, a UTC midnight. With the UTC server zone set in the test, kDay + 8
// * 3600 + 5 therefore reads as 08:00:05.
constexpr std::int64_t kDay = 1700006400;

// A picture per channel, as a recorded frame would give.
class PaintedFrames : public MTEventThumbnailSource
{
public:
    // Both gradient stops take the hue modulo 360 separately, because a hue must stay below 360:
    // channel 5 runs from 350 to 390 % 360 = 30. The gradient covers the whole rectangle, which
    // matters since a new QImage starts with undefined pixels.
    int fetch(std::int64_t, int channel, QImage& picture, int& rotation) override
    {
        picture = QImage(720, 480, QImage::Format_RGB32);
        QPainter p(&picture);
        QLinearGradient g(0, 0, 720, 480);
        g.setColorAt(0, QColor::fromHsv((channel * 70) % 360, 120, 200));
        g.setColorAt(1, QColor::fromHsv((channel * 70 + 40) % 360, 160, 90));
        p.fillRect(picture.rect(), g);
        p.fillRect(260, 180, 200, 140, QColor(40, 40, 40));
        rotation = 0;
        return 2;
    }
};

// Claims that a file exists and plays, so the alarm button can enter its playing state without a
// sound file or an audio device.
class SilentSound : public MTAlarmSound
{
public:
    bool exists(const std::wstring&) override { return true; }
    bool playLooped(const std::wstring&) override { return true; }
    void stop() override { }
};

// One event for each of five kinds, an hour apart from 08:00 to 12:00. The test waits for an item
// count of 5, so an event added here must be added to that count too.
std::vector<MTEventItem> mix()
{
    std::vector<MTEventItem> out;
    MTEventItem motion = event(kDay + 8 * 3600 + 5, 12, 0, MTEventItem::kMotion);
    motion.regionShape = 2;
    motion.regionX = 0.3f, motion.regionY = 0.3f, motion.regionWidth = 0.4f, motion.regionHeight = 0.4f;
    out.push_back(motion);
    MTEventItem thermal = event(kDay + 9 * 3600 + 10, 0, 1, MTEventItem::kThermal);
    thermal.temperatureFrom = 20.5f, thermal.temperatureTo = 30.0f;
    thermal.active = 1;
    out.push_back(thermal);
    MTEventItem alert = event(kDay + 10 * 3600, 65535, 2, MTEventItem::kAlert);
    alert.vId = 4;
    const std::u16string text = u"Gate \u00fcber";
    // Copies 9 UTF-16 units, 18 bytes, without a terminator. The text must fit the fixed field of
    // the event.
    std::memcpy(alert.text, text.data(), text.size() * 2);
    out.push_back(alert);
    MTEventItem image = event(kDay + 11 * 3600, 3, 600, MTEventItem::kImage);
    out.push_back(image);
    out.push_back(event(kDay + 12 * 3600, 0, 1, MTEventItem::kLeak));
    return out;
}

class EventPictures : public zyntest::ToolkitTest, public ::testing::WithParamInterface<float>
{
};

} // namespace

TEST_P(EventPictures, LiveWindowRowsAndAlarm)
{
    const float scale = GetParam();
    loadShippedTheme(scale);
    eventtest::useUtcServerZone();
    eventtest::publishSetup(3, 1);
    MTEventAlarmButton::soundFactory() = [] { return std::make_shared<SilentSound>(); };
    std::int64_t clock = kDay;
    // The lambda holds the clock by reference, so adding 12 to it further down moves the button's
    // time without waiting.
    MTEventAlarmButton::now() = [&clock] { return clock; };
    const auto realNow = MTEventTable::nowUtc();
    // Fixes the table's present at the midnight after the events, so the pictures don't depend on
    // the day of the run. The real function is put back at the end.
    MTEventTable::nowUtc() = [] { return kDay + 86400; };
    // The published setup is replaced by an edited copy and not changed in place. This needs
    // publishSetup to have run, as the copy starts from the current setup.
    auto settings = std::make_shared<CSetupData>(*CSetupData::current());
    settings->settings.alarmEnablePcSound = true;
    CSetupData::publish(settings);
    LiveAlarmSwitches::playAlarmSound = true;

    SamplePage page;
    ASSERT_TRUE(page.Create());
    page.show();
    auto tool = std::make_unique<MTEventToolLiveDlg>(&page);
    page.addSubDialog(tool.get());
    ASSERT_TRUE(tool->Create());
    tool->docked = false;
    tool->floatConstraints.set(
        {}, {}, UIConstraint::fixed(tool->dialogWidth), UIConstraint::fixed(tool->dialogHeight * 2.5));
    tool->floatRect = UIRect::fromXYWH(page.windowRect().left + 40, page.windowRect().top + 40, 1, 1);
    tool->showTool(true);
    page.updateLayout();
    tool->table->setThumbnailSource(std::make_shared<PaintedFrames>());
    tool->liveTable()->sizeRing(20);
    for (const auto& e : mix())
        tool->addEvent(e);
    zyntest::waitFor([&] { return tool->table->itemCount == 5; });
    tool->table->onItemClicked(1, {});
    // Thumbnails arrive from the shared worker.
    zyntest::waitFor(
        [&] {
            // The shared worker fills the thumbnails, so their states are read under the ring's
            // lock.
            platform::ScopedLock guard(tool->table->ringLock);
            int done = 0;
            for (const auto& t : tool->table->thumbnails)
                done += t.state == MTEventThumbnail::kDone ? 1 : 0;
            return done >= 2;
        },
        5000);
    zyntest::pumpEvents(50);
    const QString suffix = QString::number(scale, 'f', 1);
    QImage full = zyntest::renderToPng(tool.get(), "events-live-full-" + suffix);
    EXPECT_EQ(full.width(), tool->width());

    tool->alarmButton->onNewAlarm();
    tool->onWidgetClicked(tool->modeButton.get());
    zyntest::pumpEvents(20);
    zyntest::renderToPng(tool.get(), "events-live-thin-playing-" + suffix);
    EXPECT_TRUE(tool->alarmButton->playing);

    tool->alarmButton->click();
    clock += 12;
    zyntest::pumpEvents(20);
    zyntest::renderToPng(tool.get(), "events-live-thin-counting-" + suffix);
    // The clock moved 12 s after the click and 18 s are left, so the countdown runs from 30 s.
    EXPECT_EQ(tool->alarmButton->countdownText(), L"18 s");
    MTEventTable::nowUtc() = realNow;
}

INSTANTIATE_TEST_SUITE_P(Scales, EventPictures, ::testing::Values(1.0f, 1.5f));
