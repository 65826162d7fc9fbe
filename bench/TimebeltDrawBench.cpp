// The time belt's overview and body rendering with 16 rows of 10,000 seeded spans at 1920 pixels,
// at zoom 1 and in a 1-hour view, against a plain QPainter pass that draws the same rows well (spans
// that touch merged into one fillRect) on a QImage of the same format, in the same run. Goal: at
// most 1.5x the reference and under 8 ms a frame (overview and body together), with the same spans
// along every row of both pictures; "met" only when all hold at both zooms.
//
// Usage: TimebeltDrawBench [repetitions, default 20]
#include "BenchSupport.h"

#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "core/CFTimeZone.h"
#include "playback/MTTimebeltSlim.h"
#include "playback/MTTimebeltSlimLook.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 140;
constexpr int kRows = 16;
constexpr int kSpans = 10000;
constexpr std::int64_t kDay = 1'718'143'200; // a midnight, UTC

using bench::seconds;

// Spans of 1 to 8 s with gaps of 1 to 10 s from the range start, seeded per row.
std::vector<std::pair<std::int64_t, std::int64_t>> seededSpans(int row)
{
    std::mt19937 random(1234u + unsigned(row));
    std::uniform_int_distribution<int> length(1, 8), gap(1, 10);
    std::vector<std::pair<std::int64_t, std::int64_t>> out;
    std::int64_t t = kDay - 3600;
    for (int i = 0; i < kSpans; ++i) {
        t += gap(random);
        const std::int64_t end = t + length(random);
        out.emplace_back(t, end);
        t = end;
    }
    return out;
}

class BenchPage : public MTTimebeltDelegate
{
public:
    void seekTo(std::int64_t) override { }
    void playFrom(std::int64_t) override { }
    void setPlayPosition(std::int64_t) override { }
    void pausePlayback() override { }
    void resumePlayback(std::int64_t) override { }
    void stopStreams() override { }
    void stepFrame() override { }
    void setSlowMode(bool) override { }
    void setPlaySpeed(float) override { }
    void closePreview() override { }
    void showPreviousPreview() override { }
    void showNextPreview() override { }
    void setPreviewLayout(std::int32_t, std::int32_t, std::int64_t) override { }
    void exportImage() override { }
    void exportVideo(std::int64_t, std::int64_t) override { }
    void redrawHost() override { }
    void showBookmarkList(bool) override { }
    bool queryTimebeltRangeInfo(TimebeltSpanPool& pool, const std::vector<std::int32_t>& channels, std::int64_t,
        std::int32_t, std::int32_t, TimebeltSpanBlocks& out, const std::atomic<bool>&) override
    {
        for (std::int32_t channel : channels) {
            auto block = pool.take();
            block->channelIndex = channel;
            for (const auto& [start, end] : seededSpans(channel))
                block->append(start, end);
            out.push_back(std::move(block));
        }
        return true;
    }
};

// The reference's rows: each span at least 2 pixels wide (centred when narrower), and spans that
// touch or overlap joined into one run, so one fillRect a run, as a careful plain pass draws it.
std::vector<std::vector<QRect>> spanRuns(const TimebeltFrameState& s, bool overview, int width, int bodyHeight)
{
    std::vector<std::vector<QRect>> out(kRows);
    const MTTimebeltRowLayout layout = overview ? overviewRowLayout(kRows, 1.0f) : bodyRowLayout(kRows, bodyHeight, 1.0f);
    for (int row = 0; row < kRows; ++row) {
        const int top = int(std::lround(layout.top + row * layout.pitch));
        const int height = std::max(1, int(std::lround(layout.height)));
        int runLeft = 0, runRight = 0;
        bool open = false;
        auto flush = [&] {
            const int l = std::max(runLeft, 0), r = std::min(runRight, width);
            if (open && r > l)
                out[std::size_t(row)].emplace_back(l, top, r - l, height);
            open = false;
        };
        for (const auto& [start, end] : seededSpans(row)) {
            double x0, x1;
            if (overview) {
                x0 = s.scale.overviewX(double(start - s.dayStart));
                x1 = s.scale.overviewX(double(end - s.dayStart));
            } else {
                x0 = s.scale.bodyX(start, s.viewDayStart);
                x1 = s.scale.bodyX(end, s.viewDayStart);
            }
            if (x1 < 0 || x0 > width)
                continue;
            int left = int(std::lround(x0)), right = int(std::lround(x1));
            if (right - left < 2) {
                left = int(std::lround((x0 + x1) / 2)) - 1;
                right = left + 2;
            }
            if (open && left <= runRight) {
                runRight = std::max(runRight, right);
                continue;
            }
            flush();
            runLeft = left, runRight = right, open = true;
        }
        flush();
    }
    return out;
}

QColor argbColor(std::uint32_t c)
{
    return QColor::fromRgba(c);
}

// The plain pass: the background, in the body the recorded range's band, and the merged runs.
void paintPlain(QImage& target, const std::vector<std::vector<QRect>>& runs, QColor background, QColor span,
    double bandLeft, double bandRight)
{
    QPainter p(&target);
    p.fillRect(target.rect(), background);
    for (const auto& row : runs) {
        if (row.empty())
            continue;
        if (bandRight > bandLeft)
            p.fillRect(QRectF(bandLeft, row.front().top(), bandRight - bandLeft, row.front().height()),
                QColor(0, 255, 0, 30));
        for (const QRect& r : row)
            p.fillRect(r, span);
    }
}

// Along the middle line of every row, from x0 to x1: pixels where one picture shows a recorded span
// (green well above blue) and the other does not. The belt also draws ticks, labels and the cursor
// over its rows, and shades what lies outside the loaded range (left out of the body's comparison).
long long differingRowPixels(
    const QImage& belt, const QImage& plain, const MTTimebeltRowLayout& layout, int x0, int x1, long long& sampled)
{
    auto isSpan = [](QRgb c) { return qGreen(c) - qBlue(c) >= 60; };
    long long differing = 0;
    for (int row = 0; row < kRows; ++row) {
        const int y = int(std::lround(layout.top + row * layout.pitch)) + std::max(1, int(std::lround(layout.height))) / 2;
        if (y < 0 || y >= belt.height())
            continue;
        for (int x = std::max(0, x0); x < std::min(belt.width(), x1); ++x, ++sampled)
            differing += isSpan(belt.pixel(x, y)) != isSpan(plain.pixel(x, y));
    }
    return differing;
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenResources();
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    CFTimeZone::instance().useClientZoneForServer();
    CFLanguage::instance().load("zyn", L"en");
    startTheme(1.0f, programFolder());

    BenchPage page;
    QWidget host;
    host.resize(kWidth, kHeight);
    auto belt = std::make_shared<MTTimebeltSlim>(&page);
    belt->createWindow(&host, 500);
    belt->setGeometry(0, 0, kWidth, kHeight);
    belt->initialize(0);
    belt->updateLayout();
    std::vector<std::int32_t> channels;
    for (int i = 0; i < kRows; ++i)
        channels.push_back(i);
    belt->setChannelsAndRange(&channels, nullptr, kDay, kDay + 86400, true);
    const double deadline = seconds() + 60;
    while (belt->readyCount() == 0 && seconds() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    if (belt->readyCount() == 0) {
        std::printf("the span fetch did not arrive\n");
        return 1;
    }
    belt->selectChannel(-1);

    bool met = true;
    struct View {
        const char* name;
        float zoom;
    } views[] = { { "zoom 1", 1.0f }, { "1-hour view", 26.0f } };
    for (const View& v : views) {
        belt->setZoom(v.zoom);
        belt->setCursorTime(kDay + 12 * 3600 + 1234);
        const TimebeltFrameState state = belt->captureState();
        QImage overview(kWidth, belt->overviewArea.height(), QImage::Format_RGB32);
        QImage body(kWidth, belt->bodyArea.height(), QImage::Format_RGB32);
        belt->renderOverview(overview, state);
        belt->renderBody(body, state);
        double start = seconds();
        for (int i = 0; i < repetitions; ++i)
            belt->renderOverview(overview, state);
        const double oursOverview = (seconds() - start) / repetitions;
        start = seconds();
        for (int i = 0; i < repetitions; ++i)
            belt->renderBody(body, state);
        const double oursBody = (seconds() - start) / repetitions;
        const double ours = oursOverview + oursBody;

        const auto overviewRuns = spanRuns(state, true, kWidth, 0);
        const auto bodyRuns = spanRuns(state, false, kWidth, body.height());
        std::size_t runCount = 0;
        for (const auto* runs : { &overviewRuns, &bodyRuns })
            for (const auto& row : *runs)
                runCount += row.size();
        QImage plainOverview(overview.size(), QImage::Format_RGB32), plainBody(body.size(), QImage::Format_RGB32);
        const QColor overviewBack = argbColor(RES->color("TB_BODY_TOP")), bodyBack = argbColor(RES->color("TB_BODY_MIDDLE"));
        const QColor bodySpan(0, qGreen(RES->color("TB_VIDEORANGE")), 0), overviewSpan(0, 128, 0);
        const double bandLeft = std::max(0.0, state.scale.bodyX(state.rangeStart, state.viewDayStart));
        const double bandRight = std::min<double>(kWidth, state.scale.bodyX(state.rangeEnd, state.viewDayStart));
        start = seconds();
        for (int i = 0; i < repetitions; ++i) {
            paintPlain(plainOverview, overviewRuns, overviewBack, overviewSpan, 0, 0);
            paintPlain(plainBody, bodyRuns, bodyBack, bodySpan, bandLeft, bandRight);
        }
        const double plain = (seconds() - start) / repetitions;
        const double ratio = ours / plain;
        // The same recorded spans on both: a belt that drew nothing, or rows in the wrong place, differs.
        long long sampled = 0;
        const long long differing
            = differingRowPixels(overview, plainOverview, overviewRowLayout(kRows, 1.0f), 0, kWidth, sampled)
            + differingRowPixels(body, plainBody, bodyRowLayout(kRows, body.height(), 1.0f), int(std::ceil(bandLeft)),
                int(bandRight), sampled);
        // The overview's hour ticks and labels cross its rows: about 1.3 % of what is compared.
        const bool samePicture = sampled > 0 && differing * 50 <= sampled;
        const bool ok = ratio <= 1.5 && ours < 0.008 && samePicture;
        met = met && ok;
        std::printf("%-12s belt %.2f ms a frame (overview %.2f, body %.2f), plain pass %.2f ms (%zu merged runs), "
                    "ratio %.2f; row pixels differing %lld of %lld%s\n",
            v.name, ours * 1e3, oursOverview * 1e3, oursBody * 1e3, plain * 1e3, runCount, ratio, differing, sampled,
            ok ? "" : " (target missed)");
    }
    std::printf("targets (<= 1.5x and < 8 ms at both zooms, the same spans drawn): %s\n", met ? "met" : "not met");
    belt.reset();
    return met ? 0 : 1;
}
