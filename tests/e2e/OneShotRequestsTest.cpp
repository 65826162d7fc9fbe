// One-shot requests against zynsim's recording timeline, with server-local dates across the
// change to summer time.
#include "E2eSupport.h"

#include "SimPng.h"
#include "SimWire.h"

#include "core/CFData.h"
#include "core/CFZonedTime.h"
#include "server/CSetupDeviceGroup.h"
#include "server/EmapImageCache.h"
#include "server/MTOneShotRequests.h"

#include <filesystem>
#include <fstream>
#include <iterator>

using namespace e2e;

namespace {

class OneShotRequests : public SimFixture {
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        startSim();
        RemoteConnMngr& m = newManager();
        ASSERT_TRUE(connectSequence(m, "operator", "op-pass"));
        zoneBlock = m.requestTimeZone();
        ASSERT_FALSE(zoneBlock.empty());
        server = currentServerEndpoint();
    }

    // The UTC time of the range a logged span or mark request asked for, read with the sim's zone.
    std::int64_t loggedRangeStart(std::uint8_t code) const
    {
        for (const sim::LogEntry& e : sim->log().entries()) {
            if (e.code() != code || e.body.size() < 20)
                continue;
            const std::uint8_t* b = e.body.data();
            sim::LocalTime local{sim::wire::u16At(b, 0), b[2], b[3], b[4], b[5], b[6]};
            return sim->zone().toUtc(local) - sim::wire::i32At(b, 8);
        }
        return -1;
    }

    MTServerEndpoint server;
    std::vector<std::uint8_t> zoneBlock;
};

std::int64_t utc(int y, int mo, int d, int h, int mi = 0)
{
    return sim::secondsFromCivil(sim::LocalTime{y, mo, d, h, mi, 0});
}

} // namespace

TEST_F(OneShotRequests, RecordingRangeIsTheSimulatorsFirstAndLastRecording)
{
    std::int64_t first = 0, last = 0;
    ASSERT_TRUE(requestRecordingRange(server, first, last));
    EXPECT_EQ(first, sim->recordings().firstRecorded());
    EXPECT_EQ(last, sim->recordings().lastRecorded());
    EXPECT_EQ(requestLatestRecordTime(server), last);
}

TEST_F(OneShotRequests, SpansAndMarksAcrossTheChangeToSummerTime)
{
    // 30 March 12:00 UTC to 31 March 15:00 UTC: the change at 01:00 UTC lies inside.
    const std::int64_t from = utc(2024, 3, 30, 12), to = utc(2024, 3, 31, 15);
    std::vector<sim::Span> spans;
    int blocks = 0;
    requestRecordingSpans(
        server, from, to, 2, [&](std::int64_t s, std::int64_t e) { spans.push_back({s, e}); },
        [&](const std::uint8_t*) { ++blocks; });
    EXPECT_EQ(blocks, 1);
    EXPECT_EQ(loggedRangeStart(35), from);
    EXPECT_EQ(spans, sim->timeline().spans(2, from, to));
    ASSERT_GT(spans.size(), 2u);

    // Marks come one per recorded frame: two minutes across the change to summer time.
    const std::int64_t changeAt = utc(2024, 3, 31, 1);
    std::vector<sim::TimeMark> marks;
    requestTimeMarks(server, changeAt - 60, changeAt + 60, 1,
                     [&](std::uint8_t kind, std::uint32_t ms) { marks.push_back({kind, ms}); });
    EXPECT_EQ(loggedRangeStart(36), changeAt - 60);
    std::vector<sim::TimeMark> expected = sim->recordings().timeMarks(1, changeAt - 60, changeAt + 60);
    ASSERT_EQ(marks.size(), expected.size());
    for (std::size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].kind, expected[i].kind);
        EXPECT_EQ(marks[i].ms, expected[i].ms);
    }
}

TEST_F(OneShotRequests, DayEventsOfAServerLocalDay)
{
    // 31 March 2024 in Berlin has 23 hours; the events the client gets are those of that day.
    CFData events;
    requestDayEvents(server, 2024, 3, 31, 0, events);
    std::vector<std::uint8_t> expected = sim->recordings().dayEvents(2024, 3, 31);
    ASSERT_FALSE(expected.empty());
    ASSERT_EQ(events.length(), std::int32_t(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), events.data()));
    for (std::int32_t at = 0; at < events.length(); at += 128) {
        MTEventItem item;
        std::memcpy(static_cast<void*>(&item), events.data() + at, 128);
        CFZonedTime z;
        z.utcSeconds = std::uint64_t(item.startTime);
        z.update();
        EXPECT_EQ(z.serverTime.day, 31) << item.startTime;
        EXPECT_EQ(z.serverTime.month, 3);
    }
    // From a record index on, and a day without recordings.
    CFData tail;
    requestDayEvents(server, 2024, 3, 31, 2, tail);
    EXPECT_EQ(tail.length(), events.length() - 256);
    CFData none;
    requestDayEvents(server, 2024, 1, 1, 0, none);
    EXPECT_EQ(none.length(), 0);
}

TEST_F(OneShotRequests, ThermalChannelDataContinuesAtItsOffset)
{
    const std::vector<std::uint8_t> day = sim->recordings().thermalDay(1, 2024, 3, 30);
    ASSERT_GT(day.size(), 1000u);
    CFData data;
    requestDayChannelData(server, 2, 2024, 3, 30, 0, data); // channel id 2 is the thermal camera
    ASSERT_EQ(data.length(), std::int32_t(day.size()));
    EXPECT_TRUE(std::equal(day.begin(), day.end(), data.data()));
    // Asking on from what is held brings nothing new and keeps what is there.
    requestDayChannelData(server, 2, 2024, 3, 30, data.length(), data);
    EXPECT_EQ(data.length(), std::int32_t(day.size()));
    // From the middle: the rest lands behind the offset.
    CFData half;
    half.set(day.data(), 1000);
    requestDayChannelData(server, 2, 2024, 3, 30, 1000, half);
    ASSERT_EQ(half.length(), std::int32_t(day.size()));
    EXPECT_TRUE(std::equal(day.begin(), day.end(), half.data()));
}

TEST_F(OneShotRequests, AnalyzerTextsAndChannelAvailability)
{
    EXPECT_EQ(requestAnalyzerText("AREA", 1), L""); // nothing stored yet: length 0
    EXPECT_TRUE(storeAnalyzerText("AREA", 1, L"zone=1;max=40.5"));
    ASSERT_TRUE(sim->log().waitFor([](const sim::LogEntry& e) { return e.code() == 80 && e.body.size() > 32; },
                                   2000));
    EXPECT_EQ(sim->analyzerText(1, "AREA"), u"zone=1;max=40.5");
    EXPECT_EQ(requestAnalyzerText("AREA", 1), L"zone=1;max=40.5");
    // A 30-byte name reaches the server as its first 24 bytes.
    EXPECT_TRUE(storeAnalyzerText("abcdefghijklmnopqrstuvwxyz1234", 0, L"x"));
    ASSERT_TRUE(sim->log().waitFor(
        [](const sim::LogEntry& e) { return e.code() == 80 && e.note.find("abcdefghijklmnopqrstuvwx\"") != std::string::npos; },
        2000));
    EXPECT_TRUE(requestChannelAvailable(server, 3));
    EXPECT_FALSE(requestChannelAvailable(server, 4));
}

TEST_F(OneShotRequests, EmapPicturesAreFetchedOncePerHostAndId)
{
    auto emapRequests = [&] {
        return countLogged([](const sim::LogEntry& e) { return e.code() == 15 && !e.body.empty() && e.body[0] == 2; });
    };
    auto setup = downloadEmapImages();
    ASSERT_EQ(setup->groups.size(), 1u);
    ASSERT_TRUE(setup->groups[0]->emapImage);
    const std::vector<std::uint8_t> picture = sim::emapPicture(0x1a2f);
    const CFData& image = *setup->groups[0]->emapImage;
    ASSERT_EQ(image.length(), std::int32_t(picture.size()));
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), image.data()));
    EXPECT_EQ(emapRequests(), 1);

    const std::filesystem::path file = std::filesystem::path(setup->userDataFolder) / "Emaps-127.0.0.1" / "1a2f.png";
    ASSERT_TRUE(std::filesystem::exists(file));
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> cached((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(cached, picture);

    // From the cache: no second request, the same bytes.
    auto again = downloadEmapImages();
    EXPECT_EQ(emapRequests(), 1);
    ASSERT_TRUE(again->groups[0]->emapImage);
    EXPECT_EQ(again->groups[0]->emapImage->length(), std::int32_t(picture.size()));
    std::filesystem::remove_all(file.parent_path());
}

TEST_F(OneShotRequests, AnEmapTheServerDoesNotHaveIsAskedForAgain)
{
    sim->stop();
    sim::SimOptions o = options();
    o.groups = {{"Yard", "1x1", {1}, 0x77}};
    startSim(o);
    // The simulator serves pictures only for the ids of its own groups: a group whose id it does
    // not know gets no bytes.
    RemoteConnMngr& m = newManager();
    ASSERT_TRUE(connectSequence(m, "admin", "1234"));
    auto setup = CSetupData::current();
    auto group = std::make_shared<CSetupDeviceGroup>(*setup->groups[0]);
    group->emapImageId = 0x78;
    auto changed = std::make_shared<CSetupData>(*setup);
    changed->groups[0] = group;
    CSetupData::publish(changed);
    downloadEmapImages();
    downloadEmapImages();
    EXPECT_EQ(countLogged([](const sim::LogEntry& e) { return e.code() == 15 && !e.body.empty() && e.body[0] == 2; }),
              2);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(setup->userDataFolder) / "Emaps-127.0.0.1" / "78.png"));
}
