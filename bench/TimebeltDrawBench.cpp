// The time belt's overview and body rendering with 16 rows of 10,000 seeded spans at 1920 pixels,
// at zoom 1 and in a 1-hour view, against plain QPainter::fillRect of the same span rectangles on
// a QImage of the same format, in the same run. Goal: at most 1.5x the reference and under 8 ms a
// frame (overview and body together); "met" only when both hold at both zooms.
//
// Usage: TimebeltDrawBench [repetitions, default 20]
#include "BenchSupport.h"

#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "core/CFTimeZone.h"
#include "playback/MTTimebeltSlim.h"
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

// The span rectangles the belt draws, each on its own (no merging), for the reference.
std::vector<QRect> spanRects(const TimebeltFrameState& s, bool overview, int width, int bodyHeight)
{
    std::vector<QRect> out;
    const int rowHeight = overview ? 1 : 6;
    for (int row = 0; row < kRows; ++row) {
        const int top = overview ? 5 : 12 + row * 7;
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
            out.emplace_back(left, top, right - left, rowHeight);
        }
    }
    (void)bodyHeight;
    return out;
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

        const std::vector<QRect> overviewRects = spanRects(state, true, kWidth, 0);
        const std::vector<QRect> bodyRects = spanRects(state, false, kWidth, body.height());
        QImage plainOverview(overview.size(), QImage::Format_RGB32), plainBody(body.size(), QImage::Format_RGB32);
        const QColor green(0, 160, 0);
        start = seconds();
        for (int i = 0; i < repetitions; ++i) {
            QPainter a(&plainOverview);
            for (const QRect& r : overviewRects)
                a.fillRect(r, green);
            a.end();
            QPainter b(&plainBody);
            for (const QRect& r : bodyRects)
                b.fillRect(r, green);
        }
        const double plain = (seconds() - start) / repetitions;
        const double ratio = ours / plain;
        const bool ok = ratio <= 1.5 && ours < 0.008;
        met = met && ok;
        std::printf("%-12s belt %.2f ms a frame (overview %.2f, body %.2f), plain fillRect %.2f ms (%zu rectangles), "
                    "ratio %.2f%s\n",
            v.name, ours * 1e3, oursOverview * 1e3, oursBody * 1e3, plain * 1e3, overviewRects.size() + bodyRects.size(),
            ratio, ok ? "" : " (target missed)");
    }
    std::printf("targets (<= 1.5x and < 8 ms at both zooms): %s\n", met ? "met" : "not met");
    belt.reset();
    return 0;
}
