#pragma once
// The regions of the current search session, one row each: a small drawing of all regions with
// this one highlighted, its title, threshold and interval; the selected row carries an edit and
// a delete button. Rows are reordered by dragging.
#include "platform/CriticalSection.h"
#include "ui/controls/UIWidgetEdit.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <functional>
#include <memory>

class MTEventSearchROI;
class MTEventSearchSession;
class MTEventSearchSessionStore;
class UIShapeDrawer;

class MTEventSearchROIListDelegate
{
public:
    virtual ~MTEventSearchROIListDelegate() = default;
    // Null: no region selected.
    virtual void selectRoi(const std::shared_ptr<UIShapeDrawer>& shape) = 0;
    virtual void deleteRoi(const std::shared_ptr<UIShapeDrawer>& shape) = 0;
};

class MTEventSearchROIList : public UIWidgetTableStyleSubDlg, public UIWidgetEditDelegate
{
public:
    // store: the sessions (null: the running program's).
    explicit MTEventSearchROIList(MTEventSearchSessionStore* store = nullptr);

    void setDelegate(MTEventSearchROIListDelegate* d) { delegate = d; }
    // The row of the first region with that shape (the last row when none has it; -1 for null).
    void selectShape(const std::shared_ptr<UIShapeDrawer>& shape);
    int selectedRow = -1;
    // The lock of a canvas that holds the regions' shapes too (its workers change them under it).
    platform::CriticalSection* shapesLock = nullptr;

    // The edit form of a region (title, threshold, interval); a test stands in for the user.
    std::function<void(MTEventSearchROIList& list, MTEventSearchROI& region)> runEditForm;

    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void onDragStarted(int source) override;
    void moveItem(int from, int to) override;
    void onEditChanged(UIWidgetEdit* edit, const std::wstring& key, const std::wstring& text) override;
    void onEditFinished(UIWidgetEdit* edit, const std::wstring& key, const std::wstring& text) override;

    // Which of the two buttons of the selected row holds the point (0 edit, 1 delete, -1 none).
    int elementAt(QPoint pointInCell) const;

private:
    std::shared_ptr<MTEventSearchSession> session() const;
    void resumeInput();
    void pauseInput();
    void openEditForm(MTEventSearchROI& region);

    MTEventSearchSessionStore* m_store;
    MTEventSearchROIListDelegate* delegate = nullptr;
};
