#pragma once
// The channel-list tests: the shipped theme at a chosen scale, the fixture setups published as
// the current setup, a display control whose tiles carry the lamp bytes, a host dialog, and a
// recorder for every delegate call.
#include "app/channels/MTVideoChannelGroupedList.h"
#include "app/channels/MTVideoLiveChannelList.h"
#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "server/CSetupData.h"
#include "support/RenderToPng.h"
#include "support/UiTestSupport.h"
#include "ui/TableTestSupport.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"
#include "video/display/CVideoDisplayCtrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QTimer>

#include <functional>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace chlisttest
{

inline std::string sourceDir()
{
    const char* dir = std::getenv("ZYN_SOURCE_DIR");
    return dir ? dir : ".";
}

// Loads the shipped theme and English texts at this scale.
inline void loadTheme(float scale)
{
    setenv("ZYNCLIENT_DATA", (sourceDir() + "/resources").c_str(), 1);
    CFLanguage::instance().load("zyn", L"en");
    RES->clear();
    startTheme(scale, programFolder());
}

// Publishes a fixture setup from tests/fixtures/app (an empty name: a setup without records).
inline std::shared_ptr<const CSetupData> publishFixture(const std::string& name)
{
    if (name.empty()) {
        CSetupData::clearServerSetup();
        return CSetupData::current();
    }
    const std::string path = sourceDir() + "/tests/fixtures/app/" + name;
    auto setup = CSetupData::loadServerSetup(std::wstring(path.begin(), path.end()));
    CSetupData::publish(setup);
    return CSetupData::current();
}

struct Recorder : MTVideoChannelListDelegate,
                  MTVideoLiveChannelListDelegate,
                  MTVideoChannelGroupedListDelegate {
    std::vector<int> hovered, toggled;
    std::vector<std::pair<int, int>> pages, rowActions, memberHovers;
    struct Group {
        bool emap;
        int group, member;
        friend bool operator==(const Group&, const Group&) = default;
    };
    std::vector<Group> groups;
    void onChannelHovered(int channel) override { hovered.push_back(channel); }
    void onPageSelected(int layout, int first) override { pages.emplace_back(layout, first); }
    void onChannelToggled(int row) override { toggled.push_back(row); }
    void onChannelRowAction(int channel, int x, int) override { rowActions.emplace_back(channel, x); }
    void onGroupSelected(bool emap, int group, int member) override
    {
        groups.push_back({ emap, group, member });
    }
    void onGroupMemberHovered(int group, int member) override { memberHovers.emplace_back(group, member); }
};

// Every test starts and ends with the theme at scale 1.0.
class ChannelListTest : public ::testing::Test
{
protected:
    void SetUp() override { loadTheme(1.0f); }
    void TearDown() override
    {
        lists.clear();
        host.reset();
        display.reset();
        displayParent.reset();
        loadTheme(1.0f);
    }

    // A display control with one tile per channel of the current setup.
    CVideoDisplayCtrl* makeDisplay()
    {
        display.reset(); // before its parent window, which would delete it too
        displayParent = std::make_unique<QWidget>();
        displayParent->resize(320, 240);
        display = std::make_shared<CVideoDisplayCtrl>();
        display->createWindow(displayParent.get(), 1);
        display->setGeometry(0, 0, 320, 240);
        display->init(0);
        return display.get();
    }
    void setLamp(int channel, int state)
    {
        display->tiles[size_t(channel)]->channelLampState.store(std::uint8_t(state));
    }

    // A shown host dialog with the list at (10, 10) of the given size.
    template <class T> std::shared_ptr<T> place(std::shared_ptr<T> list, int w, int h)
    {
        host = std::make_unique<zyntest::WidgetHost>(w + 20, h + 20);
        host->place(list, 10, 10, w, h);
        lists.push_back(list);
        EXPECT_TRUE(host->Create());
        host->show();
        QApplication::processEvents();
        return list;
    }

    Recorder recorder;
    std::unique_ptr<QWidget> displayParent;
    std::shared_ptr<CVideoDisplayCtrl> display;
    std::unique_ptr<zyntest::WidgetHost> host;
    std::vector<std::shared_ptr<UIWidget>> lists;
};

// Runs fn on the first shown dialog of type T once one is up (polling the event loop; gives up
// after about two seconds so a missing dialog fails the test instead of hanging it).
template <class T> void onDialogShown(std::function<void(T*)> fn, int triesLeft = 200)
{
    zyntest::whenIdle([fn = std::move(fn), triesLeft] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = dynamic_cast<T*>(w); dialog && dialog->isVisible()) {
                fn(dialog);
                return;
            }
        if (triesLeft > 0)
            QTimer::singleShot(10, [fn, triesLeft] { onDialogShown<T>(fn, triesLeft - 1); });
    });
}

// The share of pixels in a box that are near a colour.
inline double shareNear(const QImage& image, const QRect& box, QColor colour, int tolerance = 40)
{
    int hits = 0, all = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            if (!image.rect().contains(x, y))
                continue;
            ++all;
            if (zyntest::near(image.pixelColor(x, y), colour, tolerance))
                ++hits;
        }
    return all ? double(hits) / all : 0.0;
}

} // namespace chlisttest
