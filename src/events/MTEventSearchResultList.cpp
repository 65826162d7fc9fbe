/*
 * Lists the engine's search results, as full rows with a picture or as thin rows of text. While a
 * search runs, a timer polls the engine's result state and reloads the rows until the results are
 * written. Painting a full row looks its picture up; a miss adds an entry and posts a job to the
 * shared thread, which fetches one picture, stores it in the entry and has the UI thread repaint
 * the row. The entries are shared between both threads under m_thumbLock, and m_jobs keeps jobs
 * from using a destroyed list.
 */
#include "events/MTEventSearchResultList.h"

#include "core/CFSharedThread.h"
#include "core/CFZonedTime.h"
#include "events/MTEventSearchEngine.h"
#include "events/MTEventSearchSessionStore.h"
#include "events/MTEventTable.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QPen>
#include <QString>

#include <algorithm>

namespace
{

// Seconds the calendar tables hold (years 1970 to 2099): times outside show nothing.
constexpr std::int64_t kLastShownTime = 4102444800LL;

float scaleOf()
{
    // A scale that is zero or negative counts as 1, so heights worked out from it do not collapse.
    return RES->scale() > 0 ? RES->scale() : 1.0f;
}

} // namespace

MTEventSearchResultList::MTEventSearchResultList(MTEventSearchSessionStore* store)
    : m_store(store)
{
    headerShown = false;
    const float scale = scaleOf();
    cellHeight = cellBitmapHeight = MTEventTable::fullRowHeight(CSetupData::current()->base.eventTableWidth, scale);
    rowHeight = cellHeight + rowGap;
    columnCount = 1;
    panel.addItem("P_SEARCH", L"", "ICON_MAGNIFIER");
    panel.visible = true;
    scrollTrackBrush = RES->brushForArgb(0x46FFFFFF);
    scrollThumbBrush = RES->brushForArgb(0xFAFFFFFF);
}

MTEventSearchResultList::~MTEventSearchResultList()
{
    // A job running now finishes first; later ones find the list gone.
    m_jobs.close();
}

MTEventSearchSessionStore* MTEventSearchResultList::store() const
{
    return m_store ? m_store : MTEventSearchSessionStore::current();
}

MTEventSearchEngine* MTEventSearchResultList::engine() const
{
    auto* sessions = store();
    return sessions ? sessions->engine() : nullptr;
}

void MTEventSearchResultList::afterCreate()
{
    UIWidgetTableStyleSubDlg::afterCreate();
    recalcLayout();
}

std::wstring MTEventSearchResultList::timeLabel(const MTEventSearchData& result)
{
    // An empty text makes renderItem leave the label out. Negative times end here too, before the
    // cast to unsigned below.
    if (result.start <= 0 || result.start >= kLastShownTime)
        return {};
    CFZonedTime zoned;
    zoned.utcSeconds = static_cast<std::uint64_t>(result.start);
    zoned.update();
    std::wstring text = zoned.formatTime();
    // A duration of 12 adds " (12sec)"; zero adds nothing.
    if (result.duration != 0)
        text += L" (" + std::to_wstring(result.duration) + L"sec)";
    return text;
}

std::wstring MTEventSearchResultList::titleLabel(
    const MTEventSearchData& result, const CSetupData& setup, const MTEventSearchSession* session)
{
    // Without the device or the region there is no title at all, not half of one. Device 3 named
    // Yard with a region named Gate gives "Ch#3 Yard / Gate"; an untitled region leaves "Ch#3
    // Yard".
    const CSetupDevice* device = result.channel >= 0 ? setup.channel(result.channel) : nullptr;
    const MTEventSearchROI* roi = session ? session->region(result.region) : nullptr;
    if (!device || !roi)
        return {};
    std::wstring text = L"Ch#" + std::to_wstring(device->channelId) + L" " + device->title;
    if (!roi->title.empty())
        text += L" / " + roi->title;
    return text;
}

std::optional<MTEventSearchData> MTEventSearchResultList::resultAtRow(int row) const
{
    auto* search = engine();
    MTEventSearchData result;
    // The engine's results can change between two reloads, so a row within itemCount may still
    // have no record; callers get nullopt for both cases.
    if (!search || row < 0 || row >= itemCount || !search->results().displayRowRecord(row, result))
        return std::nullopt;
    return result;
}

void MTEventSearchResultList::reload()
{
    auto* sessions = store();
    auto* search = engine();
    const int current = sessions ? sessions->currentIndex() : -1;
    // Thumbnails are keyed by channel, region index and time, and a region index means something
    // else in another session. So a change of session drops them, and the delegate lets go of the
    // old result.
    if (current != m_seenSession) {
        m_seenSession = current;
        dropThumbnails();
        if (m_delegate)
            m_delegate->selectSearchResult(this, nullptr);
    }
    const int n = search ? search->results().rowCount() : 0;
    if (n != itemCount) {
        if (m_delegate)
            m_delegate->updateResultCount(this, n);
        itemCount = n;
    }
    // After a reload a row number may stand for another result, so selection and scroll position
    // start afresh.
    m_selectedRow = -1;
    scrollOffset = 0;
    refreshRows();
    recalcLayout();
    markAllRowsDirty();
    refreshRows();
}

void MTEventSearchResultList::clearSelection()
{
    // Cleared before the repaint, so the old row is drawn unselected. The delegate is not told.
    const int old = m_selectedRow;
    m_selectedRow = -1;
    if (old >= 0) {
        markRowDirty(old);
        refreshRows();
    }
}

void MTEventSearchResultList::setDisplayMode(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    m_displayMode = mode;
    MTEventTable::applyRowMode(*this, mode);
}

void MTEventSearchResultList::setSearching(bool searching)
{
    m_searching = searching;
    if (searching)
        setTimer(kPollTimer, kPollMs);
    else
        killTimer(kPollTimer);
}

void MTEventSearchResultList::onTimer(std::uint32_t id)
{
    if (id != kPollTimer) {
        UIWidgetTableStyleSubDlg::onTimer(id);
        return;
    }
    auto* search = engine();
    // A tick that finds the search switched off or the engine gone stops the timer itself.
    if (!m_searching || !search) {
        setSearching(false);
        return;
    }
    // One exchange: a 2 that arrives between a read and a reset is never lost.
    switch (search->takeResultState()) {
    case MTEventSearchEngine::kResultsChanged:
        reload();
        break;
    // The final state: one last reload, then the polling ends. After kResultsChanged it goes on,
    // since more may follow.
    case MTEventSearchEngine::kResultsWritten:
        reload();
        setSearching(false);
        break;
    default:
        break;
    }
}

void MTEventSearchResultList::renderItem(Row& row)
{
    if (row.bitmap.isNull())
        return;
    UIGr gr(&row.bitmap);
    const float s = scaleOf();
    const QRectF cell(0, 0, row.bitmap.width(), cellHeight);
    const bool full = m_displayMode == 0;
    if (full)
        gr.fillRect(0xFF808080, cell);
    else
        gr.fillRect(cellBackBrush ? cellBackBrush : RES->brush("SUBDLG_TABLE_CELL_BG"), cell);
    const auto result = resultAtRow(row.index);
    if (!result)
        return;
    auto* sessions = store();
    const auto session = sessions ? sessions->currentSession() : nullptr;
    const MTEventSearchROI* roi = session ? session->region(result->region) : nullptr;
    if (full) {
        // The result's picture stretched over the cell, the region over it.
        gr.fillRect(cellBackDarkBrush ? cellBackDarkBrush : RES->brush("SUBDLG_TABLE_CELL_BG_DARK"), cell);
        bool queue = false;
        if (const auto picture = thumbnailFor(*result, row.index, queue); picture && !picture->isNull())
            gr.drawImageRect(picture.get(), cell);
        // Set when thumbnailFor has added a new entry. The job is posted here, after that call has
        // released the lock.
        if (queue)
            postThumbnailJob(QSize(std::max(1, static_cast<int>(cell.width())), std::max(1, cellBitmapHeight)));
        if (roi && roi->shape) {
            const QPen pen(QColor::fromRgba(0xFFFF0000), 1.0);
            roi->shape->drawGdiplus(gr, UIRect(0, 0, static_cast<int>(cell.width()), static_cast<int>(cell.height())), pen);
        }
    }
    const QFont* font = RES->font(1, 14, 0);
    const QBrush* label = RES->brushForArgb(0xFFFFFFFF);
    const QBrush* shadow = RES->brushForArgb(0xFF000000);
    const std::wstring time = timeLabel(*result);
    if (!time.empty()) {
        const QSizeF size = gr.measureText(time, font);
        gr.fillRoundRect(row.index == m_selectedRow ? 0xC8FF9600 : 0x96000000,
            QRectF(5, 5, size.width(), size.height()), 4);
        gr.drawTextAt(time, 5, 5, font, label);
    }
    const auto setup = CSetupData::current();
    const std::wstring title = titleLabel(*result, *setup, session.get());
    if (!title.empty()) {
        const QSizeF m = gr.measureText(title, font);
        // Aligned to the right edge: at scale 1, a text 120 wide in a cell of 300 starts at 300 -
        // 120 - 5 = 175.
        const float x = static_cast<float>(cell.width() - m.width()) - 5 * s;
        const float y = static_cast<float>(cell.height()) - 20 * s;
        // Thin rows lie on the theme's cell colour: its text colour, as the event tables have it.
        gr.drawTextAt(title, x, y, font, full ? shadow : (cellTextBrush ? cellTextBrush : RES->brush("SUBDLG_TABLE_CELL_TEXT")));
        // Over a picture the title is drawn twice, black first and then white one pixel further
        // right and down, so it can be read on light and dark ground.
        if (full)
            gr.drawTextAt(title, x + 1, y + 1, font, label);
    }
    if (!full)
        gr.drawLine(0xFFD3D3D3, 0, static_cast<float>(cell.height() - 0.5), static_cast<float>(cell.width()),
            static_cast<float>(cell.height() - 0.5));
}

void MTEventSearchResultList::onItemClicked(int index, QPoint)
{
    const int old = m_selectedRow;
    m_selectedRow = index;
    if (m_delegate) {
        const auto result = resultAtRow(index);
        // Copied into a member, so the pointer handed to the delegate outlives this call; the next
        // click on a result overwrites it.
        if (result)
            m_selected = *result;
        m_delegate->selectSearchResult(this, result ? &m_selected : nullptr);
    }
    if (old >= 0)
        markRowDirty(old);
    markRowDirty(index);
    refreshRows();
}

void MTEventSearchResultList::onPanelButtonClicked(const UIWidgetTableButton::Item& item)
{
    if (m_delegate && QString::fromStdString(item.key).compare("P_SEARCH", Qt::CaseInsensitive) == 0)
        m_delegate->panelButtonClicked(this, item.key);
}

void MTEventSearchResultList::onScrollStopped()
{
    // Rows painted during a drag start no fetch, so all are painted again now and ask for their
    // missing pictures.
    markAllRowsDirty();
    refreshRows();
}

// ---- thumbnails

std::shared_ptr<const QImage> MTEventSearchResultList::thumbnailFor(const MTEventSearchData& result, int row, bool& queue)
{
    const std::int64_t time = thumbnailTime(result);
    platform::ScopedLock guard(m_thumbLock);
    for (Thumbnail& t : m_thumbnails) {
        if (t.channel != result.channel || t.region != result.region || t.time != time)
            continue;
        // The same result may have moved to another row since it was queued; the finished job
        // repaints the row noted here.
        t.row = row;
        // A done entry can hold a null picture, when the fetch brought none. It stays in the list,
        // so the row does not ask again at each paint.
        return t.state == Thumbnail::kDone ? t.picture : nullptr;
    }
    // During a drag rows show what is already there; no fetch is started for rows that merely pass
    // by.
    if (dragScrolling || thumbDragging)
        return nullptr;
    // New entries go to the end, so the first one found here is the oldest not being fetched,
    // whether done or still wanted. An entry being fetched is spared, because its job comes back
    // for it; if all are, the row goes without until a later paint.
    if (m_thumbnails.size() >= kMaxThumbnails) {
        const auto done = std::find_if(m_thumbnails.begin(), m_thumbnails.end(),
            [](const Thumbnail& t) { return t.state != Thumbnail::kFetching; });
        if (done == m_thumbnails.end())
            return nullptr;
        m_thumbnails.erase(done);
    }
    m_thumbnails.push_back({ Thumbnail::kWanted, result.channel, result.region, time, row, nullptr });
    queue = true;
    return nullptr;
}

void MTEventSearchResultList::dropThumbnails()
{
    platform::ScopedLock guard(m_thumbLock);
    // A fetch under way finds its entry gone and keeps nothing.
    m_thumbnails.clear();
}

void MTEventSearchResultList::postThumbnailJob(QSize size)
{
    // One job in the worker's queue at a time, however many rows ask.
    if (m_jobQueued.exchange(true))
        return;
    // Made before the first job is posted, because thumbnailJob uses it without a test.
    if (!m_source)
        m_source = MTEventTable::serverThumbnailSource();
    CFSharedThread::instance().postJob([this, jobs = m_jobs.token(), size] {
        // The token is the job's own copy, so it can be asked even when the list is gone. The pass
        // lasts to the end of the lambda and so covers thumbnailJob.
        const CFJobGuard::Pass pass = jobs.enter();
        if (!pass)
            return;
        // Cleared before the work, not after it: thumbnailJob posts the next job at its end, and
        // with the flag still set that call would return at once and leave the other entries
        // waiting.
        m_jobQueued.store(false);
        thumbnailJob(size);
    });
}

void MTEventSearchResultList::thumbnailJob(QSize size)
{
    Thumbnail wanted;
    bool more = false;
    {
        platform::ScopedLock guard(m_thumbLock);
        auto it = std::find_if(m_thumbnails.begin(), m_thumbnails.end(),
            [](const Thumbnail& t) { return t.state == Thumbnail::kWanted; });
        if (it == m_thumbnails.end())
            return;
        // Marked under the lock, so that thumbnailFor does not evict the entry. The job goes on
        // with a copy, and the slow fetch runs unlocked so that painting is not held up.
        it->state = Thumbnail::kFetching;
        wanted = *it;
        // The first wanted entry was taken, so others can stand only after it.
        more = std::any_of(std::next(it), m_thumbnails.end(), [](const Thumbnail& t) { return t.state == Thumbnail::kWanted; });
    }
    QImage picture;
    int rotation = 0;
    // A negative channel is not fetched and counts as 1: done, without a picture. A result of 0
    // leads to another try, and 2 goes with a picture.
    const int got = wanted.channel < 0 ? 1 : m_source->fetch(wanted.time, wanted.channel, picture, rotation);
    std::shared_ptr<const QImage> stretched;
    // Stretched to the cell's size here, on the worker, which spares the UI thread the smooth
    // scaling at each paint.
    if (got == 2 && !picture.isNull())
        stretched = std::make_shared<const QImage>(
            picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_ARGB32_Premultiplied));
    int row = -1;
    {
        platform::ScopedLock guard(m_thumbLock);
        // Looked up again by its key, since the list may have been cleared or shifted during the
        // fetch. If the entry is gone, row stays -1 and nothing is repainted.
        for (auto it = m_thumbnails.begin(); it != m_thumbnails.end(); ++it) {
            if (it->state != Thumbnail::kFetching || it->channel != wanted.channel || it->region != wanted.region
                || it->time != wanted.time)
                continue;
            if (got == 0) {
                m_thumbnails.erase(it); // nothing arrived: asked again when the row is painted next
            } else {
                it->state = Thumbnail::kDone;
                it->picture = stretched;
                row = it->row;
            }
            break;
        }
    }
    if (row >= 0)
        CFSharedThread::instance().postToUiThread(handle(), [this, jobs = m_jobs.token(), row] {
            // The list may have been destroyed between the posting and this call, so the token is
            // asked before any member is touched.
            if (jobs.closed())
                return;
            markRowDirty(row);
            refreshRows();
        });
    // Each job fetches one picture and posts the next, so other work on the shared thread gets its
    // turn in between.
    if (more)
        postThumbnailJob(size);
}
