/*
 * Measures temperature regions on raw thermal frames and draws them, with their values and alarms,
 * over the channel's picture. Packets enter through analyzeFrame, which hands them to measure;
 * that converts the pixels to Celsius and leaves lowest, highest, mean and alarm in the items,
 * where drawOverlay reads them. The items come from a text store: a pending reload makes
 * drawOverlay post a job that reads the text and swaps new items in. m_lock guards items, flags
 * and geometry between the threads; m_setupLock guards the settings dialog pointer and is taken
 * before m_lock where both are needed.
 */
#include "thermal/XARVideoAnalyzer.h"

#include "core/CFSharedThread.h"
#include "core/CFStringUtil.h"
#include "server/MTData.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTOneShotRequests.h"
#include "thermal/XARVideoAnalyzerSetupDlg.h"
#include "ui/render/UID2D.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace
{
constexpr const char* kAnalyzerName = "xar";

float toCelsius(std::uint16_t value)
{
    // Hundredths of a kelvin: 30000 is 300.00 K, so 26.85 °C. The 16-bit input limits the result
    // to -273.15 up to 382.2.
    return float(value) / 100.0f - 273.15f;
}
} // namespace

QColor thermalItemColour(int index)
{
    static const QColor colours[6] = { { 255, 0, 0 }, { 0, 128, 0 }, { 0, 0, 255 }, { 128, 0, 128 },
        { 255, 0, 255 }, { 255, 192, 203 } };
    // The second modulo brings negative indices into range: -1 % 6 is -1, plus 6 gives 5, the last
    // colour. Index 6 starts again at the first.
    return colours[((index % 6) + 6) % 6];
}

// Only post changes threads. A caller that must not wait for the server has to put its read or
// write inside a posted job, as saveItems and drawOverlay do.
XARTextStore XARTextStore::server()
{
    XARTextStore store;
    store.read = [](int channelIndex) { return requestAnalyzerText(kAnalyzerName, channelIndex); };
    store.write = [](int channelIndex, const std::wstring& text) {
        return storeAnalyzerText(kAnalyzerName, channelIndex, text);
    };
    store.post = [](std::function<void()> job) { CFSharedThread::instance().postJob(std::move(job)); };
    return store;
}

std::vector<XARRecordText> splitRecordText(const std::wstring& text)
{
    std::vector<std::wstring> pieces;
    splitString(text, L"\n", pieces);
    // Lines may end in CR LF: a CR at a line's end is no part of it (nor a line of its own), and
    // a continuation mark before it still continues the record.
    for (std::wstring& piece : pieces)
        while (!piece.empty() && piece.back() == L'\r')
            piece.pop_back();
    // Has to follow the CR loop, which can leave a piece empty. Dropping empty pieces also means
    // that a blank line between a continued line and its continuation does not break the record.
    std::erase_if(pieces, [](const std::wstring& piece) { return piece.empty(); });
    std::vector<XARRecordText> records;
    for (std::size_t i = 0; i < pieces.size();) {
        XARRecordText record { pieces[i++], {} };
        const std::wstring* current = &record.firstLine;
        while (!current->empty() && current->back() == L'\\' && i < pieces.size()) {
            record.continuation.push_back(trimString(pieces[i++]));
            current = &record.continuation.back();
        }
        records.push_back(std::move(record));
    }
    return records;
}

// A negative sensor size becomes 0, and measure then returns before it reads any pixel. The
// settings object is kept by reference and used again in the destructor, so it has to outlive the
// analyser.
XARVideoAnalyzer::XARVideoAnalyzer(int channelIndex, int sensorWidth, int sensorHeight, int packetFilter,
    XARTextStore store, XAREtcConfig& config)
    : m_store(std::move(store))
    , m_config(config)
    , m_channelIndex(channelIndex)
    , m_sensorWidth(std::max(0, sensorWidth))
    , m_sensorHeight(std::max(0, sensorHeight))
    , m_packetFilter(packetFilter)
    , m_checkLower(config.tempCheckRangeLower)
    , m_checkUpper(config.tempCheckRangeUpper)
{
    mode = packetFilter;
    // Playback loads the items at the first picture size, before it measures that frame.
    reloadWanted = true;
    m_config.addAnalyzer(this);
}

XARVideoAnalyzer::~XARVideoAnalyzer()
{
    // Waits for a reload job that is running on this analyser.
    m_jobs.close();
    m_config.removeAnalyzer(this);
}

bool XARVideoAnalyzer::reloadPending() const
{
    std::lock_guard guard(m_lock);
    return m_reloadPending;
}

bool XARVideoAnalyzer::sizeMismatch() const
{
    std::lock_guard guard(m_lock);
    return m_sizeMismatch;
}

int XARVideoAnalyzer::streamWidth() const
{
    std::lock_guard guard(m_lock);
    return m_streamWidth;
}

int XARVideoAnalyzer::streamHeight() const
{
    std::lock_guard guard(m_lock);
    return m_streamHeight;
}

// Taking the lock makes this wait for a measuring pass that is using the dialog's canvas, since
// measure holds the same lock to its end. Once null is set, the dialog can be destroyed.
void XARVideoAnalyzer::setSetupDialog(MTVideoAnalyzerSetupDlg* dialog)
{
    std::lock_guard hold(m_setupLock);
    m_setupDialog = dialog;
}

UIWidgetImage* XARVideoAnalyzer::setupCanvas(int& pictureWidth, int& pictureHeight)
{
    // The caller holds m_setupLock (lockSetupCanvas).
    pictureWidth = pictureHeight = 0;
    // The sizes were zeroed first, so a caller that gets null also gets 0 by 0 and no leftovers of
    // an earlier dialog.
    if (!m_setupDialog || !m_setupDialog->ready.load() || !m_setupDialog->imageCtrl)
        return nullptr;
    pictureWidth = m_setupDialog->frameWidth;
    pictureHeight = m_setupDialog->frameHeight;
    return m_setupDialog->imageCtrl.get();
}

void XARVideoAnalyzer::setSetupOpen(bool open)
{
    std::lock_guard guard(m_lock);
    setupDialogOpen = open;
}

// Only sets a flag; drawOverlay or openSetupDialog does the reload. Several requests before that
// collapse into one.
void XARVideoAnalyzer::requestReload()
{
    std::lock_guard guard(m_lock);
    m_reloadPending = true;
}

bool XARVideoAnalyzer::storeItems()
{
    // itemsText takes and releases the lock itself, so the write below does not hold up measuring
    // or drawing.
    const std::wstring text = itemsText();
    return m_store.write && m_store.write(m_channelIndex, text);
}

// Blocks until the dialog closes. A pending reload runs right here on the calling thread, so
// opening the dialog waits for the text store.
void XARVideoAnalyzer::openSetupDialog(QWidget* owner)
{
    {
        std::lock_guard hold(m_setupLock);
        if (m_setupDialog)
            return;
    }
    // The setup the device record belongs to stays alive while the dialog runs.
    const std::shared_ptr<const CSetupData> setup = CSetupData::current();
    const CSetupDevice* device = setup ? setup->channel(m_channelIndex) : nullptr;
    // Regions stored since the last reload are listed, even before a tile drew this analyser.
    if (reloadPending())
        reloadItems(m_channelIndex);
    XARVideoAnalyzerSetupDlg dialog(owner, device);
    dialog.frameWidth = streamWidth();
    dialog.frameHeight = streamHeight();
    dialog.analyzer = this;
    dialog.isDual = sizeMismatch();
    // The dialog lives on this stack frame, so the stored pointer has to be cleared after DoModal
    // and before the function returns.
    setSetupDialog(&dialog);
    dialog.DoModal();
    // Also when the window could not be made.
    setSetupDialog(nullptr);
}

XARRoiGeometry XARVideoAnalyzer::roiGeometry() const
{
    std::lock_guard guard(m_lock);
    return m_roi;
}

XARVideoAnalyzerItem* XARVideoAnalyzer::thermalItemAt(int index) const
{
    // The cast holds because replaceItems and applyItemEdit put only XARVideoAnalyzerItem objects
    // in the list. A reload replaces the items, so the pointer should not be kept across one.
    return static_cast<XARVideoAnalyzerItem*>(itemAt(index));
}

void XARVideoAnalyzer::setFrameSize(int width, int height)
{
    // The settings' lock is taken before the analyser's, never inside it.
    const XARRoiGeometry roi = m_config.thermalRectFor(width, height);
    {
        std::lock_guard guard(m_lock);
        m_streamWidth = width;
        m_streamHeight = height;
        m_roi = roi;
        // Copies for measure and drawOverlay, which do not ask the settings themselves; a changed
        // setting reaches them at the next call of this method.
        m_showRoiBoundary = m_config.showRoiBoundary;
        m_checkLower = m_config.tempCheckRangeLower;
        m_checkUpper = m_config.tempCheckRangeUpper;
        m_sizeMismatch = width != m_sensorWidth || height != m_sensorHeight;
    }
    // Items are measured and normalised on the sensor picture whatever the stream's size.
    MTAnalyzerItems::setFrameSize(m_sensorWidth, m_sensorHeight);
}

void XARVideoAnalyzer::reloadItems(int)
{
    {
        std::lock_guard guard(m_lock);
        // An open settings dialog's canvas edits the items: they reload once it has closed.
        if (setupDialogOpen.load()) {
            // The request stays standing while the queued mark is dropped, so the first overlay
            // drawn after the dialog has closed can post a new job.
            m_reloadPending = true;
            m_reloadQueued = false;
            return;
        }
        // Cleared before the text is read: a request that arrives during the read sets it again
        // and leads to another reload instead of being lost.
        m_reloadPending = false;
    }
    reloadWanted = false;
    // The server is asked without the lock: a slow server must not stall measuring or drawing.
    const std::wstring text = m_store.read ? m_store.read(m_channelIndex) : std::wstring();
    replaceItems(text);
}

void XARVideoAnalyzer::replaceItems(const std::wstring& text)
{
    std::vector<std::unique_ptr<MTVideoAnalyzerItem>> made;
    // The item's number is the list size before it is added, so the records count 0, 1, 2 in text
    // order.
    for (const XARRecordText& record : splitRecordText(text))
        made.push_back(std::make_unique<XARVideoAnalyzerItem>(record.firstLine, record.continuation, int(made.size())));
    std::lock_guard guard(m_lock);
    // Cleared on both ways out; if it stayed set, drawOverlay would not post another reload.
    m_reloadQueued = false;
    // A dialog opened while the text was read: the read text waits for the next reload.
    if (setupDialogOpen.load()) {
        m_reloadPending = true;
        return;
    }
    for (auto& item : made) {
        item->frameWidth = m_frameWidth;
        item->frameHeight = m_frameHeight;
    }
    // The old items end up in made, which was declared before the guard and so is destroyed after
    // the lock is released.
    m_items.swap(made);
}

std::wstring XARVideoAnalyzer::itemsText() const
{
    std::lock_guard guard(m_lock);
    std::wstring text;
    // Each record ends with a line break, the separator splitRecordText looks for, so the text can
    // be read back into the same records.
    for (const auto& item : m_items)
        text += item->toRecordText() + L"\n";
    return text;
}

void XARVideoAnalyzer::saveItems(std::function<void(bool)> done)
{
    // The job owns copies of the store, the channel and the text as it is now, and not this, so it
    // may run after the analyser is gone. Edits made after the call are not in it.
    auto job = [store = m_store, channel = m_channelIndex, text = itemsText(), done = std::move(done)] {
        const bool sent = store.write && store.write(channel, text);
        if (done)
            done(sent);
    };
    if (m_store.post)
        m_store.post(std::move(job));
    else
        job();
}

// Finds the item by the identity of its shape, not by its contents, and rewrites its properties;
// an unknown shape becomes a new item at the end. A null shape changes nothing and returns null
// with -1.
std::pair<XARVideoAnalyzerItem*, int> XARVideoAnalyzer::applyItemEdit(std::shared_ptr<UIShapeDrawer> shape)
{
    std::lock_guard guard(m_lock);
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (shape && m_items[i]->shape == shape) {
            auto* item = static_cast<XARVideoAnalyzerItem*>(m_items[i].get());
            item->writeProperties();
            return { item, int(i) };
        }
    }
    if (!shape)
        return { nullptr, -1 };
    auto item = std::make_unique<XARVideoAnalyzerItem>(std::wstring(), std::vector<std::wstring>(), -1);
    item->adoptShape(std::move(shape));
    item->writeProperties();
    item->frameWidth = m_frameWidth;
    item->frameHeight = m_frameHeight;
    XARVideoAnalyzerItem* raw = item.get();
    m_items.push_back(std::move(item));
    return { raw, int(m_items.size()) - 1 };
}

void XARVideoAnalyzer::analyzeFrame(const MTData& packet, const std::uint8_t* plane, int, const std::uint8_t*)
{
    if (plane)
        return;
    // An empty packet becomes null, so the items' values are cleared and the last ones do not stay
    // on show.
    measure(packet.length() > 0 ? &packet : nullptr);
}

void XARVideoAnalyzer::measure(const MTData* packet)
{
    if (!packet) {
        std::lock_guard guard(m_lock);
        if (setupDialogOpen.load())
            return;
        for (auto& item : m_items)
            static_cast<XARVideoAnalyzerItem&>(*item).clearValues();
        return;
    }
    const MTDataHeader& h = packet->header;
    if (m_packetFilter == kFilterRawOnly) {
        if (h.frameType != kRawFrameType)
            return;
    } else if (h.codec != 254 && h.codec != 255) {
        // A single camera's stream is the raw picture; anything else holds no temperatures.
        return;
    }
    const std::size_t needed = std::size_t(m_sensorWidth) * std::size_t(m_sensorHeight) * 2;
    // The smaller of the two lengths counts, so the conversion stays within both. A 384 by 288
    // sensor needs 221184 bytes; a shorter packet is dropped and the items keep their last values.
    const std::size_t held = std::min<std::size_t>(std::size_t(std::max(0, packet->length())), h.length);
    if (needed == 0 || held < needed || !packet->data())
        return;
    // While the setup dialog edits the shapes and draws the values, they are measured under its
    // canvas's shapes lock (taken before the analyser's, as the dialog's edits take them); a
    // dialog without a canvas ready is opening or closing: nothing is measured then.
    std::unique_lock setupHold(m_setupLock, std::defer_lock);
    platform::CriticalSection* canvasLock = nullptr;
    if (setupDialogOpen.load()) {
        setupHold.lock();
        int pictureWidth = 0, pictureHeight = 0;
        UIWidgetImage* canvas = setupCanvas(pictureWidth, pictureHeight);
        if (!canvas)
            return;
        canvasLock = &canvas->shapesLock;
    }
    platform::ScopedLock canvasGuard(canvasLock);
    std::lock_guard guard(m_lock);
    // The flag is read a second time because a dialog may have opened between the first test and
    // this lock. Its canvas lock is not held then, so the frame is skipped.
    if (setupDialogOpen.load() && !canvasLock)
        return;
    // Each pixel converted once, however many regions cover it.
    const std::size_t pixels = needed / 2;
    m_temperatures.resize(pixels);
    const std::uint8_t* raw = packet->data();
    // Low byte first: the bytes 48 and 117 give 48 + 117 * 256 = 30000, which is 26.85 °C.
    for (std::size_t i = 0; i < pixels; ++i)
        m_temperatures[i] = toCelsius(std::uint16_t(raw[i * 2] | raw[i * 2 + 1] << 8));
    for (auto& item : m_items)
        measureItem(static_cast<XARVideoAnalyzerItem&>(*item), m_temperatures.data());
}

void XARVideoAnalyzer::measureItem(XARVideoAnalyzerItem& item, const float* temperatures) const
{
    // Cleared before the early returns, so an item without a shape or mask cannot keep an old
    // alarm. The caller holds m_lock.
    item.alarm = false;
    if (!item.shape)
        return;
    const int w = m_sensorWidth, h = m_sensorHeight;
    if (item.shape->maskStale || !item.mask) {
        item.shape->maskStale = false;
        item.mask = item.shape->createMask(w, h);
        item.runs.clear();
        if (item.mask)
            item.mask->forEach([&](const UIShapeDrawer::Mask::Data* run) {
                // Clipped to the sensor picture, so the pixel loop below needs no bounds checks:
                // on a 384 wide sensor a run from -3 to 400 becomes 0 to 383.
                const int first = std::max(0, run->firstColumn), last = std::min(w - 1, run->lastColumn);
                if (run->row >= 0 && run->row < h && first <= last)
                    item.runs.push_back({ first, run->row, last });
                return true;
            });
    }
    if (!item.mask)
        return;
    // The start values lie outside what toCelsius can return, so the first run replaces both. With
    // no runs they remain as the item's values, with positions of -1 and a mean of 0.
    float lowest = 10000.0f, highest = -10000.0f, sum = 0.0f;
    int lowX = -1, lowY = -1, highX = -1, highY = -1, count = 0;
    for (const XARVideoAnalyzerItem::Run& run : item.runs) {
        const float* row = temperatures + std::size_t(run.row) * std::size_t(w);
        float runLow = row[run.first], runHigh = row[run.first];
        for (int x = run.first; x <= run.last; ++x) {
            const float t = row[x];
            sum += t;
            runLow = std::min(runLow, t);
            runHigh = std::max(runHigh, t);
        }
        // The first pixel of a new extreme, looked for only in the run that holds it.
        if (runLow < lowest) {
            // The exact float search works because runLow is a copy of one of these pixels. On a
            // tie the strict comparison keeps the earlier run.
            lowest = runLow, lowY = run.row;
            lowX = int(std::find(row + run.first, row + run.last + 1, runLow) - row);
        }
        if (runHigh > highest) {
            highest = runHigh, highY = run.row;
            highX = int(std::find(row + run.first, row + run.last + 1, runHigh) - row);
        }
        count += run.last - run.first + 1;
    }
    // An extreme outside the check range raises no alarm, and each is tested on its own. With an
    // upper limit of 50 and a range of 0 to 100, a highest value of 60 alarms but 120 does not.
    const bool lowChecked = lowest >= m_checkLower && lowest <= m_checkUpper;
    const bool highChecked = highest >= m_checkLower && highest <= m_checkUpper;
    item.alarm = (lowest < item.lowerLimit && lowChecked) || (highest > item.upperLimit && highChecked);
    item.minTemp = lowest;
    item.maxTemp = highest;
    auto position = [&](int x, int y) {
        // The half pixel gives the pixel's centre and keeps a found position above 0 even in
        // column 0. drawOverlay relies on that to tell it from the -1 of a position not found.
        return XARPosition { (float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h) };
    };
    item.maxPosition = highX >= 0 ? position(highX, highY) : XARPosition { -1.0f, -1.0f };
    item.minPosition = lowX >= 0 ? position(lowX, lowY) : XARPosition { -1.0f, -1.0f };
    item.meanTemp = count > 0 ? sum / float(count) : 0.0f;
}

void XARVideoAnalyzer::drawLabel(QPainter& p, const std::wstring& text, float x, float y,
    const MTOverlayTools& tools) const
{
    const QString s = QString::fromStdWString(text);
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    p.setPen(tools.shadow);
    p.drawText(QRectF(x + 1, y + 1, 500, 20), flags, s);
    p.setPen(tools.red);
    p.drawText(QRectF(x, y, 500, 20), flags, s);
}

void XARVideoAnalyzer::drawCrosshair(QPainter& p, float x, float y, bool alarm, const MTOverlayTools& tools) const
{
    const float w = alarm ? 3.0f : 1.0f;
    // An alarm gives a stroke of 6 with the shadow 1 pixel off, otherwise a stroke of 1 with the
    // shadow 2 off. The arms stay 10 pixels long at any zoom.
    const float o = alarm ? 1.0f : 2.0f, stroke = alarm ? 2.0f * w : w;
    p.setPen(QPen(tools.shadow, stroke));
    p.drawLine(QPointF(x - 10 + o, y + o), QPointF(x + 10 + o, y + o));
    p.drawLine(QPointF(x + o, y - 10 + o), QPointF(x + o, y + 10 + o));
    p.setPen(QPen(tools.red, stroke));
    p.drawLine(QPointF(x - 10, y), QPointF(x + 10, y));
    p.drawLine(QPointF(x, y - 10), QPointF(x, y + 10));
}

void XARVideoAnalyzer::drawOverlay(QPainter& p, const MTAnalyzerBox& box, const MTAnalyzerBox& picture,
    const MTAnalyzerBox& zoom, bool, const MTOverlayTools& tools)
{
    const MTOverlayGeometry g = MTOverlayGeometry::from(picture, zoom);
    std::lock_guard guard(m_lock);
    // Checked under the lock: the dialog's canvas owns the shapes once the flag is set.
    if (setupDialogOpen.load())
        return;
    m_overlay = g;
    if (m_reloadPending && !m_reloadQueued && m_store.post) {
        // The render thread never waits for the server: the worker reloads, this frame draws
        // what is there.
        m_reloadQueued = true;
        m_store.post([this, jobs = m_jobs.token()] {
            if (const CFJobGuard::Pass pass = jobs.enter())
                reloadItems(m_channelIndex);
        });
    }
    const bool labels = g.width * m_roi.width > 400.0f;
    const float x0 = g.left + g.width * m_roi.x * g.zoom - g.offsetX;
    const float y0 = g.top + g.height * m_roi.y * g.zoom - g.offsetY;
    const float x1 = x0 + g.width * m_roi.width * g.zoom;
    const float y1 = y0 + g.height * m_roi.height * g.zoom;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (m_showRoiBoundary) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(tools.shadow, 4));
        p.drawRect(QRectF(QPointF(x0 - 1, y0 - 1), QPointF(x1 - 1, y1 - 1)));
        p.setPen(QPen(tools.red, 4));
        p.drawRect(QRectF(QPointF(x0, y0), QPointF(x1, y1)));
    }
    const int tileW = int(std::ceil(box.right - box.left)), tileH = int(std::ceil(box.bottom - box.top));
    if (m_items.empty() || tileW <= 0 || tileH <= 0) {
        p.restore();
        return;
    }
    UID2D* surface = m_surface.begin(tileW, tileH);
    if (!surface) {
        p.restore();
        return;
    }
    struct Placed {
        float left, bottom;
    };
    std::vector<Placed> placed(m_items.size(), Placed { 0, 0 });
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        auto& item = static_cast<XARVideoAnalyzerItem&>(*m_items[i]);
        if (!item.shape)
            continue;
        item.shape->setCanvasGeometry(
            int(x0 - box.left), int(y0 - box.top), int(x1 - x0), int(y1 - y0), 1.0f);
        if (item.alarm)
            XARVideoAnalyzerItem::setThermalMarkers(*item.shape);
        const ShapeScreenRect r = item.shape->drawD2D(*surface, false, false);
        item.shape->resetMarkerColors();
        placed[i] = { r.left + box.left, r.bottom + box.top };
    }
    m_surface.end(p, box.left, box.top);
    if (tools.textFormat)
        p.setFont(*tools.textFormat);
    for (std::size_t i = 0; i < m_items.size() && labels; ++i) {
        auto& item = static_cast<XARVideoAnalyzerItem&>(*m_items[i]);
        if (!item.shape)
            continue;
        float L = placed[i].left, B = placed[i].bottom;
        auto legend = [&](float x, float y) {
            const QColor c = thermalItemColour(int(i));
            const bool shown = item.legendMark == 1;
            QColor fill = c;
            fill.setAlphaF(shown ? 1.0f : 0.2f);
            p.fillRect(QRectF(x, y, 11, 11), fill);
            p.setPen(QPen(shown ? tools.white : tools.grey, 1));
            p.setBrush(Qt::NoBrush);
            p.drawRect(QRectF(x, y, 11, 11));
        };
        const std::wstring main = thermalMainLabel(item);
        if (item.shape->type == UIShapeDrawer::kTypePoint) {
            L += 5, B += 5;
        } else if (item.maxPosition.x > 0 && item.maxPosition.y > 0 && item.minPosition.x > 0
            && item.minPosition.y > 0) {
            auto at = [&](const XARPosition& pos) {
                return QPointF(x0 + pos.x * (x1 - x0), y0 + pos.y * (y1 - y0));
            };
            const QPointF hot = at(item.maxPosition), cold = at(item.minPosition);
            drawCrosshair(p, float(hot.x()), float(hot.y()), item.alarm, tools);
            drawCrosshair(p, float(cold.x()), float(cold.y()), item.alarm, tools);
        }
        if (item.legendMark != 0) {
            legend(L + 2, B + 4);
            drawLabel(p, main, L + 15, B, tools);
        } else {
            drawLabel(p, main, L, B, tools);
        }
        const std::wstring range = thermalRangeLabel(item);
        if (!range.empty())
            // The text format grows with the UI scale, so does its line.
            drawLabel(p, range, L, B + tools.textSize * tools.uiScale * 1.3f, tools);
    }
    p.restore();
}
