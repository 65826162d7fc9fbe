// Mosaic and blur fills of a large rectangle on a 1920 x 1080 frame, against the plain OpenCV
// calls that make the same picture (mosaic: area resize then nearest upscale; blur: GaussianBlur
// with the same sigma; each followed by a masked copy), in the same run. Goal: within 1.2x.
//
// Usage: RegionFillBench [repetitions, default 30]
#include "BenchSupport.h"

#include "shapes/UIShapeDrawerRectangle.h"
#include "ui/render/UID2D.h"

#include <QGuiApplication>
#include <QImage>

#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>

namespace
{

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

using bench::seconds;

QImage detailedFrame()
{
    QImage frame(kWidth, kHeight, QImage::Format_RGB32);
    cv::Mat m(kHeight, kWidth, CV_8UC4, frame.bits(), static_cast<std::size_t>(frame.bytesPerLine()));
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(255));
    return frame;
}

// Ours: the fill step as an exporter runs it per frame (the mosaic recomputed every time).
double ourFill(const QImage& frame, std::int32_t fill, int repetitions)
{
    UID2D renderer;
    renderer.create(kWidth, kHeight);
    UIShapeDrawerRectangle shape;
    shape.setBounds(0.1f, 0.1f, 0.6f, 0.6f);
    shape.fillType = fill;
    shape.effectSize = 10.0f;
    shape.setCanvasGeometry(0, 0, kWidth, kHeight, 1.0f);
    renderer.beginDraw();
    renderer.drawBitmapAt(frame, 0.0f, 0.0f, 1.0f);
    const double start = seconds();
    for (int i = 0; i < repetitions; ++i) {
        shape.markStale();
        shape.prepareMosaic(frame.constBits(), kWidth, kHeight, frame.bytesPerLine());
        shape.setFrameSource(frame.constBits(), &frame, kWidth, kHeight);
        shape.drawD2D(renderer, false, false);
    }
    const double spent = seconds() - start;
    renderer.endDraw();
    return spent / repetitions;
}

double plainFill(const QImage& frame, std::int32_t fill, int repetitions)
{
    const cv::Mat source(kHeight, kWidth, CV_8UC4, const_cast<uchar*>(frame.constBits()),
        static_cast<std::size_t>(frame.bytesPerLine()));
    cv::Mat target = source.clone();
    const cv::Rect region(192, 108, 1152, 648);
    const cv::Mat mask(region.height, region.width, CV_8UC1, cv::Scalar(255));
    const double start = seconds();
    for (int i = 0; i < repetitions; ++i) {
        cv::Mat out;
        if (fill == UIShapeDrawer::kFillMosaic) {
            cv::Mat small;
            cv::resize(
                source(region), small, cv::Size(region.width / 10, region.height / 10), 0, 0, cv::INTER_AREA);
            cv::resize(small, out, region.size(), 0, 0, cv::INTER_NEAREST);
        } else {
            cv::GaussianBlur(source(region), out, cv::Size(0, 0), 10.0);
        }
        cv::Mat place = target(region);
        out.copyTo(place, mask);
    }
    return (seconds() - start) / repetitions;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    const QImage frame = detailedFrame();
    for (std::int32_t fill : { UIShapeDrawer::kFillMosaic, UIShapeDrawer::kFillBlur }) {
        const double ours = ourFill(frame, fill, repetitions);
        const double plain = plainFill(frame, fill, repetitions);
        std::printf("%-6s fill: %.2f ms, plain OpenCV %.2f ms, ratio %.2f\n",
            fill == UIShapeDrawer::kFillMosaic ? "mosaic" : "blur", ours * 1e3, plain * 1e3, ours / plain);
    }
    return 0;
}
