#pragma once

// The one start-up registration of every screen the home menu opens (see
// anasayfa/screen_registry.h). main() calls it once before the first screen is shown;
// tests that need the real screens call it themselves. Each subsystem registers its own
// screens from its own function, so that subsystems never include each other.
void registerAllScreens();

// Per subsystem, each defined in that subsystem's folder.
void registerHesapScreens();         // giris_sayfasi, kullanici: GirisSayfasi, KullaniciKayitSayfasi
void registerAnasayfaScreens();      // anasayfa, doviz_sayfasi: Anasayfa, DovizSayfasi
void registerSatisScreens();         // satis: HizliSatis, SatisHareketleri
void registerKatalogScreens();       // urun: UrunListesi, YeniUrun, ExcellUrunAl, Indirim
void registerStokScreens();          // urun: VuraGiris, Sayim, SayimRapor, SiparisListesi, FiyatBak
void registerBarcodeScannerScreen(); // barcode_scanner: BarcodeScanner
