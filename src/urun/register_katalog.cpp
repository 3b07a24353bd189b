/*
 * Maps four names used by the home menu to factories that build the catalogue screens for a user
 * id. Each call of a factory creates a new screen with no parent, and the names must match the
 * ones the menu asks for.
 */
#include "app/screens.h"

#include "anasayfa/screen_registry.h"
#include "urun/urun_listesi.h"
#include "urun/yeni_urun.h"
#include "urun/excell_urun_al.h"
#include "urun/indirim.h"

// Registers the catalogue screens with the home menu (called once from registerAllScreens()).
void registerKatalogScreens()
{
    screen_registry::registerScreen(QStringLiteral("UrunListesi"),
                                    [](qint64 kullaniciId) -> QWidget* { return new UrunListesi(kullaniciId); });
    screen_registry::registerScreen(QStringLiteral("YeniUrun"),
                                    [](qint64 kullaniciId) -> QWidget* { return new YeniUrun(kullaniciId); });
    screen_registry::registerScreen(QStringLiteral("ExcellUrunAl"),
                                    [](qint64 kullaniciId) -> QWidget* { return new ExcellUrunAl(kullaniciId); });
    screen_registry::registerScreen(QStringLiteral("Indirim"),
                                    [](qint64 kullaniciId) -> QWidget* { return new Indirim(kullaniciId); });
}
