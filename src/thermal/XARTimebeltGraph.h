#pragma once
// The temperature graph drawn over the thermal time belt: the scale from the items' day ranges,
// one line segment per pixel column for each item's highest, mean and lowest temperature, the
// values at the cursor, and where the legend buttons go. Free of the belt so that a pass can be
// drawn onto any picture.
#include "thermal/XARTimebeltData.h"

#include <QColor>
#include <QRect>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QFont;
class UIGr;

struct XARGraphScale {
    bool valid = false;
    float minimum = 0, maximum = 0, span = 0;
    float gridStep = 0, firstGrid = 0, middle = 0;

    // The grid values below the maximum, from the first one up.
    std::vector<float> gridValues() const;
};

// The scale for the lowest and highest value of the items' days; invalid when lo > hi.
XARGraphScale thermalGraphScale(float lo, float hi);

// One item's columns during a pass: samples falling in the same pixel column are merged, and a
// finished column is joined to the one before it when no more than 5 s lie between them.
class XARGraphColumns
{
public:
    struct Column {
        int x = 0;
        float lowest = 0, highest = 0, meanSum = 0;
        int count = 0;
        bool joins = false; // to the column before it
        float mean() const { return count < 1 ? 0.0f : meanSum / float(count); }
    };
    struct Segment {
        Column from, to; // from == to: a column standing alone
    };
    static constexpr std::int64_t kJoinSeconds = 5;

    // The segment a sample finishes, when it opens a new column.
    std::optional<Segment> addSample(float lowest, float mean, float highest, int x, std::int64_t time);
    // Finishes the open column (the end of a pass).
    std::optional<Segment> finish();
    // The x of the column finished last (none: below any x).
    int lastFinishedX() const { return m_hasFinished ? m_finished.x : -1 << 30; }

private:
    bool m_open = false;
    Column m_column;
    bool m_hasFinished = false;
    Column m_finished;
    std::int64_t m_lastTime = 0;
};

struct XARGraphItem {
    bool present = false;
    bool visible = true;
    QColor colour;
};

struct XARCursorValues {
    float lowest = 0, mean = 0, highest = 0;
    bool valid = false;
};

// Everything one pass reads; the belt copies it under its lock.
struct XARGraphInput {
    std::shared_ptr<const XARDaySnapshot> day;
    std::int64_t dayStart = 0;
    std::array<XARGraphItem, XARDaySnapshot::kItems> items {};
    XARGraphScale scale;
    float cropMin = -3.4e38f, cropMax = 3.4e38f;
    float widestTitle = 0; // of the legend titles, pixels
};

struct XARGraphPass {
    std::array<int, XARDaySnapshot::kItems> segments {}; // per item, each drawn as three lines
    std::array<XARCursorValues, XARDaySnapshot::kItems> cursor {};
};

// Draws the graph over a picture of gr's size; xOf maps a UTC time to x, leftTime is the time at
// x 0 and cursorTime the belt's cursor. Nothing is drawn without a present item or a scale.
XARGraphPass drawTemperatureGraph(UIGr& gr, const XARGraphInput& in, std::int64_t leftTime,
    const std::function<double(std::int64_t)>& xOf, std::int64_t cursorTime, const QFont* labelFont);

// The values of the records of the cursor's second of the day.
std::array<XARCursorValues, XARDaySnapshot::kItems> thermalCursorValues(
    const XARDaySnapshot& day, std::int64_t dayStart, std::int64_t cursorTime);

// Legend button i of width w (unscaled) on a belt beltHeight pixels high; none when the belt has
// no room for a row. Multiplied by the UI scale.
std::optional<QRect> thermalLegendRect(int index, int width, int beltHeight, float uiScale);
