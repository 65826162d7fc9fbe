// The event tables: labels, the live ring, the playback day, row metrics, clicks and thumbnails.
#include "EventTestSupport.h"
#include "ui/TableTestSupport.h"
#include "ui/ToolkitTestSupport.h"

#include "core/CFSharedThread.h"
#include "events/MTEventTable.h"
#include "server/MTCommandHeader.h"
#include "support/RenderToPng.h"
#include "support/TeardownGate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

using eventtest::event;
using zyntest::WidgetHost;

namespace
{

constexpr std::int64_t kDay = 1700006400; // a UTC midnight

class RecordingDelegate : public MTEventTableDelegate
{
public:
    std::vector<MTEventItem> played;
    std::vector<std::optional<MTEventItem>> refreshed;
    void playEvent(const MTEventItem& record) override { played.push_back(record); }
    void refreshEvents(const std::optional<MTEventItem>& selected) override { refreshed.push_back(selected); }
};

class EventTables : public zyntest::ToolkitTest
{
protected:
    void SetUp() override
    {
        zyntest::ToolkitTest::SetUp();
        eventtest::useUtcServerZone();
        setup = eventtest::publishSetup(4, 2);
    }
    void TearDown() override
    {
        host.reset();
        zyntest::ToolkitTest::TearDown();
    }
    // A table of this kind filling a host dialog 200 wide, created and, unless asked not to, shown.
    template <class Table> std::shared_ptr<Table> hostTable(int height = 400, bool shown = true)
    {
        host = std::make_unique<WidgetHost>(220, height);
        auto table = host->place(std::make_shared<Table>(), 0, 0, 200, height);
        EXPECT_TRUE(host->Create());
        if (shown)
            host->show();
        return table;
    }
    std::shared_ptr<CSetupData> setup;
    std::unique_ptr<WidgetHost> host;
};

MTEventItem withText(MTEventItem e, const std::u16string& text)
{
    std::memcpy(e.text, text.data(), std::min(text.size(), MTEventItem::kTextUnits) * 2);
    return e;
}

// Counts row renders: each refresh renders every row in view.
class RenderCountingTable : public MTEventTableLive
{
public:
    std::atomic<int> renders { 0 };
    void renderItem(Row& row) override
    {
        ++renders;
        MTEventTableLive::renderItem(row);
    }
};

// Answers every fetch with one result; counts them. A result of -1 holds the fetch until
// released, as a silent server holds it until the time-out.
class ScriptedSource : public MTEventThumbnailSource
{
public:
    std::atomic<int> result { 2 };
    std::atomic<int> fetches { 0 };
    std::atomic<bool> released { false };
    QColor colour = Qt::green;
    std::mutex lock;
    std::vector<std::int64_t> asked; // the seconds asked for, in order
    int fetch(std::int64_t time, int, QImage& picture, int& rotation) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            asked.push_back(time);
        }
        ++fetches;
        int r = result.load();
        if (r < 0) {
            for (int i = 0; i < 20000 && !released.load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            r = 0;
        }
        if (r == 2) {
            picture = QImage(72, 48, QImage::Format_RGB32);
            picture.fill(colour);
        }
        rotation = 0;
        return r;
    }
};

int waitingThumbnails(MTEventTable& table)
{
    platform::ScopedLock guard(table.ringLock);
    int n = 0;
    for (const auto& t : table.thumbnails)
        n += t.state == MTEventThumbnail::kWanted ? 1 : 0;
    return n;
}

std::vector<std::int64_t> startsOf(const std::vector<MTEventItem>& list)
{
    std::vector<std::int64_t> out;
    for (const auto& e : list)
        out.push_back(e.startTime);
    return out;
}

} // namespace

TEST_F(EventTables, LabelsFollowTheRecord)
{
    EXPECT_EQ(MTEventTable::timeLabel(event(kDay + 3723, 0)), L"01:02:03");
    EXPECT_EQ(MTEventTable::timeLabel(event(kDay + 3723, 12)), L"01:02:03 (12sec)");
    EXPECT_EQ(MTEventTable::timeLabel(event(kDay, 65535)), L"00:00:00 (65535sec)");

    MTEventItem thermal = event(kDay, 0, 0, MTEventItem::kThermal);
    thermal.temperatureFrom = 20.5f;
    thermal.temperatureTo = 30.0f;
    EXPECT_EQ(MTEventTable::secondLabel(thermal, *setup), L"20.5~30.0(C)");
    thermal.temperatureTo = 20.5f;
    EXPECT_EQ(MTEventTable::secondLabel(thermal, *setup), L"20.5(C)");
    thermal.temperatureTo = std::nanf("");
    EXPECT_EQ(MTEventTable::secondLabel(thermal, *setup), L"20.5~nan(C)");

    MTEventItem alert = event(kDay, 0, 0, MTEventItem::kAlert);
    alert.vId = 17;
    EXPECT_EQ(MTEventTable::secondLabel(alert, *setup), L"vID=17");
    MTEventItem image = event(kDay, 0, 0, MTEventItem::kImage);
    image.subId = 1;
    EXPECT_EQ(MTEventTable::secondLabel(image, *setup), L"user1");
    image.subId = 2; // the user count
    EXPECT_EQ(MTEventTable::secondLabel(image, *setup), L"");
    EXPECT_EQ(MTEventTable::secondLabel(event(kDay, 0, 0, 42), *setup), L"");

    EXPECT_EQ(MTEventTable::titleLabel(event(kDay, 0, 2), *setup), L"Ch#3 Cam3");
    EXPECT_EQ(MTEventTable::titleLabel(withText(event(kDay, 0, 600), u"door"), *setup), L"Ch#601 / door");
    // A text filling all 28 units has no terminator: it ends with the field.
    const std::u16string full(28, u'\u00e9');
    EXPECT_EQ(MTEventTable::titleLabel(withText(event(kDay, 0, 0), full), *setup),
        L"Ch#1 Cam1 / " + std::wstring(28, L'\u00e9'));
}

// Paints a record's texts as a row does.
class TextPaintingTable : public MTEventTableLive
{
public:
    using MTEventTable::drawTexts;
};

// A thin row 200 wide with the longest title and a thermal range at both scales: the title stays
// inside the row, the range stays right of the time box; both end in an ellipsis instead.
TEST_F(EventTables, RowTextsStayInTheRowAndOffTheTimeBox)
{
    MTEventItem e = withText(event(kDay + 3723, 65535, 0, MTEventItem::kThermal), std::u16string(28, u'W'));
    e.temperatureFrom = -40.5f;
    e.temperatureTo = 150.5f;
    for (const float scale : { 1.0f, 1.5f }) {
        SCOPED_TRACE(scale);
        loadShippedTheme(scale);
        auto table = hostTable<TextPaintingTable>(400, false);
        const int w = int(200 * scale), h = MTEventTable::thinRowHeight(scale);
        const auto paint = [&](const MTEventItem& record) {
            QImage image(w, h, QImage::Format_RGB32);
            image.fill(QColor(40, 40, 40));
            UIGr gr(&image);
            table->drawTexts(gr, QRectF(0, 0, w, h), record, true, false);
            return image;
        };
        MTEventItem untitled = e; // the time box alone
        untitled.type = MTEventItem::kMotion;
        std::memset(untitled.text, 0, sizeof(untitled.text));
        untitled.channel = 99; // no such channel: no title
        const QImage texts = paint(e), timeOnly = paint(untitled);
        zyntest::savePng(texts, QStringLiteral("event-row-texts-%1").arg(scale));
        const QFont* font = RES->font(1, 14, 0);
        const QFontMetricsF metrics(*font, &texts);
        const int timeRight = int(5 * scale + metrics.horizontalAdvance(QString::fromStdWString(MTEventTable::timeLabel(e))) + 20 * scale);
        int offRow = 0, onTimeBox = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (zyntest::near(texts.pixelColor(x, y), timeOnly.pixelColor(x, y), 30))
                    continue;
                offRow += x < int(4 * scale) ? 1 : 0;
                onTimeBox += x < timeRight && y < int(2 * scale + metrics.height()) ? 1 : 0; // above the icon
            }
        EXPECT_EQ(offRow, 0) << "a text runs out of the row's left side";
        EXPECT_EQ(onTimeBox, 0) << "a text runs over the time box";
    }
    loadShippedTheme(1.0f);
}

TEST_F(EventTables, ImageEventsAskForTheFollowingSecond)
{
    struct Case {
        std::uint8_t type;
        std::uint16_t duration;
        std::uint8_t active;
        std::int64_t asked;
    };
    const Case cases[] = {
        { MTEventItem::kImage, 5, 0, kDay + 1 },
        { MTEventItem::kImage, 2, 0, kDay + 1 }, // the shortest that asks for the next second
        { MTEventItem::kImage, 1, 0, kDay },
        { MTEventItem::kImage, 5, 1, kDay }, // still recording
        { MTEventItem::kMotion, 5, 0, kDay },
    };
    for (const auto& c : cases) {
        MTEventItem e = event(kDay, c.duration, 0, c.type);
        e.active = c.active;
        EXPECT_EQ(MTEventTable::thumbnailTime(e), c.asked)
            << int(c.type) << " " << c.duration << " " << int(c.active);
    }
}

TEST_F(EventTables, RowHeightsFollowTheWidthAndScale)
{
    EXPECT_EQ(MTEventTable::fullRowHeight(200, 1.0f), 120);
    EXPECT_EQ(MTEventTable::thinRowHeight(1.0f), 50);
    EXPECT_EQ(MTEventTable::fullRowHeight(200, 1.5f), 180);
    EXPECT_EQ(MTEventTable::thinRowHeight(1.5f), 75);
    // Widths out of reason are clamped: rows stay positive and bounded.
    EXPECT_GT(MTEventTable::fullRowHeight(0, 1.0f), 0);
    EXPECT_GT(MTEventTable::fullRowHeight(-500, 1.0f), 0);
    EXPECT_LE(MTEventTable::fullRowHeight(1 << 30, 1.0f), 2000);
}

TEST_F(EventTables, LiveRingKeepsTheNewestAndShowsThemNewestFirst)
{
    auto table = hostTable<MTEventTableLive>(400, false);
    table->sizeRing(3);
    for (int i = 0; i < 4; ++i) // A, B, C, D
        EXPECT_TRUE(table->addEvent(event(kDay + i)));
    EXPECT_EQ(startsOf(table->heldRecords()), (std::vector<std::int64_t> { kDay + 1, kDay + 2, kDay + 3 }));
    EXPECT_EQ(table->overwrittenUnseen(), 1u);
    ASSERT_EQ(table->rowCount(), 3);
    for (int row = 0; row < 3; ++row)
        EXPECT_EQ(table->recordAtRow(row)->startTime, kDay + 3 - row);

    // The same event again (another type): replaced in place, rows unchanged.
    MTEventItem again = event(kDay + 2, 9, 0, MTEventItem::kAlert);
    EXPECT_TRUE(table->addEvent(again));
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->recordAtRow(1)->type, MTEventItem::kAlert);

    // A push that fails the filter is stored and gets no row. It took the oldest record's slot,
    // so that record's row goes with it: no row shows the hidden record.
    table->filterView.activeFilter.useMinDuration = true;
    table->filterView.activeFilter.minDurationSec = 5;
    EXPECT_FALSE(table->addEvent(event(kDay + 10, 1)));
    EXPECT_EQ(table->heldRecords().back().startTime, kDay + 10);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->recordAtRow(0)->startTime, kDay + 3);
    EXPECT_EQ(table->recordAtRow(1)->startTime, kDay + 2);

    // A shown record updated in place so that the filter now hides it: its row goes too.
    EXPECT_FALSE(table->addEvent(event(kDay + 3, 1)));
    EXPECT_EQ(table->heldRecords().size(), 3u);
    ASSERT_EQ(table->rowCount(), 1);
    EXPECT_EQ(table->recordAtRow(0)->startTime, kDay + 2);

    // The refresh reaches the rows once the UI thread runs.
    zyntest::waitFor([&] { return table->itemCount == 1; });
    EXPECT_EQ(table->itemCount, 1);
}

TEST_F(EventTables, LiveRingOfZeroKeepsNothingAndNoRingDropsPushes)
{
    MTEventTableLive table;
    EXPECT_FALSE(table.addEvent(event(kDay))); // before any reload
    table.sizeRing(0);
    EXPECT_FALSE(table.addEvent(event(kDay)));
    EXPECT_TRUE(table.heldRecords().empty());
}

TEST_F(EventTables, DayReplyKeepsTheNewestAndPushesThatCameMeanwhile)
{
    auto table = hostTable<MTEventTableLive>(400, false);
    table->sizeRing(3);
    table->addEvent(event(kDay + 100)); // pushed while the request is out
    std::vector<MTEventItem> day = { event(kDay + 1), event(kDay + 2), event(kDay + 3), event(kDay + 4) };
    // Four whole records and the first 44 bytes of a fifth.
    std::vector<unsigned char> bytes(day.size() * MTEventItem::kBytes + 44, 0);
    std::memcpy(bytes.data(), day.data(), day.size() * MTEventItem::kBytes);
    CFData reply;
    reply.set(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    table->takeDayReply(reply, table->connectionTag());
    EXPECT_EQ(startsOf(table->heldRecords()), (std::vector<std::int64_t> { kDay + 3, kDay + 4, kDay + 100 }));
    EXPECT_EQ(table->recordAtRow(0)->startTime, kDay + 100);
}

TEST_F(EventTables, PlaybackTableSelectsTheEventAndCentresIt)
{
    auto table = hostTable<MTEventTablePlay>();
    std::vector<MTEventItem> day;
    for (int i = 0; i < 40; ++i)
        day.push_back(
            event(kDay + i * 60, static_cast<std::uint16_t>(i % 3), static_cast<std::uint16_t>(i % 4)));
    CFData store;
    store.set(day.data(), static_cast<std::int32_t>(day.size() * MTEventItem::kBytes));
    // A saved filter that would hide the event: the selection resets it.
    table->filterView.activeFilter.useMinDuration = true;
    table->filterView.activeFilter.minDurationSec = 2;
    table->setEvents(&store, day[10], true);
    EXPECT_TRUE(table->panel.visible);
    EXPECT_EQ(table->rowCount(), 40);
    EXPECT_EQ(table->selectedRow, 29);
    EXPECT_EQ(table->recordAtRow(29)->startTime, day[10].startTime);
    // Centred: its middle at the middle of the view.
    const int middle = 29 * table->rowHeight + table->rowHeight / 2 - table->scrollOffset;
    EXPECT_NEAR(middle, table->bodyRect.height() / 2 + table->bodyRect.top, table->rowHeight / 2 + 1);

    // Without an event to select: the filter holds, no selection.
    table->filterView.activeFilter.useMinDuration = true;
    table->filterView.activeFilter.minDurationSec = 2;
    table->setEvents(&store, std::nullopt, false);
    EXPECT_FALSE(table->panel.visible);
    EXPECT_EQ(table->rowCount(), 13);
    EXPECT_EQ(table->selectedRow, -1);
}

TEST_F(EventTables, DisplayModeKeepsTheSelectedRowInView)
{
    auto table = hostTable<MTEventTablePlay>();
    std::vector<MTEventItem> day;
    for (int i = 0; i < 30; ++i)
        day.push_back(event(kDay + i * 60));
    CFData store;
    store.set(day.data(), static_cast<std::int32_t>(day.size() * MTEventItem::kBytes));
    table->setEvents(&store, day[5], false);
    ASSERT_EQ(table->selectedRow, 24);
    table->setDisplayMode(1);
    EXPECT_EQ(table->cellHeight, 50);
    const int middle = 24 * table->rowHeight + table->rowHeight / 2 - table->scrollOffset;
    EXPECT_NEAR(middle, table->bodyRect.height() / 2 + table->bodyRect.top, table->rowHeight / 2 + 1);
    table->setDisplayMode(7); // unknown: nothing changes
    EXPECT_EQ(table->displayMode(), 1);
}

TEST_F(EventTables, LiveClicksSelectFirstAndPlayOnTheIcon)
{
    auto table = hostTable<MTEventTableLive>();
    RecordingDelegate delegate;
    table->delegate = &delegate;
    table->sizeRing(10);
    table->addEvent(event(kDay + 1));
    table->addEvent(event(kDay + 2));
    zyntest::waitFor([&] { return table->itemCount == 2; });
    table->setDisplayMode(1); // thin rows: nothing to fetch
    const QRectF cell = table->cellRect(0);
    const QPoint icon(static_cast<int>(cell.right() - 16), static_cast<int>(cell.center().y()));
    zyntest::mouseClick(table.get(), icon);
    EXPECT_TRUE(delegate.played.empty());
    EXPECT_EQ(table->selectedRow, 0);
    zyntest::mouseClick(table.get(), QPoint(20, static_cast<int>(cell.center().y())));
    EXPECT_TRUE(delegate.played.empty()); // elsewhere in the selected row
    zyntest::mouseClick(table.get(), icon);
    ASSERT_EQ(delegate.played.size(), 1u);
    EXPECT_EQ(delegate.played[0].startTime, kDay + 2);
}

TEST_F(EventTables, PlaybackClickPlaysAtOnce)
{
    auto table = hostTable<MTEventTablePlay>();
    RecordingDelegate delegate;
    table->delegate = &delegate;
    std::vector<MTEventItem> day = { event(kDay + 1), event(kDay + 2) };
    CFData store;
    store.set(day.data(), 2 * MTEventItem::kBytes);
    table->setEvents(&store, std::nullopt, false);
    table->setDisplayMode(1);
    zyntest::mouseClick(table.get(), QPoint(20, static_cast<int>(table->cellRect(1).center().y())));
    ASSERT_EQ(delegate.played.size(), 1u);
    EXPECT_EQ(delegate.played[0].startTime, kDay + 1);
}

TEST_F(EventTables, ThumbnailsFitRotateAndMark)
{
    QImage picture(720, 480, QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter(&picture).fillRect(0, 0, 360, 480, Qt::blue); // left half blue

    MTEventItem e = event(kDay);
    QImage plain(180, 120, QImage::Format_ARGB32_Premultiplied);
    MTEventTable::paintThumbnail(plain, &picture, 0, e, 0xFF000000);
    EXPECT_EQ(QColor(plain.pixel(20, 60)), QColor(Qt::blue));
    EXPECT_EQ(QColor(plain.pixel(160, 60)), QColor(Qt::white));

    // Rotation 1: turned by 90 degrees and scaled by 120 / 180 about the centre, so the blue
    // half is on top and the sides show the background.
    QImage turned(180, 120, QImage::Format_ARGB32_Premultiplied);
    MTEventTable::paintThumbnail(turned, &picture, 1, e, 0xFF000000);
    EXPECT_EQ(QColor(turned.pixel(90, 30)), QColor(Qt::blue));
    EXPECT_EQ(QColor(turned.pixel(90, 90)), QColor(Qt::white));
    EXPECT_EQ(QColor(turned.pixel(5, 60)), QColor(Qt::black));

    // A cross at (0.5, 0.5): red arms of 5 pixels round the centre.
    e.regionShape = 1;
    e.regionX = e.regionY = 0.5f;
    QImage dark(720, 480, QImage::Format_RGB32);
    dark.fill(Qt::black);
    QImage marked(180, 120, QImage::Format_ARGB32_Premultiplied);
    MTEventTable::paintThumbnail(marked, &dark, 0, e, 0xFF000000);
    auto reddish = [&](int x, int y) {
        const QColor c(marked.pixel(x, y));
        return c.red() > 90 && c.green() < 40 && c.blue() < 40;
    };
    EXPECT_TRUE(reddish(94, 60) || reddish(94, 59));
    EXPECT_TRUE(reddish(90, 56) || reddish(89, 56));
    EXPECT_FALSE(reddish(98, 60) && reddish(98, 59));

    // No picture: the background alone.
    QImage none(180, 120, QImage::Format_ARGB32_Premultiplied);
    MTEventTable::paintThumbnail(none, nullptr, 0, event(kDay), 0xFF102030);
    EXPECT_EQ(none.pixel(90, 60), 0xFF102030u);
}

TEST_F(EventTables, FloodFromTheReaderKeepsTheNewestInOrderWithOneRefresh)
{
    auto table = hostTable<RenderCountingTable>();
    table->setDisplayMode(1); // thin rows: nothing to fetch
    table->sizeRing(100);
    std::thread reader([&] {
        for (int i = 0; i < 20000; ++i)
            table->addEvent(
                event(kDay + i, static_cast<std::uint16_t>(i % 7), static_cast<std::uint16_t>(i % 4)));
    });
    // The UI thread keeps refiltering and painting meanwhile.
    for (int i = 0; i < 50; ++i) {
        table->refilter();
        table->repaint();
    }
    reader.join();
    // The UI thread ran no job meanwhile: the 20,000 pushes left one refresh waiting, which
    // renders the rows in view (twice at most), not one pass per push.
    table->renders = 0;
    zyntest::waitFor([&] { return table->itemCount == 100; });
    zyntest::pumpEvents(50);
    EXPECT_EQ(table->itemCount, 100);
    const int rowsInView = table->bodyRect.height() / table->rowHeight + 2;
    EXPECT_GE(table->renders, rowsInView - 2);
    EXPECT_LE(table->renders, 2 * rowsInView);
    const auto held = table->heldRecords();
    ASSERT_EQ(held.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(held[i].startTime, kDay + 19900 + i);
    EXPECT_EQ(table->recordAtRow(0)->startTime, kDay + 19999);
    EXPECT_EQ(table->overwrittenUnseen(), 19900u);
}

TEST_F(EventTables, ADayReplyFillsOnlyTheConnectionItWasAskedFor)
{
    auto table = hostTable<MTEventTableLive>(400, false);
    std::vector<MTEventItem> day = { event(kDay + 1), event(kDay + 2) };
    CFData reply;
    reply.set(day.data(), static_cast<std::int32_t>(day.size() * MTEventItem::kBytes));

    // Asked on server A, answered after the disconnect: nothing shows.
    table->sizeRing(10);
    const std::uint64_t askedOnA = table->connectionTag();
    table->clearEvents();
    table->takeDayReply(reply, askedOnA);
    EXPECT_TRUE(table->heldRecords().empty());
    EXPECT_EQ(table->rowCount(), 0);

    // Connected to B meanwhile: A's reply stays out of B's ring, B's own is taken.
    table->sizeRing(10);
    table->addEvent(event(kDay + 50, 0, 3));
    table->takeDayReply(reply, askedOnA);
    EXPECT_EQ(startsOf(table->heldRecords()), (std::vector<std::int64_t> { kDay + 50 }));
    table->takeDayReply(reply, table->connectionTag());
    EXPECT_EQ(startsOf(table->heldRecords()), (std::vector<std::int64_t> { kDay + 1, kDay + 2, kDay + 50 }));
    EXPECT_EQ(table->rowCount(), 3);
}

// The table goes while each of its jobs on the shared worker is in flight, held at a gate there
// (a silent server, a thumbnail fetch): it waits for the running job, which never reaches it
// afterwards.
TEST_F(EventTables, TheTableGoesWhileEachOfItsJobsIsInFlight)
{
    struct GatedSource : MTEventThumbnailSource {
        zyntest::TeardownGate* gate = nullptr;
        int fetch(std::int64_t, int, QImage&, int&) override
        {
            gate->pass();
            return 0;
        }
    };
    struct Job {
        const char* name;
        std::function<void(MTEventTableLive&, zyntest::TeardownGate&)> start;
    };
    const std::vector<Job> jobs = {
        { "today's events", [](MTEventTableLive& table, zyntest::TeardownGate&) { table.reloadToday(10); } },
        { "thumbnail",
            [](MTEventTableLive& table, zyntest::TeardownGate& gate) {
                auto source = std::make_shared<GatedSource>();
                source->gate = &gate;
                table.setThumbnailSource(source);
                table.sizeRing(10);
                table.addEvent(event(kDay + 1, 0, 1));
                zyntest::waitFor([&] { return table.itemCount == 1; });
                table.repaint();
            } },
    };
    for (const Job& job : jobs) {
        zyntest::TeardownGate gate;
        zyntest::GatedPeer server(gate, REQ_DAY_DATA, 4, [](const std::string&) { return std::string(); });
        setup->serverHost = "127.0.0.1";
        setup->serverPort = server.port();
        auto table = hostTable<MTEventTableLive>();
        job.start(*table, gate);
        ASSERT_TRUE(gate.reached()) << job.name;
        table.reset();
        host.reset();
        EXPECT_TRUE(gate.opened()) << job.name;
        std::promise<void> drained;
        CFSharedThread::instance().postJob([&] { drained.set_value(); });
        drained.get_future().wait();
    }
}

TEST_F(EventTables, ThumbnailFetchResultsDecideWhatTheRowShows)
{
    auto table = hostTable<MTEventTableLive>(400, false);
    auto source = std::make_shared<ScriptedSource>();
    table->setThumbnailSource(source);
    const std::int64_t now = kDay + 1000;
    const auto realNow = MTEventTable::nowUtc();
    MTEventTable::nowUtc() = [now] { return now; };
    const std::uint32_t background = 0xFF102030;
    auto want = [&](std::int64_t start, int channel) {
        platform::ScopedLock guard(table->ringLock);
        table->thumbnails.clear();
        auto& t = table->thumbnails.emplace_back();
        t.event = event(start, 0, static_cast<std::uint16_t>(std::max(channel, 0)));
        t.time = start;
        t.channel = channel;
        t.state = MTEventThumbnail::kWanted;
    };
    auto entry = [&] {
        platform::ScopedLock guard(table->ringLock);
        return table->thumbnails.front();
    };
    struct Case {
        const char* name;
        int result;
        std::int64_t start;
        int channel;
        int state;
        int fetches;
        std::optional<QColor> shown; // the bitmap's colour, none without a bitmap
    };
    const std::vector<Case> cases = {
        { "a picture", 2, now - 60, 1, MTEventThumbnail::kDone, 1, QColor(Qt::green) },
        { "nothing arrived: asked again later", 0, now - 60, 1, MTEventThumbnail::kFree, 1, std::nullopt },
        { "no picture for an old event: the background", 1, now - 60, 1, MTEventThumbnail::kDone, 1,
            QColor::fromRgba(background) },
        { "no channel index: the background, nothing asked", 2, now - 60, -1, MTEventThumbnail::kDone, 0,
            QColor::fromRgba(background) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        source->result = c.result;
        source->fetches = 0;
        want(c.start, c.channel);
        EXPECT_TRUE(table->thumbnailJob(background, QSize(72, 48)));
        const MTEventThumbnail t = entry();
        EXPECT_EQ(t.state, c.state);
        EXPECT_EQ(source->fetches.load(), c.fetches);
        ASSERT_EQ(t.bitmap != nullptr, c.shown.has_value());
        if (c.shown) {
            EXPECT_EQ(QColor(t.bitmap->pixel(36, 24)), *c.shown);
        }
    }
    EXPECT_FALSE(table->thumbnailJob(background, QSize(72, 48))); // none wanted

    // A fresh event without a picture yet: ten tries, then given up (freed, no bitmap).
    source->result = 1;
    source->fetches = 0;
    want(now, 1);
    EXPECT_TRUE(table->thumbnailJob(background, QSize(72, 48)));
    EXPECT_GE(entry().tries, 1); // the worker may have tried again already
    zyntest::waitFor([&] { return entry().state == MTEventThumbnail::kFree; }, 10000);
    EXPECT_EQ(entry().state, MTEventThumbnail::kFree);
    EXPECT_EQ(source->fetches.load(), 10);
    EXPECT_EQ(entry().bitmap, nullptr);
    MTEventTable::nowUtc() = realNow;
}

TEST_F(EventTables, FetchesBehindASilentServerStayBounded)
{
    auto table = hostTable<MTEventTableLive>();
    auto source = std::make_shared<ScriptedSource>();
    source->result = -1; // every fetch hangs
    table->setThumbnailSource(source);
    table->sizeRing(400);
    auto waiting = [&] { return waitingThumbnails(*table); };
    for (int i = 0; i < 300; ++i) {
        table->addEvent(event(kDay + i, 0, static_cast<std::uint16_t>(i % 4)));
        zyntest::waitFor([&] { return table->itemCount == i + 1; });
        table->repaint();
    }
    // The rows in view, widened by one row each side, and the one being fetched.
    const int rowsInView = table->bodyRect.height() / table->rowHeight + 1;
    EXPECT_LE(waiting(), rowsInView + 2);
    {
        platform::ScopedLock guard(table->ringLock);
        EXPECT_LE(static_cast<int>(table->thumbnails.size()), rowsInView + 4);
    }
    EXPECT_LE(source->fetches.load(), 2);
    source->released = true;
}

TEST_F(EventTables, ATallViewQueuesNoMoreThanTheBound)
{
    auto table = hostTable<MTEventTableLive>(3200);
    auto source = std::make_shared<ScriptedSource>();
    source->result = -1;
    table->setThumbnailSource(source);
    table->sizeRing(40);
    for (int i = 0; i < 40; ++i)
        table->addEvent(event(kDay + i));
    zyntest::waitFor([&] { return table->itemCount == 40; });
    table->repaint();
    zyntest::pumpEvents(20);
    ASSERT_GT(table->bodyRect.height() / table->rowHeight, MTEventTable::kMaxWantedThumbnails + 2);
    const int waiting = waitingThumbnails(*table);
    EXPECT_LE(waiting, MTEventTable::kMaxWantedThumbnails);
    EXPECT_GE(waiting, MTEventTable::kMaxWantedThumbnails - 1);
    source->released = true;
}

TEST_F(EventTables, FullRowsAskForTheSecondOfTheirPicture)
{
    auto table = hostTable<MTEventTablePlay>(800);
    auto source = std::make_shared<ScriptedSource>();
    table->setThumbnailSource(source);
    // Oldest first in the store: rows show them newest first.
    std::vector<MTEventItem> day = { event(kDay + 10, 2, 0, MTEventItem::kImage), event(kDay + 20, 1, 1, MTEventItem::kImage),
        event(kDay + 30, 9, 2, MTEventItem::kMotion) };
    CFData store;
    store.set(day.data(), static_cast<std::int32_t>(day.size() * MTEventItem::kBytes));
    table->setEvents(&store, std::nullopt, false);
    ASSERT_GE(zyntest::waitFor([&] { return source->fetches.load() == 3; }, 10000), 0);
    std::lock_guard<std::mutex> guard(source->lock);
    std::vector<std::int64_t> asked = source->asked;
    std::sort(asked.begin(), asked.end());
    // A finished image event of 2 s or more: the following second; the rest: their start.
    EXPECT_EQ(asked, (std::vector<std::int64_t> { kDay + 11, kDay + 20, kDay + 30 }));
}
