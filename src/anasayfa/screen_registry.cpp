#include "screen_registry.h"

#include <QHash>

namespace screen_registry {
namespace {

struct Registry {
    QHash<QString, UserScreen> userScreens;
    ReorderScreen siparisListesi;
    PriceScreen fiyatBak;
    BarcodeScan barcodeScanner;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

void registerScreen(const QString& name, UserScreen factory) { registry().userScreens.insert(name, std::move(factory)); }
void registerSiparisListesi(ReorderScreen factory) { registry().siparisListesi = std::move(factory); }
void registerFiyatBak(PriceScreen factory) { registry().fiyatBak = std::move(factory); }
void registerBarcodeScanner(BarcodeScan scan) { registry().barcodeScanner = std::move(scan); }

UserScreen screen(const QString& name) { return registry().userScreens.value(name); }
ReorderScreen siparisListesi() { return registry().siparisListesi; }
PriceScreen fiyatBak() { return registry().fiyatBak; }
BarcodeScan barcodeScanner() { return registry().barcodeScanner; }

QStringList registeredNames()
{
    QStringList names = registry().userScreens.keys();
    if (registry().siparisListesi) names << QStringLiteral("SiparisListesi");
    if (registry().fiyatBak) names << QStringLiteral("FiyatBak");
    if (registry().barcodeScanner) names << QStringLiteral("BarcodeScanner");
    names.sort();
    return names;
}

void clear() { registry() = Registry{}; }

} // namespace screen_registry
