// The slider's geometry, snapping, ticks and range knobs, and its drag by mouse; the switch's
// geometry, glides on a hand-driven clock and its click and drag by mouse.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "platform/Clock.h"
#include "support/RenderToPng.h"
#include "ui/controls/UIWidgetSlider.h"
#include "ui/controls/UIWidgetSwitch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{

// Checks a slider and a switch at two levels: pure geometry on objects without a window, and mouse
// behaviour on widgets placed on a page. The page is the delegate of both controls and logs their
// reports, so a test can count notifications as well as read the final state. Slider tests go from
// a pixel to a value and on to a knob, while switch tests go from a press or drag to a glide that
// ends on a timer call. Geometry has to be computed before positions are asked for, since both
// controls derive them from their node size.
class ControlPage : public SamplePage, public UIWidgetSliderDelegate, public UIWidgetSwitchDelegate
{
public:
    std::vector<std::pair<int, float>> sliderChanges;
    std::vector<bool> switchChanges;
    void onSliderChanged(UIWidgetSlider*, int knob, float value) override
    {
        sliderChanges.emplace_back(knob, value);
    }
    void onSwitchChanged(UIWidgetSwitch*, bool on) override { switchChanges.push_back(on); }
};

// A slider without a window, laid out at a size.
std::unique_ptr<UIWidgetSlider> sizedSlider(int w, int h, float minimum, float maximum, float step)
{
    // Writes the node size directly in place of a layout pass. updateGeometry comes last because
    // it derives the track from that size.
    auto s = std::make_unique<UIWidgetSlider>();
    s->nodeWidth = w;
    s->nodeHeight = h;
    s->minimum = minimum;
    s->maximum = maximum;
    s->step = step;
    s->updateGeometry();
    return s;
}

} // namespace

class SliderSwitch : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ASSERT_TRUE(page.Create());
    }
    template <class T>
    std::shared_ptr<T> add(
        int x, int y, int w, int h, const std::function<void(const std::shared_ptr<T>&)>& setup)
    {
        auto widget = makeWidgetAt<T>(&page, 0, UIConstraint::fixed(x), UIConstraint::fixed(y),
            UIConstraint::fixed(w), UIConstraint::fixed(h), setup);
        // The widget joins the page before the layout, which gives it the size its track and knob
        // positions depend on.
        page.addChild(widget);
        page.layoutClientArea();
        return widget;
    }
    ControlPage page;
};

TEST_F(SliderSwitch, SliderGeometry)
{
    // The expected numbers fit an inset of radius + 2, cut to whole pixels, at both ends of the
    // track. For 200 x 20 that is 9 + 2 = 11, leaving 200 - 22 = 178. Label and paddings come on
    // top: 50 + 5 + 11 = 66 and 200 - 66 - 11 - 3 = 120. For height 25 the inset 13.5 becomes 13.
    struct Case {
        int w, h, label, left, right;
        int start, length, diameter, top;
        float radius;
        bool vertical;
    } cases[] = {
        { 200, 20, 0, 0, 0, 11, 178, 18, 1, 9.0f, false },
        { 200, 20, 50, 5, 3, 66, 120, 18, 1, 9.0f, false },
        { 300, 25, 0, 0, 0, 13, 274, 23, 1, 11.5f, false },
    };
    for (const Case& c : cases) {
        UIWidgetSlider s;
        s.nodeWidth = c.w;
        s.nodeHeight = c.h;
        s.leftPadding = c.left;
        s.rightPadding = c.right;
        // No updateGeometry call follows: setLabel itself recomputes the track, so size and
        // paddings must be set before it.
        s.setLabel(L"Hours", c.label, nullptr);
        EXPECT_EQ(s.trackStart, c.start) << c.w << "x" << c.h;
        EXPECT_EQ(s.trackLength, c.length) << c.w << "x" << c.h;
        EXPECT_EQ(s.knobDiameter, c.diameter);
        EXPECT_EQ(s.knobTop, c.top);
        EXPECT_FLOAT_EQ(s.knobRadius, c.radius);
        EXPECT_FALSE(s.vertical);
    }
    // Not wider than high: only flagged, the geometry stays.
    auto narrow = sizedSlider(200, 20, 0, 5, 1);
    UIWidgetSlider& s = *narrow;
    s.nodeWidth = 20;
    s.nodeHeight = 40;
    s.updateGeometry();
    EXPECT_TRUE(s.vertical);
    EXPECT_EQ(s.trackLength, 178);
}

TEST_F(SliderSwitch, SliderSnapsToTheStepAndPlacesTheValueText)
{
    auto slider = sizedSlider(200, 20, 0, 5, 1);
    UIWidgetSlider& s = *slider;
    // The value text sits right of the knob while the snapped value is below this threshold: 2
    // gives right, 3 gives left.
    s.threshold = 2.5f;
    struct Case {
        float pointValue; // where the pointer is, in value units
        float value;
        bool textRight;
    } cases[]
        = { { 2.49f, 2, true }, { 3, 3, false }, { 2.51f, 3, false }, { -1, 0, true }, { 7, 5, false } };
    for (const Case& c : cases) {
        // One unit is 178 / 5 = 35.6 px. The point 2.51 lies at 11 + 89.4 = 100.4, cut to pixel
        // 100, which reads back as 89 / 35.6 = 2.5, so this case also needs an exact half to round
        // up to 3. Points beyond the ends are held to 0 and 5.
        const int x = int(s.positionOf(c.pointValue));
        s.setFromPoint(0, x);
        EXPECT_FLOAT_EQ(s.values[0], c.value) << c.pointValue;
        EXPECT_EQ(s.valueTextRightOfKnob(0), c.textRight) << c.pointValue;
    }
    // Ticks every step when 2 pixels apart or more, else every 10 steps.
    EXPECT_FLOAT_EQ(s.tickSpacing(), 1);
    EXPECT_FLOAT_EQ(sizedSlider(200, 20, 0, 1000, 1)->tickSpacing(), 10);
    EXPECT_FLOAT_EQ(sizedSlider(200, 20, 0, 89, 1)->tickSpacing(), 1); // 2 pixels exactly
    // 178 / 90 is about 1.98 px a step, just under the limit, so the spacing becomes ten steps.
    EXPECT_FLOAT_EQ(sizedSlider(200, 20, 0, 90, 1)->tickSpacing(), 10);
    EXPECT_FLOAT_EQ(sizedSlider(200, 20, 0, 5, 0)->tickSpacing(), 0);
}

TEST_F(SliderSwitch, RangeKnobsDoNotPassAndTiesGoToKnobOne)
{
    auto slider = sizedSlider(200, 20, 0, 24, 1);
    UIWidgetSlider& s = *slider;
    s.rangeMode = true;
    s.values[0] = 0;
    s.values[1] = 24;
    const int middle = (int(s.positionOf(0)) + int(s.positionOf(24))) / 2;
    // The tie needs an exact middle pixel. Here the ends are 11 and 189, so the middle is 100 with
    // 89 px on each side.
    ASSERT_EQ(middle - int(s.positionOf(0)), int(s.positionOf(24)) - middle);
    EXPECT_EQ(s.nearestKnob(middle), 1) << "exactly between: knob 1";
    EXPECT_EQ(s.nearestKnob(middle - 1), 0);
    s.values[0] = 6;
    s.values[1] = 18;
    s.delegate = &page;
    // The pointer asks for 22, but knob 1 stands at 18, so knob 0 moves from 6 to 18 and reports
    // once. The next call asks knob 1 for 2, is held at 18 and changes nothing.
    s.setFromPoint(0, int(s.positionOf(22)));
    EXPECT_FLOAT_EQ(s.values[0], 18) << "knob 0 stops at knob 1";
    s.setFromPoint(1, int(s.positionOf(2)));
    EXPECT_FLOAT_EQ(s.values[1], 18) << "and knob 1 at knob 0";
    ASSERT_EQ(page.sliderChanges.size(), 1u) << "an unchanged value tells nobody";
    EXPECT_EQ(page.sliderChanges[0], std::make_pair(0, 18.0f));
    // A knob index of -1 means no knob, so the call neither moves nor reports anything.
    s.setFromPoint(-1, 50);
    EXPECT_EQ(page.sliderChanges.size(), 1u);
}

TEST_F(SliderSwitch, SliderWithoutARangeDividesByNothing)
{
    struct Case {
        int w;
        float minimum, maximum;
    };
    // Three ways to have no usable range: equal limits, a maximum below the minimum, and a width
    // of 22 whose two 11 px insets leave a track of length 0.
    for (const Case& c : { Case { 200, 5.0f, 5.0f }, Case { 200, 8.0f, 2.0f }, Case { 22, 0.0f, 10.0f } }) {
        const float minimum = c.minimum, maximum = c.maximum;
        auto s = add<UIWidgetSlider>(20, 60, c.w, 20, [&](const auto& made) {
            made->minimum = minimum;
            made->maximum = maximum;
            made->step = 1;
            made->rangeMode = true;
            made->values[0] = made->values[1] = minimum;
        });
        // With nothing to divide by, each position falls back to the track start and each pixel to
        // the minimum.
        EXPECT_FLOAT_EQ(s->positionOf(3), float(s->trackStart));
        EXPECT_FLOAT_EQ(s->valueAt(100), minimum);
        EXPECT_FLOAT_EQ(s->tickSpacing(), 0);
        s->setFromPoint(1, 120);
        EXPECT_FALSE(std::isnan(s->values[1]));
        EXPECT_FLOAT_EQ(s->values[1], minimum);
        zyntest::renderToPng(s.get(), QStringLiteral("controls-slider-no-range")); // paints without faults
    }
}

TEST_F(SliderSwitch, SliderDragByMouseAndLeaving)
{
    auto s = add<UIWidgetSlider>(20, 60, 200, 20, [&](const auto& made) {
        made->minimum = 0;
        made->maximum = 5;
        made->step = 1;
        made->delegate = &page;
    });
    const int y = 10;
    zyntest::hoverAt(s.get(), QPoint(150, y));
    EXPECT_EQ(s->hoverKnob, 0) << "one knob: the pointer anywhere hovers it";
    // 3 lies at 11 + 106.8 = 117.8. The cut to pixel 117 still snaps to 3, as 106 / 35.6 is about
    // 2.98.
    zyntest::mousePress(s.get(), QPoint(int(s->positionOf(3)), y));
    EXPECT_TRUE(s->dragging);
    EXPECT_EQ(s->pressedKnob, 0);
    EXPECT_FLOAT_EQ(s->values[0], 3) << "a press jumps the knob to the pointer";
    zyntest::mouseMove(s.get(), QPoint(int(s->positionOf(4)), y));
    EXPECT_FLOAT_EQ(s->values[0], 4);
    // The slider is 200 px wide, so x = 300 is outside. The value stays at 4 instead of running on
    // to the maximum.
    zyntest::mouseMove(s.get(), QPoint(300, y)); // leaving ends the drag
    EXPECT_FALSE(s->dragging);
    EXPECT_EQ(s->hoverKnob, -1);
    zyntest::mouseRelease(s.get(), QPoint(300, y));
    EXPECT_FLOAT_EQ(s->values[0], 4);
    // The press and the first move are the two changes; leaving and the late release add none.
    ASSERT_EQ(page.sliderChanges.size(), 2u);
    EXPECT_EQ(page.sliderChanges[1], std::make_pair(0, 4.0f));
}

TEST_F(SliderSwitch, SwitchGeometry)
{
    // For height 30 the track is 30 - 4 = 26 high and 1.8 x 26 = 46.8 wide, with a knob of 22.
    // Placement 3 puts it 2 px from the right edge: 100 - 2 - 46.8 = 51.2. The knob keeps 2 px
    // inside the track, so it runs from 53.2 to 98 - 2 - 22 = 74. The hit rectangle cuts both
    // edges to whole pixels: 51.2 to 98 gives 47, 2 to 48.8 gives 46.
    struct Case {
        int w, h, placement;
        float trackX, trackWidth, knobOff, knobOn;
        QRect hit;
    } cases[] = {
        { 100, 30, 3, 51.2f, 46.8f, 53.2f, 74.0f, QRect(51, 2, 47, 26) },
        { 100, 30, 0, 2.0f, 46.8f, 4.0f, 24.8f, QRect(2, 2, 46, 26) },
    };
    for (const Case& c : cases) {
        UIWidgetSwitch s;
        s.nodeWidth = c.w;
        s.nodeHeight = c.h;
        s.placement = c.placement;
        s.updateGeometry();
        EXPECT_FLOAT_EQ(s.trackHeight, 26);
        EXPECT_FLOAT_EQ(s.trackY, 2);
        EXPECT_FLOAT_EQ(s.trackX, c.trackX);
        EXPECT_FLOAT_EQ(s.trackWidth, c.trackWidth);
        EXPECT_FLOAT_EQ(s.knobDiameter, 22);
        EXPECT_FLOAT_EQ(s.knobY, 4);
        EXPECT_FLOAT_EQ(s.knobXOff, c.knobOff);
        EXPECT_NEAR(s.knobXOn, c.knobOn, 1e-4);
        EXPECT_EQ(s.hitRect, c.hit);
    }
    EXPECT_EQ(UIWidgetSwitch().placement, 3);

    // f is the knob's place between off (0) and on (1). The time is the share of the way still to
    // go times 0.15 s: from 0.7 to on is 0.3 x 0.15 = 0.045. The last case has moved by only 0.05,
    // which still counts as a click and so toggles.
    struct GlideCase {
        bool on;
        float f;
        bool target;
        float seconds;
    } glides[] = {
        { false, 0, true, 0.15f }, // a click toggles
        { true, 1, false, 0.15f },
        { true, 0.7f, true, 0.045f }, // a short drag springs back
        { false, 0.3f, false, 0.045f },
        { false, 0.6f, true, 0.06f }, // past the middle toggles
        { true, 0.4f, false, 0.06f },
        { true, 0.95f, false, 0.1425f },
    };
    for (const GlideCase& g : glides) {
        const UIWidgetSwitch::Glide glide = UIWidgetSwitch::glideFor(g.on, g.f);
        EXPECT_EQ(glide.target, g.target) << g.on << " " << g.f;
        EXPECT_NEAR(glide.seconds, g.seconds, 1e-6) << g.on << " " << g.f;
    }
}

TEST_F(SliderSwitch, SwitchClickGlidesAndReportsOnceWhenItEnds)
{
    // Time moves only through advanceMs, so each glide can be stopped at an exact point.
    platform::ManualClock clock;
    // Height 29: the knob travels 20 pixels, so a drag of 6 is f = 0.7 exactly.
    auto s = add<UIWidgetSwitch>(20, 60, 120, 29, [&](const auto& made) { made->delegate = &page; });
    ASSERT_FLOAT_EQ(s->knobXOn - s->knobXOff, 20);
    const QPoint knob(int(s->knobXOff + 10), 14);
    zyntest::hoverAt(s.get(), knob);
    EXPECT_TRUE(s->hover);
    zyntest::mouseClick(s.get(), knob);
    ASSERT_TRUE(s->isGliding());
    EXPECT_TRUE(s->target);
    EXPECT_FLOAT_EQ(s->glideSeconds, 0.15f);
    // Clicks during the glide are ignored.
    zyntest::mousePress(s.get(), knob);
    EXPECT_FALSE(s->dragging);
    zyntest::mouseRelease(s.get(), knob);
    // 75 of 150 ms is halfway. The on flag stays false until the glide has ended, even though
    // target is already true.
    clock.advanceMs(75);
    s->onTimer(UIWidgetSwitch::kTimerGlide);
    EXPECT_NEAR(s->currentKnobX(), (s->knobXOff + s->knobXOn) / 2, 0.5);
    EXPECT_FALSE(s->on);
    zyntest::renderToPng(s.get(), QStringLiteral("controls-switch-mid-glide"));
    // 75 + 80 = 155 ms, just past the full 150.
    clock.advanceMs(80);
    s->onTimer(UIWidgetSwitch::kTimerGlide); // no paint in between: the timer ends it
    EXPECT_TRUE(s->on);
    EXPECT_FALSE(s->isGliding());
    // A further timer call after the end must not report again, hence the single entry in the
    // list.
    s->onTimer(UIWidgetSwitch::kTimerGlide);
    EXPECT_EQ(page.switchChanges, std::vector<bool> { true });

    // On, dragged to f = 0.7 and released: back to on in 0.045 s, nobody told.
    const QPoint onKnob(int(s->knobXOn + 5), 14);
    zyntest::hoverAt(s.get(), onKnob);
    zyntest::mousePress(s.get(), onKnob);
    ASSERT_TRUE(s->dragging);
    zyntest::mouseMove(s.get(), onKnob - QPoint(6, 0));
    EXPECT_FLOAT_EQ(s->knobX, s->knobXOn - 6);
    zyntest::mouseRelease(s.get(), onKnob - QPoint(6, 0));
    EXPECT_TRUE(s->target);
    EXPECT_NEAR(s->glideSeconds, 0.045f, 1e-5);
    // One millisecond more than the 45 ms that the spring back takes.
    clock.advanceMs(46);
    s->onTimer(UIWidgetSwitch::kTimerGlide);
    EXPECT_FALSE(s->isGliding());
    EXPECT_TRUE(s->on);
    EXPECT_EQ(page.switchChanges.size(), 1u);

    // A drag past the middle toggles; a release outside the track glides nowhere.
    zyntest::hoverAt(s.get(), onKnob);
    zyntest::mousePress(s.get(), onKnob);
    // 14 of 20 px leaves f = 0.3, past the middle, so the switch goes off. The 200 ms that follow
    // are longer than any glide.
    zyntest::mouseMove(s.get(), onKnob - QPoint(14, 0));
    zyntest::mouseRelease(s.get(), onKnob - QPoint(14, 0));
    EXPECT_FALSE(s->target);
    clock.advanceMs(200);
    s->onTimer(UIWidgetSwitch::kTimerGlide);
    EXPECT_EQ(page.switchChanges, (std::vector<bool> { true, false }));
    const QPoint offKnob(int(s->knobXOff + 5), 14);
    zyntest::hoverAt(s.get(), offKnob);
    zyntest::mousePress(s.get(), offKnob);
    // x = 5 lies left of the track, which starts at 120 - 2 - 45 = 73.
    zyntest::mouseMove(s.get(), QPoint(5, 14));
    zyntest::mouseRelease(s.get(), QPoint(5, 14));
    EXPECT_FALSE(s->isGliding());
    EXPECT_FALSE(s->dragging);
}
