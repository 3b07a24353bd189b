/*
 * Resolves icon names to paths in the Qt resource compiled into the program, and loads them as
 * pixmaps, icons or rounded placeholder tiles; it also registers the bundled report font. init
 * registers the resource once, and iconPath and fontPath call it, so every loader that goes
 * through them finds the resource. pixmap keeps its scaled results in QPixmapCache, and
 * pixmapOrPlaceholder builds on pixmap at the screen's pixel density. fontFamily registers the
 * font once and keeps the family name it gets back.
 */
#include "assets/assets.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>

// The resource lives in this static library; referencing its initialiser from here
// keeps the linker from dropping it.
static void initVuraAssetsResource() { Q_INIT_RESOURCE(vura_assets); }

namespace assets {

void init()
{
    // A function-local static is initialised once, even with concurrent callers, so
    // Q_INIT_RESOURCE runs a single time however often init is called.
    static const bool done = [] {
        initVuraAssetsResource();
        return true;
    }();
    (void)done;
}

QString iconPath(const QString& name)
{
    init();
    // Keeps only the text after the last slash and drops one trailing ".png", so
    // "assets/icons/sayim.png" becomes "sayim" and then ":/assets/icons/sayim.png".
    QString base = name;
    const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) base = base.mid(slash + 1);
    if (base.endsWith(QLatin1String(".png"))) base.chop(4);
    return QStringLiteral(":/assets/icons/") + base + QStringLiteral(".png");
}

QPixmap pixmap(const QString& name, const QSize& size)
{
    const QString path = iconPath(name);
    // The size is part of the key, so each scaled size is cached separately; a default QSize()
    // gives the suffix "@-1x-1" for the unscaled picture.
    const QString key = path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x')
                        + QString::number(size.height());
    QPixmap pm;
    if (QPixmapCache::find(key, &pm)) return pm;
    // A failed load is not cached, so an unknown name reads the resource again on every call.
    if (!pm.load(path)) return QPixmap();
    if (size.isValid() && !size.isEmpty()) pm = pm.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmapCache::insert(key, pm);
    return pm;
}

QIcon icon(const QString& name)
{
    const QString path = iconPath(name);
    return QFile::exists(path) ? QIcon(path) : QIcon();
}

QPixmap pixmapOrPlaceholder(const QString& name, const QSize& size, const QString& letter, int cornerRadius)
{
    const qreal dpr = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // The canvas is in physical pixels and painting uses logical ones; for example, 64x64 at ratio
    // 2 gives a 128x128 pixmap.
    QPixmap out(size * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box(QPointF(0, 0), QSizeF(size));
    QPainterPath clip;
    clip.addRoundedRect(box, cornerRadius, cornerRadius);
    p.setClipPath(clip);
    // The source is requested at physical size and fitted back to logical size. For example, a
    // 256x128 picture into 64x64 at ratio 2 loads as 128x64, fits to 64x32, and is drawn at y=16.
    const QPixmap src = pixmap(name, size * dpr);
    if (!src.isNull()) {
        const QSizeF fitted = QSizeF(src.size()) / dpr;
        p.drawPixmap(QRectF(QPointF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2), fitted),
                     src, QRectF(src.rect()));
    } else {
        p.fillRect(box, QColor(0xF2, 0xF2, 0xF2));
        p.setPen(QColor(0x9E, 0x9E, 0x9E));
        QFont f;
        f.setBold(true);
        // Half the shorter side, but at least 1, so a very small tile still gets a valid pixel
        // size.
        f.setPixelSize(qMax(1, qMin(size.width(), size.height()) / 2));
        p.setFont(f);
        p.drawText(box, Qt::AlignCenter, letter);
    }
    p.end();
    return out;
}

QStringList iconNames()
{
    return {QStringLiteral("appstore"), QStringLiteral("ayarlar"), QStringLiteral("cikis"),
            QStringLiteral("delete"), QStringLiteral("destek"), QStringLiteral("excel"),
            QStringLiteral("facebook_icon"), QStringLiteral("fatura"), QStringLiteral("fiyat_bak"),
            QStringLiteral("guncelle"), QStringLiteral("hizli_satis"), QStringLiteral("indirimzam"),
            QStringLiteral("instagram_icon"), QStringLiteral("satis_hareketleri"), QStringLiteral("sayim"),
            QStringLiteral("siparis"), QStringLiteral("urunler"), QStringLiteral("vura_giris"),
            QStringLiteral("web"), QStringLiteral("yeni_urun")};
}

QString fontPath()
{
    init();
    return QStringLiteral(":/assets/fonts/arial.ttf");
}

QString fontFamily()
{
    static const QString family = [] {
        // A negative id means the font could not be added, and the cached family is then empty.
        const int id = QFontDatabase::addApplicationFont(fontPath());
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

} // namespace assets
