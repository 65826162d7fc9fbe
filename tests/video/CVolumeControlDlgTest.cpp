// The volume popover on the shipped theme: the track's numbers, dragging, one popover at a
// time, the profile value on close, and its picture at two UI scales.
#include "video/audio/CVolumeControlDlg.h"
#include "core/CFSharedValues.h"
#include "platform/Profile.h"
#include "support/RenderToPng.h"
#include "ui/SampleWindows.h"
#include "ui/ToolkitTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>

namespace
{

// Anchors the popover to a button of the sample page. Each test gets a fresh fixture, so `volume`
// starts at 50 every time.
class VolumePopover : public SamplePageTest
{
protected:
    UIWidgetButton* button() const { return page->buttons[1].get(); }
    QPoint trackPoint(const CVolumeControlDlg& p, float fraction) const
    {
        // Fraction 0 is the top of the track and 1 the bottom; values outside that range give
        // points above or below it. The x offset scales with the theme, as the track does.
        return QPoint(int(14 * RES->scale()), int(p.trackTop + fraction * p.trackLength));
    }

    // The popover works through this pointer, so it must not outlive the fixture; the tests keep
    // it as a local.
    std::atomic<int> volume { 50 };
};

} // namespace

TEST_F(VolumePopover, TrackTopIsHundredBottomZeroAndBeyondClamps)
{
    CVolumeControlDlg p(button(), &volume);
    p.setAnchor(UIPopoverDialog::kSideBelow, { 0, 0, button()->width(), button()->height() }, false);
    ASSERT_TRUE(p.Create());
    EXPECT_EQ(p.contentSize, QSize(30, 138));
    EXPECT_FLOAT_EQ(p.trackLength, 100.0f);
    struct Case {
        float fraction;
        int value;
    };
    for (const Case c : { Case { 0.0f, 100 }, Case { 1.0f, 0 }, Case { 0.75f, 25 }, Case { 0.5f, 50 },
             Case { -0.4f, 100 }, Case { 1.3f, 0 } }) {
        SCOPED_TRACE(c.fraction);
        // Height counts down from the top: 0.75 of a track 100 long leaves 25, and points past
        // either end stick to 100 or 0.
        p.setValueFromPoint(trackPoint(p, c.fraction));
        EXPECT_EQ(volume.load(), c.value);
    }
    EXPECT_EQ(CVolumeControlDlg::valueAt(10.0f, 10.0f, 0.0f), 0) << "no track, no division by zero";
}

TEST_F(VolumePopover, DraggingOutStopsChangingAndAReleaseOutsideEndsTheDrag)
{
    CVolumeControlDlg p(button(), &volume);
    p.setAnchor(UIPopoverDialog::kSideBelow, { 0, 0, button()->width(), button()->height() }, false);
    ASSERT_TRUE(p.Create());
    // The press alone sets the value, before any movement.
    p.onLButtonDown(trackPoint(p, 0.75f));
    EXPECT_TRUE(p.dragging);
    EXPECT_EQ(volume.load(), 25);
    p.onMouseMove(trackPoint(p, 0.5f), true);
    EXPECT_EQ(volume.load(), 50);
    // Level with the top of the track, so a handler that ignored the x position would jump to 100.
    const QPoint outside(p.width() + 40, int(p.trackTop));
    p.onMouseMove(outside, true);
    EXPECT_EQ(volume.load(), 50) << "outside the popover the value stays";
    EXPECT_TRUE(p.dragging);
    p.onLButtonUp(outside, p.mapToGlobal(outside));
    EXPECT_FALSE(p.dragging);
    EXPECT_EQ(volume.load(), 50);
    // The top of the track would give 100 if the drag were still on.
    p.onMouseMove(trackPoint(p, 0.0f), false);
    EXPECT_EQ(volume.load(), 50) << "no drag, no change";
}

TEST_F(VolumePopover, OnlyOneOpensAndItsValueIsSavedOnClose)
{
    audioVolume()->store(30);
    int second = 0;
    // Queued before the popover opens, because the showFor() call below does not return until the
    // popover is closed from in here.
    zyntest::whenIdle([&] {
        EXPECT_TRUE(CVolumeControlDlg::isOpen());
        second = CVolumeControlDlg::showFor(button());
        // Changed while the popover is open, so finding 70 in the profile shows that the value is
        // saved at closing and not at opening.
        audioVolume()->store(70);
        // showFor() returns only a result code, so the open dialog has to be found among the
        // top-level windows.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = dynamic_cast<CVolumeControlDlg*>(w))
                dialog->OnOK();
    });
    EXPECT_EQ(CVolumeControlDlg::showFor(button()), UIDialog::kIdOk);
    EXPECT_EQ(second, -1);
    EXPECT_FALSE(CVolumeControlDlg::isOpen());
    // The default of -1 tells a missing entry from a saved volume.
    EXPECT_EQ(platform::Profile::readInt(L"General", L"AudioVolume", -1), 70);
}

TEST_F(VolumePopover, PictureAtTwoScales)
{
    for (float scale : { 1.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        // Loaded before the popover is built, since its sizes and colours come from the theme.
        loadShippedTheme(scale);
        volume = 25;
        CVolumeControlDlg p(button(), &volume);
        p.setAnchor(UIPopoverDialog::kSideBelow, { 0, 0, button()->width(), button()->height() }, false);
        ASSERT_TRUE(p.Create());
        EXPECT_EQ(p.contentSize, QSize(int(30 * scale), int(138 * scale)));
        QImage image(p.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved and read.
            QPainter painter(&image);
            p.paintFace(painter);
        }
        zyntest::savePng(image, QStringLiteral("volume-popover-%1").arg(double(scale), 0, 'f', 1));
        const float s = RES->scale();
        // The knob's centre three quarters down the track at volume 25, in the knob colour; the
        // track above it in the track colour.
        const QColor knob = image.pixelColor(int(14 * s), int(p.trackTop + 0.75f * p.trackLength));
        const QColor track = image.pixelColor(int(14 * s), int(p.trackTop + 0.2f * p.trackLength));
        const QColor knobWant = QColor::fromRgba(RES->color("CHOICEDLG_TEXT"));
        const QColor trackWant = QColor::fromRgba(RES->color("CHOICEDLG_TEXT_SUB"));
        // The differences of two channels are summed, and 12 in total leaves room for smoothed
        // edges.
        EXPECT_LE(std::abs(knob.red() - knobWant.red()) + std::abs(knob.green() - knobWant.green()), 12);
        EXPECT_LE(std::abs(track.red() - trackWant.red()) + std::abs(track.blue() - trackWant.blue()), 12);
    }
}
