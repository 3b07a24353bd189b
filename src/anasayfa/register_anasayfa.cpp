#include "anasayfa.h"
#include "app/screens.h"
#include "doviz_sayfasi/doviz_sayfasi.h"
#include "screen_registry.h"

// Registers the home screen and the exchange-rate screen it opens (called once from
// registerAllScreens()).
void registerAnasayfaScreens()
{
    screen_registry::registerAnasayfa([](const QString& adSoyad, qint64 kullaniciId, const QString& silmeKodu) {
        return new Anasayfa(adSoyad, kullaniciId, silmeKodu);
    });
    screen_registry::registerPlainScreen(QStringLiteral("DovizSayfasi"), [] { return new DovizSayfasi; });
}
