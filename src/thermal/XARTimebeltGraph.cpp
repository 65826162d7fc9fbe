/*
 * Works out the temperature scale and draws a day snapshot as three lines per item: highest, mean
 * and lowest. Samples read from the left edge on are mapped to pixel columns and given to one
 * XARGraphColumns per item, which merges those sharing a column and returns a segment once the
 * column changes. An item's last column stays open, so finish has to be called after the loop. The
 * cursor's values come from the second index instead, independent of what was drawn.
 */
#include "thermal/XARTimebeltGraph.h"

#include "shapes/UIShapeDrawer.h"
#include "ui/draw/UIGr.h"

#include <QPainter>
#include <QPen>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdio>

std::vector<float> XARGraphScale::gridValues() const
{
    std::vector<float> values;
    if (!valid || gridStep <= 0)
        return values;
    // The maximum itself is left out; drawTemperatureGraph draws that line separately.
    for (float v = firstGrid; v < maximum; v += gridStep)
        values.push_back(v);
    return values;
}

// For 18.4 to 36.2 the range of 17.8 gives unit 1 and step 10, so the scale runs from 18 to 37
// with grid lines at 20 and 30; the centre is 27.5 and the middle label goes to 30.
XARGraphScale thermalGraphScale(float lo, float hi)
{
    XARGraphScale s;
    // Written as a negation so that NaN is turned away along with crossed bounds.
    if (!(lo <= hi))
        return s;
    const float range = hi - lo;
    int unit = 10, step = 50;
    if (range < 10)
        unit = 1, step = 2;
    else if (range < 50)
        unit = 1, step = 10;
    else if (range < 100)
        unit = 5, step = 20;
    const int truncLo = int(std::trunc(lo)), truncHi = int(std::trunc(hi));
    int minimum = truncLo / unit * unit;
    // Truncation goes towards zero, so a negative low end has to be moved one unit down: -3.5
    // becomes -3, then -4.
    if (lo < float(minimum))
        minimum -= unit;
    int maximum = truncHi / unit * unit;
    if (hi > float(maximum))
        maximum += unit;
    // Every value one whole degree: a scale of one unit rather than a division by 0.
    if (maximum == minimum)
        maximum += unit;
    int first = truncLo / step * step;
    if (first < minimum)
        first += step;
    s.valid = true;
    s.minimum = float(minimum);
    s.maximum = float(maximum);
    s.span = float(maximum - minimum);
    s.gridStep = float(step);
    s.firstGrid = float(first);
    s.middle = s.firstGrid;
    const float centre = s.minimum + s.span / 2;
    // gridValues reads valid, maximum, gridStep and firstGrid, so they are set before this loop.
    // On a tie the lower line stays.
    for (float v : s.gridValues())
        if (std::fabs(v - centre) < std::fabs(s.middle - centre))
            s.middle = v;
    return s;
}

std::optional<XARGraphColumns::Segment> XARGraphColumns::addSample(
    float lowest, float mean, float highest, int x, std::int64_t time)
{
    std::optional<Segment> done;
    if (!m_open || x != m_column.x) {
        // Worked out before finish closes the column, and against the last sample of that column,
        // so the gap measured is the one between the two columns.
        const bool joins = m_open && time - m_lastTime <= kJoinSeconds;
        if (m_open)
            done = finish();
        m_open = true;
        m_column = Column { x, 3.4e38f, -3.4e38f, 0.0f, 0, joins };
    }
    m_column.highest = std::max(m_column.highest, highest);
    m_column.lowest = std::min(m_column.lowest, lowest);
    m_column.meanSum += mean;
    ++m_column.count;
    m_lastTime = time;
    return done;
}

std::optional<XARGraphColumns::Segment> XARGraphColumns::finish()
{
    if (!m_open)
        return std::nullopt;
    m_open = false;
    // A column that does not join the one before becomes a segment from itself to itself: columns
    // 10 and 11, a gap, then 15 give 10-10, 10-11 and 15-15. m_finished changes after this line
    // because the segment still needs the previous column.
    Segment segment { m_hasFinished && m_column.joins ? m_finished : m_column, m_column };
    m_finished = m_column;
    m_hasFinished = true;
    return segment;
}

std::array<XARCursorValues, XARDaySnapshot::kItems> thermalCursorValues(
    const XARDaySnapshot& day, std::int64_t dayStart, std::int64_t cursorTime)
{
    std::array<XARCursorValues, XARDaySnapshot::kItems> values {};
    const std::int64_t s = cursorTime - dayStart;
    if (s < 0 || s > 86'399 || s >= std::int64_t(day.secondIndex.size()))
        return values;
    int n = day.secondIndex[std::size_t(s)];
    if (n < 0)
        return values;
    int previous = -1;
    // Within a second the items are expected in ascending order, so a lower index marks the next
    // group: of 0, 1, 3, 0 the first three are taken. A base-time record ends the walk too.
    for (; n < day.readableCount; ++n) {
        const XARRawDataItem r = day.record(n);
        if (r.isBaseTime() || r.itemIndex() < previous || r.itemIndex() >= XARDaySnapshot::kItems)
            break;
        previous = r.itemIndex();
        values[std::size_t(r.itemIndex())]
            = { float(r.lowest()) / 100.0f, float(r.mean()) / 100.0f, float(r.highest()) / 100.0f, true };
    }
    return values;
}

XARGraphPass drawTemperatureGraph(UIGr& gr, const XARGraphInput& in, std::int64_t leftTime,
    const std::function<double(std::int64_t)>& xOf, std::int64_t cursorTime, const QFont* labelFont)
{
    XARGraphPass pass;
    const bool anyPresent = std::any_of(in.items.begin(), in.items.end(), [](const auto& i) { return i.present; });
    QPainter* p = gr.graphics();
    if (!anyPresent || !in.scale.valid || !in.day || !p)
        return pass;
    const float width = float(gr.width());
    const float top = 20.0f, bottom = float(gr.height()) - 26.0f;
    // Negative, because y grows downwards: with a height of 226 and a span of 18, bottom is 200
    // and each degree is -10, so 5 degrees above the minimum lie at 150.
    const float perDegree = (top - bottom) / in.scale.span;
    auto y = [&](float t) { return bottom + (t - in.scale.minimum) * perDegree; };

    std::array<XARGraphColumns, XARDaySnapshot::kItems> columns;
    std::array<QPen, XARDaySnapshot::kItems> pens;
    for (std::size_t i = 0; i < pens.size(); ++i) {
        QColor c = in.items[i].colour;
        if (!in.items[i].visible)
            c.setAlpha(50);
        pens[i] = QPen(c, in.items[i].visible ? 2.0 : 0.5);
    }
    p->save();
    p->setRenderHint(QPainter::Antialiasing, true);
    std::size_t penItem = pens.size();
    auto draw = [&](std::size_t item, const XARGraphColumns::Segment& s) {
        // The pen is set only when the item changes; the three lines go in one call.
        if (penItem != item) {
            p->setPen(pens[item]);
            penItem = item;
        }
        const double a = s.from.x, b = s.to.x;
        const QLineF lines[3] = { { a, y(s.from.highest), b, y(s.to.highest) },
            { a, y(s.from.mean()), b, y(s.to.mean()) }, { a, y(s.from.lowest), b, y(s.to.lowest) } };
        p->drawLines(lines, 3);
        ++pass.segments[item];
    };
    XARDayReader reader(in.day);
    // Reading starts at a base record at or before the left edge where there is one, so a line can
    // enter from outside the belt.
    reader.seekTo(leftTime);
    // The samples of one second are neighbours: x is mapped once per second.
    std::int64_t mappedTime = 0;
    int mappedX = 0;
    bool mapped = false;
    while (auto sample = reader.next()) {
        const XARRawDataItem& r = sample->record;
        const std::size_t item = std::size_t(r.itemIndex());
        if (!in.items[item].present)
            continue;
        const float lowest = float(r.lowest()) / 100.0f, highest = float(r.highest()) / 100.0f;
        // Samples outside the crop window are not the camera's measurements.
        if (lowest < in.cropMin || highest > in.cropMax)
            continue;
        if (!mapped || sample->time != mappedTime) {
            // A base time far from the day maps far off the belt.
            mappedX = truncToInt(std::floor(xOf(sample->time)));
            mappedTime = sample->time;
            mapped = true;
        }
        const int x = mappedX;
        if (auto segment = columns[item].addSample(lowest, float(r.mean()) / 100.0f, highest, x, sample->time))
            draw(item, *segment);
        // A finished column is tested, so the line crossing the right edge is drawn before the
        // loop ends. One item past the edge ends it for the others too, since their samples
        // advance in time together.
        if (float(columns[item].lastFinishedX()) > width)
            break;
    }
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (auto segment = columns[i].finish())
            draw(i, *segment);
    p->restore();

    const QBrush white(Qt::white), black(Qt::black);
    const QFont* font = labelFont ? labelFont : gr.defaultFont();
    auto label = [&](float value, float at) {
        char text[32];
        std::snprintf(text, sizeof text, "%.0fC", double(value));
        const std::wstring w(text, text + std::char_traits<char>::length(text));
        gr.drawTextAt(w, width / 2 - 1, at - 1, font, &white);
        gr.drawTextAt(w, width / 2, at, font, &black);
    };
    label(in.scale.maximum, top);
    label(in.scale.minimum, bottom);
    label(in.scale.middle, y(in.scale.middle));

    constexpr std::uint32_t kGrid = 0xFFD3D3D3;
    gr.drawLine(kGrid, 0, bottom, width, bottom);
    gr.drawLine(kGrid, 0, top, width, top);
    for (float v : in.scale.gridValues())
        gr.drawLine(kGrid, 0, y(v), width, y(v));

    pass.cursor = thermalCursorValues(*in.day, in.dayStart, cursorTime);
    return pass;
}

std::optional<QRect> thermalLegendRect(int index, int width, int beltHeight, float uiScale)
{
    // Columns fill from top to bottom: a belt height of 200 gives 5 rows, so index 7 lands in
    // column 1, row 2, at y = 142 before scaling. Below 126 no row fits.
    const int rows = (beltHeight - 110) / 16;
    if (rows < 1)
        return std::nullopt;
    const int column = index / rows, row = index % rows;
    auto px = [uiScale](int v) { return int(std::lround(float(v) * uiScale)); };
    return QRect(px(column * (width + 5) + 10), px(row * 16 + 110), px(width), px(15));
}
