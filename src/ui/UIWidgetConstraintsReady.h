#pragma once
// The layout node that every widget, stack and dialog carries. A dialog is the root (kind 0);
// a pass over the tree turns each node's constraints into a rectangle in the dialog's client
// coordinates, top-down; stacks share their length between fixed, proportional and
// content-sized children. The pass is plain arithmetic: tests run it without any window.
#include "ui/UIConstraint.h"
#include "ui/UIRect.h"

#include <QPoint>

#include <functional>
#include <memory>
#include <vector>

class QWidget;
class UIGr;
struct UIFillStyle;

class UIWidgetConstraintsReady
{
public:
    enum Kind { kKindRoot = 0, kKindContainer = 1, kKindVStack = 2, kKindHStack = 3, kKindWidget = 4 };

    UIWidgetConstraintsReady();
    virtual ~UIWidgetConstraintsReady();
    UIWidgetConstraintsReady(const UIWidgetConstraintsReady&) = delete;
    UIWidgetConstraintsReady& operator=(const UIWidgetConstraintsReady&) = delete;

    // Node operations; the base stores what it is given and has no window.
    virtual bool createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
        const UIConstraint& width, const UIConstraint& height);
    virtual bool create(QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height);
    virtual bool createWindow(QWidget* parentWindow, int id);
    virtual UIRect getWindowRect() const;
    virtual void setVisible(bool visible);
    virtual bool isVisible() const;
    virtual void setRedraw(bool redraw);
    virtual void onMouseWheel(int flags, int delta, QPoint point);
    virtual void drawIntoDialog(UIGr& gr);
    virtual void applyRect();

    void setConstraints(const UIConstraint& left, const UIConstraint& top, const UIConstraint& width,
        const UIConstraint& height);
    void computeRectFromConstraints(int parentWidth, int parentHeight);
    // Appends the child, or inserts it in front of `before` (nothing when `before` is not a
    // child); the child's backdrop becomes the title or body fill of the dialog at the root.
    void addChild(const std::shared_ptr<UIWidgetConstraintsReady>& child, bool onTitleArea = false,
        const std::shared_ptr<UIWidgetConstraintsReady>& before = {});
    void setBackdrop(const UIFillStyle* fill) { backdrop = fill; }
    void layoutChildren();
    static int fitWidthToContent(UIWidgetConstraintsReady& node);
    static int fitHeightToContent(UIWidgetConstraintsReady& node);
    // Calls fn on every widget (kind 4) of the subtree, depth first, before its own children;
    // false from fn stops the walk and is returned.
    bool forEachWidget(const std::function<bool(UIWidgetConstraintsReady*)>& fn);
    void drawChildrenIntoDialog(UIGr& gr);

    void setSpacing(int n) { spacing = static_cast<int>(n * scale); }
    void setRawSpacing(int n) { spacing = n; }
    void setMarginTop(int n) { marginTop = static_cast<int>(n * scale); }
    void setWidthAdjustHandle(const UIDialogLayoutAdjustHandle* handle, double factor)
    {
        setConstraintReference(constraints.widthHandle, handle, factor);
    }
    void setHeightAdjustHandle(const UIDialogLayoutAdjustHandle* handle, double factor)
    {
        setConstraintReference(constraints.heightHandle, handle, factor);
    }

    UIConstraintSet constraints;
    UIRect rootRect; // the dialog's client rectangle, copied down by the pass
    UIRect nodeRect; // in the dialog's client coordinates
    int nodeWidth = 0; // nodeRect's size
    int nodeHeight = 0;
    bool visible = true;
    bool receivesWheel = false;
    float scale = 1.0f; // the UI scale when the node was made
    const UIFillStyle* backdrop = nullptr;
    UIWidgetConstraintsReady* parentNode = nullptr;
    std::vector<std::shared_ptr<UIWidgetConstraintsReady>> childNodes;
    int kind = kKindWidget;
    int marginTop = 0, marginBottom = 0, marginLeft = 0, marginRight = 0; // used inside stacks only
    int spacing = 0;

protected:
    // A root answers with its title or body fill; other nodes have none.
    virtual const UIFillStyle* areaFill(bool titleArea) const;

private:
    void setRectFromPass(const UIRect& r);
    void layoutStack(bool horizontal);
    static int fitToContent(UIWidgetConstraintsReady& node, bool horizontal);
};
