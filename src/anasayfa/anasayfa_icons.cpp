/*
 * Paints the home screen's pictures into transparent pixmaps at twice their logical size with a
 * device pixel ratio of 2, so callers still work in logical units. asset loads a named image
 * through the assets module, scales it to fit centred with its aspect ratio kept, and draws a grey
 * rounded placeholder when the image cannot be loaded. glyph has drawGlyph paint one of the vector
 * icons and wraps the result in a QIcon. Every glyph coordinate is a fraction of the side s, so
 * the icons scale to any requested size.
 */
#include "anasayfa_icons.h"

#include "assets/assets.h"

#include <QPainter>
#include <QPainterPath>

namespace anasayfa_icons {

QPixmap asset(const QString& name, QSize size)
{
    const qreal dpr = 2.0;  // crisp on high-density screens too
    // Physical pixels are doubled while the ratio keeps the logical size, e.g. a 48x48 request
    // gives a 96x96 pixmap.
    QPixmap out(size * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Called on each request, before the name is turned into a path.
    assets::init();
    const QPixmap src(assets::iconPath(name));
    if (!src.isNull()) {
        const QSize fitted = src.size().scaled(size, Qt::KeepAspectRatio);
        // Example: a 200x100 image in 64x64 fits as 64x32 and is drawn at (0, 16), leaving equal
        // bands above and below.
        const QRectF target((size.width() - fitted.width()) / 2.0, (size.height() - fitted.height()) / 2.0,
                            fitted.width(), fitted.height());
        p.drawPixmap(target, src, QRectF(src.rect()));
    } else {
        p.setPen(QPen(QColor(0xBD, 0xBD, 0xBD), 2));
        p.setBrush(QColor(0xF2, 0xF2, 0xF2));
        // The placeholder sits 4 logical pixels inside each edge.
        p.drawRoundedRect(QRectF(4, 4, size.width() - 8, size.height() - 8), 12, 12);
    }
    return out;
}

namespace {

void drawGlyph(QPainter& p, Glyph g, QColor c, qreal s)
{
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke scales with the icon: 7% of the side, e.g. 3.36 at size 48.
    QPen pen(c, s * 0.07, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (g) {
    case Glyph::Barcode: {
        // Scanner frame corners around a row of bars.
        p.setPen(pen);
        const qreal m = s * 0.1, l = s * 0.22;
        // Each corner arm is 0.22s long and sits 0.1s from the edges.
        p.drawPolyline(QPolygonF({{m, m + l}, {m, m}, {m + l, m}}));
        p.drawPolyline(QPolygonF({{s - m - l, m}, {s - m, m}, {s - m, m + l}}));
        p.drawPolyline(QPolygonF({{m, s - m - l}, {m, s - m}, {m + l, s - m}}));
        p.drawPolyline(QPolygonF({{s - m - l, s - m}, {s - m, s - m}, {s - m, s - m - l}}));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const qreal widths[] = {0.05, 0.02, 0.04, 0.02, 0.06, 0.02, 0.03, 0.05};
        qreal x = s * 0.24;
        for (qreal w : widths) {
            p.drawRect(QRectF(x, s * 0.3, s * w, s * 0.4));
            // Bars start at 0.24s with a 0.025s gap after each; the eight widths sum to 0.29s, so
            // the last bar ends at 0.705s, inside the corner arms.
            x += s * w + s * 0.025;
        }
        break;
    }
    case Glyph::ProductCode: {
        // A keyboard key cap with "#".
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(s * 0.12, s * 0.2, s * 0.76, s * 0.6), s * 0.08, s * 0.08);
        QFont f;
        f.setBold(true);
        f.setPixelSize(int(s * 0.4));
        p.setFont(f);
        p.drawText(QRectF(0, 0, s, s), Qt::AlignCenter, QStringLiteral("#"));
        break;
    }
    case Glyph::Add: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(s * 0.1, s * 0.1, s * 0.8, s * 0.8));
        p.drawLine(QPointF(s * 0.5, s * 0.3), QPointF(s * 0.5, s * 0.7));
        p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
        break;
    }
    case Glyph::OpenFile: {
        // An open folder.
        p.setPen(pen);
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
    case Glyph::Exchange: {
        // Lira and dollar between two opposite arrows.
        pen.setWidthF(s * 0.06);
        p.setPen(pen);
        p.drawLine(QPointF(s * 0.12, s * 0.14), QPointF(s * 0.88, s * 0.14));
        p.drawPolyline(QPolygonF({{s * 0.76, s * 0.04}, {s * 0.88, s * 0.14}, {s * 0.76, s * 0.24}}));
        p.drawLine(QPointF(s * 0.88, s * 0.86), QPointF(s * 0.12, s * 0.86));
        p.drawPolyline(QPolygonF({{s * 0.24, s * 0.76}, {s * 0.12, s * 0.86}, {s * 0.24, s * 0.96}}));
        QFont f;
        f.setBold(true);
        f.setPixelSize(int(s * 0.46));
        p.setFont(f);
        p.drawText(QRectF(0, s * 0.22, s, s * 0.56), Qt::AlignCenter, QStringLiteral("₺$"));
        break;
    }
    case Glyph::Lock: {
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        // Angles are in sixteenths of a degree, so this draws the upper half of the ellipse as the
        // shackle; the two lines carry its ends from 0.37s down to the body at 0.45s.
        p.drawArc(QRectF(s * 0.3, s * 0.12, s * 0.4, s * 0.5), 0, 180 * 16);
        p.drawLine(QPointF(s * 0.3, s * 0.37), QPointF(s * 0.3, s * 0.45));
        p.drawLine(QPointF(s * 0.7, s * 0.37), QPointF(s * 0.7, s * 0.45));
        p.setBrush(c);
        p.drawRoundedRect(QRectF(s * 0.2, s * 0.45, s * 0.6, s * 0.42), s * 0.06, s * 0.06);
        break;
    }
    }
}

} // namespace

QIcon glyph(Glyph g, QColor color, int size)
{
    const qreal dpr = 2.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The side is passed in logical units; the device pixel ratio doubles the detail.
    drawGlyph(p, g, color, size);
    // Painting is ended before the pixmap is handed to QIcon.
    p.end();
    return QIcon(pm);
}

} // namespace anasayfa_icons
