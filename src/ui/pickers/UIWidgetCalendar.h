#pragma once
// A month calendar drawn by the program: title, weekday names, a 6 x 7 grid of days and four
// navigation buttons. Days carry marks from a data provider (recordings, recordings of the
// selected channels); a click on a day selects it when the provider allows and tells the
// delegate. Month changes slide or cross-fade. Every date is 12:00 of a server-zone day.
//
// A month's marks load on the "Shared Thread" while the calendar shows a grey veil and ignores
// clicks. The job writes only into its own result, which the UI job copies in while the
// calendar still lives; the calendar never waits for a job and a job never waits for the
// calendar's animation.
#include "core/CFAnimator.h"
#include "core/CFJobGuard.h"
#include "core/CFZonedTime.h"
#include "ui/UIConstraint.h"
#include "ui/UIWidget.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QBrush;
class QFont;
class UIWidgetCalendar;

// Per day of the shown month (index day - 1): 3 the day has recordings, bit 4 recordings of a
// selected channel.
using UICalendarDayMarks = std::array<std::uint8_t, 31>;

// Implemented by the playback page. loadMonth and fillDayMarks run on the shared worker thread,
// each under a pass of jobGuard: a provider closes it first thing in its destructor, so a
// month job still running ends before the provider's members go.
class UIWidgetCalendarDataProvider
{
public:
    virtual ~UIWidgetCalendarDataProvider() = default;
    CFJobGuard jobGuard;
    // ORs the marks of the days into the cleared array.
    virtual void fillDayMarks(UICalendarDayMarks& marks) = 0;
    // month: the 1st at 12:00 server time. Sets the first and last selectable moments (UTC
    // seconds, 0 none) and the marks; may block; on failure leaves all three as they are.
    virtual void loadMonth(
        const CFZonedTime& month, UICalendarDayMarks& marks, std::int64_t* first, std::int64_t* last)
        = 0;
    // UI thread: whether a click may select the day (12:00 server time).
    virtual bool isDateSelectable(const CFZonedTime& date) = 0;
};

class UIWidgetCalendarDelegate
{
public:
    virtual ~UIWidgetCalendarDelegate() = default;
    // date: UTC seconds of 12:00 server time of the chosen day.
    virtual void onDateSelected(UIWidgetCalendar* calendar, std::int64_t date) = 0;
    // The extra button (id 1004) was released over itself.
    virtual void onTitleClicked(UIWidgetCalendar* calendar) = 0;
};

class UIWidgetCalendar : public UIWidget
{
public:
    static constexpr std::uint32_t kTimerAnimation = 1;
    static constexpr int kAnimationTickMs = 10;
    static constexpr float kAnimationSeconds = 0.3f;
    static constexpr int kPrevId = 1000, kNextId = 1001, kFirstId = 1002, kLastId = 1003, kExtraId = 1004;
    static constexpr std::int64_t kRefreshWindowSeconds = 60;
    static constexpr std::uint32_t kBusyVeil = 0x64646464;
    enum BackgroundMode : int { kBackgroundNone = 0, kBackgroundOwn = 1, kBackgroundCached = 2 };
    enum AnimationKind : int { kSlide = 0, kFade = 1 };

    // A navigation button: constraints against the calendar's size, its rectangle and images.
    struct Button {
        int id = 0;
        UIConstraintSet constraints;
        UIRect rect;
        const QImage* normal = nullptr;
        const QImage* rollover = nullptr;
        const QImage* pressed = nullptr;
    };

    UIWidgetCalendar();
    ~UIWidgetCalendar() override;

    // t: UTC seconds, 0 clears the selection (and the marks; the next showMonth loads).
    void setDate(std::int64_t t);
    void showMonth(std::int64_t t);
    // Mode 1 own bitmaps, 2 the registry's cached bitmaps of that name (shared by calendars of
    // the same size and name), 0 nothing drawn.
    void setBackgroundStyle(int mode, const std::string& name);
    void setDataProvider(UIWidgetCalendarDataProvider* p) { provider = p; }
    void setDelegate(UIWidgetCalendarDelegate* d) { delegate = d; }

    // The five button records by id (1000 to 1004), or null.
    Button* button(int id);
    // Adds a record to the shown and hit-tested buttons (the extra one is not shown at first).
    void showButton(int id);

    // The month after (+1) or before (-1) as the 1st at 12:00 server time. False (out
    // unchanged) at the ends of 1970..9999, for a month outside it or without a zone.
    static bool neighbourMonth(const CFZonedTime& shown, int direction, CFZonedTime& out);
    // 12:00 server time of t's server-zone day (or of the 1st of its month); false without a
    // server zone or outside 1970..9999.
    static bool noonOfDay(std::int64_t t, bool firstOfMonth, CFZonedTime& out);
    // The wall clock of "now" (UTC seconds); tests replace it.
    static std::function<std::int64_t()>& nowUtc();

    // Geometry from the size (title, weekday row, grid, button rectangles).
    void updateGeometry();
    UIRect cellRect(int cell) const;
    // The hover index for a point: a cell with a day, else a shown button's id, else -1.
    int hitTest(QPoint p) const;
    // Reads the animator, so a finished slide or fade ends here even if nothing painted it.
    bool isAnimating();

    void draw(UIGr& gr, const UIRect& client) override;
    void drawIntoDialog(UIGr& gr) override;
    void applyRect() override;
    void onTimer(std::uint32_t id) override;
    // Mouse handlers in client coordinates (the Qt events forward to them).
    void onMouseMove(QPoint p);
    void onLButtonDown();
    void onLButtonUp();

    int hoverIndex = -1, pressIndex = -1;
    bool busy = false;
    UIWidgetCalendarDataProvider* provider = nullptr; // not owned; its jobGuard keeps it for a job
    UIWidgetCalendarDelegate* delegate = nullptr; // not owned
    QImage* mainImage = nullptr;
    QImage* secondImage = nullptr;
    UIRect weekdayRect, gridRect, titleRect;
    const QFont* dayFont = nullptr;
    const QFont* markedDayFont = nullptr;
    const QFont* weekdayFont = nullptr;
    const QFont* titleFont = nullptr;
    CFZonedTime selectedDate; // utcSeconds 0: none
    CFZonedTime shownMonth;
    std::int64_t firstDate = 0, lastDate = 0;
    std::array<int, 42> dayTable {};
    UICalendarDayMarks dayMarks {};
    std::uint32_t borderColor = 0xFF000000, backgroundColor = 0xFF000000, textColor = 0xFF000000,
                  titleBackgroundColor = 0xFF000000, titleTextColor = 0xFF000000,
                  selectedDateColor = 0xFF000000, buttonNormalColor = 0xFF000000,
                  buttonOverColor = 0xFF000000, buttonDownColor = 0xFF000000, buttonIconColor = 0xFF000000;
    std::uint32_t dayMarkColor = 0xFF008000;
    std::array<Button, 5> buttonRecords {};
    std::vector<Button*> shownButtons;
    bool buttonsNotCreated = true;
    std::int64_t lastLoadTime = 0; // UTC seconds of the last full load started; 0 never
    int allocatedWidth = 0, allocatedHeight = 0;
    int backgroundMode = kBackgroundNone;
    std::string imageName;
    CFAnimator animator; // keys 0 outgoing, 1 incoming; tag: the AnimationKind
    // A UI job arrived during the animation (the end of an animation renders anyway).
    bool renderAfterAnimation = false;

protected:
    void onWindowCreated() override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct Link;
    struct JobResult;

    void createNavigationButtons();
    void prepareImages();
    void renderWhenStill();
    void renderMonth(QImage* image, const CFZonedTime& month, bool animationImage);
    void drawMonthGrid(UIGr& gr, const CFZonedTime& month, bool animationImage);
    void startJob(bool fullLoad);
    void applyJobResult(const JobResult& result);
    void startAnimation(const CFZonedTime& target, int kind, int direction);

    QImage m_ownMain, m_ownSecond;
    std::shared_ptr<Link> m_link; // what pending jobs know of this calendar
    std::uint64_t m_jobGeneration = 0;
};
