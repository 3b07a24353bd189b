#pragma once
// The catalogue's workbook exchange without widgets: the layout shared by export and
// import, the checks before an import, how a row is read and matched to a product, the
// requests each row makes, the row-by-row import itself and the export.
#include "api.h"
#include "xlsx_okuyucu.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>
#include <variant>

namespace excel_aktarim {

// ---- layout and fixed texts ----------------------------------------------------------
inline const std::array<QString, 7> kBasliklar = {
    QStringLiteral("BARKOD"), QStringLiteral("ÜRÜN KODU"), QStringLiteral("ÜRÜN ADI"), QStringLiteral("MİKTAR"),
    QStringLiteral("FİYAT"), QStringLiteral("KDV ORANI"), QStringLiteral("PARA BİRİMİ")};
inline const QString kSayfaAdi = QStringLiteral("Sheet1");
inline const QString kDosyaAdi = QStringLiteral("/urunler.xlsx");

inline const QString kBosSayfa = QStringLiteral("Excel sayfası boş ya da veri satırı içermiyor.");
inline const QString kEksikSutun = QStringLiteral("Eksik sütun(lar): ");
inline const QString kOkunamadi = QStringLiteral("Dosya okunamadı: ");

// ---- loading -------------------------------------------------------------------------
// A text ending in ".0" loses every ".0" it contains (a barcode stored as a floating
// number by another program reads as its digits).
QString ilkSutunKurali(const QString& metin);

// The workbook as the screen keeps it: the file's sheets with the first-column rule
// applied to every row. A failure text is the reason shown after kOkunamadi.
vura::Result<xlsx::Kitap> yukle(const QString& yol, const xlsx::Sinirlar& sinirlar = {});

// Preview rows: every sheet's rows without its first row, each fitted to `genislik`
// cells (blanks added at the end, cells past the width dropped) so every cell stays
// under the header it belongs to.
QList<QStringList> onizlemeSatirlari(const xlsx::Kitap& kitap, int genislik);

// ---- checks --------------------------------------------------------------------------
// Position of each of the seven headers in the header row, in the order of kBasliklar.
using Sutunlar = std::array<int, 7>;
// The columns, or the message of the error dialog (no data row; missing headers).
std::variant<Sutunlar, QString> kontrolEt(const xlsx::Sayfa& sayfa);

// ---- one row -------------------------------------------------------------------------
// A cell's number: empty counts as 0, a comma is a decimal point, anything else that is
// no number gives 0. Not-a-number and infinite texts come back as such.
double sayiOku(const QString& metin);

struct SatirVerisi {
    QString barkod, kodu, adi, doviz;
    double miktar = 0;
    double fiyat = 0;
    qint64 kdv = 0;
};
// The row's values; fails when a number is not finite or the VAT rate is out of range.
vura::Result<SatirVerisi> satirOku(const QStringList& satir, const Sutunlar& sutunlar, int baslikGenisligi);

// The product the row updates: the first whose barcode (trimmed) equals the row's, if it
// has an id and is not marked deleted. nullptr: the row adds a new product.
const Urunler* eslesen(const QList<Urunler>& mevcut, const QString& barkod);

vura::api::UrunGuncelleGirdisi guncelleme(const Urunler& urun, const SatirVerisi& s);
Urunler yeniUrun(const SatirVerisi& s, qint64 kullaniciId);
// The movement of a row (VAT on top of the amount, not contained in it).
vura::api::HareketGirdisi hareketGuncel(const Urunler& urun, const SatirVerisi& s, qint64 kullaniciId);
vura::api::HareketGirdisi hareketYeni(qint64 yeniId, const SatirVerisi& s, qint64 kullaniciId);

// ---- the import ----------------------------------------------------------------------
inline const QString kListeAlinamadi = QStringLiteral("Ürün listesi alınamadı, içe aktarma yapılmadı.");
inline const QString kKaldigiYerdenDevam = QStringLiteral("KALDIĞI YERDEN DEVAM");

// How far one import got: what its continuation needs so that no row is applied twice.
struct AktarimDurumu {
    QString anahtar;                    // this import's name, the start of every write's Idempotency-Key
    QList<Urunler> mevcut;              // the products read when the import started; every
                                        // row, continued or not, is matched against these
    int sonraki = 1;                    // the first row not booked to its end
    std::optional<qint64> urunYazildi;  // row `sonraki`'s product write is done (the product's
                                        // id): only its movement is left
    QList<int> reddedilen;              // rows whose add the server refused, so far
    std::optional<vura::Json> hareket;  // row `sonraki`'s movement as first sent: sent again
                                        // as it was, since its key stands for that body
};
// A new import matching against `mevcut` (read afresh when it starts), with a new name.
AktarimDurumu yeniAktarim(QList<Urunler> mevcut);
// The Idempotency-Key of one row's product write ('u') or movement ('h'): the same on
// every send of that write, so a reply lost after the server applied it is answered with
// what it did when the import continues.
QString yazimAnahtari(const AktarimDurumu& d, int satir, char adim);

struct AktarimSonucu {
    int toplam = 0;                     // data rows
    int islenen = 0;                    // rows processed (booked or refused)
    QList<int> reddedilen;              // rows whose add the server refused
    std::optional<int> hataSatiri;      // the row that stopped the import
    QString hata;                       // its failure text
    AktarimDurumu durum;                // where a stopped import goes on
    bool tamam() const { return !hataSatiri.has_value(); }
};
// "Satır 3 işlenirken hata oluştu: ..." for a stopped import.
QString hataMetni(const AktarimSonucu& s);
// The closing dialog's title and line.
QString bitisBasligi(const AktarimSonucu& s);
QString bitisMetni(const AktarimSonucu& s);

// Books the sheet's data rows one after another (each row's requests awaited before the
// next), matching against `mevcut` as loaded before the import. `ilerleme` is told the
// number of the last processed row after each row. Stops at the first failing row.
QCoro::Task<AktarimSonucu> aktar(xlsx::Sayfa sayfa, Sutunlar sutunlar, QList<Urunler> mevcut, qint64 kullaniciId,
                                 std::function<void(int islenen, int toplam)> ilerleme = {});
// The same from `durum`: a new import (yeniAktarim) or the continuation of a stopped one
// (AktarimSonucu::durum), which starts at the row that stopped it and, where that row's
// product write was done, sends only its movement. Each write carries its key.
QCoro::Task<AktarimSonucu> aktarKaldigiYerden(xlsx::Sayfa sayfa, Sutunlar sutunlar, AktarimDurumu durum,
                                              qint64 kullaniciId,
                                              std::function<void(int islenen, int toplam)> ilerleme = {});

// ---- export --------------------------------------------------------------------------
// Writes the products to `yol` ("Sheet1", header row, one row per product).
vura::Status disaAktar(const QList<Urunler>& urunler, const QString& yol);

} // namespace excel_aktarim
