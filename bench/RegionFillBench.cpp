// Mosaic and blur fills of a large rectangle on a 1920 x 1080 frame, against the plain OpenCV
// calls that make the same picture (mosaic: area resize then nearest upscale; blur: GaussianBlur
// with the same sigma over the same source, reduced first for a wide blur; each followed by a
// masked copy), turn about in the same run, over a noise frame and a detailed picture, medians
// compared. Goal: within 1.2x, and the two pictures alike. Then the canvas with a full-frame FILL=(BLUR,1000) record: how long a frame takes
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
// The largest channel difference between our picture and the plain one inside the region.
constexpr int kSamePicture = 4;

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

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

cv::Rect regionOf(const Fill& fill)
{
    return cv::Rect(int(fill.x * kWidth), int(fill.y * kHeight), int(fill.w * kWidth), int(fill.h * kHeight));
}

// Ours: the fill step as an exporter runs it per frame (mosaic and blur made again every time).
class OurFill
{
public:
    OurFill(QImage& frame, const Fill& fill)
        : m_frame(frame)
    {
        m_renderer.create(kWidth, kHeight);
        m_shape.setBounds(fill.x, fill.y, fill.w, fill.h);
        m_shape.fillType = fill.type;
        m_shape.effectSize = fill.effect;
        m_shape.setCanvasGeometry(0, 0, kWidth, kHeight, 1.0f);
        m_renderer.beginDraw();
        m_renderer.drawBitmapAt(frame, 0.0f, 0.0f, 1.0f);
    }
    ~OurFill() { m_renderer.endDraw(); }
    double step(int i)
    {
        m_frame.setPixel(0, 0, qRgb(i & 0xFF, 0, 0)); // a new picture: nothing is reused
        const double start = seconds();
        m_shape.markStale();
        m_shape.prepareMosaic(m_frame.constBits(), kWidth, kHeight, m_frame.bytesPerLine());
        m_shape.setFrameSource(m_frame.constBits(), &m_frame, kWidth, kHeight);
        m_shape.drawD2D(m_renderer, false, false);
        return seconds() - start;
    }
    const QImage& picture() const { return m_renderer.pixels(); }
    const UIShapeDrawer::BlurWork& work() const { return m_shape.lastBlur; }

private:
    QImage& m_frame;
    UID2D m_renderer;
    UIShapeDrawerRectangle m_shape;
};

// Plain OpenCV calls making the same picture: mosaic blocks on the picture's grid (area
// reduction of the whole blocks under the region, nearest enlargement); the blur over the same
// source as ours (the region widened by 3 sigma of real picture, reduced by whole blocks for a
// wide blur), then enlarged; each followed by a masked copy.
class PlainFill
{
public:
    PlainFill(const QImage& frame, const Fill& fill)
        : m_source(kHeight, kWidth, CV_8UC4, const_cast<uchar*>(frame.constBits()),
            static_cast<std::size_t>(frame.bytesPerLine()))
        , m_fill(fill)
        , m_region(regionOf(fill))
        , m_mask(m_region.height, m_region.width, CV_8UC1, cv::Scalar(255))
        , m_plan(UIShapeDrawer::planBlur(fill.effect, QRect(m_region.x, m_region.y, m_region.width, m_region.height),
              QSize(kWidth, kHeight)))
    {
        m_target = m_source.clone();
    }
    double step()
    {
        const double start = seconds();
        cv::Mat out;
        if (m_fill.type == UIShapeDrawer::kFillMosaic) {
            const int b = int(m_fill.effect);
            const int x0 = m_region.x / b * b;
            const int y0 = m_region.y / b * b;
            const int x1 = std::min(kWidth, (m_region.x + m_region.width + b - 1) / b * b);
            const int y1 = std::min(kHeight, (m_region.y + m_region.height + b - 1) / b * b);
            cv::Mat small;
            cv::Mat blocks;
            cv::resize(m_source(cv::Rect(x0, y0, x1 - x0, y1 - y0)), small,
                cv::Size((x1 - x0) / b, (y1 - y0) / b), 0, 0, cv::INTER_AREA);
            cv::resize(small, blocks, cv::Size(x1 - x0, y1 - y0), 0, 0, cv::INTER_NEAREST);
            out = blocks(m_region - cv::Point(x0, y0));
        } else {
            const QRect& q = m_plan.reducedSource;
            const cv::Rect s(q.x(), q.y(), q.width(), q.height());
            cv::Mat blurred;
            if (m_plan.reduction == 1) {
                cv::GaussianBlur(
                    m_source(s), blurred, cv::Size(0, 0), m_plan.sigma, m_plan.sigma, cv::BORDER_REFLECT_101);
            } else {
                const int r = m_plan.reduction;
                const cv::Size reducedSize((s.width + r - 1) / r, (s.height + r - 1) / r);
                cv::Mat small;
                cv::Mat smallBlurred;
                cv::resize(m_source(s), small, reducedSize, 0, 0, cv::INTER_AREA);
                cv::GaussianBlur(small, smallBlurred, cv::Size(0, 0), m_plan.sigma * reducedSize.width / s.width,
                    m_plan.sigma * reducedSize.height / s.height, cv::BORDER_REFLECT_101);
                cv::resize(smallBlurred, blurred, s.size(), 0, 0, cv::INTER_LINEAR);
            }
            out = blurred(m_region - s.tl());
        }
        cv::Mat place = m_target(m_region);
        out.copyTo(place, m_mask);
        return seconds() - start;
    }
    const cv::Mat& picture() const { return m_target; }
    cv::Rect region() const { return m_region; }

private:
    cv::Mat m_source;
    Fill m_fill;
    cv::Rect m_region;
    cv::Mat m_mask;
    UIShapeDrawer::BlurPlan m_plan;
    cv::Mat m_target;
};

// The largest difference of a colour channel between the two pictures inside the region.
int worstDifference(const QImage& ours, const cv::Mat& plain, cv::Rect region)
{
    int worst = 0;
    for (int y = region.y; y < region.y + region.height; ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(ours.constScanLine(y));
        const auto* b = plain.ptr<cv::Vec4b>(y);
        for (int x = region.x; x < region.x + region.width; ++x)
            worst = std::max({ worst, std::abs(qBlue(a[x]) - b[x][0]), std::abs(qGreen(a[x]) - b[x][1]),
                std::abs(qRed(a[x]) - b[x][2]) });
    }
    return worst;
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
            // Turn about, so that both meet the same load; the median of each.
            OurFill ours(picture.frame, fill);
            PlainFill plain(picture.frame, fill);
            std::vector<double> oursTimes;
            std::vector<double> plainTimes;
            for (int i = 0; i < repetitions; ++i) {
                oursTimes.push_back(ours.step(i));
                plainTimes.push_back(plain.step());
            }
            const double o = median(oursTimes);
            const double p = median(plainTimes);
            const double ratio = o / p;
            const int worst = worstDifference(ours.picture(), plain.picture(), plain.region());
            const bool goal = ratio <= 1.2 && worst <= kSamePicture;
            met = met && goal;
            std::printf("%-8s %-20s ours %7.2f ms, plain OpenCV %7.2f ms, ratio %.2f, pictures differ by %d "
                        "(goal 1.20 and %d: %s)",
                picture.name, fill.name, o * 1e3, p * 1e3, ratio, worst, kSamePicture, goal ? "met" : "not met");
            if (fill.type == UIShapeDrawer::kFillBlur) {
                const UIShapeDrawer::BlurWork& work = ours.work();
                std::printf("; sigma %.0f over a copy reduced %dx (%d x %d)%s", work.sigma, work.reduction,
                    work.blurredSize.width(), work.blurredSize.height(), work.direct ? "" : ", general path");
            }
            std::printf("\n");
        }
    }
    met = canvasWithTheLargestBlur(pictures[1].frame, 10) && met;
    std::printf("all goals: %s\n", met ? "met" : "not met");
    return 0;
}
