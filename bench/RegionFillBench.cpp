// Mosaic and blur fills of a large rectangle on a 1920 x 1080 frame, against the plain OpenCV
// calls that make the same picture (mosaic: area resize then nearest upscale; blur: GaussianBlur
// with the same sigma, or for the largest blur a record may ask the same reduced blur; each
// followed by a masked copy), in the same run, over a noise frame and a detailed picture. Goal:
// within 1.2x. Then the canvas with a full-frame FILL=(BLUR,1000) record: how long a frame takes
// and how long mouse moves wait while pictures arrive (goal: each move within 100 ms).
//
// Usage: RegionFillBench [repetitions, default 30]
#include "../tests/shapes/ShapeTestSupport.h"
#include "BenchSupport.h"

#include "shapes/UIShapeDrawerRectangle.h"
#include "shapes/canvas/UIWidgetImage.h"
#include "ui/render/UID2D.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using bench::seconds;

QImage noiseFrame()
{
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    cv::Mat m(kHeight, kWidth, CV_8UC4, frame.bits(), static_cast<std::size_t>(frame.bytesPerLine()));
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
    return frame;
}

struct Fill {
    const char* name;
    std::int32_t type;
    float effect;
    float x, y, w, h; // the shape's bounds
};

// Ours: the fill step as an exporter runs it per frame (mosaic and blur made again every time).
double ourFill(QImage& frame, const Fill& fill, int repetitions, UIShapeDrawer::BlurWork* work)
{
    UID2D renderer;
    renderer.create(kWidth, kHeight);
    UIShapeDrawerRectangle shape;
    shape.setBounds(fill.x, fill.y, fill.w, fill.h);
    shape.fillType = fill.type;
    shape.effectSize = fill.effect;
    shape.setCanvasGeometry(0, 0, kWidth, kHeight, 1.0f);
    renderer.beginDraw();
    renderer.drawBitmapAt(frame, 0.0f, 0.0f, 1.0f);
    const double start = seconds();
    for (int i = 0; i < repetitions; ++i) {
        frame.setPixel(0, 0, qRgb(i & 0xFF, 0, 0)); // a new picture: nothing is reused
        shape.markStale();
        shape.prepareMosaic(frame.constBits(), kWidth, kHeight, frame.bytesPerLine());
        shape.setFrameSource(frame.constBits(), &frame, kWidth, kHeight);
        shape.drawD2D(renderer, false, false);
    }
    const double spent = seconds() - start;
    renderer.endDraw();
    if (work)
        *work = shape.lastBlur;
    return spent / repetitions;
}

double plainFill(const QImage& frame, const Fill& fill, int repetitions)
{
    const cv::Mat source(kHeight, kWidth, CV_8UC4, const_cast<uchar*>(frame.constBits()),
        static_cast<std::size_t>(frame.bytesPerLine()));
    cv::Mat target = source.clone();
    const cv::Rect region(
        int(fill.x * kWidth), int(fill.y * kHeight), int(fill.w * kWidth), int(fill.h * kHeight));
    const cv::Mat mask(region.height, region.width, CV_8UC1, cv::Scalar(255));
    const UIShapeDrawer::BlurPlan plan = UIShapeDrawer::planBlur(
        fill.effect, QRect(region.x, region.y, region.width, region.height), QSize(kWidth, kHeight));
    const double start = seconds();
    for (int i = 0; i < repetitions; ++i) {
        cv::Mat out;
        if (fill.type == UIShapeDrawer::kFillMosaic) {
            const int b = int(fill.effect);
            cv::Mat small;
            cv::resize(
                source(region), small, cv::Size(region.width / b, region.height / b), 0, 0, cv::INTER_AREA);
            cv::resize(small, out, region.size(), 0, 0, cv::INTER_NEAREST);
        } else if (plan.reduction == 1) {
            cv::GaussianBlur(source(region), out, cv::Size(0, 0), plan.sigma);
        } else {
            // The same bounded work done with plain calls: reduce, blur, enlarge.
            const int r = plan.reduction;
            cv::Mat small;
            cv::Mat blurred;
            cv::resize(source(region), small,
                cv::Size((region.width + r - 1) / r, (region.height + r - 1) / r), 0, 0, cv::INTER_AREA);
            cv::GaussianBlur(small, blurred, cv::Size(0, 0), plan.sigma / r);
            cv::resize(blurred, out, region.size(), 0, 0, cv::INTER_LINEAR);
        }
        cv::Mat place = target(region);
        out.copyTo(place, mask);
    }
    return (seconds() - start) / repetitions;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The canvas showing a full-frame FILL=(BLUR,1000) record while a thread hands it pictures at
// 25 a second: frame times on the render thread and mouse moves on this (the UI) thread.
bool canvasWithTheLargestBlur(const QImage& picture, int seconds_)
{
    QWidget parent;
    parent.resize(1060, 640);
    UIWidgetImage canvas;
    if (!canvas.createAt(&parent, 5, { 0, 0 }, { 0, 0 }, { 0, 960 }, { 0, 540 }))
        return false;
    canvas.keepFrameCopy = true;
    canvas.enableShapeEditing();
    canvas.setTool(0);
    parent.show();
    canvas.nodeRect = { 0, 0, 960, 540 };
    canvas.nodeWidth = 960;
    canvas.nodeHeight = 540;
    canvas.applyRect();
    canvas.addShape(UIShapeDrawer::create(L"TYPE=RECT : BOUND=(0,0,1,1) : FILL=(BLUR,1000)", {}));
    std::atomic<bool> stop { false };
    std::vector<double> frameMs;
    std::thread feeder([&] {
        for (int i = 0; !stop; ++i) {
            const int before = canvas.framesRendered();
            const double start = seconds();
            canvas.setImage(picture.constBits(), kWidth, kHeight, picture.bytesPerLine(), true);
            while (!stop && canvas.framesRendered() == before && seconds() - start < 2.0)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            frameMs.push_back((seconds() - start) * 1e3);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
    });
    std::vector<double> moveMs;
    const double end = seconds() + seconds_;
    for (int i = 0; seconds() < end; ++i) {
        const double start = seconds();
        canvas.onMouseMove(QPoint(100 + i % 700, 100 + i % 300));
        moveMs.push_back((seconds() - start) * 1e3);
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    stop = true;
    feeder.join();
    const double longestMove = moveMs.empty() ? 0.0 : *std::max_element(moveMs.begin(), moveMs.end());
    const double longestFrame = frameMs.empty() ? 0.0 : *std::max_element(frameMs.begin(), frameMs.end());
    std::printf("canvas, full-frame FILL=(BLUR,1000) over 1920 x 1080 at 25 pictures a second for %d s:\n"
                "  %zu frames: median %.1f ms, longest %.1f ms from picture to frame drawn\n"
                "  %zu mouse moves: median %.3f ms, longest %.2f ms, goal 100 ms: %s\n",
        seconds_, frameMs.size(), median(frameMs), longestFrame, moveMs.size(), median(moveMs), longestMove,
        longestMove <= 100.0 ? "met" : "not met");
    canvas.removeAllShapes();
    return longestMove <= 100.0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const Fill fills[] = {
        { "mosaic 10", UIShapeDrawer::kFillMosaic, 10.0f, 0.1f, 0.1f, 0.6f, 0.6f },
        { "blur 10", UIShapeDrawer::kFillBlur, 10.0f, 0.1f, 0.1f, 0.6f, 0.6f },
        { "blur 3", UIShapeDrawer::kFillBlur, 3.0f, 0.1f, 0.1f, 0.6f, 0.6f },
        // The largest blur a record may ask: sigma is held at the region's larger side.
        { "blur 1e9 full frame", UIShapeDrawer::kFillBlur, 1e9f, 0.0f, 0.0f, 1.0f, 1.0f },
    };
    bool met = true;
    struct Picture {
        const char* name;
        QImage frame;
    } pictures[] = { { "noise", noiseFrame() }, { "detailed", shapetest::detailedPicture(kWidth, kHeight) } };
    for (Picture& picture : pictures) {
        for (const Fill& fill : fills) {
            UIShapeDrawer::BlurWork work;
            const double ours = ourFill(picture.frame, fill, repetitions, &work);
            const double plain = plainFill(picture.frame, fill, repetitions);
            const double ratio = ours / plain;
            met = met && ratio <= 1.2;
            std::printf("%-8s %-20s ours %7.2f ms, plain OpenCV %7.2f ms, ratio %.2f (goal 1.20: %s)",
                picture.name, fill.name, ours * 1e3, plain * 1e3, ratio, ratio <= 1.2 ? "met" : "not met");
            if (fill.type == UIShapeDrawer::kFillBlur)
                std::printf("; sigma %.0f over a copy reduced %dx (%d x %d)", work.sigma, work.reduction,
                    work.blurredSize.width(), work.blurredSize.height());
            std::printf("\n");
        }
    }
    met = canvasWithTheLargestBlur(pictures[1].frame, 10) && met;
    std::printf("all goals: %s\n", met ? "met" : "not met");
    return 0;
}
