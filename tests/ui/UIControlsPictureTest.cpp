// The toolkit's controls together on one sheet, as a person sees them: every button style in its
// four states and both sets, check boxes and radios, labels, a label grid, sliders, switches,
// both bar orientations, edits and a combo box. The test checks what pixels can tell and leaves
// the pictures (at UI scales 1.0 and 1.5) to look at.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "platform/Clock.h"
#include "support/RenderToPng.h"
#include "ui/controls/UIWidgetButtonCheckbox.h"
#include "ui/controls/UIWidgetButtonRadio.h"
#include "ui/controls/UIWidgetComboBox.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/controls/UIWidgetLabel.h"
#include "ui/controls/UIWidgetMultiButton.h"
#include "ui/controls/UIWidgetSlider.h"
#include "ui/controls/UIWidgetSwitch.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

namespace
{

// The index is the style number given to setStyle, and onDraw reads entries 1 to 12 while entry 0
// goes unread. A new style needs an entry here, a case in setStyle and a longer loop in both
// OnCreate and onDraw.
const wchar_t* const kStyleNames[] = { L"", L"1 text", L"2 toggle text", L"3 text pair", L"4 icon",
    L"5 toggle icon", L"6 icon pair", L"7 icon text", L"8 toggle icon text", L"9 icon text pair",
    L"10 custom", L"11 toggle custom", L"12 check mark" };

// OnCreate builds and styles all the widgets, and onDraw paints the captions around the button
// rows. The two share layout numbers (columns from 130 in steps of 98 with a gap of 12, rows from
// 45 in steps of 31), so a change to one must be made in the other.
class ControlsSheet : public UIDialog
{
public:
    // Entry i belongs to style i / 8 + 1, set i % 8 / 4 and state i % 4. Entry 21, for example, is
    // style 3, set 1, state 1 (rollover).
    std::vector<std::shared_ptr<UIWidgetButton>> buttons; // style rows, set 0 then set 1, states 0..3
    // Shares ownership of each widget made by place(), which keeps the raw pointers between the
    // radio buttons valid while the sheet lives.
    std::vector<std::shared_ptr<UIWidgetConstraintsReady>> keep;
    // Left off by OnCreate; the test starts its glide by hand.
    std::shared_ptr<UIWidgetSwitch> gliding;
    std::shared_ptr<UIWidgetMultiButton> disabledBar;
    std::shared_ptr<UIWidgetEdit> focusedEdit;
    // Stays 1 until OnCreate reads the theme's scale, so no widget may be placed before that.
    float s = 1;

    ControlsSheet()
        : UIDialog(kTemplateId, nullptr)
    {
    }

    // Takes unscaled sheet coordinates, multiplies each by s and cuts it to a whole pixel on its
    // own: at scale 1.5 a y of 107 becomes 160.5 and then 160. The setup function goes to
    // makeWidgetAt, whereas anything done through the returned pointer happens after the widget is
    // already a child of the sheet.
    template <class T>
    std::shared_ptr<T> place(
        float x, float y, float w, float h, const std::function<void(const std::shared_ptr<T>&)>& setup = {})
    {
        auto widget
            = makeWidgetAt<T>(this, 0, UIConstraint::fixed(int(x * s)), UIConstraint::fixed(int(y * s)),
                UIConstraint::fixed(int(w * s)), UIConstraint::fixed(int(h * s)), setup);
        addChild(widget);
        keep.push_back(widget);
        return widget;
    }

    int OnCreate() override
    {
        // A failed base creation is passed on as -1 before any widget exists, and the test's
        // assertion on Create() guards the handles that would then be null.
        if (UIDialog::OnCreate() == -1)
            return -1;
        s = RES->scale();
        setFrameStyle(1, RES->scaled(35));
        // The test compares the picture with the same scaled 1120 by 790, so a new sheet size has
        // to be entered there as well.
        dialogWidth = RES->scaled(1120);
        dialogHeight = RES->scaled(790);
        titleFill.kind = UIFillStyle::kSolid;
        titleFill.brush = RES->brush("SUBDLG_TITLE_BG");
        bodyFill.kind = UIFillStyle::kSolid;
        bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
        setDefaultButtonTextColors("TC_PLAIN_BTN", "TC_SUBDLG_BTN");
        const QFont* font = RES->font(kFontBody, 12, kStyleRegular);
        const std::uint32_t body = RES->color("SUBDLG_BODY_BG"), text = RES->color("SUBDLG_BODY_TEXT");
        // Draws a 10 pixel dot in the middle of the button, white when no colours are given, with
        // a 4 pixel dot on top when pressed. In a 92 by 26 button the large dot spans x 41 to 51
        // and y 8 to 18. It captures nothing, so a button may hold on to it after OnCreate has
        // returned.
        const auto custom = [](UIGr& gr, int state, const UITextColor* colors, int w, int h) {
            gr.fillEllipse(colors ? colors->text : 0xFFFFFFFF, QRectF(w / 2.0 - 5, h / 2.0 - 5, 10, 10));
            if (state == kStateDown)
                gr.fillEllipse(0xFF2F6F96, QRectF(w / 2.0 - 2, h / 2.0 - 2, 4, 4));
        };
        // Styles 1, 4, 7 and 10 name one frame and the toggle styles name a second for their on
        // state; the test's count of image sets per style follows the same split. The lambda
        // refers to locals of OnCreate and must not be kept beyond it.
        const auto setStyle = [&](UIWidgetButton& b, int style) {
            switch (style) {
            case 1:
                b.setTextStyle("FBOX_PLAIN_BTN", L"Connect", "SheetConnect", font);
                break;
            case 2:
                b.setToggleTextStyle("FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN_ON", L"Record", "SheetRecord", font);
                break;
            case 3:
                // A pair style takes two captions, one for each set, where the plain toggle style
                // above uses a single caption for both.
                b.setToggleTextPairStyle("FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN_ON", L"Live", "SheetLive",
                    L"Playback", "SheetPlayback", font);
                break;
            case 4:
                b.setIconStyle("FBOX_PLAIN_BTN", "ICON_SETUP", 1.0f);
                break;
            case 5:
                b.setToggleIconStyle("FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN_ON", "ICON_VOLUME", 1.0f);
                break;
            case 6:
                b.setToggleIconPairStyle(
                    "FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN_ON", "ICON_PLAY", "ICON_PAUSE", 1.0f);
                break;
            case 7:
                b.setIconTextStyle("FBOX_PLAIN_BTN", "ICON_EXIT", L"Exit", "SheetExit", font);
                break;
            case 8:
                b.setToggleIconTextStyle(
                    "FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN_ON", "ICON_FILTER", L"Filter", "SheetFilter", font);
                break;
            case 9:
                b.setToggleIconTextPairStyle("FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN_ON", "ICON_PLAY",
                    "ICON_PAUSE", L"Play", "SheetPlay", L"Pause", "SheetPause", font);
                break;
            case 10:
                b.setCustomStyle("FBOX_PLAIN_BTN", "SheetDot", custom);
                break;
            case 11:
                b.setToggleCustomStyle("FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN_ON", "SheetDot", custom);
                break;
            case 12:
                b.setCheckMarkStyle(0, body, text, 0, font, L"Tick", "SheetTick");
                break;
            }
        };
        // Buttons: a row per style; four states of set 0, then of set 1.
        for (int style = 1; style <= 12; ++style) {
            // Columns 0 to 3 show set 0 and columns 4 to 7 set 1, pushed 12 further right to
            // separate the groups. Style 3 in column 5 lands at x 130 + 490 + 12 = 632 and y 45 +
            // 62 = 107. The test relies on this nesting, style outside and column inside, when it
            // picks one button per style.
            for (int column = 0; column < 8; ++column) {
                auto b = place<UIWidgetButton>(
                    130 + column * 98 + (column >= 4 ? 12 : 0), 45 + (style - 1) * 31, 92, 26);
                setStyle(*b, style);
                b->setToggled(column >= 4 ? 1 : 0);
                const int state = column % 4;
                // A pressed button is also a hovered one, so column 2 sets both states. Column 3
                // leaves both at -1 and differs from column 0 only by its selected flag.
                b->hoverState = state == 1 || state == 2 ? 1 : -1;
                b->pressState = state == 2 ? 1 : -1;
                b->selected = state == 3;
                buttons.push_back(b);
            }
        }
        // The resizable button, wide and compact.
        for (int i = 0; i < 2; ++i)
            place<UIWidgetButtonResizable>(950, 45 + i * 31, i ? 60 : 150, 26, [&](const auto& r) {
                // The two widths, 150 and 60, lie on either side of this limit. It is not scaled,
                // yet it still separates them at scale 1.5, where they are 225 and 90.
                r->compactWidth = 100;
                r->setIconTextStyle("FBOX_PLAIN_BTN", "ICON_VIDEO", L"Resizable", "SheetResizable", font);
            });
        // An overlay button.
        place<UIWidgetButton>(950, 107, 150, 26, [&](const auto& b) {
            b->setTextStyle("FBOX_PLAIN_BTN", L"", "SheetEmpty", font);
            b->setContentAlignment(1, 8 * s, 6 * s);
            b->setIconTextOverlay(font, "ICON_CALENDAR", text, 0xFFFFFFFF, UIWidgetButton::kSameAsNormal,
                UIWidgetButton::kSameAsNormal, 0xFF808080);
            // The date is set last, once the overlay's icon and colours are in place.
            b->setText(L"2026/12/17(Thu)");
        });

        // Check boxes and radios.
        const float y0 = 425;
        for (int i = 0; i < 3; ++i)
            place<UIWidgetButtonCheckbox>(20, y0 + i * 26, 150, 22, [&](const auto& c) {
                c->setCheckboxStyleByKey(body, text, 0, font, "Ok");
                // The tick and the toggled image set are separate settings and are kept in step
                // here. The rows show unticked, ticked, and ticked with hover.
                c->ticked = i != 0;
                c->setToggled(c->ticked ? 1 : 0);
                c->hoverState = i == 2 ? 1 : -1;
            });
        std::shared_ptr<UIWidgetButtonRadio> radios[3];
        for (int i = 0; i < 3; ++i) {
            radios[i] = place<UIWidgetButtonRadio>(180, y0 + i * 26, 150, 22, [&](const auto& r) {
                r->key = i;
                r->setCheckMarkStyle(1, body, text, 0, font,
                    i == 0       ? L"Day"
                        : i == 1 ? L"Week"
                                 : L"Month",
                    "");
            });
            // The first radio leads the group and is its own leader and member too. These links
            // are raw pointers and own nothing.
            radios[i]->groupLeader = radios[0].get();
            radios[0]->members.push_back(radios[i].get());
        }
        // Must follow the loop, because the leader's member list is complete only then. Key 1 is
        // the Week button.
        radios[0]->selectKey(1);

        // Labels: markers, a bordered one, separators, and a label grid.
        UIWidgetLabel::setDefaultStyle(RES->font(kFontTitle, 12, kStyleBold), text, UIWidgetLabel::kNone,
            UIWidgetLabel::kNone, 1, 2, 3, 0);
        const wchar_t* names[] = { L"Triangle", L"Dot", L"Square" };
        for (int i = 0; i < 3; ++i) {
            auto l = place<UIWidgetLabel>(350, y0 + i * 26, 160, 22);
            // Row 0 takes marker 3 while rows 1 and 2 take their own index, which matches the
            // order of the names above.
            l->markerKind = i == 0 ? 3 : i;
            l->setText(names[i]);
        }
        // The default style is shared by the whole class, so it is cleared once the three marker
        // labels exist. Otherwise the labels below, and those of a later sheet, would start from
        // it.
        UIWidgetLabel::defaultStyle() = {};
        auto boxed = place<UIWidgetLabel>(520, y0, 160, 22);
        boxed->font = font;
        boxed->textColor = 0xFF1A1E23;
        boxed->backgroundColor = 0xFFD6DCE2;
        boxed->borderColor = 0xFF2F6F96;
        boxed->setText(L"Centred in a box");
        // This label and the upright one get no text, only a line width and colour; one is wide
        // and flat, the other narrow and tall.
        auto separator = place<UIWidgetLabel>(520, y0 + 34, 160, 4);
        separator->textColor = text;
        separator->lineWidth = 1;
        separator->lineLength = 0.8f;
        auto upright = place<UIWidgetLabel>(690, y0, 4, 74);
        upright->textColor = text;
        upright->lineWidth = 1;
        auto grid = place<UIWidgetLabelTable>(710, y0, 390, 74);
        grid->borderColor = 0xFF3B444E;
        grid->setDefaultFont(font);
        grid->grid.defaultTextColor = text;
        grid->grid.gridLines = true;
        grid->setGrid({ 1, 1, 1 }, { 1, 1, 1 });
        const wchar_t* cells[]
            = { L"Channel", L"Events", L"Hours", L"Gate", L"12", L"3.5", L"Yard", L"4", L"1.0" };
        // The texts are listed row by row: index 5 goes to column 2, row 1 and holds 3.5.
        for (int i = 0; i < 9; ++i) {
            UIGrDrawerLabelTable::Cell cell;
            cell.column = i % 3;
            cell.row = i / 3;
            cell.text = cells[i];
            grid->setCell(i, cell);
        }
        // Comes after the columns, rows and cells have all been set.
        grid->applyRect();

        // Sliders: one knob, range, ticks, hover, pressed.
        const float y1 = 515;
        // Gives each slider the range 0 to 20 with a threshold of 10, then runs the caller's
        // function, so a caller can override these values as the range slider does with its
        // maximum of 24. The single values used below (7, 14, 3 and 16) fall on both sides of the
        // threshold.
        const auto slider = [&](float x, float y, const std::function<void(UIWidgetSlider&)>& set) {
            place<UIWidgetSlider>(x, y, 250, 22, [&](const auto& sl) {
                sl->minimum = 0;
                sl->maximum = 20;
                sl->threshold = 10;
                set(*sl);
            });
        };
        slider(20, y1, [](UIWidgetSlider& sl) { sl.values[0] = 7; });
        slider(20, y1 + 30, [](UIWidgetSlider& sl) {
            sl.maximum = 24;
            sl.rangeMode = true;
            // The two knobs stand at a quarter and three quarters of 0 to 24.
            sl.values[0] = 6;
            sl.values[1] = 18;
            sl.step = 1;
            sl.setColors(0xFFFFFFFF, 0xFF808080, 0xFFFFC864, 0xFF2F6F96);
        });
        slider(20, y1 + 60, [](UIWidgetSlider& sl) {
            sl.step = 1;
            sl.values[0] = 14;
        });
        slider(290, y1, [](UIWidgetSlider& sl) {
            sl.values[0] = 3;
            sl.hoverKnob = 0;
        });
        slider(290, y1 + 30, [&](UIWidgetSlider& sl) {
            sl.values[0] = 16;
            sl.pressedKnob = 0;
            // The label width does not pass through place(), so it is scaled by hand: 60 becomes
            // 90 at scale 1.5.
            sl.setLabel(L"Gain", int(60 * s), nullptr);
        });

        // Switches: off, on, mid-glide.
        for (int i = 0; i < 3; ++i) {
            auto sw = place<UIWidgetSwitch>(560, y1 + i * 32, 140, 28, [&](const auto& made) {
                made->textColor = text;
                // Only the second switch is on. The third starts off like the first and is moved
                // by the test.
                made->on = i == 1;
            });
            if (i == 2)
                gliding = sw;
        }

        // Bars: horizontal selected / hover / disabled, and a vertical one.
        for (int i = 0; i < 3; ++i) {
            auto bar = place<UIWidgetMultiButton>(720, y1 + i * 32, 250, 26);
            bar->addItem(L"RECT", L"Rect", "");
            bar->addItem(L"PLAY", L"", "ICON_PLAY");
            bar->addItem(L"POLY", L"Poly", "");
            // Items are selected by key but hovered by position. PLAY is the middle of the three,
            // and the test samples the bar at its centre.
            bar->selectItem(L"PLAY");
            if (i == 1)
                bar->hoverIndex = 2;
            if (i == 2) {
                // This flag puts the bar into the state that the test checks as disabled.
                bar->setSelected(true);
                disabledBar = bar;
            }
        }
        auto column
            = place<UIWidgetMultiButton>(990, y1, 110, 150, [](const auto& b) { b->setOrientation(1); });
        // Vertical bars carry icons: their caption font is half the whole bar's height.
        column->addItem(L"A", L"", "ICON_PLAY");
        column->addItem(L"B", L"", "ICON_PAUSE");
        column->addItem(L"C", L"", "ICON_STEP");
        column->selectItem(L"A");
        // Position 2 is item C, so the selected and the hovered segment are different ones.
        column->hoverIndex = 2;

        // Edits: normal, focused, password, disabled; a combo box.
        const float y2 = 700;
        const wchar_t* edits[] = { L"Server 1", L"192.168.0.10", L"secret", L"read only" };
        // The style bits are set in the setup function, and the text follows once the edit has
        // been added to the sheet.
        for (int i = 0; i < 4; ++i) {
            auto e = place<UIWidgetEdit>(20 + i * 180, y2, 170, 24, [&](const auto& made) {
                if (i == 2)
                    made->style |= UIWidgetEdit::kStylePassword;
                if (i == 3)
                    made->style |= UIWidgetEdit::kStyleDisabled;
            });
            e->setText(edits[i]);
            // Focus is not given here; the test does that after the sheet has been created and
            // made the active window.
            if (i == 1)
                focusedEdit = e;
        }
        auto combo = place<UIWidgetComboBox>(740, y2, 170, 24);
        for (const wchar_t* entry : { L"H.264", L"HEVC", L"MPEG-4" })
            combo->addEntry(entry);
        // Selects HEVC, the second entry, which has to be in the list first.
        combo->setCurrentIndex(1);
        return 0;
    }

    // Multiplies the layout numbers by s without cutting them to whole pixels, so a caption can
    // sit a fraction of a pixel away from its widget: row 3 is at 160.5 here and at 160 for the
    // buttons when the scale is 1.5.
    void onDraw(UIGr& gr) override
    {
        const QFont* title = RES->font(kFontTitle, 15, kStyleBold);
        const QFont* small = RES->font(kFontBody, 11, kStyleRegular);
        const QBrush* brush = RES->brush("SUBDLG_TITLE_TEXT");
        const QBrush* sub = RES->brush("SUBDLG_BODY_TEXT_SUB");
        gr.drawText(
            L"Controls", 16 * s, 0, 300 * s, float(titleHeight), kAlignStart, kAlignCenter, title, brush);
        for (int style = 1; style <= 12; ++style)
            gr.drawText(kStyleNames[style], 12 * s, (45 + (style - 1) * 31) * s, 115 * s, 26 * s, kAlignStart,
                kAlignCenter, small, sub);
        const wchar_t* heads[] = { L"normal", L"rollover", L"pressed", L"selected" };
        // The four headings serve both sets: column 5 takes heading 1 and reads "rollover (on)".
        for (int column = 0; column < 8; ++column)
            gr.drawText(std::wstring(heads[column % 4]) + (column >= 4 ? L" (on)" : L""),
                (130 + column * 98 + (column >= 4 ? 12 : 0)) * s, 409 * s, 92 * s, 14 * s, kAlignCenter,
                kAlignCenter, small, sub);
    }
};

} // namespace

// The parameter is the UI scale, used for the theme, the expected sizes and the picture's file
// name.
class ControlsPicture : public zyntest::ToolkitTest, public ::testing::WithParamInterface<float>
{
};

TEST_P(ControlsPicture, EveryControlOnOneSheet)
{
    const float scale = GetParam();
    // Has to come before the sheet is created, since OnCreate takes its scale, fonts, colours and
    // brushes from the loaded theme.
    loadShippedTheme(scale);
    platform::ManualClock clock;
    ControlsSheet sheet;
    ASSERT_TRUE(sheet.Create());
    // Qt gives keyboard focus to a widget inside the active window, so the sheet is activated
    // before the edit asks for focus.
    QApplication::setActiveWindow(&sheet);
    sheet.focusedEdit->setFocus();
    // The third switch halfway through its glide to on.
    UIWidgetSwitch& sw = *sheet.gliding;
    // Starts the glide by hand: the target is on, and the animator runs from the knob's off
    // position to its on position. The manual clock then moves by 75 ms, so the knob's place does
    // not depend on how fast the test runs.
    sw.target = true;
    sw.animator.setScalar(0, sw.knobXOff, sw.knobXOn);
    sw.animator.start(UIWidgetSwitch::kGlideSeconds);
    sw.setTimer(UIWidgetSwitch::kTimerGlide, 1000);
    clock.advanceMs(75);
    zyntest::pumpEvents(20);

    // The scale in the name, written with one decimal, keeps the two runs from overwriting each
    // other's picture.
    const QImage sheetImage
        = zyntest::renderToPng(&sheet, QString("controls-sample-%1").arg(scale, 0, 'f', 1));
    sw.killTimer(UIWidgetSwitch::kTimerGlide);
    ASSERT_EQ(sheetImage.size(), QSize(RES->scaled(1120), RES->scaled(790)));

    // Every style built its state images (and the toggles their second set) at the sheet's size.
    for (std::size_t i = 0; i < sheet.buttons.size(); ++i) {
        const UIWidgetButton& b = *sheet.buttons[i];
        const int style = b.look.style;
        for (int set = 0; set < (style == 1 || style == 4 || style == 7 || style == 10 ? 1 : 2); ++set)
            for (int state = 0; state < 4; ++state) {
                // Asserted rather than expected, because the next line dereferences the pointer.
                ASSERT_NE(b.stateImages[set][state], nullptr) << "style " << style;
                // Cuts to whole pixels just as place() does: 138 by 39 at scale 1.5.
                EXPECT_EQ(b.stateImages[set][state]->size(), QSize(int(92 * scale), int(26 * scale)));
            }
        // The picture shows the state each button was put in: normal and pressed differ.
        if (i % 8 == 0) {
            // One button per style is enough, as each holds the images of all four states whatever
            // state it is in. The pointers are dereferenced to compare the pictures themselves.
            EXPECT_NE(*b.stateImages[0][0], *b.stateImages[0][2]) << "style " << style;
        }
    }
    // The disabled bar is veiled: its selected segment no longer shows the plain on colour.
    const QRect bar = sheet.disabledBar->geometry();
    EXPECT_NE(sheetImage.pixelColor(bar.center()), QColor::fromRgba(RES->color("MBTN_ON_BG")));
    EXPECT_TRUE(sheet.focusedEdit->focused);
    // Samples one pixel in from the left edge and 12 down, which is inside the edit at both scales
    // (24 and 36 high). The mask drops the alpha byte.
    EXPECT_EQ(sheetImage.pixelColor(sheet.focusedEdit->geometry().topLeft() + QPoint(1, 12)).rgb() & 0xFFFFFF,
        0xC8C8C8u)
        << "the focused edit's field";
}

// Test names may not contain a dot, hence the underscore. Any scale other than 1.0 is named
// Scale1_5, so a third value needs a name of its own or two names would clash.
INSTANTIATE_TEST_SUITE_P(Scales, ControlsPicture, ::testing::Values(1.0f, 1.5f),
    [](const auto& info) { return info.param == 1.0f ? "Scale1_0" : "Scale1_5"; });
