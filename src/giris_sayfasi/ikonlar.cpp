/*
 * Draws the login screen's vector icons in code and loads picture files with a drawn fallback.
 * Each icon function hands a drawing lambda to ciz, which paints it with antialiasing on a
 * transparent 96 by 96 pixmap. The lambdas' coordinates therefore lie in that 96-unit square, with
 * 48,48 its centre. resim looks for a picture under assets/icons in the resource system, beside
 * the executable and one directory up, and clips the result to a rounded square.
 */
#include "ikonlar.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace ikonlar {
namespace {

constexpr int kSize = 96;  // drawn once large; Qt scales it down sharply

QIcon ciz(const std::function<void(QPainter&)>& draw)
{
    QPixmap pm(kSize, kSize);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // The painter must be finished before the pixmap is wrapped in the icon.
    p.end();
    return QIcon(pm);
}

// Round caps and joins soften line ends; the default width is 8 of the 96 units.
QPen kalem(const QColor& renk, qreal w = 8) { return QPen(renk, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// Shared by goz and gozKapali: two quadratic curves from (8,48) to (88,48), one bowing up and one
// down, make the almond outline, and a filled radius-12 circle at the centre is the pupil.
void gozCiz(QPainter& p, const QColor& renk)
{
    p.setPen(kalem(renk));
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(8, 48);
    path.quadTo(48, 4, 88, 48);
    path.quadTo(48, 92, 8, 48);
    p.drawPath(path);
    p.setBrush(renk);
    p.drawEllipse(QPointF(48, 48), 12, 12);
}

} // namespace

QIcon kisi(const QColor& renk)
{
    return ciz([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(renk);
        p.drawEllipse(QPointF(48, 30), 18, 18);
        QPainterPath body;
        body.moveTo(14, 88);
        body.cubicTo(14, 56, 82, 56, 82, 88);
        body.closeSubpath();
        p.drawPath(body);
    });
}

QIcon kilit(const QColor& renk)
{
    return ciz([&](QPainter& p) {
        p.setPen(kalem(renk));
        p.setBrush(Qt::NoBrush);
        // Arc angles are in sixteenths of a degree, so 0 to 180*16 draws the upper half of the
        // shackle; the two lines extend its legs down into the body, which starts at y 42.
        p.drawArc(QRectF(28, 10, 40, 44), 0, 180 * 16);
        p.drawLine(QPointF(28, 32), QPointF(28, 44));
        p.drawLine(QPointF(68, 32), QPointF(68, 44));
        p.setPen(Qt::NoPen);
        p.setBrush(renk);
        p.drawRoundedRect(QRectF(18, 42, 60, 46), 8, 8);
    });
}

QIcon goz(const QColor& renk)
{
    return ciz([&](QPainter& p) { gozCiz(p, renk); });
}

QIcon gozKapali(const QColor& renk)
{
    return ciz([&](QPainter& p) {
        gozCiz(p, renk);
        p.setPen(kalem(renk));
        // A corner-to-corner stroke drawn over the eye.
        p.drawLine(QPointF(14, 14), QPointF(82, 82));
    });
}

QIcon onayKutusu(const QColor& renk)
{
    return ciz([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(renk);
        p.drawRoundedRect(QRectF(8, 8, 80, 80), 10, 10);
        p.setPen(kalem(Qt::white, 10));
        p.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(24, 50);
        tick.lineTo(42, 68);
        tick.lineTo(74, 30);
        p.drawPath(tick);
    });
}

QIcon iptal(const QColor& renk)
{
    return ciz([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(renk);
        p.drawEllipse(QRectF(6, 6, 84, 84));
        p.setPen(kalem(Qt::white, 9));
        p.drawLine(QPointF(33, 33), QPointF(63, 63));
        p.drawLine(QPointF(63, 33), QPointF(33, 63));
    });
}

QIcon kaydet(const QColor& renk)
{
    return ciz([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(renk);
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
        // Subtracting the rectangle and circle cuts real transparent holes instead of painting
        // over the shape.
        p.drawPath(disk.subtracted(holes));
    });
}

QIcon geri(const QColor& renk)
{
    return ciz([&](QPainter& p) {
        p.setPen(kalem(renk, 9));
        p.drawLine(QPointF(16, 48), QPointF(82, 48));
        p.drawLine(QPointF(16, 48), QPointF(44, 20));
        p.drawLine(QPointF(16, 48), QPointF(44, 76));
    });
}

QPixmap resim(const QString& name, int size, const QString& yedekHarf, int koseYaricapi)
{
    const QString rel = QStringLiteral("assets/icons/") + name;
    // Tried in order: the resource, then beside the executable, then its parent directory; the
    // first file that exists and loads wins.
    const QStringList candidates{
        QStringLiteral(":/") + rel,
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + rel,
        QCoreApplication::applicationDirPath() + QStringLiteral("/../") + rel,
    };
    QPixmap src;
    for (const QString& c : candidates)
        if (QFile::exists(c) && src.load(c)) break;

    QPixmap out(size, size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, size, size), koseYaricapi, koseYaricapi);
    p.setClipPath(clip);
    if (!src.isNull()) {
        p.drawPixmap(out.rect(), src.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        // A missing picture must not leave a hole in the layout.
        p.fillRect(out.rect(), QColor(0xF2, 0xF2, 0xF2));
        p.setPen(QColor(0xDC, 0x01, 0x01));
        QFont f;
        f.setBold(true);
        // The letter is half the size in pixels, e.g. a 40 px picture gets a 20 px letter.
        f.setPixelSize(size / 2);
        p.setFont(f);
        p.drawText(out.rect(), Qt::AlignCenter, yedekHarf);
    }
    p.end();
    return out;
}

} // namespace ikonlar
