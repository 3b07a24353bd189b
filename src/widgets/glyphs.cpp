/*
 * Draws the kit's icons from vector paths in code. Each glyph is laid out on a 96-unit square, and
 * drawOnGrid paints it in one colour. draw saves the painter, scales that square to the size asked
 * for and restores the painter afterwards. pixmap renders a glyph into a transparent bitmap at
 * twice the size with a device pixel ratio of 2, and icon wraps that pixmap. Glyphs mix absolute
 * grid coordinates with fractions of s, which equals the grid size, so both forms land on the same
 * square.
 */
#include "glyphs.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace glyphs {
namespace {

// Every glyph is laid out on a 96 × 96 grid and scaled to the size asked for.
constexpr qreal kGrid = 96;

// Round caps and joins keep stroke ends and corners soft at any scale. The default width of 8 is
// in grid units, so at a 24-pixel size it becomes 8 × 24 / 96 = 2 pixels.
QPen line(const QColor& c, qreal w = 8) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// An almond outline made of two quadratic curves between (8,48) and (88,48). Their control points
// sit at y 4 and 92, so the curves themselves peak at y 26 and 70. A filled pupil sits at the
// centre. Eye and EyeOff share it.
void eye(QPainter& p, const QColor& c)
{
    p.setPen(line(c));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(8, 48);
    path.quadTo(48, 4, 88, 48);
    path.quadTo(48, 92, 8, 48);
    p.drawPath(path);
    // The pen is still the 8-unit line, so the pupil of radius 12 is also stroked and shows about
    // 16 units wide in radius.
    p.setBrush(c);
    p.drawEllipse(QPointF(48, 48), 12, 12);
}

// Draws bold text centred in box, with the colour taken from the painter's current pen, which each
// caller sets first. The pixel size is truncated to an int, so 0.4 × 96 = 38.4 becomes 38, and the
// painter's scale then applies to it.
void text(QPainter& p, const QRectF& box, qreal pixels, const QString& s)
{
    QFont f;
    f.setBold(true);
    f.setPixelSize(int(pixels));
    p.setFont(f);
    p.drawText(box, Qt::AlignCenter, s);
}

// Paints one glyph on the 96 grid; s is the grid size, so s * 0.5 is 48. Cases change the pen,
// brush and transform freely because draw restores the painter after them.
void drawOnGrid(QPainter& p, Glyph g, const QColor& c)
{
    const qreal s = kGrid;
    switch (g) {
    case Glyph::Back:
        p.setPen(line(c, 9));
        // A shaft and two arms from the tip at (16,48). Each arm runs 28 across and 28 up or down,
        // so the head opens at 45° either side.
        p.drawLine(QPointF(16, 48), QPointF(82, 48));
        p.drawLine(QPointF(16, 48), QPointF(44, 20));
        p.drawLine(QPointF(16, 48), QPointF(44, 76));
        break;
    case Glyph::Person: {
        // A filled head circle over a shoulder shape. The shoulders are a cubic from (14,88) to
        // (82,88) with control points raised to y 56, closed back along the bottom edge.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QPointF(48, 30), 18, 18);
        QPainterPath body;
        body.moveTo(14, 88);
        body.cubicTo(14, 56, 82, 56, 82, 88);
        body.closeSubpath();
        p.drawPath(body);
        break;
    }
    case Glyph::Lock:
        p.setPen(line(c));
        p.setBrush(Qt::NoBrush);
        // The shackle is the top half of a 40 × 44 ellipse centred at y 32; Qt angles are in 1/16
        // degrees, so 180 * 16 is a half turn. Its legs run from y 32 to 44 and so overlap the
        // body, which starts at y 42.
        p.drawArc(QRectF(28, 10, 40, 44), 0, 180 * 16);
        p.drawLine(QPointF(28, 32), QPointF(28, 44));
        p.drawLine(QPointF(68, 32), QPointF(68, 44));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(18, 42, 60, 46), 8, 8);
        break;
    case Glyph::Eye:
        eye(p, c);
        break;
    case Glyph::EyeOff:
        eye(p, c);
        p.setPen(line(c));
        // The slash runs corner to corner and is drawn after the eye, so it lies on top of it.
        p.drawLine(QPointF(14, 14), QPointF(82, 82));
        break;
    case Glyph::CheckBox: {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRoundedRect(QRectF(8, 8, 80, 80), 10, 10);
        // The tick is white whatever colour is asked for, so it shows against the filled square.
        p.setPen(line(Qt::white, 10));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(24, 50);
        tick.lineTo(42, 68);
        tick.lineTo(74, 30);
        p.drawPath(tick);
        break;
    }
    case Glyph::Cancel:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(6, 6, 84, 84));
        // A white cross 30 units each way, centred at (48,48) inside the filled disc.
        p.setPen(line(Qt::white, 9));
        p.drawLine(QPointF(33, 33), QPointF(63, 63));
        p.drawLine(QPointF(63, 33), QPointF(33, 63));
        break;
    // The outline has one clipped corner from (70,12) to (84,26). The label rectangle and the hub
    // circle are subtracted as holes, so the background shows through them.
    case Glyph::Save: {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        QPainterPath disk;
        disk.moveTo(12, 12);
        disk.lineTo(70, 12);
        disk.lineTo(84, 26);
        disk.lineTo(84, 84);
        disk.lineTo(12, 84);
        disk.closeSubpath();
        QPainterPath holes;
        holes.addRect(24, 18, 40, 22);
        holes.addEllipse(QPointF(48, 62), 12, 12);
        p.drawPath(disk.subtracted(holes));
        break;
    }
    case Glyph::Add:
        // The stroke is 0.07 × 96 = 6.72 units wide. The circle spans 9.6 to 86.4, and the cross
        // arms run from 28.8 to 67.2 through the centre.
        p.setPen(line(c, s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.7));
        p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
        break;
    // Two strokes: the folder back with its tab, left open at its right end, and the front flap, a
    // closed slanted shape drawn from the bottom-left corner over the back's lower edge.
    case Glyph::OpenFile: {
        p.setPen(line(c, s * 0.07));
        p.setBrush(Qt::NoBrush);
        QPainterPath back;
        back.moveTo(s * 0.1, s * 0.78);
        back.lineTo(s * 0.1, s * 0.22);
        back.lineTo(s * 0.36, s * 0.22);
        back.lineTo(s * 0.44, s * 0.32);
        back.lineTo(s * 0.8, s * 0.32);
        back.lineTo(s * 0.8, s * 0.44);
        p.drawPath(back);
        QPainterPath front;
        front.moveTo(s * 0.1, s * 0.78);
        front.lineTo(s * 0.24, s * 0.44);
        front.lineTo(s * 0.92, s * 0.44);
        front.lineTo(s * 0.78, s * 0.78);
        front.closeSubpath();
        p.drawPath(front);
        break;
    }
    case Glyph::Barcode: {
        p.setPen(line(c, s * 0.07));
        const qreal m = s * 0.1, l = s * 0.22;
        // Four L-shaped corner marks frame the bars. Each arm is l = 21.12 units long and sits m =
        // 9.6 units in from the edge.
        p.drawPolyline(QPolygonF({{m, m + l}, {m, m}, {m + l, m}}));
        p.drawPolyline(QPolygonF({{s - m - l, m}, {s - m, m}, {s - m, m + l}}));
        p.drawPolyline(QPolygonF({{m, s - m - l}, {m, s - m}, {m + l, s - m}}));
        p.drawPolyline(QPolygonF({{s - m - l, s - m}, {s - m, s - m}, {s - m, s - m - l}}));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // Bar widths as fractions of the grid, each bar followed by a 0.025 gap. Starting at 0.24,
        // the last bar ends at 0.24 + 0.29 + 7 × 0.025 = 0.705 of the width, inside the frame.
        const qreal widths[] = {0.05, 0.02, 0.04, 0.02, 0.06, 0.02, 0.03, 0.05};
        qreal x = s * 0.24;
        for (qreal w : widths) {
            p.drawRect(QRectF(x, s * 0.3, s * w, s * 0.4));
            x += s * w + s * 0.025;
        }
        break;
    }
    case Glyph::ProductCode:
        p.setPen(line(c, s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.2, s * 0.76, s * 0.6), s * 0.08, s * 0.08);
        // The hash sign is centred on the whole grid at 38 units high, inside the rounded frame.
        text(p, QRectF(0, 0, s, s), s * 0.4, QStringLiteral("#"));
        break;
    case Glyph::Exchange:
        p.setPen(line(c, s * 0.06));
        // The top arrow points right and the bottom arrow points left. The currency text fills the
        // band between them, from y 0.22 to 0.78.
        p.drawLine(QPointF(s * 0.12, s * 0.14), QPointF(s * 0.88, s * 0.14));
        p.drawPolyline(QPolygonF({{s * 0.76, s * 0.04}, {s * 0.88, s * 0.14}, {s * 0.76, s * 0.24}}));
        p.drawLine(QPointF(s * 0.88, s * 0.86), QPointF(s * 0.12, s * 0.86));
        p.drawPolyline(QPolygonF({{s * 0.24, s * 0.76}, {s * 0.12, s * 0.86}, {s * 0.24, s * 0.96}}));
        text(p, QRectF(0, s * 0.22, s, s * 0.56), s * 0.46, QStringLiteral("₺$"));
        break;
    case Glyph::Trash: {
        p.setPen(line(c, 7));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(14, 24), QPointF(82, 24));
        // The handle is a short open trapezoid standing on the lid line at y 24.
        p.drawPolyline(QPolygonF({{36, 24}, {38, 12}, {58, 12}, {60, 24}}));
        QPainterPath can;
        can.moveTo(22, 32);
        can.lineTo(28, 88);
        can.lineTo(68, 88);
        can.lineTo(74, 32);
        p.drawPath(can);
        // The two inner ribs each lean one unit toward the centre at the bottom, following the
        // can's inward taper from 22 to 28 and from 74 to 68.
        p.drawLine(QPointF(40, 42), QPointF(41, 76));
        p.drawLine(QPointF(56, 42), QPointF(55, 76));
        break;
    }
    case Glyph::Pdf: {
        p.setPen(line(c, 6));
        p.setBrush(Qt::NoBrush);
        // The page outline has its corner cut from (62,6) to (80,24). The next call draws the fold
        // separately.
        p.drawPolygon(QPolygonF({{18, 6}, {62, 6}, {80, 24}, {80, 90}, {18, 90}}));
        p.drawPolyline(QPolygonF({{62, 6}, {62, 24}, {80, 24}}));
        // The text gets a plain pen of colour c instead of the 6-unit line, and its size of 26 is
        // in grid units.
        p.setPen(c);
        text(p, QRectF(10, 40, 78, 34), 26, QStringLiteral("PDF"));
        break;
    }
    case Glyph::Download:
        p.setPen(line(c, 9));
        // The arrow reaches down to y 64, into an open tray whose sides rise from y 86 to 66.
        p.drawLine(QPointF(48, 10), QPointF(48, 62));
        p.drawPolyline(QPolygonF({{26, 42}, {48, 64}, {70, 42}}));
        p.drawPolyline(QPolygonF({{12, 66}, {12, 86}, {84, 86}, {84, 66}}));
        break;
    case Glyph::Cash: {
        p.setPen(line(c, 6));
        p.setBrush(Qt::NoBrush);
        // A rounded outline with a centre circle and two small filled dots at x 20 and 76.
        p.drawRoundedRect(QRectF(6, 24, 84, 48), 6, 6);
        p.drawEllipse(QPointF(48, 48), 13, 13);
        p.setBrush(c);
        p.drawEllipse(QPointF(20, 48), 3, 3);
        p.drawEllipse(QPointF(76, 48), 3, 3);
        break;
    }
    case Glyph::Card: {
        p.setPen(line(c, 6));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(6, 20, 84, 56), 8, 8);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // A filled band runs across the full width at y 32 to 44, with a small filled rounded bar
        // at the lower left.
        p.drawRect(QRectF(6, 32, 84, 12));
        p.drawRoundedRect(QRectF(16, 56, 24, 8), 2, 2);
        break;
    }
    case Glyph::Pencil: {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // The body is drawn upright around the origin and then rotated 45° about the grid centre.
        // It is a 20 × 56 bar from y -38 to 18, then a triangular point from 22 to 40, leaving a
        // 4-unit gap between them. The rotation and the translation are undone in reverse order.
        p.translate(48, 48);
        p.rotate(45);
        p.drawRect(QRectF(-10, -38, 20, 56));
        p.drawPolygon(QPolygonF({{-10, 22}, {10, 22}, {0, 40}}));
        p.rotate(-45);
        p.translate(-48, -48);
        break;
    }
    case Glyph::PlusOne:
        p.setPen(c);
        // A text-only glyph: 0.52 × 96 = 49.92 truncates to a 49-unit font.
        text(p, QRectF(0, 0, s, s), s * 0.52, QStringLiteral("+1"));
        break;
    case Glyph::MinusOne:
        p.setPen(c);
        text(p, QRectF(0, 0, s, s), s * 0.52, QStringLiteral("-1"));
        break;
    case Glyph::Food: {
        p.setPen(line(c, 5));
        p.setBrush(Qt::NoBrush);
        // Two concentric rings form the plate. On the left a fork has its handle at x 10 and two
        // tines at 4 and 16 joined by a V. On the right a knife line at x 88 carries a filled
        // blade: the left half of a 16 × 40 ellipse, closed by a chord along x 88.
        p.drawEllipse(QPointF(48, 50), 26, 26);
        p.drawEllipse(QPointF(48, 50), 16, 16);
        p.drawLine(QPointF(10, 16), QPointF(10, 84));
        p.drawLine(QPointF(4, 16), QPointF(4, 36));
        p.drawLine(QPointF(16, 16), QPointF(16, 36));
        p.drawPolyline(QPolygonF({{4, 36}, {10, 42}, {16, 36}}));
        p.drawLine(QPointF(88, 16), QPointF(88, 84));
        p.setBrush(c);
        p.drawChord(QRectF(80, 14, 16, 40), 90 * 16, 180 * 16);
        break;
    }
    case Glyph::Search:
        p.setPen(line(c, 9));
        p.setBrush(Qt::NoBrush);
        // The lens ring has radius 26. The thicker handle starts at (60,60), 28 units from the
        // ring's centre, so it begins on the ring's stroke.
        p.drawEllipse(QPointF(40, 40), 26, 26);
        p.setPen(line(c, 12));
        p.drawLine(QPointF(60, 60), QPointF(86, 86));
        break;
    case Glyph::Camera: {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        QPainterPath body;
        body.addRoundedRect(QRectF(6, 26, 84, 60), 10, 10);
        body.addRect(QRectF(32, 14, 32, 16));
        // The lens hole is cut out of the body and its top tab. A smaller filled disc is then put
        // back inside it, leaving an 8-unit ring of background around the lens.
        QPainterPath lens;
        lens.addEllipse(QPointF(48, 56), 20, 20);
        p.drawPath(body.united(QPainterPath()).subtracted(lens));
        p.drawEllipse(QPointF(48, 56), 12, 12);
        break;
    }
    case Glyph::Flash:
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // A single filled lightning-bolt polygon.
        p.drawPolygon(QPolygonF({{56, 6}, {20, 54}, {44, 54}, {36, 90}, {76, 38}, {52, 38}, {62, 6}}));
        break;
    case Glyph::SwitchCamera: {
        p.setPen(line(c, 7));
        p.setBrush(Qt::NoBrush);
        QPainterPath body;
        body.addRoundedRect(QRectF(8, 24, 80, 60), 10, 10);
        p.drawPath(body);
        p.drawLine(QPointF(34, 24), QPointF(40, 14));
        p.drawLine(QPointF(40, 14), QPointF(56, 14));
        p.drawLine(QPointF(56, 14), QPointF(62, 24));
        // Each arc spans 150°, one starting at 30° and one at 210°. This leaves gaps at the right
        // and the left, where the two filled arrowheads sit, one pointing down and one pointing
        // up.
        p.drawArc(QRectF(30, 38, 36, 34), 30 * 16, 150 * 16);
        p.drawArc(QRectF(30, 38, 36, 34), 210 * 16, 150 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(QPolygonF({{26, 50}, {38, 50}, {32, 60}}));
        p.drawPolygon(QPolygonF({{58, 60}, {70, 60}, {64, 50}}));
        break;
    }
    case Glyph::AddPhoto: {
        p.setPen(line(c, 7));
        p.setBrush(Qt::NoBrush);
        // The camera outline is moved left to leave room for a plus sign centred at (80,18), drawn
        // with a thicker pen and reaching x 92.
        p.drawRoundedRect(QRectF(8, 28, 70, 54), 8, 8);
        p.drawEllipse(QPointF(43, 55), 14, 14);
        p.drawLine(QPointF(28, 28), QPointF(34, 18));
        p.drawLine(QPointF(34, 18), QPointF(48, 18));
        p.setPen(line(c, 8));
        p.drawLine(QPointF(80, 6), QPointF(80, 30));
        p.drawLine(QPointF(68, 18), QPointF(92, 18));
        break;
    }
    case Glyph::Sort:
        p.setPen(line(c, 9));
        p.drawLine(QPointF(12, 24), QPointF(84, 24));
        p.drawLine(QPointF(12, 48), QPointF(62, 48));
        p.drawLine(QPointF(12, 72), QPointF(38, 72));
    case Glyph::Upload: {
        // An open tray with an arrow rising from inside it up to y 0.1.
        p.setPen(line(c, s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({{s * 0.12, s * 0.62}, {s * 0.12, s * 0.86}, {s * 0.88, s * 0.86}, {s * 0.88, s * 0.62}}));
        p.drawLine(QPointF(s * 0.5, s * 0.1), QPointF(s * 0.5, s * 0.66));
        p.drawPolyline(QPolygonF({{s * 0.3, s * 0.3}, {s * 0.5, s * 0.1}, {s * 0.7, s * 0.3}}));
        break;
    }
    case Glyph::Money:
    case Glyph::MoneyOff:
        // Both share the note and the lira sign; MoneyOff only adds a diagonal slash across them.
        p.setPen(line(c, s * 0.06));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(s * 0.08, s * 0.26, s * 0.84, s * 0.48), s * 0.06, s * 0.06);
        text(p, QRectF(0, s * 0.26, s, s * 0.48), s * 0.36, QStringLiteral("₺"));
        if (g == Glyph::MoneyOff) {
            p.setPen(line(c, s * 0.07));
            p.drawLine(QPointF(s * 0.12, s * 0.1), QPointF(s * 0.88, s * 0.9));
        }
        break;
    case Glyph::Percent:
        // Two rings on one diagonal, with a stroke between them running along the other.
        p.setPen(line(c, s * 0.07));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(s * 0.28, s * 0.28), s * 0.12, s * 0.12);
        p.drawEllipse(QPointF(s * 0.72, s * 0.72), s * 0.12, s * 0.12);
        p.drawLine(QPointF(s * 0.8, s * 0.14), QPointF(s * 0.2, s * 0.86));
        break;
    case Glyph::ChartPlus:
        // Three filled bars stand on a common base at 0.9 of the grid, with a plus sign at the top
        // right.
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawRect(QRectF(s * 0.1, s * 0.6, s * 0.16, s * 0.3));
        p.drawRect(QRectF(s * 0.34, s * 0.44, s * 0.16, s * 0.46));
        p.drawRect(QRectF(s * 0.58, s * 0.66, s * 0.16, s * 0.24));
        p.setPen(line(c, s * 0.07));
        p.drawLine(QPointF(s * 0.76, s * 0.1), QPointF(s * 0.76, s * 0.42));
        p.drawLine(QPointF(s * 0.6, s * 0.26), QPointF(s * 0.92, s * 0.26));
        break;
    case Glyph::HalfStar: {
        QPolygonF star;
        // Ten points alternate between radius 0.44 and 0.18, starting straight up at −90° and
        // stepping 36°. The centre is at y 0.53, so the top point is at 0.09 and the two lower
        // points are at about 0.89.
        for (int i = 0; i < 10; ++i) {
            const qreal r = (i % 2 == 0) ? s * 0.44 : s * 0.18;
            const qreal a = -M_PI / 2 + i * M_PI / 5;
            star << QPointF(s * 0.5 + r * std::cos(a), s * 0.53 + r * std::sin(a));
        }
        // The fill is clipped to the left half, and restore removes the clip before the outline is
        // stroked around the whole star.
        p.save();
        p.setClipRect(QRectF(0, 0, s * 0.5, s));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPolygon(star);
        p.restore();
        p.setPen(line(c, s * 0.05));
        p.setBrush(Qt::NoBrush);
        p.drawPolygon(star);
        break;
    }
    case Glyph::TrendUp:
        p.setPen(line(c, s * 0.07));
        p.setBrush(Qt::NoBrush);
        // A rising zigzag that ends at the top right under an arrowhead corner at (0.9, 0.28).
        p.drawPolyline(QPolygonF({{s * 0.08, s * 0.76}, {s * 0.38, s * 0.46}, {s * 0.56, s * 0.62}, {s * 0.88, s * 0.3}}));
        p.drawPolyline(QPolygonF({{s * 0.62, s * 0.28}, {s * 0.9, s * 0.28}, {s * 0.9, s * 0.56}}));
        break;
    case Glyph::ArrowDown:
    case Glyph::ArrowUp:
        p.save();
        // ArrowDown is ArrowUp turned 180° about the grid centre. The save and restore confine
        // that rotation to this case.
        if (g == Glyph::ArrowDown) {
            p.translate(s / 2, s / 2);
            p.rotate(180);
            p.translate(-s / 2, -s / 2);
        }
        p.setPen(line(c, s * 0.08));
        p.drawLine(QPointF(s * 0.5, s * 0.12), QPointF(s * 0.5, s * 0.88));
        p.drawPolyline(QPolygonF({{s * 0.22, s * 0.4}, {s * 0.5, s * 0.12}, {s * 0.78, s * 0.4}}));
        p.restore();
        break;
    case Glyph::Forward:
        p.setPen(line(c, s * 0.09));
        p.setBrush(Qt::NoBrush);
        // A right-pointing chevron with its tip at x 0.7.
        p.drawPolyline(QPolygonF({{s * 0.36, s * 0.16}, {s * 0.7, s * 0.5}, {s * 0.36, s * 0.84}}));
        break;
    }
}

} // namespace

// Scales by size / 96 so the grid maps onto a size × size square at the painter's current origin;
// at size 48 each grid unit is half a pixel. Restoring afterwards leaves the caller's pen, brush,
// hints and transform as they were.
void draw(QPainter& p, Glyph g, const QColor& color, qreal size)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(size / kGrid, size / kGrid);
    drawOnGrid(p, g, color);
    p.restore();
}

QPixmap pixmap(Glyph g, const QColor& color, int size)
{
    // The bitmap is twice the requested size in device pixels, but with the ratio set to 2 it
    // still lays out as size × size logical pixels; size 24 gives a 48 × 48 bitmap.
    const qreal dpr = 2.0;  // crisp on high-density screens too
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    // The pixmap is filled transparent first, so only the glyph's strokes and fills are opaque.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    draw(p, g, color, size);
    // Painting is finished before the pixmap is returned.
    p.end();
    return pm;
}

// The icon wraps one pixmap of the given colour and size.
QIcon icon(Glyph g, const QColor& color, int size) { return QIcon(pixmap(g, color, size)); }

} // namespace glyphs
