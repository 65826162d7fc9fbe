// The super-resolution magnifier (ESPCN x2 over a 400 x 300 region of a 1920 x 1080 frame, drawn
// into the enlarged view) against OpenCV's own DnnSuperResImpl::upsample of the same region with
// the same model file and the same threads, turn about in the same run: what the magnifier adds
// to the network (goal: medians within 1.1x, with the network run in every timed drawing and the
// same picture as OpenCV's). Then 100 repaints of a paused picture, which must
// run the network once, and the canvas's way: the drawing hands the run to the worker and does
// not wait.
//
// Usage: MagnifierBench [repetitions, default 10]
#include "BenchSupport.h"

#include "platform/KnownFolders.h"
#include "shapes/UIShapeDrawerRectangle.h"
#include "shapes/UIShapeSuperRes.h"
#include "ui/render/UID2D.h"

#include <QGuiApplication>
#include <QImage>

#include <opencv2/core/utility.hpp>
#include <opencv2/dnn_superres.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <vector>

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
const cv::Rect kRegion(760, 390, 400, 300);

using bench::seconds;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Smooth shapes with edges, so the network sees picture-like content.
QImage detailedFrame()
{
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    cv::Mat m(kHeight, kWidth, CV_8UC4, frame.bits(), static_cast<std::size_t>(frame.bytesPerLine()));
    m.setTo(cv::Scalar(90, 120, 150, 255));
    cv::RNG rng(7);
    for (int i = 0; i < 400; ++i)
        cv::circle(m, cv::Point(rng.uniform(0, kWidth), rng.uniform(0, kHeight)), rng.uniform(4, 60),
            cv::Scalar(rng.uniform(0, 255), rng.uniform(0, 255), rng.uniform(0, 255), 255), rng.uniform(1, 4),
            cv::LINE_AA);
    return frame;
}

struct Magnifier {
    UID2D renderer;
    UIShapeDrawerRectangle shape;

    explicit Magnifier(ShapeSuperResModels& models)
    {
        renderer.create(kWidth, kHeight);
        shape.superResModels = &models;
        shape.setBounds(static_cast<float>(kRegion.x) / kWidth, static_cast<float>(kRegion.y) / kHeight,
            static_cast<float>(kRegion.width) / kWidth, static_cast<float>(kRegion.height) / kHeight);
        shape.fillType = UIShapeDrawer::kFillMagnifier;
        shape.magnifierScale = 2.0f;
        shape.magnifierAlgorithm = 2;
        shape.setCanvasGeometry(0, 0, kWidth, kHeight, 1.0f);
    }

    void draw(const QImage& frame)
    {
        // Only the magnifier: the picture under it is the canvas's drawing, not the fill's.
        renderer.beginDraw();
        shape.setFrameSource(frame.constBits(), &frame, kWidth, kHeight);
        shape.drawD2D(renderer, false, false);
        renderer.endDraw();
    }
};

} // namespace

int main(int argc, char** argv)
{
    bench::useOffscreenResources();
    QGuiApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QImage frame = detailedFrame();
    ShapeSuperResModels models(platform::joinPath(platform::dataFolder(), L"superres"));
    if (!models.available("ESPCN", 2)) {
        std::printf("ESPCN_x2.pb not found in the data folder\n");
        return 1;
    }

    // Ours: every repetition a new picture (one pixel in the region changes), so the network runs.
    // Plain: OpenCV's network object on the same region, converted as the magnifier converts it.
    // The two alternate, so a machine's changing load falls on both alike.
    Magnifier magnifier(models);
    magnifier.draw(frame); // warm-up
    cv::dnn_superres::DnnSuperResImpl network;
    network.readModel(QString::fromStdWString(platform::joinPath(platform::dataFolder(), L"superres/ESPCN_x2.pb"))
                          .toStdString());
    network.setModel("espcn", 2);
    const cv::Mat source(kHeight, kWidth, CV_8UC4, frame.bits(), static_cast<std::size_t>(frame.bytesPerLine()));
    cv::Mat bgr;
    cv::Mat enlarged;
    cv::cvtColor(source(kRegion), bgr, cv::COLOR_BGRA2BGR);
    network.upsample(bgr, enlarged); // warm-up
    std::vector<double> oursTimes;
    std::vector<double> plainTimes;
    // Each timed drawing must run the network once: a drawing that reused a result or skipped the
    // network would be timed for work it did not do.
    int unrun = 0;
    auto runOurs = [&](int i) {
        frame.setPixel(kRegion.x + 1, kRegion.y + 1, qRgb(i & 0xFF, 0, 0));
        const std::uint64_t runsBefore = models.runs();
        const double start = seconds();
        magnifier.draw(frame);
        oursTimes.push_back(seconds() - start);
        unrun += models.runs() != runsBefore + 1;
    };
    auto runPlain = [&] {
        const double start = seconds();
        cv::cvtColor(source(kRegion), bgr, cv::COLOR_BGRA2BGR);
        network.upsample(bgr, enlarged);
        plainTimes.push_back(seconds() - start);
    };
    // Each goes first every other time: neither always finds the other's caches.
    for (int i = 0; i < repetitions; ++i) {
        if (i % 2 == 0) {
            runOurs(i);
            runPlain();
        } else {
            runPlain();
            runOurs(i);
        }
    }
    // Medians: a burst of load on the shared machine moves one run, not the figure.
    const double ours = median(oursTimes);
    const double plain = median(plainTimes);
    const double ratio = ours / plain;
    // The same picture: the enlarged view lands 1:1 in the region's bounds scaled about its centre;
    // compared inside, away from the outline's stroke, against OpenCV's result of the last run.
    const QImage& drawn = magnifier.renderer.pixels();
    const cv::Rect view(kRegion.x - kRegion.width / 2, kRegion.y - kRegion.height / 2, 2 * kRegion.width,
        2 * kRegion.height);
    double difference = 0.0;
    long samples = 0;
    for (int y = 8; y < view.height - 8; ++y)
        for (int x = 8; x < view.width - 8; ++x) {
            const QRgb p = drawn.pixel(view.x + x, view.y + y);
            const cv::Vec3b q = enlarged.at<cv::Vec3b>(y, x);
            difference += std::abs(qBlue(p) - q[0]) + std::abs(qGreen(p) - q[1]) + std::abs(qRed(p) - q[2]);
            samples += 3;
        }
    const double meanDifference = samples ? difference / double(samples) : 255.0;
    const bool samePicture = meanDifference <= 0.5; // a plain bilinear enlargement is about 1 level off
    std::printf("magnifier ESPCN x2 of a %d x %d region: %.1f ms; OpenCV DnnSuperResImpl::upsample %.1f ms "
                "(%d threads each); ratio %.2f, goal 1.10; network runs in %d of %d timed drawings; "
                "mean difference from OpenCV's picture %.2f levels (goal 0.5): %s\n",
        kRegion.width, kRegion.height, ours * 1e3, plain * 1e3, cv::getNumThreads(), ratio,
        repetitions - unrun, repetitions, meanDifference,
        ratio <= 1.10 && unrun == 0 && samePicture ? "met" : "not met");

    // A paused picture: 100 repaints, one network run.
    const std::uint64_t before = models.runs();
    Magnifier paused(models);
    double start = seconds();
    paused.draw(frame);
    const double first = seconds() - start;
    start = seconds();
    for (int i = 1; i < 100; ++i)
        paused.draw(frame);
    const double rest = (seconds() - start) / 99.0;
    const std::uint64_t runs = models.runs() - before;
    std::printf("100 repaints of a paused picture: %llu network run(s); first repaint %.1f ms, the others "
                "%.2f ms each (the view drawn, the last result reused)\n",
        static_cast<unsigned long long>(runs), first * 1e3, rest * 1e3);

    // The canvas's way: each drawing of a new picture hands the run to the worker and draws the
    // interpolated region meanwhile.
    Magnifier background(models);
    background.shape.backgroundFills = true;
    double longest = 0.0;
    start = seconds();
    for (int i = 0; i < repetitions; ++i) {
        frame.setPixel(kRegion.x + 2, kRegion.y + 2, qRgb(0, i & 0xFF, 0));
        const double drawStart = seconds();
        background.draw(frame);
        longest = std::max(longest, seconds() - drawStart);
    }
    const double drawing = (seconds() - start) / repetitions;
    // Until the worker is idle, so the models outlive its last run.
    std::promise<void> idle;
    models.worker().post([&idle] { idle.set_value(); });
    idle.get_future().wait();
    std::printf(
        "with the network on the worker: %.2f ms a drawing, longest %.2f ms (network %.1f ms beside it)\n",
        drawing * 1e3, longest * 1e3, ours * 1e3);
    return runs == 1 && unrun == 0 && samePicture ? 0 : 1;
}
