#include "app/screens.h"

#include "anasayfa/screen_registry.h"
#include "hizli_satis.h"
#include "satis_hareketleri.h"

// Registers HizliSatis and SatisHareketleri with the home menu (called once from registerAllScreens()).
void registerSatisScreens()
{
    screen_registry::registerScreen(QStringLiteral("HizliSatis"),
                                    [](qint64 kullaniciId) -> QWidget* { return new HizliSatis(kullaniciId); });
    screen_registry::registerScreen(QStringLiteral("SatisHareketleri"),
                                    [](qint64 kullaniciId) -> QWidget* { return new SatisHareketleri(kullaniciId); });
}
