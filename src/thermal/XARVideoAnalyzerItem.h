#pragma once
// One temperature region of a thermal channel: a point, rectangle, ellipse or polygon with a
// title and a lower and upper limit, its record in the channel's "xar" text, and the values of
// its last measurement.
#include "core/CFJobGuard.h"
#include "shapes/UIShapeDrawer.h"
#include "thermal/MTAnalyzerItems.h"

#include <memory>
#include <string>
#include <vector>

struct XARPosition {
    float x = 0.0f;
    float y = 0.0f;
};

class XARVideoAnalyzerItem : public MTVideoAnalyzerItem
{
public:
    XARVideoAnalyzerItem(const std::wstring& text, const std::vector<std::wstring>& continuationLines, int index);
    ~XARVideoAnalyzerItem() override;

    // "ROI = " and the shape's record with TITLE, LOWER_LIMIT and UPPER_LIMIT in its properties;
    // a record that made no region is given back as it was read.
    std::wstring toRecordText() override;
    void parseRecordText(const std::wstring& text, const std::vector<std::wstring>& continuationLines) override;

    // Gives the shape the item's label callback and the thermal marker colours.
    void adoptShape(std::shared_ptr<UIShapeDrawer> newShape);
    // Title (without ":") and limits into the shape's properties.
    void writeProperties();
    void clearValues();

    static void setThermalMarkers(UIShapeDrawer& shape);

    float upperLimit = 100.0f;
    float lowerLimit = 0.0f;
    XARPosition maxPosition;
    XARPosition minPosition;
    float meanTemp = 0.0f;
    float minTemp = 0.0f;
    float maxTemp = 0.0f;
    std::shared_ptr<UIShapeDrawer::Mask> mask;
    // The mask's runs clipped to the sensor picture, kept with the mask.
    struct Run {
        int first, row, last;
    };
    std::vector<Run> runs;
    // Overlay text size for the label callback.
    float textSize = 12.0f;

private:
    void drawValueLabels(UID2D& renderer, const D2DRectF& rect);

    // The record as read, for a record that made no region.
    std::wstring m_keptFirstLine;
    std::vector<std::wstring> m_keptLines;
    // The label callback runs on a canvas's render thread under a pass of it; the item closes it
    // (waiting for a label being drawn) before it goes, and the callback outlives it harmlessly.
    CFJobGuard m_labels;
};

// The label texts of an item: "Mean:..." or the point's value, then "Min:... / Max:..." (empty
// for points).
std::wstring thermalMainLabel(const XARVideoAnalyzerItem& item);
std::wstring thermalRangeLabel(const XARVideoAnalyzerItem& item);
