// The export centres' reload against zynsim: expired sessions are deleted, foreign and unreadable
// files stay, a failed range request keeps every session of a known channel.
#include "E2eSupport.h"

#include "core/CFAppFolders.h"
#include "export/ExportCenter.h"
#include "export/ExportVideoClip.h"
#include "export/ExportModule.h"
#include "playback/PlaybackExport.h"
#include "server/MTOneShotRequests.h"
#include "server/MTRequestRecords.h"

#include <fstream>

using namespace e2e;

namespace
{

// Runs the image and video export centres against a simulated server and checks what a reload
// lists, removes from disk or leaves alone, and what a video clip fetches about its range. The
// fixture logs in, notes the time of the oldest recording and empties both centres, which are
// singletons and so carry state from one test to the next. The reload tests save session files
// into the export folder, call reload and compare the centre's list with the files left on disk.
// The clip tests take their expected values from the simulator's own timeline and recordings.
class ExportCentresE2E : public SimFixture
{
protected:
    void SetUp() override
    {
        SimFixture::SetUp();
        // Documents (and the export folders below it) inside the scratch folder.
        setenv("HOME", scratch.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
        startSim();
        RemoteConnMngr& manager = newManager();
        ASSERT_TRUE(connectSequence(manager, "operator", "op-pass"));
        ASSERT_FALSE(manager.requestTimeZone().empty()); // the server's dates are Berlin's
        useSimAccount();
        // Read from the simulator directly, not through a request. Tests place sessions at oldest
        // and oldest + 1 to hit both sides of the expiry limit.
        oldest = sim->recordings().firstRecorded();
        ASSERT_GT(oldest, 0);
        images().clear();
        ExportVideoCenter::instance().clear();
    }

    void TearDown() override
    {
        // Both centres and the client profile outlive the test, so their sessions and the account
        // are dropped here before the base fixture ends.
        images().clear();
        ExportVideoCenter::instance().clear();
        CClientProfile::instance().currentAccount.reset();
        SimFixture::TearDown();
    }

    static ExportImageCenter& images() { return ExportImageCenter::instance(); }

    std::filesystem::path folder() const { return std::filesystem::path(nativePath(images().exportFolder())); }

    // A stored still-image session with its picture.
    void store(const std::wstring& name, int channel, std::int64_t time)
    {
        ExportImageSession session(-1, -1, channel, time, 0);
        session.name = name;
        session.modified = true;
        ASSERT_TRUE(session.save());
        // Copying the name character by character narrows it correctly for ASCII names, which is
        // what the tests use.
        std::ofstream(folder() / (std::string(name.begin(), name.end()) + ".png")) << "png";
    }

    bool exists(const char* file) const { return std::filesystem::exists(folder() / file); }

    std::vector<std::wstring> listed() const
    {
        std::vector<std::wstring> names;
        for (const auto& s : images().sessions)
            names.push_back(s->name);
        return names;
    }

    std::int64_t oldest = 0;
};

} // namespace

TEST_F(ExportCentresE2E, ReloadDeletesOnlyExpiredSessions)
{
    // A path that ends in a separator has an empty filename(), so the folder's name is then taken
    // from its parent path.
    EXPECT_EQ(folder().filename().empty() ? folder().parent_path().filename() : folder().filename(),
        "ExportImage-127.0.0.1");
    // The limit is inclusive: a session at the time of the oldest recording has expired, one a
    // second later has not.
    store(L"20240330-100000-00", 0, oldest); // at the oldest recording
    store(L"20240330-100000-01", 0, oldest + 1);
    store(L"20240330-100000-02", 4, oldest + 10); // channel = count ("vtvv")
    // With four channels, 3 is the highest valid index, so this session stays while the one on
    // channel 4 goes.
    store(L"20240330-100000-03", 3, oldest + 10);
    store(L"notes", 0, oldest); // foreign name
    std::ofstream(folder() / "20240330-100000-04.ini") << "garbage"; // unreadable

    images().reload();
    EXPECT_FALSE(images().needsReload);
    // The foreign and the unreadable file are missing from the list although both stay on disk.
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"20240330-100000-01", L"20240330-100000-03"}));
    EXPECT_FALSE(exists("20240330-100000-00.ini"));
    // The picture goes together with its session file.
    EXPECT_FALSE(exists("20240330-100000-00.png"));
    EXPECT_FALSE(exists("20240330-100000-02.ini"));
    EXPECT_TRUE(exists("20240330-100000-01.png"));
    EXPECT_TRUE(exists("notes.ini"));
    EXPECT_TRUE(exists("20240330-100000-04.ini"));
    // One range request serves the whole reload, however many sessions it has to judge.
    EXPECT_EQ(countLogged([](const sim::LogEntry& e) { return e.code() == 32; }), 1);
}

TEST_F(ExportCentresE2E, RefusedRangeRequestKeepsEverySessionOfAKnownChannel)
{
    store(L"20240330-100000-00", 0, oldest);
    // Second 1 lies far before the oldest recording, so this session would expire if the range
    // were known.
    store(L"20240330-100000-01", 0, 1);
    store(L"20240330-100000-02", 4, oldest + 10);
    sim->faults().set(32, sim::Fault::Refuse);
    images().reload();
    EXPECT_EQ(listed(), (std::vector<std::wstring>{L"20240330-100000-00", L"20240330-100000-01"}));
    // The channel check does not depend on the range, so a session on an unknown channel is
    // deleted even when the request fails.
    EXPECT_FALSE(exists("20240330-100000-02.ini"));
}

TEST_F(ExportCentresE2E, VideoCentreJudgesTheClipStart)
{
    auto& videos = ExportVideoCenter::instance();
    // Both clips run 60 seconds and end well after the oldest recording. The first is still
    // deleted, because its start alone decides.
    for (auto [name, start] : {std::pair{L"20240330-100000-00", oldest}, std::pair{L"20240330-100000-01", oldest + 1}}) {
        ExportVideoSession clip(-1, -1, 1, start, start + 60);
        clip.name = name;
        clip.modified = true;
        ASSERT_TRUE(clip.save());
    }
    videos.reload();
    ASSERT_EQ(videos.sessions.size(), 1u);
    EXPECT_EQ(videos.sessions[0]->name, L"20240330-100000-01");
    EXPECT_FALSE(std::filesystem::exists(
        std::filesystem::path(nativePath(videos.exportFolder())) / "20240330-100000-00.ini"));
}

TEST_F(ExportCentresE2E, PlaybackResetMarksBothCentresForReload)
{
    // Both flags are cleared first, so finding them set afterwards proves that the call did it.
    images().needsReload = false;
    ExportVideoCenter::instance().needsReload = false;
    const PlaybackExport calls = makePlaybackExport();
    ASSERT_TRUE(calls.markCentresForReload);
    calls.markCentresForReload();
    EXPECT_TRUE(images().needsReload);
    EXPECT_TRUE(ExportVideoCenter::instance().needsReload);
}

TEST_F(ExportCentresE2E, VideoSessionFetchesMarksAndSpansOnce)
{
    // A range that begins two seconds before a span: marks start at the span's first frame.
    const std::vector<sim::Span> spans = sim->timeline().spans(1, oldest, sim->recordings().lastRecorded());
    ASSERT_GT(spans.size(), 1u);
    // The four-second range holds two seconds before the span and two inside it, hence a first
    // mark at 2000 ms. The second span is used because a gap in the recording comes before it.
    const std::int64_t start = spans[1].start - 2;
    // The span must fill the rest of the range, otherwise the last mark would come before 3960 ms
    // (4000 less one 40 ms frame).
    ASSERT_GE(spans[1].end - spans[1].start, 2);
    ASSERT_FALSE(sim->timeline().isRecorded(1, start + 1));
    ExportVideoSession clip(-1, -1, 1, start, start + 4);
    clip.fetchRecordingInfo();
    ASSERT_FALSE(clip.timeMarks.empty());
    EXPECT_EQ(clip.timeMarks.front(), (ExportVideoSession::TimeMark{1, 2000}));
    EXPECT_EQ(clip.timeMarks.back().offsetMs, 3960u); // the range's last frame at 25 fps
    ASSERT_FALSE(clip.recordingSpans.empty());
    EXPECT_EQ(clip.recordingSpans.front().start, spans[1].start);
    // Counts the requests for marks and spans so far; a second fetch on the same clip must not add
    // to them.
    const int asked = countLogged([](const sim::LogEntry& e) { return e.code() == 36 || e.code() == 35; });
    clip.fetchRecordingInfo();
    EXPECT_EQ(countLogged([](const sim::LogEntry& e) { return e.code() == 36 || e.code() == 35; }), asked);
}

// Hours of marks (one a frame) are read whole, past the fixed bound of 131072 that once cut a
// 3-hour clip short; the last mark is the range's last recorded frame.
TEST_F(ExportCentresE2E, MarksOfHoursAreReadWhole)
{
    constexpr std::int64_t kHours = 3 * 3600;
    std::int64_t from = 0;
    std::vector<sim::TimeMark> expected;
    // Tries windows of three hours, an hour apart, until one holds more marks than the limit. A
    // window recorded throughout has 10800 s * 25 = 270000 marks. While from is 0 nothing has been
    // found, which the assertion after the loop reports.
    for (std::int64_t at = oldest + 60; at + kHours < sim->recordings().lastRecorded() && !from; at += 3600) {
        expected = sim->recordings().timeMarks(1, at, at + kHours);
        if (expected.size() > std::size_t(MTLimits::kTimeMarks))
            from = at;
    }
    ASSERT_NE(from, 0) << "no three hours with enough recording";
    ExportVideoSession clip(-1, -1, 1, from, from + kHours);
    clip.fetchRecordingInfo();
    ASSERT_EQ(clip.timeMarks.size(), expected.size());
    EXPECT_EQ(clip.timeMarks.back().offsetMs, expected.back().ms);
    // The clip handed to the export ends at its last mark, which can lie before the end of the
    // requested range.
    EXPECT_EQ(clip.exportClip()->endOffsetMs(), std::int64_t(expected.back().ms));
}
