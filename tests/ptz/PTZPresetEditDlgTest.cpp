// The preset edit dialog offscreen: where it opens beside its row and what it hands back.
#include "ui/ToolkitTestSupport.h"

#include "ptz/CPTZPresetEditDlg.h"
#include "ptz/PTZSession.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

namespace {

// The session is a fixture member, so it is built before a test body runs and outlives the dialogs
// that the body creates on its stack.
class PresetEditDialog : public zyntest::ToolkitTest {
protected:
    PTZSession session;
};

// Its arrow points at the row: the right edge at the anchor's x, centred on its y.
TEST_F(PresetEditDialog, OpensLeftOfItsAnchorAtBothScales)
{
    for (float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        // The theme has to be loaded at this scale before the dialog is built, since the sizes
        // checked below are scaled ones: 300 wide at 1.0 and 450 at 1.5.
        loadShippedTheme(scale);
        int number = 8;
        std::wstring title = L"Preset Title";
        const QPoint anchor(900, 400);
        CPTZPresetEditDlg dialog(number, title, session, nullptr, anchor);
        ASSERT_TRUE(dialog.Create());
        const QRect placed = dialog.geometry();
        // QRect::right() is left + width - 1, the last pixel inside, so one is added to get the
        // edge that must meet the anchor at 900.
        EXPECT_EQ(placed.right() + 1, anchor.x());
        EXPECT_NEAR(placed.center().y(), anchor.y(), 1);
        EXPECT_EQ(placed.width(), int(300 * scale));
        EXPECT_EQ(dialog.numberEdit->QLineEdit::text(), "8");
        EXPECT_EQ(dialog.titleEdit->QLineEdit::text(), "Preset Title");
        zyntest::renderToPng(&dialog, QString("ptz-preset-edit-%1").arg(scale * 10));
    }
}

TEST_F(PresetEditDialog, ConfirmHandsBackWhatWasTyped)
{
    struct Case {
        const char* number;
        const char* title;
        int expectedNumber;
        std::wstring expectedTitle;
    };
    const Case cases[] = {
        {"12", "Gate 2", 12, L"Gate 2"},
        {"3", "", 3, L"No Title"},
        {"5", "T\xc3\xbcr", 5, L"T\u00fcr"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Both start values differ from what each case expects, so a confirm that wrote nothing
        // back would fail.
        int number = 1;
        std::wstring title = L"Gate";
        CPTZPresetEditDlg dialog(number, title, session, nullptr, QPoint(600, 300));
        ASSERT_TRUE(dialog.Create());
        dialog.numberEdit->setText(QString::fromUtf8(c.number).toStdWString());
        dialog.titleEdit->setText(QString::fromUtf8(c.title).toStdWString());
        dialog.confirm();
        EXPECT_EQ(number, c.expectedNumber);
        EXPECT_EQ(title, c.expectedTitle);
    }
}

} // namespace
