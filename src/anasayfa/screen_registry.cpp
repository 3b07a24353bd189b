/*
 * Keeps every screen factory in one function-local static Registry: two name-keyed hashes for
 * factories that take the user id or nothing, plus one slot for each of the home, reorder, price
 * and barcode-scan entries. Register calls overwrite what is there, and lookups hand back a copy,
 * or an empty std::function when nothing is registered. Registration therefore has to come before
 * any lookup, and clear() returns everything to empty. The offline checks read the connection
 * singleton and put the server-needed message over the given widget.
 */
#include "screen_registry.h"

#include "core/baglanti/baglanti.h"
#include "widgets/snackbar.h"

#include <QHash>
#include <QSet>

namespace screen_registry {
namespace {

struct Registry {
    QHash<QString, UserScreen> userScreens;
    QHash<QString, PlainScreen> plainScreens;
    HomeScreen anasayfa;
    ReorderScreen siparisListesi;
    PriceScreen fiyatBak;
    BarcodeScan barcodeScanner;
};

// A function-local static is built on first use, so the register calls work from any start-up
// function whatever the static initialisation order.
Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

// QHash::insert replaces an earlier entry, so registering the same name twice keeps only the last
// factory.
void registerScreen(const QString& name, UserScreen factory) { registry().userScreens.insert(name, std::move(factory)); }
void registerPlainScreen(const QString& name, PlainScreen factory) { registry().plainScreens.insert(name, std::move(factory)); }
void registerAnasayfa(HomeScreen factory) { registry().anasayfa = std::move(factory); }
void registerSiparisListesi(ReorderScreen factory) { registry().siparisListesi = std::move(factory); }
void registerFiyatBak(PriceScreen factory) { registry().fiyatBak = std::move(factory); }
void registerBarcodeScanner(BarcodeScan scan) { registry().barcodeScanner = std::move(scan); }

// QHash::value gives a default-constructed, empty std::function for an unknown name, so callers
// test it before calling.
UserScreen screen(const QString& name) { return registry().userScreens.value(name); }
PlainScreen plainScreen(const QString& name) { return registry().plainScreens.value(name); }
HomeScreen anasayfa() { return registry().anasayfa; }
ReorderScreen siparisListesi() { return registry().siparisListesi; }
PriceScreen fiyatBak() { return registry().fiyatBak; }
BarcodeScan barcodeScanner() { return registry().barcodeScanner; }

// Example: "Sayim" as a user screen, "DovizSayfasi" as a plain one and a home factory set give
// ["Anasayfa", "DovizSayfasi", "Sayim"] after the sort.
QStringList registeredNames()
{
    QStringList names = registry().userScreens.keys();
    names += registry().plainScreens.keys();
    if (registry().anasayfa) names << QStringLiteral("Anasayfa");
    if (registry().siparisListesi) names << QStringLiteral("SiparisListesi");
    if (registry().fiyatBak) names << QStringLiteral("FiyatBak");
    if (registry().barcodeScanner) names << QStringLiteral("BarcodeScanner");
    names.sort();
    return names;
}

// Assigning a fresh Registry empties both hashes and resets every single-slot factory to an empty
// function.
void clear() { registry() = Registry{}; }

bool sunucuGerektirir(const QString& name)
{
    static const QSet<QString> names{QStringLiteral("YeniUrun"),       QStringLiteral("SatisHareketleri"),
                                     QStringLiteral("SayimRapor"),     QStringLiteral("ExcellUrunAl"),
                                     QStringLiteral("Indirim"),        QStringLiteral("KullaniciKayitSayfasi")};
    return names.contains(name);
}

bool cevrimdisiEngeli(QWidget* host)
{
    // Online, nothing is shown and the caller goes on.
    if (!vura::baglanti::Baglanti::instance().cevrimdisi()) return false;
    snackbar::red(host, vura::baglanti::sunucuGerekliMetni, 4);
    return true;
}

bool cevrimdisiEngeli(QWidget* host, const QString& name)
{
    // Short-circuit: for a name not in the set, the connection state is never read and no message
    // appears, even offline.
    return sunucuGerektirir(name) && cevrimdisiEngeli(host);
}

} // namespace screen_registry
