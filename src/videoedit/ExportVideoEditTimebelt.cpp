/*
 * Draws a clip's time axis as a belt that scrolls under a centred cursor, and lets the mouse move
 * the play position, the selected shape's keyframes and its fades. UI-side changes end in wake,
 * which copies the session into an EditBeltFrame, settles which controls show, and hands the frame
 * to a draw thread. That thread paints a bitmap from the copy alone and posts a message back; draw
 * then puts the bitmap on screen with the buttons and handles over it. shapesLock guards the
 * shapes, m_frameLock the waiting frame, and lock the bitmap. Drags work from values saved at the
 * press and snap to the session's time marks.
 */
#include "videoedit/ExportVideoEditTimebelt.h"

#include "core/CFStdioFile.h"
#include "core/CFStringUtil.h"
#include "playback/CExportImageCtrl.h"
#include "platform/WindowMessages.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/UIFillStyle.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStaticText>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>
#include <thread>

namespace
{

// Colours are packed with alpha in the top byte, the order QColor::fromRgba reads; these are all
// fully opaque.
constexpr std::uint32_t kSpanGreen = 0xFF008000u;
constexpr std::uint32_t kMarkWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kMarkLightGreen = 0xFF90EE90u;
constexpr std::uint32_t kRed = 0xFFFF0000u;
constexpr std::uint32_t kTimedBlue = 0xFF0000FFu;
constexpr std::uint32_t kStaticGrey = 0xFF808080u;
constexpr std::uint32_t kMultiOrange = 0xFFFFA500u;
constexpr std::uint32_t kFadeBlue = 0xFF6464FFu;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;
constexpr std::uint32_t kBlack = 0xFF000000u;

// Sizes are in unscaled pixels and get multiplied by the interface scale where they are used. A
// pitch of 27 with a button of 25 leaves a gap of 2 between neighbours.
constexpr int kButtonSize = 25;
constexpr int kButtonPitch = 27;
constexpr int kHandleSize = 20;

// Place from the right in button pitches.
int buttonColumn(std::int32_t id)
{
    // Ids 102 and 103 share one place, so two buttons with these ids would cover each other if
    // both were shown. An id that is not listed lands in the rightmost place.
    switch (id) {
    case 110: return 6;
    case 112: return 5;
    case 113: return 4;
    case 111: return 3;
    case 102:
    case 103: return 2;
    default: return 1;
    }
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division rounds towards zero, so one is taken off when there is a remainder and the
    // signs differ: -1500 / 1000 gives -1, and this returns -2. The rest, a - result * b, then
    // stays within 0 to 999 for b = 1000, also for times before zero.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

std::int32_t toOffset32(std::int64_t v)
{
    // Clamps instead of wrapping, so a huge distance becomes the largest offset in the same
    // direction and does not flip its sign.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

std::wstring clockText(std::int64_t seconds, std::int64_t milliseconds)
{
    // The milliseconds follow as a fraction of a second after a space, so 250 gives " 0.250"
    // behind the clock time.
    return formatLocalTime(seconds, L"%H:%M:%S") + formatString(L" %.3f", milliseconds / 1000.0);
}

// One pen for many lines, placed as UIGr places its lines (on pixel centres). A round-capped
// line as thick as a bar is that bar with fully rounded ends, drawn far faster than a path.
void drawLines(UIGr& gr, std::uint32_t argb, const std::vector<QLineF>& lines, float width = 1.0f,
    Qt::PenCapStyle cap = Qt::FlatCap)
{
    // An empty list returns before the painter's state is touched. Otherwise save and restore keep
    // the pen and the half-pixel shift from leaking into later drawing.
    QPainter* painter = gr.graphics();
    if (!painter || lines.empty())
        return;
    painter->save();
    painter->setPen(QPen(QBrush(QColor::fromRgba(argb)), width, Qt::SolidLine, cap));
    painter->translate(0.5, 0.5);
    painter->drawLines(lines.data(), static_cast<int>(lines.size()));
    painter->restore();
}

// Laid-out text with its top left at `topLeft`, placed as UIGr places text.
void drawBeltText(QPainter* painter, const QStaticText& text, const QFont& font, const QBrush& brush, QPointF topLeft)
{
    if (!painter)
        return;
    painter->setFont(font);
    painter->setPen(QPen(brush, 1.0));
    painter->drawStaticText(topLeft, text);
}

QRectF rectOf(const UIRect& r)
{
    return QRectF(r.left, r.top, r.width(), r.height());
}

} // namespace

bool ExportVideoEditTimebelt::menuOpen = false;

ExportVideoEditTimebelt::ExportVideoEditTimebelt()
{
    // The belt starts with its own lock, so shapesLock can be taken even before another lock is
    // assigned to it.
    shapesLock = &m_ownShapesLock;
    // The ids are set before anything else can run, because settleControls looks handles up by id
    // and uses the result without a null check.
    const std::int32_t handleIds[5] = { kHandleEarlier, kHandleLater, kHandleKeyframe, kHandleFadeIn, kHandleFadeOut };
    for (std::size_t i = 0; i < handles.size(); ++i)
        handles[i].id = handleIds[i];
    // The job is set before the thread starts, and both come last in the constructor, since
    // drawPass uses the members of this object.
    m_drawThread.setJob([this](CFThread::StopFlag*) { drawPass(); });
    m_drawThread.start(L"VideoEditTimebeltDraw");
}

ExportVideoEditTimebelt::~ExportVideoEditTimebelt()
{
    // The thread stops first: its job reads the pending frame and paints m_bitmap, which must
    // outlive the last pass.
    m_drawThread.stop();
    if (hasCapture())
        releaseCapture();
}

void ExportVideoEditTimebelt::onWindowCreated()
{
    setMouseTracking(true);
    UIResourceManager* res = UIResourceManager::instance();
    const float s = res->scale();
    if (const QFont* f = res->font(kFontNumberBold, 15, kStyleBold))
        fontLarge = *f;
    if (const QFont* f = res->font(kFontNumberBold, 10, kStyleRegular))
        fontSmall = *f;
    // Fonts are resolved here, on the UI thread: the draw thread then finds them ready.
    {
        QImage warm(8, 8, QImage::Format_ARGB32_Premultiplied);
        UIGr gr(&warm);
        for (const QFont* f : { &fontLarge, &fontSmall })
            gr.drawTextAt(L"0123456789:. ", 0, 0, f, &m_whiteBrush);
        // Measured once here because paintFrame needs both sizes on each pass: the width spaces
        // the seconds labels, the height centres the clock in its box.
        m_twoDigitsWidth = static_cast<float>(gr.measureText(L"00", &fontSmall).width());
        m_largeHeight = static_cast<float>(gr.measureText(L"0", &fontLarge).height());
    }
    scaleColour = res->color("SUBDLG_BODY_TEXT");
    m_scaleBrush = QBrush(QColor::fromRgba(scaleColour));

    const int boxW = static_cast<int>(120 * s), boxH = static_cast<int>(kButtonSize * s);
    if (const QImage* box = res->flexBoxImage("FBOX_ROUNDEDBOX", 0, boxW, boxH)) {
        // A deep copy is tinted, so the picture handed out by the resource manager keeps its own
        // colour.
        timeBoxImage = box->copy();
        tintBitmap(&timeBoxImage, res->color("TB_BTN_NORMAL"));
    }

    const int size = static_cast<int>(kButtonSize * s);
    const std::uint32_t iconTint = res->color("TB_BTN_ICON");
    auto face = [&](const char* icon, const char* colour) {
        // A missing picture gives a null QImage, so the button still exists and works, only
        // without a face.
        const QImage* image = res->flexBoxIconImage("FBOX_ROUNDEDBOX", size, size, icon, res->color(colour), iconTint, true);
        return image ? image->copy() : QImage();
    };
    struct Made {
        std::int32_t id;
        const char* icon;
        std::function<void()> action;
    };
    const Made made[] = {
        { kButtonAdd, "ICON_PLUS", [this] { addKeyframeHere(); } },
        { kButtonRemove, "ICON_MINUS", [this] { removeCurrentKeyframe(); } },
        { kButtonMenu, "ICON_SETUP", [this] { openShapeMenu(); } },
        { kButtonStop, "ICON_ALERT", [this] { if (delegate) delegate->stopObjectTracking(); } },
        { kButtonFirst, "ICON_FIRST", [this] { toShapeEnd(false); } },
        { kButtonPrevious, "ICON_PREV", [this] { stepKeyframe(false); } },
        { kButtonNext, "ICON_NEXT", [this] { stepKeyframe(true); } },
        { kButtonLast, "ICON_LAST", [this] { toShapeEnd(true); } },
    };
    // Starting from an empty list means that a second call replaces the buttons and does not
    // double them.
    buttons.clear();
    for (const Made& m : made) {
        Button b;
        b.id = m.id;
        b.normal = face(m.icon, "TB_BTN_NORMAL");
        b.over = face(m.icon, "TB_BTN_OVER");
        b.down = face(m.icon, "TB_BTN_DOWN");
        b.action = m.action;
        buttons.push_back(std::move(b));
    }

    const int handlePx = static_cast<int>(kHandleSize * s);
    for (Handle& h : handles) {
        const char* icon = h.id == kHandleKeyframe ? "ICON_DRAG_THUMB"
            : (h.id == kHandleFadeIn || h.id == kHandleFadeOut) ? "ICON_ARROW_DOWN"
                                                                 : "ICON_PLUS";
        // The plus and the thumb sit half a pixel up and left so that they look centred.
        const float nudge = (h.id == kHandleFadeIn || h.id == kHandleFadeOut) ? 0.0f : 0.5f * s;
        const std::string key = "EVETSB_" + std::to_string(h.id);
        QImage* faces[3] = { &h.normal, &h.over, &h.down };
        for (int state = 0; state < 3; ++state) {
            UIImageRef image = res->flexBoxCustomImage("FBOX_VIDEOEDIT", state, handlePx, handlePx, key,
                [icon, nudge](UIGr& gr, int, const UITextColor*, int w, int h) {
                    if (const QImage* i = RES->tintedScaledImage(icon, kWhite))
                        gr.drawImageCentered(i, w / 2.0f - nudge, h / 2.0f - nudge);
                });
            *faces[state] = image ? image->copy() : QImage();
        }
    }
}

// Copies the marks and spans into constant shared objects. Each frame then holds only a pointer to
// them, and a draw pass that is still running keeps the old lists alive when the session changes.
// pixelsPerSecond and maxZoom depend on clipLength but are worked out in placeLayout, so they
// follow with the next layout.
void ExportVideoEditTimebelt::setSession(std::shared_ptr<ExportVideoSession> s)
{
    session = std::move(s);
    currentMark = -1;
    clipLength = 0;
    if (session) {
        m_marks = std::make_shared<const EditBeltMarks>(session->timeMarks);
        m_spans = std::make_shared<const EditBeltSpans>(session->recordingSpans);
        if (!m_marks->empty())
            currentMark = 0;
        clipLength = static_cast<float>(session->endTime - session->startTime);
    } else {
        m_marks = std::make_shared<const EditBeltMarks>();
        m_spans = std::make_shared<const EditBeltSpans>();
    }
}

void ExportVideoEditTimebelt::setPreview(std::shared_ptr<CExportImageCtrl> p)
{
    preview = std::move(p);
}

// Returns null for an unknown id, and for every id until onWindowCreated has filled the list,
// which is why callers test the result.
ExportVideoEditTimebelt::Button* ExportVideoEditTimebelt::button(std::int32_t id)
{
    for (Button& b : buttons)
        if (b.id == id)
            return &b;
    return nullptr;
}

ExportVideoEditTimebelt::Handle* ExportVideoEditTimebelt::beltHandle(std::int32_t id)
{
    for (Handle& h : handles)
        if (h.id == id)
            return &h;
    return nullptr;
}

// Finds the first mark at or after the offset by binary search, so the marks must be sorted by
// offset. With marks at 0, 40 and 80, an offset of 40 gives index 1, 41 gives 2 and 81 gives -1. A
// negative offset gives the first mark; an empty list gives -1.
std::int32_t ExportVideoEditTimebelt::snapMark(const EditBeltMarks& marks, std::int64_t offsetMs)
{
    const auto it = std::lower_bound(marks.begin(), marks.end(), offsetMs,
        [](const ExportVideoSession::TimeMark& m, std::int64_t v) { return std::int64_t(m.offsetMs) < v; });
    return it == marks.end() ? -1 : static_cast<std::int32_t>(it - marks.begin());
}

// Solves width * zoom / length = pixels per second for the zoom. If the scaled limit were 100
// pixels per second, a clip of 60 seconds on a belt 600 wide could be zoomed up to 10.
float ExportVideoEditTimebelt::maxZoomFor(int width, float scale, float length)
{
    if (width <= 0)
        return 1.0f;
    return static_cast<float>(static_cast<int>(kFullZoomPixelsPerSecond * scale)) * length / static_cast<float>(width);
}

float ExportVideoEditTimebelt::boundedFade(float fade, float otherFade, float spanSeconds)
{
    // The other fade keeps its length and this one gives way: 2.5 beside a fade of 1 in a span of
    // 3 becomes 2. If the other fade already fills the span, the result is 0. Lengths are cut down
    // to tenths, so 2.37 in a long span becomes 2.3.
    fade = std::max(fade, 0.0f);
    if (fade + otherFade > spanSeconds)
        fade = std::max(spanSeconds - otherFade, 0.0f);
    // The small lift keeps a value such as 2.3 from flooring to 2.2 through its binary form.
    return std::floor(fade * 10.0f + 1e-3f) / 10.0f;
}

void ExportVideoEditTimebelt::setKeyframeButtons(bool shown)
{
    for (std::int32_t id : { kButtonFirst, kButtonPrevious, kButtonNext, kButtonLast })
        if (Button* b = button(id))
            b->hidden = !shown;
}

void ExportVideoEditTimebelt::hideShapeButtons()
{
    if (Button* b = button(kButtonMenu))
        b->hidden = true;
    setKeyframeButtons(false);
}

// An index outside the session's shapes counts as no selection and is stored as -1.
// m_lastSelectedIndex keeps its value in that case; only clearSelectedShape resets it. The
// keyframe buttons appear for timed shapes alone, as a static one has no moments to step through.
void ExportVideoEditTimebelt::setSelectedShape(std::int32_t index)
{
    m_selectedIndex = index;
    if (session && index >= 0 && index < static_cast<std::int32_t>(session->shapes.size())) {
        selectedShape = session->shapes[static_cast<std::size_t>(index)];
        m_lastSelectedIndex = index;
        if (Button* b = button(kButtonMenu))
            b->hidden = false;
        setKeyframeButtons(selectedTimed());
    } else {
        selectedShape.reset();
        m_selectedIndex = -1;
        currentKeyframe = -1;
        hideShapeButtons();
    }
    wake();
}

// With false the selection stays as it is and the belt is only redrawn.
void ExportVideoEditTimebelt::clearSelectedShape(bool clear)
{
    if (clear) {
        selectedShape.reset();
        m_selectedIndex = -1;
        m_lastSelectedIndex = -1;
        currentKeyframe = -1;
        hideShapeButtons();
    }
    wake();
}

void ExportVideoEditTimebelt::setPlayTime(std::int64_t seconds, std::uint16_t milliseconds, bool force)
{
    if (!session)
        return;
    // Repeated reports of the same moment are dropped, which saves a frame copy and a draw pass;
    // force gets through, for instance after the shapes changed while the time stood still.
    if (!force && session->previewTime == seconds && session->previewMillisecond == milliseconds)
        return;
    session->previewTime = seconds;
    session->previewMillisecond = milliseconds;
    // Past the last mark this becomes -1, and a strip drag that starts then does nothing. The
    // delegate is not told, since the new time comes from the caller.
    currentMark = snapMark(*m_marks, playOffsetMs());
    wake();
}

// Add and remove are both released here; the next wake runs settleControls, which leaves at most
// one of them showing.
void ExportVideoEditTimebelt::leaveTrackingMode()
{
    trackingShown = false;
    if (Button* b = button(kButtonStop))
        b->hidden = true;
    for (std::int32_t id : { kButtonAdd, kButtonRemove })
        if (Button* b = button(id))
            b->hidden = false;
    setKeyframeButtons(true);
    update();
}

std::int64_t ExportVideoEditTimebelt::playOffsetMs() const
{
    // Milliseconds from the start of the clip: a start of 100 and a play position of 105 seconds
    // and 250 ms give 5250.
    return session ? (session->previewTime - session->startTime) * 1000 + session->previewMillisecond : 0;
}

std::int64_t ExportVideoEditTimebelt::baseOffsetMs() const
{
    if (!session || !selectedShape)
        return 0;
    // Keyframe offsets count from the shape's base time, while marks count from the clip's start.
    // Adding this value turns the first into the second; it is negative for a shape whose base
    // lies before the clip.
    return (static_cast<std::int64_t>(selectedShape->baseTime) - session->startTime) * 1000;
}

bool ExportVideoEditTimebelt::selectedTimed() const
{
    return selectedShape && selectedShape->timed;
}

void ExportVideoEditTimebelt::applyRect()
{
    UIWidget::applyRect();
    // The layout must come before wake, because the frame copies pixelsPerSecond and the time box
    // from it.
    placeLayout();
    wake();
}

void ExportVideoEditTimebelt::placeLayout()
{
    const float s = UIResourceManager::instance()->scale();
    const int w = nodeWidth, h = nodeHeight;
    // Zoom 1 fits the whole clip into the width. A belt of 600 with a clip of 60 seconds at zoom 2
    // has 20 pixels per second. A clip without length gets 0, which the rest of the code reads as
    // "no time axis".
    pixelsPerSecond = clipLength > 0 ? static_cast<float>(w) * zoom / clipLength : 0.0f;
    maxZoom = maxZoomFor(w, s, clipLength);
    const int size = static_cast<int>(kButtonSize * s);
    for (Button& b : buttons) {
        // Buttons are placed from the bottom right corner. At scale 1 and a width of 500, column 2
        // starts at 500 - 54 = 446.
        const int left = w - static_cast<int>(buttonColumn(b.id) * kButtonPitch * s);
        const int top = h - static_cast<int>(kButtonPitch * s);
        b.rect = UIRect { left, top, left + size, top + size };
    }
    const int top = h - static_cast<int>(27 * s);
    timeBox = UIRect { static_cast<int>(2 * s), top, static_cast<int>(2 * s) + static_cast<int>(120 * s),
        top + static_cast<int>(25 * s) };
}

// Call this after any change that the painted belt depends on. settleControls has to run before
// the frame is handed over, because it also writes the settled currentKeyframe into it. A newer
// frame replaces one that has not been painted yet, so quick changes do not queue up. shapesLock
// is taken inside, so callers release it first.
void ExportVideoEditTimebelt::wake()
{
    EditBeltFrame frame = frameState();
    settleControls(frame);
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        m_pending = std::move(frame);
    }
    m_drawThread.wake();
    update();
}

// Gathers what the draw thread needs, so that painting does not read the session or the shapes
// while the UI changes them.
EditBeltFrame ExportVideoEditTimebelt::frameState()
{
    EditBeltFrame f;
    f.width = nodeWidth;
    f.height = nodeHeight;
    f.scale = UIResourceManager::instance()->scale();
    f.zoom = zoom;
    // Zero tells paintFrame and settleControls that times cannot be turned into positions.
    f.pixelsPerSecond = (session && f.width > 0 && clipLength > 0) ? pixelsPerSecond : 0.0f;
    f.marks = m_marks;
    f.spans = m_spans;
    f.selectedIndex = m_selectedIndex;
    f.keyframeDrag = m_keyframeDrag;
    f.currentKeyframe = currentKeyframe;
    // The fade length is shown only while a fade handle is held and the pointer is over something;
    // 0 stands for no fade drag.
    f.fadeDrag = (pressId == kHandleFadeIn || pressId == kHandleFadeOut) && hoverId >= 0 ? pressId : 0;
    f.tracking = trackingShown;
    f.backdrop = backdrop;
    f.rootRect = rootRect;
    f.nodeRect = nodeRect;
    f.timeBox = timeBox;
    if (!session)
        return f;
    f.startTime = session->startTime;
    f.clipLength = clipLength;
    f.previewTime = session->previewTime;
    f.previewMillisecond = session->previewMillisecond;
    // Held while the shapes are copied, so that each bar is consistent in itself. Bars keep the
    // order of session->shapes, which lets selectedIndex and multiSelection point into either
    // list.
    platform::ScopedLock guard(*shapesLock);
    f.bars.reserve(session->shapes.size());
    for (std::size_t i = 0; i < session->shapes.size(); ++i) {
        const UIShapeDrawer& shape = *session->shapes[i];
        EditBeltFrame::Bar bar;
        bar.timed = shape.timed;
        bar.baseOffsetMs = (static_cast<std::int64_t>(shape.baseTime) - session->startTime) * 1000;
        bar.keyframes.reserve(shape.keyframes.size());
        for (const ShapeKeyframe& k : shape.keyframes)
            bar.keyframes.push_back(k.offsetMs);
        bar.fadeIn = shape.fadeIn;
        bar.fadeOut = shape.fadeOut;
        bar.multi = multiSelection && multiSelection->count(static_cast<int>(i)) > 0;
        f.bars.push_back(std::move(bar));
    }
    return f;
}

// Hides the handles and the add and remove buttons first and then shows those that fit the present
// state, so nothing stays visible from an earlier selection. It also decides which keyframe is
// current and stores that in both the belt and the frame.
void ExportVideoEditTimebelt::settleControls(EditBeltFrame& f)
{
    for (Handle& h : handles)
        h.visible = false;
    for (std::int32_t id : { kButtonAdd, kButtonRemove })
        if (Button* b = button(id))
            b->hidden = true;
    const bool hasSelection = f.selectedIndex >= 0 && f.selectedIndex < static_cast<std::int32_t>(f.bars.size());
    const EditBeltFrame::Bar* bar = hasSelection ? &f.bars[static_cast<std::size_t>(f.selectedIndex)] : nullptr;
    // Without a usable bar or time axis no handle can be placed, but a timed shape still gets its
    // button: a shape whose keyframes are all gone can have one added.
    if (!bar || !bar->timed || bar->keyframes.empty() || f.pixelsPerSecond <= 0) {
        if (!m_keyframeDrag)
            currentKeyframe = -1;
        f.currentKeyframe = currentKeyframe;
        if (bar && bar->timed && !trackingShown)
            if (Button* b = button(currentKeyframe < 0 ? kButtonAdd : kButtonRemove))
                b->hidden = false;
        return;
    }
    const std::int64_t play = (f.previewTime - f.startTime) * 1000 + f.previewMillisecond;
    // A keyframe is current when it lies exactly at the play position: base 3000 and keyframe 2250
    // match 5250, but not 5251. During a drag the index is held, because the keyframe moves away
    // from the play position and the search would lose it.
    if (!m_keyframeDrag) {
        currentKeyframe = -1;
        for (std::size_t i = 0; i < bar->keyframes.size(); ++i)
            if (bar->baseOffsetMs + bar->keyframes[i] == play) {
                currentKeyframe = static_cast<std::int32_t>(i);
                break;
            }
    }
    f.currentKeyframe = currentKeyframe;
    if (!trackingShown)
        if (Button* b = button(currentKeyframe < 0 ? kButtonAdd : kButtonRemove))
            b->hidden = false;
    // Handles belong to the current keyframe, so none appear between keyframes or in tracking
    // mode.
    if (trackingShown || currentKeyframe < 0 || currentKeyframe >= static_cast<std::int32_t>(bar->keyframes.size()))
        return;

    const float s = f.scale;
    // The selected bar reaches 8 scaled pixels above and below the centre, as paintBars draws it;
    // the two must change together.
    const float barTop = f.barCentre() - 8 * s;
    const float barBottom = f.barCentre() + 8 * s;
    auto xOf = [&](std::int32_t k) { return static_cast<float>(f.timeX((bar->baseOffsetMs + k) / 1000.0)); };
    const int size = static_cast<int>(kHandleSize * s);
    auto place = [&](std::int32_t id, float left, float top) {
        Handle* h = beltHandle(id);
        const int l = static_cast<int>(std::lround(left)), t = static_cast<int>(std::lround(top));
        h->rect = UIRect { l, t, l + size, t + size };
        h->visible = true;
    };
    const float firstX = xOf(bar->keyframes.front());
    const float lastX = xOf(bar->keyframes.back());
    // A handle is 20 wide, so 10 to the left centres it under its keyframe.
    place(kHandleKeyframe, xOf(bar->keyframes[static_cast<std::size_t>(currentKeyframe)]) - 10 * s, barBottom + 2 * s);
    // The first keyframe carries the controls for the start of the bar and the last those for its
    // end. A shape with a single keyframe passes both tests and gets all of them.
    if (currentKeyframe == 0) {
        place(kHandleEarlier, firstX - 26 * s, barTop - 2 * s);
        // The handle sits on the edge of the fade: 1.5 seconds at 20 pixels per second puts its
        // centre 30 pixels right of the first keyframe.
        place(kHandleFadeIn, firstX + bar->fadeIn * f.pixelsPerSecond - 10 * s, barTop - 22 * s);
    }
    if (currentKeyframe == static_cast<std::int32_t>(bar->keyframes.size()) - 1) {
        place(kHandleLater, lastX + 6 * s, barTop - 2 * s);
        place(kHandleFadeOut, lastX - bar->fadeOut * f.pixelsPerSecond - 10 * s, barTop - 22 * s);
    }
}

// Runs on the draw thread. The frame is copied out under its own short lock, so wake on the UI
// thread does not wait for the painting. The bitmap lock is held for the whole paint to keep draw
// from showing a half-finished picture. The posted message returns to onMessage, which asks for
// the repaint on the UI thread.
void ExportVideoEditTimebelt::drawPass()
{
    EditBeltFrame frame;
    {
        std::lock_guard<std::mutex> guard(m_frameLock);
        frame = m_pending;
    }
    {
        platform::ScopedLock guard(lock);
        paintFrame(m_bitmap, frame);
    }
    ++m_passes;
    platform::postMessage(handle(), platform::kMsgUser, 0, 0);
}

QImage ExportVideoEditTimebelt::bitmapCopy()
{
    platform::ScopedLock guard(lock);
    // The deep copy is made under the lock, so later passes cannot change the picture that the
    // caller holds.
    return m_bitmap.copy();
}

void ExportVideoEditTimebelt::paintFrame(QImage& bitmap, const EditBeltFrame& f) const
{
    if (f.width <= 0 || f.height <= 0)
        return;
    // The bitmap is replaced only when the size changes; otherwise the pass paints over the old
    // picture, whose background is renewed first.
    if (bitmap.width() != f.width || bitmap.height() != f.height)
        bitmap = QImage(f.width, f.height, QImage::Format_ARGB32_Premultiplied);
    UIGr gr(&bitmap);
    if (f.backdrop)
        f.backdrop->fillPart(gr, f.rootRect, f.nodeRect);
    else
        bitmap.fill(Qt::transparent);
    // A belt without a width or a clip without length has no time axis.
    if (f.pixelsPerSecond <= 0 || f.clipLength <= 0)
        return;
    const float s = f.scale;
    const double w = f.width;
    const double p = f.playSeconds();
    const double pps = f.pixelsPerSecond;
    // The line lists are shared scratch space that is reused from pass to pass. The lock covers
    // paintBars as well, which fills the same lists, and the label store used by laidOutLabel.
    std::lock_guard<std::mutex> linesGuard(m_passLinesLock);
    PassLines& lines = m_passLines;
    lines.clear();

    for (const ExportVideoSession::Span& span : *f.spans) {
        double x0 = f.timeX(double(span.start - f.startTime));
        double x1 = f.timeX(double(span.end - f.startTime));
        if (x1 < 0)
            continue;
        // Leaving the loop here relies on spans ordered by start: all that follow begin even
        // further right.
        if (x0 > w)
            break;
        // A span narrower than half a pixel is widened, so that short recordings remain visible
        // when zoomed out.
        if (std::abs(x1 - x0) < 0.5)
            x1 = x0 + 0.5 * s;
        gr.fillRect(kSpanGreen, QRectF(QPointF(x0, 0), QPointF(x1, 10 * s)));
    }

    // Marks left of the belt are skipped by a search, not a walk: a long clip has many.
    const EditBeltMarks& marks = *f.marks;
    // The left edge lies half a belt before the play position. At 100 seconds, 600 pixels wide and
    // 20 pixels per second it is 100 - 15 = 85 seconds, so the search starts at 85000.
    const std::int64_t firstVisibleMs = static_cast<std::int64_t>(std::floor((p - w / 2.0 / pps) * 1000.0));
    bool havePrevious = false;
    std::uint32_t previous = 0;
    // Gathered by colour and drawn in three calls: a zoomed-out hour holds 90,000 marks.
    for (std::int32_t i = std::max(0, snapMark(marks, firstVisibleMs)); i >= 0 && i < std::int32_t(marks.size()); ++i) {
        const ExportVideoSession::TimeMark& m = marks[std::size_t(i)];
        const double x = f.timeX(m.offsetMs / 1000.0);
        if (x < 0)
            continue;
        if (x > w)
            break;
        // A mark with the same offset as the one before it goes into the red list. Red is drawn
        // last, so it is not hidden by the first mark on the same spot.
        const bool repeat = havePrevious && previous == m.offsetMs;
        const QLineF line = m.kind == 1 ? QLineF(x, 0, x, 10 * s) : QLineF(x, 2.5 * s, x, 7.5 * s);
        (repeat ? lines.red : m.kind == 1 ? lines.white : lines.lightGreen).push_back(line);
        havePrevious = true;
        previous = m.offsetMs;
    }
    drawLines(gr, kMarkWhite, lines.white);
    drawLines(gr, kMarkLightGreen, lines.lightGreen);
    drawLines(gr, kRed, lines.red);

    // Bars come after the marks and before the scale, cursor and clock, which therefore lie on top
    // of them.
    paintBars(gr, f);

    const int seconds = static_cast<int>(f.clipLength);
    // The first whole second inside the belt, and not before the clip: a left edge of 85.3 gives
    // 86, one of -4.7 gives 0.
    const int firstSecond = std::max(0, static_cast<int>(std::ceil(p - w / 2.0 / pps)));
    bool firstLabel = true;
    double limit = 0;
    const float twoDigits = m_twoDigitsWidth;
    for (int i = firstSecond; i < seconds; ++i) {
        const double x = f.timeX(i);
        if (x < 0)
            continue;
        if (x > w)
            break;
        lines.ticks.emplace_back(x, 10 * s, x, 15 * s);
    }
    drawLines(gr, scaleColour, lines.ticks);
    for (int i = firstSecond; i < seconds; ++i) {
        const float x = static_cast<float>(f.timeX(i));
        if (x < 0)
            continue;
        if (x > w)
            break;
        // The leftmost label shows the full time and the later ones only seconds. One is drawn
        // only when it starts beyond the space of the one before. With digits 12 wide the reserve
        // is 18, so at 5 pixels per second seconds-only labels stand four seconds apart.
        if (firstLabel) {
            const QStaticText& label = laidOutLabel(formatLocalTime(f.startTime + i, L"%H:%M:%S"));
            drawBeltText(gr.graphics(), label, fontSmall, m_scaleBrush, QPointF(x, 15 * s));
            limit = x + label.size().width() + 5 * s;
            firstLabel = false;
        } else if (x > limit) {
            drawBeltText(gr.graphics(), laidOutLabel(formatLocalTime(f.startTime + i, L"%S")), fontSmall, m_scaleBrush,
                QPointF(x, 15 * s));
            limit = x + 1.5 * twoDigits;
        }
    }

    // The cursor: the held keyframe's moment while it is dragged, else the play position.
    const EditBeltFrame::Bar* bar = f.selectedIndex >= 0 && f.selectedIndex < std::int32_t(f.bars.size())
        ? &f.bars[std::size_t(f.selectedIndex)]
        : nullptr;
    std::int64_t cursorMs = (f.previewTime - f.startTime) * 1000 + f.previewMillisecond;
    if (f.keyframeDrag && bar && f.currentKeyframe >= 0 && f.currentKeyframe < std::int32_t(bar->keyframes.size()))
        cursorMs = bar->baseOffsetMs + bar->keyframes[std::size_t(f.currentKeyframe)];
    // A dragged keyframe can lie before the clip, and floorDiv keeps the milliseconds of such a
    // moment between 0 and 999.
    const std::int64_t absoluteMs = f.startTime * 1000 + cursorMs;
    const std::wstring text = clockText(floorDiv(absoluteMs, 1000), absoluteMs - floorDiv(absoluteMs, 1000) * 1000);
    // Normally the belt moves and the cursor stays in the middle. While a keyframe is dragged the
    // play position rests, so the belt stands still and the cursor follows the keyframe.
    const float cursorX = f.keyframeDrag ? static_cast<float>(f.timeX(cursorMs / 1000.0)) : f.width / 2.0f;
    QPainter* painter = gr.graphics();
    painter->save();
    painter->setPen(QPen(QColor::fromRgba(kRed), 2 * s));
    const float c = f.barCentre();
    // On a keyframe the line is broken where the selected bar lies, so the white keyframe mark is
    // not covered.
    if (f.currentKeyframe >= 0 && bar) {
        painter->drawLine(QPointF(cursorX, 0), QPointF(cursorX, c - 8 * s));
        painter->drawLine(QPointF(cursorX, c + 8 * s), QPointF(cursorX, f.height));
    } else {
        painter->drawLine(QPointF(cursorX, 0), QPointF(cursorX, f.height));
    }
    painter->restore();
    if (!timeBoxImage.isNull())
        gr.drawImageRect(&timeBoxImage, rectOf(f.timeBox));
    // Laid out once for its width and its drawing; it changes with every frame, so it is not kept.
    QStaticText clock(QString::fromStdWString(text));
    clock.setTextFormat(Qt::PlainText);
    clock.prepare(QTransform(), fontLarge);
    const QRectF box = rectOf(f.timeBox);
    drawBeltText(painter, clock, fontLarge, m_whiteBrush,
        QPointF(box.x() + (box.width() - clock.size().width()) / 2, box.y() + (box.height() - m_largeHeight) / 2));
}

// Gives back a label from the store, laying it out on first use. The reference lasts only until
// the store is emptied, which a later call may do, so use it before asking for another. The caller
// must hold m_passLinesLock, as paintFrame does.
const QStaticText& ExportVideoEditTimebelt::laidOutLabel(const std::wstring& text) const
{
    // Laid-out text belongs to the thread that laid it out (its font engines are that thread's).
    if (m_labelsThread != std::this_thread::get_id()) {
        m_labels.clear();
        m_labelsThread = std::this_thread::get_id();
    }
    // The first label changes every second; the seconds labels are "00" to "59".
    if (m_labels.size() > 256)
        m_labels.clear();
    auto [it, added] = m_labels.try_emplace(text);
    if (added) {
        it->second.setText(QString::fromStdWString(text));
        it->second.setTextFormat(Qt::PlainText);
        it->second.prepare(QTransform(), fontSmall);
    }
    return it->second;
}

// Draws the selected bar thick on the centre line and the others as thin bars above and below it.
// Thin bars are only collected in the loop and drawn at the end, in one call for each colour and
// cap style.
void ExportVideoEditTimebelt::paintBars(UIGr& gr, const EditBeltFrame& f) const
{
    const float s = f.scale;
    const float c = f.barCentre();
    const double w = f.width;
    const std::int32_t sel = f.selectedIndex >= 0 && f.selectedIndex < std::int32_t(f.bars.size()) ? f.selectedIndex : -1;
    const int n = static_cast<int>(f.bars.size());
    PassLines& lines = m_passLines; // paintFrame holds its lock
    for (int i = 0; i < n; ++i) {
        const EditBeltFrame::Bar& bar = f.bars[std::size_t(i)];
        // A timed shape without keyframes has no start or end, and front() on an empty list would
        // be undefined.
        if (bar.timed && bar.keyframes.empty())
            continue;
        // A timed bar runs from its first to its last keyframe, a static one over the whole clip.
        const double x0 = bar.timed ? f.timeX((bar.baseOffsetMs + bar.keyframes.front()) / 1000.0) : f.timeX(0);
        const double x1 = bar.timed ? f.timeX((bar.baseOffsetMs + bar.keyframes.back()) / 1000.0) : f.timeX(f.clipLength);
        if (x1 < 0 || x0 > w)
            continue;
        const std::uint32_t colour = bar.timed ? kTimedBlue : kStaticGrey;
        if (i == sel) {
            const float top = c - 8 * s;
            if (!bar.timed) {
                gr.fillRoundRect(colour, QRectF(x0, top, x1 - x0, 16 * s), 3 * s);
                continue;
            }
            // Ends far beyond the picture are cut off, their rounded corners with them.
            const QRectF body(QPointF(std::max(x0 - 3 * s, -8.0 * s), top),
                QPointF(std::min(x1 + 3 * s, w + 8 * s), top + 16 * s));
            gr.fillRoundRect(colour, body, 3 * s);
            QPainter* painter = gr.graphics();
            const double fadeInW = bar.fadeIn * f.pixelsPerSecond;
            const double fadeOutW = bar.fadeOut * f.pixelsPerSecond;
            // Each fade is the same rounded body painted again through a clip, so its outer
            // corners match the bar's. A fade of zero length or outside the belt is skipped, and
            // restore takes the clip away before the next part.
            for (const QRectF part : { QRectF(x0, top, fadeInW, 16 * s), QRectF(x1 - fadeOutW, top, fadeOutW, 16 * s) }) {
                if (part.width() <= 0 || part.right() < -s || part.left() > w + s)
                    continue;
                painter->save();
                painter->setClipRect(part);
                gr.fillRoundRect(kFadeBlue, body, 3 * s);
                painter->restore();
            }
            for (std::int32_t k : bar.keyframes) {
                const double x = f.timeX((bar.baseOffsetMs + k) / 1000.0);
                if (x >= 0 && x <= w)
                    lines.keyframes.emplace_back(x, top + 4 * s, x, top + 12 * s);
            }
            drawLines(gr, kWhite, lines.keyframes);
            // The length in seconds is written under the edge of the fade that is being dragged.
            if (f.fadeDrag == kHandleFadeIn || f.fadeDrag == kHandleFadeOut) {
                const bool in = f.fadeDrag == kHandleFadeIn;
                const double boundary = in ? x0 + fadeInW : x1 - fadeOutW;
                gr.drawTextCentered(formatString(L"%.1f", in ? bar.fadeIn : bar.fadeOut),
                    QRectF(boundary - 10 * s, top + 16 * s + 2 * s, 20 * s, 10 * s), &fontSmall, &m_blackBrush);
            }
            continue;
        }
        float top;
        if (sel < 0) {
            // A stack centred on the middle, shape 0 at the bottom.
            const float stack = n * 2 * s + (n - 1) * 2 * s;
            // For three shapes at scale 1 around centre 50 the stack is 3 * 2 + 2 * 2 = 10 high,
            // and the tops are 53, 49 and 45.
            top = c + stack / 2 - 2 * s - i * 4 * s;
        } else if (i < sel) {
            // Shapes with a lower index go below the selected bar and those with a higher index
            // above, nearest first. At scale 1 the nearest lower bar starts at c + 12 and the
            // nearest upper one ends at c - 12, which leaves 4 free on either side.
            top = c + 8 * s + (sel - i) * 4 * s;
        } else {
            top = c - 10 * s - (i - sel) * 4 * s;
        }
        // The bar from x0 to x1 with ends rounded by its half height, as a capped line. An end
        // beyond the picture is cut off with its cap; a bar cut at both ends needs no caps, and
        // flat lines are drawn far faster than capped ones.
        const double mid = (x0 + x1) / 2;
        // The line is shortened by the radius of its caps: at scale 1 a bar from 100 to 200
        // becomes a line from 101 to 199, and the caps fill it up again. A bar shorter than its
        // caps shrinks to a dot at its middle.
        const double reach = std::max(0.0, (x1 - x0) / 2 - s);
        const double from = std::max(mid - reach, -4.0 * s), to = std::min(mid + reach, w + 4 * s);
        const QLineF line(from, top + s, to, top + s);
        const bool capped = from > -4.0 * s || to < w + 4 * s;
        if (bar.multi)
            (capped ? lines.orange : lines.orangeFlat).push_back(line);
        (bar.timed ? (capped ? lines.blue : lines.blueFlat) : (capped ? lines.grey : lines.greyFlat)).push_back(line);
    }
    // Orange goes first and twice as wide, so a multi-selected bar shows an orange rim one scaled
    // pixel wide around its own colour.
    drawLines(gr, kMultiOrange, lines.orangeFlat, 4 * s);
    drawLines(gr, kMultiOrange, lines.orange, 4 * s, Qt::RoundCap);
    drawLines(gr, kStaticGrey, lines.greyFlat, 2 * s);
    drawLines(gr, kStaticGrey, lines.grey, 2 * s, Qt::RoundCap);
    drawLines(gr, kTimedBlue, lines.blueFlat, 2 * s);
    drawLines(gr, kTimedBlue, lines.blue, 2 * s, Qt::RoundCap);
}

// Runs apart from the painting: it shows the last finished bitmap and draws the controls directly,
// so hover and press faces change without a new draw pass.
void ExportVideoEditTimebelt::draw(UIGr& gr, const UIRect& client)
{
    if (client.height() <= 0)
        return;
    {
        platform::ScopedLock guard(lock);
        if (!m_bitmap.isNull())
            gr.drawImageRect(&m_bitmap, QRectF(0, 0, m_bitmap.width(), m_bitmap.height()));
    }
    auto image = [this](std::int32_t id, const QImage& normal, const QImage& over, const QImage& down) -> const QImage* {
        // The pressed face needs the pointer still over the control, matching onLButtonUp, where a
        // button acts only if it is released over itself.
        if (pressId == id && hoverId == id)
            return &down;
        return hoverId == id ? &over : &normal;
    };
    if (!trackingShown && selectedTimed())
        for (std::int32_t id : { kHandleEarlier, kHandleLater, kHandleFadeIn, kHandleFadeOut, kHandleKeyframe }) {
            const Handle* h = beltHandle(id);
            if (h->visible)
                gr.drawImageRect(image(id, h->normal, h->over, h->down), rectOf(h->rect));
        }
    for (const Button& b : buttons)
        if (!b.hidden)
            gr.drawImageRect(image(b.id, b.normal, b.over, b.down), rectOf(b.rect));
}

platform::LParam ExportVideoEditTimebelt::onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    // This is the message drawPass posts after each finished pass.
    if (id == platform::kMsgUser) {
        update();
        return 0;
    }
    return UIWidget::onMessage(id, wparam, lparam);
}

void ExportVideoEditTimebelt::mouseMoveEvent(QMouseEvent* event)
{
    onMouseMove(event->position().toPoint());
}

void ExportVideoEditTimebelt::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // A press that arrives without a move first still finds what lies under it.
    onMouseMove(event->position().toPoint());
    onLButtonDown(event->position().toPoint());
}

void ExportVideoEditTimebelt::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        onLButtonUp(event->position().toPoint());
}

void ExportVideoEditTimebelt::wheelEvent(QWheelEvent* event)
{
    onMouseWheel(0, event->angleDelta().y(), event->position().toPoint());
}

// Works out what lies under the pointer and carries on a running drag. The capture taken on the
// first move inside also brings in moves outside the belt, which is how leaving it is noticed and
// the hover face cleared.
void ExportVideoEditTimebelt::onMouseMove(QPoint point)
{
    if (!rect().contains(point)) {
        // A drag ends here without its final step.
        hoverId = -1;
        pressId = -1;
        m_keyframeDrag = false;
        if (hasCapture())
            releaseCapture();
        wake();
        return;
    }
    if (!hasCapture())
        setCapture();
    std::int32_t id = kStrip;
    bool found = false;
    // Handles are tested before buttons and win where they overlap; a point on neither belongs to
    // the strip.
    if (selectedTimed() && !trackingShown)
        for (const Handle& h : handles)
            if (h.visible && h.rect.contains(point)) {
                id = h.id;
                found = true;
                break;
            }
    if (!found)
        for (const Button& b : buttons)
            if (!b.hidden && b.rect.contains(point))
                id = b.id;
    // A disabled belt lets only the stop button and the strip take the hover, and no drag step
    // runs.
    if (isDisabled()) {
        hoverId = (id == kButtonStop || id == kStrip) ? id : -1;
        update();
        return;
    }
    hoverId = id;
    // The step goes by pressId and not by what is under the pointer, so a drag continues when the
    // pointer slips off its handle.
    if (pressId >= 0)
        dragStep(point);
    update();
}

// Saves the starting values for a drag. Each later step is worked out from these and the total
// distance, so snapping and rounding do not add up from step to step.
void ExportVideoEditTimebelt::onLButtonDown(QPoint point)
{
    pressMark = currentMark;
    pressId = hoverId;
    pressPoint = point;
    if (selectedShape && !isDisabled()) {
        platform::ScopedLock guard(*shapesLock);
        const std::int64_t count = selectedShape->keyframeCount();
        if (pressId == kHandleKeyframe && currentKeyframe >= 0 && currentKeyframe < count) {
            pressKeyframeOffset = selectedShape->keyframeTime(currentKeyframe);
            m_keyframeDrag = true;
        } else if (pressId == kHandleFadeIn) {
            pressFade = selectedShape->fadeIn;
        } else if (pressId == kHandleFadeOut) {
            pressFade = selectedShape->fadeOut;
        }
    }
    wake();
}

void ExportVideoEditTimebelt::onLButtonUp(QPoint point)
{
    const std::int32_t pressed = pressId;
    if (!isDisabled()) {
        if (pressed == kHandleEarlier || pressed == kHandleLater) {
            // Like the buttons, these two handles act only if released over themselves; one click
            // adds one mark's worth of time.
            if (hoverId == pressed)
                extendByOneMark(pressed == kHandleLater);
        } else if (pressed >= 1000) {
            // finalStep reads pressId and m_keyframeDrag, so both are cleared only afterwards. The
            // wake at the end then finds the current keyframe from the play position again.
            finalStep(point);
        } else {
            for (Button& b : buttons)
                if (!b.hidden && b.id == pressed && b.id == hoverId && b.action) {
                    b.action();
                    break;
                }
        }
    } else if (pressed == kButtonStop && hoverId == kButtonStop) {
        if (Button* b = button(kButtonStop); b && !b->hidden && b->action)
            b->action();
    }
    pressId = -1;
    m_keyframeDrag = false;
    wake();
}

void ExportVideoEditTimebelt::onMouseWheel(int, int delta, QPoint)
{
    if (delta > 0)
        zoom = std::min(zoom * 1.1f, maxZoom);
    else
        zoom = std::max(zoom / 1.1f, 1.0f);
    // The wheel does not go through placeLayout, so the scale has to be renewed here before wake
    // copies it into the frame.
    pixelsPerSecond = clipLength > 0 ? static_cast<float>(nodeWidth) * zoom / clipLength : 0.0f;
    wake();
}

std::int32_t ExportVideoEditTimebelt::dragMs(QPoint point) const
{
    if (pixelsPerSecond <= 0)
        return 0;
    // The distance from the press point in time: 40 pixels at 20 pixels per second are 2000 ms,
    // negative to the left. Without a time axis a drag has no effect.
    const double dx = point.x() - pressPoint.x();
    return toOffset32(static_cast<std::int64_t>(dx / pixelsPerSecond * 1000.0));
}

void ExportVideoEditTimebelt::dragStep(QPoint point)
{
    switch (pressId) {
    case kStrip:
        stripStep(point);
        break;
    case kHandleKeyframe:
        keyframeStep(point);
        break;
    case kHandleFadeIn:
    case kHandleFadeOut:
        fadeStep(point);
        break;
    default:
        break;
    }
}

// Takes the last step of a drag at the release point and then settles the play position on the
// result, telling the delegate once. The steps before it only moved the belt and the preview.
void ExportVideoEditTimebelt::finalStep(QPoint point)
{
    switch (pressId) {
    case kStrip:
        stripStep(point);
        commitCurrentMark();
        break;
    case kHandleKeyframe: {
        if (!selectedShape || !m_keyframeDrag)
            break;
        std::int64_t count = 0;
        std::int32_t firstBefore = 0;
        {
            platform::ScopedLock guard(*shapesLock);
            count = selectedShape->keyframeCount();
            if (count > 0)
                firstBefore = selectedShape->firstKeyframeTime();
        }
        if (currentKeyframe < 0 || currentKeyframe >= count)
            break;
        // Noted before the step and used after it to choose how the drag is finished. A lone
        // keyframe is both, and is treated as the first.
        const bool first = currentKeyframe == 0;
        const bool last = currentKeyframe == count - 1;
        keyframeStep(point);
        if (first) {
            {
                platform::ScopedLock guard(*shapesLock);
                // The base moves so that the first keyframe ends within the first second after it.
                if (firstBefore < 0) {
                    // With the first keyframe at -1500, n is 2 and the call passes -2 and 2000:
                    // the base goes back two seconds and the offsets grow by as much, so the
                    // keyframes keep their moments in the clip.
                    const std::int32_t n = 1 + (-firstBefore) / 1000;
                    selectedShape->shiftTime(-n, n * 1000);
                    markEdited();
                } else if (firstBefore >= 1000) {
                    // The other direction: a first keyframe at 2300 passes 2 and -2000, which
                    // leaves it at 300 after a base two seconds later.
                    selectedShape->shiftTime(firstBefore / 1000, -(firstBefore / 1000) * 1000);
                    markEdited();
                }
            }
            std::int32_t offset = 0;
            {
                platform::ScopedLock guard(*shapesLock);
                // Read again after the shift, because the offset now counts from the new base,
                // which moveToShapeOffset adds to it.
                offset = selectedShape->firstKeyframeTime();
            }
            moveToShapeOffset(offset);
        } else if (last) {
            std::int32_t offset = 0;
            {
                platform::ScopedLock guard(*shapesLock);
                offset = selectedShape->lastKeyframeTime();
            }
            moveToShapeOffset(offset);
        } else {
            std::int32_t offset = 0;
            {
                platform::ScopedLock guard(*shapesLock);
                offset = selectedShape->keyframeTime(currentKeyframe);
            }
            // A middle keyframe leaves the span from first to last unchanged, so this branch ends
            // without clampFades; commitCurrentMark has already told the delegate.
            const std::int32_t mark = snapMark(*m_marks, baseOffsetMs() + offset);
            if (mark < 0)
                break;
            currentMark = mark;
            commitCurrentMark();
            break;
        }
        if (delegate)
            delegate->onTimeChanged(true, false);
        platform::ScopedLock guard(*shapesLock);
        // Moving either end changes the span that the two fades must share.
        selectedShape->clampFades();
        break;
    }
    case kHandleFadeIn:
    case kHandleFadeOut:
        fadeStep(point);
        break;
    default:
        break;
    }
}

// Moves the play position by the dragged time, from the mark that was current at the press.
// currentMark cannot serve as the start, because each step changes it.
void ExportVideoEditTimebelt::stripStep(QPoint point)
{
    if (!session || pressMark < 0 || pressMark >= static_cast<std::int32_t>(m_marks->size()))
        return;
    // Dragging to the right moves the play position back.
    const std::int64_t target = std::int64_t((*m_marks)[std::size_t(pressMark)].offsetMs) - dragMs(point);
    const std::int32_t mark = snapMark(*m_marks, target);
    if (mark < 0)
        return;
    currentMark = mark;
    const std::int64_t offset = (*m_marks)[std::size_t(mark)].offsetMs;
    session->previewTime = session->startTime + offset / 1000;
    session->previewMillisecond = static_cast<std::int32_t>(offset % 1000);
    showExactFrame(offset);
    wake();
}

// Moves the held keyframe to the mark nearest after the dragged position and shows that picture.
// Returns false, with the shape untouched, when there is no such mark or the move would reach a
// neighbour. The play position does not change during the drag.
bool ExportVideoEditTimebelt::keyframeStep(QPoint point)
{
    if (!session || !selectedShape || !m_keyframeDrag)
        return false;
    const std::int64_t base = baseOffsetMs();
    const std::int32_t mark = snapMark(*m_marks, pressKeyframeOffset + base + dragMs(point));
    if (mark < 0)
        return false;
    // Back from clip time to an offset from the shape's base, which must fit into 32 bits.
    const std::int64_t k64 = std::int64_t((*m_marks)[std::size_t(mark)].offsetMs) - base;
    if (k64 < INT32_MIN || k64 > INT32_MAX)
        return false;
    const std::int32_t k = static_cast<std::int32_t>(k64);
    {
        platform::ScopedLock guard(*shapesLock);
        const std::int64_t count = selectedShape->keyframeCount();
        const std::int64_t j = currentKeyframe;
        if (j < 0 || j >= count)
            return false;
        // Keyframes stay in strictly rising order, since other code takes the front as the start
        // and the back as the end. Between neighbours at 1000 and 3000 only 1001 to 2999 are
        // accepted. The first and last have one neighbour to respect, a lone keyframe none.
        if (j == 0) {
            if (count > 1 && k >= selectedShape->keyframeTime(1))
                return false;
            selectedShape->setFirstKeyframeTime(k);
        } else if (j == count - 1) {
            if (k <= selectedShape->keyframeTime(count - 2))
                return false;
            selectedShape->setLastKeyframeTime(k);
        } else {
            if (k <= selectedShape->keyframeTime(j - 1) || k >= selectedShape->keyframeTime(j + 1))
                return false;
            selectedShape->setKeyframeTime(j, k);
        }
    }
    markEdited();
    showExactFrame(base + k);
    wake();
    return true;
}

void ExportVideoEditTimebelt::fadeStep(QPoint point)
{
    if (!selectedShape)
        return;
    const float d = dragMs(point) / 1000.0f;
    {
        platform::ScopedLock guard(*shapesLock);
        if (selectedShape->keyframeCount() == 0)
            return;
        const float span = (selectedShape->lastKeyframeTime() - selectedShape->firstKeyframeTime()) / 1000.0f;
        // Dragging right lengthens the fade in and shortens the fade out, as each edge follows the
        // pointer. A fade out of 0.5 dragged one second to the left becomes 1.5, if the fade in
        // leaves room for it.
        if (pressId == kHandleFadeIn)
            selectedShape->fadeIn = boundedFade(d + pressFade, selectedShape->fadeOut, span);
        else
            selectedShape->fadeOut = boundedFade(pressFade - d, selectedShape->fadeIn, span);
    }
    markEdited();
    wake();
}

void ExportVideoEditTimebelt::showExactFrame(std::int64_t clipOffsetMs)
{
    if (!preview || !session)
        return;
    const std::int64_t absoluteMs = session->startTime * 1000 + clipOffsetMs;
    // Rounding down keeps the remainder within 0 to 999, so it fits the unsigned argument even for
    // a moment before zero.
    const std::int64_t seconds = floorDiv(absoluteMs, 1000);
    preview->showExactFrameAt(session->extraId1, session->extraId2, session->channel, seconds,
        static_cast<std::uint16_t>(absoluteMs - seconds * 1000), false);
}

// Sets the play position to an offset counted from the shape's base. It neither redraws nor tells
// the delegate; callers do that once their own changes are complete.
void ExportVideoEditTimebelt::moveToShapeOffset(std::int64_t keyframeOffset)
{
    if (!session)
        return;
    const std::int64_t offset = baseOffsetMs() + keyframeOffset;
    session->previewTime = session->startTime + floorDiv(offset, 1000);
    session->previewMillisecond = static_cast<std::int32_t>(offset - floorDiv(offset, 1000) * 1000);
    const std::int32_t mark = snapMark(*m_marks, offset);
    // Beyond the last mark the old mark is kept, so a later strip drag still has a place to start
    // from.
    if (mark >= 0)
        currentMark = mark;
}

void ExportVideoEditTimebelt::markEdited()
{
    // The belt changes the session's shapes itself; the file must follow on close.
    if (session)
        session->modified = true;
}

void ExportVideoEditTimebelt::showShapeOffset(std::int64_t keyframeOffset)
{
    moveToShapeOffset(keyframeOffset);
    if (delegate)
        delegate->onTimeChanged(true, false);
    wake();
}

// Takes the exact time of the current mark as the play position and reports it, which ends a strip
// drag or the drag of a middle keyframe.
void ExportVideoEditTimebelt::commitCurrentMark()
{
    if (!session || currentMark < 0 || currentMark >= static_cast<std::int32_t>(m_marks->size()))
        return;
    const std::int64_t offset = (*m_marks)[std::size_t(currentMark)].offsetMs;
    session->previewTime = session->startTime + offset / 1000;
    session->previewMillisecond = static_cast<std::int32_t>(offset % 1000);
    if (delegate)
        delegate->onTimeChanged(true, false);
    wake();
}

void ExportVideoEditTimebelt::extendByOneMark(bool later)
{
    if (!session || !selectedShape)
        return;
    const std::int32_t m = snapMark(*m_marks, playOffsetMs());
    if (m < 0)
        return;
    // One mark on from the play position: with marks at 0, 40 and 80 and the position at 40, later
    // gives 80 and earlier gives 0. At either end of the clip nothing happens.
    const std::int32_t target = later ? m + 1 : m - 1;
    if (target < 0 || target >= static_cast<std::int32_t>(m_marks->size()))
        return;
    const std::int64_t offset = (*m_marks)[std::size_t(target)].offsetMs;
    std::int32_t to = 0;
    {
        platform::ScopedLock guard(*shapesLock);
        selectedShape->addKeyframe(session->startTime + offset / 1000, static_cast<std::uint16_t>(offset % 1000));
        // The play position follows to the new end. The added keyframe becomes the current one,
        // its handle shows again, and the next click can extend the shape further.
        to = later ? selectedShape->lastKeyframeTime() : selectedShape->firstKeyframeTime();
    }
    markEdited();
    showShapeOffset(to);
}

void ExportVideoEditTimebelt::addKeyframeHere()
{
    if (!session || !selectedShape)
        return;
    {
        platform::ScopedLock guard(*shapesLock);
        selectedShape->addKeyframe(session->previewTime, static_cast<std::uint16_t>(session->previewMillisecond));
    }
    markEdited();
    wake();
    if (delegate)
        delegate->onTimeChanged(true, true);
}

void ExportVideoEditTimebelt::removeCurrentKeyframe()
{
    if (!session || !selectedShape || currentKeyframe < 0)
        return;
    std::int32_t offset = 0;
    {
        platform::ScopedLock guard(*shapesLock);
        const std::int64_t count = selectedShape->keyframeCount();
        // At least two keyframes remain, so the shape keeps a start and an end.
        if (count <= 2 || currentKeyframe >= count)
            return;
        // Chooses where the play position goes. Removing the first moves it to the second, and
        // removing the last to the one before, so it stays within the shape; for a middle keyframe
        // it stays at the removed moment.
        const std::int64_t c = currentKeyframe == 0 ? 1 : currentKeyframe == count - 1 ? count - 2 : currentKeyframe;
        offset = selectedShape->keyframeTime(c);
    }
    moveToShapeOffset(offset);
    {
        platform::ScopedLock guard(*shapesLock);
        // currentKeyframe still names the keyframe to remove, because moveToShapeOffset does not
        // settle the controls. A wake before this line could change the index.
        selectedShape->removeKeyframe(currentKeyframe);
        selectedShape->currentKeyframe = -1;
    }
    markEdited();
    wake();
    if (delegate)
        delegate->onTimeChanged(true, true);
}

void ExportVideoEditTimebelt::toShapeEnd(bool last)
{
    if (!selectedShape)
        return;
    std::int32_t offset = 0;
    {
        platform::ScopedLock guard(*shapesLock);
        if (selectedShape->keyframeCount() == 0)
            return;
        offset = last ? selectedShape->lastKeyframeTime() : selectedShape->firstKeyframeTime();
    }
    showShapeOffset(offset);
}

// Moves the play position to the neighbouring keyframe and stops at both ends without wrapping
// round.
void ExportVideoEditTimebelt::stepKeyframe(bool next)
{
    if (!session || !selectedShape)
        return;
    std::int32_t offset = 0;
    {
        platform::ScopedLock guard(*shapesLock);
        // The play position is expressed as an offset from the shape's base, the same measure the
        // keyframes use.
        const std::int64_t b64 = (session->previewTime - static_cast<std::int64_t>(selectedShape->baseTime)) * 1000
            + session->previewMillisecond;
        const std::int32_t b = toOffset32(b64);
        const std::int32_t f = selectedShape->keyframeIndexAt(b);
        const std::int64_t count = selectedShape->keyframeCount();
        if (f < 0 || f >= count)
            return;
        // f is treated as the first keyframe at or after the position. With keyframes at 0, 1000
        // and 2000 and the position at 1500, f is 2: next goes to 2000 and previous to 1000.
        // Standing exactly on 1000, f is 1, so next has to step one further to leave it.
        std::int64_t to = f;
        if (next) {
            if (selectedShape->keyframeTime(f) == b) {
                if (f + 1 >= count)
                    return;
                to = f + 1;
            }
        } else {
            if (f == 0)
                return;
            to = f - 1;
        }
        offset = selectedShape->keyframeTime(to);
    }
    showShapeOffset(offset);
}
