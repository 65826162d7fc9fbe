// Check boxes and radio groups: the ticked flag and its image set, the group's selection by key,
// the delegate told every time, a selected leader freezing the group, and clicks by mouse.
#include "SampleWindows.h"

#include "ToolkitTestSupport.h"
#include "ui/controls/UIWidgetButtonCheckbox.h"
#include "ui/controls/UIWidgetButtonRadio.h"

#include <gtest/gtest.h>

namespace
{

// A page that is also the radio group's delegate. It records what it is told, and in which order,
// so that tests can count the calls.
class RadioPage : public SamplePage, public UIWidgetButtonRadioDelegate
{
public:
    std::vector<std::pair<UIWidgetButtonRadio*, int>> selections;
    // The flag as it stood inside the click callback. Reading it after the click could not show
    // whether the toggle came before the notification.
    std::vector<bool> tickedAtClick;
    void onRadioSelected(UIWidgetButtonRadio* leader, int key) override
    {
        selections.emplace_back(leader, key);
    }
    void onWidgetClicked(UIWidget* widget) override
    {
        SamplePage::onWidgetClicked(widget);
        // Clicks from radios arrive here too; the cast gives null for them and they add nothing.
        if (auto* box = dynamic_cast<UIWidgetButtonCheckbox*>(widget))
            tickedAtClick.push_back(box->ticked);
    }
};

// Moves the pointer over the widget before pressing, as a real mouse would. The point lies inside
// every widget used here, the smallest being 120 x 24.
void click(QWidget* w)
{
    const QPoint c(20, 10);
    zyntest::hoverAt(w, c);
    zyntest::mouseClick(w, c);
}

} // namespace

// Builds three radios with the keys 10, 20 and 30, stacked 30 apart. The first one leads the group
// and alone holds the delegate.
class CheckAndRadio : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        ToolkitTest::SetUp();
        ASSERT_TRUE(page.Create());
        for (int i = 0; i < 3; ++i) {
            radios[i] = makeWidgetAt<UIWidgetButtonRadio>(&page, 0, UIConstraint::fixed(20),
                UIConstraint::fixed(60 + 30 * i), UIConstraint::fixed(120), UIConstraint::fixed(24));
            radios[i]->key = 10 * (i + 1);
            radios[i]->setCheckMarkStyle(1, 0xFFFFFFFF, 0xFF000000, 0, nullptr, L"Choice", "KeyChoice");
            page.addChild(radios[i]);
        }
        leader = radios[0].get();
        // The leader is also its own leader and a member, so selecting a key switches it like the
        // other two.
        for (auto& r : radios) {
            r->groupLeader = leader;
            // The member list holds bare pointers; the radios array and the page keep the widgets
            // alive.
            leader->members.push_back(r.get());
        }
        leader->delegate = &page;
        page.layoutClientArea();
    }
    // The image sets of the three radios in order: 1 is ticked and 0 is not.
    std::vector<int> indexes() const
    {
        return { radios[0]->imageSetIndex, radios[1]->imageSetIndex, radios[2]->imageSetIndex };
    }
    RadioPage page;
    std::shared_ptr<UIWidgetButtonRadio> radios[3];
    UIWidgetButtonRadio* leader = nullptr;
};

TEST_F(CheckAndRadio, SelectKeyAndClearGroupOnTheLeader)
{
    EXPECT_EQ(indexes(), (std::vector<int> { 1, 1, 1 })) << "new radios show their ticked image";
    struct Step {
        int key; // -1: clearGroup
        std::vector<int> expected;
        std::size_t delegateCalls;
    } steps[] = {
        { 20, { 0, 1, 0 }, 1 }, { 20, { 0, 1, 0 }, 2 }, // nothing changes, the delegate hears it again
        { 99, { 0, 0, 0 }, 3 }, // an unknown key turns every member off
        { 30, { 0, 0, 1 }, 4 }, { -1, { 0, 0, 0 }, 4 }, // clearing tells nobody
    };
    // The steps share one group, so each starts from the state the previous one left, and the call
    // counts add up.
    for (const Step& s : steps) {
        if (s.key < 0)
            leader->clearGroup();
        else
            leader->selectKey(s.key);
        EXPECT_EQ(indexes(), s.expected) << s.key;
        // Has to stop the test on a mismatch, since back() on an empty list is undefined.
        ASSERT_EQ(page.selections.size(), s.delegateCalls) << s.key;
        if (s.key >= 0) {
            EXPECT_EQ(page.selections.back().first, leader);
            EXPECT_EQ(page.selections.back().second, s.key);
        }
    }
}

// Follows two records side by side: selections, told by the leader to its delegate, and clicked,
// told to the dialog. A frozen group stops the first but not the second, and a selected member
// stops both.
TEST_F(CheckAndRadio, ClicksSelectThroughTheLeaderUnlessItIsSelected)
{
    leader->selectKey(10);
    // Drops the call made by the preparation above, so that the counts start with the first click.
    page.selections.clear();
    // The clicked radio has no delegate of its own; key 30 is reported through the leader.
    click(radios[2].get());
    EXPECT_EQ(indexes(), (std::vector<int> { 0, 0, 1 }));
    ASSERT_EQ(page.selections.size(), 1u);
    EXPECT_EQ(page.selections[0].second, 30);
    ASSERT_EQ(page.clicked.size(), 1u);
    EXPECT_EQ(page.clicked[0], radios[2].get());
    // The chosen one again: told again.
    click(radios[2].get());
    EXPECT_EQ(page.selections.size(), 2u);
    EXPECT_EQ(page.clicked.size(), 2u);
    // A selected leader freezes the group; the click still reaches the dialog.
    leader->setSelected(true);
    click(radios[1].get());
    EXPECT_EQ(indexes(), (std::vector<int> { 0, 0, 1 }));
    EXPECT_EQ(page.selections.size(), 2u);
    EXPECT_EQ(page.clicked.size(), 3u);
    // A selected member itself reports nothing.
    radios[1]->setSelected(true);
    click(radios[1].get());
    EXPECT_EQ(page.clicked.size(), 3u);

    // Without a leader a radio selects on itself.
    auto alone = makeWidgetAt<UIWidgetButtonRadio>(&page, 0, UIConstraint::fixed(200),
        UIConstraint::fixed(60), UIConstraint::fixed(120), UIConstraint::fixed(24));
    alone->key = 5;
    // It must list itself as a member, because selecting goes through the member list even for a
    // single radio.
    alone->members = { alone.get() };
    alone->delegate = &page;
    page.addChild(alone);
    page.layoutClientArea();
    // New radios start out ticked, so without clearing first the check for 1 would pass even if
    // the click did nothing.
    alone->clearGroup();
    click(alone.get());
    EXPECT_EQ(alone->imageSetIndex, 1);
    EXPECT_EQ(page.selections.back(), std::make_pair(alone.get(), 5));
}

TEST_F(CheckAndRadio, CheckBoxTogglesItsFlagAndImageSet)
{
    auto box = makeWidgetAt<UIWidgetButtonCheckbox>(&page, 0, UIConstraint::fixed(200),
        UIConstraint::fixed(60), UIConstraint::fixed(140), UIConstraint::fixed(24));
    box->setCheckboxStyleByKey(0xFFFFFFFF, 0xFF000000, 0, nullptr, "Ok");
    page.addChild(box);
    page.layoutClientArea();
    EXPECT_EQ(box->look.style, UIWidgetButton::kStyleCheckMark);
    EXPECT_EQ(box->look.textKey, "Ok");
    // The text comes from looking up the key, which is why it is spelled OK while the key is Ok.
    EXPECT_EQ(box->look.text, L"OK");

    click(box.get());
    EXPECT_TRUE(box->ticked);
    EXPECT_EQ(box->imageSetIndex, 1);
    // Guards the element access on the next line.
    ASSERT_EQ(page.tickedAtClick.size(), 1u);
    EXPECT_TRUE(page.tickedAtClick[0]) << "the dialog reads the new value";
    click(box.get());
    EXPECT_FALSE(box->ticked);
    EXPECT_EQ(box->imageSetIndex, 0);
    EXPECT_EQ(page.tickedAtClick.size(), 2u);

    // Selected: no toggle, no click, but the image set follows the (unchanged) flag.
    box->ticked = true;
    // The flag was set directly, so the image set is still 0 from the last click. A click on the
    // selected box brings it to 1 without toggling, which leaves the flag true and the click count
    // at 2.
    box->setSelected(true);
    click(box.get());
    EXPECT_TRUE(box->ticked);
    EXPECT_EQ(box->imageSetIndex, 1);
    EXPECT_EQ(page.tickedAtClick.size(), 2u);
}
