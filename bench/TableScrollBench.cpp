// Scrolling a 100,000-row sectioned table at 1920 x 1080 on one core: the per-frame cost of
// refreshCells plus paint with the row-bitmap cache, against painting the same visible rows
// without it (every visible row rendered by the subclass each frame), in the same run.
// Goal: the cached path at least 3x cheaper, under 2 ms per frame, and the same pictures.
//
// Usage: TableScrollBench [frames, default 1500] [pixels scrolled per frame, default 23]
//        [sections, default 1000]
#include "BenchSupport.h"
#include "core/CFLanguage.h"
#include "ui/draw/UIGr.h"
#include "ui/tables/UIWidgetTableExStyleSubDlg.h"
#include "ui/theme/UIResourceManager.h"
#include "ui/theme/UIThemeStartup.h"

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sched.h>
#include <string>
#include <time.h>

namespace
{

constexpr int kRows = 100000; // headers and items together

// The whole process: Qt hands some large fills to its own worker threads.
double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Runs the process on one core (the first it may use), before Qt sizes its thread pool.
void pinToOneCore()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            sched_setaffinity(0, sizeof(one), &one);
            return;
        }
    }
}

// A list like the program's channel lists, in the sub-dialog look (title, border, markers): a
// lamp, a camera icon, a name and a detail per row.
class BenchTable : public UIWidgetTableExStyleSubDlg
{
public:
    BenchTable()
    {
        headerHeight = RES->scaled(36);
        sectionHeaderHeight = RES->scaled(30);
        itemHeight = RES->scaled(28);
        rowGap = 1;
        title = L"Channels";
        nameFont = cellFont;
        smallFont = cellSmallFont;
        textBrush = cellTextBrush;
        subBrush = cellTextSubBrush;
        icon = RES->tintedScaledImage("ICON_VIDEO", 0xFF9BA5B0);
    }
    int sectionCount() override { return sections; }
    int itemCount(int) override { return kRows / sections - 1; }
    void renderSectionHeader(Cell& cell) override
    {
        UIGr gr(&cell.bitmap);
        gr.fillRect(
            RES->color("SUBDLG_TABLE_SUBTITLE_BG"), QRectF(0, 0, cell.bitmap.width(), cell.bitmap.height()));
        gr.drawText(L"Site " + std::to_wstring(cell.section + 1), 10, 0, 400, cell.bitmap.height(),
            kAlignStart, kAlignCenter, nameFont, textBrush);
    }
    void renderItem(Cell& cell) override
    {
        ++renders;
        UIGr gr(&cell.bitmap);
        const float h = static_cast<float>(cell.bitmap.height());
        gr.fillRect(cell.item % 2 ? cellBackDarkBrush : cellBackBrush, QRectF(0, 0, cell.bitmap.width(), h));
        gr.fillEllipse(cell.item % 7 ? 0xFF3EC05Au : 0xFFE04040u, QRectF(12, h / 2 - 5, 10, 10));
        gr.drawImageCentered(icon, 410, h / 2);
        gr.drawText(L"Camera " + std::to_wstring(cell.section * (kRows / sections - 1) + cell.item + 1), 32,
            0, 400, h, kAlignStart, kAlignCenter, nameFont, textBrush);
        gr.drawText(L"192.168." + std::to_wstring(cell.section % 256) + L"." + std::to_wstring(cell.item),
            440, 0, 300, h, kAlignStart, kAlignCenter, smallFont, subBrush);
    }

    const QFont* nameFont;
    const QFont* smallFont;
    const QBrush* textBrush;
    const QBrush* subBrush;
    const QImage* icon;
    long long renders = 0;
    int sections = 1000;
};

struct Run {
    double msPerFrame;
    long long renders;
    QImage middle; // the picture halfway through, and at the end
    QImage last;
};

// Pixels of the two pictures whose colour differs by more than 24 levels in a channel (text
// drawn into a row bitmap and straight onto the surface may differ by antialiasing only).
long long differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return static_cast<long long>(std::max(a.width() * a.height(), b.width() * b.height()));
    long long differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            differing += std::abs(qRed(p[x]) - qRed(q[x])) > 24 || std::abs(qGreen(p[x]) - qGreen(q[x])) > 24
                || std::abs(qBlue(p[x]) - qBlue(q[x])) > 24;
    }
    return differing;
}

// Scrolls from the top by `step` pixels per frame; cached or with every visible row rendered anew.
Run scroll(BenchTable& table, QImage& surface, int frames, int step, bool cached)
{
    table.scrollOffset = 0;
    table.markAllDirtyAndRefresh();
    table.renders = 0;
    const UIRect client { 0, 0, table.width(), table.height() };
    const double start = processCpuSeconds();
    QImage middle;
    double copying = 0.0;
    for (int f = 0; f < frames; ++f) {
        table.scrollOffset += step;
        table.clampScroll();
        if (cached)
            table.refreshCells();
        else
            table.markAllDirtyAndRefresh();
        UIGr gr(&surface);
        table.draw(gr, client);
        if (f == frames / 2) {
            const double copyStart = processCpuSeconds();
            middle = surface.copy();
            copying += processCpuSeconds() - copyStart;
        }
    }
    return { (processCpuSeconds() - start - copying) * 1000.0 / frames, table.renders, middle, surface.copy() };
}

} // namespace

int main(int argc, char** argv)
{
    pinToOneCore();
    const std::filesystem::path resources = bench::useOffscreenResources();
    QApplication app(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1500;
    const int step = argc > 2 ? std::max(1, std::atoi(argv[2])) : 23;

    CFLanguage::instance().load("zyn", L"en");
    startTheme(1.0f, resources.wstring() + L"/");

    QWidget parent;
    parent.resize(1920, 1080);
    BenchTable table;
    table.sections = argc > 3 ? std::clamp(std::atoi(argv[3]), 1, kRows / 2) : 1000;
    table.createAt(&parent, 1, UIConstraint::fixed(0), UIConstraint::fixed(0), UIConstraint::fixed(1920),
        UIConstraint::fixed(1080));
    table.reloadData();
    table.recalcLayout();
    // As while the user scrolls: the thin scrollbar shows.
    table.bar.wheelScrollbar = true;
    // The widget's kept back buffer has this format (UIMemDCEx).
    QImage surface(1920, 1080, QImage::Format_ARGB32_Premultiplied);

    // One warm-up pass fills the font and glyph caches for both.
    scroll(table, surface, 50, step, true);
    scroll(table, surface, 50, step, false);
    const Run cached = scroll(table, surface, frames, step, true);
    const Run uncached = scroll(table, surface, frames, step, false);

    std::printf("sectioned table, %d rows, 1920 x 1080, %d frames of %d px\n",
        static_cast<int>(table.flatRows.size()), frames, step);
    std::printf("  cached rows (refresh + paint): %.3f ms/frame, %lld rows rendered\n", cached.msPerFrame,
        cached.renders);
    std::printf("  every visible row rendered:    %.3f ms/frame, %lld rows rendered\n", uncached.msPerFrame,
        uncached.renders);
    // Both paths must show the same rows: a cache that drew stale or no rows would be cheap.
    const long long differing
        = std::max(differingPixels(cached.middle, uncached.middle), differingPixels(cached.last, uncached.last));
    const double ratio = uncached.msPerFrame / cached.msPerFrame;
    const bool met = ratio >= 3.0 && cached.msPerFrame < 2.0 && differing <= 64 && uncached.renders > 0;
    std::printf("  ratio: %.2fx cheaper (goal >= 3x); cached under 2 ms: %s; pixels differing between the two "
                "paths' pictures (halfway and at the end): %lld (goal at most 64): %s\n",
        ratio, cached.msPerFrame < 2.0 ? "yes" : "no", differing, met ? "met" : "not met");
    return met ? 0 : 1;
}
