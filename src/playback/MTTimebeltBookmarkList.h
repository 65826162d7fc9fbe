#pragma once
// The bookmark list beside the time belt: one row per bookmark of the current server. A click
// opens a bookmark, the setup icon of the selected row edits it in a popover, "+" bookmarks what
// the page shows, rows are dragged into another order; every change is saved at once. What a
// bookmark holds is the page's business (MTTimebeltBookmarkListDelegate). UI thread only.
#include "app/channels/MTVideoListDesign.h"
#include "core/CFZonedTime.h"
#include "playback/MTBookmarkItem.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/tables/UIWidgetTable.h"

class MTTimebeltBookmarkList;

class MTTimebeltBookmarkListDelegate
{
public:
    virtual ~MTTimebeltBookmarkListDelegate() = default;
    // Appends a bookmark of what the page shows to list.store.items; false, adding nothing, when
    // nothing is selected to bookmark.
    virtual bool addBookmark(MTTimebeltBookmarkList* list) = 0;
    // Refills the bookmark's time, zoom and group or channels from the page; false when there is
    // nothing to bookmark.
    virtual bool redefineBookmark(MTBookmarkItem* item) = 0;
    // Shows the bookmark: its group or channels, time and zoom.
    virtual void openBookmark(MTTimebeltBookmarkList* list, MTBookmarkItem* item) = 0;
};

class MTTimebeltBookmarkList : public UIWidgetTable, public MTVideoListDesign, public UIWidgetEditDelegate
{
public:
    static constexpr int kSetupElement = 0;
    static constexpr int kPopoverWidth = 240;

    MTTimebeltBookmarkList();
    ~MTTimebeltBookmarkList() override;

    // Each time the page shows the list: reads the current server's file when needsReload is
    // set, then scrolls to the top and repaints.
    void reloadBookmarks();

    // The selected bookmark; none while the selected row lies past the end (after a delete).
    MTBookmarkItem* selectedItem() const;

    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onPanelButtonClicked(const UIWidgetTableButton::Item& item) override;
    void moveItem(int from, int to) override;
    // The selected bookmark takes the text as its title, in memory only.
    void onEditChanged(UIWidgetEdit* edit, const std::wstring& tag, const std::wstring& text) override;
    void onEditFinished(UIWidgetEdit*, const std::wstring&, const std::wstring&) override { }

    // The edit popover of the selected bookmark, run modally (the setup icon's click).
    void editSelected();

    BookmarkManager store;
    MTTimebeltBookmarkListDelegate* delegate = nullptr; // not owned
    int selectedRow = -1;
    bool needsReload = false;
    CFZonedTime zonedTime;

protected:
    void afterCreate() override;

private:
    void syncRowCount();
    // The redefine button of the edit popover: takes the form's title along and saves.
    void redefineSelected(const std::wstring& title);
};
