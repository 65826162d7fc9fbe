#include "export/ExportObjectTracker.h"

#include "core/CFEncoding.h"

#include <cmath>
#include <filesystem>

#include <opencv2/tracking.hpp>
#include <opencv2/tracking/tracking_legacy.hpp>

namespace
{
// Trackers of the current API take whole-pixel boxes.
class ModernTracker : public ExportObjectTracker
{
public:
    explicit ModernTracker(cv::Ptr<cv::Tracker> tracker)
        : m_tracker(std::move(tracker))
    {
    }
    bool init(const cv::Mat& image, const cv::Rect2d& box) override
    {
        m_tracker->init(image, cv::Rect(box));
        return true;
    }
    bool update(const cv::Mat& image, cv::Rect2d& box) override
    {
        cv::Rect out(box);
        const bool ok = m_tracker->update(image, out);
        if (ok)
            box = out;
        return ok;
    }

private:
    cv::Ptr<cv::Tracker> m_tracker;
};

class LegacyTracker : public ExportObjectTracker
{
public:
    explicit LegacyTracker(cv::Ptr<cv::legacy::Tracker> tracker)
        : m_tracker(std::move(tracker))
    {
    }
    bool init(const cv::Mat& image, const cv::Rect2d& box) override { return m_tracker->init(image, box); }
    bool update(const cv::Mat& image, cv::Rect2d& box) override { return m_tracker->update(image, box); }

private:
    cv::Ptr<cv::legacy::Tracker> m_tracker;
};
} // namespace

int ExportObjectTracker::normalisedType(int type) { return type >= 0 && type <= 7 ? type : kKcf; }

std::unique_ptr<ExportObjectTracker> ExportObjectTracker::create(int type, const std::wstring& modelFolder)
{
    try {
        switch (normalisedType(type)) {
        case 0:
            return std::make_unique<LegacyTracker>(cv::legacy::TrackerBoosting::create());
        case 1:
            return std::make_unique<ModernTracker>(cv::TrackerMIL::create());
        case 3:
            return std::make_unique<LegacyTracker>(cv::legacy::TrackerTLD::create());
        case 4:
            return std::make_unique<LegacyTracker>(cv::legacy::TrackerMedianFlow::create());
        case kGoturn: {
            const std::filesystem::path folder(wideToUtf8(modelFolder));
            cv::TrackerGOTURN::Params params;
            params.modelTxt = (folder / "goturn.prototxt").string();
            params.modelBin = (folder / "goturn.caffemodel").string();
            std::error_code ec;
            if (!std::filesystem::exists(params.modelTxt, ec) || !std::filesystem::exists(params.modelBin, ec))
                return nullptr;
            return std::make_unique<ModernTracker>(cv::TrackerGOTURN::create(params));
        }
        case 6:
            return std::make_unique<LegacyTracker>(cv::legacy::TrackerMOSSE::create());
        case kCsrt:
            return std::make_unique<ModernTracker>(cv::TrackerCSRT::create());
        default:
            return std::make_unique<ModernTracker>(cv::TrackerKCF::create());
        }
    } catch (const cv::Exception&) {
        return nullptr;
    }
}

cv::Rect2d initialTrackBox(int frameWidth, int frameHeight, float shrinkFactor, float x, float y, float w, float h)
{
    const float fw = float(frameWidth);
    const float fh = float(frameHeight);
    return cv::Rect2d(double(int(fw * x * shrinkFactor)), double(int(fh * y * shrinkFactor)),
        double(int(fw * w * shrinkFactor)), double(int(fh * h * shrinkFactor)));
}

cv::Rect drawnTrackBox(const cv::Rect2d& box, float scale)
{
    auto even = [scale](double v) { return int(std::nearbyint(v * double(scale))); };
    return cv::Rect(even(box.x), even(box.y), even(box.width), even(box.height));
}
