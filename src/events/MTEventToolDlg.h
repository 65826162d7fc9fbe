#pragma once
// The event tool windows: a title bar with close, thin/full and filter buttons over an event
// table; the live one adds the alarm button, the playback one a motion-search result list in
// the same place (one of the two shown).
#include "app/AppModules.h"
#include "app/events/EventWindows.h"
#include "events/MTEventAlarmButton.h"
#include "events/MTEventTable.h"
#include "ui/UIToolDialog.h"
#include "ui/UIWidgetButton.h"

#include <functional>
#include <memory>

// The motion-search result list as the playback window uses it; made by the motion search
// through resultListFactory(). Without one, result mode shows an empty body.
class MTEventSearchResults
{
public:
    virtual ~MTEventSearchResults() = default;
    virtual std::shared_ptr<UIWidget> widget() = 0;
    virtual void reload() = 0;
    virtual void clearSelection() = 0;
    virtual void setSearching(bool searching) = 0; // also starts or ends its 500 ms polling
    virtual void setDisplayMode(int mode) = 0;
    virtual int displayMode() const = 0;
    virtual void setInputEnabled(bool enabled) = 0;
    // Session hooks of the application context and the engine.
    virtual void reloadSessions() = 0;
    virtual bool filterActive() const = 0;
    virtual bool engineBusy() const = 0;
    // The search filter popover anchored at the button; true when confirmed (the list reloads).
    virtual bool runFilterPopover(UIWidget* anchor) = 0;
    // Opens the motion search dialog over the page (stopping playback first).
    virtual void openSearchDialog(UIDialog* page) = 0;
    // Where a chosen result goes (null for none).
    virtual void setResultHandler(std::function<void(const SearchResultPlay* result)> handler) = 0;
    // What the list's search button does.
    virtual void setSearchButtonHandler(std::function<void()> handler) = 0;
};

class MTEventToolDlg : public UIToolDialog
{
public:
    explicit MTEventToolDlg(UIDialog* owner);
    ~MTEventToolDlg() override;

    int OnCreate() override;
    bool OnInitDialog() override;
    void OnDestroy() override;
    void onWidgetClicked(UIWidget* widget) override;
    void onToolShown() override { }
    void onToolHidden() override { }
    void onDockChanged(bool) override { update(); }

    virtual void resetFilter();
    void loadFilter(const std::wstring& name);
    // Runs the filter popover; a test replaces it to stand in for the user.
    std::function<int(MTEventToolDlg& window)> runFilterPopover;
    void lightFilterButton(bool on);

    MTEventToolDlgDelegate* delegate = nullptr;
    std::shared_ptr<MTEventTable> table;
    std::shared_ptr<UIWidgetButton> closeButton, filterButton, modeButton;

protected:
    // The body: the table and what goes with it.
    virtual void createBody() = 0;
    void createTitleButtons();
    float titleRight() const override;
};

class MTEventToolLiveDlg : public MTEventToolDlg, public LiveEventToolWindow
{
public:
    explicit MTEventToolLiveDlg(UIDialog* owner);
    ~MTEventToolLiveDlg() override;

    MTEventTableLive* liveTable() { return static_cast<MTEventTableLive*>(table.get()); }
    std::shared_ptr<MTEventAlarmButton> alarmButton;

    // LiveEventToolWindow
    UIToolDialog* dialog() override { return this; }
    void setDelegate(MTEventToolDlgDelegate* d) override { delegate = d; }
    void setTableDelegate(MTEventTableDelegate* d) override { table->delegate = d; }
    void loadFilter(const std::wstring& name) override { MTEventToolDlg::loadFilter(name); }
    void resetFilter() override { MTEventToolDlg::resetFilter(); }
    void refilter() override { table->refilter(); }
    void clearEvents() override { table->clearEvents(); }
    void reloadToday(int capacity) override { liveTable()->reloadToday(capacity); }
    bool addEvent(const MTEventItem& record) override { return liveTable()->addEvent(record); }
    void onNewAlarm() override;

protected:
    void createBody() override;
};

class MTEventToolPlayDlg : public MTEventToolDlg, public PlayEventToolWindow
{
public:
    static std::function<std::unique_ptr<MTEventSearchResults>()>& resultListFactory();

    explicit MTEventToolPlayDlg(UIDialog* owner);
    ~MTEventToolPlayDlg() override;

    void onWidgetClicked(UIWidget* widget) override;
    void onToolShown() override { setListMode(m_listMode); }
    void onToolHidden() override;

    MTEventTablePlay* playTable() { return static_cast<MTEventTablePlay*>(table.get()); }
    std::shared_ptr<UIWidgetButton> listButton;
    std::unique_ptr<MTEventSearchResults> results;

    // PlayEventToolWindow
    UIToolDialog* dialog() override { return this; }
    void setDelegate(MTEventToolDlgDelegate* d) override { delegate = d; }
    void setTableDelegate(MTEventTableDelegate* d) override { table->delegate = d; }
    void loadFilter(const std::wstring& name) override { MTEventToolDlg::loadFilter(name); }
    void resetFilter() override;
    void refilter() override { table->refilter(); }
    void setEvents(CFData* records, const std::optional<MTEventItem>& select, bool showRefresh) override
    {
        playTable()->setEvents(records, select, showRefresh);
    }
    void setListMode(int mode) override;
    int listMode() const override { return m_listMode; }
    // The result list's search button: one dialog at a time, process-wide.
    void searchButtonPressed();

protected:
    void createBody() override;

private:
    int m_listMode = 0;
};

// Plugs the factories of these windows into the modules (main.cpp).
void installEventWindows(AppModules& modules);
