/*
 * Lets the user pick a search session, set its channel, time range and regions, run a search over
 * the recordings and browse the results. The current session holds the edited values: the channel,
 * date and time inputs write to it, mark it modified and call refreshPictures, which feeds the
 * pictures, the pickers and the range bar. setUiState switches between idle, searching and
 * previewing, and a timer polls the engine to return to idle when a run ends. The bar's picture is
 * built in a posted job under m_barLock, and m_jobs makes the destructor wait for a running one.
 */
#include "events/MTEventSearchDlg.h"

#include "app/shell/CAppContext.h"
#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "core/CFSharedThread.h"
#include "core/CFStringUtil.h"
#include "core/CFZonedTime.h"
#include "events/MTEventSearchEngine.h"
#include "events/MTEventSearchFilterDlg.h"
#include "events/MTEventSearchSession.h"
#include "events/MTEventSearchSessionStore.h"
#include "playback/CExportImageCtrl.h"
#include "playback/PlayVideoCalendarDataProvider.h"
#include "server/CSetupData.h"
#include "server/CSetupDevice.h"
#include "server/MTOneShotRequests.h"
#include "shapes/UIShapeDrawer.h"
#include "ui/UIPopoverDataInputDialog.h"
#include "ui/UIWidgetButton.h"
#include "ui/controls/UIWidgetLabel.h"
#include "ui/draw/UIGr.h"
#include "ui/render/UID2D.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"
#include "ui/theme/UIResourceManager.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace
{

// Set and cleared by runOnce alone, so a dialog constructed directly does not count as open.
std::atomic<bool> g_open { false };

// Takes 0xAARRGGBB apart into red, green, blue and alpha between 0 and 1: 0xFFFF0000 becomes 1, 0,
// 0, 1.
D2DColor d2d(std::uint32_t argb)
{
    return { ((argb >> 16) & 0xFF) / 255.0f, ((argb >> 8) & 0xFF) / 255.0f, (argb & 0xFF) / 255.0f,
        ((argb >> 24) & 0xFF) / 255.0f };
}

CFZonedTime zoned(std::int64_t time)
{
    CFZonedTime t;
    // utcSeconds is unsigned, so a negative time is raised to 0 first; -1 would otherwise wrap to
    // an enormous time.
    t.utcSeconds = static_cast<std::uint64_t>(std::max<std::int64_t>(0, time));
    t.update();
    return t;
}

std::wstring dateTimeText(std::int64_t time)
{
    // Binding the reference to a member of the temporary keeps the whole CFZonedTime alive until
    // the function returns.
    const CFSystemTime& t = zoned(time).serverTime;
    return formatString(L"%04d/%02d/%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// The bar is built off the UI thread: plain pixel writes, no painter.
void fillPixels(QImage& image, int x0, int y0, int x1, int y1, std::uint32_t argb)
{
    // The rectangle is half open, x1 and y1 excluded, and is clipped to the image, so callers may
    // pass spans that stick out of it.
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, image.width()), y1 = std::min(y1, image.height());
    for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Clipping can leave x1 below x0, for instance x0 = 120 in an image 100 wide; the max
        // turns that into an empty fill instead of a reversed range.
        std::fill(line + x0, line + std::max(x0, x1), argb);
    }
}

std::int64_t nowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

void enable(UIWidget* widget, bool on)
{
    if (!widget)
        return;
    widget->setDisabled(!on);
    widget->setEnabled(on);
    widget->update();
}

} // namespace

MTEventSearchDlg::MTEventSearchDlg(QWidget* parent, MTEventSearchSessionStore* store, CFSharedThread* shared)
    : UIDialog(102, parent)
    , m_store(store)
    , m_shared(shared)
{
    const float s = RES->scale();
    setFrameStyle(1, static_cast<int>(30 * s));
    resizable = false;
    // The endpoint is asked for on each call, so a bar rebuilt later uses the server that is
    // current then. rebuildRangeBar calls this from its job, not from the UI thread.
    spanSource = [](std::int32_t channel, std::int64_t t0, std::int64_t t1, const MTSpanCallback& span) {
        requestRecordingSpans(currentServerEndpoint(), t0, t1, channel, span);
    };
    // Hands back the raw text, or nothing unless the popover ended with Ok; openShrinkSettings
    // does the parsing and limiting. Being a replaceable member, it lets the settings path run
    // without a popover.
    askShrink = [](MTEventSearchDlg& dialog) -> std::optional<std::wstring> {
        UIPopoverDataInputDialog popover(dialog.settingsButton.get(), static_cast<int>(150 * RES->scale()));
        popover.addFloatItem(L"SHRINK", CFLanguage::instance().textByKey("SearchShrinkRatio"), 0.5f, 2, 0.0f, 1.0f, 0.1f, {});
        popover.setAnchor(UIPopoverDialog::kSideBelow,
            UIRect::fromXYWH(0, 0, dialog.settingsButton->width(), dialog.settingsButton->height()), false);
        if (popover.DoModal() != kIdOk)
            return std::nullopt;
        return popover.textValue(L"SHRINK");
    };
}

MTEventSearchDlg::~MTEventSearchDlg()
{
    // A range-bar job or a meter running now finishes first (before finish takes the bar lock
    // such a job holds); later ones find the dialog gone.
    m_jobs.close();
    // Does nothing when OnDestroy has already run it.
    finish();
    // finish returns early for a dialog whose window was never created, so the engine is told here
    // as well not to draw into a preview that is about to go.
    if (auto* search = engine())
        search->setDisplayTarget(nullptr);
}

bool MTEventSearchDlg::isOpen()
{
    return g_open.load();
}

bool MTEventSearchDlg::runOnce(QWidget* parent)
{
    // Test and set are one atomic step, so of two callers only one can find the flag clear and
    // open the dialog.
    if (g_open.exchange(true))
        return false;
    {
        // The inner block destroys the dialog before the flag is cleared; a second dialog
        // therefore cannot open while this one is still saving its session and letting go of the
        // engine.
        MTEventSearchDlg dialog(parent);
        dialog.DoModal();
    }
    g_open.store(false);
    return true;
}

MTEventSearchSessionStore* MTEventSearchDlg::store() const
{
    // Looked up on each call when no store was given to the constructor. The result can be null,
    // which is why the callers test it.
    return m_store ? m_store : MTEventSearchSessionStore::current();
}

std::shared_ptr<MTEventSearchSession> MTEventSearchDlg::session() const
{
    auto* sessions = store();
    return sessions ? sessions->currentSession() : nullptr;
}

MTEventSearchEngine* MTEventSearchDlg::engine() const
{
    auto* sessions = store();
    return sessions ? sessions->engine() : nullptr;
}

std::wstring MTEventSearchDlg::channelLabel(std::int32_t channel)
{
    // A negative channel means none is chosen; a channel the setup does not know gets its own
    // text. The number in the normal label is the device's channelId, not the index passed in.
    if (channel < 0)
        return L"Not defined";
    const auto setup = CSetupData::current();
    const CSetupDevice* device = setup->channel(channel);
    if (!device)
        return L"Not defined (camera)";
    return formatString(L"%d) %ls", device->channelId, device->title.c_str());
}

int MTEventSearchDlg::OnCreate()
{
    // The sessions are read before any table or list exists, so the widgets made below start from
    // the reloaded store.
    if (auto* sessions = store())
        sessions->reloadSearchSessions();
    if (UIDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    auto px = [s](float units) { return static_cast<int>(units * s); };
    UIWidgetTableStyleSubDlgAsset style;
    style.loadStyle();
    titleFill.kind = UIFillStyle::kSolid;
    titleFill.brush = RES->brush("SUBDLG_TITLE_BG");
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setFrameColors(RES->color("SUBDLG_BORDER_SECONDARY"), RES->color("SUBDLG_BORDER_MAIN"));
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
    const QFont* font = RES->font(1, 12, 0);

    dialogWidth = px(970);
    dialogHeight = px(615);
    // On a low screen the dialog gives way: at scale 1 with 600 usable pixels the height becomes
    // 540 instead of 615. placeWidgets takes the missing height from the preview and the two side
    // lists.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dialogHeight = std::min(dialogHeight, static_cast<int>(screen->availableGeometry().height() * 0.9));

    // Created here, placed by placeWidgets (the handles move the columns).
    auto place = [this](const auto& widget) {
        widget->createAt(this, 0, {}, {}, {}, {});
        addChild(widget);
        return widget;
    };
    auto iconButton = [&](const char* icon) {
        auto b = std::make_shared<UIWidgetButton>();
        b->setIconStyle("FBOX_SUBDLG_BTN", icon, 1.0f);
        return place(b);
    };

    closeButton = iconButton("ICON_WIN_CLOSE");
    closeButton->setToolTip(CFLanguage::instance().textByKey("MainMenuCloseTooltip"));

    // Left column: sessions and regions.
    sessionTable = std::make_shared<UIWidgetQuickTable>();
    sessionTable->headerShown = false;
    sessionTable->cellHeight = sessionTable->cellBitmapHeight = sessionTable->rowHeight = px(65);
    // Element 0 is the hit area of the trash can: 25 units square, starting 30 units from the
    // right edge. Its centre is thus 30 - 12.5 = 17.5 units from that edge, the offset at which
    // drawRow and drawHoverRow paint the icon; change all three together.
    sessionTable->cellElements[0].set({ 1.0, -(25 + 5) * s }, { 0.5, -12.5f * s }, UIConstraint::fixed(25 * s),
        UIConstraint::fixed(25 * s));
    sessionTable->elementEnabled[0] = true;
    sessionTable->firstElement = sessionTable->lastElement = 0;
    sessionTable->elementHitTest = true;
    sessionTable->rowFont = font;
    place(sessionTable);
    roiList = std::make_shared<MTEventSearchROIList>(m_store);
    roiList->setDelegate(this);
    place(roiList);

    // Right column: results.
    filterToggle = std::make_shared<UIWidgetButton>();
    filterToggle->setToggleIconStyle("FBOX_SUBDLG_BTN", "FBOX_SUBDLG_ON_BTN", "ICON_FILTER", 0.6f);
    place(filterToggle);
    styleToggle = std::make_shared<UIWidgetButton>();
    styleToggle->setToggleIconPairStyle(
        "FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN", "ICON_TABLEVIEWCELL_THIN", "ICON_TABLEVIEWCELL_FULL", 0.6f);
    place(styleToggle);
    resultList = std::make_shared<MTEventSearchResultList>(m_store);
    resultList->setDelegate(this);
    resultList->headerShown = false;
    place(resultList);
    resultTitle = CFLanguage::instance().textByKey("SearchResult");

    // Middle column.
    // Picker buttons draw their changing text over the box.
    const std::uint32_t textColour = RES->color("SUBDLG_BODY_TEXT"), subColour = RES->color("SUBDLG_BODY_TEXT_SUB");
    auto overlayStyle = [&](UIWidgetButton& button, const char* icon) {
        button.setTextStyle("FBOX_SUBDLG_BTN", L"", "", font);
        button.setIconTextOverlay(font, icon, textColour, textColour, textColour, subColour, subColour);
    };
    auto rangeBlock = [&](std::shared_ptr<CExportImageCtrl>& thumb, std::shared_ptr<UIWidgetButtonDate>& date,
                          std::shared_ptr<UIWidgetTimePicker>& time, int provider) {
        thumb = place(std::make_shared<CExportImageCtrl>());
        date = std::make_shared<UIWidgetButtonDate>();
        overlayStyle(*date, "ICON_CALENDAR");
        date->setDelegate(this);
        // The provider is used only if it also implements the calendar interface; otherwise the
        // date button is left without one.
        if (auto* calendars = dynamic_cast<UIWidgetCalendarDataProvider*>(
                CAppContext::instance().calendarProvider(provider)))
            date->setCalendarProvider(calendars);
        place(date);
        time = std::make_shared<UIWidgetTimePicker>();
        time->setDelegate(this);
        place(time);
    };
    rangeBlock(startThumb, startDate, startTime, 0);
    rangeBlock(endThumb, endDate, endTime, 1);
    channelList = std::make_shared<UIWidgetButtonList>();
    overlayStyle(*channelList, "ICON_VIDEO");
    channelList->setEmptyText(L"Not defined");
    channelList->setDelegate(this);
    place(channelList);
    preview = std::make_shared<CExportImageCtrl>();
    preview->enableShapeEditing();
    preview->enablePanning();
    preview->setDelegate(this);
    place(preview);
    // Done here because the region list was created before the preview whose lock it borrows. The
    // list holds a plain pointer, so the preview must stay alive as long as the list uses it.
    roiList->shapesLock = &preview->shapesLock;
    toolBar = std::make_shared<UIWidgetMultiButton>();
    // These keys tie the buttons to the tools: onItemClicked maps a key to a tool and selectTool
    // maps it back, so a new button needs an entry in both.
    toolBar->addItem(L"RECT", L"", "SHAPE_RECTANGLE");
    toolBar->addItem(L"OVAL", L"", "SHAPE_OVAL");
    toolBar->addItem(L"POLY", L"", "SHAPE_POLYGON");
    toolBar->addItem(L"SELECT", L"", "ICON_MOUSE_POINTER");
    toolBar->setDelegate(this);
    place(toolBar);

    firstButton = iconButton("ICON_FIRST");
    previewTime = std::make_shared<UIWidgetTimePicker>();
    previewTime->setDelegate(this);
    place(previewTime);
    lastButton = iconButton("ICON_LAST");
    rangeBar = std::make_shared<UIWidgetLabelTable>();
    rangeBar->setGrid({ 1.0f }, { 1.0f });
    rangeBar->setDrawCallback([this](UIGr& gr, int w, int h) { drawRangeBar(gr, w, h); });
    // While dragging, only the time picker and the bar follow the mouse; the frames are fetched
    // once, by the release handler below. Both handlers leave the session alone unless the dialog
    // is idle.
    rangeBar->setMouseMoveCallback([this](const UIWidgetLabelTable::MouseStatus& m) {
        if (m.leftDown && m_state == kIdle)
            setPreviewFromBar(m.point.x(), false);
        return m.leftDown;
    });
    rangeBar->setMouseUpCallback([this](const UIWidgetLabelTable::MouseStatus& m) {
        if (m_state == kIdle)
            setPreviewFromBar(m.point.x(), true);
        return true;
    });
    place(rangeBar);
    playButton = iconButton("ICON_PLAY");
    pauseButton = iconButton("ICON_PAUSE");

    startButton = std::make_shared<UIWidgetButton>();
    startButton->setIconTextStyleByKey("FBOX_SUBDLG_BTN", "ICON_MAGNIFIER", "SearchStartButton", font);
    place(startButton);
    stopButton = std::make_shared<UIWidgetButton>();
    stopButton->textColorSet[0] = "TC_RED";
    stopButton->setIconTextStyleByKey("FBOX_SUBDLG_BTN", "ICON_ALERT", "SearchStopButton", font);
    place(stopButton);
    settingsButton = iconButton("ICON_SETUP");

    // The splitters sit in the gaps beside the columns and below the session table.
    const int halfGap = px(5) / 2, limit = px(kHandleLimit);
    // Each handle is tied to the widget whose edge it moves, and its offset is read back by
    // placeWidgets, so the handles have to exist before the first placement if their offsets are
    // to count.
    leftHandle = addLayoutAdjustHandle(L"EventSearchDlgHandleLeft", UIDialogLayoutAdjustHandle::kVerticalBar,
        roiList.get(), { 1.0, double(halfGap) }, { 0.5, 0 }, limit, -limit);
    rightHandle = addLayoutAdjustHandle(L"EventSearchDlgHandleRight", UIDialogLayoutAdjustHandle::kVerticalBar,
        resultList.get(), { 0.0, double(-halfGap) }, { 0.5, 0 }, limit, -limit);
    tableHandle = addLayoutAdjustHandle(L"EventSearchDlgHandleLeftVertical",
        UIDialogLayoutAdjustHandle::kHorizontalBar, sessionTable.get(), { 0.5, 0 }, { 1.0, double(halfGap) }, limit,
        -limit);
    placeWidgets();

    resize(dialogWidth, dialogHeight);
    return 0;
}

// Recomputes each rectangle from the dialog size and the handle offsets, so it can run any number
// of times. At scale 1 without offsets the content is 960 wide, the side columns 200 each, and the
// middle column runs from 210 to 760.
void MTEventSearchDlg::placeWidgets()
{
    const float s = RES->scale();
    auto px = [s](float units) { return static_cast<int>(units * s); };
    auto put = [](UIWidget& widget, const UIRect& r) {
        widget.setConstraints(UIConstraint::fixed(r.left), UIConstraint::fixed(r.top), UIConstraint::fixed(r.width()),
            UIConstraint::fixed(r.height()));
    };
    const int gap = px(5), row = px(25), label = px(15);
    const int top = px(35), left = px(5);
    const int contentWidth = dialogWidth - px(10), contentHeight = dialogHeight - px(40);
    const int bottom = top + contentHeight;
    const int leftColumn = px(200) + (leftHandle ? leftHandle->offset : 0);
    // Subtracted, unlike the left one: moving this handle to the right makes the right column
    // narrower.
    const int rightColumn = px(200) - (rightHandle ? rightHandle->offset : 0);
    const int tableHeight = px(250) + (tableHandle ? tableHandle->offset : 0);

    put(*closeButton, UIRect::fromXYWH(dialogWidth - px(35), px(3), px(25), px(25)));

    m_labels[0] = UIRect::fromXYWH(left, top, leftColumn, label);
    const int tableTop = m_labels[0].bottom + gap;
    put(*sessionTable, UIRect::fromXYWH(left, tableTop, leftColumn, tableHeight));
    m_labels[1] = UIRect::fromXYWH(left, tableTop + tableHeight + gap, leftColumn, label);
    put(*roiList, UIRect(left, m_labels[1].bottom + gap, left + leftColumn, bottom));

    const int rightLeft = left + contentWidth - rightColumn;
    // Leaves room for the two toggle buttons, each 15 wide with a gap of 2 before it: at scale 1 a
    // column of 200 gives the title 200 - 34 = 166.
    m_resultTitleRect = UIRect::fromXYWH(rightLeft, top, rightColumn - 2 * (px(15) + px(2)), label);
    const UIRect filterRect = UIRect::fromXYWH(m_resultTitleRect.right + px(2), top, px(15), label);
    put(*filterToggle, filterRect);
    put(*styleToggle, UIRect::fromXYWH(filterRect.right + px(2), top, px(15), label));
    put(*resultList, UIRect(rightLeft, top + label + px(2), rightLeft + rightColumn, bottom));

    const int midLeft = left + leftColumn + gap;
    const int midRight = rightLeft - gap;
    int y = top;
    // The thumbnail's right padding and the date button's top padding are not scaled.
    auto rangeBlock = [&](int x, CExportImageCtrl& thumb, UIWidget& date, UIWidget& time, int labelIndex) {
        m_labels[labelIndex] = UIRect::fromXYWH(x, y, px(125), label);
        put(thumb, UIRect::fromXYWH(x, y + label, px(125) - 5, px(80)));
        put(date, UIRect::fromXYWH(x + px(125), y + 15, px(140), row));
        put(time, UIRect::fromXYWH(x + px(125), y + 15 + row + gap, px(140), row));
    };
    rangeBlock(midLeft, *startThumb, *startDate, *startTime, 2);
    rangeBlock(midLeft + px(125 + 140 + 10), *endThumb, *endDate, *endTime, 3);
    // 95 is the label's 15 plus the thumbnail's 80, the height of a range block.
    y += px(95) + gap;
    m_labels[4] = UIRect::fromXYWH(midLeft, y, px(125), row);
    put(*channelList, UIRect::fromXYWH(midLeft + px(125), y, px(200), row));
    y += row + gap;
    m_labels[5] = UIRect::fromXYWH(midLeft, y, px(240), label);
    y += label + gap;
    // The two bottom rows are measured upwards from the bottom edge and the preview gets what
    // remains. At scale 1 and full height the command row starts at 585, the row above it at 555,
    // and the preview spans 185 to 550.
    const int commandTop = bottom - row;
    const int previewRowTop = commandTop - gap - row;
    put(*preview, UIRect(midLeft, y, midRight, previewRowTop - gap));
    // Lies in the strip above the preview, aligned with its right edge: 27 up and 25 high leaves a
    // gap of 2.
    put(*toolBar, UIRect::fromXYWH(midRight - px(120), y - px(27), px(120), row));

    int x = midLeft;
    put(*firstButton, UIRect::fromXYWH(x, previewRowTop, row, row));
    x += row + gap;
    put(*previewTime, UIRect::fromXYWH(x, previewRowTop, px(120), row));
    x += px(120) + gap;
    put(*lastButton, UIRect::fromXYWH(x, previewRowTop, row, row));
    x += row + gap;
    put(*rangeBar, UIRect(x, previewRowTop, midRight - row - gap, previewRowTop + row));
    // Play and pause share one rectangle, as start and stop do below; setUiState shows one of each
    // pair at a time.
    put(*playButton, UIRect::fromXYWH(midRight - row, previewRowTop, row, row));
    put(*pauseButton, UIRect::fromXYWH(midRight - row, previewRowTop, row, row));
    put(*startButton, UIRect(midLeft, commandTop, midRight - row - gap, bottom));
    put(*stopButton, UIRect(midLeft, commandTop, midRight - row - gap, bottom));
    put(*settingsButton, UIRect::fromXYWH(midRight - row, commandTop, row, row));
}

void MTEventSearchDlg::onResize(int width, int height)
{
    // A dragged handle lays the dialog out through here.
    placeWidgets();
    UIDialog::onResize(width, height);
}

bool MTEventSearchDlg::OnInitDialog()
{
    UIDialog::OnInitDialog();
    sessionTable->setDelegate(this);
    auto* search = engine();
    // A search may still be running from an earlier opening of the dialog. It is then joined
    // midway: the follow timer tracks it and brings the dialog back to idle when it ends.
    if (search && search->isBusy()) {
        setTimer(kTimerFollow, 200);
        setUiState(kSearching);
        resultList->setSearching(true);
    } else {
        setUiState(kIdle);
    }
    const auto current = session();
    selectTool(current && current->regionCount() > 0 ? kToolSelect : kToolRect);
    showFilterToggle();
    reloadFromSession();
    // A one-shot delay: until it fires, this dialog has given the engine neither the preview to
    // draw into nor a progress callback, so streamTime gets no news.
    setTimer(kTimerAttach, 500);
    return true;
}

void MTEventSearchDlg::OnDestroy()
{
    // Ahead of the base class, because finish does nothing once isCreated() is false.
    finish();
    UIDialog::OnDestroy();
}

void MTEventSearchDlg::finish()
{
    // Reached from both OnDestroy and the destructor; the flag makes the second call harmless.
    if (m_finished || !isCreated())
        return;
    m_finished = true;
    killTimer(kTimerFollow);
    if (auto current = session(); current && current->modified)
        current->save();
    // The canvas draws the shapes under its shape lock: the meters come off under it too.
    if (auto* sessions = store()) {
        platform::ScopedLock guard(preview ? &preview->shapesLock : nullptr);
        // All sessions are visited, not just the current one, because shapes of sessions shown
        // earlier still carry the callbacks that attachMeter gave them.
        for (const auto& s : sessions->sessions())
            for (const auto& region : s->regionsSnapshot())
                if (region->shape)
                    region->shape->setDrawCallback({});
    }
    if (auto* search = engine()) {
        search->setProgressCallback({});
        search->setDisplayTarget(nullptr);
    }
    // A build job writes into this image under the same lock, so the picture is dropped only
    // between builds.
    std::lock_guard lock(m_barLock);
    m_barPicture = QImage();
}

void MTEventSearchDlg::selectTool(std::int32_t tool)
{
    preview->setTool(tool);
    // Any value other than the three drawing tools highlights the select button.
    const wchar_t* key = tool == kToolRect ? L"RECT" : tool == kToolOval ? L"OVAL" : tool == kToolPolygon ? L"POLY" : L"SELECT";
    toolBar->selectItem(key);
    toolBar->update();
}

void MTEventSearchDlg::showFilterToggle()
{
    auto* sessions = store();
    // The button mirrors the store's filter and not its own clicks, so it has to be refreshed
    // after whatever can change the filter or the session.
    filterToggle->setToggled(sessions && sessions->isSearchFilterActive() ? 1 : 0);
    filterToggle->update();
}

// The one place that sets m_state and makes the controls match it. While searching, play stays
// visible but disabled; while previewing, start does. The buttons that are swapped share a
// rectangle, so their visibility has to change together.
void MTEventSearchDlg::setUiState(State state)
{
    m_state = state;
    startButton->setVisible(state != kSearching);
    enable(startButton.get(), state == kIdle);
    stopButton->setVisible(state == kSearching);
    enable(stopButton.get(), state == kSearching);
    playButton->setVisible(state != kPreviewing);
    enable(playButton.get(), state == kIdle);
    pauseButton->setVisible(state == kPreviewing);
    enable(pauseButton.get(), state == kPreviewing);
    const bool idle = state == kIdle;
    // A run takes the editing controls away, so the selection is dropped on the canvas and in the
    // list together; otherwise one would go on marking a region the other does not.
    if (!idle) {
        preview->setSelectedShape(nullptr);
        roiList->selectShape(nullptr);
    }
    for (UIWidget* w : std::initializer_list<UIWidget*> { startDate.get(), endDate.get(), startTime.get(),
             endTime.get(), channelList.get(), toolBar.get(), firstButton.get(), lastButton.get(),
             previewTime.get(), settingsButton.get() })
        enable(w, idle);
    sessionTable->inputEnabled = idle;
    roiList->inputEnabled = idle;
    resultList->inputEnabled = idle;
    preview->editingEnabled = idle;
    preview->setEnabled(idle);
    if (rangeBar)
        rangeBar->update();
}

void MTEventSearchDlg::onTimer(std::uint32_t id)
{
    auto* search = engine();
    // One shot: the timer is killed whether or not an engine was found.
    if (id == kTimerAttach) {
        killTimer(kTimerAttach);
        if (search) {
            search->setDisplayTarget(preview.get());
            // Only stores the time; the follow timer carries it to the picker and the bar. The
            // callback captures this, so finish has to clear it before the dialog goes.
            search->setProgressCallback([this](std::uint64_t time) { streamTime = static_cast<std::int64_t>(time); });
        }
    } else if (id == kTimerFollow) {
        rangeBar->update();
        // Zero or less is no usable stream time, and the picker then keeps what it shows.
        if (streamTime > 0)
            previewTime->setTime(streamTime);
        if (!search || !search->isBusy()) {
            // Read before setUiState overwrites m_state: an ended preview and a search already
            // stopped by the user must not bring up the message below.
            const bool searched = m_state == kSearching;
            setUiState(kIdle);
            // During the run the picker followed the stream; it now returns to the time kept in
            // the session.
            if (const auto current = session())
                previewTime->setTime(current->previewTime);
            // The engine drew over the picture: the same time must be fetched again.
            preview->forgetLastRequest();
            refreshPictures();
            // Stopped before the message box, whose modal loop still delivers timers and would let
            // this branch run again underneath it.
            killTimer(kTimerFollow);
            // A search that found nothing to search, or lost its stream, must not read as "no motion".
            if (const char* key = searched && search ? runEndMessageKey(search->lastRunEnd()) : nullptr)
                showMessageBoxStyled(kMessageBoxOk, CFLanguage::instance().textByKey(key));
        }
    } else if (id == kTimerShapes) {
        // The timer stays armed, so the shapes are tried again on each tick until the preview has
        // finished its work.
        if (preview->isBusy())
            return;
        killTimer(kTimerShapes);
        if (const auto current = session()) {
            for (const auto& region : current->regionsSnapshot())
                if (region->shape) {
                    preview->addShape(region->shape);
                    attachMeter(region);
                }
        }
        resultList->reload();
    } else {
        UIDialog::onTimer(id);
    }
}

const char* MTEventSearchDlg::runEndMessageKey(std::int32_t runEnd)
{
    // Null stands for an end that needs no explanation, and onTimer then shows nothing.
    switch (runEnd) {
    case MTEventSearchEngine::kRunEndNoRecordings:
        return "SearchNoRecordingMessage";
    case MTEventSearchEngine::kRunEndFailed:
        return "SearchStreamLostMessage";
    default:
        return nullptr;
    }
}

void MTEventSearchDlg::onWidgetClicked(UIWidget* widget)
{
    if (!widget)
        return;
    // Any of the three can be null, so each branch tests what it uses. If startSearch refuses, the
    // dialog stays in its present state.
    auto* sessions = store();
    auto* search = engine();
    const auto current = session();
    if (widget == startButton.get()) {
        // Zero asks for the search proper. The play button calls the same method with the picker's
        // time and enters kPreviewing instead, without touching the result list or the selected
        // result.
        if (sessions && sessions->startSearch(0)) {
            setTimer(kTimerFollow, 100);
            resultList->setSearching(true);
            selectedResult.reset();
            setUiState(kSearching);
        }
    } else if (widget == stopButton.get()) {
        // Ahead of the question, as a popover's modal loop would see it: popovers end cancelled.
        platform::postMessage(handle(), platform::kMsgSystemTimer);
        // Nothing here halts the run while the question is open, and Cancel leaves the state and
        // the timer as they are.
        if (showMessageBoxStyled(kMessageBoxOkCancel, CFLanguage::instance().textByKey("SearchStopSearchConfirmMessage"))
            == kMessageBoxIdOk) {
            if (search)
                search->stopSearch();
            resultList->reload();
            resultList->setSearching(false);
            // The follow timer is deliberately not killed here. Its next tick that finds the
            // engine no longer busy restores the picker, fetches the pictures again and kills the
            // timer; as the state is already idle, no end message appears. Pause relies on the
            // same tick.
            setUiState(kIdle);
        }
    } else if (widget == playButton.get()) {
        if (sessions && sessions->startSearch(previewTime->time())) {
            setTimer(kTimerFollow, 100);
            setUiState(kPreviewing);
        }
    } else if (widget == pauseButton.get()) {
        if (search)
            search->stopSearch();
        setUiState(kIdle);
    } else if (widget == firstButton.get() || widget == lastButton.get()) {
        // Without a session both buttons fall back to the present time; otherwise they jump to the
        // start or the end of the range.
        const std::int64_t t = !current ? nowSeconds() : widget == firstButton.get() ? current->time0 : current->time1;
        if (sessions)
            sessions->setSearchPreviewTime(t);
        previewTime->setTime(t);
        refreshPictures();
    } else if (widget == filterToggle.get()) {
        openFilter();
    } else if (widget == styleToggle.get()) {
        styleToggle->setToggled(styleToggle->toggled() ? 0 : 1);
        styleToggle->update();
        resultList->setDisplayMode(styleToggle->toggled() ? 1 : 0);
    } else if (widget == settingsButton.get()) {
        openShrinkSettings();
    } else if (widget == closeButton.get()) {
        // The close button works in every state, and closing does not stop a run: the dialog
        // merely stops following it, takes its preview away from the engine and has the pictures
        // refuse requests. OnInitDialog joins a search that is still busy when the dialog is
        // opened again.
        killTimer(kTimerFollow);
        if (search)
            search->setDisplayTarget(nullptr);
        for (CExportImageCtrl* picture : { startThumb.get(), endThumb.get(), preview.get() })
            picture->refuseRequests();
        OnCancel();
    }
}

void MTEventSearchDlg::openFilter()
{
    suspendHoverTracking(true);
    resultList->inputEnabled = false;
    if (runSearchFilterPopover(filterToggle.get(), store(), &preview->shapesLock))
        resultList->reload();
    // Restored from the state rather than set to true, since timers can change the state while the
    // popover is open.
    resultList->inputEnabled = m_state == kIdle;
    suspendHoverTracking(false);
    showFilterToggle();
}

void MTEventSearchDlg::openShrinkSettings()
{
    // Taken before the popover opens, so the answer goes to the session that was current when the
    // user asked for it.
    const auto current = session();
    suspendHoverTracking(true);
    const auto text = askShrink(*this);
    suspendHoverTracking(false);
    if (!text || !current)
        return;
    // Kept inside what the analysis can use; the file loader does the same.
    const float value = MTEventSearchSession::parseShrink(*text);
    // An unchanged value does not mark the session modified and so does not cause a save by
    // itself.
    if (value != current->shrink) {
        current->shrink = value;
        current->modified = true;
    }
}

void MTEventSearchDlg::onLayout(int width, int height)
{
    UIDialog::onLayout(width, height);
    // The picture is drawn for an exact pixel width, so a new width needs a new build. The base
    // class has to lay out first, or the old width would be compared.
    if (rangeBar && rangeBar->width() != m_barWidth)
        rebuildRangeBar();
}

void MTEventSearchDlg::onDraw(UIGr& gr)
{
    const float s = RES->scale();
    gr.drawText(CFLanguage::instance().textByKey("SearchDialogTitle"), 0, 0, static_cast<float>(dialogWidth), 30 * s,
        kAlignCenter, kAlignCenter, RES->font(0, 14, 1), RES->brush("SUBDLG_TITLE_TEXT"));
    const QFont* font = RES->font(1, 12, 0);
    const QBrush* text = RES->brush("SUBDLG_BODY_TEXT");
    // keys[i] captions the rectangle m_labels[i] set by placeWidgets; the two orders must stay the
    // same.
    const char* keys[] = { "SearchSession", "SearchROI", "SearchFromTitle", "SearchToTitle", "SearchChannel",
        "SearchPreview" };
    for (int i = 0; i < 6; ++i)
        gr.drawText(CFLanguage::instance().textByKey(keys[i]), static_cast<float>(m_labels[i].left),
            static_cast<float>(m_labels[i].top), static_cast<float>(m_labels[i].width()),
            static_cast<float>(m_labels[i].height()), kAlignStart, kAlignCenter, font, text);
    gr.drawText(resultTitle, static_cast<float>(m_resultTitleRect.left), static_cast<float>(m_resultTitleRect.top),
        static_cast<float>(m_resultTitleRect.width()), static_cast<float>(m_resultTitleRect.height()), kAlignStart,
        kAlignCenter, font, text);
}

// ---- session table

int MTEventSearchDlg::rowCount(UIWidgetQuickTable*)
{
    auto* sessions = store();
    // The extra row is the one with the plus sign that creates a session; it is there even without
    // a store.
    return sessions ? static_cast<int>(sessions->sessions().size()) + 1 : 1;
}

void MTEventSearchDlg::drawRow(UIWidgetQuickTable* table, UIWidgetTable::Row& row)
{
    if (row.bitmap.isNull())
        return;
    const float s = RES->scale();
    UIGr gr(&row.bitmap);
    const float w = static_cast<float>(row.bitmap.width()), h = static_cast<float>(table->cellHeight);
    auto* sessions = store();
    const int count = sessions ? static_cast<int>(sessions->sessions().size()) : 0;
    const bool current = sessions && row.index == sessions->currentIndex() && row.index < count;
    gr.fillRect(RES->brush(current ? "SUBDLG_TABLE_CELL_BG_SELECTED" : "SUBDLG_TABLE_CELL_BG"), QRectF(-0.5, -0.5, w + 1, h + 1));
    // The row after the last session. Without a store count is 0, so each row ends up here and the
    // branch below can use sessions without a test.
    if (row.index >= count) {
        gr.drawImageCentered(RES->tintedImage("ICON_PLUS", RES->color("SUBDLG_TABLE_CELL_TEXT")), w / 2, h / 2);
    } else {
        const auto& one = *sessions->sessions()[row.index];
        const QFont* font = RES->font(1, 12, 0);
        const QBrush* brush = RES->brush("SUBDLG_TABLE_CELL_TEXT");
        const std::uint32_t iconColour = RES->color("SUBDLG_TABLE_CELL_TEXT");
        const float icon = 16 * s, textLeft = 8 * s + icon;
        gr.drawImageRect(RES->tintedImage("ICON_CALENDAR", iconColour), QRectF(4 * s, 4 * s, icon, icon));
        gr.drawText(dateTimeText(one.time0), textLeft, 4 * s, w - textLeft, icon, kAlignStart, kAlignCenter, font, brush);
        gr.drawText(L" - " + dateTimeText(one.time1), textLeft, 4 * s + icon, w - textLeft, icon, kAlignStart,
            kAlignCenter, font, brush);
        gr.drawImageRect(RES->tintedImage("ICON_VIDEO", iconColour), QRectF(4 * s, 8 * s + 2 * icon, icon, icon));
        gr.drawText(channelLabel(one.channel), textLeft, 8 * s + 2 * icon, w - textLeft, icon, kAlignStart,
            kAlignCenter, font, brush);
        // Only the current session shows a trash can, matching onRowClicked, which deletes no
        // other.
        if (current) {
            const QImage* trash = RES->tintedImage("ICON_TRASHCAN", iconColour);
            if (trash && !trash->isNull())
                gr.drawImageCentered(trash, w - 17.5f * s, h / 2);
        }
    }
    gr.drawLine(0xFFD3D3D3, 0, h - 0.5f, w, h - 0.5f);
}

bool MTEventSearchDlg::drawHoverRow(UIWidgetQuickTable*, UIGr& gr, const UIRect& cell, int index, int element)
{
    // Paints a red trash can exactly over the one from drawRow, hence the same offset, and only
    // while the pointer is on that element of the current row.
    auto* sessions = store();
    if (!sessions || index != sessions->currentIndex() || element != 0)
        return false;
    const QImage* trash = RES->tintedImage("ICON_TRASHCAN", 0xFFFF0000);
    if (trash && !trash->isNull())
        gr.drawImageCentered(trash, cell.right - 17.5f * RES->scale(), cell.top + cell.height() / 2.0f);
    return true;
}

void MTEventSearchDlg::onRowClicked(UIWidgetQuickTable* table, int index, int element)
{
    auto* sessions = store();
    if (!sessions)
        return;
    const int count = static_cast<int>(sessions->sessions().size());
    // The session being left keeps what the user changed in it.
    auto saveLeft = [sessions] {
        if (auto old = sessions->currentSession(); old && old->modified)
            old->save();
    };
    if (index == count) {
        saveLeft();
        sessions->newSearchSession();
    } else if (index >= 0 && index < count && index != sessions->currentIndex()) {
        saveLeft();
        sessions->selectSearchSession(index);
        sessions->applySearchFilter();
    } else if (index == sessions->currentIndex() && element == 0) {
        if (showMessageBoxStyled(kMessageBoxOkCancel, L"Really") == kMessageBoxIdOk) {
            // The canvas and the region list let go of the shapes before the session that owns the
            // regions is deleted.
            preview->removeAllShapes();
            roiList->selectShape(nullptr);
            sessions->deleteSearchSession(index);
        }
    }
    if (table)
        table->setDelegate(this);
    // Runs after a cancelled question too, and then simply shows the same session again.
    reloadFromSession();
    showFilterToggle();
}

// ---- session to panels

void MTEventSearchDlg::putTimes()
{
    const auto current = session();
    // Without a session both ends of the range show the present time.
    const std::int64_t t0 = current ? current->time0 : nowSeconds();
    const std::int64_t t1 = current ? current->time1 : nowSeconds();
    startDate->setDate(t0);
    endDate->setDate(t1);
    startTime->setTime(t0);
    endTime->setTime(t1);
    startDate->update();
    endDate->update();
}

void MTEventSearchDlg::reloadFromSession()
{
    putTimes();
    const auto current = session();
    // -1 tells the calendars that there is no channel.
    publishCalendarChannel(current ? current->channel : -1);
    previewTime->setTime(current ? current->previewTime : nowSeconds());
    channelList->selectIndex(current ? current->channel : -1);
    channelList->update();
    roiList->selectShape(nullptr);
    preview->removeAllShapes();
    sessionTable->setDelegate(this);
    rangeBar->update();
    refreshPictures();
    // The old shapes were removed above; the new session's shapes are added by this timer once the
    // preview is no longer busy. Until then the canvas shows none.
    setTimer(kTimerShapes, 200);
}

void MTEventSearchDlg::refreshPictures()
{
    const auto current = session();
    if (!current)
        return;
    // Compared before the cached values are overwritten below. A new preview time alone does not
    // count, so moving the cursor does not order another build of the bar, with its query for
    // recordings.
    const bool changed = current->channel != m_cachedChannel || current->time0 != m_cachedTime0
        || current->time1 != m_cachedTime1;
    startThumb->showFrameAt(-1, -1, current->channel, current->time0, 0);
    endThumb->showFrameAt(-1, -1, current->channel, current->time1, 100);
    // Edits can clamp or shift the range, so the pickers are filled again from the session.
    putTimes();
    preview->showFrameAt(-1, -1, current->channel, current->previewTime, 200);
    m_cachedChannel = current->channel;
    m_cachedTime0 = current->time0;
    m_cachedTime1 = current->time1;
    // The session's row is a cached picture of these values.
    if (auto* sessions = store())
        sessionTable->refreshRow(sessions->currentIndex());
    if (changed)
        rebuildRangeBar();
}

// ---- channel list

int MTEventSearchDlg::itemCount(UIWidgetButtonList*)
{
    return static_cast<int>(CSetupData::current()->channels.size());
}

std::wstring MTEventSearchDlg::itemText(UIWidgetButtonList*, int index)
{
    return channelLabel(index);
}

void MTEventSearchDlg::onItemSelected(UIWidgetButtonList*, int index)
{
    // The calendars follow the choice even when there is no session to store it in.
    publishCalendarChannel(index);
    const auto current = session();
    if (!current)
        return;
    current->channel = index;
    current->modified = true;
    refreshPictures();
}

// ---- range inputs

void MTEventSearchDlg::clampRange(MTEventSearchSession& s)
{
    // The end is raised to the start before the preview time is clamped, because std::clamp needs
    // its lower bound not to exceed the upper one. Start 100, end 80 and preview 90 become 100,
    // 100 and 100.
    s.time1 = std::max(s.time1, s.time0);
    s.previewTime = std::clamp(s.previewTime, s.time0, s.time1);
}

void MTEventSearchDlg::onDateSelected(UIWidgetButtonDate* button, std::int64_t date)
{
    const auto current = session();
    if (!current)
        return;
    // A reference into the session: the assignment below changes the chosen end directly.
    std::int64_t& target = button == startDate.get() ? current->time0 : current->time1;
    const CFSystemTime day = zoned(date).serverTime;
    const CFSystemTime old = zoned(target).serverTime;
    CFZonedTime rebuilt;
    // The day comes from the calendar, the time of day from the old value: the 10th picked over
    // the 3rd at 14:30:00 gives the 10th at 14:30:00. If the server's zone cannot form that time,
    // the old value stays.
    if (rebuilt.setServerTime(day.year, day.month, day.day, old.hour, old.minute, old.second))
        target = static_cast<std::int64_t>(rebuilt.utcSeconds);
    // The end just edited wins and pushes the other: a start after the end moves the end up, an
    // end before the start moves the start back. What is left for clampRange is the preview time.
    if (button == startDate.get())
        current->time1 = std::max(current->time1, current->time0);
    else
        current->time0 = std::min(current->time0, current->time1);
    clampRange(*current);
    current->modified = true;
    putTimes();
    refreshPictures();
}

void MTEventSearchDlg::onTimeChanged(UIWidgetTimePicker* picker, std::int64_t time, std::int64_t change, int phase)
{
    const auto current = session();
    // Other phases are ignored, so the session changes and the pictures are fetched only in phase
    // 2.
    if (phase != 2 || !current)
        return;
    // The preview picker delivers an absolute time, the other two a change to add. Unlike with the
    // dates, an end moved before the start stops there: start 1000, end 1200 and a change of -300
    // give 900, which clampRange raises to 1000.
    if (picker == previewTime.get())
        current->previewTime = std::clamp(time, current->time0, std::max(current->time0, current->time1));
    else if (picker == startTime.get())
        current->time0 += change;
    else if (picker == endTime.get())
        current->time1 += change;
    clampRange(*current);
    current->modified = true;
    // Clamping may have altered the time, so the picker gets the stored value back.
    previewTime->setTime(current->previewTime);
    rangeBar->update();
    refreshPictures();
}

// ---- regions

void MTEventSearchDlg::onItemClicked(UIWidgetMultiButton*, const UIWidgetMultiButton::Item* item, int)
{
    if (!item)
        return;
    // A key other than the three shapes selects the pointer tool.
    const std::int32_t tool = item->key == L"RECT" ? kToolRect : item->key == L"OVAL" ? kToolOval
        : item->key == L"POLY" ? kToolPolygon : kToolSelect;
    preview->setTool(tool);
}

void MTEventSearchDlg::onToolChanged(UIWidgetImage*, std::int32_t tool)
{
    // The canvas can change its tool itself; going through selectTool keeps the tool bar in step.
    selectTool(tool);
}

int MTEventSearchDlg::indexOfShape(const std::shared_ptr<UIShapeDrawer>& shape) const
{
    const auto current = session();
    if (!current)
        return -1;
    // Shapes are compared as pointers, not by outline, so two equal rectangles remain different
    // regions.
    for (int i = 0; i < current->regionCount(); ++i)
        if (current->region(i)->shape == shape)
            return i;
    return -1;
}

void MTEventSearchDlg::onShapeEdited(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape, bool created)
{
    auto* sessions = store();
    MTEventSearchROI* region = sessions ? sessions->findOrAddSearchRoi(shape, created) : nullptr;
    if (!region)
        return;
    const auto current = session();
    if (current && created) {
        // The store returns a plain pointer, but attachMeter needs the shared one for its weak
        // reference, so the owner is looked up. A shape that was only edited keeps the meter it
        // already has.
        for (const auto& r : current->regionsSnapshot())
            if (r.get() == region)
                attachMeter(r);
    }
    roiList->selectShape(shape);
}

void MTEventSearchDlg::onShapeSelected(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape)
{
    // A null shape means nothing is selected; the store is left out and only the list's selection
    // is cleared.
    if (auto* sessions = store(); sessions && shape)
        sessions->findOrAddSearchRoi(shape, false);
    roiList->selectShape(shape);
}

void MTEventSearchDlg::onShapeDeleted(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape)
{
    if (auto* sessions = store())
        sessions->removeSearchRoi(shape);
    roiList->selectShape(nullptr);
}

void MTEventSearchDlg::selectRoi(const std::shared_ptr<UIShapeDrawer>& shape)
{
    preview->setSelectedShape(shape);
}

void MTEventSearchDlg::deleteRoi(const std::shared_ptr<UIShapeDrawer>& shape)
{
    // Here the deletion starts in the region list, so the canvas has to lose the shape as well as
    // the session. onShapeDeleted handles the other direction and clears the list's selection
    // instead.
    preview->removeShape(shape);
    if (auto* sessions = store())
        sessions->removeSearchRoi(shape);
    preview->update();
}

// ---- meters

float MTEventSearchDlg::meterFill(std::int32_t count, std::int32_t threshold, float barWidth)
{
    // The threshold lies in the middle of the bar. With threshold 50 and a bar of 60, a count of
    // 25 fills 25 / 50 * 60 / 2 = 15, a count of 50 fills 30, and 100 or more fills it all. A
    // threshold of zero or less would spoil the division, so any positive count then fills the
    // bar.
    if (count <= 0)
        return 0.0f;
    if (threshold <= 0)
        return barWidth;
    return std::min(barWidth, static_cast<float>(count) / threshold * barWidth / 2);
}

void MTEventSearchDlg::attachMeter(const std::shared_ptr<MTEventSearchROI>& region)
{
    if (!region->shape)
        return;
    // The region owns the shape and the shape owns the callback; a shared pointer captured here
    // would close the circle and none of them would be freed.
    std::weak_ptr<MTEventSearchROI> weak = region;
    platform::ScopedLock guard(preview->shapesLock);
    region->shape->setDrawCallback([this, weak, jobs = m_jobs.token()](UID2D& renderer, const D2DRectF& rect) {
        // Entered before anything of the dialog is touched. A valid pass makes the destructor wait
        // until the meter is drawn; after m_jobs.close() the pass is refused and the callback does
        // nothing.
        const CFJobGuard::Pass pass = jobs.enter();
        if (const auto r = weak.lock(); r && pass)
            drawRegionMeter(renderer, rect, *r);
    });
}

void MTEventSearchDlg::drawRegionMeter(UID2D& renderer, const D2DRectF& rect, const MTEventSearchROI& region)
{
    if (m_state == kIdle)
        return;
    const float s = RES->scale();
    const float barWidth = 60 * s, barHeight = 8 * s;
    float top = rect.bottom + 2 * s;
    // Where the bar does not fit under the shape it goes above it. At scale 1, a shape ending at
    // 195 in a picture 200 high would need 197 + 8 = 205, so the bar starts 10 above the shape's
    // top.
    if (top + barHeight > renderer.height())
        top = rect.top - 2 * s - barHeight;
    const D2DRectF bar { rect.left, top, rect.left + barWidth, top + barHeight };
    // Read once, so that the fill, its colour and the printed number agree even if the region
    // changes meanwhile.
    const std::int32_t count = region.count, threshold = region.threshold;
    const float fill = meterFill(count, threshold, barWidth);
    // Red means strictly more than the threshold, so the fill has passed the middle line; a count
    // equal to it stays white.
    if (fill > 0)
        renderer.fillRect({ bar.left, bar.top, bar.left + fill, bar.bottom }, d2d(count > threshold ? 0xFFFF0000 : 0xFFFFFFFF));
    renderer.drawRect(bar, d2d(0xFFFFFFFF), 1.0f);
    renderer.drawLine({ bar.left + barWidth / 2, bar.top }, { bar.left + barWidth / 2, bar.bottom }, d2d(0xFFFFFFFF), 1.0f);
    renderer.setTextFormat(L"Arial", 10 * s);
    renderer.drawText(std::to_wstring(count), { bar.right + 3 * s, bar.top - 4 * s, bar.right + 60 * s, bar.bottom + 4 * s },
        d2d(0xFFFFFFFF));
}

// ---- results

void MTEventSearchDlg::selectSearchResult(MTEventSearchResultList*, const MTEventSearchData* result)
{
    // Kept as a copy, because drawRangeBar reads it long after this call and must not depend on
    // the list's pointer.
    if (result)
        selectedResult = *result;
    else
        selectedResult.reset();
    const auto current = session();
    if (result && current) {
        // Jumps to the peak of the result, start 1000 with offset 12 giving 1012. The session's
        // range may have been edited since the search, so the time is brought back inside it.
        current->previewTime = std::clamp<std::int64_t>(
            result->start + result->peakOffset, current->time0, std::max(current->time0, current->time1));
        current->modified = true;
        // Null when the session has no region of that index any more; the selection then stays as
        // it was.
        if (MTEventSearchROI* region = current->region(result->region)) {
            preview->setSelectedShape(region->shape);
            roiList->selectShape(region->shape);
        }
    }
    if (current)
        previewTime->setTime(current->previewTime);
    rangeBar->update();
    refreshPictures();
}

void MTEventSearchDlg::updateResultCount(MTEventSearchResultList*, int count)
{
    const std::wstring base = CFLanguage::instance().textByKey("SearchResult");
    auto* search = engine();
    // With an active filter the title gives both numbers, such as (3/12) for 3 shown of 12 found.
    if (auto* sessions = store(); sessions && sessions->isSearchFilterActive() && search)
        resultTitle = formatString(L"%ls (%d/%d)", base.c_str(), count, static_cast<int>(search->results().total()));
    else
        resultTitle = formatString(L"%ls (%d)", base.c_str(), count);
    update();
}

// ---- range bar

float MTEventSearchDlg::barX(std::int64_t time, std::int64_t time0, std::int64_t time1, float width, float margin)
{
    // Callers pass the widget's width less one margin, and this subtracts the other. A bar 110
    // wide with margin 5 comes in as 105, so time0 falls on 5 and time1 on 5 + 100 = 105. An empty
    // range has no scale and maps to the left margin.
    if (time1 <= time0)
        return margin;
    return margin + static_cast<float>(static_cast<double>(time - time0) * (width - margin) / static_cast<double>(time1 - time0));
}

std::int64_t MTEventSearchDlg::barTime(float x, std::int64_t time0, std::int64_t time1, float width, float margin)
{
    // The inverse of barX, with the same width convention. For a range of 50 seconds, width 105
    // and margin 5, x = 55 gives 50 * 50 / 100 = 25 seconds after time0. A bar without room or an
    // empty range yields time0, and the clamp catches clicks in the margins.
    if (width - margin <= 0 || time1 <= time0)
        return time0;
    // Multiplied first, so a pixel on a whole second does not fall a second short.
    const double offset = static_cast<double>(x - margin) * static_cast<double>(time1 - time0) / (width - margin);
    return std::clamp<std::int64_t>(time0 + static_cast<std::int64_t>(offset), time0, time1);
}

void MTEventSearchDlg::setPreviewFromBar(int x, bool refresh)
{
    const auto current = session();
    if (!current)
        return;
    const float margin = kBarMargin * RES->scale();
    current->previewTime = barTime(static_cast<float>(x), current->time0, current->time1,
        static_cast<float>(rangeBar->width()) - margin, margin);
    current->modified = true;
    previewTime->setTime(current->previewTime);
    rangeBar->update();
    // False while dragging, which spares a frame request for each mouse move.
    if (refresh)
        refreshPictures();
}

void MTEventSearchDlg::rebuildRangeBar()
{
    const auto current = session();
    if (!current || !rangeBar)
        return;
    const int width = rangeBar->width(), height = rangeBar->height();
    // Recorded when the build is ordered, not when it is done, so that onLayout does not order the
    // same width again.
    m_barWidth = width;
    m_barHeight = height;
    const std::int32_t channel = current->channel;
    const std::int64_t t0 = current->time0, t1 = current->time1;
    const float s = RES->scale();
    UIWidgetTableStyleSubDlgAsset style;
    style.loadStyle();
    // Theme, size and session values are read here and captured by value, so the job does not go
    // back to the widgets, the session or the resources.
    const std::uint32_t back = style.cellBackBrush ? style.cellBackBrush->color().rgba() : 0xFFFFFFFF;
    const std::uint32_t outline = style.cellTextColor;
    auto* lock = &m_barLock;
    auto* picture = &m_barPicture;
    const auto window = handle();
    auto build = [this, jobs = m_jobs.token(), lock, picture, window, width, height, channel, t0, t1, s, back,
                     outline] {
        // Runs under a pass, so the dialog's destructor waits for it; a closed dialog is seen
        // before anything of it is touched.
        const CFJobGuard::Pass pass = jobs.enter();
        if (!pass)
            return;
        MTEventSearchDlg* const dialog = this;
        // Held for the whole build, including the wait for the spans. drawRangeBar takes the same
        // lock and so cannot show a half-drawn picture, but it does have to wait.
        std::lock_guard guard(*lock);
        // Reallocated only for a new size, and with at least one pixel each way, since a QImage of
        // zero size is null and has no lines to write to.
        if (picture->width() != width || picture->height() != height)
            *picture = QImage(std::max(1, width), std::max(1, height), QImage::Format_ARGB32);
        const float margin = kBarMargin * s;
        picture->fill(QColor::fromRgba(back));
        const int m = static_cast<int>(margin);
        // The last column and row of the frame, both inclusive, hence the + 1 in the calls below:
        // width 100 with margin 5 gives columns 5 to 94.
        const int right = width - m - 1, bottom = height - m - 1;
        fillPixels(*picture, m, m, right + 1, m + 1, outline);
        fillPixels(*picture, m, bottom, right + 1, bottom + 1, outline);
        fillPixels(*picture, m, m, m + 1, bottom + 1, outline);
        fillPixels(*picture, right, m, right + 1, bottom + 1, outline);
        // Without a channel or a real range only the empty frame is drawn.
        if (channel >= 0 && t1 > t0) {
            const float minimum = kBarMinSpan * s;
            // The callback refers to locals of this job, so spanSource must deliver its spans
            // before it returns. Spans that begin before or end after the range are cut to it.
            dialog->spanSource(channel, t0, t1, [&](std::int64_t start, std::int64_t end) {
                const float x0 = barX(std::max(start, t0), t0, t1, width - margin, margin);
                const float x1 = barX(std::min(end, t1), t0, t1, width - margin, margin);
                // Short recordings keep a minimum width so that they remain visible: with a
                // minimum of 2, a span from 40.0 to 40.5 still fills columns 40 and 41.
                fillPixels(*picture, static_cast<int>(x0), m + 1, static_cast<int>(x0 + std::max(minimum, x1 - x0)),
                    bottom, 0xFF008000);
            });
            // A tick at every midnight of the server's zone inside the range.
            CFZonedTime day = zoned(t0);
            CFZonedTime midnight;
            if (midnight.setServerTime(day.serverTime.year, day.serverTime.month, day.serverTime.day, 0, 0, 0)) {
                // The midnight that opens the day of t0 is at or before t0, so the first tick lies
                // one day further on.
                for (std::int64_t t = static_cast<std::int64_t>(midnight.utcSeconds) + 86400; t < t1; t += 86400) {
                    const float x = barX(t, t0, t1, width - margin, margin);
                    fillPixels(*picture, static_cast<int>(x), m, static_cast<int>(x) + 1, bottom + 1, outline);
                }
            }
        }
        dialog->rangeBarBuilds.fetch_add(1);
        // Widgets are repainted on the UI thread, so the request is posted there. The dialog may
        // be gone by the time it runs: jobs is a copy owned by the lambda and is tested first,
        // before rangeBar, which belongs to the dialog.
        CFSharedThread::instance().postToUiThread(window, [this, jobs] {
            if (!jobs.closed() && rangeBar)
                rangeBar->update();
        });
    };
    (m_shared ? *m_shared : CFSharedThread::instance()).postJob(build);
}

void MTEventSearchDlg::drawRangeBar(UIGr& gr, int width, int height)
{
    {
        // The lock covers only the copying of the picture; the cursor and the marks below come
        // from members and the session. The picture is null until a first build has allocated it.
        std::lock_guard lock(m_barLock);
        if (!m_barPicture.isNull())
            gr.drawImageRect(&m_barPicture, QRectF(0, 0, m_barPicture.width(), m_barPicture.height()));
    }
    const auto current = session();
    if (!current)
        return;
    const float s = RES->scale();
    const float margin = kBarMargin * s;
    // One margin is taken off here and the other in barX, as in the build job, so the cursor lines
    // up with the painted spans.
    const float w = static_cast<float>(width) - margin;
    auto x = [&](std::int64_t t) { return barX(t, current->time0, current->time1, w, margin); };
    if (m_state == kSearching) {
        // The stream time can lie outside the range, for instance before the first progress
        // report, so it is clamped to keep the progress overlay inside the frame.
        const std::int64_t t = std::clamp<std::int64_t>(streamTime, current->time0, current->time1);
        gr.fillRect(0x7DFF6400, QRectF(margin, margin, x(t) - margin, height - 2 * margin));
    } else {
        // In a preview run the cursor follows the stream; when idle it stands at the session's
        // preview time.
        const float at = x(m_state == kPreviewing ? streamTime.load() : current->previewTime);
        QPainterPath triangle;
        triangle.moveTo(at - 4 * s, 0);
        triangle.lineTo(at + 4 * s, 0);
        triangle.lineTo(at, 6 * s);
        triangle.closeSubpath();
        gr.fillPath(triangle, QBrush(QColor::fromRgba(0xFFFFA500)));
        gr.drawLine(0xFFFFA500, at, 0, at, static_cast<float>(height));
    }
    if (selectedResult) {
        const float x0 = x(selectedResult->start);
        // Drawn in each state, on top of the cursor. A result with no duration would have no
        // width, so it gets at least one pixel.
        const float x1 = x(selectedResult->start + selectedResult->duration);
        const QPen red(QColor::fromRgba(0xFFFF0000), 1.0);
        gr.drawRoundRect(&red, QRectF(x0, margin, std::max(1.0f, x1 - x0), height - 2 * margin), 0);
    }
}
