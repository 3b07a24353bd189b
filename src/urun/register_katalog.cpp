#include "app/screens.h"

#include "anasayfa/screen_registry.h"
#include "urun_listesi.h"
#include "yeni_urun.h"

// Registers the catalogue screens with the home menu (called once from registerAllScreens()).
void registerKatalogScreens()
{
    screen_registry::registerScreen(QStringLiteral("UrunListesi"),
                                    [](qint64 kullaniciId) -> QWidget* { return new UrunListesi(kullaniciId); });
    screen_registry::registerScreen(QStringLiteral("YeniUrun"),
                                    [](qint64 kullaniciId) -> QWidget* { return new YeniUrun(kullaniciId); });
}
