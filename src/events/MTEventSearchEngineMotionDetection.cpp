/*
 * Measures motion in each region: a picture is turned into a scaled grey one and blended into a
 * running background, then the masked pixels that differ from that background by more than a fixed
 * limit are counted. prepareFrameSize lays out masks, rectangles and covering blocks for one
 * picture size and has to run before searchFrame, which uses the first picture after it just to
 * seed the background. In search mode beginResults empties the store, recordHit opens or lengthens
 * records, and finishResults saves them; preview mode updates the live counts alone. Masks,
 * rectangles and regions share one index, and grey and background may be relied on only inside the
 * blocks.
 */
#include "events/MTEventSearchEngineMotionDetection.h"

#include "core/CFLog.h"
#include "shapes/UIShapeDrawer.h"

#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace
{

// As the shape's mask rounds its crop origin, so that mask and rectangle line up.
int roundHalfAway(double v)
{
    // The cast truncates towards zero, so half is added away from zero first: 2.5 gives 3 and -2.5
    // gives -3.
    return static_cast<int>(v < 0.0 ? v - 0.5 : v + 0.5);
}

// Video range (16..235) to full range, as the colour conversion expands luma.
const cv::Mat& videoToFullRange()
{
    // Built once on first use. Values below 16 saturate to 0 and those above 235 to 255; 126
    // becomes 110 * 255 / 219 = 128.08, stored as 128.
    static const cv::Mat table = [] {
        cv::Mat t(1, 256, CV_8UC1);
        for (int v = 0; v < 256; ++v)
            t.at<std::uint8_t>(v) = cv::saturate_cast<std::uint8_t>((v - 16) * 255.0 / 219.0);
        return t;
    }();
    return table;
}

// The table above as arithmetic, for vectors: 255 / 219 in steps of 1 / 65536 gives every one of
// its values, and x * 76312 splits into 16-bit halves as (8x) * 9539.
constexpr unsigned kMotionRangeScale = 9539;

// Scalar twin of the vector version below; both must agree, or a pixel's grey would depend on its
// place in the row. For 126, x is 110 and (110 * 76312 + 32768) >> 16 is again 128.
int motionVideoToFull(int v)
{
    const unsigned x = static_cast<unsigned>(std::clamp(v, 16, 235) - 16);
    return static_cast<int>((x * 8 * kMotionRangeScale + 32768) >> 16);
}

#if CV_SIMD128
cv::v_uint16x8 motionVideoToFull(const cv::v_uint16x8& v)
{
    // Subtraction saturates at 0.
    const cv::v_uint16x8 x = cv::v_min(v - cv::v_setall_u16(16), cv::v_setall_u16(219)) << 3;
    // The factor 8 is already in x, at most 219 * 8 = 1752, so it fits 16 bits. The high half of
    // the product is the whole part, and the top bit of the low half, shifted down, does the
    // rounding that + 32768 does in the scalar version.
    const cv::v_uint16x8 scale = cv::v_setall_u16(kMotionRangeScale);
    return cv::v_mul_hi(x, scale) + (cv::v_mul_wrap(x, scale) >> 15);
}
#endif

// Disjoint rectangles covering the given ones: bands between their top and bottom edges, each
// cut into the merged spans of the rectangles crossing it.
std::vector<cv::Rect> motionCoveringBlocks(const std::vector<cv::Rect>& rects)
{
    // Two 10 x 10 rectangles at (0,0) and (5,5) give the edges 0, 5, 10, 15 and three blocks: x
    // 0..10 in the first band, 0..15 in the second, 5..15 in the third. Empty rectangles add no
    // edges.
    std::vector<int> edges;
    for (const cv::Rect& r : rects)
        if (r.area() > 0) {
            edges.push_back(r.y);
            edges.push_back(r.y + r.height);
        }
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    std::vector<cv::Rect> blocks;
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const int top = edges[i], bottom = edges[i + 1];
        std::vector<std::pair<int, int>> spans;
        for (const cv::Rect& r : rects)
            if (r.area() > 0 && r.y <= top && r.y + r.height >= bottom)
                spans.emplace_back(r.x, r.x + r.width);
        std::sort(spans.begin(), spans.end());
        // The inner loop advances k past each span that overlaps or touches the current one, so
        // the outer loop has no step of its own.
        for (std::size_t k = 0; k < spans.size();) {
            int left = spans[k].first, right = spans[k].second;
            for (++k; k < spans.size() && spans[k].first <= right; ++k)
                right = std::max(right, spans[k].second);
            blocks.emplace_back(left, top, right - left, bottom - top);
        }
    }
    return blocks;
}

} // namespace

// Averages 2 x 2 pixels into one, rounding half up: 10, 11, 11, 11 sum to 43, and (43 + 2) >> 2 is
// 11. Both input rows must hold 2 * count pixels. Video range is expanded per pixel before
// averaging.
void MTEventSearchEngineMotionDetection::halveLumaRow(
    const std::uint8_t* top, const std::uint8_t* bottom, bool videoRange, std::uint8_t* out, int count)
{
    int x = 0;
#if CV_SIMD128
    const cv::v_uint16x8 two = cv::v_setall_u16(2);
    for (; x + 16 <= count; x += 16) {
        cv::v_uint8x16 quad[4];
        cv::v_load_deinterleave(top + 2 * x, quad[0], quad[1]);
        cv::v_load_deinterleave(bottom + 2 * x, quad[2], quad[3]);
        // The sums start at 2 as the rounding term; with four pixels of at most 255 they reach
        // 1022, well within 16 bits.
        cv::v_uint16x8 sumLow = two, sumHigh = two;
        for (const cv::v_uint8x16& v : quad) {
            cv::v_uint16x8 low, high;
            cv::v_expand(v, low, high);
            if (videoRange) {
                low = motionVideoToFull(low);
                high = motionVideoToFull(high);
            }
            sumLow += low;
            sumHigh += high;
        }
        cv::v_store(out + x, cv::v_pack(sumLow >> 2, sumHigh >> 2));
    }
#endif
    // Handles the pixels left over from the blocks of 16, or the whole row without vector support,
    // with the same arithmetic.
    for (; x < count; ++x) {
        const int a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x], d = bottom[2 * x + 1];
        const int sum = videoRange ? motionVideoToFull(a) + motionVideoToFull(b) + motionVideoToFull(c)
                + motionVideoToFull(d)
                                   : a + b + c + d;
        out[x] = static_cast<std::uint8_t>((sum + 2) >> 2);
    }
}

// Counts the pixels of one row that are set in the mask and differ from the background by strictly
// more than the limit. All three pointers must already point at the region's left edge.
int MTEventSearchEngineMotionDetection::countChangedRow(
    const std::uint8_t* grey, const float* background, const std::uint8_t* mask, int count)
{
    // The background picture rounds half to even and saturates, the difference is thresholded
    // on whole grey levels.
    constexpr int limit = static_cast<int>(kDifferenceThreshold);
    int changed = 0, x = 0;
#if CV_SIMD128
    const cv::v_uint8x16 vlimit = cv::v_setall_u8(limit), zero = cv::v_setzero_u8(), one = cv::v_setall_u8(1);
    for (; x + 16 <= count; x += 16) {
        const cv::v_int16x8 low
            = cv::v_pack(cv::v_round(cv::v_load(background + x)), cv::v_round(cv::v_load(background + x + 4)));
        const cv::v_int16x8 high
            = cv::v_pack(cv::v_round(cv::v_load(background + x + 8)), cv::v_round(cv::v_load(background + x + 12)));
        const cv::v_uint8x16 picture = cv::v_pack_u(low, high);
        const cv::v_uint8x16 hit
            = (cv::v_absdiff(cv::v_load(grey + x), picture) > vlimit) & (cv::v_load(mask + x) != zero);
        // A hit lane is all ones; masking it to 1 makes the sum over the lanes the number of hits.
        changed += static_cast<int>(cv::v_reduce_sum(hit & one));
    }
#endif
    for (; x < count; ++x) {
        const int picture = cv::saturate_cast<std::uint8_t>(background[x]);
        changed += mask[x] != 0 && std::abs(int(grey[x]) - picture) > limit;
    }
    return changed;
}

MTEventSearchEngineMotionDetection::~MTEventSearchEngineMotionDetection()
{
    // The worker's virtual calls and the members they use belong to this class and are gone once
    // this destructor ends, so the workers have to leave before that.
    stopWorkers();
}

cv::Rect MTEventSearchEngineMotionDetection::regionRect(int index) const
{
    // An index out of range gives an empty rectangle, as does a region that cannot be counted.
    return index >= 0 && index < static_cast<int>(m_rects.size()) ? m_rects[static_cast<std::size_t>(index)]
                                                                   : cv::Rect();
}

void MTEventSearchEngineMotionDetection::clearRegions()
{
    m_masks.clear();
    m_rects.clear();
    m_regions.clear();
    m_blocks.clear();
}

void MTEventSearchEngineMotionDetection::prepareFrameSize(int width, int height)
{
    clearRegions();
    // The old background belongs to the former size and blocks, so the next picture has to seed a
    // new one.
    m_reset = true;
    m_preparedWidth = width;
    m_preparedHeight = height;
    const auto session = m_runSession;
    const float shrink = session ? MTEventSearchSession::clampShrink(session->shrink) : 0.5f;
    // Truncates, but never below one pixel: a width of 1919 at 0.5 gives 959, which is not an
    // exact half and sends makeGrey through the general resize.
    m_scaledWidth = std::max(1, static_cast<int>(static_cast<float>(width) * shrink));
    m_scaledHeight = std::max(1, static_cast<int>(static_cast<float>(height) * shrink));
    if (!session)
        return;
    m_regions = session->regionsSnapshot();
    const cv::Rect picture(0, 0, m_scaledWidth, m_scaledHeight);
    for (const auto& roi : m_regions) {
        cv::Mat mask;
        cv::Rect rect;
        if (roi->shape) {
            mask = roi->shape->createMaskMat(m_scaledWidth, m_scaledHeight, true);
            const ShapePixelRect bounds = roi->shape->pixelBounds(
                static_cast<float>(m_scaledWidth), static_cast<float>(m_scaledHeight), 0.0f);
            rect = cv::Rect(std::max(roundHalfAway(bounds.x), 0), std::max(roundHalfAway(bounds.y), 0), mask.cols,
                mask.rows);
        }
        // Outside the picture or without area: the region counts 0.
        if (mask.empty() || rect.area() <= 0 || (rect & picture) != rect) {
            // An empty mask has no rows, so the counting loop in searchFrame does nothing for this
            // region and its count becomes 0.
            mask.release();
            rect = cv::Rect();
        }
        // Pushed even when empty, to keep the index in step with m_regions.
        m_masks.push_back(mask);
        m_rects.push_back(rect);
    }
    m_blocks = motionCoveringBlocks(m_rects);
}

void MTEventSearchEngineMotionDetection::makeGrey()
{
    const cv::Size scaled(m_scaledWidth, m_scaledHeight);
    auto* pixels = const_cast<std::uint8_t*>(m_framePixels); // wrapped read only
    const auto stride = static_cast<std::size_t>(m_frameStride);
    if (m_frameChannels != 1) {
        const cv::Mat frame(m_frameHeight, m_frameWidth, CV_8UC4, pixels, stride);
        cv::cvtColor(frame, m_fullGrey, cv::COLOR_RGBA2GRAY);
        cv::resize(m_fullGrey, m_grey, scaled, 0, 0, cv::INTER_LINEAR);
        return;
    }
    // The one-pass route below needs an exact half in both directions; other sizes are resized as
    // a whole picture.
    if (m_scaledWidth * 2 != m_frameWidth || m_scaledHeight * 2 != m_frameHeight) {
        const cv::Mat luma(m_frameHeight, m_frameWidth, CV_8UC1, pixels, stride);
        if (m_frameVideoRange)
            cv::LUT(luma, videoToFullRange(), m_fullGrey);
        cv::resize(m_frameVideoRange ? m_fullGrey : luma, m_grey, scaled, 0, 0, cv::INTER_LINEAR);
        return;
    }
    // The common case, in one pass over the watched part of the picture.
    m_grey.create(scaled, CV_8UC1);
    // Grey outside the blocks is left unwritten here. The blocks lie within the scaled picture, so
    // row 2 * y + 1 and column 2 * x + 1 stay inside the full one.
    for (const cv::Rect& block : m_blocks)
        for (int y = block.y; y < block.y + block.height; ++y) {
            const std::uint8_t* top = m_framePixels + static_cast<std::ptrdiff_t>(2 * y) * m_frameStride + 2 * block.x;
            halveLumaRow(top, top + m_frameStride, m_frameVideoRange, m_grey.ptr(y) + block.x, block.width);
        }
}

void MTEventSearchEngineMotionDetection::searchFrame()
{
    if (!m_framePixels || m_frameWidth <= 0 || m_frameHeight <= 0
        || m_frameStride < static_cast<std::ptrdiff_t>(m_frameWidth) * m_frameChannels)
        return;
    makeGrey();

    // A seeding picture equals its own background, so nothing is counted or recorded for it.
    if (m_reset || m_frameWidth != m_preparedWidth || m_frameHeight != m_preparedHeight) {
        m_background.create(m_grey.size(), CV_32FC1);
        for (const cv::Rect& block : m_blocks)
            m_grey(block).convertTo(m_background(block), CV_32F);
        m_reset = false;
        return;
    }
    // The blocks are disjoint, so a pixel shared by overlapping regions is blended in just once
    // per picture. Since this comes before counting, the background already holds a share of the
    // current picture and the measured difference is smaller by that share.
    for (const cv::Rect& block : m_blocks)
        cv::accumulateWeighted(m_grey(block), m_background(block), kBackgroundWeight);

    const bool preview = m_mode == kModePreview;
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        MTEventSearchROI& roi = *m_regions[i];
        std::int32_t count = 0;
        const cv::Mat& mask = m_masks[i];
        const cv::Rect& rect = m_rects[i];
        for (int y = 0; y < mask.rows; ++y)
            count += countChangedRow(m_grey.ptr(rect.y + y) + rect.x,
                m_background.ptr<float>(rect.y + y) + rect.x, mask.ptr(y), rect.width);
        // Published in both modes, before the threshold decides about a record. A count equal to
        // the threshold is a hit.
        roi.count = count;
        if (preview || count < roi.threshold)
            continue;
        recordHit(static_cast<int>(i), roi, count);
    }
}

void MTEventSearchEngineMotionDetection::recordHit(int index, MTEventSearchROI& roi, std::int32_t count)
{
    const std::int64_t t = m_frameTime;
    bool extended = false;
    if (roi.lastResult) {
        m_results.update(roi.lastResult, [&](MTEventSearchData& result) {
            // With an interval of 2000, a record from 10000 lasting 3000 is lengthened by a hit at
            // 14500 (gap 1500), while one at 15500 (gap 2500) starts a new record. A time before
            // the record's end wraps to a huge unsigned gap and also starts a new one.
            const std::uint64_t gap = static_cast<std::uint64_t>(t - (result.start + result.duration));
            if (gap > static_cast<std::uint64_t>(std::max(0, roi.interval.load())))
                return;
            result.duration = static_cast<std::int32_t>(t - result.start);
            // Strictly greater, so of equal peaks the first keeps its offset.
            if (count > result.maximum) {
                result.maximum = count;
                result.peakOffset = static_cast<std::int32_t>(t - result.start);
            }
            result.minimum = std::min(result.minimum, count);
            extended = true;
        });
    }
    if (!extended) {
        MTEventSearchData record;
        record.channel = m_runSession ? m_runSession->channel : -1;
        record.region = index;
        record.start = t;
        record.minimum = record.maximum = count;
        // Null once the store is full; the region then has no record to lengthen, and each later
        // hit tries to append again.
        roi.lastResult = m_results.append(record);
        if (!roi.lastResult && !m_resultBoundLogged) {
            m_resultBoundLogged = true;
            CFLog::instance().write(2, L"Event Search: result limit reached (%d), later hits are not recorded",
                static_cast<int>(MTEventSearchResultPages::kMaxResults));
        }
        if (!roi.lastResult)
            return;
    }
    m_resultState = kResultsChanged;
}

void MTEventSearchEngineMotionDetection::beginResults()
{
    if (m_mode != kModeSearch)
        return;
    m_results.clear();
    m_resultBoundLogged = false;
    // These pointers refer to records just cleared, and recordHit would otherwise try to lengthen
    // them.
    if (m_runSession)
        for (const auto& roi : m_runSession->regionsSnapshot())
            roi->lastResult = nullptr;
    m_resultState = kResultsChanged;
}

void MTEventSearchEngineMotionDetection::finishResults()
{
    // A preview leaves the stored results and their file as they were.
    if (m_mode != kModeSearch)
        return;
    if (m_runSession && !m_results.save(m_runSession->resultFilePath()))
        CFLog::instance().write(2, std::wstring(L"Event Search: the result file could not be written"));
    m_resultState = kResultsWritten;
}
