// The font picker over a collection of the test's own: names by the user's locale, the initial
// selection by shown and by first name, the centred start, a click and Escape, and its picture.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "platform/FontCollection.h"
#include "support/RenderToPng.h"
#include "ui/UIPopoverFontPickerDialog.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QTest>

namespace
{

// Families as lists of (locale, name); a family without names cannot be read.
class FakeFamilies : public platform::FontFamilyCollection
{
public:
    // The position in this vector is the index passed to familyNames(). The order inside a family
    // matters too, because its first name is the last fallback.
    std::vector<std::vector<platform::LocalizedFamilyName>> families;
    int familyCount() const override { return static_cast<int>(families.size()); }
    bool familyNames(int index, std::vector<platform::LocalizedFamilyName>& names) const override
    {
        // Clearing before the checks keeps a failed call from leaving the previous family's names
        // in the caller's vector.
        names.clear();
        // The range is tested before the subscript, so a negative index never reaches the cast to
        // std::size_t.
        if (index < 0 || index >= familyCount() || families[static_cast<std::size_t>(index)].empty())
            return false;
        names = families[static_cast<std::size_t>(index)];
        return true;
    }
};

FakeFamilies sampleFamilies()
{
    // The English name of family 1 stands second and is tagged "en-US", so it can only be shown by
    // a lookup of the English locale, not by the first-name fallback. The 200-letter name must
    // come through uncut.
    FakeFamilies f;
    f.families = {
        { { L"en-us", L"Arial" } },
        { { L"ja-jp", L"明朝" }, { L"en-US", L"Mincho" } },
        { { L"fr-fr", L"Gothique" }, { L"de-de", L"Gotisch" } },
        {}, // unreadable
        { { L"", std::wstring(200, L'W') } },
    };
    return f;
}

} // namespace

class FontPicker : public SamplePageTest
{
protected:
    void TearDown() override
    {
        // The default locale belongs to the whole process, so without this reset a later test
        // would run under the last locale set here.
        QLocale::setDefault(QLocale::c());
        SamplePageTest::TearDown();
    }
    // Call it before Create(). The picker gets the address of the collection, so the families have
    // to outlive it; the tests declare them first. The anchor is the button's full area in the
    // button's own coordinates.
    void setUp(
        UIPopoverFontPickerDialog& picker, const FakeFamilies& families, const std::wstring& family, int side)
    {
        picker.fontCollection = &families;
        picker.selectedFamily = family;
        picker.popoverSize = QSize(RES->scaled(200), RES->scaled(300));
        picker.setAnchor(side, { 0, 0, page->buttons[1]->width(), page->buttons[1]->height() }, false);
    }
};

TEST_F(FontPicker, NamesByUserLocaleThenEnglishThenFirst)
{
    const FakeFamilies families = sampleFamilies();
    UIPopoverFontPickerDialog picker(page->buttons[1].get());
    picker.fontCollection = &families;
    struct Case {
        const char* locale;
        std::vector<std::wstring> names;
    };
    // German shows each step: family 1 has no German name and falls to English "Mincho", family 2
    // has "Gotisch". Under "C" family 2 has neither a matching nor an English name, so its first
    // one, "Gothique", is shown.
    const Case cases[] = {
        { "ja_JP", { L"Arial", L"明朝", L"Gothique", L"", std::wstring(200, L'W') } },
        { "de_DE", { L"Arial", L"Mincho", L"Gotisch", L"", std::wstring(200, L'W') } },
        { "C", { L"Arial", L"Mincho", L"Gothique", L"", std::wstring(200, L'W') } },
    };
    // One picker serves all three locales, so the names have to follow the default locale at the
    // time of the call, not the one at construction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        for (int i = 0; i < families.familyCount(); ++i)
            EXPECT_EQ(picker.familyName(i), c.names[static_cast<std::size_t>(i)]) << i;
        // An unreadable family after a readable one shows nothing, not the previous name.
        EXPECT_EQ(picker.familyName(2), c.names[2]);
        EXPECT_EQ(picker.familyName(3), L"");
    }
}

TEST_F(FontPicker, InitialSelectionByShownNameThenByFirstName)
{
    const FakeFamilies families = sampleFamilies();
    struct Case {
        const char* locale;
        std::wstring family;
        int selected;
    };
    // "Mincho" is the subtle case: under Japanese, family 1 shows 明朝, which is also its first
    // name, so the English name matches in neither pass and nothing is selected.
    const Case cases[] = {
        { "ja_JP", L"明朝", 1 },
        { "de_DE", L"Gotisch", 2 },
        { "de_DE", L"Gothique", 2 }, // the first name, found by the second pass
        { "ja_JP", L"Mincho", -1 }, // neither shown nor first
        { "C", L"Nowhere", -1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.family));
        QLocale::setDefault(QLocale(QString::fromLatin1(c.locale)));
        UIPopoverFontPickerDialog picker(page->buttons[1].get());
        setUp(picker, families, c.family, UIPopoverDialog::kSideBelow);
        ASSERT_TRUE(picker.Create());
        EXPECT_EQ(picker.selectedIndex, c.selected);
        // The unreadable family still takes a row, which keeps row numbers equal to family
        // indexes.
        EXPECT_EQ(picker.list->itemCount, 5);
        picker.OnDestroy();
    }
}

TEST_F(FontPicker, ListLeavesRoomForTheArrowAndCentresTheSelection)
{
    FakeFamilies many;
    for (int i = 0; i < 60; ++i)
        many.families.push_back({ { L"en-us", L"Family " + std::to_wstring(i) } });
    const float s = RES->scale();
    struct Case {
        int side;
        UIRect insets; // left, top, right, bottom margins
    };
    // The wide margin lies on the edge facing the button: a popover below it has the arrow at its
    // top. At scale 1.5 the margins are 3 and 18 px.
    const int m = int(2 * s), a = int(12 * s);
    for (const Case& c : { Case { UIPopoverDialog::kSideBelow, { m, a, m, m } },
             Case { UIPopoverDialog::kSideAbove, { m, m, m, a } },
             Case { UIPopoverDialog::kSideRight, { a, m, m, m } },
             Case { UIPopoverDialog::kSideLeft, { m, m, a, m } } }) {
        SCOPED_TRACE(c.side);
        UIPopoverFontPickerDialog picker(page->buttons[1].get());
        setUp(picker, many, L"Family 30", c.side);
        picker.ignoreParentBounds = true;
        ASSERT_TRUE(picker.Create());
        const UIRect r = picker.list->nodeRect;
        EXPECT_EQ(r.left, c.insets.left);
        EXPECT_EQ(r.top, c.insets.top);
        EXPECT_EQ(picker.width() - r.right, c.insets.right);
        EXPECT_EQ(picker.height() - r.bottom, c.insets.bottom);
        EXPECT_EQ(picker.selectedIndex, 30);
        const int rowHeight = picker.list->rowHeight;
        // The free height is split evenly around the row. With 20 px rows in a 280 px list this
        // gives 600 - 130 = 470, which puts row 30 at 130 to 150 px.
        EXPECT_EQ(picker.list->scrollOffset, 30 * rowHeight - (picker.list->nodeHeight - rowHeight) / 2);
        picker.OnDestroy();
    }
    // The first rows cannot be centred: the list starts at the top.
    UIPopoverFontPickerDialog picker(page->buttons[1].get());
    // With the same figures row 1 would need an offset of 20 - 130 = -110, which is clamped to 0.
    setUp(picker, many, L"Family 1", UIPopoverDialog::kSideBelow);
    ASSERT_TRUE(picker.Create());
    EXPECT_EQ(picker.list->scrollOffset, 0);
    picker.OnDestroy();
}

TEST_F(FontPicker, ClickChoosesTheShownNameAndEscapeKeepsTheFamily)
{
    QLocale::setDefault(QLocale(QStringLiteral("ja_JP")));
    const FakeFamilies families = sampleFamilies();
    for (const bool escape : { false, true }) {
        SCOPED_TRACE(escape);
        UIPopoverFontPickerDialog picker(page->buttons[1].get());
        setUp(picker, families, L"Arial", UIPopoverDialog::kSideBelow);
        // This has to be queued before DoModal(), which does not return until the dialog closes.
        // Capturing by reference works because the picker and the loop variable outlive that call.
        zyntest::whenIdle([&] {
            ASSERT_TRUE(zyntest::pumpUntil([&] { return picker.isVisible(); }));
            if (escape) {
                QTest::keyClick(&picker, Qt::Key_Escape);
                return;
            }
            // Row 1 is the family shown as 明朝. cellRect() is relative to the list, so the point is
            // mapped to the screen only for the real cursor.
            const QPoint p = picker.list->cellRect(1).center().toPoint();
            zyntest::setCursorPos(picker.list->mapToGlobal(p));
            zyntest::pumpEvents(150); // the polling hands the list the mouse
            zyntest::hoverAt(picker.list.get(), p);
            zyntest::mouseClick(picker.list.get(), p);
        });
        const int code = picker.DoModal();
        EXPECT_EQ(code, escape ? UIDialog::kIdCancel : UIDialog::kIdOk);
        EXPECT_EQ(picker.selectedFamily, escape ? L"Arial" : L"明朝");
    }
}

class FontPickerPicture : public FontPicker, public ::testing::WithParamInterface<float>
{
};

TEST_P(FontPickerPicture, LocalisedNamesWithTheSelectionHighlighted)
{
    const float scale = GetParam();
    // The theme comes first and the page is built anew, so that page, button and picker all take
    // their sizes from this scale.
    loadShippedTheme(scale);
    page = std::make_unique<SamplePage>();
    ASSERT_TRUE(page->Create());
    // German: the third family shows its German name, found by its first (French) one.
    QLocale::setDefault(QLocale(QStringLiteral("de_DE")));
    FakeFamilies families = sampleFamilies();
    // These become rows 5 to 8; row 5 later serves as the unselected row to compare with.
    for (const wchar_t* name : { L"DejaVu Sans", L"DejaVu Serif", L"Liberation Mono", L"Noto Sans" })
        families.families.push_back({ { L"en-us", name } });
    UIPopoverFontPickerDialog picker(page->buttons[1].get());
    setUp(picker, families, L"Gothique", UIPopoverDialog::kSideBelow);
    ASSERT_TRUE(picker.Create());
    zyntest::pumpEvents(30);
    const QImage image = zyntest::renderToPng(&picker, QString("font-picker-%1").arg(scale, 0, 'f', 1));
    EXPECT_EQ(picker.selectedIndex, 2);
    // The selected row's background against the others'.
    const QPointF origin(picker.list->nodeRect.left, picker.list->nodeRect.top);
    // cellRect() counts from the list's corner but the picture from the picker's, hence the shift
    // by the list's origin.
    const QRectF selected = picker.list->cellRect(2).translated(origin);
    const QRectF other = picker.list->cellRect(5).translated(origin);
    const QPoint probe(
        static_cast<int>(selected.right() - 6 * scale), static_cast<int>(selected.center().y()));
    const QPoint probeOther(
        static_cast<int>(other.right() - 6 * scale), static_cast<int>(other.center().y()));
    // The mask drops the alpha byte, so only red, green and blue are compared.
    EXPECT_EQ(
        image.pixelColor(probe).rgb() & 0xFFFFFF, RES->color("SUBDLG_TABLE_CELL_BG_SELECTED") & 0xFFFFFF);
    EXPECT_EQ(image.pixelColor(probeOther).rgb() & 0xFFFFFF, RES->color("SUBDLG_TABLE_CELL_BG") & 0xFFFFFF);
    picker.OnDestroy();
}

// GoogleTest allows no dot in a test name, so the scales are spelled with an underscore.
INSTANTIATE_TEST_SUITE_P(Scales, FontPickerPicture, ::testing::Values(1.0f, 1.5f),
    [](const auto& info) { return info.param == 1.0f ? "Scale1_0" : "Scale1_5"; });
