#pragma once
// Tables for the table tests: a list whose rows are numbered colour bars and which records every
// notification, and a plain dialog that hosts one widget at a fixed place.
#include "ui/UIDialog.h"
#include "ui/UIWidgetFactory.h"
#include "ui/draw/UIGr.h"
#include "ui/tables/UIWidgetTable.h"
#include "ui/theme/UIResourceManager.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zyntest
{

// Distinct opaque colour per item, so a picture shows which row stands where.
inline std::uint32_t itemColor(int index)
{
    return 0xFF000000u | ((static_cast<std::uint32_t>(index) * 0x3F1D57u) & 0x00FFFFFFu) | 0x00404040u;
}

class RecordingTable : public UIWidgetTable
{
public:
    explicit RecordingTable(int items = 20, int cell = 30, int gap = 0)
    {
        cellHeight = cellBitmapHeight = cell;
        rowGap = gap;
        rowHeight = cell + gap;
        itemCount = items;
        cornerRadius = 0;
    }
    void renderItem(Row& row) override
    {
        ++renders;
        if (row.bitmap.isNull())
            return;
        row.bitmap.fill(QColor::fromRgba(itemColor(row.index))); // every pixel, edges included
        UIGr gr(&row.bitmap);
        gr.drawText(std::to_wstring(row.index), 4, 0, 80, cellHeight, kAlignStart, kAlignCenter,
            RES->font(kFontBody, 13, kStyleRegular), RES->brushForArgb(0xFF000000));
    }
    void onItemClicked(int index, QPoint p) override { clicks.emplace_back(index, p); }
    void onBlankClicked(int index, QPoint) override { blanks.push_back(index); }
    void onItemRightClicked(int index, QPoint) override { rightClicks.push_back(index); }
    void onItemDoubleClicked(int index, QPoint) override { doubleClicks.push_back(index); }
    void onBlankDoubleClicked(int index, QPoint) override { blankDoubleClicks.push_back(index); }
    void onHoverChanged(int index) override { hovers.push_back(index); }
    void onScrollStopped() override { ++scrollStops; }
    void onPanelButtonClicked(const UIWidgetTableButton::Item& item) override
    {
        panelClicks.push_back(item.key);
    }
    void onTopButtonClicked(const UIWidgetTableButton::Item& item) override { topClicks.push_back(item.key); }
    void moveItem(int from, int to) override { moves.emplace_back(from, to); }
    void onDragStarted(int source) override { dragStarts.push_back(source); }

    int renders = 0;
    int scrollStops = 0;
    std::vector<std::pair<int, QPoint>> clicks;
    std::vector<int> blanks, rightClicks, doubleClicks, blankDoubleClicks, hovers, dragStarts;
    std::vector<std::string> panelClicks, topClicks;
    std::vector<std::pair<int, int>> moves;
};

// A dialog that holds one widget at (x, y, w, h) of its body.
class WidgetHost : public UIDialog
{
public:
    WidgetHost(int w, int h)
        : UIDialog(kTemplateId, nullptr)
        , m_w(w)
        , m_h(h)
    {
    }
    template <class T> std::shared_ptr<T> place(std::shared_ptr<T> widget, int x, int y, int w, int h)
    {
        widget->createAt(this, 0, UIConstraint::fixed(x), UIConstraint::fixed(y), UIConstraint::fixed(w),
            UIConstraint::fixed(h));
        addChild(widget);
        return widget;
    }
    int OnCreate() override
    {
        UIDialog::OnCreate();
        dialogWidth = m_w;
        dialogHeight = m_h;
        frameStyle = 1;
        titleHeight = 0;
        resizable = false;
        setCornerRadius(0);
        bodyFill.kind = UIFillStyle::kSolid;
        bodyFill.brush = RES->brush("SUBDLG_BODY_BG");
        return 0;
    }

private:
    int m_w, m_h;
};

// Runs the event loop until the condition holds or the time is up; returns the milliseconds it
// took, or -1 when it never held. Timer tests wait for the event instead of a fixed time, which
// a loaded machine may overrun.
inline int waitFor(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QElapsedTimer t;
    t.start();
    while (!condition()) {
        if (t.elapsed() > timeoutMs)
            return -1;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return static_cast<int>(t.elapsed());
}

// What the widget shows now (its own paint into a fresh surface).
inline QImage paintOf(QWidget* w)
{
    QImage image(w->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::magenta);
    w->render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    return image.convertToFormat(QImage::Format_ARGB32);
}

// True when two colours differ by at most tolerance in every channel.
inline bool near(QColor a, QColor b, int tolerance = 6)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace zyntest
