#pragma once
// The motion analysis of the search: a running-average background of a shrunken grey picture,
// the thresholded difference of each new picture against it, and the changed pixels counted
// inside each region. Users' thresholds were tuned against these exact numbers (weight 0.01,
// threshold 70, linear resize, grey taken from the B, G, R bytes with the RGBA weights).
#include "events/MTEventSearchEngine.h"

#include <opencv2/core/mat.hpp>

#include <vector>

class MTEventSearchEngineMotionDetection : public MTEventSearchEngine
{
public:
    static constexpr double kBackgroundWeight = 0.01;
    static constexpr double kDifferenceThreshold = 70.0;

    MTEventSearchEngineMotionDetection() = default;
    ~MTEventSearchEngineMotionDetection() override;

    int scaledWidth() const { return m_scaledWidth; }
    int scaledHeight() const { return m_scaledHeight; }
    // Region i's rectangle on the scaled picture (empty: the region counts 0).
    cv::Rect regionRect(int index) const;

    // One row of the half-size grey: each pixel the rounded mean of a 2 x 2 block of the top and
    // bottom rows, each value first expanded to full range when videoRange. Equal to the range
    // table followed by the linear resize at exactly one half.
    static void halveLumaRow(
        const std::uint8_t* top, const std::uint8_t* bottom, bool videoRange, std::uint8_t* out, int count);
    // The pixels of a row where mask is set and the grey differs by more than the threshold from
    // the background rounded to a grey level.
    static int countChangedRow(const std::uint8_t* grey, const float* background, const std::uint8_t* mask, int count);

protected:
    void searchFrame() override;
    void beginResults() override;
    void finishResults() override;
    void prepareFrameSize(int width, int height) override;

private:
    void clearRegions();
    // m_grey inside the blocks (elsewhere it may be left as it was).
    void makeGrey();
    void recordHit(int index, MTEventSearchROI& roi, std::int32_t count);

    cv::Mat m_grey;
    cv::Mat m_fullGrey; // the grey at picture size, where the shrink is not exactly one half
    cv::Mat m_background;
    // Disjoint rectangles covering every region: nothing outside them counts, so nothing outside
    // them is analysed.
    std::vector<cv::Rect> m_blocks;
    std::vector<std::shared_ptr<MTEventSearchROI>> m_regions; // taken at each size change
    std::vector<cv::Mat> m_masks;
    std::vector<cv::Rect> m_rects;
    int m_preparedWidth = 0;
    int m_preparedHeight = 0;
    int m_scaledWidth = 0;
    int m_scaledHeight = 0;
    bool m_reset = true;
    bool m_resultBoundLogged = false;
};
