#include "events/MTEventSearchEngineMotionDetection.h"
#include "shapes/UIShapeDrawer.h"
#include "support/SearchResultRows.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <random>
#include <vector>

namespace
{

struct Box {
    int x, y, w, h;
    std::uint8_t b, g, r; // bytes 0, 1, 2 of each pixel
};

// A B, G, R, X picture of one grey value with boxes painted on it.
std::vector<std::uint8_t> picture(int width, int height, std::uint8_t grey, const std::vector<Box>& boxes = {})
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = pixels[i + 1] = pixels[i + 2] = grey;
        pixels[i + 3] = 255;
    }
    for (const Box& box : boxes)
        for (int y = std::max(0, box.y); y < std::min(height, box.y + box.h); ++y)
            for (int x = std::max(0, box.x); x < std::min(width, box.x + box.w); ++x) {
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
                p[0] = box.b;
                p[1] = box.g;
                p[2] = box.r;
            }
    return pixels;
}

Box greyBox(int x, int y, int w, int h, std::uint8_t v)
{
    return { x, y, w, h, v, v, v };
}

class Detection : public MTEventSearchEngineMotionDetection
{
public:
    using MTEventSearchEngineMotionDetection::beginResults;
};

// A 320 x 240 picture analysed at 160 x 120: region 0 the left half, region 1 the right half.
class MotionDetectionTest : public ::testing::Test
{
protected:
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override
    {
        session = MTEventSearchSession::create();
        session->channel = 4;
        addRect(0.0f, 0.0f, 0.5f, 1.0f);
        addRect(0.5f, 0.0f, 0.5f, 1.0f);
        engine.prepareOffline(session, MTEventSearchEngine::kModeSearch);
        engine.results().clear();
    }
    MTEventSearchROI* addRect(float x, float y, float w, float h, std::int32_t type = UIShapeDrawer::kTypeRect)
    {
        auto shape = UIShapeDrawer::createOfType(type);
        shape->x = x;
        shape->y = y;
        shape->w = w;
        shape->h = h;
        return session->findOrAddRoi(shape, true);
    }
    void feed(std::int64_t t, const std::vector<Box>& boxes = {}, std::uint8_t grey = 100)
    {
        const auto pixels = picture(kWidth, kHeight, grey, boxes);
        engine.analysePicture(pixels.data(), kWidth, kHeight, t);
    }
    std::vector<MTEventSearchData> results() const { return zyntest::searchRows(engine.results()); }

    std::shared_ptr<MTEventSearchSession> session;
    Detection engine;
};

// A 40 x 40 box (400 pixels at half size) in the left region at the given seconds, a still
// picture at every other second from 0 to `last`.
TEST_F(MotionDetectionTest, HitsJoinIntoResultsWithinTheInterval)
{
    struct Case {
        const char* name;
        std::vector<std::int64_t> boxAt;
        std::int64_t last;
        int interval;
        std::vector<std::pair<std::int64_t, std::int32_t>> want; // start, duration
    };
    const Case cases[] = {
        { "three seconds", { 10, 11, 12 }, 15, 2, { { 10, 2 } } },
        { "2 s apart, interval 2", { 10, 12 }, 15, 2, { { 10, 2 } } },
        { "3 s apart, interval 2", { 10, 13 }, 15, 2, { { 10, 0 }, { 13, 0 } } },
        { "interval 1 splits a 2 s gap", { 10, 12 }, 15, 1, { { 10, 0 }, { 12, 0 } } },
        { "first picture never hits", { 0 }, 0, 2, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        session->region(0)->interval = c.interval;
        for (std::int64_t t = 0; t <= c.last; ++t) {
            const bool box = std::find(c.boxAt.begin(), c.boxAt.end(), t) != c.boxAt.end();
            feed(t, box ? std::vector<Box> { greyBox(40, 100, 40, 40, 255) } : std::vector<Box> {});
        }
        const auto got = results();
        ASSERT_EQ(got.size(), c.want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].channel, 4);
            EXPECT_EQ(got[i].region, 0);
            EXPECT_EQ(got[i].start, c.want[i].first);
            EXPECT_EQ(got[i].duration, c.want[i].second);
            EXPECT_EQ(got[i].minimum, 400);
        }
    }
}

TEST_F(MotionDetectionTest, ResultKeepsMinimumMaximumAndPeak)
{
    session->region(0)->threshold = 50;
    for (std::int64_t t = 0; t < 10; ++t)
        feed(t);
    feed(10, { greyBox(40, 100, 20, 20, 255) }); // 100 changed pixels
    feed(11, { greyBox(40, 100, 40, 40, 255) }); // 400
    feed(12, { greyBox(40, 100, 30, 30, 255) }); // 225
    const auto got = results();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].duration, 2);
    EXPECT_EQ(got[0].minimum, 100);
    EXPECT_EQ(got[0].maximum, 400);
    EXPECT_EQ(got[0].peakOffset, 1);
    EXPECT_EQ(session->region(0)->count, 225);
    EXPECT_EQ(session->region(1)->count, 0);
    EXPECT_EQ(engine.takeResultState(), MTEventSearchEngine::kResultsChanged);
    EXPECT_EQ(engine.takeResultState(), MTEventSearchEngine::kResultsQuiet);
}

// The smallest and largest counts of a result wherever they come in it: first, in the middle
// or last.
TEST_F(MotionDetectionTest, MinimumAndMaximumInAnyOrder)
{
    struct Case {
        std::vector<int> sides; // box side per second; the count is side * side / 4
        std::int32_t minimum, maximum, peak;
    };
    const Case cases[] = {
        { { 20, 40, 30 }, 100, 400, 1 },
        { { 40, 20, 30 }, 100, 400, 0 },
        { { 30, 40, 20 }, 100, 400, 1 },
        { { 30, 20, 40 }, 100, 400, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sides[0] << "," << c.sides[1] << "," << c.sides[2]);
        SetUp();
        session->region(0)->threshold = 50;
        for (std::int64_t t = 0; t < 10; ++t)
            feed(t);
        for (std::size_t i = 0; i < c.sides.size(); ++i)
            feed(10 + std::int64_t(i), { greyBox(40, 100, c.sides[i], c.sides[i], 255) });
        const auto got = results();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].minimum, c.minimum);
        EXPECT_EQ(got[0].maximum, c.maximum);
        EXPECT_EQ(got[0].peakOffset, c.peak);
    }
}

// The users' thresholds rely on these numbers: a change must exceed 70 grey levels, and the
// background follows a lasting change by 1 % per picture.
TEST_F(MotionDetectionTest, DifferenceThresholdIsSeventyGreyLevels)
{
    struct Case {
        std::uint8_t boxGrey;
        bool hit;
    };
    // The background takes 1 % of the new picture before the difference: 100 + 0.72 rounds to 101.
    for (const Case& c : { Case { 160, false }, Case { 171, false }, Case { 172, true }, Case { 250, true } }) {
        SCOPED_TRACE(int(c.boxGrey));
        SetUp();
        feed(0);
        feed(1, { greyBox(40, 100, 40, 40, c.boxGrey) });
        EXPECT_EQ(session->region(0)->count, c.hit ? 400 : 0);
    }
}

// Also where regions overlap: the background there follows by 1 % all the same.
TEST_F(MotionDetectionTest, BackgroundFollowsALastingChangeByOnePercent)
{
    addRect(0.1f, 0.3f, 0.6f, 0.4f); // across both halves, around the box
    session->region(0)->interval = 1;
    session->region(2)->interval = 1;
    feed(0);
    // +80 from second 1 on: the difference falls to 70 after twelve pictures.
    for (std::int64_t t = 1; t <= 30; ++t)
        feed(t, { greyBox(40, 100, 40, 40, 180) });
    const auto got = results();
    ASSERT_EQ(got.size(), 2u);
    for (const MTEventSearchData& result : got) {
        SCOPED_TRACE(result.region);
        EXPECT_EQ(result.start, 1);
        EXPECT_EQ(result.duration, 11);
    }
    EXPECT_EQ(got[0].region + got[1].region, 2);
}

// The grey value takes the picture's bytes as R, G, B (conversion code 11 on B, G, R, X): a full
// byte 0 weighs 0.299, a full byte 2 only 0.114.
TEST_F(MotionDetectionTest, GreyWeighsTheBytesAsTheyStand)
{
    struct Case {
        Box box;
        bool hit;
    };
    const Case cases[] = { { { 40, 100, 40, 40, 255, 0, 0 }, true }, { { 40, 100, 40, 40, 0, 0, 255 }, false },
        { { 40, 100, 40, 40, 0, 255, 0 }, true } };
    for (const Case& c : cases) {
        SetUp();
        feed(0, {}, 0);
        feed(1, { c.box }, 0);
        EXPECT_EQ(session->region(0)->count > 0, c.hit) << int(c.box.b) << "," << int(c.box.g) << "," << int(c.box.r);
    }
}

TEST_F(MotionDetectionTest, ThresholdZeroHitsEveryPictureAfterTheFirst)
{
    session->region(1)->threshold = 0;
    for (std::int64_t t = 0; t <= 5; ++t)
        feed(t);
    const auto got = results();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].region, 1);
    EXPECT_EQ(got[0].start, 1);
    EXPECT_EQ(got[0].duration, 4);
}

TEST_F(MotionDetectionTest, EarlierTimeAndNewRunStartNewResults)
{
    session->region(0)->interval = 5;
    feed(0);
    feed(10, { greyBox(40, 100, 40, 40, 255) });
    feed(11);
    feed(8, { greyBox(40, 100, 40, 40, 255) }); // before the open result's end
    ASSERT_EQ(results().size(), 2u);
    EXPECT_EQ(results()[1].start, 8);

    engine.beginResults();
    EXPECT_TRUE(results().empty());
    feed(9, { greyBox(40, 100, 40, 40, 255) }); // would extend the old result
    ASSERT_EQ(results().size(), 1u);
    EXPECT_EQ(results()[0].start, 9);
}

TEST_F(MotionDetectionTest, PreviewCountsWithoutRecording)
{
    engine.prepareOffline(session, MTEventSearchEngine::kModePreview);
    feed(0);
    feed(1, { greyBox(200, 100, 40, 40, 255) });
    EXPECT_EQ(session->region(1)->count, 400);
    EXPECT_TRUE(results().empty());
}

TEST_F(MotionDetectionTest, RegionsAreCountedOnlyInsideThePicture)
{
    session->regions.clear();
    addRect(-0.25f, 0.0f, 0.5f, 1.0f);             // reaches past the left edge
    addRect(1.5f, 0.0f, 0.3f, 0.3f);               // wholly outside
    addRect(0.2f, 0.2f, 0.0f, 0.0f);               // no area
    addRect(0.0f, 0.0f, 1.0f, 1.0f, UIShapeDrawer::kTypeOval);
    engine.prepareOffline(session, MTEventSearchEngine::kModePreview);
    feed(0, {}, 0);
    // Inside the visible quarter, and just right of it.
    feed(1, { greyBox(0, 0, 80, 240, 255), greyBox(80, 0, 40, 240, 255) }, 0);
    EXPECT_EQ(session->region(0)->count, 40 * 120);
    EXPECT_EQ(engine.regionRect(0), cv::Rect(0, 0, 40, 120));
    EXPECT_EQ(session->region(1)->count, 0);
    EXPECT_EQ(session->region(2)->count, 0);
    feed(2, {}, 255);
    const double ellipse = 3.14159265 / 4 * 160 * 120;
    EXPECT_NEAR(session->region(3)->count, ellipse, ellipse * 0.02);
}

TEST_F(MotionDetectionTest, ShrinkSetsTheAnalysisSize)
{
    struct Case {
        float shrink;
        int width, height, wantWidth, wantHeight;
    };
    for (const Case& c : { Case { 0.1f, 1920, 1080, 192, 108 }, Case { 0.5f, 320, 240, 160, 120 },
             Case { 0.1f, 4, 4, 1, 1 } }) {
        session->shrink = c.shrink;
        engine.prepareOffline(session, MTEventSearchEngine::kModeSearch);
        const auto pixels = picture(c.width, c.height, 10);
        engine.analysePicture(pixels.data(), c.width, c.height, 0);
        engine.analysePicture(pixels.data(), c.width, c.height, 1);
        EXPECT_EQ(engine.scaledWidth(), c.wantWidth);
        EXPECT_EQ(engine.scaledHeight(), c.wantHeight);
    }
}

TEST_F(MotionDetectionTest, SizeChangeRestartsTheBackground)
{
    feed(0);
    feed(1, { greyBox(40, 100, 40, 40, 255) });
    ASSERT_EQ(results().size(), 1u);
    // A new size: its first picture only builds the background.
    const auto big = picture(640, 480, 30, { greyBox(80, 200, 80, 80, 255) });
    engine.analysePicture(big.data(), 640, 480, 2);
    EXPECT_EQ(results().size(), 1u);
    EXPECT_EQ(engine.scaledWidth(), 320);
    // Then the regions lie over the new size: a mover in the right half counts there, in full.
    engine.analysePicture(big.data(), 640, 480, 3);
    const auto moved = picture(640, 480, 30, { greyBox(80, 200, 80, 80, 255), greyBox(400, 200, 80, 80, 255) });
    engine.analysePicture(moved.data(), 640, 480, 4);
    const auto got = results();
    ASSERT_EQ(got.size(), 2u);
    const MTEventSearchData& hit = got[0].start == 4 ? got[0] : got[1];
    EXPECT_EQ(hit.region, 1);
    EXPECT_EQ(hit.start, 4);
    EXPECT_EQ(hit.minimum, 40 * 40);
    EXPECT_EQ(hit.maximum, 40 * 40);
}

// The half-size grey of a run equals the range table followed by the linear resize at one half,
// for every luma value, with and without the range expansion and for widths that end between
// whole vectors.
TEST(MotionDetectionKernels, HalfSizeGreyEqualsTableThenLinearResize)
{
    cv::Mat table(1, 256, CV_8UC1);
    for (int v = 0; v < 256; ++v)
        table.at<std::uint8_t>(v) = cv::saturate_cast<std::uint8_t>((v - 16) * 255.0 / 219.0);
    std::mt19937 random(7);
    for (const int width : { 2, 32, 74, 640 })
        for (const bool videoRange : { false, true }) {
            SCOPED_TRACE(std::to_string(width) + (videoRange ? " video range" : " full range"));
            cv::Mat luma(24, width, CV_8UC1);
            for (int y = 0; y < luma.rows; ++y)
                for (int x = 0; x < width; ++x)
                    luma.at<std::uint8_t>(y, x) = static_cast<std::uint8_t>(random() & 0xFF);
            cv::Mat full, want;
            if (videoRange)
                cv::LUT(luma, table, full);
            else
                full = luma;
            cv::resize(full, want, cv::Size(width / 2, luma.rows / 2), 0, 0, cv::INTER_LINEAR);
            cv::Mat got(want.size(), CV_8UC1, cv::Scalar(0));
            for (int y = 0; y < got.rows; ++y)
                MTEventSearchEngineMotionDetection::halveLumaRow(
                    luma.ptr(2 * y), luma.ptr(2 * y + 1), videoRange, got.ptr(y), got.cols);
            EXPECT_EQ(cv::norm(got, want, cv::NORM_INF), 0.0);
        }
}

// Changed pixels of a row equal the background rounded by convertScaleAbs, the absolute
// difference, the threshold at 70 and the masked count; backgrounds at half steps and differences
// of 70 and 71 included.
TEST(MotionDetectionKernels, ChangedPixelsEqualThresholdedDifferenceInTheMask)
{
    std::mt19937 random(3);
    for (const int width : { 1, 16, 45, 300 }) {
        SCOPED_TRACE(width);
        cv::Mat grey(1, width, CV_8UC1), background(1, width, CV_32FC1), mask(1, width, CV_8UC1);
        for (int x = 0; x < width; ++x) {
            const int g = static_cast<int>(random() % 256);
            grey.at<std::uint8_t>(x) = static_cast<std::uint8_t>(g);
            float b = static_cast<float>(random() % 25600) / 100.0f;
            if (x % 3 == 0) // near the threshold, halves rounding either way
                b = std::clamp(static_cast<float>(g + (x % 2 ? 70 : -71)) + (x % 4 ? 0.5f : 0.0f), 0.0f, 255.0f);
            background.at<float>(x) = b;
            mask.at<std::uint8_t>(x) = random() % 4 ? 255 : 0;
        }
        cv::Mat picture, difference, masked;
        cv::convertScaleAbs(background, picture, 1.0, 0.0);
        cv::absdiff(grey, picture, difference);
        cv::threshold(difference, difference, MTEventSearchEngineMotionDetection::kDifferenceThreshold, 255,
            cv::THRESH_BINARY);
        cv::bitwise_and(difference, difference, masked, mask);
        const int want = cv::countNonZero(masked);
        EXPECT_EQ(MTEventSearchEngineMotionDetection::countChangedRow(
                      grey.ptr(), background.ptr<float>(), mask.ptr(), width),
            want);
        if (width == 300) {
            EXPECT_GT(want, 20); // the case means something
        }
    }
}

// A grey picture from the luma plane finds what the same picture in colour finds, pixel for
// pixel: full range as it stands, video range once expanded.
TEST_F(MotionDetectionTest, LumaPictureCountsAsTheColourPicture)
{
    // Full-range grey values and video-range values that expand to them.
    const std::pair<std::uint8_t, std::uint8_t> greys[] = { { 0, 16 }, { 100, 103 }, { 255, 235 } };
    for (const bool videoRange : { false, true }) {
        SCOPED_TRACE(videoRange);
        Detection colour, luma;
        session->regions.clear();
        addRect(0.0f, 0.0f, 0.5f, 1.0f);
        addRect(0.25f, 0.25f, 0.5f, 0.5f); // overlaps the first
        addRect(0.6f, 0.1f, 0.3f, 0.3f, UIShapeDrawer::kTypeOval);
        for (auto* engine : { &colour, &luma })
            engine->prepareOffline(session, MTEventSearchEngine::kModePreview);
        for (std::int64_t t = 0; t < 6; ++t) {
            const auto& [background, backgroundLuma] = greys[t % 2];
            const auto& [box, boxLuma] = greys[2 - t % 2];
            const int x = 30 + 40 * static_cast<int>(t);
            const auto pixels = picture(kWidth, kHeight, background, { greyBox(x, 50 + 10 * int(t), 60, 70, box) });
            std::vector<std::uint8_t> plane(static_cast<std::size_t>(kWidth + 8) * kHeight, 77); // padded rows
            for (int y = 0; y < kHeight; ++y)
                for (int i = 0; i < kWidth; ++i) {
                    const std::uint8_t v = pixels[(static_cast<std::size_t>(y) * kWidth + i) * 4];
                    plane[static_cast<std::size_t>(y) * (kWidth + 8) + i]
                        = !videoRange ? v : v == background ? backgroundLuma : boxLuma;
                }
            colour.analysePicture(pixels.data(), kWidth, kHeight, t);
            std::vector<int> want;
            for (int r = 0; r < 3; ++r)
                want.push_back(session->region(r)->count);
            luma.analyseLuma(plane.data(), kWidth + 8, videoRange, kWidth, kHeight, t);
            for (int r = 0; r < 3; ++r)
                EXPECT_EQ(session->region(r)->count, want[r]) << "picture " << t << ", region " << r;
            if (t > 0) {
                EXPECT_GT(want[1], 0);
            }
        }
    }
}

} // namespace
