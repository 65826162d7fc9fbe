#pragma once
// The shape editor's list of the session's shapes, the topmost (last drawn) first: each row a
// thumbnail of all shapes with its own one lit, and for a timed shape of a video session a bar of
// where in the clip it exists. Selection, deletion and reordering go to the owner, which alone
// changes the session's list; Ctrl-clicks in a video session select several timed shapes to merge
// into one. UI thread.
#include "platform/CriticalSection.h"
#include "ui/tables/UIWidgetTableStyleSubDlg.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

class ExportBaseSession;
class QPen;
class UIShapeDrawer;

class ExportVideoEditShapeListDelegate
{
public:
    virtual ~ExportVideoEditShapeListDelegate() = default;
    virtual void onShapeSelected(int index) = 0;
    virtual void onShapesChanged() = 0;
    virtual void onShapeDeleted(int index) = 0;
    virtual void onShapeMoved(int from, int to) = 0;
};

class ExportVideoEditShapeList : public UIWidgetTableStyleSubDlg
{
public:
    static constexpr int kDeleteElement = 0;

    ExportVideoEditShapeList();
    ~ExportVideoEditShapeList() override;

    void setSession(std::shared_ptr<ExportBaseSession> session);
    // The canvas's shape lock: thumbnails read the shapes that its threads change.
    void setShapesLock(platform::CriticalSection* lock) { m_shapesLock = lock; }
    void setDelegate(ExportVideoEditShapeListDelegate* delegate) { m_delegate = delegate; }
    void setCurrentTime(std::int64_t seconds, std::uint16_t milliseconds);
    void setSelectedShape(const std::shared_ptr<UIShapeDrawer>& shape);
    int selectedIndex() const { return m_selectedIndex; }
    const std::set<int>& selectedShapes() const { return m_selectedShapes; }
    // The shape index a row shows (rows run in reverse list order).
    int shapeIndexOfRow(int row) const { return shapeCount() - 1 - row; }

    // A click on a row; ctrl is the click's modifier (ignored outside a video session).
    void clickRow(int row, QPoint pointInCell, bool ctrl);
    // The merge order of the Ctrl selection, taken out of it; the error text when a pair fails.
    std::vector<int> checkMerge(std::wstring& error);
    // Appends the later shapes' keyframes to the earliest and has the owner delete them; false
    // (nothing deleted, the shape as it was) when an append is refused.
    bool mergeShapes(const std::vector<int>& order);

    void renderItem(Row& row) override;
    void drawHoverOverlay(UIGr& gr, const UIRect& cell, int index, int element) override;
    void onItemClicked(int index, QPoint pointInCell) override;
    void moveItem(int from, int to) override;
    void onPanelButtonClicked(const UIWidgetTableButton::Item& item) override;

    const QPen* currentPen = nullptr;
    const QPen* otherPen = nullptr;

protected:
    void afterCreate() override;

private:
    int shapeCount() const;
    // A shape's place in the session's list, by identity; -1 when absent.
    int indexOf(const std::shared_ptr<UIShapeDrawer>& shape) const;
    // Start of a shape in seconds after the clip's start (0 for a static one).
    double shapeStart(const UIShapeDrawer& shape) const;
    bool isVideo() const;
    void reloadRows();
    void mergeSelection();

    ExportVideoEditShapeListDelegate* m_delegate = nullptr;
    int m_selectedIndex = -1;
    std::set<int> m_selectedShapes;
    std::shared_ptr<ExportBaseSession> m_session;
    platform::CriticalSection* m_shapesLock = nullptr;
    std::int64_t m_currentSeconds = 0;
    std::uint16_t m_currentMilliseconds = 0;
};
