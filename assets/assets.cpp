#include "assets/assets.h"

#include <QFile>
#include <QFontDatabase>
#include <QPixmapCache>

// The resource lives in this static library; referencing its initialiser from here
// keeps the linker from dropping it.
static void initVuraAssetsResource() { Q_INIT_RESOURCE(vura_assets); }

namespace assets {

void init()
{
    static const bool done = [] {
        initVuraAssetsResource();
        return true;
    }();
    (void)done;
}

QString iconPath(const QString& name)
{
    init();
    QString base = name;
    const qsizetype slash = base.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) base = base.mid(slash + 1);
    if (base.endsWith(QLatin1String(".png"))) base.chop(4);
    return QStringLiteral(":/assets/icons/") + base + QStringLiteral(".png");
}

QPixmap pixmap(const QString& name, const QSize& size)
{
    const QString path = iconPath(name);
    const QString key = path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x')
                        + QString::number(size.height());
    QPixmap pm;
    if (QPixmapCache::find(key, &pm)) return pm;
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
        const int id = QFontDatabase::addApplicationFont(fontPath());
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

} // namespace assets
