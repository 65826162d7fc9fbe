/*
 * Builds the live and playback event dialogs around an event table and routes their title buttons.
 * The base class creates the shared buttons and then calls createBody, where each dialog adds its
 * table and its own widgets. In playback, m_listMode decides whether the filter and mode buttons
 * act on the event table or on an optional list of search results, and clicks not handled there
 * fall through to the base class. Filter edits are made on a copy in the table's filterView and
 * become active only on OK, after which the filter button's light is set again.
 */
#include "events/MTEventToolDlg.h"

#include "core/CFLanguage.h"
#include "server/CSetupData.h"
#include "ui/UIWidgetFactory.h"
#include "ui/theme/UIResourceManager.h"

#include <atomic>

int runEventFilterPopover(MTEventToolDlg& window); // MTEventFilterDlg.cpp

namespace
{

std::wstring text(const char* key)
{
    return CFLanguage::instance().textByKey(key);
}

} // namespace

MTEventToolDlg::MTEventToolDlg(UIDialog* owner)
    : UIToolDialog(owner)
{
    title = text("EventDialogTitle");
    // Kept as a replaceable callable; onWidgetClicked only compares its result with kIdOk.
    runFilterPopover = [](MTEventToolDlg& window) { return runEventFilterPopover(window); };
}

MTEventToolDlg::~MTEventToolDlg() = default;

int MTEventToolDlg::OnCreate()
{
    if (UIToolDialog::OnCreate() == -1)
        return -1;
    const float s = RES->scale();
    // The setting is in unscaled units: a clamped width of 300 at scale 1.5 gives (300 - 2) * 1.5
    // = 447 pixels.
    dialogWidth = static_cast<int>(
        static_cast<float>(clampedEventTableWidth(CSetupData::current()->base.eventTableWidth) - 2)
        * s);
    dialogHeight = static_cast<int>(178 * s);
    setDefaultButtonTextColors("TC_SUBDLG_BTN", "");
    createTitleButtons();
    // Called from here and not from the constructor, where a virtual call would not reach the
    // derived dialog.
    createBody();
    return 0;
}

void MTEventToolDlg::createTitleButtons()
{
    const float s = RES->scale();
    // `fromRight` is the distance from the dialog's right edge to the button's left edge. At 32
    // with a width of 22, 10 units stay free at the border; the steps of 24 leave gaps of 2
    // between buttons.
    auto button = [&](float fromRight) {
        auto b = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint(1.0, -fromRight * s),
            UIConstraint::fixed(4 * s), UIConstraint::fixed(22 * s), UIConstraint::fixed(22 * s));
        addChild(b);
        return b;
    };
    closeButton = button(32);
    closeButton->setIconStyle("FBOX_SUBDLG_BTN", "ICON_WIN_CLOSE", 1.0f);
    modeButton = button(56);
    modeButton->setToggleIconPairStyle(
        "FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN", "ICON_TABLEVIEWCELL_THIN", "ICON_TABLEVIEWCELL_FULL", 1.0f);
    filterButton = button(80);
    filterButton->setToggleIconStyle("FBOX_SUBDLG_BTN", "FBOX_SUBDLG_BTN_ON", "ICON_FILTER", 1.0f);
}

float MTEventToolDlg::titleRight() const
{
    // The filter button is the leftmost of the right-hand group, so the title ends 4 units before
    // it. Until the buttons exist the base class decides.
    if (!filterButton)
        return UIToolDialog::titleRight();
    return static_cast<float>(filterButton->geometry().left()) - 4 * RES->scale();
}

bool MTEventToolDlg::OnInitDialog()
{
    const bool result = UIToolDialog::OnInitDialog();
    lightFilterButton(table && table->filterView.activeFilter.anyConditionOn());
    return result;
}

void MTEventToolDlg::OnDestroy()
{
    if (table) {
        // Saves the active filter before the base class tears the window down. An empty path means
        // that no file belongs to the filter, so nothing is written.
        platform::ScopedLock guard(table->filterView.lock);
        if (!table->filterView.activeFilter.path.empty())
            table->filterView.activeFilter.save();
    }
    UIToolDialog::OnDestroy();
}

void MTEventToolDlg::lightFilterButton(bool on)
{
    if (filterButton) {
        filterButton->setToggled(on ? 1 : 0);
        filterButton->update();
    }
}

void MTEventToolDlg::loadFilter(const std::wstring& name)
{
    if (!table)
        return;
    table->loadFilter(name);
    lightFilterButton(table->filterView.activeFilter.anyConditionOn());
}

void MTEventToolDlg::resetFilter()
{
    if (!table)
        return;
    table->resetFilter();
    // No condition is left on after a reset, so the light goes off without asking the filter.
    lightFilterButton(false);
    update();
}

void MTEventToolDlg::onWidgetClicked(UIWidget* widget)
{
    if (widget == closeButton.get()) {
        if (delegate)
            delegate->eventToolClosed(this);
    } else if (widget == filterButton.get() && table) {
        // Hover tracking and table input stay off while the popover runs, and both come back
        // whatever its result.
        suspendHoverTracking(true);
        table->inputEnabled = false;
        {
            // The lock covers just the copy and is released before the popover opens; held any
            // longer, it would block other users of the filter view for as long as the user edits.
            platform::ScopedLock guard(table->filterView.lock);
            table->filterView.editFilter.assign(table->filterView.activeFilter);
        }
        // Any other result leaves the active filter as it was, and the next opening overwrites the
        // abandoned edit copy.
        if (runFilterPopover(*this) == kIdOk)
            table->applyEditFilter();
        table->inputEnabled = true;
        suspendHoverTracking(false);
        lightFilterButton(table->filterView.activeFilter.anyConditionOn());
    } else if (widget == modeButton.get() && table) {
        // The toggle value doubles as the display mode: 0 for full rows, 1 for thin ones.
        modeButton->setToggled(modeButton->toggled() ? 0 : 1);
        modeButton->update();
        table->setDisplayMode(modeButton->toggled());
    } else {
        UIToolDialog::onWidgetClicked(widget);
    }
}

// ---- live

MTEventToolLiveDlg::MTEventToolLiveDlg(UIDialog* owner)
    : MTEventToolDlg(owner)
{
    titleLeft = 10 * RES->scale();
}

MTEventToolLiveDlg::~MTEventToolLiveDlg() = default;

void MTEventToolLiveDlg::createBody()
{
    const float s = RES->scale();
    // The table ends 70 units above the bottom edge (109 - 39). The alarm button starts at 60 and
    // is 50 high, which leaves 10 units above and below it.
    table = makeWidgetAt<MTEventTableLive>(this, 0, UIConstraint::fixed(10 * s), UIConstraint::fixed(39 * s),
        UIConstraint(1.0, -20 * s), UIConstraint(1.0, -109 * s));
    addChild(table);
    alarmButton = makeWidgetAt<MTEventAlarmButton>(this, 0, UIConstraint::fixed(10 * s),
        UIConstraint(1.0, -60 * s), UIConstraint(1.0, -20 * s), UIConstraint::fixed(50 * s));
    addChild(alarmButton);
}

void MTEventToolLiveDlg::onNewAlarm()
{
    if (alarmButton)
        alarmButton->onNewAlarm();
}

// ---- playback

std::function<std::unique_ptr<MTEventSearchResults>()>& MTEventToolPlayDlg::resultListFactory()
{
    // Constructed on first use, so it can be assigned at any point of start-up. While it is empty,
    // playback dialogs have no result list, which is why `results` is tested before use.
    static std::function<std::unique_ptr<MTEventSearchResults>()> factory;
    return factory;
}

MTEventToolPlayDlg::MTEventToolPlayDlg(UIDialog* owner)
    : MTEventToolDlg(owner)
{
    // Leaves room for the list button, which takes up units 10 to 32 at the left.
    titleLeft = 35 * RES->scale();
}

MTEventToolPlayDlg::~MTEventToolPlayDlg() = default;

void MTEventToolPlayDlg::createBody()
{
    const float s = RES->scale();
    table = makeWidgetAt<MTEventTablePlay>(this, 0, UIConstraint::fixed(10 * s), UIConstraint::fixed(39 * s),
        UIConstraint(1.0, -20 * s), UIConstraint(1.0, -49 * s));
    addChild(table);
    if (resultListFactory())
        results = resultListFactory()();
    if (results) {
        results->setResultHandler([this](const SearchResultPlay* result) {
            if (delegate)
                delegate->playSearchResult(result);
        });
        results->setSearchButtonHandler([this] { searchButtonPressed(); });
        // The result list gets the same rectangle as the table and starts hidden; setListMode
        // shows one and hides the other.
        if (auto list = results->widget()) {
            list->createAt(this, 0, UIConstraint::fixed(10 * s), UIConstraint::fixed(39 * s),
                UIConstraint(1.0, -20 * s), UIConstraint(1.0, -49 * s));
            addChild(list);
            list->setVisible(false);
        }
    }
    listButton = makeWidgetAt<UIWidgetButton>(this, 0, UIConstraint::fixed(10 * s),
        UIConstraint::fixed(4 * s), UIConstraint::fixed(22 * s), UIConstraint::fixed(22 * s));
    listButton->setIconStyle("FBOX_SUBDLG_BTN", "ICON_ARROW_DOWN", 1.0f);
    addChild(listButton);
}

void MTEventToolPlayDlg::resetFilter()
{
    MTEventToolDlg::resetFilter();
    // A reset also returns to the event list, which clears the result selection and sends the
    // delegate a null result.
    setListMode(0);
}

void MTEventToolPlayDlg::onToolHidden()
{
    if (results) {
        results->setSearching(false);
        results->clearSelection();
    }
    if (delegate)
        delegate->playSearchResult(nullptr);
}

// Switches between the event table (0) and the search results (1). It uses `table` unchecked, so
// createBody must have run; the result list may be absent.
void MTEventToolPlayDlg::setListMode(int mode)
{
    m_listMode = mode;
    if (mode == 1) {
        if (results)
            results->reloadSessions();
        title = text("SearchEventListTitle");
        table->setVisible(false);
        if (results) {
            if (auto list = results->widget())
                list->setVisible(true);
            // A search may still be running from before, so the list's searching state is restored
            // on showing it.
            if (results->engineBusy())
                results->setSearching(true);
            results->reload();
        }
        // Both lists share the filter and mode buttons but keep their own filter and display mode,
        // so light and toggle are taken from the list now shown.
        lightFilterButton(results && results->filterActive());
        if (modeButton)
            modeButton->setToggled(results ? results->displayMode() : 0);
    } else {
        title = text("EventDialogTitle");
        table->setVisible(true);
        table->scrollOffset = 0;
        table->refreshRows();
        table->recalcLayout();
        table->markAllRowsDirty();
        // The second refresh is for the rows marked dirty after the new layout; the first ran
        // before either step.
        table->refreshRows();
        if (results) {
            if (auto list = results->widget())
                list->setVisible(false);
            results->clearSelection();
        }
        if (delegate)
            delegate->playSearchResult(nullptr);
        lightFilterButton(table->filterView.activeFilter.anyConditionOn());
        if (modeButton)
            modeButton->setToggled(table->displayMode());
    }
    if (modeButton)
        modeButton->update();
    update();
}

void MTEventToolPlayDlg::onWidgetClicked(UIWidget* widget)
{
    if (widget == listButton.get()) {
        // A click while the event list is already showing is swallowed here and does not reach the
        // base class.
        if (m_listMode != 0)
            setListMode(0);
    } else if (widget == filterButton.get() && m_listMode == 1) {
        if (!results)
            return;
        suspendHoverTracking(true);
        results->setInputEnabled(false);
        // Only an accepted filter reloads the results; the light is set again in either case.
        if (results->runFilterPopover(filterButton.get()))
            results->reload();
        results->setInputEnabled(true);
        suspendHoverTracking(false);
        lightFilterButton(results->filterActive());
    } else if (widget == modeButton.get() && m_listMode == 1) {
        modeButton->setToggled(modeButton->toggled() ? 0 : 1);
        modeButton->update();
        if (results)
            results->setDisplayMode(modeButton->toggled());
    } else {
        MTEventToolDlg::onWidgetClicked(widget);
    }
}

void MTEventToolPlayDlg::searchButtonPressed()
{
    static std::atomic<bool> open { false };
    // The flag is shared by all playback dialogs, so one search dialog is open at a time.
    // `results` is tested first, because an early return after the exchange would leave the flag
    // set for good.
    if (!results || open.exchange(true))
        return;
    results->setInputEnabled(false);
    suspendHoverTracking(true);
    results->openSearchDialog(owner);
    suspendHoverTracking(false);
    results->setInputEnabled(true);
    open.store(false);
    // Reloads however the search dialog was closed, then shows the searching state if a search is
    // now running.
    results->reload();
    lightFilterButton(results->filterActive());
    if (results->engineBusy())
        results->setSearching(true);
}

void installEventWindows(AppModules& modules)
{
    // The factories capture nothing and build a new dialog on each call, which the caller then
    // owns.
    modules.liveEventWindowFactory = [](UIDialog* owner) -> std::unique_ptr<LiveEventToolWindow> {
        return std::make_unique<MTEventToolLiveDlg>(owner);
    };
    modules.playEventWindowFactory = [](UIDialog* owner) -> std::unique_ptr<PlayEventToolWindow> {
        return std::make_unique<MTEventToolPlayDlg>(owner);
    };
}
