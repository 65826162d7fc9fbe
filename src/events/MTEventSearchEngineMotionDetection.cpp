#include "events/MTEventSearchEngineMotionDetection.h"

#include "core/CFLog.h"
#include "shapes/UIShapeDrawer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace
{

// As the shape's mask rounds its crop origin, so that mask and rectangle line up.
int roundHalfAway(double v)
{
    return static_cast<int>(v < 0.0 ? v - 0.5 : v + 0.5);
}

// Video range (16..235) to full range, as the colour conversion expands luma.
const cv::Mat& videoToFullRange()
{
    static const cv::Mat table = [] {
        cv::Mat t(1, 256, CV_8UC1);
        for (int v = 0; v < 256; ++v)
            t.at<std::uint8_t>(v) = cv::saturate_cast<std::uint8_t>((v - 16) * 255.0 / 219.0);
        return t;
    }();
    return table;
}

} // namespace

MTEventSearchEngineMotionDetection::~MTEventSearchEngineMotionDetection()
{
    stopWorkers();
}

cv::Rect MTEventSearchEngineMotionDetection::regionRect(int index) const
{
    return index >= 0 && index < static_cast<int>(m_rects.size()) ? m_rects[static_cast<std::size_t>(index)]
                                                                   : cv::Rect();
}

void MTEventSearchEngineMotionDetection::clearRegions()
{
    m_masks.clear();
    m_rects.clear();
    m_regions.clear();
}

void MTEventSearchEngineMotionDetection::prepareFrameSize(int width, int height)
{
    clearRegions();
    m_reset = true;
    m_preparedWidth = width;
    m_preparedHeight = height;
    const auto session = m_runSession;
    const float shrink = session ? MTEventSearchSession::clampShrink(session->shrink) : 0.5f;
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
            mask.release();
            rect = cv::Rect();
        }
        m_masks.push_back(mask);
        m_rects.push_back(rect);
    }
}

void MTEventSearchEngineMotionDetection::searchFrame()
{
    const bool grey = m_frameChannels == 1;
    if (m_frameWidth <= 0 || m_frameHeight <= 0
        || m_frame.size() < std::size_t(m_frameWidth) * m_frameHeight * (grey ? 1 : 4))
        return;
    if (grey) {
        cv::Mat luma(m_frameHeight, m_frameWidth, CV_8UC1, m_frame.data());
        if (m_frameVideoRange)
            cv::LUT(luma, videoToFullRange(), luma); // in place: the buffer is this worker's
        cv::resize(luma, m_grey, cv::Size(m_scaledWidth, m_scaledHeight), 0, 0, cv::INTER_LINEAR);
    } else {
        const cv::Mat frame(m_frameHeight, m_frameWidth, CV_8UC4, m_frame.data());
        cv::Mat converted;
        cv::cvtColor(frame, converted, cv::COLOR_RGBA2GRAY);
        cv::resize(converted, m_grey, cv::Size(m_scaledWidth, m_scaledHeight), 0, 0, cv::INTER_LINEAR);
    }

    if (m_reset || m_frameWidth != m_preparedWidth || m_frameHeight != m_preparedHeight) {
        m_difference = m_grey.clone();
        m_background = cv::Mat::zeros(m_grey.size(), CV_32FC1);
        cv::accumulateWeighted(m_grey, m_background, 1.0);
        m_backgroundPicture = m_grey.clone();
        m_reset = false;
        return;
    }
    cv::accumulateWeighted(m_grey, m_background, kBackgroundWeight);
    cv::convertScaleAbs(m_background, m_backgroundPicture, 1.0, 0.0);
    cv::absdiff(m_grey, m_backgroundPicture, m_difference);
    cv::threshold(m_difference, m_difference, kDifferenceThreshold, 255, cv::THRESH_BINARY);

    const bool preview = m_mode == kModePreview;
    for (std::size_t i = 0; i < m_regions.size(); ++i) {
        MTEventSearchROI& roi = *m_regions[i];
        std::int32_t count = 0;
        if (!m_masks[i].empty()) {
            const cv::Mat part = m_difference(m_rects[i]);
            cv::Mat masked;
            cv::bitwise_and(part, part, masked, m_masks[i]);
            count = cv::countNonZero(masked);
        }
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
            const std::uint64_t gap = static_cast<std::uint64_t>(t - (result.start + result.duration));
            if (gap > static_cast<std::uint64_t>(std::max(0, roi.interval.load())))
                return;
            result.duration = static_cast<std::int32_t>(t - result.start);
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
    if (m_runSession)
        for (const auto& roi : m_runSession->regionsSnapshot())
            roi->lastResult = nullptr;
    m_resultState = kResultsChanged;
}

void MTEventSearchEngineMotionDetection::finishResults()
{
    if (m_mode != kModeSearch)
        return;
    if (m_runSession && !m_results.save(m_runSession->resultFilePath()))
        CFLog::instance().write(2, std::wstring(L"Event Search: the result file could not be written"));
    m_resultState = kResultsWritten;
}
