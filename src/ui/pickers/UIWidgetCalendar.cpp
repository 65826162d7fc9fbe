/*
 * Draws a month into an off-screen image and shows that image, laying hover frame, button faces
 * and busy veil over it at paint time. showMonth sets the shown month and posts a worker job
 * through startJob; the result comes back on the UI thread in applyJobResult, which redraws the
 * main image through renderWhenStill. A navigation click draws the target month into the second
 * image, starts an animation between the two and then calls showMonth; onTimer redraws the main
 * image when the animation ends. Hover and press indices share one number range: grid cells are 0
 * to 41, buttons start at 1000.
 */
#include "ui/pickers/UIWidgetCalendar.h"

#include "core/CFLanguage.h"
#include "core/CFSharedThread.h"
#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/pickers/UICalendarMonth.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cwchar>

namespace
{

// The order must match the colours array in the constructor, which pairs keys and members by
// position.
const char* const kCalendarThemeKeys[] = { "CAL_BORDER", "CAL_BG", "CAL_TEXT", "CAL_TITLE_BG",
    "CAL_TITLE_TEXT", "CAL_SELECTED_DATE", "CAL_BTN_NORMAL", "CAL_BTN_OVER", "CAL_BTN_DOWN", "CAL_BTN_ICON" };

struct NavigationButton {
    int id;
    const char* icon;
    UIConstraint left; // times the UI scale
};
const char* const kNavigationThemeKeys[] = { "ICON_FIRST", "ICON_PREV", "ICON_NEXT", "ICON_LAST" };
const NavigationButton kNavigation[4] = {
    { UIWidgetCalendar::kFirstId, kNavigationThemeKeys[0], { 0.0, 2 } },
    { UIWidgetCalendar::kPrevId, kNavigationThemeKeys[1], { 0.0, 29 } },
    { UIWidgetCalendar::kNextId, kNavigationThemeKeys[2], { 1.0, -54 } },
    { UIWidgetCalendar::kLastId, kNavigationThemeKeys[3], { 1.0, -27 } },
};

// Halves only the top byte and leaves the colour channels alone: 0xFF112233 becomes 0x7F112233,
// since 255 / 2 is 127. The grid lines use it to look fainter than the text.
std::uint32_t halfAlpha(std::uint32_t argb)
{
    return (((argb >> 24) / 2) << 24) | (argb & 0x00FFFFFFu);
}

} // namespace

// What the pending jobs know of their calendar: the calendar clears it when it goes, so a job
// that finishes later writes nothing into it.
struct UIWidgetCalendar::Link {
    // Set and cleared on the UI thread, where the finishing jobs also read it, so it needs no
    // lock.
    UIWidgetCalendar* calendar = nullptr; // UI thread only
    std::atomic<bool> alive { true }; // read by the worker before it asks the provider
};

// One job's own output, copied into the calendar by its UI job.
struct UIWidgetCalendar::JobResult {
    // Starts zeroed because the provider ORs its marks in; if the provider is not asked, the zeros
    // stand for a month without marks.
    UICalendarDayMarks marks {};
    std::int64_t first = 0, last = 0;
    bool marksFilled = true; // false: a refresh without a provider keeps the shown marks
    // The value of m_jobGeneration when the job was posted; applyJobResult compares it to drop
    // results that a later request has overtaken.
    std::uint64_t generation = 0;
};

UIWidgetCalendar::UIWidgetCalendar()
    : m_link(std::make_shared<Link>())
{
    m_link->calendar = this;
    setMouseTracking(true);
    std::uint32_t* colours[]
        = { &borderColor, &backgroundColor, &textColor, &titleBackgroundColor, &titleTextColor,
              &selectedDateColor, &buttonNormalColor, &buttonOverColor, &buttonDownColor, &buttonIconColor };
    for (std::size_t i = 0; i < std::size(colours); ++i)
        *colours[i] = RES->color(kCalendarThemeKeys[i]);
    dayMarkColor = RES->color("CAL_DAY_MARK");
    dayFont = RES->font(kFontNumber, 13, kStyleRegular);
    markedDayFont = RES->font(kFontNumberBold, 13, kStyleRegular);
    weekdayFont = RES->font(kFontTitle, 15, kStyleBold);
    titleFont = RES->font(kFontNumber, 20, kStyleBold);

    const double s = RES->scale();
    // Record i takes its place from kNavigation[i], and createNavigationButtons picks its icon by
    // the same index, so both loops depend on records 0 to 3 keeping this order.
    for (int i = 0; i < 4; ++i) {
        Button& b = buttonRecords[i];
        b.id = kNavigation[i].id;
        b.constraints.set({ kNavigation[i].left.factor, kNavigation[i].left.offset * s }, { 0.0, 2 * s },
            { 0.0, 25 * s }, { 0.0, 25 * s });
    }
    // The extra button sits bottom right; its owner gives it images and shows it.
    Button& extra = buttonRecords[4];
    extra.id = kExtraId;
    extra.constraints.set({ 1.0, -27 * s }, { 1.0, -27 * s }, { 0.0, 25 * s }, { 0.0, 25 * s });
    // These pointers lead into the calendar's own array, so they stay valid only as long as the
    // calendar stays at its address.
    for (int i = 0; i < 4; ++i)
        shownButtons.push_back(&buttonRecords[i]);
}

UIWidgetCalendar::~UIWidgetCalendar()
{
    // Pending jobs share ownership of the link, so it outlives the calendar. The flag spares a job
    // that has not yet reached the provider its work; the cleared pointer stops applyJobResult
    // from being called on a destroyed calendar.
    m_link->alive = false;
    m_link->calendar = nullptr;
    killTimer(kTimerAnimation);
}

std::function<std::int64_t()>& UIWidgetCalendar::nowUtc()
{
    static std::function<std::int64_t()> now = [] {
        return static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch())
                                             .count());
    };
    return now;
}

// Converts t to its server-zone date, then builds 12:00 of that date. For a moment that is 15
// March 23:40 in the server zone, the result is 15 March 12:00, or 1 March 12:00 with
// firstOfMonth. Writes out only on success, so callers may pass a value they want to keep.
bool UIWidgetCalendar::noonOfDay(std::int64_t t, bool firstOfMonth, CFZonedTime& out)
{
    if (t < 0)
        return false;
    CFZonedTime day;
    day.utcSeconds = static_cast<std::uint64_t>(t);
    day.update();
    const CFSystemTime& d = day.serverTime;
    CFZonedTime noon;
    if (!noon.setServerTime(d.year, d.month, firstOfMonth ? 1 : d.day, 12, 0, 0))
        return false;
    out = noon;
    return true;
}

bool UIWidgetCalendar::neighbourMonth(const CFZonedTime& shown, int direction, CFZonedTime& out)
{
    using namespace UICalendarMonth;
    const YearMonth here { shown.serverTime.year, shown.serverTime.month };
    // No month shown yet (or one outside the range): nothing to step from.
    if (here.year < kFirstYear || here.year > kLastYear || here.month < 1 || here.month > 12)
        return false;
    // The step stops at the ends of the range, where it returns the shown month.
    const YearMonth there = stepMonth(here, direction);
    // Built in a local so that a failed conversion leaves out unchanged.
    CFZonedTime month;
    if (there == here || !month.setServerTime(there.year, there.month, 1, 12, 0, 0))
        return false;
    out = month;
    return true;
}

UIWidgetCalendar::Button* UIWidgetCalendar::button(int id)
{
    for (Button& b : buttonRecords)
        if (b.id == id)
            return &b;
    return nullptr;
}

// Does nothing for an unknown id or a button already shown, so repeated calls cannot list a button
// twice.
void UIWidgetCalendar::showButton(int id)
{
    Button* b = button(id);
    if (!b || std::find(shownButtons.begin(), shownButtons.end(), b) != shownButtons.end())
        return;
    shownButtons.push_back(b);
    // The normal faces are part of the month picture, so a picture that already exists must be
    // redrawn to include the new button. Before the first render there is nothing to update.
    if (!buttonsNotCreated && mainImage)
        renderWhenStill();
}

// --- Dates and loading

void UIWidgetCalendar::setDate(std::int64_t t)
{
    // Cleared first, so a moment that cannot be converted leaves no selection instead of the old
    // one.
    selectedDate = CFZonedTime();
    if (t != 0) {
        CFZonedTime noon;
        if (noonOfDay(t, false, noon))
            selectedDate = noon;
    }
    showMonth(t);
}

// Makes t's month the shown one and chooses between a full load and a marks-only refresh. Zero
// only wipes the marks and forgets the last load: the shown month stays, and the next call loads
// in full. A moment that cannot be converted changes nothing.
void UIWidgetCalendar::showMonth(std::int64_t t)
{
    if (t == 0) {
        dayMarks.fill(0);
        renderWhenStill();
        lastLoadTime = 0;
        return;
    }
    CFZonedTime month;
    if (!noonOfDay(t, true, month))
        return;
    // Must be compared before shownMonth is overwritten on the next line.
    const bool changed = month.serverTime.year != shownMonth.serverTime.year
        || month.serverTime.month != shownMonth.serverTime.month;
    shownMonth = month;

    const std::int64_t now = nowUtc()();
    CFZonedTime today, lastLoad;
    // A clock before 1970 is clamped to 0, as the unsigned cast would turn it into a huge time.
    today.utcSeconds = static_cast<std::uint64_t>(std::max<std::int64_t>(0, now));
    today.update();
    lastLoad.utcSeconds = static_cast<std::uint64_t>(lastLoadTime);
    lastLoad.update();
    // The server-zone date must match as well as the 60 seconds: a load at 23:59:50 is not recent
    // at 00:00:10, though only 20 seconds have passed.
    const bool recent = lastLoadTime != 0 && today.serverTime.day == lastLoad.serverTime.day
        && today.serverTime.month == lastLoad.serverTime.month && now - lastLoadTime <= kRefreshWindowSeconds;
    if (recent && !changed) {
        // Leaves lastLoadTime alone, so the window runs from the last full load and repeated
        // refreshes cannot put off the next one. The job is posted even without a provider,
        // because its result is what redraws the main image with a newly selected day.
        startJob(false);
        return;
    }
    // The marks of the month shown before do not belong to this one.
    dayMarks.fill(0);
    startJob(true);
    lastLoadTime = now;
}

// Copies all the worker needs into locals and the shared result, so that the worker does not read
// calendar members while the UI thread may change them. Each call raises the generation, which
// makes the results of earlier jobs stale.
void UIWidgetCalendar::startJob(bool fullLoad)
{
    busy = true;
    update();
    auto result = std::make_shared<JobResult>();
    // Seeded with the present limits, so a refresh, or a load that fails and leaves them
    // untouched, hands the same values back.
    result->first = firstDate;
    result->last = lastDate;
    result->generation = ++m_jobGeneration;
    UIWidgetCalendarDataProvider* const source = provider;
    // A full load without a provider still counts as filled, so its empty marks are applied; only
    // a refresh without one leaves the shown marks in place.
    result->marksFilled = fullLoad || source;
    const CFZonedTime month = shownMonth;
    const platform::WindowHandle window = handle();
    std::shared_ptr<Link> link = m_link;
    // Taken here, while the provider can still be reached through its pointer; the worker may use
    // the raw pointer only while it holds a pass from this token.
    const CFJobGuard::Token providerAlive = source ? source->jobGuard.token() : CFJobGuard::Token();
    CFSharedThread::instance().postJob([link, source, providerAlive, month, result, window, fullLoad] {
        // A calendar that went before the job started needs nothing from the provider; a
        // provider that went has closed its guard.
        const CFJobGuard::Pass pass = providerAlive.enter();
        if (pass && link->alive.load()) {
            if (fullLoad)
                source->loadMonth(month, result->marks, &result->first, &result->last);
            else
                source->fillDayMarks(result->marks);
        }
        CFSharedThread::instance().postToUiThread(window, [link, result] {
            if (link->calendar)
                link->calendar->applyJobResult(*result);
        });
    });
}

// A stale result returns early with busy still set, which keeps the veil up until the newest job
// reports. The image is redrawn even when the marks were not filled, since the selection may have
// changed.
void UIWidgetCalendar::applyJobResult(const JobResult& result)
{
    // A later request is pending: its result, not this one, belongs to the shown month.
    if (result.generation != m_jobGeneration)
        return;
    busy = false;
    if (result.marksFilled)
        dayMarks = result.marks;
    firstDate = result.first;
    lastDate = result.last;
    renderWhenStill();
    update();
}

void UIWidgetCalendar::renderWhenStill()
{
    // The main image is the outgoing picture of a running slide: it changes after the slide.
    if (isAnimating())
        renderAfterAnimation = true;
    else
        prepareImages();
}

// A change drops the images and draws nothing itself; the next draw finds no main image and builds
// new ones. The pointers are cleared together with the owned bitmaps, because they may point at
// them.
void UIWidgetCalendar::setBackgroundStyle(int mode, const std::string& name)
{
    if (mode != backgroundMode || name != imageName) {
        mainImage = secondImage = nullptr;
        m_ownMain = m_ownSecond = QImage();
        allocatedWidth = allocatedHeight = 0;
    }
    backgroundMode = mode;
    imageName = name;
}

// --- Geometry and rendering

void UIWidgetCalendar::updateGeometry()
{
    const int w = nodeWidth, h = nodeHeight;
    titleRect = { 0, 0, w, int(h * 0.15) };
    weekdayRect = { 0, int(h * 0.15), w, int(h * 0.25) };
    gridRect = { 0, int(h * 0.25), w, int(h * 0.98) };
    for (Button& b : buttonRecords) {
        b.constraints.compute(w, h);
        b.rect = b.constraints.computed;
    }
}

// Cells run row by row, seven to a row. For a calendar of 280 x 200, cell 9 is column 2 of row 1:
// x is 80 and y is 50 + 24.33, giving 80, 74, 120, 98 after truncation.
UIRect UIWidgetCalendar::cellRect(int cell) const
{
    const float cw = gridRect.width() / 7.0f, ch = gridRect.height() / 6.0f;
    const float x = gridRect.left + (cell % 7) * cw, y = gridRect.top + (cell / 7) * ch;
    return { int(x), int(y), int(x + cw), int(y + ch) };
}

// The grid is tested first, so a cell holding a day wins where a button overlaps it; an empty cell
// falls through to the buttons.
int UIWidgetCalendar::hitTest(QPoint p) const
{
    if (gridRect.contains(p)) {
        const int cell = UICalendarMonth::cellAt(p, gridRect.toQRect());
        if (cell >= 0 && cell < UICalendarMonth::kCells && dayTable[cell] > 0)
            return cell;
    }
    for (const Button* b : shownButtons)
        if (b->rect.contains(p))
            return b->id;
    return -1;
}

void UIWidgetCalendar::applyRect()
{
    UIWidget::applyRect();
    updateGeometry();
    if (isVisible() && mainImage)
        renderWhenStill();
}

void UIWidgetCalendar::onWindowCreated()
{
    updateGeometry();
}

// Builds the four faces once, at the first render or paint, so the button colours must be set
// before then or buttonsNotCreated set again. The extra button is left out, as its images come
// from its owner.
void UIWidgetCalendar::createNavigationButtons()
{
    if (!buttonsNotCreated)
        return;
    buttonsNotCreated = false;
    const int side = RES->scaled(25);
    for (int i = 0; i < 4; ++i) {
        Button& b = buttonRecords[i];
        const char* icon = kNavigation[i].icon;
        b.normal = RES->flexBoxIconImage(
            "FBOX_ROUNDEDBOX", side, side, icon, buttonNormalColor, buttonIconColor, true);
        b.rollover = RES->flexBoxIconImage(
            "FBOX_ROUNDEDBOX", side, side, icon, buttonOverColor, buttonIconColor, true);
        b.pressed = RES->flexBoxIconImage(
            "FBOX_ROUNDEDBOX", side, side, icon, buttonDownColor, buttonIconColor, true);
    }
}

void UIWidgetCalendar::prepareImages()
{
    const int w = nodeWidth, h = nodeHeight;
    // Images grow but do not shrink: with 300 x 200 allocated, 250 x 200 reuses them, while 250 x
    // 220 drops them and allocates that size.
    if (w > allocatedWidth || h > allocatedHeight) {
        mainImage = secondImage = nullptr;
        m_ownMain = m_ownSecond = QImage();
    }
    if (!mainImage) {
        if (w <= 0 || h <= 0)
            return;
        if (backgroundMode == kBackgroundOwn) {
            m_ownMain = QImage(w, h, QImage::Format_ARGB32);
            m_ownSecond = QImage(w, h, QImage::Format_ARGB32);
            m_ownMain.fill(0);
            m_ownSecond.fill(0);
            mainImage = &m_ownMain;
            secondImage = &m_ownSecond;
        } else if (backgroundMode == kBackgroundCached) {
            mainImage = RES->blankImage(w, h, imageName);
            // The second name gives the incoming month its own cached bitmap, so drawing it does
            // not overwrite the outgoing one.
            secondImage = RES->blankImage(w, h, imageName + "Animate");
        } else {
            return;
        }
        allocatedWidth = w;
        allocatedHeight = h;
    }
    updateGeometry();
    renderMonth(mainImage, shownMonth, false);
    update();
}

// Buttons are drawn into the picture as well as over it in draw, because during an animation the
// two pictures are all that is painted.
void UIWidgetCalendar::renderMonth(QImage* image, const CFZonedTime& month, bool animationImage)
{
    if (!image)
        return;
    const float w = float(nodeWidth), h = float(nodeHeight);
    UIGr gr(image);
    gr.fillRect(backgroundColor, QRectF(-0.5, -0.5, w + 1, h + 1));
    gr.fillRect(titleBackgroundColor, QRectF(-0.5, -0.5, w + 1, titleRect.height()));
    createNavigationButtons();
    for (const Button* b : shownButtons)
        if (b->normal)
            gr.graphics()->drawImage(QPointF(b->rect.left, b->rect.top), *b->normal);
    drawMonthGrid(gr, month, animationImage);
    if (borderColor != 0) {
        QPainterPath outline;
        outline.addRect(QRectF(-0.5, -0.5, w, h));
        gr.strokePath(outline, QPen(QColor::fromRgba(borderColor), 1.0));
    }
}

void UIWidgetCalendar::drawMonthGrid(UIGr& gr, const CFZonedTime& month, bool animationImage)
{
    const int year = month.serverTime.year, monthNumber = month.serverTime.month;
    const std::array<int, UICalendarMonth::kCells> table = UICalendarMonth::dayTable(year, monthNumber);
    const QBrush* text = RES->brushForArgb(textColor);
    wchar_t buffer[32];

    std::swprintf(buffer, 32, L"%d/%d", year, monthNumber);
    gr.drawTextCentered(buffer, QRectF(titleRect.left, titleRect.top, titleRect.width(), titleRect.height()),
        titleFont, RES->brushForArgb(titleTextColor));

    const float columnWidth = weekdayRect.width() / 7.0f;
    for (int i = 0; i < 7; ++i)
        gr.drawTextCentered(CFLanguage::instance().textByKey(UICalendarMonth::kWeekdayLanguageKeys[i]),
            QRectF(weekdayRect.left + i * columnWidth, weekdayRect.top, columnWidth, weekdayRect.height()),
            weekdayFont, text);

    const float cw = gridRect.width() / 7.0f, ch = gridRect.height() / 6.0f;
    for (int row = 0; row < 6; ++row) {
        const float y = gridRect.top + row * ch;
        gr.drawLine(halfAlpha(textColor), float(gridRect.left), y, float(gridRect.right), y);
    }

    // Clicks and hit tests read dayTable, so only the main image may replace it; the picture of an
    // incoming month leaves it alone.
    if (!animationImage)
        dayTable = table;
    const bool selectionHere = selectedDate.utcSeconds != 0 && selectedDate.serverTime.year == year
        && selectedDate.serverTime.month == monthNumber;
    const float s = RES->scale();
    const QBrush* markBrush = RES->brushForArgb(dayMarkColor);
    for (int cell = 0; cell < UICalendarMonth::kCells; ++cell) {
        const int day = table[cell];
        if (day <= 0)
            continue;
        const float x = gridRect.left + (cell % 7) * cw, y = gridRect.top + (cell / 7) * ch;
        if (selectionHere && selectedDate.serverTime.day == day)
            gr.fillRoundRectXYWH(selectedDateColor, x + 2, y + 2, cw - 4, ch - 4, 4.0f);
        // While an animation picture is drawn, dayMarks still belongs to the outgoing month, so
        // the incoming one shows none. Day 1 uses index 0.
        const std::uint8_t mark = animationImage ? 0 : dayMarks[day - 1];
        std::swprintf(buffer, 32, L"%d", day);
        // Both low bits must be set for the bold font, and bit 4 adds the dot on its own account:
        // 3 gives bold, 4 a dot, 7 both.
        gr.drawTextCentered(buffer, QRectF(x, y, cw, ch), (mark & 3) == 3 ? markedDayFont : dayFont, text);
        // A square of 4 with corner radius 2 is a full circle; it is centred in the cell and ends
        // 2 scaled pixels above its bottom.
        if (mark & 4)
            gr.fillRoundRectBrushXYWH(markBrush, x + cw / 2 - 2 * s, y + ch - 6 * s, 4 * s, 4 * s, 2 * s);
    }
}

// --- Painting

void UIWidgetCalendar::draw(UIGr& gr, const UIRect& client)
{
    if (!mainImage)
        prepareImages();
    // Still null when the background mode draws nothing or the calendar has no size yet.
    if (!mainImage)
        return;
    if (backdrop)
        backdrop->fillPart(gr, rootRect, nodeRect);
    QPainter* p = gr.graphics();
    if (isAnimating()) {
        if (animator.tag == kSlide) {
            const CFAnimator::Point outgoing = animator.point(0), incoming = animator.point(1);
            p->drawImage(QPointF(outgoing.x, outgoing.y), *mainImage);
            p->drawImage(QPointF(incoming.x, incoming.y), *secondImage);
        } else {
            gr.drawImageWithOpacity(mainImage, 0, 0, animator.scalar(0));
            gr.drawImageWithOpacity(secondImage, 0, 0, animator.scalar(1));
        }
        // Hover frame, button faces and veil are left out while the pictures move; a load still
        // running shows its veil afterwards.
        return;
    }
    p->drawImage(QPointF(0, 0), *mainImage);
    const float s = RES->scale();
    if (hoverIndex >= 0 && hoverIndex < UICalendarMonth::kCells) {
        const float cw = gridRect.width() / 7.0f, ch = gridRect.height() / 6.0f;
        const float x = gridRect.left + (hoverIndex % 7) * cw, y = gridRect.top + (hoverIndex / 7) * ch;
        gr.drawRoundRect(
            RES->pen(selectedDateColor, 3 * s), QRectF(x + 2 * s, y + 2 * s, cw - 4 * s, ch - 4 * s), 4 * s);
    }
    createNavigationButtons();
    for (const Button* b : shownButtons) {
        const QImage* image = b->normal;
        // The pressed face needs the pointer over the pressed button; sliding off it brings back
        // the normal face.
        if (hoverIndex == b->id)
            image = pressIndex == b->id ? b->pressed : b->rollover;
        if (image)
            p->drawImage(QPointF(b->rect.left, b->rect.top), *image);
    }
    if (busy)
        gr.fillRect(kBusyVeil, QRectF(client.left, client.top, client.width(), client.height()));
    drawSelectedVeil(gr, client);
}

void UIWidgetCalendar::drawIntoDialog(UIGr& gr)
{
    const float l = float(nodeRect.left), t = float(nodeRect.top), w = float(nodeWidth),
                h = float(nodeHeight);
    gr.fillRect(backgroundColor, QRectF(l, t, w - 1, h - 1));
    gr.fillRect(titleBackgroundColor, QRectF(l, t, w + 1, titleRect.height()));
    if (borderColor != 0) {
        QPainterPath outline;
        outline.addRect(QRectF(l, t, w, h));
        gr.strokePath(outline, QPen(QColor::fromRgba(borderColor), 1.0));
    }
}

// --- Animation and input

void UIWidgetCalendar::startAnimation(const CFZonedTime& target, int kind, int direction)
{
    renderMonth(secondImage, target, true);
    animator.tag = kind;
    const int w = nodeWidth;
    const bool forward = direction > 0;
    if (kind == kSlide) {
        animator.setPoint(0, { 0, 0 }, { forward ? -w : w, 0 });
        animator.setPoint(1, { forward ? w : -w, 0 }, { 0, 0 });
    } else {
        animator.setScalar(0, 1.0f, 0.0f);
        animator.setScalar(1, 0.0f, 1.0f);
    }
    animator.start(kAnimationSeconds);
    setTimer(kTimerAnimation, kAnimationTickMs);
}

bool UIWidgetCalendar::isAnimating()
{
    // Reading the animator ends it by elapsed time, painted or not.
    if (animator.isRunning())
        (void)animator.point(0);
    return animator.isRunning();
}

void UIWidgetCalendar::onTimer(std::uint32_t id)
{
    if (id != kTimerAnimation)
        return;
    // Requested before the end is tested, so the last step is painted too.
    update();
    if (isAnimating())
        return;
    killTimer(kTimerAnimation);
    // The main image still holds the outgoing month; a load still running keeps its veil over
    // the new one.
    renderAfterAnimation = false;
    prepareImages();
}

void UIWidgetCalendar::onMouseMove(QPoint p)
{
    if (selected)
        return;
    if (QRect(0, 0, nodeWidth, nodeHeight).contains(p)) {
        // With the capture held, the move that leaves the calendar still arrives here and can
        // clear the hover.
        setCapture();
        const int index = hitTest(p);
        if (index != hoverIndex) {
            hoverIndex = index;
            update();
        }
        return;
    }
    releaseCapture();
    // Forgetting the press as well means that a button pressed, left and re-entered does not act
    // on release.
    hoverIndex = pressIndex = -1;
    update();
}

void UIWidgetCalendar::onLButtonDown()
{
    if (selected || busy || isAnimating())
        return;
    pressIndex = hoverIndex;
    update();
}

void UIWidgetCalendar::onLButtonUp()
{
    if (selected || busy || isAnimating())
        return;
    // Only a release over the pressed item acts on it; either way its pressed face goes.
    const int p = pressIndex == hoverIndex ? pressIndex : -1;
    pressIndex = -1;
    update();
    if (p >= 0 && p < UICalendarMonth::kCells) {
        hoverIndex = -1;
        const int day = dayTable[p];
        if (day <= 0)
            return;
        CFZonedTime candidate;
        if (!candidate.setServerTime(shownMonth.serverTime.year, shownMonth.serverTime.month, day, 12, 0, 0))
            return;
        if (provider && !provider->isDateSelectable(candidate))
            return;
        setDate(static_cast<std::int64_t>(candidate.utcSeconds));
        if (delegate)
            delegate->onDateSelected(this, static_cast<std::int64_t>(selectedDate.utcSeconds)); // last
        return;
    }
    // Previous and next keep hoverIndex, so the button under the pointer stays lit for another
    // click; the other cases clear it.
    CFZonedTime target = shownMonth;
    int kind = kSlide, direction = 0;
    bool move = false;
    switch (p) {
    case kPrevId:
    case kNextId:
        direction = p == kNextId ? 1 : -1;
        move = neighbourMonth(shownMonth, direction, target);
        break;
    case kFirstId:
    case kLastId: {
        const std::int64_t date = p == kFirstId ? firstDate : lastDate;
        hoverIndex = -1;
        kind = kFade;
        CFZonedTime month;
        // A provider's date outside 1970..9999 leaves the calendar where it is.
        if (date != 0 && noonOfDay(date, true, month)) {
            // Keeps the provider's exact moment, which is reduced to the 1st at 12:00 further down
            // for the picture and again inside showMonth.
            target.utcSeconds = static_cast<std::uint64_t>(date);
            target.update();
            move = true;
        }
        break;
    }
    case kExtraId:
        hoverIndex = -1;
        if (delegate)
            delegate->onTitleClicked(this); // last: the owner may drop the calendar
        return;
    default:
        hoverIndex = -1;
        return;
    }
    if (!move || target.utcSeconds == shownMonth.utcSeconds)
        return;
    CFZonedTime targetMonth;
    noonOfDay(static_cast<std::int64_t>(target.utcSeconds), true, targetMonth);
    // With the animation running, a job result that arrives early goes through renderWhenStill and
    // leaves the outgoing picture alone; onTimer then draws the new month with whatever marks have
    // come in.
    startAnimation(targetMonth, kind, direction);
    showMonth(static_cast<std::int64_t>(target.utcSeconds));
}

void UIWidgetCalendar::mouseMoveEvent(QMouseEvent* e)
{
    onMouseMove(e->position().toPoint());
}

void UIWidgetCalendar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // A press counts where it lands: a chosen day forgot its hover, and a second click without a
    // move in between must still reach it.
    onMouseMove(e->position().toPoint());
    onLButtonDown();
}

void UIWidgetCalendar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return;
    // Refreshes the hover at the release point, which onLButtonUp compares with the pressed item.
    onMouseMove(e->position().toPoint());
    onLButtonUp();
}
