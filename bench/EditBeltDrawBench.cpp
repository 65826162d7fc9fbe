// The shape editor's time belt: draw passes over a 1-hour clip at 25 frames/s (90,000 time marks)
// with 50 shapes, zoomed in mid-clip (full zoom) and zoomed out (the whole clip), against a plain
// QPainter pass on a bitmap of the same format in the same run. The plain pass draws what the belt
// shows from positions and strings computed beforehand: spans, marks, shape bars, the selected
// bar with its fades and keyframe lines, the seconds ticks and their clock labels, the cursor, and
// the time box with its clock text in the belt's fonts. It antialiases only what needs it (round
// bar ends, the selected bar's corners, text); lines and rectangles go on whole pixels.
// As in playback, each pass shows the next of 25 frames a mark apart (one second), so that the
// clock text differs from pass to pass. Passes alternate between the two sides and each is timed
// alone; the medians are compared.
// Both pictures are compared in 4x4 blocks: a side that left out text, bars or a set of lines
// shows there (a lone 1-pixel line may not).
// Goal: at most 2x the plain pass at both zooms.
//
// Usage: EditBeltDrawBench [repetitions, default 200] [in | out: only that view] [folder for PNGs]
#include "BenchSupport.h"

#include "core/CFAppFolders.h"
#include "core/CFLanguage.h"
#include "core/CFStdioFile.h"
#include "core/CFStringUtil.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"
#include "videoedit/ExportVideoEditTimebelt.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>

#include <algorithm>
#include <cmath>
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
constexpr int kSteps = 25;

using bench::seconds;

// The frame `step` marks (of 40 ms) after mid-clip.
EditBeltFrame makeFrame(float zoom, int step)
{
    EditBeltFrame f;
    f.width = kWidth;
    f.height = kHeight;
    f.scale = 1.0f;
    f.startTime = kStart;
    f.clipLength = kClipSeconds;
    f.previewTime = kStart + kClipSeconds / 2 + step * 40 / 1000;
    f.previewMillisecond = step * 40 % 1000;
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
    // Every other shape moves over a minute with a keyframe per second, spread over the clip;
    // the selected one starts 50 s before the middle, so that zoomed in its keyframes show.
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

struct Text {
    QPointF baseline;
    QString text;
};

// Everything the plain pass draws, placed beforehand, in drawing order.
struct PlainPicture {
    std::vector<QRectF> spans;
    std::vector<QLine> white, lightGreen, red; // marks
    std::vector<QLineF> grey, blue; // round-capped bars
    bool selected = false;
    QRectF body;
    QColor bodyColour;
    std::vector<QRectF> fades;
    std::vector<QLine> keyframes, ticks;
    std::vector<Text> labels;
    QLine cursor;
    QRectF timeBox;
    Text clock;
};

// x on whole pixels, as the plain pass places its lines (flat ends: the last pixel stays out).
int pixel(double x)
{
    return static_cast<int>(std::floor(x));
}

PlainPicture precompute(const EditBeltFrame& f, const ExportVideoEditTimebelt& belt)
{
    PlainPicture out;
    const double w = f.width;
    for (const auto& span : *f.spans) {
        const double x0 = f.timeX(double(span.start - f.startTime)), x1 = f.timeX(double(span.end - f.startTime));
        if (x1 >= 0 && x0 <= w)
            out.spans.emplace_back(QPointF(std::max(x0, -1.0), 0), QPointF(std::min(x1, w + 1), 10));
    }
    std::uint32_t previous = UINT32_MAX;
    for (const auto& m : *f.marks) {
        const double x = f.timeX(m.offsetMs / 1000.0);
        if (x >= 0 && x <= w) {
            const int px = pixel(x);
            (m.offsetMs == previous ? out.red : m.kind == 1 ? out.white : out.lightGreen)
                .push_back(m.kind == 1 ? QLine(px, 0, px, 10) : QLine(px, 3, px, 8));
        }
        previous = m.offsetMs;
    }
    // Bars, ends beyond the picture cut off; the round caps stay outside it.
    const double c = f.barCentre();
    const int sel = f.selectedIndex;
    for (int i = 0; i < int(f.bars.size()); ++i) {
        const EditBeltFrame::Bar& bar = f.bars[std::size_t(i)];
        const double x0 = bar.timed ? f.timeX((bar.baseOffsetMs + bar.keyframes.front()) / 1000.0) : f.timeX(0);
        const double x1 = bar.timed ? f.timeX((bar.baseOffsetMs + bar.keyframes.back()) / 1000.0) : f.timeX(f.clipLength);
        if (x1 < 0 || x0 > w)
            continue;
        if (i == sel) {
            out.selected = true;
            out.bodyColour = bar.timed ? QColor(0, 0, 255) : QColor(128, 128, 128);
            out.body = QRectF(QPointF(std::max(x0 - 3, -10.0), c - 8), QPointF(std::min(x1 + 3, w + 10), c + 8))
                           .translated(0.5, 0.5);
            const double in = bar.fadeIn * f.pixelsPerSecond, outW = bar.fadeOut * f.pixelsPerSecond;
            for (const QRectF part : { QRectF(x0, c - 8, in, 16), QRectF(x1 - outW, c - 8, outW, 16) })
                if (part.width() > 0 && part.right() >= 0 && part.left() <= w)
                    out.fades.push_back(part);
            for (std::int32_t k : bar.keyframes) {
                const double x = f.timeX((bar.baseOffsetMs + k) / 1000.0);
                if (x >= 0 && x <= w)
                    out.keyframes.emplace_back(pixel(x), int(c - 4), pixel(x), int(c + 4));
            }
            continue;
        }
        const double top = i < sel ? c + 8 + (sel - i) * 4 : c - 10 - (i - sel) * 4;
        const double mid = (x0 + x1) / 2, reach = std::max(0.0, (x1 - x0) / 2 - 1);
        const double a = std::max(mid - reach, -4.0), b = std::min(mid + reach, w + 4);
        (bar.timed ? out.blue : out.grey).emplace_back(a + 0.5, top + 1.5, b + 0.5, top + 1.5);
    }
    // Seconds ticks and clock labels: the first in full, then seconds where there is room.
    const QFontMetricsF small(belt.fontSmall);
    const double twoDigits = small.horizontalAdvance(QStringLiteral("00"));
    bool first = true;
    double limit = 0;
    for (int i = 0; i < int(f.clipLength); ++i) {
        const double x = f.timeX(i);
        if (x < 0 || x > w)
            continue;
        out.ticks.emplace_back(pixel(x), 10, pixel(x), 15);
        if (first || x > limit) {
            const QString label = QString::fromStdWString(formatLocalTime(f.startTime + i, first ? L"%H:%M:%S" : L"%S"));
            out.labels.push_back({ QPointF(x, 15 + small.ascent()), label });
            limit = x + (first ? small.horizontalAdvance(label) + 5 : 1.5 * twoDigits);
            first = false;
        }
    }
    out.cursor = QLine(f.width / 2, 0, f.width / 2, f.height);
    out.timeBox = QRectF(f.timeBox.left, f.timeBox.top, f.timeBox.width(), f.timeBox.height());
    const std::int64_t ms = f.previewTime * 1000 + f.previewMillisecond;
    const QString clock = QString::fromStdWString(
        formatLocalTime(ms / 1000, L"%H:%M:%S") + formatString(L" %.3f", (ms % 1000) / 1000.0));
    const QFontMetricsF large(belt.fontLarge);
    const double textW = large.horizontalAdvance(clock);
    out.clock = { QPointF(out.timeBox.x() + (out.timeBox.width() - textW) / 2,
                      out.timeBox.y() + (out.timeBox.height() - large.height()) / 2 + large.ascent()),
        clock };
    return out;
}

void paintPlain(QImage& image, const PlainPicture& pic, const ExportVideoEditTimebelt& belt)
{
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (const QRectF& r : pic.spans)
        p.fillRect(r, QColor(0, 128, 0));
    auto lines = [&p](const std::vector<QLine>& lines, QColor colour, int width) {
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::FlatCap));
        p.drawLines(lines.data(), int(lines.size()));
    };
    lines(pic.white, Qt::white, 1);
    lines(pic.lightGreen, QColor(144, 238, 144), 1);
    lines(pic.red, Qt::red, 1);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(QColor(128, 128, 128), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLines(pic.grey.data(), int(pic.grey.size()));
    p.setPen(QPen(QColor(0, 0, 255), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLines(pic.blue.data(), int(pic.blue.size()));
    if (pic.selected) {
        p.setPen(Qt::NoPen);
        p.setBrush(pic.bodyColour);
        p.drawRoundedRect(pic.body, 3, 3);
        p.setBrush(QColor(100, 100, 255));
        for (const QRectF& part : pic.fades) {
            p.setClipRect(part);
            p.drawRoundedRect(pic.body, 3, 3);
        }
        p.setClipping(false);
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    lines(pic.keyframes, Qt::white, 1);
    lines(pic.ticks, QColor::fromRgba(belt.scaleColour), 1);
    p.setFont(belt.fontSmall);
    p.setPen(QColor::fromRgba(belt.scaleColour));
    for (const Text& t : pic.labels)
        p.drawText(t.baseline, t.text);
    p.fillRect(QRect(pic.cursor.x1() - 1, 0, 2, pic.cursor.y2()), Qt::red);
    p.drawImage(pic.timeBox.topLeft(), belt.timeBoxImage);
    p.setFont(belt.fontLarge);
    p.setPen(Qt::white);
    p.drawText(pic.clock.baseline, pic.clock.text);
}

// 4x4 blocks whose mean colour differs by more than a quarter in some channel: what one side
// draws and the other does not. Antialiased edges against whole pixels stay below that.
int differingBlocks(const QImage& a, const QImage& b)
{
    int count = 0;
    for (int by = 0; by + 4 <= a.height(); by += 4)
        for (int bx = 0; bx + 4 <= a.width(); bx += 4) {
            int sum[4] = {};
            for (int y = by; y < by + 4; ++y)
                for (int x = bx; x < bx + 4; ++x) {
                    const QRgb pa = a.pixel(x, y), pb = b.pixel(x, y);
                    sum[0] += qRed(pa) - qRed(pb);
                    sum[1] += qGreen(pa) - qGreen(pb);
                    sum[2] += qBlue(pa) - qBlue(pb);
                    sum[3] += qAlpha(pa) - qAlpha(pb);
                }
            if (std::any_of(sum, sum + 4, [](int s) { return std::abs(s) / 16 > 64; }))
                ++count;
        }
    return count;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenResources();
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const std::string only = argc > 2 ? argv[2] : "";
    const std::string pngFolder = argc > 3 ? argv[3] : "";
    CFLanguage::instance().load("zyn", L"en");
    startTheme(1.0f, programFolder());

    QWidget host;
    host.resize(kWidth, kHeight);
    auto belt = std::make_shared<ExportVideoEditTimebelt>();
    belt->createWindow(&host, 500);

    bool met = true;
    int measured = 0;
    struct View {
        const char* name;
        float zoom;
    } views[] = { { "zoomed in", ExportVideoEditTimebelt::maxZoomFor(kWidth, 1.0f, kClipSeconds) }, { "zoomed out", 1.0f } };
    for (const View& v : views) {
        if (!only.empty() && std::string(v.name).find(only) == std::string::npos)
            continue;
        std::vector<EditBeltFrame> frames;
        std::vector<PlainPicture> pics;
        for (int step = 0; step < kSteps; ++step) {
            frames.push_back(makeFrame(v.zoom, step));
            pics.push_back(precompute(frames.back(), *belt));
        }
        QImage ours(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        QImage plain(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        int differing = 0;
        for (int step = 0; step < kSteps; ++step) {
            belt->paintFrame(ours, frames[std::size_t(step)]);
            paintPlain(plain, pics[std::size_t(step)], *belt);
            differing = std::max(differing, differingBlocks(ours, plain));
        }
        std::vector<double> oursTimes, plainTimes;
        for (int i = 0; i < repetitions; ++i) {
            const std::size_t step = std::size_t(i % kSteps);
            double start = seconds();
            belt->paintFrame(ours, frames[step]);
            oursTimes.push_back(seconds() - start);
            start = seconds();
            paintPlain(plain, pics[step], *belt);
            plainTimes.push_back(seconds() - start);
        }
        const double oursTime = median(oursTimes), plainTime = median(plainTimes);
        const double ratio = oursTime / plainTime;
        const PlainPicture& pic = pics.front();
        const bool held = ratio <= 2.0 && differing == 0;
        met = met && held;
        ++measured;
        if (!pngFolder.empty()) {
            belt->paintFrame(ours, frames.front());
            paintPlain(plain, pic, *belt);
            ours.save(QString::fromStdString(pngFolder + "/belt-" + (v.zoom > 1 ? "in" : "out") + ".png"));
            plain.save(QString::fromStdString(pngFolder + "/plain-" + (v.zoom > 1 ? "in" : "out") + ".png"));
        }
        std::printf("%-11s belt pass %.3f ms, plain QPainter %.3f ms, ratio %.2f (medians of %d passes each, taking turns)%s\n",
            v.name, oursTime * 1e3, plainTime * 1e3, ratio, repetitions, held ? "" : " (target missed)");
        std::printf("            both draw: %zu spans, %zu marks, %zu bars%s, %zu keyframe lines, %zu fade parts, "
                    "%zu seconds ticks, %zu clock labels, the cursor, the time box with \"%s\" (first frame)\n",
            pic.spans.size(), pic.white.size() + pic.lightGreen.size() + pic.red.size(), pic.grey.size() + pic.blue.size(),
            pic.selected ? " + the selected one" : "", pic.keyframes.size(), pic.fades.size(), pic.ticks.size(),
            pic.labels.size(), pic.clock.text.toStdString().c_str());
        std::printf("            4x4 blocks of the two pictures differing by more than a quarter: %d of %d (most in a frame)\n", differing,
            (kWidth / 4) * (kHeight / 4));
    }
    // "At both zooms" only when both ran; one zoom asked for is said as that one.
    if (measured == 2)
        std::printf("target (<= 2x the plain pass at both zooms, the same picture): %s\n", met ? "met" : "not met");
    else if (measured == 1)
        std::printf("target at the one zoom measured (<= 2x the plain pass, the same picture): %s; the other zoom "
                    "was not measured\n",
            met ? "met" : "not met");
    else
        std::printf("no zoom matched \"%s\" (in or out): not met\n", only.c_str());
    belt.reset();
    return met && measured > 0 ? 0 : 1;
}
