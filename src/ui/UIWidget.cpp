/*
 * Gives a control its window, its place in the layout and its buffered painting. The create
 * functions store the constraints, attach the window to its parent and end in onWindowCreated();
 * from then on applyRect() moves the window to the rectangle the layout has put in nodeRect.
 * paintEvent() draws through backBuffer, which applyRect() drops when the size changes. The node's
 * visible flag and the window's own visibility are set together by setVisible().
 */
#include "ui/UIWidget.h"

#include "core/CFSharedThread.h"
#include "ui/UIMemDCEx.h"
#include "ui/draw/UIGr.h"
#include "ui/theme/UIResourceManager.h"

#include <QBrush>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPen>

namespace
{
// Shared by the whole process. A button copies both names in its constructor, so a new default
// reaches only buttons made after it.
std::string g_buttonTextColors[2];
}

void setDefaultButtonTextColors(const std::string& first, const std::string& second)
{
    g_buttonTextColors[0] = first;
    g_buttonTextColors[1] = second;
}

const std::string& defaultButtonTextColor(int index)
{
    // The mask keeps the index inside the two entries: 2 reads the first, 3 and -1 the second.
    return g_buttonTextColors[index & 1];
}

void detachSelfDrawnChildren(QWidget* window)
{
    for (QObject* child : window->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        if (widget && dynamic_cast<UIWidgetConstraintsReady*>(widget)) {
            widget->hide();
            widget->setParent(nullptr);
        }
    }
}

UIWidget::UIWidget()
    : platform::Window(nullptr, platform::Window::Kind::Child)
{
    kind = kKindWidget;
    // Qt no longer clears the background before a paint event, so draw() has to cover each pixel.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

UIWidget::~UIWidget()
{
    // Children first (the node part), then popups parented here must not die with the window.
    childNodes.clear();
    detachSelfDrawnChildren(this);
}

bool UIWidget::createChildWindow(QWidget* parentWindow, int id, QSize size)
{
    if (!parentWindow)
        return false;
    // Id 0 is stored as the placeholder; UIWidgetButton turns it back into 0 for its own id.
    m_controlId = id == 0 ? kPlaceholderId : id;
    setParent(parentWindow);
    // The first size is made from the constraint offsets alone, without the parent's share. A
    // width of "all less 4" has offset -4 and so starts at 0, until the layout gives the real
    // size.
    setGeometry(0, 0, std::max(0, size.width()), std::max(0, size.height()));
    // The base call shows the window without touching the node's visible flag or
    // constraints.shown.
    platform::Window::setVisible(true);
    onWindowCreated();
    return true;
}

bool UIWidget::createAt(QWidget* parentWindow, int id, const UIConstraint& left, const UIConstraint& top,
    const UIConstraint& width, const UIConstraint& height)
{
    setConstraints(left, top, width, height);
    return createChildWindow(parentWindow, id, QSize(int(width.offset), int(height.offset)));
}

bool UIWidget::create(QWidget* parentWindow, int id, const UIConstraint& width, const UIConstraint& height)
{
    setConstraints({}, {}, width, height);
    return createChildWindow(parentWindow, id, QSize(int(width.offset), int(height.offset)));
}

bool UIWidget::createWindow(QWidget* parentWindow, int id)
{
    return createChildWindow(parentWindow, id, QSize());
}

UIRect UIWidget::getWindowRect() const
{
    return UIRect::fromQRect(QRect(mapToGlobal(QPoint(0, 0)), size()));
}

void UIWidget::setVisible(bool v)
{
    visible = v;
    constraints.shown = v;
    platform::Window::setVisible(v);
}

void UIWidget::setRedraw(bool redraw)
{
    redrawEnabled = redraw;
    setUpdatesEnabled(redraw);
}

void UIWidget::applyRect()
{
    // A move alone keeps the buffer. The comparison needs the old size, so backBufferSize is
    // updated after it.
    if (!backBuffer.isNull()
        && (nodeWidth != backBufferSize.width() || nodeHeight != backBufferSize.height()))
        backBuffer = QImage();
    backBufferSize = QSize(nodeWidth, nodeHeight);
    setGeometry(nodeRect.left, nodeRect.top, std::max(0, nodeWidth), std::max(0, nodeHeight));
    // Hides an invisible node's window; it never shows a hidden one.
    if (!visible)
        platform::Window::setVisible(false);
}

void UIWidget::draw(UIGr&, const UIRect&) { }

void UIWidget::setSelected(bool v)
{
    selected = v;
    update();
}

void UIWidget::setContentAlignment(int alignment, float offset, float gap)
{
    contentAlign = alignment;
    contentOffset = offset;
    contentGap = gap;
}

void UIWidget::drawSelectedVeil(UIGr& gr, const UIRect& r) const
{
    if (selected)
        gr.fillRect(0x64FFFFFFu, QRectF(r.left, r.top, r.width(), r.height()));
}

platform::LParam UIWidget::onMessage(std::uint32_t id, platform::WParam wparam, platform::LParam lparam)
{
    // Jobs queued for the UI thread are run here, and the message goes no further.
    if (id == platform::kMsgRunUiJobs) {
        drainUiJobs(handle());
        return 0;
    }
    return platform::Window::onMessage(id, wparam, lparam);
}

void UIWidget::paintEvent(QPaintEvent*)
{
    const UIRect client { 0, 0, width(), height() };
    if (paintsOwnSurface) {
        // Such a widget gets a UIGr that has a size but no bitmap, and no back buffer is involved.
        UIGr none(nullptr, client.width(), client.height());
        draw(none, client);
        return;
    }
    QPainter target(this);
    UIMemDCEx mem(target, &backBuffer, client.toQRect());
    // Declared after mem, so it is destroyed first: drawing into the bitmap has ended when mem
    // goes.
    UIGr gr(mem.bitmap());
    gr.setDefaultBrush(RES->brushForArgb(0xFF000000));
    draw(gr, client);
}
