/*
 * Supplies the program's icons by name, from the desktop's icon theme where it has a usable one
 * and otherwise from small vector drawings kept in a table. ThemeIcon wraps a name that has a
 * drawing in a lazy engine, and the first paint or measurement runs ResolveThemeIcon, which tries
 * the theme and falls back on DrawnIcon. The drawn engine then scales the 16-unit grid to the size
 * asked for, lets the table's function paint it, recolours or greys the result and keeps the
 * pixmap. The drawing helpers share nothing but the painter, whose pen and brush they leave
 * changed.
 */
#include "uThemeIcons.h"

#include <QFont>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

#include <cmath>
#include <functional>
#include <optional>

namespace {

// Every icon is drawn on a 16 by 16 grid that the painter scales to the size asked for, so the
// shapes stay sharp at 32 px and at 200 % scaling. Outlines sit on half units to hit whole pixels
// at 16 px.
using TDraw = void (*)(QPainter&);

struct TInk
{
    // Brush colour of a filled shape; line is its outline, and is also used alone as the stroke
    // colour of arrows and bars.
    QColor fill;
    QColor line;
};

const TInk kPaper{QColor(0xff, 0xff, 0xff), QColor(0x88, 0x8a, 0x85)};
const TInk kBlue{QColor(0x72, 0x9f, 0xcf), QColor(0x20, 0x4a, 0x87)};
const TInk kGreen{QColor(0x8a, 0xe2, 0x34), QColor(0x4e, 0x9a, 0x06)};
const TInk kRed{QColor(0xef, 0x29, 0x29), QColor(0xa4, 0x00, 0x00)};
const TInk kYellow{QColor(0xfc, 0xe9, 0x4f), QColor(0xc4, 0xa0, 0x00)};
const TInk kGrey{QColor(0xd3, 0xd7, 0xcf), QColor(0x55, 0x57, 0x53)};
// Fill and outline are equal, so a shape in this ink comes out as one solid block, half a pen
// width larger than its path.
const TInk kDark{QColor(0x2e, 0x34, 0x36), QColor(0x2e, 0x34, 0x36)};
const TInk kBrown{QColor(0xe9, 0xb9, 0x6e), QColor(0x8f, 0x59, 0x02)};
const TInk kOrange{QColor(0xfc, 0xaf, 0x3e), QColor(0xce, 0x5c, 0x00)};

// The pen straddles the path: with width 1 an edge at 1.5 covers 1 to 2, one whole pixel at 16 px.
// Pen and brush stay set afterwards, so code that draws on the painter directly must set its own
// first.
void Fill(QPainter& p, const QPainterPath& path, const TInk& ink, qreal width = 1.0)
{
    p.setPen(QPen(ink.line, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(ink.fill);
    p.drawPath(path);
}

void Line(QPainter& p, const QPainterPath& path, const QColor& color, qreal width = 1.0)
{
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    // Without this an open path would be filled with whatever brush the previous shape left, as if
    // its ends were joined.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

QPainterPath Box(qreal x, qreal y, qreal w, qreal h, qreal radius = 0)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(x, y, w, h), radius, radius);
    return path;
}

QPainterPath Segment(QPointF a, QPointF b)
{
    QPainterPath path(a);
    path.lineTo(b);
    return path;
}

// Open paths side by side (QPainterPath's own + unites areas, which open paths have none of).
QPainterPath Join(std::initializer_list<QPainterPath> aParts)
{
    // The parts stay separate subpaths, so two segments that share an end point meet with flat
    // ends and not with the pen's round join.
    QPainterPath path;
    for (const QPainterPath& part : aParts)
        path.addPath(part);
    return path;
}

QPainterPath Polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    // Adding a polygon does not close it; without this the outline would lack the edge from the
    // last point back to the first.
    path.closeSubpath();
    return path;
}

// The outline adds half a unit to the radius, so a disc of radius 3.5 at 12 reaches exactly 16,
// the edge of the grid.
void Disc(QPainter& p, QPointF centre, qreal radius, const TInk& ink)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    Fill(p, path, ink);
}

// A line or curve with a filled head at its end.
void Arrow(QPainter& p, const QPainterPath& path, const QColor& color, qreal width = 2.0)
{
    const QPointF tip = path.pointAtPercent(1.0);
    const qreal angle = qDegreesToRadians(path.angleAtPercent(1.0));
    // Path angles run counter-clockwise while y grows downwards, hence the minus. A segment going
    // straight down has angle 270, which gives the direction (0, 1).
    const QPointF dir(std::cos(angle), -std::sin(angle));
    const QPointF side(-dir.y(), dir.x());
    // The head grows with the shaft and its point lies one unit past the path's end. With width 2
    // a shaft ending at (8, 8.5) gets its point at (8, 9.5) and its base at y 4.5, from x 5 to 11.
    const qreal length = 2.0 + width, half = 1.0 + width;
    QPainterPath shaft = path;
    Line(p, shaft, color, width);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(
        QPolygonF({tip + dir, tip - dir * length + side * half, tip - dir * length - side * half}));
}

// Centres the inked outline of the text, not its line box, on the middle of the box. The box's
// size sets no limit; only pixelSize decides how large the text gets.
void Glyph(QPainter& p, const QRectF& box, const QString& text, const QColor& color,
           qreal pixelSize, bool bold = true)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // The outline is taken at 100 px and scaled down by the painter, so pixelSize may be a
    // fraction; 8 gives a scale of 0.08.
    font.setPixelSize(100);
    font.setBold(bold);
    QPainterPath path;
    path.addText(0, 0, font, text);
    const qreal scale = pixelSize / 100.0;
    const QRectF bounds = path.boundingRect();
    p.save();
    // Transforms apply to the path in reverse order of these calls: its centre moves to the
    // origin, it is scaled there, then it moves to the middle of the box.
    p.translate(box.center());
    p.scale(scale, scale);
    p.translate(-bounds.center());
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPath(path);
    p.restore();
}

// A sheet with a folded top right corner of 3 units. The rectangle should have its edges on half
// units, since the outline, the fold and the text lines all take their positions from it.
void Page(QPainter& p, const QRectF& r = QRectF(2.5, 1.5, 11, 13), bool lines = true)
{
    QPainterPath page;
    page.moveTo(r.left(), r.top());
    page.lineTo(r.right() - 3, r.top());
    page.lineTo(r.right(), r.top() + 3);
    page.lineTo(r.right(), r.bottom());
    page.lineTo(r.left(), r.bottom());
    page.closeSubpath();
    Fill(p, page, kPaper);
    QPainterPath fold(QPointF(r.right() - 3, r.top()));
    fold.lineTo(r.right() - 3, r.top() + 3);
    fold.lineTo(r.right(), r.top() + 3);
    Line(p, fold, kPaper.line);
    if (!lines)
        return;
    // Text lines start below the fold and stop short of the bottom edge. The default sheet, from
    // 1.5 to 14.5, gets four at 6.5, 8.5, 10.5 and 12.5; one 10 units high gets two.
    for (qreal y = r.top() + 5; y < r.bottom() - 1; y += 2)
        Line(p, Segment({r.left() + 2, y}, {r.right() - 2, y}), QColor(0xba, 0xbd, 0xb6));
}

void Folder(QPainter& p, bool open)
{
    // The back goes first in a darker yellow, and the front painted over it leaves only the tab
    // and a strip visible.
    Fill(p, Polygon({{1.5, 3.5}, {6.5, 3.5}, {7.5, 5}, {14.5, 5}, {14.5, 13.5}, {1.5, 13.5}}),
         {kYellow.line.lighter(130), kYellow.line});
    if (open)
        Fill(p, Polygon({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}}), kYellow);
    else
        Fill(p, Box(1.5, 6.5, 13, 7), kYellow);
}

void Lens(QPainter& p, QPointF centre, qreal radius)
{
    // 0.7071 is the sine of 45 degrees, so the handle starts on the rim at the lower right. For
    // radius 4.5 at 6.5 it runs from about 9.7 to 13.7. It is drawn before the glass, which covers
    // its inner end.
    const qreal d = radius * 0.7071;
    Line(p, Segment(centre + QPointF(d, d), centre + QPointF(d + 4, d + 4)), kDark.line, 2.5);
    QPainterPath glass;
    glass.addEllipse(centre, radius, radius);
    Fill(p, glass, {QColor(0xdd, 0xe8, 0xf4), kGrey.line}, 1.5);
}

void Disk(QPainter& p, qreal x, qreal y)
{
    // Callers pass whole numbers, as the half unit is added here. The outline then covers x to x +
    // 12, so a second disk at 4 ends exactly at 16.
    Fill(p, Box(x + 0.5, y + 0.5, 11, 11, 1), kBlue);
    Fill(p, Box(x + 3, y + 1, 6, 4), kPaper);
    Fill(p, Box(x + 2.5, y + 7.5, 7, 4), {QColor(0xee, 0xee, 0xec), kBlue.line});
}

// Fixed to the lower right corner, so an icon that uses it draws it last, over its main shape.
void Pencil(QPainter& p)
{
    Fill(p, Polygon({{14.5, 8.5}, {15.5, 9.5}, {10, 15}, {8, 15.5}, {8.5, 13.5}}), kOrange);
}

// A small disc in the lower right corner with a white cross, or a white plus when cross is false.
// It belongs after the main shape, which it partly covers.
void Badge(QPainter& p, const TInk& ink, bool cross)
{
    Disc(p, {12, 12}, 3.5, ink);
    if (cross) {
        Line(p, Segment({10.5, 10.5}, {13.5, 13.5}), Qt::white, 1.5);
        Line(p, Segment({13.5, 10.5}, {10.5, 13.5}), Qt::white, 1.5);
    } else {
        Line(p, Segment({12, 10}, {12, 14}), Qt::white, 1.5);
        Line(p, Segment({10, 12}, {14, 12}), Qt::white, 1.5);
    }
}

void Play(QPainter& p, const QRectF& r, const TInk& ink)
{
    Fill(p, Polygon({r.topLeft(), {r.right(), r.center().y()}, r.bottomLeft()}), ink);
}

void Eye(QPainter& p)
{
    QPainterPath eye(QPointF(1.5, 8));
    // A quadratic curve goes only halfway to its control point: with ends at 8 and control points
    // at 1 and 15, the lids lie at 4.5 and 11.5.
    eye.quadTo(8, 1, 14.5, 8);
    eye.quadTo(8, 15, 1.5, 8);
    Fill(p, eye, kPaper);
    Disc(p, {8, 8}, 2.5, kBlue);
}

void Terminal(QPainter& p)
{
    Fill(p, Box(1.5, 2.5, 13, 11, 1.5), kDark);
    Line(p, Join({Segment({4, 6}, {6.5, 8}), Segment({6.5, 8}, {4, 10})}), Qt::white, 1.2);
    Line(p, Segment({8, 10.5}, {11.5, 10.5}), Qt::white, 1.2);
}

void Chevron(QPainter& p, bool up)
{
    const qreal y0 = up ? 10 : 6, y1 = up ? 5.5 : 10.5;
    QPainterPath path(QPointF(3.5, y0));
    path.lineTo(8, y1);
    path.lineTo(12.5, y0);
    Line(p, path, kGrey.line, 1.8);
}

void Gear(QPainter& p, QPointF c, qreal r)
{
    QPolygonF teeth;
    for (int i = 0; i < 32; ++i) {
        const qreal a = i * M_PI / 16 + M_PI / 32;
        // Points go in pairs, two on the outer radius and then two on the inner, so 32 points make
        // 8 teeth and 8 gaps. For r = 7 the gaps lie at about 5.
        const qreal radius = (i / 2) % 2 == 0 ? r : r * 0.72;
        teeth << c + QPointF(std::cos(a) * radius, std::sin(a) * radius);
    }
    QPainterPath gear;
    gear.addPolygon(teeth);
    gear.closeSubpath();
    // Being in the same path, the circle becomes a hole under the default odd-even fill rule.
    // Filled separately it would be a disc on the gear.
    gear.addEllipse(c, r * 0.3, r * 0.3);
    Fill(p, gear, kGrey);
}

void Statement(QPainter& p, QPointF c)
{
    Disc(p, c, 1.8, kDark);
}

void Magnifier(QPainter& p, const QString& sign)
{
    Lens(p, {6.5, 6.5}, 4.5);
    // The box has the same centre as the glass, 6.5. The digit gets a smaller size because it
    // stands taller than a plus or minus sign.
    if (!sign.isEmpty())
        Glyph(p, QRectF(2, 2, 9, 9), sign, kDark.line, sign == "1" ? 6 : 8);
}

// Glyphs of one colour (menu, chevrons, dots, marks): drawn in the window's text colour.
bool IsMonochrome(const QString& aName)
{
    // A drawing listed here keeps only its shape: every painted pixel takes the one text colour,
    // so inner details in a second opaque colour disappear. Names not listed here keep the colours
    // of their inks.
    static const QStringList names = {
        "go-up", "go-down", "view-more", "open-menu", "format-text-pilcrow", "view-fullscreen"};
    return names.contains(aName);
}

struct TDrawnIcon
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    TDraw draw;
};

// A name's presence here also decides that ThemeIcon may put off its theme lookup. Searches are
// linear and the first match wins, so a second entry with the same name would never be used.
const TDrawnIcon kIcons[] = {
    {"text-x-python",
     [](QPainter& p) {
         Page(p, QRectF(2.5, 1.5, 11, 13), false);
         Fill(p, Box(4.5, 5.5, 5, 4, 1.5), kBlue);
         Fill(p, Box(6.5, 8.5, 5, 4, 1.5), kYellow);
     }},
    {"text-x-generic", [](QPainter& p) { Page(p); }},
    {"document-new",
     [](QPainter& p) {
         Page(p, QRectF(1.5, 1.5, 10, 13));
         Badge(p, kGreen, false);
     }},
    {"document-open",
     [](QPainter& p) {
         Folder(p, false);
         Page(p, QRectF(4.5, 2.5, 8, 8), false);
         // The front flap is painted again over the page, which covers the page from 7.5 down and
         // makes it look tucked into the folder.
         Fill(p, Polygon({{3.5, 7.5}, {15.5, 7.5}, {13.5, 13.5}, {1.5, 13.5}}), kYellow);
     }},
    {"folder", [](QPainter& p) { Folder(p, false); }},
    {"folder-open", [](QPainter& p) { Folder(p, true); }},
    {"document-save", [](QPainter& p) { Disk(p, 2, 2); }},
    {"document-save-as",
     [](QPainter& p) {
         Disk(p, 1, 1);
         Pencil(p);
     }},
    {"document-save-all",
     [](QPainter& p) {
         Disk(p, 0, 0);
         Disk(p, 4, 4);
     }},
    {"edit-rename",
     [](QPainter& p) {
         Fill(p, Box(1.5, 4.5, 13, 7, 1), kPaper);
         Line(p, Segment({3.5, 8}, {8, 8}), kBlue.line, 2);
         Line(p, Segment({10.5, 3}, {10.5, 13}), kDark.line, 1);
         Line(p, Join({Segment({9, 2.5}, {12, 2.5}), Segment({9, 13.5}, {12, 13.5})}), kDark.line,
              1);
     }},
    {"document-close",
     [](QPainter& p) {
         Page(p, QRectF(1.5, 1.5, 10, 13));
         Badge(p, kRed, true);
     }},
    {"window-close",
     [](QPainter& p) {
         Disc(p, {8, 8}, 6.5, kRed);
         Line(p, Join({Segment({5.5, 5.5}, {10.5, 10.5}), Segment({10.5, 5.5}, {5.5, 10.5})}),
              Qt::white, 2);
     }},
    {"application-exit",
     [](QPainter& p) {
         Fill(p, Box(2.5, 1.5, 8, 13), kBrown);
         Disc(p, {8.5, 8.5}, 0.6, kDark);
         Arrow(p, Segment({7, 8}, {14.5, 8}), kRed.line, 2);
     }},
    {"preferences-system",
     [](QPainter& p) {
         Gear(p, {8, 8}, 7);
     }},
    {"edit-cut",
     [](QPainter& p) {
         Line(p, Join({Segment({5, 10}, {11.5, 1.5}), Segment({11, 10}, {4.5, 1.5})}), kGrey.line,
              1.5);
         QPainterPath rings;
         rings.addEllipse(QPointF(4.5, 12), 2.5, 2.5);
         rings.addEllipse(QPointF(11.5, 12), 2.5, 2.5);
         Line(p, rings, kRed.line, 1.5);
     }},
    {"edit-copy",
     [](QPainter& p) {
         Page(p, QRectF(1.5, 1.5, 9, 10));
         Page(p, QRectF(5.5, 4.5, 9, 10));
     }},
    {"edit-paste",
     [](QPainter& p) {
         Fill(p, Box(2.5, 2.5, 11, 12.5, 1), kBrown);
         Page(p, QRectF(4.5, 5.5, 7, 8));
         Fill(p, Box(5.5, 1.5, 5, 3, 1), kGrey);
     }},
    {"edit-undo",
     [](QPainter& p) {
         QPainterPath path(QPointF(12.5, 13));
         // The last control point sets the direction of the arrow head: from (8, 3.5) to (3.5,
         // 6.5) is down and to the left. The redo icon is this path mirrored, with each x replaced
         // by 16 - x.
         path.cubicTo(14, 6, 8, 3.5, 3.5, 6.5);
         Arrow(p, path, kBlue.line);
     }},
    {"edit-redo",
     [](QPainter& p) {
         QPainterPath path(QPointF(3.5, 13));
         path.cubicTo(2, 6, 8, 3.5, 12.5, 6.5);
         Arrow(p, path, kBlue.line);
     }},
    {"edit-find", [](QPainter& p) { Magnifier(p, QString()); }},
    {"edit-find-replace",
     [](QPainter& p) {
         Lens(p, {6, 6}, 4);
         Pencil(p);
     }},
    {"system-search",
     [](QPainter& p) {
         Folder(p, false);
         Lens(p, {9, 8}, 3.5);
     }},
    {"zoom-in", [](QPainter& p) { Magnifier(p, QStringLiteral("+")); }},
    {"zoom-out", [](QPainter& p) { Magnifier(p, QStringLiteral("\u2212")); }},
    {"zoom-original", [](QPainter& p) { Magnifier(p, QStringLiteral("1")); }},
    {"go-previous",
     [](QPainter& p) {
         Fill(p,
              Polygon({{1.5, 8},
                       {7.5, 2.5},
                       {7.5, 5.5},
                       {14.5, 5.5},
                       {14.5, 10.5},
                       {7.5, 10.5},
                       {7.5, 13.5}}),
              kGreen);
     }},
    {"go-next",
     [](QPainter& p) {
         Fill(p,
              Polygon({{14.5, 8},
                       {8.5, 2.5},
                       {8.5, 5.5},
                       {1.5, 5.5},
                       {1.5, 10.5},
                       {8.5, 10.5},
                       {8.5, 13.5}}),
              kGreen);
     }},
    {"go-jump",
     [](QPainter& p) {
         Fill(p,
              Polygon({{14.5, 8},
                       {8.5, 2.5},
                       {8.5, 5.5},
                       {1.5, 5.5},
                       {1.5, 10.5},
                       {8.5, 10.5},
                       {8.5, 13.5}}),
              kYellow);
     }},
    {"go-up", [](QPainter& p) { Chevron(p, true); }},
    {"go-down", [](QPainter& p) { Chevron(p, false); }},
    {"view-more",
     [](QPainter& p) {
         for (qreal x : {3.5, 8.0, 12.5})
             Disc(p, {x, 8}, 1.4, kDark);
     }},
    {"open-menu",
     [](QPainter& p) {
         for (qreal y : {4.0, 8.0, 12.0})
             Line(p, Segment({2.5, y}, {13.5, y}), kDark.line, 2);
     }},
    {"media-playback-start", [](QPainter& p) { Play(p, QRectF(3.5, 2.5, 10, 11), kGreen); }},
    {"debug-run",
     [](QPainter& p) {
         Play(p, QRectF(1.5, 1.5, 10, 11), kGreen);
         Disc(p, {11.5, 11.5}, 3.5, kRed);
         Line(p, Segment({11.5, 8}, {11.5, 15}), kDark.line, 1);
         Disc(p, {10, 11}, 0.6, kDark);
         Disc(p, {13, 12.5}, 0.6, kDark);
     }},
    {"debug-run-cursor",
     [](QPainter& p) {
         Play(p, QRectF(1.5, 3.5, 8, 9), kGreen);
         Line(p, Segment({12.5, 2}, {12.5, 14}), kDark.line, 1.5);
         Line(p, Join({Segment({10.5, 2.25}, {14.5, 2.25}), Segment({10.5, 13.75}, {14.5, 13.75})}),
              kDark.line, 1.5);
     }},
    {"media-playback-stop", [](QPainter& p) { Fill(p, Box(2.5, 2.5, 11, 11, 1.5), kRed); }},
    {"media-playback-pause",
     [](QPainter& p) {
         Fill(p, Box(3.5, 2.5, 3, 11, 0.5), kBlue);
         Fill(p, Box(9.5, 2.5, 3, 11, 0.5), kBlue);
     }},
    {"media-record",
     [](QPainter& p) {
         Disc(p, {8, 8}, 5.5, kRed);
     }},
    {"debug-step-over",
     [](QPainter& p) {
         QPainterPath path(QPointF(3, 10));
         path.cubicTo(3, 2, 13, 2, 13, 8.5);
         Arrow(p, path, kBlue.line);
         Statement(p, {8, 13});
     }},
    {"debug-step-into",
     [](QPainter& p) {
         Arrow(p, Segment({8, 1.5}, {8, 8.5}), kBlue.line);
         Statement(p, {8, 13});
     }},
    {"debug-step-out",
     [](QPainter& p) {
         Arrow(p, Segment({8, 10}, {8, 2.5}), kBlue.line);
         Statement(p, {8, 13});
     }},
    {"view-list-details",
     [](QPainter& p) {
         // Rows repeat every 4 units. The loop variable holds the very literal it is compared
         // with, so the exact test for the highlighted first row is reliable.
         for (qreal y : {1.5, 5.5, 9.5})
             Fill(p, Box(1.5, y, 13, 3), y == 1.5 ? kYellow : kBlue);
         Fill(p, Box(1.5, 13.5, 13, 1.5), kBlue);
     }},
    {"view-process-tree",
     [](QPainter& p) {
         const qreal rows[] = {3.5, 8, 12.5};
         const qreal dots[] = {5, 10.5, 7.5};
         for (int i = 0; i < 3; ++i) {
             Line(p, Segment({1.5, rows[i]}, {14.5, rows[i]}), kGrey.line, 1.5);
             Disc(p, {dots[i], rows[i]}, 1.8, kBlue);
         }
     }},
    {"utilities-terminal", [](QPainter& p) { Terminal(p); }},
    {"view-visible", [](QPainter& p) { Eye(p); }},
    {"view-hidden",
     [](QPainter& p) {
         Eye(p);
         Line(p, Segment({2.5, 13.5}, {13.5, 2.5}), kRed.line, 1.8);
     }},
    {"document-import",
     [](QPainter& p) {
         Fill(p,
              Polygon({{1.5, 9.5},
                       {4.5, 9.5},
                       {5.5, 11.5},
                       {10.5, 11.5},
                       {11.5, 9.5},
                       {14.5, 9.5},
                       {14.5, 14.5},
                       {1.5, 14.5}}),
              kGrey);
         Arrow(p, Segment({8, 1}, {8, 8}), kGreen.line);
     }},
    {"package-x-generic",
     [](QPainter& p) {
         Fill(p, Polygon({{1.5, 5}, {8, 2}, {14.5, 5}, {14.5, 12}, {8, 15}, {1.5, 12}}), kBrown);
         Line(p,
              Join({Segment({1.5, 5}, {8, 8}), Segment({8, 8}, {14.5, 5}),
                    Segment({8, 8}, {8, 15})}),
              kBrown.line);
     }},
    {"view-refresh",
     [](QPainter& p) {
         QPainterPath path;
         // Moves to the start of the arc first; otherwise arcTo would add a line from the origin.
         // The arc runs counter-clockwise from 120 degrees over 290 to 410, which is 50, leaving a
         // 70 degree gap at the top with the arrow head on its right side.
         path.arcMoveTo(QRectF(2.5, 2.5, 11, 11), 120);
         path.arcTo(QRectF(2.5, 2.5, 11, 11), 120, 290);
         Arrow(p, path, kGreen.line);
     }},
    {"go-home",
     [](QPainter& p) {
         Fill(p, Box(3.5, 7.5, 9, 7), kPaper);
         Fill(p, Box(6.5, 10.5, 3, 4), kBrown);
         Fill(p, Polygon({{1, 8.5}, {8, 1.5}, {15, 8.5}, {13, 8.5}, {8, 3.5}, {3, 8.5}}), kRed);
     }},
    {"view-list-tree",
     [](QPainter& p) {
         // Drawn before the boxes. The branches end at x 8, just where the outline of a box at 8.5
         // begins.
         Line(p,
              Join({Segment({4, 4}, {4, 12.5}), Segment({4, 8.5}, {8, 8.5}),
                    Segment({4, 12.5}, {8, 12.5})}),
              kGrey.line);
         Fill(p, Box(1.5, 1.5, 5, 4), kYellow);
         Fill(p, Box(8.5, 6.5, 6, 4), kBlue);
         Fill(p, Box(8.5, 10.5, 6, 4), kBlue);
     }},
    {"view-task",
     [](QPainter& p) {
         Page(p, QRectF(2.5, 1.5, 11, 13), false);
         for (qreal y : {5.0, 9.5}) {
             Line(p,
                  Join({Segment({4.5, y}, {5.8, y + 1.5}), Segment({5.8, y + 1.5}, {8, y - 1.5})}),
                  kGreen.line, 1.5);
             Line(p, Segment({9, y}, {11.5, y}), kGrey.line);
         }
     }},
    {"format-text-pilcrow",
     [](QPainter& p) {
         QPainterPath head(QPointF(8.5, 2.5));
         head.cubicTo(3, 2.5, 3, 9, 8.5, 9);
         head.closeSubpath();
         Fill(p, head, kDark);
         Line(p,
              Join({Segment({8.5, 2.5}, {8.5, 14}), Segment({11.5, 2.5}, {11.5, 14}),
                    Segment({8.5, 2.5}, {13.5, 2.5})}),
              kDark.line, 1.5);
     }},
    {"view-fullscreen",
     [](QPainter& p) {
         Fill(p, Box(3.5, 4.5, 9, 7), {QColor(0xdd, 0xe8, 0xf4), kGrey.line});
         QPainterPath corners;
         corners.moveTo(1.5, 5);
         corners.lineTo(1.5, 1.5);
         corners.lineTo(5, 1.5);
         corners.moveTo(11, 1.5);
         corners.lineTo(14.5, 1.5);
         corners.lineTo(14.5, 5);
         corners.moveTo(14.5, 11);
         corners.lineTo(14.5, 14.5);
         corners.lineTo(11, 14.5);
         corners.moveTo(5, 14.5);
         corners.lineTo(1.5, 14.5);
         corners.lineTo(1.5, 11);
         Line(p, corners, kDark.line, 1.5);
     }},
    {"help-contents",
     [](QPainter& p) {
         Disc(p, {8, 8}, 6.5, kBlue);
         Glyph(p, QRectF(3, 3, 10, 10), QStringLiteral("?"), Qt::white, 9);
     }},
    {"help-about",
     [](QPainter& p) {
         Disc(p, {8, 8}, 6.5, kBlue);
         Glyph(p, QRectF(3, 3, 10, 10), QStringLiteral("i"), Qt::white, 9);
     }},
    {"help-browser",
     [](QPainter& p) {
         Disc(p, {8, 8}, 6.5, kPaper);
         // The disc left its outline pen set, which would draw an edge around each pie. Pie angles
         // are in sixteenths of a degree, so these two cover 45 to 135 at the top and 225 to 315
         // at the bottom.
         p.setPen(Qt::NoPen);
         p.setBrush(kRed.fill);
         for (int a : {45, 225})
             p.drawPie(QRectF(1.5, 1.5, 13, 13), a * 16, 90 * 16);
         Disc(p, {8, 8}, 3, kPaper);
         // The pies painted over the inner half of the first outline, so the rim is drawn again on
         // top.
         QPainterPath rim;
         rim.addEllipse(QPointF(8, 8), 6.5, 6.5);
         Line(p, rim, kRed.line);
     }},
    {"preferences-desktop-keyboard",
     [](QPainter& p) {
         Fill(p, Box(0.5, 3.5, 15, 9, 1.5), kGrey);
         // Needed after Fill, whose outline pen would make the keys run together. The five columns
         // start at 2, 4.5, 7, 9.5 and 12, each key 1.5 wide.
         p.setPen(Qt::NoPen);
         p.setBrush(kGrey.line);
         for (int row = 0; row < 2; ++row)
             for (int col = 0; col < 5; ++col)
                 p.drawRect(QRectF(2 + col * 2.5, 5 + row * 2.5, 1.5, 1.5));
         p.drawRect(QRectF(4.5, 10, 7, 1.5));
     }},
    {"internet-web-browser",
     [](QPainter& p) {
         Disc(p, {8, 8}, 6.5, kBlue);
         QPainterPath grid;
         grid.addEllipse(QPointF(8, 8), 3, 6.5);
         // Each moveTo starts a new subpath, so the two straight lines are not connected to the
         // ellipse or to each other.
         grid.moveTo(1.5, 8);
         grid.lineTo(14.5, 8);
         grid.moveTo(8, 1.5);
         grid.lineTo(8, 14.5);
         Line(p, grid, Qt::white, 0.8);
     }},
    {"internet-group-chat",
     [](QPainter& p) {
         Fill(p, Box(0.5, 1.5, 10, 7, 2), kBlue);
         Fill(p, Polygon({{2.5, 8.5}, {2.5, 11}, {5, 8.5}}), kBlue);
         Fill(p, Box(5.5, 6.5, 10, 6.5, 2), kPaper);
         Fill(p, Polygon({{13.5, 13}, {13.5, 15.5}, {11, 13}}), kPaper);
     }},
};

class TDrawnIconEngine : public QIconEngine
{
public:
    // The function comes from the static table, so engines and their clones can hold it without
    // owning anything.
    TDrawnIconEngine(const QString& aName, TDraw aDraw) : fName(aName), fDraw(aDraw) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        // The rectangle is in logical units, so the pixmap is made larger by the device's ratio
        // and lands pixel for pixel: 16 by 16 at ratio 2 becomes 32 by 32.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, pm);
    }

    // QIcon asks in device pixels and sets the pixel ratio on the result itself. Buttons ask at
    // every paint, so each size and mode is drawn once.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // Width, height and mode sit in separate bit ranges, so different requests do not collide.
        // The state is left out because Draw ignores it; if drawings ever depend on it, it must
        // join the key.
        const quint64 key = quint64(size.width()) << 40 | quint64(size.height()) << 8 | mode;
        // The ink is part of the cache key, so monochrome icons are drawn anew after the palette
        // changes. Coloured ones use 0 and keep their pixmaps.
        const QRgb ink = IsMonochrome(fName) ? TextColor().rgba() : 0;
        // The lookup inserts a null pixmap that the next step fills. Draw must not touch the
        // cache, since an insertion could invalidate this reference.
        QPixmap& cached = fCache[qMakePair(key, ink)];
        if (cached.isNull())
            cached = Draw(size, mode, state, ink);
        return cached;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // Nominal sizes only; pixmap draws whatever other size is asked for.
        return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48)};
    }

    QIconEngine* clone() const override { return new TDrawnIconEngine(fName, fDraw); }
    QString key() const override { return QStringLiteral("VelmorDrawnIcon"); }
    QString iconName() override { return fName; }

private:
    // The window's text colour, which monochrome glyphs take so that a dark theme shows them.
    static QColor TextColor() { return QGuiApplication::palette().color(QPalette::WindowText); }

    QPixmap Draw(const QSize& size, QIcon::Mode mode, QIcon::State, QRgb ink)
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends this painter before the image is recoloured or converted, which
            // must not happen while it is still painting on it.
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            const int side = qMin(size.width(), size.height());
            // A size that is not square gets the icon centred at the shorter side: 32 by 16 gives
            // side 16 and a shift of 8. The shift comes before the scale because it is in pixels,
            // not grid units.
            p.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
            p.scale(side / 16.0, side / 16.0);
            fDraw(p);
        }
        // Recolouring precedes greying, so a disabled monochrome icon gets its grey from the text
        // colour.
        if (IsMonochrome(fName))
            Recolor(image, QColor::fromRgba(ink));
        if (mode == QIcon::Disabled)
            Grey(image);
        return QPixmap::fromImage(image);
    }

    // A pale, half transparent grey, as disabled icons look in the common styles.
    static void Grey(QImage& image)
    {
        // Without premultiplied alpha, colour and alpha can be set independently, as the loop
        // does.
        image = image.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Squeezes brightness into 128 to 213, and the alpha drops to two fifths, so an
                // opaque pixel ends at 102.
                const int g = 128 + qGray(line[x]) / 3;
                line[x] = qRgba(g, g, g, qAlpha(line[x]) * 2 / 5);
            }
        }
    }

    // Every drawn pixel takes aInk, keeping its coverage.
    static void Recolor(QImage& image, const QColor& aInk)
    {
        QPainter p(&image);
        // The ink is multiplied by the alpha already there: empty pixels stay empty and smoothed
        // edges stay smooth.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), aInk);
    }

    QString fName;
    TDraw fDraw;
    QHash<QPair<quint64, QRgb>, QPixmap> fCache;
};

bool HasDrawnIcon(const QString& aName)
{
    for (const TDrawnIcon& icon : kIcons)
        if (aName == QLatin1String(icon.name))
            return true;
    return false;
}

QIcon ResolveThemeIcon(const QString& aName)
{
    // A theme that ships only SVG files for a name gives blank pixmaps without Qt's SVG plug-in.
    if (QIcon::hasThemeIcon(aName)) {
        QIcon themed = QIcon::fromTheme(aName);
        // Asking for a real pixmap makes the theme load its file, which is the costly part that
        // the lazy engine postpones.
        if (!themed.pixmap(16, 16).isNull())
            return themed;
    }
    return DrawnIcon(aName);
}

// Makes its icon when the icon is first drawn or measured: a theme lookup walks the theme's
// folders on disk, and most icons of the main window are not on screen at start-up (other ribbon
// tabs, menus, a clear button while its box is empty).
class TLazyIconEngine : public QIconEngine
{
public:
    TLazyIconEngine(const QString& aName, std::function<QIcon()> aMake)
        : fName(aName), fMake(std::move(aMake))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Resolved().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // The size is already in device pixels, so ratio 1.0 keeps the inner icon from enlarging
        // it again.
        return Resolved().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        // QIcon multiplies the size by the ratio, so it is divided first: 32 at scale 2 asks for
        // 16 and gets 32 pixels back.
        QPixmap result = Resolved().pixmap(size / scale, scale, mode, state);
        // QIcon sets the ratio on what the engine answers.
        result.setDevicePixelRatio(1.0);
        return result;
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Resolved().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Resolved().availableSizes(mode, state);
    }
    // Known without making it: every lazy icon has something to fall back on.
    bool isNull() override { return false; }
    QIconEngine* clone() const override
    {
        auto* copy = new TLazyIconEngine(fName, fMake);
        // A copy of a resolved icon shares the result and does not repeat the lookup; an
        // unresolved copy will make its own.
        copy->fResolved = fResolved;
        return copy;
    }
    QString key() const override { return QStringLiteral("VelmorLazyIcon"); }
    // Asking for the name also makes the icon. An icon from LazyIcon has no name of its own, so it
    // answers only what the made icon reports.
    QString iconName() override { return Resolved().name().isEmpty() ? fName : Resolved().name(); }

private:
    const QIcon& Resolved()
    {
        // The test is on the optional and not on the icon, so fMake runs once even if it answers a
        // null icon. The choice between theme and drawing then stays for this engine's life.
        if (!fResolved)
            fResolved = fMake();
        return *fResolved;
    }

    QString fName;
    std::function<QIcon()> fMake;
    std::optional<QIcon> fResolved;
};

} // namespace

// Skips the theme altogether and answers a null icon for a name without a drawing. The QIcon takes
// ownership of the engine.
QIcon DrawnIcon(const QString& aName)
{
    for (const TDrawnIcon& icon : kIcons)
        if (aName == QLatin1String(icon.name))
            return QIcon(new TDrawnIconEngine(aName, icon.draw));
    return QIcon();
}

QIcon ThemeIcon(const QString& aName)
{
    if (aName.isEmpty())
        return QIcon();
    // A lazy icon claims not to be null before it is made, which holds only when a drawing backs
    // it. Other names are looked up at once, so the caller can still test the result with isNull.
    if (!HasDrawnIcon(aName))
        return ResolveThemeIcon(aName);
    // The lambda keeps its own copy of the name because it runs later, when the caller's string
    // may be gone.
    return QIcon(new TLazyIconEngine(aName, [aName] { return ResolveThemeIcon(aName); }));
}

// aMake must be callable, and whatever it refers to must outlive the icon and its copies, as it
// runs at first use. The icon reports that it is not null even if aMake later answers a null one.
QIcon LazyIcon(std::function<QIcon()> aMake)
{
    return QIcon(new TLazyIconEngine(QString(), std::move(aMake)));
}

QStringList DrawnIconNames()
{
    // Names come in table order.
    QStringList names;
    for (const TDrawnIcon& icon : kIcons)
        names << QLatin1String(icon.name);
    return names;
}
