// The motion search result list: labels, rows newest first, polling the engine's state, the
// chosen result reaching the owner, and pictures at UI scales 1.0 and 1.5.
#include "EventTestSupport.h"
#include "ui/TableTestSupport.h"
#include "ui/ToolkitTestSupport.h"

#include "events/MTEventSearchEngineMotionDetection.h"
#include "events/MTEventSearchResultsPanel.h"
#include "events/MTEventSearchSessionStore.h"
#include "events/MTEventTable.h"
#include "shapes/UIShapeDrawer.h"
#include "support/RenderToPng.h"

#include <gtest/gtest.h>

#include <QColor>

#include <algorithm>
#include <limits>
#include <mutex>

namespace
{

constexpr std::int64_t kDay = 1700006400; // a UTC midnight

class PollingList : public MTEventSearchResultList
{
public:
    using MTEventSearchResultList::MTEventSearchResultList;
    using MTEventSearchResultList::onTimer;
};

// The state a run sets, set here by hand.
class StateEngine : public MTEventSearchEngineMotionDetection
{
public:
    using MTEventSearchEngine::m_resultState;
};

class SearchResultListTest : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        zyntest::ToolkitTest::SetUp();
        eventtest::useUtcServerZone();
        setup = eventtest::publishSetup(3);
        store.reloadSearchSessions();
        session = store.currentSession();
        session->channel = 1;
        addRegion(L"Door", 0.1f, 0.2f, 0.3f, 0.4f, UIShapeDrawer::kTypeRect);
        addRegion(L"", 0.5f, 0.5f, 0.3f, 0.3f, UIShapeDrawer::kTypeOval);
    }
    void addRegion(const std::wstring& title, float x, float y, float w, float h, std::int32_t type)
    {
        auto shape = UIShapeDrawer::createOfType(type);
        shape->x = x, shape->y = y, shape->w = w, shape->h = h;
        store.findOrAddSearchRoi(shape, true)->title = title;
    }
    void addResults()
    {
        engine.results().append({ 1, 0, kDay + 8 * 3600 + 5, 12, 3, 120, 480 });
        engine.results().append({ 1, 1, kDay + 9 * 3600 + 30, 0, 0, 200, 200 });
        engine.results().append({ 0, 7, kDay + 10 * 3600, 4, 1, 150, 300 }); // region since deleted
    }

    eventtest::ScopedUserFolder home;
    std::shared_ptr<CSetupData> setup;
    std::atomic<std::int32_t>& engineState() { return engine.m_resultState; }

    StateEngine engine;
    MTEventSearchSessionStore store { [this] { return &engine; } };
    std::shared_ptr<MTEventSearchSession> session;
};

TEST_F(SearchResultListTest, Labels)
{
    struct Case {
        MTEventSearchData result;
        const wchar_t* time;
        const wchar_t* title;
    };
    const Case cases[] = {
        { { 1, 0, kDay + 8 * 3600 + 5, 12, 0, 1, 1 }, L"08:00:05 (12sec)", L"Ch#2 Cam2 / Door" },
        { { 1, 1, kDay + 59, 0, 0, 1, 1 }, L"00:00:59", L"Ch#2 Cam2" }, // no region title
        { { 0, 2, kDay, 3, 0, 1, 1 }, L"00:00:00 (3sec)", L"" },        // region 2 does not exist
        { { 3, 0, kDay, 0, 0, 1, 1 }, L"00:00:00", L"" },               // channel 3 of three
        { { -1, -1, kDay, 0, 0, 1, 1 }, L"00:00:00", L"" },
        { { 0, 0, -5, 0, 0, 1, 1 }, L"", L"Ch#1 Cam1 / Door" },        // outside the calendar
        { { 0, 0, std::numeric_limits<std::int64_t>::max(), 0, 0, 1, 1 }, L"", L"Ch#1 Cam1 / Door" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MTEventSearchResultList::timeLabel(c.result), c.time) << c.result.start;
        EXPECT_EQ(MTEventSearchResultList::titleLabel(c.result, *setup, session.get()), c.title);
    }
}

TEST_F(SearchResultListTest, PollingReloadsUntilTheRunIsWritten)
{
    zyntest::WidgetHost host(240, 400);
    auto list = host.place(std::make_shared<PollingList>(&store), 0, 0, 220, 400);
    ASSERT_TRUE(host.Create());
    list->reload();
    EXPECT_EQ(list->itemCount, 0);
    list->setSearching(true);
    addResults();
    engine.results().append({ 1, 0, kDay + 11 * 3600, 1, 0, 1, 1 });
    // A changed state reloads; nothing new leaves the rows alone.
    engineState() = MTEventSearchEngine::kResultsChanged;
    list->onTimer(MTEventSearchResultList::kPollTimer);
    EXPECT_EQ(list->itemCount, 4);
    EXPECT_TRUE(list->searching());
    EXPECT_EQ(list->resultAtRow(0)->start, kDay + 11 * 3600); // newest first
    EXPECT_EQ(list->resultAtRow(3)->start, kDay + 8 * 3600 + 5);
    EXPECT_FALSE(list->resultAtRow(4));
    EXPECT_FALSE(list->resultAtRow(-1));
    // The end of the run: the last results are taken and polling stops.
    engine.results().append({ 1, 0, kDay + 12 * 3600, 1, 0, 1, 1 });
    engineState() = MTEventSearchEngine::kResultsWritten;
    list->onTimer(MTEventSearchResultList::kPollTimer);
    EXPECT_EQ(list->itemCount, 5);
    EXPECT_FALSE(list->searching());
}

TEST_F(SearchResultListTest, ChosenResultReachesTheOwnerAndSessionChangeClearsIt)
{
    MTEventSearchResultsPanel panel(&store);
    std::vector<std::optional<SearchResultPlay>> chosen;
    panel.setResultHandler([&](const SearchResultPlay* r) {
        chosen.push_back(r ? std::optional(*r) : std::nullopt);
    });
    zyntest::WidgetHost host(240, 400);
    auto list = host.place(panel.list(), 0, 0, 220, 400);
    ASSERT_TRUE(host.Create());
    addResults();
    panel.reload();
    list->onItemClicked(1, {});
    ASSERT_EQ(chosen.size(), 2u); // none at the first reload (session seen), then row 1
    EXPECT_FALSE(chosen[0]);
    // Channel, start, peak, length, and the region with the shape the display draws.
    const auto regions = session->regionsSnapshot();
    EXPECT_EQ(chosen[1], (SearchResultPlay { 1, kDay + 9 * 3600 + 30, 0, 0, 1, regions[1]->shape }));
    list->onItemClicked(2, {});
    ASSERT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen[2], (SearchResultPlay { 1, kDay + 8 * 3600 + 5, 3, 12, 0, regions[0]->shape }));
    // A result of a region since deleted plays without one.
    EXPECT_FALSE(searchResultPlay({ 0, 7, kDay + 10 * 3600, 4, 1, 150, 300 }, session.get()).shape);
    list->onItemClicked(1, {});
    EXPECT_EQ(list->selectedRow(), 1);
    panel.reload(); // same session: no change told
    EXPECT_EQ(chosen.size(), 4u);
    store.newSearchSession();
    panel.reload();
    ASSERT_EQ(chosen.size(), 5u);
    EXPECT_FALSE(chosen[4]);
    EXPECT_EQ(list->itemCount, 0);
}

// Pictures without a server: channel 1 has a blue picture, the others a frame without one.
class BluePictures : public MTEventThumbnailSource
{
public:
    int fetch(std::int64_t time, int channel, QImage& picture, int&) override
    {
        {
            std::lock_guard lock(m_lock);
            m_asked.emplace_back(time, channel);
        }
        if (channel != 1)
            return 1;
        picture = QImage(64, 36, QImage::Format_RGB32);
        picture.fill(QColor(0, 0, 220));
        return 2;
    }
    std::vector<std::pair<std::int64_t, int>> asked()
    {
        std::lock_guard lock(m_lock);
        return m_asked;
    }

private:
    std::mutex m_lock;
    std::vector<std::pair<std::int64_t, int>> m_asked;
};

class SearchResultPictures : public SearchResultListTest, public ::testing::WithParamInterface<float>
{
};

TEST_P(SearchResultPictures, FullAndThinRows)
{
    const float scale = GetParam();
    loadShippedTheme(scale);
    const QString suffix = QString::number(scale, 'f', 1);
    zyntest::WidgetHost host(int(260 * scale), int(420 * scale));
    auto list = host.place(std::make_shared<MTEventSearchResultList>(&store), 0, 0, int(240 * scale), int(420 * scale));
    auto pictures = std::make_shared<BluePictures>();
    list->setThumbnailSource(pictures);
    ASSERT_TRUE(host.Create());
    host.show();
    addResults();
    list->reload();
    list->onItemClicked(0, {});
    // Each row's picture is its result's peak frame, stretched over the cell.
    const int rowPitch = list->cellHeight + 1;
    const QPoint inRow1(int(200 * scale), rowPitch + list->cellHeight / 2);
    ASSERT_TRUE(zyntest::pumpUntil([&] {
        zyntest::pumpEvents(10);
        return list->grab().toImage().pixelColor(inRow1) == QColor(0, 0, 220);
    }));
    auto asked = pictures->asked();
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked, (std::vector<std::pair<std::int64_t, int>> {
        { kDay + 8 * 3600 + 5 + 3, 1 }, { kDay + 9 * 3600 + 30, 1 }, { kDay + 10 * 3600 + 1, 0 } }));
    const QImage full = zyntest::renderToPng(&host, "search-results-full-" + suffix);
    // The selected newest row's time pill is orange; the row of the missing region shows no marker.
    const int rowH = list->cellHeight;
    bool orange = false;
    for (int x = 4; x < 40 * scale && !orange; ++x) {
        const QColor c = full.pixelColor(x, int(12 * scale));
        orange = c.red() > 200 && c.green() > 100 && c.green() < 190 && c.blue() < 80;
    }
    EXPECT_TRUE(orange);
    // The rectangle region of row 2 (region 0, result 0) is drawn in red within its cell.
    int red = 0;
    for (int y = 2 * (rowH + 1); y < 3 * (rowH + 1) && y < full.height(); ++y)
        for (int x = 0; x < full.width(); ++x) {
            const QColor c = full.pixelColor(x, y);
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60 ? 1 : 0;
        }
    EXPECT_GT(red, 50);
    // Channel 0 has no picture: its row stays on the dark cell.
    EXPECT_NE(full.pixelColor(int(200 * scale), list->cellHeight / 2), QColor(0, 0, 220));
    list->setDisplayMode(1);
    zyntest::pumpEvents(50);
    const QImage thin = zyntest::renderToPng(&host, "search-results-thin-" + suffix);
    EXPECT_EQ(list->cellHeight, int(50 * scale));
    EXPECT_FALSE(thin.isNull());
}

INSTANTIATE_TEST_SUITE_P(Scales, SearchResultPictures, ::testing::Values(1.0f, 1.5f));

} // namespace
