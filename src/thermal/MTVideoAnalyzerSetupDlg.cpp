/*
 * Runs the modal dialog in which an analyser's regions are drawn and edited on a canvas beside a
 * list. OnCreate silences the alarm switches, tells the analyser that setup is open and builds the
 * widgets; finish stores the items and undoes this in a fixed order. In between, the dialog
 * carries changes between canvas, analyser and item list: canvas events arrive in the onShape
 * methods, while the list calls selectItemShape and removeItemShape. The canvas and the analyser's
 * items share the same shape objects, so edits that touch both take the canvas lock before the
 * analyser's.
 */
#include "thermal/MTVideoAnalyzerSetupDlg.h"

#include "app/live/LiveHooks.h"
#include "core/CFLanguage.h"
#include "core/CFMessageBox.h"
#include "thermal/MTVideoAnalyzerDataItemList.h"
#include "thermal/XARVideoAnalyzer.h"
#include "ui/UIDialogWaiting.h"
#include "ui/UIWidgetButton.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

MTVideoAnalyzerImageCtrl::~MTVideoAnalyzerImageCtrl()
{
    // No frame may draw this canvas while it is taken apart.
    stopRendering();
}

// Replaces the canvas's shapes with those of the analyser's items; null just empties it, which
// finish uses. The shapes are collected under the analyser's lock but added after its release, so
// no canvas work runs inside that lock.
void MTVideoAnalyzerImageCtrl::setAnalyzer(MTAnalyzerItems* a)
{
    analyzer = a;
    removeAllShapes();
    if (!analyzer)
        return;
    std::vector<std::shared_ptr<UIShapeDrawer>> shown;
    {
        const auto guard = analyzer->lockItems();
        for (int i = 0, n = analyzer->itemCount(); i < n; ++i)
            if (MTVideoAnalyzerItem* item = analyzer->itemAt(i); item && item->shape)
                shown.push_back(item->shape);
    }
    for (const auto& shape : shown) {
        // A shape may have been drawn on another surface before, so what it holds for that one is
        // released before this canvas draws it.
        shape->releaseDeviceResources();
        addShape(shape);
    }
}

MTVideoAnalyzerSetupDlg::MTVideoAnalyzerSetupDlg(QWidget* parent, const CSetupDevice* deviceRecord)
    : UIDialog(kTemplateId, parent)
    , device(deviceRecord)
{
}

// Covers a dialog that goes away without OnDestroy; after OnDestroy the call does nothing.
MTVideoAnalyzerSetupDlg::~MTVideoAnalyzerSetupDlg()
{
    finish();
}

// The keys must match those OnCreate gives the tool bar's items. Any other tool yields an empty
// key, which onToolChanged takes as having no button.
std::wstring MTVideoAnalyzerSetupDlg::toolKey(std::int32_t tool)
{
    switch (tool) {
    case kToolSelect:
        return L"SELECT";
    case kToolPoint:
        return L"POINT";
    case kToolRect:
        return L"RECT";
    case kToolOval:
        return L"OVAL";
    case kToolPoly:
        return L"POLY";
    default:
        return {};
    }
}

// Searches through toolKey, so the pairs are written down once. A new tool has to be added to this
// list as well as to the switch; an unknown key gives -1.
std::int32_t MTVideoAnalyzerSetupDlg::toolForKey(const std::wstring& key)
{
    for (std::int32_t tool : { kToolSelect, kToolPoint, kToolRect, kToolOval, kToolPoly })
        if (key == toolKey(tool))
            return tool;
    return -1;
}

// Limits each side by itself to nine tenths of the screen: 1000 by 580 on a screen of 1024 by 700
// becomes 921 by 580. Without a screen the size is empty and the wanted one stands.
QSize MTVideoAnalyzerSetupDlg::fittedSize(QSize wanted, QSize available)
{
    if (available.isEmpty())
        return wanted;
    return QSize(std::min(wanted.width(), int(available.width() * 0.9)),
        std::min(wanted.height(), int(available.height() * 0.9)));
}

int MTVideoAnalyzerSetupDlg::OnCreate()
{
    if (UIDialog::OnCreate() == -1)
        return -1;
    // From here on finish has something to undo. If the base creation fails, this stays false and
    // the alarm switches are never touched.
    m_created = true;
    // No alarm pop-up or sound interrupts the modal dialog.
    savedAlarmPopup = LiveAlarmSwitches::showEventListOnEvent.exchange(false);
    // exchange reads the old value and clears the switch in one step, so a change by another
    // thread cannot get lost in between.
    savedAlarmSound = LiveAlarmSwitches::playAlarmSound.exchange(false);
    // From here on the canvas owns the shapes: no overlay drawing or measuring reads them.
    if (analyzer)
        analyzer->setSetupOpen(true);

    const float s = RES->scale();
    auto px = [s](float units) { return int(units * s); };
    titleFont = RES->font(kFontButtonTitle, 16, kStyleBold);
    setFrameStyle(1, px(30));
    titleFill.kind = UIFillStyle::kSolid;
    titleFill.brush = RES->brush("SUBDLG_TITLE_BG");
    bodyFill.kind = UIFillStyle::kSolid;
    bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
    setFrameColors(RES->color("SUBDLG_BORDER_MAIN"), RES->color("SUBDLG_BORDER_SECONDARY"));
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");

    QSize available;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry().size();
    const QSize size = fittedSize(QSize(px(1000), px(580)), available);
    dialogWidth = size.width();
    dialogHeight = size.height();

    closeButton = makeWidgetAt<UIWidgetButton>(this, kCloseButtonId, UIConstraint::fixed(dialogWidth - px(32)),
        UIConstraint::fixed(px(5)), UIConstraint::fixed(px(22)), UIConstraint::fixed(px(22)),
        [](const std::shared_ptr<UIWidgetButton>& b) { b->setIconStyle("FBOX_SUBDLG_BTN", "ICON_WIN_CLOSE", 1.0f); });
    closeButton->setToolTip(CFLanguage::instance().textByKey("MainMenuCloseTooltip"));
    addChild(closeButton, true);

    // At scale 1 and full size the body is 990 by 540 at (5, 35), which leaves 5 units at the
    // sides, at the bottom and under the 30 of the title bar.
    auto body = makeWidgetAt<UIWidgetHStack>(this, 0, UIConstraint::fixed(px(5)), UIConstraint::fixed(px(35)),
        UIConstraint::fixed(dialogWidth - px(10)), UIConstraint::fixed(dialogHeight - px(40)));
    body->setSpacing(5);
    addChild(body);
    imageCtrl = makeWidget<MTVideoAnalyzerImageCtrl>(this, 0, { 1.0, 0 }, { 1.0, 0 });
    body->addChild(imageCtrl);
    rightColumn = makeWidget<UIWidgetVStack>(this, 0, UIConstraint::fixed(px(260)), { 1.0, 0 });
    rightColumn->setSpacing(5);
    body->addChild(rightColumn);
    // The canvas is filled before it gets its delegate, so nothing it reports while filling
    // reaches the dialog.
    imageCtrl->setAnalyzer(analyzer);
    imageCtrl->enablePanning();
    imageCtrl->enableShapeEditing();
    imageCtrl->setDelegate(this);

    // At scale 1 and full size the close button starts at 968 and the tool bar runs from 843 to
    // 963, 5 units short of it.
    const int closeLeft = dialogWidth - px(32);
    toolBar = makeWidgetAt<UIWidgetMultiButton>(this, 0, UIConstraint::fixed(closeLeft - px(125)),
        UIConstraint::fixed(px(5) - px(2)), UIConstraint::fixed(px(120)), UIConstraint::fixed(px(25)),
        [this](const std::shared_ptr<UIWidgetMultiButton>& bar) {
            if (pointToolEnabled)
                bar->addItem(L"POINT", L"", "ICON_PLUS");
            bar->addItem(L"RECT", L"", "SHAPE_RECTANGLE");
            bar->addItem(L"OVAL", L"", "SHAPE_OVAL");
            bar->addItem(L"POLY", L"", "SHAPE_POLYGON");
            bar->addItem(L"SELECT", L"", "ICON_MOUSE_POINTER");
        });
    toolBar->setDelegate(this);
    addChild(toolBar, true);

    // Uses the canvas and the tool bar without checking them, so it has to wait until both exist.
    selectTool(kToolSelect);
    resize(dialogWidth, dialogHeight);
    ready = true;
    return 0;
}

void MTVideoAnalyzerSetupDlg::OnDestroy()
{
    // Pictures stop before any widget goes.
    finish();
    UIDialog::OnDestroy();
}

// Called from both OnDestroy and the destructor, but takes effect once and only after a successful
// base creation. The order matters: pictures stop, canvas events stop, the items are stored, the
// canvas gives up the shapes, and then measuring may resume.
void MTVideoAnalyzerSetupDlg::finish()
{
    if (m_finished || !m_created)
        return;
    // Set before the modal wait below, during which a second call could arrive.
    m_finished = true;
    ready = false;
    if (analyzer)
        // Waits for a picture being handed over; none comes after.
        analyzer->setSetupDialog(nullptr);
    // Cuts off the canvas's reports, so no edit changes the items while they are being stored.
    if (imageCtrl)
        imageCtrl->setDelegate(nullptr);
    bool stored = false;
    if (analyzer) {
        UIDialogWaiting waiting(parentWidget());
        XARVideoAnalyzer* target = analyzer;
        // The job writes to a local variable by reference, so it must be over when DoModal
        // returns.
        waiting.setJob([&stored, target](std::atomic<int>*, std::atomic<int>*) { stored = target->storeItems(); });
        waiting.DoModal();
    }
    onItemsStored(stored);
    // The canvas lets go of the analyser's shapes while measuring still waits for a dialog (it
    // measures them under its own lock only once the dialog is closed), so the canvas taken apart
    // later touches none of them.
    if (imageCtrl)
        imageCtrl->setAnalyzer(nullptr);
    if (analyzer)
        analyzer->setSetupOpen(false);
    // Shown after the analyser was told that setup is closed, so an open message does not hold up
    // measuring.
    if (analyzer && !stored)
        if (auto sink = messageBoxSink())
            sink->show(L"The regions could not be stored on the server; the changes are kept until the program "
                       L"reloads them.",
                kMessageBoxOk | kMessageBoxIconExclamation);
    // A connect meanwhile set them from its setup: only what is still off comes back.
    bool off = false;
    // Writes the saved value only where the switch is still false; one set to true meanwhile stays
    // true. A failed exchange puts the current value into off, hence the reset before the second
    // call.
    LiveAlarmSwitches::showEventListOnEvent.compare_exchange_strong(off, savedAlarmPopup);
    off = false;
    LiveAlarmSwitches::playAlarmSound.compare_exchange_strong(off, savedAlarmSound);
}

void MTVideoAnalyzerSetupDlg::onWidgetClicked(UIWidget* widget)
{
    if (closeButton && widget == closeButton.get())
        endDialog(kIdOk);
}

void MTVideoAnalyzerSetupDlg::onDraw(UIGr& gr)
{
    UIDialog::onDraw(gr);
    const QBrush text(QColor::fromRgba(RES->color("SUBDLG_TITLE_TEXT")));
    gr.drawText(title, QRectF(0, 0, clientWidth > 0 ? clientWidth : width(), titleHeight), kAlignCenter, kAlignCenter,
        titleFont, &text);
}

// Sets both sides, the canvas and the tool bar. onItemClicked and onToolChanged each update just
// the side that did not start the change.
void MTVideoAnalyzerSetupDlg::selectTool(std::int32_t tool)
{
    imageCtrl->setTool(tool);
    imageCtrl->update();
    toolBar->selectItem(toolKey(tool));
    toolBar->update();
}

// A missing item or an unknown key leaves the canvas's tool as it is.
void MTVideoAnalyzerSetupDlg::onItemClicked(UIWidgetMultiButton*, const UIWidgetMultiButton::Item* item, int)
{
    const std::int32_t tool = item ? toolForKey(item->key) : -1;
    if (tool < 0 || !imageCtrl)
        return;
    imageCtrl->setTool(tool);
    imageCtrl->update();
}

void MTVideoAnalyzerSetupDlg::onToolChanged(UIWidgetImage*, std::int32_t tool)
{
    const std::wstring key = toolKey(tool);
    if (key.empty() || !toolBar)
        return;
    toolBar->selectItem(key);
    toolBar->update();
}

// A null shape clears the list's selection. The index is set directly instead of through
// selectRow, which would send the selection back to the canvas.
void MTVideoAnalyzerSetupDlg::onShapeSelected(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape)
{
    if (!itemList || !analyzer)
        return;
    itemList->selectedIndex = shape ? analyzer->indexOfShape(shape.get()) : -1;
    itemList->markAllRowsDirty();
    itemList->refreshRows();
}

// Takes an edited shape over into the analyser, which returns the item's index as the second
// value. The canvas lock ends before the list is reloaded, so the rows are not repainted under it.
void MTVideoAnalyzerSetupDlg::onShapeEdited(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape, bool)
{
    if (!analyzer)
        return;
    int index = -1;
    {
        // The canvas draws the items' labels under its shape lock.
        platform::ScopedLock canvasGuard(imageCtrl ? &imageCtrl->shapesLock : nullptr);
        index = analyzer->applyItemEdit(shape).second;
    }
    if (!itemList)
        return;
    itemList->reloadFromAnalyzer();
    // Set after the reload, when the table's row count already includes the edited item.
    itemList->selectedIndex = index;
    itemList->markAllRowsDirty();
    itemList->refreshRows();
}

// The shape itself is handed in, so the item can go before the canvas shape, the reverse of a
// deletion from the list. A shape that belongs to no item is still removed from the canvas.
void MTVideoAnalyzerSetupDlg::onShapeDeleted(UIWidgetImage*, const std::shared_ptr<UIShapeDrawer>& shape)
{
    if (!analyzer)
        return;
    const int index = analyzer->indexOfShape(shape.get());
    if (index >= 0)
        analyzer->removeItemAt(index);
    if (itemList) {
        itemList->reloadFromAnalyzer();
        itemList->selectedIndex = -1;
        itemList->markAllRowsDirty();
        itemList->refreshRows();
    }
    if (imageCtrl)
        imageCtrl->removeShape(shape);
}

// Returns a shared pointer copied under the lock, so the shape lives on for the caller even if its
// item is removed right after.
std::shared_ptr<UIShapeDrawer> MTVideoAnalyzerSetupDlg::itemShape(int index) const
{
    if (!analyzer)
        return nullptr;
    const auto guard = analyzer->lockItems();
    MTVideoAnalyzerItem* item = analyzer->itemAt(index);
    return item ? item->shape : nullptr;
}

// An index without an item, such as -1 after the last deletion, leaves the canvas's selection
// unchanged.
void MTVideoAnalyzerSetupDlg::selectItemShape(int index)
{
    if (!imageCtrl)
        return;
    if (auto shape = itemShape(index))
        imageCtrl->setSelectedShape(shape);
}

// Takes the shape off the canvas only; the item stays in the analyser. Call it before the item is
// removed, while the index still leads to the right shape.
void MTVideoAnalyzerSetupDlg::removeItemShape(int index)
{
    if (!imageCtrl)
        return;
    if (auto shape = itemShape(index))
        imageCtrl->removeShape(shape);
}
