#pragma once
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>

// The application's pictures and report font, compiled into the program.
//   icons: ":/assets/icons/<name>.png" (256 x 256; appstore 512 x 512)
//   font:  ":/assets/fonts/arial.ttf"
// Names: appstore ayarlar cikis delete destek excel facebook_icon fatura fiyat_bak
// guncelle hizli_satis indirimzam instagram_icon satis_hareketleri sayim siparis urunler
// vura_giris web yeni_urun.
namespace assets {

// Registers the compiled-in resource; every accessor below calls it, so screens need not.
void init();

// ":/assets/icons/<name>.png" (also accepts "assets/icons/<name>.png" or "<name>.png").
QString iconPath(const QString& name);
// The picture, scaled smoothly to size (keeping its aspect) when a size is given; a null
// pixmap for an unknown name.
QPixmap pixmap(const QString& name, const QSize& size = QSize());
QIcon icon(const QString& name);
// The picture fitted into size (aspect kept, centred) on a transparent ground, its
// corners rounded by cornerRadius, drawn at the screen's pixel density. For an unknown
// name a light placeholder (showing letter, if any) of the same size, so that a missing
// picture never leaves a hole in a layout.
QPixmap pixmapOrPlaceholder(const QString& name, const QSize& size, const QString& letter = {},
                            int cornerRadius = 0);
// All icon names.
QStringList iconNames();

// ":/assets/fonts/arial.ttf".
QString fontPath();
// Registers the report font with the application's font database once; its family name
// (empty when it cannot be loaded).
QString fontFamily();

} // namespace assets
