/*
 * Describes the theme's pictures as drawing functions instead of pixels: imageSheets() gathers one
 * list of ImageSpec per cell size, and painting happens later, when a spec's draw is called with
 * an IconPainter and a cell index. Coordinates are in a 16 x 16 grid whatever the cell size, so
 * one glyph helper can serve a small icon and a large video button alike. The closures outlive the
 * functions that build them, so they hold what they need, such as palette colours or tile lists,
 * by value. Within a picture the calls layer in order: colour and stroke are set before the shapes
 * that use them, and holes are erased after the fill they cut.
 */
#include "ThemeImages.h"

#include "IconPainter.h"

#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace themegen {
namespace {

using P = IconPainter;

// --- Glyphs shared by several pictures, on the 16-unit grid ---

void play(P& p)
{
    p.polygon({{5, 3}, {13, 8}, {5, 13}});
}

void pause(P& p)
{
    p.rect(4, 3, 2.6, 10, true, 0.6);
    p.rect(9.4, 3, 2.6, 10, true, 0.6);
}

void stepForward(P& p)
{
    p.polygon({{3.5, 3.5}, {10, 8}, {3.5, 12.5}});
    p.rect(11, 3.5, 2, 9, true, 0.5);
}

// The mirror image of stepForward about x = 8. Points go from x to 16 - x, but a rectangle is
// given by its left edge, so the bar at 11 with width 2 moves to 16 - 11 - 2 = 3.
void stepBack(P& p)
{
    p.polygon({{12.5, 3.5}, {6, 8}, {12.5, 12.5}});
    p.rect(3, 3.5, 2, 9, true, 0.5);
}

void speaker(P& p)
{
    p.polygon({{2, 6}, {5, 6}, {9, 2.5}, {9, 13.5}, {5, 10}, {2, 10}});
}

// Both arcs are centred on (9, 8), the middle of the speaker's open side, so the waves seem to
// leave it. Each starts at minus half its span (-45 of 90, -50 of 100), which keeps them
// symmetrical about the horizontal axis.
void speakerWaves(P& p)
{
    speaker(p);
    p.arc(9, 8, 3, -45, 90);
    p.arc(9, 8, 5.5, -50, 100);
}

// Walks once round the centre in 32 steps of 11.25 degrees, four per tooth, switching between the
// two radii. The outline is filled first and the axle hole is taken out afterwards; in the other
// order the fill would cover the hole.
void gear(P& p)
{
    QPainterPath shape;
    const int teeth = 8;
    const double outer = 7.0, inner = 5.2;
    for (int i = 0; i < teeth * 4; ++i) {
        double a = (i / (teeth * 4.0)) * 2 * std::numbers::pi;
        // Each tooth: two points on the outer circle, two on the inner one.
        double r = (i % 4 == 0 || i % 4 == 1) ? outer : inner;
        // Half a step (pi / 32, or 5.625 degrees) is added to each angle. The first tooth then has
        // its outer points at 5.625 and 16.875 degrees and the next two points, at 28.125 and
        // 39.375, lie on the inner circle.
        QPointF pt(8 + r * std::cos(a + std::numbers::pi / (teeth * 4.0)), 8 + r * std::sin(a + std::numbers::pi / (teeth * 4.0)));
        if (i == 0)
            shape.moveTo(pt);
        else
            shape.lineTo(pt);
    }
    shape.closeSubpath();
    p.path(shape, true);
    QPainterPath hole;
    hole.addEllipse(QPointF(8, 8), 2.3, 2.3);
    p.erase(hole);
}

// A quadratic curve reaches only halfway to its control point, so the lids peak at y = 4.75 and
// 11.25, not at 1.5 and 14.5. The pupil spans 5.7 to 10.3 and so stays clear of both; a larger
// radius soon touches them.
void eye(P& p)
{
    QPainterPath lid;
    lid.moveTo(1.5, 8);
    lid.quadTo(8, 1.5, 14.5, 8);
    lid.quadTo(8, 14.5, 1.5, 8);
    p.path(lid, false);
    p.circle(8, 8, 2.3, true);
}

void camera(P& p)
{
    p.rect(1.5, 4.5, 9, 7, false, 1.5);
    p.polygon({{10.5, 7}, {14.5, 4.8}, {14.5, 11.2}, {10.5, 9}}, true);
}

// The four arrowheads have their bases 3.5 units from the centre and the ring has radius 2.2,
// which leaves a gap of 1.3 units less half the stroke. Each arrowhead is the mirror image of the
// one opposite, so change them in pairs.
void ptzArrows(P& p)
{
    p.polygon({{8, 1.5}, {10.5, 4.5}, {5.5, 4.5}});
    p.polygon({{8, 14.5}, {10.5, 11.5}, {5.5, 11.5}});
    p.polygon({{1.5, 8}, {4.5, 5.5}, {4.5, 10.5}});
    p.polygon({{14.5, 8}, {11.5, 5.5}, {11.5, 10.5}});
    p.circle(8, 8, 2.2, false);
}

// The two forms mirror each other about x = 8. The start angle 140 becomes 180 - 140 = 40 with the
// span negated, and the arrowhead's x values become 16 - x (9.8 to 6.2, 13 to 3, 9.4 to 6.6). The
// arc centre sits at y = 8.5, half a unit low, to leave room for the head above.
void circularArrow(P& p, bool clockwise)
{
    if (clockwise) {
        p.arc(8, 8.5, 5, 140, -290);
        p.polygon({{9.8, 1.2}, {13, 3.8}, {9.4, 5.6}});
    } else {
        p.arc(8, 8.5, 5, 40, 290);
        p.polygon({{6.2, 1.2}, {3, 3.8}, {6.6, 5.6}});
    }
}

void exportBox(P& p)
{
    p.polyline({{6, 3}, {3, 3}, {3, 13}, {13, 13}, {13, 10}});
    p.line(7, 9, 13.5, 2.5);
    p.polyline({{9, 2.5}, {13.5, 2.5}, {13.5, 7}});
}

// Draws a framed letter for the ICON_LETTER pictures. The text is read as Latin-1, so a letter
// outside that set needs another conversion here.
void letterTile(P& p, const char* letter)
{
    p.setStroke(1.2);
    p.rect(1.5, 1.5, 13, 13, false, 2.5);
    p.text(QString::fromLatin1(letter), 8, 8, 7.5);
}

// --- 16-pixel icons ---

std::vector<ImageSpec> icons16(const Palette& palette)
{
    std::vector<ImageSpec> list = {
        {"ICON_PLAY", 1, [](P& p, int) { play(p); }},
        {"ICON_PAUSE", 1, [](P& p, int) { pause(p); }},
        {"ICON_STEP", 1, [](P& p, int) { stepForward(p); }},
        {"ICON_NEXT", 1, [](P& p, int) {
             // The first triangle's tip and the second one's base share x = 8, so the pair reads
             // as one double arrow without a gap.
             p.polygon({{2, 4}, {8, 8}, {2, 12}});
             p.polygon({{8, 4}, {14, 8}, {8, 12}});
         }},
        {"ICON_PREV", 1, [](P& p, int) {
             p.polygon({{14, 4}, {8, 8}, {14, 12}});
             p.polygon({{8, 4}, {2, 8}, {8, 12}});
         }},
        {"ICON_FIRST", 1, [](P& p, int) {
             p.rect(2.5, 3.5, 2, 9, true, 0.5);
             p.polygon({{9, 3.5}, {5, 8}, {9, 12.5}});
             p.polygon({{14, 3.5}, {10, 8}, {14, 12.5}});
         }},
        {"ICON_LAST", 1, [](P& p, int) {
             p.rect(11.5, 3.5, 2, 9, true, 0.5);
             p.polygon({{7, 3.5}, {11, 8}, {7, 12.5}});
             p.polygon({{2, 3.5}, {6, 8}, {2, 12.5}});
         }},
        {"ICON_BACK", 1, [](P& p, int) { circularArrow(p, false); }},
        {"ICON_BACK_1", 1, [](P& p, int) {
             // The dots inside the arrow tell the variants apart: none for ICON_BACK, one here,
             // two in ICON_BACK_2. They sit at y = 8.5 because that is the centre of
             // circularArrow's arc, not the middle of the grid.
             circularArrow(p, false);
             p.circle(8, 8.5, 1.3, true);
         }},
        {"ICON_BACK_2", 1, [](P& p, int) {
             circularArrow(p, false);
             p.circle(6.3, 8.5, 1.1, true);
             p.circle(9.7, 8.5, 1.1, true);
         }},
        {"ICON_SLOW", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.polygon({{6, 3.5}, {13.5, 8}, {6, 12.5}}, false);
             p.line(1.5, 6, 3.5, 6);
             p.line(1.5, 10, 3.5, 10);
         }},
        {"ICON_PLUS", 1, [](P& p, int) {
             p.setStroke(1.8);
             p.line(8, 3, 8, 13);
             p.line(3, 8, 13, 8);
         }},
        {"ICON_MINUS", 1, [](P& p, int) {
             p.setStroke(1.8);
             p.line(3, 8, 13, 8);
         }},
        {"ICON_OK", 1, [](P& p, int) {
             p.setStroke(1.9);
             p.polyline({{3, 8.5}, {6.5, 12}, {13, 4.5}});
         }},
        {"ICON_WIN_CLOSE", 1, [](P& p, int) {
             p.setStroke(1.6);
             p.line(4, 4, 12, 12);
             p.line(12, 4, 4, 12);
         }},
        {"ICON_WIN_MIN", 1, [](P& p, int) {
             p.setStroke(1.6);
             p.line(4, 11.5, 12, 11.5);
         }},
        {"ICON_MIN_MAX", 1, [](P& p, int) {
             p.setStroke(1.4);
             p.rect(3.5, 3.5, 9, 9, false, 1);
         }},
        {"ICON_MIN_ZOOM", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.rect(3, 6, 7, 7, false, 1);
             // The rear window is an open line that stops where the front one begins, at (6, 6)
             // and (10, 10). A full rectangle would show through the front window, which is only
             // an outline.
             p.polyline({{6, 6}, {6, 3}, {13, 3}, {13, 10}, {10, 10}});
         }},
        {"ICON_ARROW_UP", 1, [](P& p, int) {
             p.setStroke(1.8);
             p.polyline({{3.5, 10.5}, {8, 6}, {12.5, 10.5}});
         }},
        {"ICON_ARROW_DOWN", 1, [](P& p, int) {
             p.setStroke(1.8);
             p.polyline({{3.5, 5.5}, {8, 10}, {12.5, 5.5}});
         }},
        {"ICON_SETUP", 1, [](P& p, int) { gear(p); }},
        {"ICON_EXIT", 1, [](P& p, int) {
             p.setStroke(1.4);
             p.polyline({{9, 3}, {3, 3}, {3, 13}, {9, 13}});
             p.line(6.5, 8, 14, 8);
             p.polyline({{11, 5}, {14, 8}, {11, 11}});
         }},
        {"ICON_EVENT", 1, [](P& p, int) {
             QPainterPath bell;
             bell.moveTo(3, 12);
             bell.lineTo(4.5, 10);
             bell.lineTo(4.5, 7);
             // The dome's control points are at y = 2.5, but a cubic with both of them at the same
             // height covers only three quarters of the way there, so the top lies at 7 - 0.75 *
             // 4.5 = 3.625.
             bell.cubicTo(4.5, 2.5, 11.5, 2.5, 11.5, 7);
             bell.lineTo(11.5, 10);
             bell.lineTo(13, 12);
             bell.closeSubpath();
             p.path(bell, true);
             p.circle(8, 13.5, 1.4, true);
         }},
        {"ICON_ALERT", 1, [](P& p, int) {
             p.setStroke(1.4);
             p.polygon({{8, 2}, {14.5, 13.5}, {1.5, 13.5}}, false);
             // The outline and the mark use different strokes, so the width is changed between
             // them; moving the line above this call would thin it to 1.4.
             p.setStroke(1.6);
             p.line(8, 6.5, 8, 9.5);
             p.circle(8, 11.6, 0.6, true);
         }},
        {"ICON_INFO", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.circle(8, 8, 6.2);
             p.setStroke(1.7);
             p.line(8, 7.3, 8, 11.5);
             p.circle(8, 4.9, 0.6, true);
         }},
        {"ICON_HELP", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.circle(8, 8, 6.2);
             p.text(QStringLiteral("?"), 8, 7.9, 7);
         }},
        {"ICON_MAGNIFIER", 1, [](P& p, int) {
             p.setStroke(1.6);
             p.circle(6.8, 6.8, 4.3);
             p.setStroke(2.2);
             p.line(10, 10, 13.8, 13.8);
         }},
        {"ICON_FILTER", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.polygon({{2, 3}, {14, 3}, {9.3, 8.5}, {9.3, 13.5}, {6.7, 12}, {6.7, 8.5}}, false);
         }},
        {"ICON_CALENDAR", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.rect(2, 3.5, 12, 10.5, false, 1.5);
             // A solid band over the top of the outlined page forms the header. The day cells
             // below begin at y = 8.3, clear of the band's lower edge at 6.5.
             p.rect(2, 3.5, 12, 3, true, 1);
             p.line(5, 2, 5, 4.5);
             p.line(11, 2, 11, 4.5);
             for (int r = 0; r < 2; ++r)
                 for (int c = 0; c < 3; ++c)
                     p.rect(4.2 + c * 2.8, 8.3 + r * 2.6, 1.6, 1.5, true);
         }},
        {"ICON_BOOKMARK", 1, [](P& p, int) { p.polygon({{4, 2}, {12, 2}, {12, 14}, {8, 10.5}, {4, 14}}); }},
        {"ICON_DISKETTE", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.polygon({{2.5, 2.5}, {11, 2.5}, {13.5, 5}, {13.5, 13.5}, {2.5, 13.5}}, false);
             p.rect(5, 2.5, 5.5, 3.5, true);
             p.rect(4.5, 9, 7, 4.5, false);
         }},
        {"ICON_DRAG", 1, [](P& p, int) {
             for (int r = 0; r < 3; ++r)
                 for (int c = 0; c < 2; ++c)
                     p.circle(6 + c * 4, 4 + r * 4, 1.2, true);
         }},
        {"ICON_DRAG_THUMB", 1, [](P& p, int) { p.polygon({{3.5, 2.5}, {12.5, 2.5}, {12.5, 9}, {8, 13.5}, {3.5, 9}}); }},
        {"ICON_EDIT", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.polygon({{10.5, 2.5}, {13.5, 5.5}, {6, 13}, {2.5, 13.5}, {3, 10}}, false);
             p.line(9, 4, 12, 7);
         }},
        {"ICON_EMAP", 1, [](P& p, int) {
             QPainterPath pin;
             pin.moveTo(8, 14.5);
             pin.cubicTo(4, 10, 3, 8, 3, 6.3);
             pin.cubicTo(3, 0.5, 13, 0.5, 13, 6.3);
             pin.cubicTo(13, 8, 12, 10, 8, 14.5);
             p.path(pin, true);
             QPainterPath hole;
             hole.addEllipse(QPointF(8, 6.2), 2, 2);
             // The hole comes last for the same reason as in gear(): filling the pin afterwards
             // would close it.
             p.erase(hole);
         }},
        {"ICON_FOLDER_OPEN", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.polyline({{2, 12.5}, {2, 3}, {6, 3}, {7.5, 4.5}, {12.5, 4.5}, {12.5, 6.5}});
             p.polygon({{2, 12.5}, {4.5, 6.5}, {14.5, 6.5}, {12, 12.5}}, false);
         }},
        {"ICON_GRAPH_LINE", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.polyline({{2, 2}, {2, 14}, {14, 14}});
             p.setStroke(1.5);
             p.polyline({{4, 11}, {7, 6.5}, {9.5, 9}, {13.5, 3.5}});
         }},
        {"ICON_IMAGE", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.rect(1.5, 3, 13, 10, false, 1.2);
             p.polygon({{3, 12}, {6.5, 7.5}, {9, 10}, {10.5, 8.5}, {13, 12}});
             p.circle(11, 5.8, 1.2, true);
         }},
        {"ICON_LAMP_CONNECTED", 1, [palette](P& p, int) {
             // The lamps set their own colour from the palette, since the colour carries the
             // meaning. The palette is captured by value because this closure runs after icons16()
             // has returned; a reference would dangle.
             p.setColor(palette.connected);
             p.circle(8, 8, 4.5, true);
         }},
        {"ICON_LAMP_RECORDING", 1, [palette](P& p, int) {
             p.setColor(palette.recording);
             p.circle(8, 8, 4.5, true);
         }},
        {"ICON_LAMP_PLACEHOLDER", 1, [palette](P& p, int) {
             p.setColor(palette.idle);
             p.setStroke(1.3);
             // A ring where the other two lamps are filled discs, so this state differs in shape
             // as well as in colour.
             p.circle(8, 8, 4);
         }},
        {"ICON_LEAK", 1, [](P& p, int) {
             QPainterPath drop;
             drop.moveTo(8, 1.5);
             // The first control point equals the start point, so the curve leaves the tip
             // straight towards the second one and the drop stays pointed. The last curve ends the
             // same way. The bottom curve has its controls at y = 16 but reaches only 10 + 0.75 *
             // 6 = 14.5.
             drop.cubicTo(8, 1.5, 3, 7.5, 3, 10);
             drop.cubicTo(3, 16, 13, 16, 13, 10);
             drop.cubicTo(13, 7.5, 8, 1.5, 8, 1.5);
             p.path(drop, true);
         }},
        {"ICON_LETTER_A", 1, [](P& p, int) { letterTile(p, "A"); }},
        {"ICON_LETTER_B", 1, [](P& p, int) { letterTile(p, "B"); }},
        {"ICON_LETTER_E", 1, [](P& p, int) { letterTile(p, "E"); }},
        {"ICON_LETTER_S", 1, [](P& p, int) { letterTile(p, "S"); }},
        {"ICON_LIST_PLAIN", 1, [](P& p, int) {
             for (int i = 0; i < 4; ++i) {
                 p.circle(3, 3.5 + i * 3, 1, true);
                 p.line(6, 3.5 + i * 3, 14, 3.5 + i * 3);
             }
         }},
        {"ICON_LIST_GROUPED", 1, [](P& p, int) {
             p.rect(1.5, 2, 4, 3, true, 0.6);
             p.line(7.5, 3.5, 14.5, 3.5);
             p.setStroke(1.2);
             p.polyline({{3.5, 5}, {3.5, 12.5}, {6, 12.5}});
             p.line(3.5, 8.5, 6, 8.5);
             // The stroke is widened again for the item lines; without this they would keep the
             // 1.2 of the tree branches.
             p.setStroke(1.5);
             p.line(8, 8.5, 14.5, 8.5);
             p.line(8, 12.5, 14.5, 12.5);
         }},
        {"ICON_MOUSE_POINTER", 1, [](P& p, int) {
             p.polygon({{4, 1.5}, {4, 13}, {6.8, 10.3}, {9, 14.5}, {10.8, 13.6}, {8.6, 9.5}, {12.5, 9.5}});
         }},
        {"ICON_PREVIEW", 1, [](P& p, int) { eye(p); }},
        // The shape editor's tools.
        {"SHAPE_CLIPART", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.rect(2, 3, 12, 10, false, 1);
             p.polygon({{3.5, 11.5}, {7, 7}, {9.5, 9.5}, {11, 8}, {12.5, 11.5}});
             p.circle(11, 5.8, 1.1, true);
         }},
        {"SHAPE_TEXTBOX", 1, [](P& p, int) {
             p.setStroke(1.2);
             p.rect(1.5, 2.5, 13, 11, false, 1);
             p.text(QStringLiteral("T"), 8, 8, 9);
         }},
        {"SHAPE_ARROW", 1, [](P& p, int) {
             p.setStroke(1.8);
             p.line(2.5, 13.5, 11, 5);
             p.polygon({{14, 2}, {12.8, 8.6}, {7.4, 3.2}});
         }},
        {"SHAPE_RECTANGLE", 1, [](P& p, int) {
             p.setStroke(1.5);
             p.rect(2, 3.5, 12, 9);
         }},
        {"SHAPE_OVAL", 1, [](P& p, int) {
             p.setStroke(1.5);
             QPainterPath oval;
             oval.addEllipse(QRectF(1.5, 3.5, 13, 9));
             p.path(oval, false);
         }},
        {"SHAPE_POLYGON", 1, [](P& p, int) {
             p.setStroke(1.4);
             p.polygon({{8, 1.8}, {14.2, 6.3}, {11.8, 13.6}, {4.2, 13.6}, {1.8, 6.3}}, false);
         }},
        {"ICON_PTZ", 1, [](P& p, int) { ptzArrows(p); }},
        {"ICON_RADIO", 2, [](P& p, int cell) {
             p.setStroke(1.3);
             p.circle(8, 8, 5.5);
             // Cell 0 is the empty ring and cell 1 adds the dot. The ring is drawn for both, so
             // the two states line up exactly when one replaces the other; the checkbox below
             // works the same way.
             if (cell == 1)
                 p.circle(8, 8, 2.6, true);
         }},
        {"ICON_CHECKBOX", 2, [](P& p, int cell) {
             p.setStroke(1.3);
             p.rect(2.5, 2.5, 11, 11, false, 2);
             if (cell == 1) {
                 p.setStroke(1.8);
                 p.polyline({{5, 8.2}, {7.2, 10.5}, {11.2, 5.5}});
             }
         }},
        {"ICON_SERVER", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.rect(2.5, 2.5, 11, 4.5, false, 1);
             p.rect(2.5, 9, 11, 4.5, false, 1);
             p.circle(5, 4.75, 0.8, true);
             p.circle(5, 11.25, 0.8, true);
             p.line(8, 4.75, 11, 4.75);
             p.line(8, 11.25, 11, 11.25);
         }},
        {"ICON_SWITCH", 1, [](P& p, int) {
             p.setStroke(1.4);
             // The picture looks the same after half a turn: the arcs start 180 degrees apart, and
             // each arrowhead point (x, y) has a partner at (16 - x, 16 - y), such as (1.5, 6.2)
             // and (14.5, 9.8). Change both halves together.
             p.arc(8, 8, 5, 20, 150);
             p.arc(8, 8, 5, 200, 150);
             p.polygon({{1.5, 6.2}, {3.1, 9.6}, {5.6, 6.7}});
             p.polygon({{14.5, 9.8}, {12.9, 6.4}, {10.4, 9.3}});
         }},
        {"ICON_TABLEVIEWCELL_FULL", 1, [](P& p, int) {
             p.setStroke(1.2);
             p.rect(2, 2.5, 12, 11, false, 1);
             p.rect(3.5, 4, 9, 3.5, true, 0.5);
             p.rect(3.5, 8.5, 9, 3.5, true, 0.5);
         }},
        {"ICON_TABLEVIEWCELL_THIN", 1, [](P& p, int) {
             p.setStroke(1.2);
             p.rect(2, 2.5, 12, 11, false, 1);
             for (int i = 0; i < 4; ++i)
                 p.rect(3.5, 4 + i * 2.25, 9, 1.2, true);
         }},
        {"ICON_THERMOMETER", 1, [](P& p, int) {
             p.setStroke(1.3);
             QPainterPath tube;
             tube.moveTo(6.5, 9.6);
             tube.lineTo(6.5, 3);
             // In QPainterPath a negative sweep runs clockwise, so this goes from the left wall
             // over the top to the right wall. A positive sweep would bend the cap down into the
             // tube.
             tube.arcTo(QRectF(6.5, 1.5, 3, 3), 180, -180);
             tube.lineTo(9.5, 9.6);
             // The bulb is a circle of radius 3.2 about (8, 12). Starting at 62 degrees puts the
             // arc at x = 9.5, under the right wall, and sweeping -304 ends at 118 degrees, x =
             // 6.5, under the left one. The 56 degrees left out are the opening to the tube, so
             // the path must stay unclosed.
             tube.arcTo(QRectF(4.8, 8.8, 6.4, 6.4), 62, -304);
             p.path(tube, false);
             p.circle(8, 12, 1.7, true);
             p.line(8, 6, 8, 11);
         }},
        {"ICON_TRASHCAN", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.line(2.5, 4, 13.5, 4);
             p.polyline({{6, 4}, {6, 2.3}, {10, 2.3}, {10, 4}});
             p.polygon({{3.8, 4}, {12.2, 4}, {11.3, 14}, {4.7, 14}}, false);
             p.line(6.6, 6.5, 6.8, 11.5);
             p.line(9.4, 6.5, 9.2, 11.5);
         }},
        {"ICON_VIDEO", 1, [](P& p, int) { camera(p); }},
        {"ICON_VOLUME", 1, [](P& p, int) { speakerWaves(p); }},
        {"IMG_ASPECT_RATIO", 1, [](P& p, int) {
             p.setStroke(1.3);
             p.rect(1.5, 3.5, 13, 9, false, 1);
             p.polyline({{4, 8}, {4, 6}, {6, 6}});
             p.polyline({{12, 8}, {12, 10}, {10, 10}});
         }},
    };
    return list;
}

// Same shapes as ICON_MOTION_BIG but with a stroke of 1.8 units instead of 1.5. On a 12-pixel cell
// a unit is only 0.75 pixels, so the lines come to 1.35 pixels; at 1.5 units they would be barely
// more than one.
std::vector<ImageSpec> motionSmall()
{
    return {{"ICON_MOTION_SMALL", 1, [](P& p, int) {
                 p.circle(10.5, 8, 3.8, true);
                 p.setStroke(1.8);
                 p.line(1.5, 5, 5, 5);
                 p.line(1, 8, 5, 8);
                 p.line(1.5, 11, 5, 11);
             }}};
}

std::vector<ImageSpec> icons24()
{
    return {
        {"ICON_MOTION_BIG", 1, [](P& p, int) {
             p.circle(10.5, 8, 3.8, true);
             p.setStroke(1.5);
             p.line(1.5, 5, 5, 5);
             p.line(1, 8, 5, 8);
             p.line(1.5, 11, 5, 11);
         }},
        {"IMG_MAINBUTTON_LIVE", 1, [](P& p, int) {
             camera(p);
             p.circle(6, 8, 1.5, true);
         }},
        {"IMG_MAINBUTTON_VIDEO", 1, [](P& p, int) {
             p.setStroke(1.2);
             p.rect(1.5, 3, 13, 10, false, 1.5);
             for (int i = 0; i < 4; ++i) {
                 // Four holes along each edge of the film, 3.3 units apart. The last one ends at
                 // 2.8 + 9.9 + 1.5 = 14.2, just inside the frame's right edge at 14.5.
                 p.rect(2.8 + i * 3.3, 3.9, 1.5, 1.1, true);
                 p.rect(2.8 + i * 3.3, 11, 1.5, 1.1, true);
             }
             p.polygon({{6.6, 6}, {10.4, 8}, {6.6, 10}});
         }},
    };
}

// Two chain links: joined for a connection, pulled apart with a break between them when off.
void chainLinks(P& p, double apart)
{
    p.setStroke(1.7);
    for (int side = 0; side < 2; ++side) {
        // Both centres lie on the rising diagonal (c, 16 - c). With apart = 0 they are about 6.8
        // units from each other, less than the link length of 8.4, so the links overlap. With 1.2
        // the distance is about 10.2, which leaves a gap of about 1.8.
        double c = side == 0 ? 5.6 - apart : 10.4 + apart;
        QPainterPath link;
        link.addRoundedRect(QRectF(-4.2, -2.3, 8.4, 4.6), 2.3, 2.3);
        QTransform t;
        // QTransform applies the later call to the points first: the link is turned about its own
        // centre, which is why its rectangle is centred on the origin, and then moved into place.
        // Swapping the two calls would swing the links round the grid's corner.
        t.translate(c, 16 - c);
        t.rotate(-45);
        p.path(t.map(link), false);
    }
    if (apart > 0) {
        p.setStroke(1.3);
        p.line(6.3, 4.2, 7.2, 5.9);
        p.line(9.8, 10.1, 11.7, 10.9);
    }
}

std::vector<ImageSpec> icons20()
{
    return {
        {"IMG_CONNECTION_ON", 1, [](P& p, int) { chainLinks(p, 0); }},
        {"IMG_CONNECTION_OFF", 1, [](P& p, int) { chainLinks(p, 1.2); }},
    };
}

// Layout pictures: the tiles of each layout code as small filled cells with gaps.
std::vector<ImageSpec> layoutIcons()
{
    // Position and size as fractions of the whole page, from 0 to 1, so the same tile list does
    // not depend on the cell size or margin. draw() multiplies them by n to get back to grid
    // steps.
    struct Tile {
        double x, y, w, h;
    };
    auto grid = [](int n) {
        std::vector<Tile> t;
        for (int r = 0; r < n; ++r)
            for (int c = 0; c < n; ++c)
                t.push_back({c / double(n), r / double(n), 1.0 / n, 1.0 / n});
        return t;
    };
    auto featured = [](int n) {
        // One big tile of (n-1)/n and a border of 1/n tiles right and below.
        std::vector<Tile> t{{0, 0, (n - 1) / double(n), (n - 1) / double(n)}};
        // The right column stops one tile short because the bottom row, which runs the full width,
        // supplies the corner. That makes 1 + (n - 1) + n = 2n tiles: 6 for n = 3, 12 for n = 6.
        for (int r = 0; r < n - 1; ++r)
            t.push_back({(n - 1) / double(n), r / double(n), 1.0 / n, 1.0 / n});
        for (int c = 0; c < n; ++c)
            t.push_back({c / double(n), (n - 1) / double(n), 1.0 / n, 1.0 / n});
        return t;
    };
    // Pixel-aligned tiles with whole-pixel gaps, so that even the 6 x 6 grid stays crisp.
    auto draw = [](P& p, const std::vector<Tile>& tiles, int n) {
        QPainter& painter = p.painter();
        painter.save();
        // The clip rectangle is reported in the painter's logical coordinates, so the transform
        // must be reset before it is read below to get the cell in device pixels. This relies on
        // the painter being clipped to the current cell.
        painter.resetTransform();
        painter.setRenderHint(QPainter::Antialiasing, false);
        QRect cell = painter.clipBoundingRect().toAlignedRect();
        const int margin = 2, gap = n <= 4 ? 2 : 1;
        // Each tile gives up one gap at its right and bottom, the last one too, so a gap is added
        // to the space being divided and the far margin stays at 2. For 28 pixels and n = 3 the
        // step is 26 / 3, the edges round to 0, 9, 17 and 26, and the tiles are 7, 6 and 7 pixels
        // wide.
        const double step = (cell.width() - 2 * margin + gap) / double(n);
        auto edge = [&](double units) { return static_cast<int>(std::lround(units * step)); };
        for (const Tile& t : tiles) {
            int x0 = cell.x() + margin + edge(t.x * n), y0 = cell.y() + margin + edge(t.y * n);
            // Neighbouring tiles round the same shared edge and the gap is subtracted afterwards,
            // so gaps stay equal and rounding shows only in tile sizes. Rounding each width
            // separately would let the errors add up.
            int x1 = cell.x() + margin + edge((t.x + t.w) * n) - gap, y1 = cell.y() + margin + edge((t.y + t.h) * n) - gap;
            // A QRect built from two points includes its bottom-right point, hence the - 1 on the
            // exclusive ends x1 and y1.
            painter.fillRect(QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)), Qt::white);
        }
        // Brings back the 16-unit transform and antialiasing, which IMG_SS_SWITCH needs for the
        // shapes it draws after the tiles.
        painter.restore();
    };
    // ImageSpec::name is a bare pointer, so names have to be literals or otherwise outlive the
    // list; a string built in the loop would not.
    static const char* const kNames[] = {"IMG_SS_1", "IMG_SS_2", "IMG_SS_3", "IMG_SS_4", "IMG_SS_5",
                                         "IMG_SS_6", "IMG_SS_7", "IMG_SS_8", "IMG_SS_9", "IMG_SS_10"};
    std::vector<ImageSpec> list;
    for (int code = 1; code <= 10; ++code) {
        // Codes 1 to 6 are even grids of that many tiles per side. Codes 7 to 10 are the layouts
        // with one big tile, on grids of 3 to 6, so code 7 gives n = 3.
        int n = code <= 6 ? code : code - 4;
        std::vector<Tile> tiles = code <= 6 ? grid(n) : featured(n);
        list.push_back({kNames[code - 1], 1, [tiles, draw, n](P& p, int) { draw(p, tiles, n); }});
    }
    list.push_back({"IMG_SS_SWITCH", 1, [draw](P& p, int) {
                        // A dimmed 2 x 2 page with a play mark: the layout pages turn by themselves.
                        p.painter().setOpacity(0.45);
                        draw(p, {{0, 0, 0.5, 0.5}, {0.5, 0, 0.5, 0.5}, {0, 0.5, 0.5, 0.5}, {0.5, 0.5, 0.5, 0.5}}, 2);
                        // draw() restores the painter to the state it was called in, including the
                        // 0.45 opacity, so full opacity has to be set again before the play mark.
                        p.painter().setOpacity(1.0);
                        QPainterPath disc;
                        disc.addEllipse(QPointF(8, 8), 5.2, 5.2);
                        // Clears a disc of radius 5.2 out of the dimmed tiles so the mark does not
                        // run into them.
                        p.erase(disc);
                        p.polygon({{6, 4.6}, {11.4, 8}, {6, 11.4}});
                    }});
    return list;
}

// Buttons laid over the video: a glyph on a dark translucent disc; the "_ON" forms on the accent.
std::vector<ImageSpec> videoButtons(const Palette& palette)
{
    using Glyph = void (*)(P&);
    // The glyph is a plain function pointer, so the table can mix the shared helpers with lambdas,
    // as long as those capture nothing.
    struct Button {
        const char* name;
        bool on;
        Glyph glyph;
    };
    static const Button kButtons[] = {
        {"IMG_VIDEO_AUDIO", false, speakerWaves},
        {"IMG_VIDEO_AUDIO_ON", true, speakerWaves},
        {"IMG_VIDEO_AUDIO_MUTE_ON", true,
         [](P& p) {
             speaker(p);
             p.line(10.5, 5.5, 14.5, 10.5);
             p.line(14.5, 5.5, 10.5, 10.5);
         }},
        {"IMG_VIDEO_BACK", false, [](P& p) { circularArrow(p, false); }},
        {"IMG_VIDEO_BACK_ON", true, [](P& p) { circularArrow(p, false); }},
        {"IMG_VIDEO_CONFIG", false, gear},
        {"IMG_VIDEO_CONFIG_ON", true, gear},
        {"IMG_VIDEO_EXPORT", false, exportBox},
        {"IMG_VIDEO_EXPORT_ON", true, exportBox},
        {"IMG_VIDEO_FRAME_NEXT", false, stepForward},
        {"IMG_VIDEO_FRAME_NEXT_ON", true, stepForward},
        {"IMG_VIDEO_FRAME_PREV", false, stepBack},
        {"IMG_VIDEO_FRAME_PREV_ON", true, stepBack},
        {"IMG_VIDEO_PLAY", false, play},
        {"IMG_VIDEO_PLAY_ON", true, play},
        {"IMG_VIDEO_PREVIEW", false, eye},
        {"IMG_VIDEO_PREVIEW_ON", true, eye},
        {"IMG_VIDEO_PTZ", false, ptzArrows},
        {"IMG_VIDEO_PTZ_ON", true, ptzArrows},
    };
    std::vector<ImageSpec> list;
    for (const Button& b : kButtons) {
        list.push_back({b.name, 1, [b, palette](P& p, int) {
                            p.setColor(b.on ? palette.accent : palette.overlay);
                            p.circle(8, 8, 7.4, true);
                            p.setColor(QColor(255, 255, 255, 90));
                            p.setStroke(0.35);
                            p.circle(8, 8, 7.4, false);
                            // A second IconPainter on the same QPainter takes the middle half of
                            // the grid, from 4 to 12 each way. A glyph designed for the full 16
                            // units then fits inside the disc without coordinates of its own; the
                            // disc and its rim have to be drawn first.
                            IconPainter inner(p.painter(), 4, 4, 8, 8);
                            b.glyph(inner);
                        }});
    }
    return list;
}

// The large clock: a face of minute and hour ticks and three hands pointing up, tip at the top,
// the pivot four fifths down (the hand reaches a quarter of its length behind the centre).
std::vector<ImageSpec> clockFace()
{
    return {{"IMG_CLOCK_BACKGROUND", 1, [](P& p, int) {
                 p.setStroke(0.12);
                 p.circle(8, 8, 7.75);
                 for (int i = 0; i < 60; ++i) {
                     // Ticks are 6 degrees apart, starting at the right (three o'clock). Every
                     // fifth one is an hour tick, longer and thicker: 7.45 - 6.55 = 0.9 units
                     // against 0.4. All share the outer radius 7.45, inside the rim at 7.75.
                     double a = i * 6.0 * std::numbers::pi / 180.0;
                     bool hour = i % 5 == 0;
                     double r0 = hour ? 6.55 : 7.05;
                     p.setStroke(hour ? 0.32 : 0.12);
                     p.line(8 + r0 * std::cos(a), 8 + r0 * std::sin(a), 8 + 7.45 * std::cos(a), 8 + 7.45 * std::sin(a));
                 }
                 p.circle(8, 8, 0.35, true);
             }}};
}

// A unit is 1.25 pixels across but 6.25 down, so equal numbers do not give equal lengths: the
// second hand's 1.2 by 15.2 is 1.5 by 95 pixels. The pivot at four fifths is y = 12.8, and all
// three hands must extend past it and stay centred on x = 8 to turn without wobbling.
std::vector<ImageSpec> clockHands()
{
    // Drawn on a 20 x 100 cell: the 16-unit grid is stretched, so shapes stay simple.
    return {
        {"IMG_CLOCK_HAND_HOUR", 1, [](P& p, int) { p.polygon({{8, 5.6}, {10.2, 6.4}, {10.6, 13.4}, {5.4, 13.4}, {5.8, 6.4}}); }},
        {"IMG_CLOCK_HAND_MINUTE", 1, [](P& p, int) { p.polygon({{8, 0.6}, {9.3, 1.4}, {9.8, 13.4}, {6.2, 13.4}, {6.7, 1.4}}); }},
        {"IMG_CLOCK_HAND_SECOND", 1, [](P& p, int) {
             p.rect(7.4, 0.3, 1.2, 15.2, true);
             p.rect(6.4, 12.2, 3.2, 3.2, true, 1.6);
         }},
    };
}

} // namespace

// The cell size belongs to the sheet, so a picture needed at another size goes into another list.
// The result keeps no reference to the palette, and the caller may discard it afterwards.
std::vector<SheetSpec> imageSheets(const Palette& palette)
{
    return {
        {QStringLiteral("theme/icons-16.png"), 16, 16, icons16(palette)},
        {QStringLiteral("theme/icons-12.png"), 12, 12, motionSmall()},
        {QStringLiteral("theme/icons-20.png"), 20, 20, icons20()},
        {QStringLiteral("theme/icons-24.png"), 24, 24, icons24()},
        {QStringLiteral("theme/layouts-28.png"), 28, 28, layoutIcons()},
        {QStringLiteral("theme/video-buttons-48.png"), 48, 48, videoButtons(palette)},
        {QStringLiteral("theme/clock-face-200.png"), 200, 200, clockFace()},
        {QStringLiteral("theme/clock-hands-20x100.png"), 20, 100, clockHands()},
    };
}

} // namespace themegen
