#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

// The home screen opens every function's screen by name, so that it builds and runs
// before all of those screens exist. Each screen registers its factory once at start-up
// (from an explicit registration call made by the application, not from a static
// initialiser: objects of a static library that nothing references are dropped by the
// linker). A tile whose screen is not registered does nothing.
namespace screen_registry {

// Screens that take only the user id: "YeniUrun", "UrunListesi", "VuraGiris",
// "HizliSatis", "SatisHareketleri", "ExcellUrunAl", "Indirim", "Sayim", "SayimRapor".
using UserScreen = std::function<QWidget*(qint64 kullaniciId)>;
// "SiparisListesi": the user id and the reorder threshold.
using ReorderScreen = std::function<QWidget*(qint64 kullaniciId, qint64 miktar)>;
// "FiyatBak": product code, barcode (exactly one is non-empty) and the user id.
using PriceScreen = std::function<QWidget*(const QString& urunKodu, const QString& barkod, qint64 kullaniciId)>;
// "BarcodeScanner": pushes the camera scanner over `from` and completes with the code it
// read once the scanner closes (nullopt or empty when nothing was read).
using BarcodeScan = std::function<QCoro::Task<std::optional<QString>>(QWidget* from)>;

// Screens that take no argument: "GirisSayfasi" (the login screen), "KullaniciKayitSayfasi"
// (registration), "DovizSayfasi" (exchange rates). The login, registration and home
// screens open each other through these, never by including each other.
using PlainScreen = std::function<QWidget*()>;
// "Anasayfa": the home screen for the user who has just logged in.
using HomeScreen = std::function<QWidget*(const QString& adSoyad, qint64 kullaniciId, const QString& silmeKodu)>;

void registerScreen(const QString& name, UserScreen factory);
void registerPlainScreen(const QString& name, PlainScreen factory);
void registerAnasayfa(HomeScreen factory);
void registerSiparisListesi(ReorderScreen factory);
void registerFiyatBak(PriceScreen factory);
void registerBarcodeScanner(BarcodeScan scan);

// Empty functions when nothing is registered under that name.
UserScreen screen(const QString& name);
PlainScreen plainScreen(const QString& name);
HomeScreen anasayfa();
ReorderScreen siparisListesi();
PriceScreen fiyatBak();
BarcodeScan barcodeScanner();

// Screens that cannot work without the server (they read fresh before writing, or only
// the server holds what they show): the product editor "YeniUrun" (and its groups), the
// movements report and cancellation "SatisHareketleri", the count report "SayimRapor",
// import and export "ExcellUrunAl", bulk prices "Indirim", registration
// "KullaniciKayitSayfasi".
bool sunucuGerektirir(const QString& name);
// While the till is offline: shows "Bu işlem için sunucu bağlantısı gerekiyor." over host
// and gives true, and the caller does nothing more. Online: false. Entry points of
// actions that need the server (account deletion, product deletion) ask this one.
bool cevrimdisiEngeli(QWidget* host);
// The same for opening a screen by name: true only for a screen that needs the server.
bool cevrimdisiEngeli(QWidget* host, const QString& name);

// Names registered so far (all kinds).
QStringList registeredNames();
// Forgets every registration (tests).
void clear();

} // namespace screen_registry
