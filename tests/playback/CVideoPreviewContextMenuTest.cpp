// The preview menu: the items of each mode, which buttons are checked, the mark letters, what a
// click reports, and the belt's preview settings button that opens it.
#include "playback/CVideoPreviewContextMenuDlg.h"

#include "TimebeltTestSupport.h"
#include "support/RenderToPng.h"
#include "ui/UIWidgetButton.h"

#include <QApplication>

using namespace belttest;

namespace
{

using Menu = CVideoPreviewContextMenuDlg;

// One item as text: "img:NAME", "row:KEY@kind/index", "cell:TEXT@kind/index[*]", "icon:NAME@kind/index".
std::vector<std::string> describe(const Menu& menu)
{
    // Ids are written as kind and index, so a mismatch reads plainly. Images are tested for first
    // and carry no id in the text; only text cells get a star, so a checked row or icon would not
    // show up.
    std::vector<std::string> out;
    for (const auto& item : menu.items) {
        const std::string id = "@" + std::to_string(Menu::kindOf(item->id)) + "/" + std::to_string(Menu::indexOf(item->id));
        if (item->kind == UIContextMenuItem::kImage)
            out.push_back("img:" + item->iconName);
        else if (item->style == UIContextMenuItem::kIcon)
            out.push_back("icon:" + item->iconName + id);
        else if (item->layout == UIContextMenuItem::kRow)
            out.push_back("row:" + item->textKey + id);
        else
            out.push_back("cell:" + std::string(item->text.begin(), item->text.end()) + id + (item->checked ? "*" : ""));
    }
    return out;
}

// Builds the expected settings block: a heading image, then interval and layout in turn, so
// interval k sits at item 1 + 2k and layout k at 2 + 2k. For k = 3 that is "10 sec" at 7 and "8 x
// 8" at 8. A name that matches no entry, such as an empty one, leaves its column without a star.
std::vector<std::string> settings(const char* checkedInterval, const char* checkedLayout)
{
    std::vector<std::string> out { "img:ICON_SETUP" };
    const char* intervals[] = { "1 sec", "2 sec", "5 sec", "10 sec", "30 sec", "60 sec" };
    for (int k = 0; k < 6; ++k) {
        const std::string layout = std::to_string(k + 5) + " x " + std::to_string(k + 5);
        out.push_back(std::string("cell:") + intervals[k] + "@1/" + std::to_string(k)
            + (std::string(intervals[k]) == checkedInterval ? "*" : ""));
        out.push_back("cell:" + layout + "@2/" + std::to_string(k) + (layout == checkedLayout ? "*" : ""));
    }
    return out;
}

// The arguments are the letters expected on the two mark cells; all four entries with an id share
// kind 3 and are told apart by index 0 to 3.
std::vector<std::string> exports(const char* a, const char* b)
{
    return { "img:ICON_VIDEO", std::string("cell:") + a + "@3/0", std::string("cell:") + b + "@3/1",
        "row:ExportVideo@3/2", "img:ICON_IMAGE", "row:ExportImage@3/3" };
}

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

class PreviewMenu : public TimebeltTest
{
protected:
    void SetUp() override
    {
        TimebeltTest::SetUp();
        anchor = std::make_unique<QWidget>();
        anchor->resize(400, 300);
        anchor->show();
    }
    void TearDown() override
    {
        anchor.reset();
        TimebeltTest::TearDown();
    }
    std::unique_ptr<Menu> make(int mode, int interval, int count, const std::wstring& letters = L"")
    {
        auto menu = std::make_unique<Menu>(anchor.get());
        menu->mode = mode;
        menu->interval = interval;
        menu->count = count;
        menu->markLetters = letters;
        menu->setAnchor(5, UIRect::fromXYWH(100, 100, 40, 40), false);
        return menu;
    }
    std::unique_ptr<QWidget> anchor;
};

TEST_F(PreviewMenu, ItemsOfEachMode)
{
    const std::vector<std::string> play { "img:ICON_PLAY", "icon:ICON_PREV@5/0", "icon:ICON_NEXT@5/1",
        "row:PreviewPlayVideo@5/2", "img:ICON_BACK", "row:PreviewBackToMultiView@5/3" };
    // An empty letter string gives A and B, while a single X replaces just the first and leaves B.
    // Mode 4 chains the settings, the play row and the exports; mode 1 yields no items.
    struct Case {
        int mode, interval, count;
        std::wstring letters;
        std::vector<std::string> items;
    } cases[] = {
        { 0, 1, 36, L"", settings("1 sec", "6 x 6") },
        { 0, 7, 37, L"", settings("", "") }, // neither in the lists
        { 0, 60, 100, L"", settings("60 sec", "10 x 10") },
        { 3, 1, 36, L"SE", exports("S", "E") },
        { 3, 1, 36, L"X", exports("X", "B") },
        { 4, 5, 25, L"", join(join(settings("5 sec", "5 x 5"), { "img:ICON_PLAY", "row:PreviewPlayVideo@5/2" }), exports("A", "B")) },
        { 5, 1, 36, L"", join(play, exports("A", "B")) },
        { 1, 1, 36, L"", {} },
    };
    for (const Case& c : cases) {
        auto menu = make(c.mode, c.interval, c.count, c.letters);
        // Create has not run here, so the item list must be complete once make has returned.
        EXPECT_EQ(describe(*menu), c.items) << "mode " << c.mode << " interval " << c.interval;
        for (const auto& item : menu->items)
            if (item->layout == UIContextMenuItem::kRow && item->kind == UIContextMenuItem::kButton)
                EXPECT_EQ(item->text, CFLanguage::instance().textByKey(item->textKey)) << item->textKey;
    }
}

TEST_F(PreviewMenu, AClickReportsItsItemAndSetsIntervalOrCount)
{
    struct Case {
        // Counted over the mode 4 list: 0 to 12 are the settings, 13 and 14 the play part, 15 to
        // 20 the exports. So 6 is layout 2, "7 x 7", which makes the count 49 and leaves the
        // interval at 1, while the mark and export items change neither.
        int index; // of the item clicked
        std::int64_t result;
        int interval, count;
    } cases[] = {
        { 7, Menu::itemId(1, 3), 10, 36 }, // "10 sec"
        { 6, Menu::itemId(2, 2), 1, 49 }, // "7 x 7"
        { 4, Menu::itemId(2, 1), 1, 36 }, // "6 x 6" again: no change
        { 16, Menu::itemId(3, 0), 1, 36 }, // mark A
        { 20, Menu::itemId(3, 3), 1, 36 }, // "ExportImage"
    };
    for (const Case& c : cases) {
        // A new menu for each case keeps an earlier choice from showing up in the next case's
        // interval or count.
        auto menu = make(4, 1, 36);
        ASSERT_TRUE(menu->Create());
        const auto& item = menu->items[std::size_t(c.index)];
        ASSERT_TRUE(item->button) << c.index;
        menu->onWidgetClicked(item->button.get());
        EXPECT_EQ(menu->result, c.result) << c.index;
        EXPECT_EQ(menu->interval, c.interval) << c.index;
        EXPECT_EQ(menu->count, c.count) << c.index;
    }
    // An image row is no button: clicking its place reports nothing.
    auto menu = make(4, 1, 36);
    ASSERT_TRUE(menu->Create());
    EXPECT_FALSE(menu->items[0]->button);
    EXPECT_EQ(menu->result, 0);
}

// The belt's settings button opens the menu with the belt's interval and count; a choice
// reaches the page as a new layout about the focus time, a click outside changes nothing.
TEST_F(PreviewMenu, TheBeltsSettingsButtonOpensTheSettings)
{
    makeBelt(800, 140);
    const std::int64_t day = 1718143200; // 2024-06-12 in Berlin
    page.setSpans(0, { { day + 3600, day + 23 * 3600 } });
    loadDay(day, day + 86400, { 0 });
    // The clock is taken over before the mode change, so that the one second step below, not real
    // time, carries the fade to its end.
    platform::ManualClock clock;
    belt->setControlMode(1);
    clock.advanceMs(1000);
    ASSERT_TRUE(zyntest::pumpUntil([&] { return !belt->fadeRunning; }));
    belt->setPreviewRange(1718186400, 2, 36, false);
    // 36 seconds after the page's start is cell 18 at 2 seconds each. Because it differs from the
    // page start, the calls checked below show which of the two times is passed on.
    belt->previewFocusTime = 1718186436;
    belt->updateLayout();
    const QPoint button = belt->button(1010)->rect.toQRect().center();
    std::vector<std::string> seen;
    const auto clickWith = [&](std::function<void(Menu*)> act) {
        // Registered ahead of the click, so the handler is already waiting when the menu appears.
        // It records the items before act runs, since act may close the menu.
        zyntest::whenShown<Menu>(zyntest::visibleTopLevel<Menu>, [&seen, act](Menu* menu) {
            ASSERT_NE(menu, nullptr);
            seen = describe(*menu);
            act(menu);
        });
        zyntest::mouseMove(belt.get(), button);
        zyntest::mouseClick(belt.get(), button);
        zyntest::pumpEvents(10);
    };
    // Setup may have reached the page too; clearing here leaves just what the clicks cause.
    page.calls.clear();
    clickWith([](Menu* menu) { menu->OnCancel(); });
    EXPECT_EQ(seen, settings("2 sec", "6 x 6"));
    EXPECT_FALSE(page.called("setPreviewLayout 2 36 1718186436"));
    // Item 9 is 1 + 2 x 4, so interval 4; the count of 36 has to come through unchanged.
    clickWith([](Menu* menu) { menu->onWidgetClicked(menu->items[9]->button.get()); }); // "30 sec"
    EXPECT_EQ(page.last(), "setPreviewLayout 30 36 1718186436");
}

class PreviewMenuPicture : public PreviewMenu, public ::testing::WithParamInterface<float>
{
};

TEST_P(PreviewMenuPicture, MenusOfEachMode)
{
    loadTheme(GetParam());
    for (int mode : { 0, 3, 4, 5 }) {
        auto menu = make(mode, 5, 49, mode == 3 ? L"SE" : L"");
        ASSERT_TRUE(menu->Create());
        menu->show();
        QApplication::processEvents();
        // The name's suffix keeps the pictures of the two scales apart. The height limit below
        // grows with the scale: 40 pixels at 1.0, 60 at 1.5.
        const QImage image = zyntest::renderToPng(menu.get(),
            QString("preview-menu-%1-%2").arg(mode).arg(GetParam() > 1 ? "15" : "10"));
        // Taller with more rows; never empty.
        EXPECT_GT(image.height(), 40 * GetParam()) << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, PreviewMenuPicture, ::testing::Values(1.0f, 1.5f));
