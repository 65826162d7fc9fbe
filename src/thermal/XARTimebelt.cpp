/*
 * Lays a thermal channel's stored temperatures over the playback belt. A fetch fills the day
 * buffer on its own thread and then posts applyFetched, which takes the snapshot, syncs the legend
 * with the channel's analyser and publishes day, items and scale to m_graph. Drawing works from
 * copies of m_graph, so a state changed on the UI thread reaches the picture through updateScale
 * and a redraw. Cursor values are stored by drawOverlay and printed by drawCustomButton beside the
 * legend titles.
 */
#include "thermal/XARTimebelt.h"

#include "core/CFMessageBox.h"
#include "core/CFSharedThread.h"
#include "core/CFZonedTime.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTOneShotRequests.h"
#include "thermal/MTAnalyzerItems.h"
#include "thermal/XAREtcConfig.h"
#include "thermal/XARTemperatureCsv.h"
#include "thermal/XARVideoAnalyzer.h"
#include "platform/FilePicker.h"
#include "ui/UIDialogWaiting.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <cstdio>

bool isThermalChannel(const CSetupDevice* device)
{
    return device && device->isThermal();
}

namespace
{
const CSetupDevice* deviceAt(int channelIndex)
{
    const auto setup = CSetupData::current();
    if (!setup || channelIndex < 0 || channelIndex >= int(setup->channels.size()))
        return nullptr;
    return setup->channels[std::size_t(channelIndex)].get();
}
} // namespace

XARTimebelt::XARTimebelt(MTTimebeltDelegate* delegate)
    : MTTimebeltSlim(delegate)
{
    fetchDay = [](XARTimebeltData& data, int channelId, int year, int month, int day, std::int64_t dayStart) {
        data.fetch(currentServerEndpoint(), channelId, year, month, day, dayStart);
    };
    analyzerOf = [](int channelIndex) -> MTAnalyzerItems* {
        const CSetupDevice* device = deviceAt(channelIndex);
        return device ? dynamic_cast<MTAnalyzerItems*>(device->analyzer()) : nullptr;
    };
}

XARTimebelt::~XARTimebelt()
{
    // The threads must end while this class's members still exist: fetchOverlayData fills
    // m_dayData and drawing reads m_graph, and both are gone by the time the base destructor runs.
    stopThreads();
}

MTAnalyzerItems* XARTimebelt::analyzer(int channelIndex) const
{
    return channelIndex >= 0 && analyzerOf ? analyzerOf(channelIndex) : nullptr;
}

void XARTimebelt::onWindowCreated()
{
    MTTimebeltSlim::onWindowCreated();
    UIResourceManager* res = UIResourceManager::instance();
    if (const QFont* f = res->font(kFontNumber, 11, 0))
        m_legendFont = *f;
    if (const QFont* f = res->font(kFontNumberBold, 12, 0))
        m_labelFont = *f;
    if (TimebeltButton* csv = makeButton(kCsvButtonId, "ICON_DISKETTE", 30, true, false))
        buttons.push_back(csv);
}

UIRect XARTimebelt::clockBoxRect(int, int) const
{
    const float s = UIResourceManager::instance()->scale();
    auto px = [s](double v) { return int(std::lround(v * s)); };
    return UIRect::fromXYWH(px(6), px(33), px(161), px(30));
}

void XARTimebelt::layoutControls()
{
    MTTimebeltSlim::layoutControls();
    const float s = UIResourceManager::instance()->scale();
    const int w = width(), h = height();
    auto px = [s](double v) { return int(std::lround(v * s)); };
    // The ordinary play row moves up from the bottom to make room for the graph.
    const int rowShift = px(66) - (h - px(44));
    // rowShift is added to the rectangles the base layout has just set. It takes a button at h -
    // 44 to 66: at scale 1 and height 300 it is 66 - 256 = -190. Buttons with an empty rectangle
    // are left as they are.
    for (TimebeltButton* b : buttons)
        if ((b->id < 1020 || b->id == 1024) && !b->rect.isEmpty())
            b->rect = UIRect::fromXYWH(b->rect.left, b->rect.top + rowShift, b->rect.width(), b->rect.height());
    const std::int32_t row[] = { kCsvButtonId, 1023, 1022, 1021, 1020 };
    for (int k = 0; k < 5; ++k)
        if (TimebeltButton* b = button(row[k]))
            b->rect = UIRect::fromXYWH(w - px(36) - px(33) * k, h - px(36), px(30), px(30));
    updateLegend();
}

void XARTimebelt::setChannelsAndRange(const std::vector<std::int32_t>* list, const void* data, std::int64_t start,
    std::int64_t end, bool resetView)
{
    const auto* marked = static_cast<const std::vector<std::int32_t>*>(data);
    // -1 stands for no mark and matches no channel index. The mark is stored before the base call,
    // so a fetch started from there already finds it; it is atomic because the fetch thread reads
    // it.
    m_markedChannel = marked && !marked->empty() ? marked->front() : -1;
    MTTimebeltSlim::setChannelsAndRange(list, data, start, end, resetView);
}

// Without a thermal channel the index stays -1 and nothing is fetched, yet applyFetched is still
// posted so that the previous graph and legend go away.
void XARTimebelt::fetchOverlayData()
{
    std::vector<std::int32_t> channels;
    std::int64_t start = 0;
    fetchParameters(channels, start);
    // The marked channel, else the first selected thermal one.
    int channelIndex = -1;
    const int marked = m_markedChannel.load();
    // With thermal channels 4, 7 and 9 and 7 marked, 4 is taken first, 7 replaces it and 9 fails
    // both tests. A mark on a channel that is not thermal has no effect.
    for (std::int32_t index : channels)
        if (isThermalChannel(deviceAt(index)) && (channelIndex < 0 || index == marked))
            channelIndex = index;
    if (channelIndex >= 0) {
        const CSetupDevice* device = deviceAt(channelIndex);
        if (auto* thermal = dynamic_cast<XARVideoAnalyzer*>(analyzer(channelIndex)); thermal && thermal->reloadPending())
            thermal->reloadItems(channelIndex);
        // The request names the day by the server's calendar, and the UTC date can differ: two
        // hours east of UTC a day starts at 22:00 of the UTC date before.
        CFZonedTime day;
        day.utcSeconds = std::uint64_t(start);
        day.update();
        if (fetchDay)
            fetchDay(m_dayData, device->channelId, day.serverTime.year, day.serverTime.month, day.serverTime.day,
                start);
    }
    CFSharedThread::instance().postToUiThread(
        handle(), [this, channelIndex, start] { applyFetched(channelIndex, start); });
}

void XARTimebelt::applyFetched(int channelIndex, std::int64_t fetchedDayStart)
{
    const auto day = m_dayData.snapshot();
    m_shownChannel = channelIndex;
    // Legends are hidden, not destroyed, so the pointers in buttons stay good; updateLegend shows
    // again those whose item is present.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        m_items[i].present = channelIndex >= 0 && day->items[i].present;
        if (m_items[i].legend)
            m_items[i].legend->hidden = true;
    }
    // This loads the channel's shown states into m_items, which updateScale publishes below. With
    // no channel the last one stays the legend channel, so its states can still be written back
    // later.
    if (channelIndex >= 0)
        switchLegendChannel(channelIndex);
    m_widestTitle = 0;
    MTAnalyzerItems* items = analyzer(channelIndex);
    auto lock = items ? items->lockItems() : std::unique_lock<std::recursive_mutex>();
    const QFontMetricsF metrics(m_legendFont);
    for (int i = 0; i < kItems; ++i) {
        Item& item = m_items[std::size_t(i)];
        if (!item.present)
            continue;
        if (!item.legend) {
            auto made = std::make_unique<TimebeltButton>();
            made->id = kLegendFirstId + i;
            made->hidden = true;
            item.legend = made.get();
            ownedButtons.push_back(std::move(made));
            buttons.push_back(item.legend);
        }
        if (MTVideoAnalyzerItem* a = items ? items->itemAt(i) : nullptr)
            item.legend->title = a->title;
        m_widestTitle = std::max(m_widestTitle, float(metrics.horizontalAdvance(QString::fromStdWString(item.legend->title))));
    }
    lock = {};
    {
        std::lock_guard guard(m_graphLock);
        m_graph.day = day;
        m_graph.dayStart = fetchedDayStart;
        const XAREtcConfig& config = XAREtcConfig::instance();
        m_graph.cropMin = config.cropMinValue;
        m_graph.cropMax = config.cropMaxValue;
        m_graph.widestTitle = m_widestTitle;
    }
    updateLegend();
    updateScale();
    requestRedraw(true);
    ++m_overlayUpdates;
}

// Saving comes before loading because both go through m_items[i].visible; the reverse order would
// write the new channel's states into the old one. For an unchanged channel the round trip leaves
// them as they were. The two analysers are locked one after the other, not together.
void XARTimebelt::switchLegendChannel(int channelIndex)
{
    if (MTAnalyzerItems* before = analyzer(m_legendChannel)) {
        auto lock = before->lockItems();
        for (int i = 0; i < before->itemCount() && i < kItems; ++i)
            if (MTVideoAnalyzerItem* a = before->itemAt(i)) {
                a->graphVisible = m_items[std::size_t(i)].visible;
                // legendMark is 0 for a channel out of the legend, 1 for a shown item and 2, set
                // in updateScale, for one switched off.
                a->legendMark = 0;
            }
    }
    if (MTAnalyzerItems* now = analyzer(channelIndex)) {
        auto lock = now->lockItems();
        for (int i = 0; i < now->itemCount() && i < kItems; ++i)
            if (MTVideoAnalyzerItem* a = now->itemAt(i)) {
                m_items[std::size_t(i)].visible = a->graphVisible;
                a->legendMark = 1;
            }
    }
    m_legendChannel = channelIndex;
}

void XARTimebelt::updateLegend()
{
    UIResourceManager* res = UIResourceManager::instance();
    const float s = res->scale();
    // The widest title is in device pixels, so it is taken back to unscaled units before 160 is
    // added for the colour square and the values: 90 pixels at scale 1.5 give 60 + 160 = 220.
    const int w = int(std::lround(m_widestTitle / s)) + 160;
    const int beltHeight = int(std::lround(float(height()) / s));
    const char* states[4] = { "TB_BTN_NORMAL", "TB_BTN_OVER", "TB_BTN_DOWN", "TB_BTN_DISABLED" };
    const char* keys[4] = { "XARNM", "XARRO", "XARDN", "XARON" };
    for (int i = 0; i < kItems; ++i) {
        Item& item = m_items[std::size_t(i)];
        if (!item.present || !item.legend)
            continue;
        TimebeltButton& b = *item.legend;
        QImage* faces[4] = { &b.normalImage, &b.overImage, &b.downImage, &b.disabledImage };
        for (int k = 0; k < 4; ++k) {
            UIImageRef face = res->flexBoxTextImage("FBOX_ROUNDEDBOX", res->scaled(w), res->scaled(15), L"",
                std::string(keys[k]) + std::to_string(w), nullptr, res->color(states[k]), 0);
            *faces[k] = face ? face->copy() : QImage();
        }
        b.hidden = false;
        if (auto rect = thermalLegendRect(i, w, beltHeight, s))
            b.rect = UIRect::fromQRect(*rect);
    }
}

void XARTimebelt::updateScale()
{
    // The bounds start crossed, so a day without usable samples leaves lo above hi and
    // thermalGraphScale returns an invalid scale, which stops the drawing. Hidden items count too:
    // with one item at 20 to 30 shown and one up to 80 hidden, the range is still 20 to 80, and
    // toggling does not move the curves.
    float lo = 3.4e38f, hi = -3.4e38f;
    std::array<XARGraphItem, kItems> graphItems {};
    MTAnalyzerItems* items = analyzer(m_legendChannel);
    auto lock = items ? items->lockItems() : std::unique_lock<std::recursive_mutex>();
    const auto day = m_dayData.snapshot();
    for (int i = 0; i < kItems; ++i) {
        const Item& item = m_items[std::size_t(i)];
        if (!item.present)
            continue;
        lo = std::min(lo, day->items[std::size_t(i)].dayLowest);
        hi = std::max(hi, day->items[std::size_t(i)].dayHighest);
        graphItems[std::size_t(i)] = { true, item.visible, thermalItemColour(i) };
        if (MTVideoAnalyzerItem* a = items ? items->itemAt(i) : nullptr)
            a->legendMark = item.visible ? 1 : 2;
    }
    // m_graphLock is taken here with the analyser's lock still held, so code holding m_graphLock
    // must not ask for the analyser's lock, or two threads could block each other.
    std::lock_guard guard(m_graphLock);
    m_graph.items = graphItems;
    m_graph.scale = thermalGraphScale(lo, hi);
}

// The copy shares the snapshot rather than duplicating its records, and keeps it alive if a later
// fetch replaces it.
XARGraphInput XARTimebelt::graphInput()
{
    std::lock_guard guard(m_graphLock);
    return m_graph;
}

void XARTimebelt::drawOverlay(UIGr& gr, const TimebeltFrameState& state)
{
    const XARGraphInput in = graphInput();
    const MTTimebeltScale& sc = state.scale;
    auto xOf = [&](std::int64_t t) { return sc.bodyX(t, state.viewDayStart); };
    const std::int64_t left = sc.timeAtBodyX(0, state.viewDayStart);
    const XARGraphPass pass
        = drawTemperatureGraph(gr, in, left, xOf, state.cursorTime, m_labelFont.family().isEmpty() ? nullptr : &m_labelFont);
    m_cursorValues = pass.cursor;
}

void XARTimebelt::customButtonClicked(std::int32_t id)
{
    if (id >= kLegendFirstId && id < kLegendFirstId + kItems) {
        Item& item = m_items[std::size_t(id - kLegendFirstId)];
        item.visible = !item.visible;
        updateScale();
        requestRedraw(true);
        if (delegate)
            delegate->redrawHost();
        return;
    }
    if (id == kCsvButtonId)
        exportCsv();
}

void XARTimebelt::exportCsv()
{
    const XARGraphInput in = graphInput();
    const CSetupDevice* device = deviceAt(m_shownChannel);
    std::vector<std::pair<int, std::wstring>> titles;
    XARChosenItems chosen {};
    for (int i = 0; i < kItems; ++i) {
        const Item& item = m_items[std::size_t(i)];
        if (item.present && item.visible) {
            // chosen and titles are filled together in ascending item order, which keeps each
            // header group above its own cells.
            chosen[std::size_t(i)] = true;
            titles.emplace_back(i, item.legend ? item.legend->title : std::wstring());
        }
    }
    if (titles.empty() || !device || !in.day)
        return;
    const std::wstring path = platform::pickSaveFile(
        this, temperatureCsvName(device->channelId, device->title, in.dayStart), L"CSV file(*.csv)", L"csv");
    if (path.empty())
        return;
    const std::wstring header = temperatureCsvHeader(titles);
    // Shared by the job and this function, and false from the start, so a job that ends without
    // setting it counts as failed.
    auto written = std::make_shared<std::atomic<bool>>(false);
    UIDialogWaiting waiting(this);
    waiting.messages = { L"Export CSV" };
    // The day the graph shows, however the fetch refills the buffer meanwhile.
    waiting.setJob([written, day = in.day, path, header, from = exportMarkStart, to = exportMarkEnd, chosen](
                       std::atomic<int>*, std::atomic<int>* percent) {
        *written = writeTemperatureCsv(*day, path, header, from, to, chosen, percent);
    });
    waiting.DoModal();
    if (!*written)
        if (auto sink = messageBoxSink())
            sink->show(L"The CSV file could not be written: " + path, kMessageBoxOk | kMessageBoxIconExclamation);
}

void XARTimebelt::drawCustomButton(UIGr& gr, const TimebeltFrameState::Button& button)
{
    const int id = button.face.id;
    if (id < kLegendFirstId || id >= kLegendFirstId + kItems || button.face.hidden)
        return;
    const std::size_t i = std::size_t(id - kLegendFirstId);
    const XARGraphInput in = graphInput();
    const UIRect& r = button.face.rect;
    // The square leaves 2 pixels above and below: in a row 15 high its side is 11 and the title
    // starts at left + 17.
    const float s = float(r.height()) - 4;
    const QColor colour = in.items[i].colour.isValid() ? in.items[i].colour : thermalItemColour(int(i));
    QColor fill = colour;
    if (!in.items[i].visible)
        fill.setAlpha(50);
    const QBrush square(fill);
    gr.fillRect(&square, QRectF(r.left + 4, r.top + 2, s, s));
    const QBrush text(in.items[i].visible ? QColor(255, 255, 255) : QColor(170, 170, 170));
    const float tx = float(r.left) + 4 + s + 2;
    gr.drawTextAt(button.face.title, tx, float(r.top) + 1, &m_legendFont, &text);
    const XARCursorValues& v = m_cursorValues[i];
    if (v.valid) {
        char values[64];
        std::snprintf(values, sizeof values, "%5.1f / %5.1f / %5.1f(C)", double(v.highest), double(v.mean),
            double(v.lowest));
        // Offset by the widest title rather than this one, so the values of a legend column line
        // up.
        gr.drawTextAt(std::wstring(values, values + std::char_traits<char>::length(values)),
            tx + in.widestTitle + 2, float(r.top) + 1, &m_legendFont, &text);
    }
}
