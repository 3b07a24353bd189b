/*
 * Registers the stock screens with the home menu. Three go by name through registerScreen. The
 * order list and the price check go through their own hooks, because their factories take more
 * than the user id.
 */
#include "anasayfa/screen_registry.h"
#include "app/screens.h"
#include "sayim.h"
#include "sayim_rapor.h"
#include "siparis_listesi.h"
#include "urun_fiyati.h"
#include "vura_giris.h"

// Registers the stock screens with the home menu (called once from registerAllScreens()).
void registerStokScreens()
{
    screen_registry::registerScreen(QStringLiteral("VuraGiris"), [](qint64 id) { return new VuraGiris(id); });
    screen_registry::registerScreen(QStringLiteral("Sayim"), [](qint64 id) { return new Sayim(id); });
    screen_registry::registerScreen(QStringLiteral("SayimRapor"), [](qint64 id) { return new SayimRapor(id); });
    // The order list's factory passes the user id and the esik value to the constructor as given.
    screen_registry::registerSiparisListesi([](qint64 id, qint64 esik) { return new SiparisListesi(id, esik); });
    // The price check is built from the code and barcode to look up, then the user id.
    screen_registry::registerFiyatBak([](const QString& kod, const QString& barkod, qint64 id) {
        return new FiyatBak(kod, barkod, id);
    });
}
