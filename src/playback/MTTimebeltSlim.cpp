/*
 * Runs the slim time belt: it builds and places the buttons, drives zoom and fades, finds
 * recordings and hands the painting to a worker thread. requestRedraw takes a snapshot of the
 * state, stores it under m_stateLock and wakes the drawer, whose job renders and then posts a
 * refresh message to the window. Bitmaps, clocks and event icons are replaced under m_drawingLock.
 * onWindowCreated must run before the layout can find its buttons, and initialize before the
 * presets get a place. Fades and zoom animations only record their goal; onTimer advances and ends
 * them.
 */
#include "playback/MTTimebeltSlim.h"

#include "core/CFLog.h"
#include "core/CFMessageBox.h"
#include "core/CFStringUtil.h"
#include "core/CFTimeZone.h"
#include "playback/CVideoPreviewContextMenuDlg.h"
#include "playback/MTEventData.h"
#include "playback/MTTimebeltSlimLook.h"
#include "ui/draw/UIGr.h"
#include "ui/draw/UIGrDrawerClock.h"
#include "ui/theme/UIResourceManager.h"

#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <ctime>

namespace
{
constexpr std::uint32_t kTimerZoomButtons = 11;
constexpr std::uint32_t kTimerSeekLoop = 12;
constexpr std::uint32_t kTimerFade = 13;
constexpr std::uint32_t kTimerZoomAnimation = 14;
} // namespace

bool MTTimebeltSlim::speedPopoverOpen = false;
bool MTTimebeltSlim::clockPopoverOpen = false;

MTTimebeltSlim::MTTimebeltSlim(MTTimebeltDelegate* d)
    : MTTimebelt(d)
    , m_look(std::make_unique<Look>())
{
    scale.init(extraHoursBefore, extraHoursAfter);
    // The caller's interval and count are overwritten only when the menu is confirmed; otherwise
    // they keep their values and the result is false.
    previewOptionsMenu = [this](std::int32_t& interval, std::int32_t& count) {
        CVideoPreviewContextMenuDlg menu(this);
        menu.mode = 0;
        menu.interval = interval;
        menu.count = count;
        const TimebeltButton* settings = button(1010);
        menu.setAnchor(UIPopoverDialog::kSideAbove, settings ? settings->rect : UIRect {}, false);
        if (menu.DoModal() != UIDialog::kIdOk)
            return false;
        interval = menu.interval;
        count = menu.count;
        return true;
    };
}

MTTimebeltSlim::~MTTimebeltSlim()
{
    // The drawer's job uses this object, so the threads have to end before the members are
    // destroyed.
    stopThreads();
}

void MTTimebeltSlim::stopThreads()
{
    m_drawer.stop();
    stopFetch();
}

void MTTimebeltSlim::addZoomPreset(const std::wstring& spec)
{
    // The form is label, colon, number: "6h:21600" gives the label 6h and the value 21600. An
    // entry without a colon is dropped, and only the first colon separates.
    const std::size_t colon = spec.find(L':');
    if (colon == std::wstring::npos)
        return;
    zoomPresetsPresent = true;
    zoomPresets.push_back({ spec.substr(0, colon), parseInt(std::wstring_view(spec).substr(colon + 1)) });
}

void MTTimebeltSlim::readPlaySpeeds()
{
    // An empty message means that parsing had nothing to report. Without a message box sink, the
    // text is dropped silently.
    const std::wstring message = speeds.parse(playSpeedsText);
    if (!message.empty())
        if (auto sink = messageBoxSink())
            sink->show(message, kMessageBoxOk | kMessageBoxIconExclamation);
}

void MTTimebeltSlim::onWindowCreated()
{
    readPlaySpeeds();
    m_look->load();
    const bool se = exportMarkLetters == L"SE";
    markLabels[0] = se ? L"S" : L"A";
    markLabels[1] = se ? L"E" : L"B";

    // Switched-off buttons come back as null and stay out of the list, so later searches by id do
    // not find them.
    auto keep = [this](TimebeltButton* b) {
        if (b)
            buttons.push_back(b);
        return b;
    };
    TimebeltButton* bookmark = keep(makeButton(1024, "ICON_BOOKMARK", 38, true, false));
    TimebeltButton* back1 = keep(makeButton(1003, "ICON_BACK_1", 38, showRewindButtons, false));
    TimebeltButton* back2 = keep(makeButton(1004, "ICON_BACK_2", 38, showRewindButtons, false));
    makeButtonFaces(pauseButton, "ICON_PAUSE", 38, 38);
    makeButtonFaces(playButton, "ICON_PLAY", 38, 38);
    // These two are members, so they enter the list of pointers but not ownedButtons.
    buttons.push_back(&pauseButton);
    buttons.push_back(&playButton);
    TimebeltButton* speed = keep(makeButton(1005, "", 38, showSpeedButton, false));
    TimebeltButton* step = keep(makeButton(1007, "ICON_STEP", 38, showStepButtons, true));
    TimebeltButton* slow = keep(makeButton(1008, "ICON_SLOW", 38, showStepButtons, true));
    TimebeltButton* setup = keep(makeButton(1010, "ICON_SETUP", 38, true, true));
    TimebeltButton* prev = keep(makeButton(1011, "ICON_PREV", 38, true, true));
    TimebeltButton* next = keep(makeButton(1012, "ICON_NEXT", 38, true, true));
    TimebeltButton* leave = keep(makeButton(1013, "ICON_PLAY", 38, true, true));
    TimebeltButton* markA = keep(makeButton(1020, se ? "ICON_LETTER_S" : "ICON_LETTER_A", 30, true, false));
    TimebeltButton* markB = keep(makeButton(1021, se ? "ICON_LETTER_E" : "ICON_LETTER_B", 30, true, false));
    TimebeltButton* video = keep(makeButton(1022, "ICON_VIDEO", 30, true, false));
    TimebeltButton* image = keep(makeButton(1023, "ICON_IMAGE", 30, true, false));
    TimebeltButton* plus = keep(makeButton(1025, "ICON_PLUS", 25, true, false));
    TimebeltButton* minus = keep(makeButton(1026, "ICON_MINUS", 25, true, false));
    // The belt starts at the smallest zoom, where no further step out is possible.
    minus->disabled = true;
    for (std::size_t i = 0; i < zoomPresets.size(); ++i) {
        if (i >= static_cast<std::size_t>(kMaxZoomPresets)) {
            CFLog::instance().write(0 /* SYSTEM */, std::wstring(L"Timebelt: zoom presets past the tenth are ignored"));
            break;
        }
        auto b = std::make_unique<TimebeltButton>();
        // Preset ids follow their index: the first is 1030 and the third 1032. presetButtons is
        // filled from the front without gaps, which layoutPresetButtons relies on.
        b->id = 1030 + static_cast<std::int32_t>(i);
        b->title = zoomPresets[i].label;
        presetButtons[i] = b.get();
        buttons.push_back(b.get());
        ownedButtons.push_back(std::move(b));
    }
    (void)plus;
    marksGroup = { markA, markB };
    // Rewind and speed buttons may be missing, and the groups must hold no null because the fade
    // code goes through them later.
    for (TimebeltButton* b : { bookmark, back1, back2, &pauseButton, &playButton, speed, image, video })
        if (b)
            playGroup.push_back(b);
    for (TimebeltButton* b : { step, slow })
        if (b)
            stepGroup.push_back(b);
    // Both preview groups contain prev and next, so a change between them has to fade just the
    // middle button.
    previewSetupGroup = { setup, prev, next };
    previewPlayGroup = { leave, prev, next };

    // An invalid size differs from any real one, so updateLayout runs in full and creates the
    // bitmaps before the drawer starts.
    lastWidgetSize = QSize();
    updateLayout();
    // The job runs on the drawer's thread. It only posts a message when the picture is done,
    // leaving the refresh to the window's own thread.
    m_drawer.setJob([this](CFThread::StopFlag*) {
        render();
        platform::postMessage(handle(), platform::kMsgTimebeltRefresh, 0, 0);
    });
    m_drawer.start(L"TimebeltSlimDrawer");
    // Puts zoom and centre back to their starting values. init keeps the client width and derives
    // the ratios again, so resize has work only when the width differs.
    scale.init(extraHoursBefore, extraHoursAfter);
    scale.resize(width());
}

TimebeltButton* MTTimebeltSlim::makeButton(std::int32_t id, const char* icon, int size, bool made, bool hidden)
{
    if (!made)
        return nullptr;
    auto b = std::make_unique<TimebeltButton>();
    b->id = id;
    b->hidden = hidden;
    // The two zoom buttons are bare tinted icons; the others get a coloured box behind the icon.
    if (id == 1025 || id == 1026)
        makeIconButtonFaces(*b, icon, size);
    else
        makeButtonFaces(*b, icon, size, size);
    TimebeltButton* raw = b.get();
    ownedButtons.push_back(std::move(b));
    return raw;
}

void MTTimebeltSlim::makeButtonFaces(TimebeltButton& b, const char* icon, int w, int h)
{
    UIResourceManager* res = UIResourceManager::instance();
    const int pw = res->scaled(w), ph = res->scaled(h);
    const std::uint32_t iconTint = res->color("TB_BTN_ICON");
    const char* states[4] = { "TB_BTN_NORMAL", "TB_BTN_OVER", "TB_BTN_DOWN", "TB_BTN_DISABLED" };
    QImage* faces[4] = { &b.normalImage, &b.overImage, &b.downImage, &b.disabledImage };
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t box = res->color(states[i]);
        // An empty icon name, as for the speed button, gives a plain box. The picture is copied
        // because the pointer belongs to the resource manager, while the button keeps its faces.
        const QImage* face = *icon ? res->flexBoxIconImage("FBOX_ROUNDEDBOX", pw, ph, icon, box, iconTint, true)
                                   : res->colorBoxIconImage(box, pw, ph, 4.0f * res->scale(), "", iconTint);
        *faces[i] = face ? face->copy() : QImage();
    }
}

void MTTimebeltSlim::makeIconButtonFaces(TimebeltButton& b, const char* icon, int size)
{
    UIResourceManager* res = UIResourceManager::instance();
    const int px = res->scaled(size);
    auto face = [&](const char* colour) {
        const QImage* tinted = res->tintedScaledImage(icon, res->color(colour));
        // A missing icon leaves a transparent picture of the right size instead of a null one.
        QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        if (tinted) {
            UIGr gr(&out);
            gr.drawImageFitted(tinted, QRectF(0, 0, px, px), 0);
        }
        return out;
    };
    b.normalImage = face("TB_TICK_ON");
    b.overImage = b.downImage = face("TB_INDICATOR");
    b.disabledImage = face("TB_TICK_OFF");
}

void MTTimebeltSlim::makeTextButtonFaces(TimebeltButton& b, int w, int h)
{
    UIResourceManager* res = UIResourceManager::instance();
    // Unlike in makeButtonFaces, w and h are already device pixels here, taken from the placed
    // rectangle, so they are not scaled again.
    if (w <= 0 || h <= 0)
        return;
    const QFont* font = res->font(kFontNumber, 12, kStyleRegular);
    const std::uint32_t text = res->color("TB_BTN_ICON");
    const char* states[4] = { "TB_BTN_NORMAL", "TB_BTN_OVER", "TB_BTN_DOWN", "TB_BTN_DISABLED" };
    const char* suffix[4] = { "NM", "RO", "DN", "ON" };
    QImage* faces[4] = { &b.normalImage, &b.overImage, &b.downImage, &b.disabledImage };
    // Label and state together form the name of a picture, so the four states of one label are
    // kept apart: 6h gives 6hNM, 6hRO and so on.
    const std::string key(b.title.begin(), b.title.end());
    for (int i = 0; i < 4; ++i) {
        UIImageRef face = res->flexBoxTextImage(
            "FBOX_ROUNDEDBOX", w, h, b.title, key + suffix[i], font, res->color(states[i]), text);
        *faces[i] = face ? face->copy() : QImage();
    }
}

void MTTimebeltSlim::initialize(std::int32_t style)
{
    layoutStyle = style;
    layoutNodes();
    {
        // The drawer may be running by now, so clocks and icons are changed under the drawing
        // lock.
        CFScopedLock guard(m_drawingLock);
        // Existing clocks are kept when initialize is called again, whereas the event icons are
        // built anew.
        for (auto& clock : m_clocks)
            if (!clock) {
                const float side = 26.0f * UIResourceManager::instance()->scale();
                clock = std::make_unique<UIGrDrawerClock>(0.0f, 0.0f, side, side);
                clock->showSeconds = false;
                clock->renderFace();
            }
        m_eventIcons.clear();
        UIResourceManager* res = UIResourceManager::instance();
        const std::pair<int, const char*> icons[] = { { 1, "ICON_MOTION_SMALL" }, { 10, "ICON_THERMOMETER" },
            { 11, "ICON_ALERT" }, { 12, "ICON_LEAK" }, { 255, "ICON_IMAGE" } };
        for (const auto& [type, name] : icons) {
            QImage picture(18, 18, QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            UIGr gr(&picture);
            // A disc of radius 9 fills the 18 pixel square; the icon of 12 is centred with 3 on
            // each side. If the icon is missing, the red disc alone remains.
            gr.fillRoundRect(0xFFFF0000, QRectF(0, 0, 18, 18), 9);
            if (const QImage* icon = res->tintedImage(name, 0xFFFFFFFF))
                gr.drawImageFitted(icon, QRectF(3, 3, 12, 12), 0);
            m_eventIcons[type] = picture;
        }
    }
    layoutControls();
    initialized = true;
    requestRedraw(true);
}

void MTTimebeltSlim::layoutNodes()
{
    const float s = UIResourceManager::instance()->scale();
    const int w = width(), h = height();
    // Rounds each scaled length to the nearest pixel: 12 at scale 1.25 gives 15.
    auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
    clockArea = clockBoxRect(w, h);
    // The overview takes the top 12 and the body the rest, so the two meet without a gap.
    bodyArea = UIRect::fromXYWH(0, px(12), w, h - px(12));
    overviewArea = UIRect::fromXYWH(0, 0, w, px(12));
    CFScopedLock guard(m_drawingLock);
    for (auto& clock : m_clocks)
        if (clock) {
            clock->x = static_cast<float>(clockArea.left + px(2));
            clock->y = static_cast<float>(clockArea.top + px(2));
        }
}

UIRect MTTimebeltSlim::clockBoxRect(int w, int h) const
{
    (void)w;
    const float s = UIResourceManager::instance()->scale();
    auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
    // The box hangs from the bottom edge: at scale 1 it covers h - 77 to h - 47 and ends 3 above
    // the row of buttons, which starts at h - 44.
    return UIRect::fromXYWH(px(6), h - px(77), px(161), px(30));
}

void MTTimebeltSlim::layoutControls()
{
    const float s = UIResourceManager::instance()->scale();
    const int w = width(), h = height();
    auto px = [s](double v) { return static_cast<int>(std::lround(v * s)); };
    // The pitch of 41 is a button of 38 plus a gap of 3, so positions 0, 1 and 2 start at 6, 47
    // and 88.
    auto rowRect = [&](int position) { return UIRect::fromXYWH(px(6 + 41 * position), h - px(44), px(38), px(38)); };
    // All rectangles are emptied first, so a button that gets no place below keeps no area from an
    // earlier layout.
    for (TimebeltButton* b : buttons)
        b->rect = UIRect();
    int position = 0;
    auto place = [&](std::int32_t id) {
        if (TimebeltButton* b = button(id))
            b->rect = rowRect(position);
        // The position advances even when the button does not exist; the switches around the calls
        // decide whether a place is reserved.
        ++position;
    };
    place(1024);
    if (showRewindButtons) {
        place(1003);
        place(1004);
    }
    place(1001);
    place(1002);
    if (showSpeedButton)
        place(1005);
    if (showStepButtons) {
        place(1007);
        place(1008);
    }
    auto put = [&](std::int32_t id, UIRect r) {
        if (TimebeltButton* b = button(id))
            b->rect = r;
    };
    // The preview buttons use the first places of the same row, and 1010 and 1013 share one.
    // Fading and the hidden flag decide which of them appears.
    put(1011, rowRect(0));
    put(1010, rowRect(1));
    put(1013, rowRect(1));
    put(1012, rowRect(2));
    // Four buttons form a square in the lower right corner, with a pitch of 33: 30 for the button
    // and 3 between.
    put(1020, UIRect::fromXYWH(w - px(69), h - px(69), px(30), px(30)));
    put(1022, UIRect::fromXYWH(w - px(36), h - px(69), px(30), px(30)));
    put(1021, UIRect::fromXYWH(w - px(69), h - px(36), px(30), px(30)));
    put(1023, UIRect::fromXYWH(w - px(36), h - px(36), px(30), px(30)));
    // The zoom buttons start 7 above the edge, so their middle, at 5.5, lies close to the middle
    // of the overview strip.
    put(1025, UIRect::fromXYWH(w - px(61), px(-7), px(25), px(25)));
    put(1026, UIRect::fromXYWH(w - px(28), px(-7), px(25), px(25)));
    layoutPresetButtons();
}

void MTTimebeltSlim::layoutPresetButtons()
{
    const int n = static_cast<int>(std::count_if(presetButtons.begin(), presetButtons.end(), [](auto* b) { return b; }));
    // Before initialize, with a layout style other than 0 or without presets nothing is placed.
    // presetsNeedLayout then stays set if it was, and updateLayout tries again.
    if (n == 0 || layoutStyle != 0 || !initialized)
        return;
    const float s = UIResourceManager::instance()->scale();
    // One pixel per button is set aside as a gap. At scale 1, a height of 200 and five presets
    // give (200 - 5 - 69) / 5 = 25 each, starting 26 apart.
    const int h = (height() - n - 69) / n;
    if (h <= 0)
        return;
    for (int i = 0; i < n; ++i) {
        TimebeltButton* b = presetButtons[static_cast<std::size_t>(i)];
        b->rect = UIRect::fromXYWH(static_cast<int>(5 * s), static_cast<int>(35 * s) + i * (h + 1),
            static_cast<int>(38 * s), h);
        // The label is part of the picture, so the faces are made for the exact size of the
        // rectangle.
        makeTextButtonFaces(*b, b->rect.width(), b->rect.height());
    }
    presetsNeedLayout = false;
}

void MTTimebeltSlim::updateLayout()
{
    if (presetsNeedLayout)
        layoutPresetButtons();
    const QSize size = this->size();
    // Repeated calls with the same size cost nothing. Callers that need a full layout first set
    // lastWidgetSize to an invalid size.
    if (size == lastWidgetSize || size.width() <= 0 || size.height() <= 0)
        return;
    lastWidgetSize = size;
    scale.resize(size.width());
    layoutNodes();
    {
        // The bitmaps are swapped under the drawing lock because the drawer works on another
        // thread. They depend on the areas, so layoutNodes has to run before.
        CFScopedLock guard(m_drawingLock);
        m_frameBitmap = QImage(size, QImage::Format_RGB32);
        m_frameBitmap.fill(Qt::black);
        m_bodyBitmap = QImage(overviewArea.width(), bodyArea.height(), QImage::Format_RGB32);
        m_overviewBitmap = QImage(overviewArea.width(), std::max(1, overviewArea.height()), QImage::Format_RGB32);
    }
    layoutControls();
    layoutPresetButtons();
    scale.overviewDirty = true;
    requestRedraw(true);
}

void MTTimebeltSlim::resizeEvent(QResizeEvent* event)
{
    // The base class handles the event first; the layout then uses the new size of the widget.
    MTTimebelt::resizeEvent(event);
    updateLayout();
}

void MTTimebeltSlim::requestRedraw(bool dirty)
{
    if (dirty)
        scale.dirty = true;
    // The drawer gets a copy of the state, so the window's thread can go on changing its own data
    // while a picture is made.
    TimebeltFrameState state = captureState();
    state.serial = ++m_serial;
    {
        std::lock_guard guard(m_stateLock);
        // A newer snapshot replaces one that has not been drawn yet, but its dirty flags are added
        // up. Otherwise a cursor move arriving right after a zoom would make the drawer miss the
        // zoom.
        m_pendingBodyDirty = m_pendingBodyDirty || scale.dirty;
        m_pendingOverviewDirty = m_pendingOverviewDirty || scale.overviewDirty;
        m_pending = std::move(state);
    }
    // The flags are now with the pending request; left set, they would make each later request
    // repaint everything.
    scale.dirty = scale.overviewDirty = false;
    m_drawer.wake();
}

TimebeltButton* MTTimebeltSlim::button(std::int32_t id)
{
    for (TimebeltButton* b : buttons)
        if (b->id == id)
            return b;
    return nullptr;
}

float MTTimebeltSlim::fadeOpacity(int fade, float t, float p, float e)
{
    // t is the elapsed time, p the end of the first half and e the end of the whole. With p = 0.2
    // and e = 0.4, the first kind of fade is half done at 0.1 and the second kind, which waits
    // until p, at 0.3. The second kind needs e greater than p.
    switch (fade) {
    case TimebeltButton::kFadeOut1:
        return t < p ? 1.0f - t / p : 0.0f;
    case TimebeltButton::kFadeIn1:
        return t < p ? t / p : 1.0f;
    case TimebeltButton::kFadeIn2:
        return t < p ? 0.0f : std::min(1.0f, (t - p) / (e - p));
    case TimebeltButton::kFadeOut2:
        return t < p ? 1.0f : std::max(0.0f, (e - t) / (e - p));
    default:
        return 1.0f;
    }
}

void MTTimebeltSlim::fadeOne(TimebeltButton* b, int fade)
{
    if (!b)
        return;
    b->fading = true;
    b->fade = fade;
    // A button fading in must count as shown from the start. One fading out stays shown until
    // onTimer hides it at the end.
    if (fade == TimebeltButton::kFadeIn1 || fade == TimebeltButton::kFadeIn2)
        b->hidden = false;
}

void MTTimebeltSlim::fadeGroup(const std::vector<TimebeltButton*>& group, int fade)
{
    for (TimebeltButton* b : group)
        fadeOne(b, fade);
}

void MTTimebeltSlim::startFade()
{
    // The second kind of fade starts at 0.2, when the first has finished, so buttons sharing a
    // place do not overlap while changing.
    animationPhase = 0.2f;
    animationTotal = 0.4f;
    animationClock.restart();
    animationRunning = true;
    fadeRunning = true;
    setTimer(kTimerFade, 33);
}

void MTTimebeltSlim::selectChannel(std::int32_t row)
{
    if (row == selectedRow)
        return;
    selectedRow = row;
    // The overview has to be painted again for the newly selected row.
    scale.overviewDirty = true;
    // The export marks need a selected row, so their buttons leave with -1; the step buttons
    // appear only for a single channel.
    fadeGroup(marksGroup, row == -1 ? TimebeltButton::kFadeOut1 : TimebeltButton::kFadeIn1);
    fadeGroup(stepGroup, channelList.size() == 1 ? TimebeltButton::kFadeIn1 : TimebeltButton::kFadeOut1);
    // Marks set for the previous row do not carry over to the new one.
    exportMarkStart = exportMarkEnd = 0;
    startFade();
    requestRedraw(true);
}

void MTTimebeltSlim::setControlMode(std::int32_t mode)
{
    if (mode == controlMode)
        return;
    using B = TimebeltButton;
    const bool one = channelList.size() == 1;
    const int from = controlMode;
    // The outgoing buttons use the first half of the fade and the incoming ones at the same places
    // the second half.
    if (from == 0 && mode == 1) {
        fadeGroup(playGroup, B::kFadeOut1);
        fadeGroup(stepGroup, B::kFadeOut1);
        fadeGroup(previewSetupGroup, B::kFadeIn2);
        fadeGroup(marksGroup, B::kFadeOut2);
    } else if (from == 1 && mode == 0) {
        fadeGroup(previewSetupGroup, B::kFadeOut1);
        fadeGroup(stepGroup, one ? B::kFadeIn1 : B::kFadeOut1);
        fadeGroup(playGroup, B::kFadeIn2);
        fadeGroup(marksGroup, B::kFadeIn2);
    } else if (from == 1 && mode == 2) {
        // Prev and next are in both preview groups and stay as they are; only 1010 and 1013 change
        // places.
        fadeOne(button(1010), B::kFadeOut1);
        fadeOne(button(1013), B::kFadeIn2);
    } else if (from == 2 && mode == 0) {
        fadeGroup(previewPlayGroup, B::kFadeOut1);
        fadeGroup(playGroup, B::kFadeIn2);
        fadeGroup(stepGroup, B::kFadeIn2);
        fadeGroup(marksGroup, B::kFadeIn2);
    } else if (from == 2 && mode == 1) {
        fadeOne(button(1013), B::kFadeOut1);
        fadeOne(button(1010), B::kFadeIn2);
    }
    controlMode = mode;
    startFade();
    requestRedraw(true);
}

bool MTTimebeltSlim::setCursorTime(std::int64_t time)
{
    // The old time is kept before the base class runs, since it may store the new one.
    const std::int64_t previous = cursorTime;
    const bool inside = MTTimebelt::setCursorTime(time);
    if (time != previous) {
        // The view is centred on the cursor, so the body has to be painted anew when the centre
        // moves; the request itself only passes on flags already set.
        const double centre = static_cast<double>(time - dayStart);
        if (centre != scale.viewCentre) {
            scale.viewCentre = centre;
            scale.dirty = true;
        }
        requestRedraw(false);
    }
    return inside;
}

void MTTimebeltSlim::setChannelsAndRange(const std::vector<std::int32_t>* list, const void* data, std::int64_t start,
    std::int64_t end, bool resetView)
{
    // The comparison needs the old range, so it stands before the call of the base class.
    if (start != viewDayStart || end != viewDayEnd) {
        const bool atStart = serverDaylightAt(start, zoned1);
        const bool atEnd = serverDaylightAt(end, zoned2);
        std::int32_t shift = 0;
        // The clock changes inside the range only if daylight time holds at one end and not at the
        // other.
        if (atStart != atEnd) {
            std::int32_t delta = 0;
            if (auto zone = CFTimeZone::instance().serverZone())
                if (const CFTimeZoneEntry* entry
                    = zone->table.find(static_cast<std::uint64_t>(atStart ? start : end)))
                    delta = entry->daylightBias;
            // delta is negative: spring forward shortens the day, autumn lengthens it.
            shift = atEnd ? delta * 60 : -delta * 60;
        }
        // With a bias of -60 minutes, a range that ends in daylight time gets -3600 and one that
        // starts in it gets 3600. Without a table entry the shift is 0, which also clears an
        // earlier one.
        scale.setDaylightShift(shift);
    }
    MTTimebelt::setChannelsAndRange(list, data, start, end, resetView);
}

void MTTimebeltSlim::setPreviewRange(std::int64_t start, std::int32_t interval, std::int32_t count, bool fitZoom)
{
    MTTimebelt::setPreviewRange(start, interval, count, fitZoom);
    // The middle of the series: an interval of 60 and a count of 10 put it 300 seconds after
    // start. The product is widened to 64 bits first, so it does not overflow.
    const double centre = static_cast<double>(start + std::int64_t(interval) * count / 2 - dayStart);
    if (centre != scale.viewCentre) {
        scale.viewCentre = centre;
        scale.dirty = true;
    }
    // The goal lets the series fill roughly half of the view: a day of 86400 seconds with interval
    // 60 and count 10 gives 86400 / 1200 = 72. Zero or negative values would spoil the division
    // and are left out.
    if (fitZoom && interval > 0 && count > 0)
        animateZoom(scale.zoom,
            static_cast<float>(static_cast<double>(dayEnd - dayStart) / (2.0 * interval * count)));
    else
        requestRedraw(false);
}

void MTTimebeltSlim::setZoom(float z)
{
    scale.setZoom(z);
    refreshZoomButtons();
    requestRedraw(true);
}

void MTTimebeltSlim::refreshZoomButtons()
{
    // Exact comparison is enough, because limiting a zoom returns the bound itself.
    if (TimebeltButton* minus = button(1026))
        minus->disabled = scale.zoom == scale.minZoom;
    if (TimebeltButton* plus = button(1025))
        plus->disabled = scale.zoom == scale.maxZoom;
}

void MTTimebeltSlim::animateZoom(float from, float to)
{
    // Both ends are limited before they are compared, so a step beyond the largest zoom starts no
    // animation. A redraw is still requested, since callers rely on one.
    from = scale.limit(from);
    to = scale.limit(to);
    if (from == to) {
        requestRedraw(false);
        return;
    }
    zoomFrom = from;
    zoomTo = to;
    zoomAnimating = true;
    animationClock.restart();
    animationRunning = true;
    setTimer(kTimerZoomAnimation, 33);
}

void MTTimebeltSlim::zoomStep(bool plus)
{
    // During an animation the step counts from its goal, not from the zoom on screen, so quick
    // clicks add up. Over 93600 seconds the first plus aims at 4 and a second one, even midway, at
    // 26.
    const float z = zoomAnimating ? zoomTo : scale.zoom;
    animateZoom(scale.zoom, scale.stepTarget(plus, z, rangeEnd - rangeStart));
}

void MTTimebeltSlim::closeBookmarkList()
{
    if (!bookmarkListShown)
        return;
    // Cleared before the delegate is told, so a call coming back from there finds the list closed
    // and stops.
    bookmarkListShown = false;
    delegate->showBookmarkList(false);
}

void MTTimebeltSlim::reset()
{
    // A new server's settings apply whole: the drawn span and the drag limits follow its extra
    // hours as the loaded range does, and its play speeds replace the old ones.
    scale.init(extraHoursBefore, extraHoursAfter);
    readPlaySpeeds();
    layoutControls();
    // Forces a full layout although the size of the widget has not changed.
    lastWidgetSize = QSize();
    updateLayout();
    closeBookmarkList();
}

void MTTimebeltSlim::centerOnRecordings()
{
    // The starting values lie outside the day, so any recording replaces them and an untouched
    // first shows that there was none.
    std::int64_t first = viewDayEnd + 172800;
    std::int64_t last = viewDayStart;
    {
        CFScopedLock guard(spanLock);
        for (const auto& block : spanBlocks)
            for (const MTRecordingSpan& span : block->spans) {
                first = std::min(first, block->baseTime + span.start);
                last = std::max(last, block->baseTime + span.end);
            }
    }
    const std::int64_t lo = std::max(first, rangeStart);
    const std::int64_t hi = std::min(last, rangeEnd);
    TimebeltButton* speedButton = button(1005);
    if (lo == viewDayEnd + 86400 || first == viewDayEnd + 172800 || hi == viewDayStart || hi < rangeStart
        || lo > rangeEnd || (lo < rangeStart && hi > rangeEnd)) {
        // Without a usable recording, playback stops and its buttons are disabled. The cursor goes
        // to noon, computed from the server's date because 12:00 is not always 43200 seconds after
        // the day's start.
        delegate->stopStreams();
        serverDaylightAt(viewDayStart, zoned3);
        const CFSystemTime& date = zoned3.serverTime;
        CFZonedTime noon;
        if (noon.setServerTime(date.year, date.month, date.day, 12, 0, 0))
            setCursorTime(static_cast<std::int64_t>(noon.utcSeconds));
        pauseButton.disabled = playButton.disabled = true;
        if (speedButton)
            speedButton->disabled = true;
        hasRecordings = false;
        scale.overviewDirty = true;
        requestRedraw(true);
        return;
    }
    // Without a cursor, the middle of the recorded stretch is chosen; halving the difference
    // avoids adding two large times.
    std::int64_t target = lo + (hi - lo) / 2;
    // An existing cursor keeps its time of day on the new day: 14:30 stays 14:30 there. If that
    // time cannot be set, the middle remains.
    if (cursorTime != 0) {
        serverDaylightAt(viewDayStart, zoned3);
        const CFSystemTime date = zoned3.serverTime;
        serverDaylightAt(cursorTime, cursorZoned);
        const CFSystemTime& at = cursorZoned.serverTime;
        CFZonedTime same;
        if (at.year == date.year && at.month == date.month && at.day == date.day)
            target = cursorTime; // on the day already: a time in the repeated hour stays the one it is
        else if (same.setServerTime(date.year, date.month, date.day, at.hour, at.minute, at.second))
            target = static_cast<std::int64_t>(same.utcSeconds);
    }
    // The time of day may lie outside the loaded range, so it is brought back to its nearest end.
    target = std::clamp(target, rangeStart, rangeEnd);
    if (controlMode == 0)
        delegate->setPlayPosition(target);
    // The belt comes to rest at the target, ready to play.
    pauseButton.disabled = true;
    playButton.disabled = false;
    if (speedButton)
        speedButton->disabled = false;
    hasRecordings = true;
    lastSeekTime = 0;
    scale.overviewDirty = true;
    // The zoom buttons are refreshed once, a moment later; the timer stops itself after its first
    // call.
    setTimer(kTimerZoomButtons, 100);
    requestRedraw(true);
}

std::int64_t MTTimebeltSlim::findRecordingNear(std::int64_t time, std::int32_t maxPixels)
{
    // Two days ahead stands for nothing found and also limits the search.
    std::int64_t best = time + 172800;
    {
        CFScopedLock guard(spanLock);
        for (const TimebeltSpanBlock* block : selectedBlocks())
            for (const MTRecordingSpan& span : block->spans) {
                const std::int64_t start = block->baseTime + span.start;
                const std::int64_t end = block->baseTime + span.end;
                // A span that ends exactly at time no longer counts.
                if (end <= time)
                    continue;
                // A span that covers time gives time itself, a later one its start. The search of
                // a block stops at its first hit, which requires its spans to be in order of time.
                best = std::min(best, start <= time ? time : start);
                break;
            }
    }
    if (best >= time + 172800 || best > rangeEnd)
        return 0;
    // A limit below 1 means no limit. At 0.26 pixels per second, a recording 100 seconds away is
    // 26 pixels off, so a limit of 20 gives 0.
    if (maxPixels >= 1 && scale.bodyX(best, viewDayStart) - scale.bodyX(time, viewDayStart) > maxPixels)
        return 0;
    return best;
}

void MTTimebeltSlim::onTimer(std::uint32_t id)
{
    switch (id) {
    case kTimerZoomButtons:
        refreshZoomButtons();
        requestRedraw(false);
        killTimer(kTimerZoomButtons);
        return;
    case kTimerSeekLoop: {
        const std::int64_t t = viewDayStart + static_cast<std::int64_t>(std::trunc(scale.viewCentre));
        // While dragging, the timer keeps running and sends a seek only when the time under the
        // centre has changed, so a resting pointer causes no more seeks.
        if (bodyDrag || overviewDrag) {
            if (t != lastSeekTime) {
                delegate->seekTo(t);
                requestRedraw(false);
                lastSeekTime = t;
            }
            return;
        }
        // The drag has ended: playback starts from the final centre, and this branch runs once
        // because the timer is stopped below.
        delegate->playFrom(t);
        const bool normal = speeds.currentSpeed() == 1.0f;
        // At normal speed the belt is taken to be playing, so pause is offered; at other speeds
        // play is, which leads back to normal.
        pauseButton.disabled = !normal;
        playButton.disabled = normal;
        requestRedraw(false);
        killTimer(kTimerSeekLoop);
        // Forgets the last time, so the next drag sends its first seek even at the same place.
        lastSeekTime = 0;
        return;
    }
    case kTimerFade:
        if (animationClock.elapsed() > animationTotal) {
            // Buttons that faded out are hidden only now, after they could be seen fading.
            // Clearing fade gives the others full opacity again.
            for (TimebeltButton* b : buttons) {
                if (b->fading && (b->fade == TimebeltButton::kFadeOut1 || b->fade == TimebeltButton::kFadeOut2))
                    b->hidden = true;
                b->fading = false;
                b->fade = TimebeltButton::kFadeNone;
            }
            fadeRunning = false;
            // The flag covers both kinds of animation and stays set while a zoom is still running.
            animationRunning = zoomAnimating;
            killTimer(kTimerFade);
        }
        requestRedraw(false);
        return;
    case kTimerZoomAnimation: {
        const float elapsed = animationClock.elapsed();
        // The zoom is computed from the start and the elapsed time, not added up tick by tick, so
        // late ticks do not slow the animation. At the end the exact goal is returned, which lets
        // refreshZoomButtons recognise a bound.
        scale.setZoom(MTTimebeltScale::animatedZoom(zoomFrom, zoomTo, elapsed, zoomAnimationDuration));
        if (elapsed >= zoomAnimationDuration) {
            zoomAnimating = false;
            animationRunning = fadeRunning;
            refreshZoomButtons();
            killTimer(kTimerZoomAnimation);
        }
        requestRedraw(true);
        return;
    }
    default:
        MTTimebelt::onTimer(id);
    }
}
