// The shape editor's time belt: draw passes over a 1-hour clip at 25 frames/s (90,000 time marks)
// with 50 shapes, zoomed in mid-clip (full zoom) and zoomed out (the whole clip), against a plain
// QPainter pass that draws the same visible marks, spans and bars from positions computed
// beforehand, on a bitmap of the same format, in the same run. Goal: at most 2x the reference.
//
// Usage: EditBeltDrawBench [repetitions, default 20] [in | out: only that view]
#include "BenchSupport.h"

#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"
#include "videoedit/ExportVideoEditTimebelt.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

constexpr int kWidth = 1200;
constexpr int kHeight = 120;
constexpr int kClipSeconds = 3600;
constexpr int kShapes = 50;
constexpr std::int64_t kStart = 1'718'143'200;

using bench::seconds;

EditBeltFrame makeFrame(float zoom)
{
    EditBeltFrame f;
    f.width = kWidth;
    f.height = kHeight;
    f.scale = 1.0f;
    f.startTime = kStart;
    f.clipLength = kClipSeconds;
    f.previewTime = kStart + kClipSeconds / 2;
    f.previewMillisecond = 0;
    f.zoom = zoom;
    f.pixelsPerSecond = kWidth * zoom / kClipSeconds;
    auto marks = std::make_shared<EditBeltMarks>();
    for (std::uint32_t ms = 0; ms < kClipSeconds * 1000u; ms += 40)
        marks->push_back({ std::uint8_t(ms % 1000 == 0 ? 1 : 0), ms });
    f.marks = marks;
    auto spans = std::make_shared<EditBeltSpans>();
    for (std::int64_t t = 0; t < kClipSeconds; t += 600)
        spans->push_back({ kStart + t, kStart + t + 590 });
    f.spans = spans;
    // Every other shape moves over a minute with a keyframe per second, spread over the clip.
    for (int i = 0; i < kShapes; ++i) {
        EditBeltFrame::Bar bar;
        bar.timed = i % 2 == 1;
        if (bar.timed) {
            bar.baseOffsetMs = std::int64_t(i) * (kClipSeconds / kShapes) * 1000 + 1'750'000 - 25 * 72'000;
            for (int k = 0; k <= 60; ++k)
                bar.keyframes.push_back(k * 1000);
            bar.fadeIn = 2.0f;
            bar.fadeOut = 3.0f;
        }
        f.bars.push_back(std::move(bar));
    }
    f.selectedIndex = 25;
    f.timeBox = UIRect { 2, kHeight - 27, 122, kHeight - 2 };
    return f;
}

struct Line {
    QLineF line;
    QColor colour;
};

// What a pass draws, placed beforehand: marks, spans and bars as plain lines and rectangles.
void precompute(const EditBeltFrame& f, std::vector<Line>& lines, std::vector<std::pair<QRectF, QColor>>& rects)
{
    for (const auto& span : *f.spans) {
        const double x0 = f.timeX(double(span.start - f.startTime)), x1 = f.timeX(double(span.end - f.startTime));
        if (x1 >= 0 && x0 <= f.width)
            rects.emplace_back(QRectF(QPointF(x0, 0), QPointF(x1, 10)), QColor(0, 128, 0));
    }
    for (const auto& m : *f.marks) {
        const double x = f.timeX(m.offsetMs / 1000.0);
        if (x < 0 || x > f.width)
            continue;
        lines.push_back(m.kind == 1 ? Line { QLineF(x, 0, x, 10), Qt::white } : Line { QLineF(x, 2.5, x, 7.5), QColor(144, 238, 144) });
    }
    const float c = f.barCentre();
    for (int i = 0; i < int(f.bars.size()); ++i) {
        const EditBeltFrame::Bar& bar = f.bars[std::size_t(i)];
        const double x0 = bar.timed ? f.timeX((bar.baseOffsetMs + bar.keyframes.front()) / 1000.0) : f.timeX(0);
        const double x1 = bar.timed ? f.timeX((bar.baseOffsetMs + bar.keyframes.back()) / 1000.0) : f.timeX(f.clipLength);
        if (x1 < 0 || x0 > f.width)
            continue;
        const QColor colour = bar.timed ? QColor(0, 0, 255) : QColor(128, 128, 128);
        if (i == f.selectedIndex) {
            rects.emplace_back(QRectF(x0 - 3, c - 8, x1 - x0 + 6, 16), colour);
            for (std::int32_t k : bar.keyframes) {
                const double x = f.timeX((bar.baseOffsetMs + k) / 1000.0);
                if (x >= 0 && x <= f.width)
                    lines.push_back({ QLineF(x, c - 4, x, c + 4), Qt::white });
            }
        } else {
            const float top = i < f.selectedIndex ? c + 8 + (f.selectedIndex - i) * 4 : c - 10 - (i - f.selectedIndex) * 4;
            rects.emplace_back(QRectF(x0, top, x1 - x0, 2), colour);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenResources();
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    CFLanguage::instance().load("zyn", L"en");
    startTheme(1.0f, programFolder());

    QWidget host;
    host.resize(kWidth, kHeight);
    auto belt = std::make_shared<ExportVideoEditTimebelt>();
    belt->createWindow(&host, 500);

    bool met = true;
    struct View {
        const char* name;
        float zoom;
    } views[] = { { "zoomed in", ExportVideoEditTimebelt::maxZoomFor(kWidth, 1.0f, kClipSeconds) }, { "zoomed out", 1.0f } };
    const std::string only = argc > 2 ? argv[2] : "";
    for (const View& v : views) {
        if (!only.empty() && std::string(v.name).find(only) == std::string::npos)
            continue;
        const EditBeltFrame frame = makeFrame(v.zoom);
        QImage ours(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        belt->paintFrame(ours, frame);
        double start = seconds();
        for (int i = 0; i < repetitions; ++i)
            belt->paintFrame(ours, frame);
        const double oursTime = (seconds() - start) / repetitions;

        std::vector<Line> lines;
        std::vector<std::pair<QRectF, QColor>> rects;
        precompute(frame, lines, rects);
        QImage plain(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        start = seconds();
        for (int i = 0; i < repetitions; ++i) {
            plain.fill(Qt::transparent);
            QPainter p(&plain);
            for (const auto& [r, colour] : rects)
                p.fillRect(r, colour);
            for (const Line& l : lines) {
                p.setPen(QPen(l.colour, 1.0));
                p.drawLine(l.line);
            }
        }
        const double plainTime = (seconds() - start) / repetitions;
        const double ratio = oursTime / plainTime;
        met = met && ratio <= 2.0;
        std::printf("%-11s belt pass %.3f ms, plain QPainter %.3f ms (%zu lines, %zu rectangles), ratio %.2f%s\n", v.name,
            oursTime * 1e3, plainTime * 1e3, lines.size(), rects.size(), ratio, ratio <= 2.0 ? "" : " (target missed)");
    }
    std::printf("target (<= 2x the plain pass at both zooms): %s\n", met ? "met" : "not met");
    belt.reset();
    return 0;
}
