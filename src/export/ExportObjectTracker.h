#pragma once
// The OpenCV trackers a tracking run can use, behind one interface, and the arithmetic of the
// run that tests check without a stream.
#include <memory>
#include <string>

#include <opencv2/core.hpp>

class ExportObjectTracker
{
public:
    // 0 Boosting, 1 MIL, 2 KCF, 3 TLD, 4 MedianFlow, 5 GOTURN, 6 MOSSE, 7 CSRT; others KCF.
    static constexpr int kKcf = 2;
    static constexpr int kGoturn = 5;
    static constexpr int kCsrt = 7;
    // Null when the tracker cannot be made (GOTURN without its network files in modelFolder).
    static std::unique_ptr<ExportObjectTracker> create(int type, const std::wstring& modelFolder);
    // The type a number stands for (others: KCF).
    static int normalisedType(int type);

    virtual ~ExportObjectTracker() = default;
    virtual bool init(const cv::Mat& image, const cv::Rect2d& box) = 0;
    virtual bool update(const cv::Mat& image, cv::Rect2d& box) = 0;
};

// The first box in tracking-image pixels of a shape's normalised bounds: each product in single
// precision, truncated.
cv::Rect2d initialTrackBox(int frameWidth, int frameHeight, float shrinkFactor, float x, float y, float w, float h);
// The box drawn on the picture: the tracked box times the scale, to the nearest integer (ties to even).
cv::Rect drawnTrackBox(const cv::Rect2d& box, float scale);
// The fail rule: with the count before this failure; true when the run ends here.
inline bool trackingFailureEnds(int& failCount, int failThreshold) { return failCount++ > failThreshold; }
