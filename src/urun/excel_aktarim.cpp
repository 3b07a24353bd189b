/*
 * Imports and exports products through xlsx sheets. After loading, kontrolEt maps the required
 * headers to columns and satirOku turns each data row into a SatirVerisi. aktarKaldigiYerden then
 * walks the rows in order. A row whose barcode matches a live product raises that product's stock,
 * any other row creates a product, and a stock movement follows either way. AktarimDurumu carries
 * the next row, the product already written and the movement body across a stop, so a rerun with
 * the returned state resends those writes under the same keys.
 */
#include "excel_aktarim.h"
#include "surumlu_yazim.h"

#include "format.h"
#include "log.h"
#include "xlsx_yazici.h"

#include <QUuid>
#include <cmath>

namespace excel_aktarim {

QString ilkSutunKurali(const QString& metin)
{
    if (!metin.endsWith(QLatin1String(".0"))) return metin;
    QString sonuc = metin;
    // Every ".0" in the text is removed, e.g. "8690123456789.0" becomes "8690123456789".
    sonuc.remove(QLatin1String(".0"));
    return sonuc;
}

vura::Result<xlsx::Kitap> yukle(const QString& yol, const xlsx::Sinirlar& sinirlar)
{
    auto kitap = xlsx::oku(yol, sinirlar);
    if (!kitap) return kitap;
    for (xlsx::Sayfa& sayfa : kitap->sayfalar)
        for (QStringList& satir : sayfa.satirlar)
            if (!satir.isEmpty()) satir[0] = ilkSutunKurali(satir[0]);
    return kitap;
}

QList<QStringList> onizlemeSatirlari(const xlsx::Kitap& kitap, int genislik)
{
    QList<QStringList> sonuc;
    for (const xlsx::Sayfa& sayfa : kitap.sayfalar) {
        // Row 0 of each sheet is its header and is skipped; rows are cut or padded with empty
        // cells to genislik so every preview row has equal length.
        for (qsizetype i = 1; i < sayfa.satirlar.size(); ++i) {
            QStringList satir = sayfa.satirlar.at(i).mid(0, genislik);
            while (satir.size() < genislik) satir << QString();
            sonuc << satir;
        }
    }
    return sonuc;
}

std::variant<Sutunlar, QString> kontrolEt(const xlsx::Sayfa& sayfa)
{
    // A header alone counts as empty; each kBasliklar entry must equal a header cell exactly, and
    // all missing ones are named together.
    if (sayfa.satirlar.size() < 2) return kBosSayfa;
    const QStringList& baslik = sayfa.satirlar.first();
    Sutunlar sutunlar{};
    QStringList eksik;
    for (size_t i = 0; i < kBasliklar.size(); ++i) {
        sutunlar[i] = int(baslik.indexOf(kBasliklar[i]));
        if (sutunlar[i] < 0) eksik << kBasliklar[i];
    }
    if (!eksik.isEmpty()) return kEksikSutun + eksik.join(QStringLiteral(", "));
    return sutunlar;
}

double sayiOku(const QString& metin)
{
    QString t = metin.trimmed();
    if (t.isEmpty()) return 0;
    // A decimal comma becomes a point, so "12,5" reads 12.5; a blank or unreadable cell reads 0.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const QString kucuk = t.toLower();
    // Spelled-out infinities and NaN stay what they are, so the caller can refuse them.
    if (kucuk == u"nan" || kucuk == u"+nan" || kucuk == u"-nan") return std::nan("");
    if (kucuk == u"inf" || kucuk == u"+inf" || kucuk == u"infinity" || kucuk == u"+infinity") return HUGE_VAL;
    if (kucuk == u"-inf" || kucuk == u"-infinity") return -HUGE_VAL;
    bool tamam = false;
    const double d = t.toDouble(&tamam);  // C locale: point only
    if (!tamam) return 0;
    return d;  // may be infinite when the digits overflow
}

vura::Result<SatirVerisi> satirOku(const QStringList& satir, const Sutunlar& sutunlar, int baslikGenisligi)
{
    auto hucre = [&](int sutun) -> QString {
        // Cells right of the header or past a short row read as empty, hence 0 for numbers and TRY
        // for currency.
        if (sutun < 0 || sutun >= baslikGenisligi || sutun >= satir.size()) return {};
        return satir.at(sutun).trimmed();
    };
    SatirVerisi s;
    s.barkod = hucre(sutunlar[0]);
    s.kodu = hucre(sutunlar[1]);
    s.adi = hucre(sutunlar[2]);
    s.miktar = sayiOku(hucre(sutunlar[3]));
    s.fiyat = sayiOku(hucre(sutunlar[4]));
    const double kdv = sayiOku(hucre(sutunlar[5]));
    s.doviz = hucre(sutunlar[6]);
    if (s.doviz.isEmpty()) s.doviz = QStringLiteral("TRY");
    // The 1e15 bound keeps the qint64 truncation below in range; a blank VAT cell is 0 and passes.
    if (!std::isfinite(kdv) || std::fabs(kdv) > 1e15)
        return vura::Failure{QStringLiteral("KDV ORANI geçersiz: ") + hucre(sutunlar[5])};
    if (!std::isfinite(s.miktar)) return vura::Failure{QStringLiteral("MİKTAR geçersiz: ") + hucre(sutunlar[3])};
    if (!std::isfinite(s.fiyat)) return vura::Failure{QStringLiteral("FİYAT geçersiz: ") + hucre(sutunlar[4])};
    // Truncated, not rounded: 18.9 becomes 18.
    s.kdv = qint64(std::trunc(kdv));
    return s;
}

const Urunler* eslesen(const QList<Urunler>& mevcut, const QString& barkod)
{
    for (const Urunler& u : mevcut) {
        // Only the first product with the barcode counts; if it is unsaved (id 0) or cancelled
        // (u_iptal 1), the row becomes a new product even when a later entry matches.
        if (u.u_barkod.trimmed() != barkod) continue;
        if (u.u_id != 0 && u.u_iptal != 1) return &u;
        return nullptr;
    }
    return nullptr;
}

vura::api::UrunGuncelleGirdisi guncelleme(const Urunler& urun, const SatirVerisi& s)
{
    using vura::fmt::doubleText;
    vura::api::UrunGuncelleGirdisi g;
    g.urunId = urun.u_id;
    g.adi = s.adi;
    g.barkod = s.barkod;
    g.kodu = s.kodu;
    // Stock becomes the stored stock plus the row's quantity; price, cost, VAT, category and
    // currency stay the product's own.
    g.miktarText = doubleText(urun.u_miktar + s.miktar);
    g.birim = urun.u_birim;
    g.maliyetText = doubleText(urun.u_maliyet);
    g.satisText = doubleText(urun.u_satis);
    g.kampanyaliFiyatText = doubleText(urun.u_kampanyali_fiyat);
    g.kdv = urun.u_kdv;
    g.kategori = urun.u_kategori;
    g.aciklama = urun.u_aciklama;
    g.kullaniciId = urun.u_kullanici;
    g.doviz = urun.u_doviz;
    return g;
}

Urunler yeniUrun(const SatirVerisi& s, qint64 kullaniciId)
{
    Urunler u;
    u.u_id = 0;
    u.u_adi = s.adi;
    u.u_barkod = s.barkod;
    u.u_kodu = s.kodu;
    u.u_miktar = s.miktar;
    u.u_birim = QStringLiteral("ADET");
    u.u_maliyet = 0;
    u.u_kdv = s.kdv;
    u.u_doviz = s.doviz;
    u.u_satis = s.fiyat;
    u.u_normal_fiyat = s.fiyat;
    u.u_kampanyali_fiyat = 0;
    u.u_kategori = 0;
    u.u_kullanici = kullaniciId;
    u.u_iptal = 0;
    return u;
}

vura::api::HareketGirdisi hareketGuncel(const Urunler& urun, const SatirVerisi& s, qint64 kullaniciId)
{
    vura::api::HareketGirdisi h;
    h.urunId = urun.u_id;
    h.urunAdi = s.adi;
    h.miktar = s.miktar;
    h.kdv = urun.u_kdv;
    h.satis = urun.u_satis;
    // The stored product's price and VAT are used, not the row's; e.g. 3 units at 50 with VAT 18
    // give tutar 150 and kdvTutar 27.
    h.tutar = s.miktar * urun.u_satis;
    h.kdvTutar = urun.u_satis * s.miktar * double(urun.u_kdv) / 100.0;
    h.kullaniciId = kullaniciId;
    return h;
}

vura::api::HareketGirdisi hareketYeni(qint64 yeniId, const SatirVerisi& s, qint64 kullaniciId)
{
    vura::api::HareketGirdisi h;
    h.urunId = yeniId;
    h.urunAdi = s.adi;
    h.miktar = s.miktar;
    h.kdv = s.kdv;
    h.satis = s.fiyat;
    h.tutar = s.miktar * s.fiyat;
    h.kdvTutar = s.fiyat * s.miktar * double(s.kdv) / 100.0;
    h.kullaniciId = kullaniciId;
    return h;
}

QString hataMetni(const AktarimSonucu& s)
{
    // A missing row number prints as 0.
    return QStringLiteral("Satır ") + QString::number(s.hataSatiri.value_or(0))
           + QStringLiteral(" işlenirken hata oluştu: ") + s.hata;
}

QString bitisBasligi(const AktarimSonucu& s)
{
    return s.reddedilen.isEmpty() ? QStringLiteral("ÜRÜNLER BAŞARIYLA AKTARILDI!")
                                  : QStringLiteral("AKTARIM TAMAMLANDI, BAZI SATIRLAR AKTARILAMADI!");
}

QString bitisMetni(const AktarimSonucu& s)
{
    // Refused rows are counted in islenen, so 10 processed with 2 refused reads "8 / toplam".
    const int aktarilan = s.islenen - int(s.reddedilen.size());
    QString metin = QStringLiteral("Aktarılan satır: %1 / %2").arg(aktarilan).arg(s.toplam);
    if (!s.reddedilen.isEmpty()) {
        QStringList numaralar;
        for (int n : s.reddedilen) numaralar << QString::number(n);
        metin += QStringLiteral("\nSunucunun kabul etmediği %1 satır aktarılamadı: Satır %2")
                     .arg(s.reddedilen.size())
                     .arg(numaralar.join(QStringLiteral(", ")));
    }
    return metin;
}

AktarimDurumu yeniAktarim(QList<Urunler> mevcut)
{
    AktarimDurumu d;
    d.anahtar = QStringLiteral("excel-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    d.mevcut = std::move(mevcut);
    return d;
}

QString yazimAnahtari(const AktarimDurumu& d, int satir, char adim)
{
    // Key form is anahtar-row-step, 'u' for the product write and 'h' for the movement, so a
    // retried step reuses its key.
    return d.anahtar + QLatin1Char('-') + QString::number(satir) + QLatin1Char('-') + QLatin1Char(adim);
}

QCoro::Task<AktarimSonucu> aktar(xlsx::Sayfa sayfa, Sutunlar sutunlar, QList<Urunler> mevcut, qint64 kullaniciId,
                                 std::function<void(int, int)> ilerleme)
{
    co_return co_await aktarKaldigiYerden(std::move(sayfa), sutunlar, yeniAktarim(std::move(mevcut)), kullaniciId,
                                          std::move(ilerleme));
}

QCoro::Task<AktarimSonucu> aktarKaldigiYerden(xlsx::Sayfa sayfa, Sutunlar sutunlar, AktarimDurumu durum,
                                              qint64 kullaniciId, std::function<void(int, int)> ilerleme)
{
    AktarimSonucu sonuc;
    // Data rows run 1..toplam because row 0 is the header, whose width bounds every row's cells.
    sonuc.toplam = int(sayfa.satirlar.size()) - 1;
    const int genislik = int(sayfa.satirlar.value(0).size());
    // A sonraki of 0 or less starts at the first data row; islenen reports the rows before it as
    // done.
    durum.sonraki = qMax(1, durum.sonraki);
    sonuc.islenen = qMin(durum.sonraki - 1, sonuc.toplam);
    if (ilerleme) ilerleme(sonuc.islenen, sonuc.toplam);
    // Against a server without the lookup by id, one list read serves many rows.
    const vura::api::OrtakListe ortakListe;
    // Keeps the failing row, its text and the state at that row, so the caller can show hataMetni
    // and resume from sonuc.durum.
    auto durdur = [&](int no, const QString& hata) {
        sonuc.hataSatiri = no;
        sonuc.hata = hata;
        sonuc.reddedilen = durum.reddedilen;
        sonuc.durum = durum;
    };
    for (int no = durum.sonraki; no <= sonuc.toplam; ++no) {
        durum.sonraki = no;
        const auto satir = satirOku(sayfa.satirlar.at(no), sutunlar, genislik);
        if (!satir) {
            durdur(no, satir.error());
            co_return sonuc;
        }
        const SatirVerisi& s = *satir;
        vura::api::HareketGirdisi hareket;
        if (const Urunler* urun = durum.mevcut.isEmpty() ? nullptr : eslesen(durum.mevcut, s.barkod)) {
            const Urunler u = *urun;  // the list is not touched while a request is out, but keep a copy
            // A set urunYazildi means an earlier attempt already wrote this row's product, so a
            // resume goes straight to the movement and does not raise stock twice.
            if (!durum.urunYazildi) {
                // The row names the product's name, barcode and code and adds its quantity to
                // the stock the server holds when the write is sent.
                vura::api::UrunDegisikligi degisiklik = vura::api::UrunDegisikligi::stokFarki(s.miktar);
                degisiklik.adi = s.adi;
                degisiklik.barkod = s.barkod;
                degisiklik.kodu = s.kodu;
                const auto g = co_await vura::api::urunDegistir(u.u_id, degisiklik, vura::api::GuncelleyenEkran::ExcellGiris,
                                                                yazimAnahtari(durum, no, 'u'));
                if (!g.ok()) {
                    durdur(no, g.hata);
                    co_return sonuc;
                }
                durum.urunYazildi = u.u_id;
            }
            hareket = hareketGuncel(u, s, kullaniciId);
        } else {
            if (!durum.urunYazildi) {
                const auto eklenen = co_await vura::api::urunEkle(yeniUrun(s, kullaniciId), yazimAnahtari(durum, no, 'u'));
                if (!eklenen) {
                    durdur(no, eklenen.error());
                    co_return sonuc;
                }
                // A successful call with no id means the server refused the row; it gets no
                // movement and the loop moves on.
                if (!eklenen->has_value()) {
                    // Refused: logged by the add; counted so the closing dialog can say so.
                    durum.reddedilen << no;
                    sonuc.islenen = no;
                    durum.sonraki = no + 1;
                    if (ilerleme) ilerleme(no, sonuc.toplam);
                    continue;
                }
                durum.urunYazildi = **eklenen;
            }
            hareket = hareketYeni(*durum.urunYazildi, s, kullaniciId);
        }
        // The movement carries the moment it was made: a continued import sends the body it
        // sent before, or the server would take the key for another write.
        if (!durum.hareket) durum.hareket = vura::api::hareketNesnesi(hareket, vura::api::HareketKaynagi::ExcellGiris);
        const auto h = co_await vura::api::hareketGonder(*durum.hareket, yazimAnahtari(durum, no, 'h'));
        if (!h.ok()) {
            durdur(no, h.hata);
            co_return sonuc;
        }
        // Both are cleared only after the movement is sent, so neither carries into the next row.
        durum.hareket.reset();
        durum.urunYazildi.reset();
        sonuc.islenen = no;
        durum.sonraki = no + 1;
        if (ilerleme) ilerleme(no, sonuc.toplam);
    }
    // After a full run sonraki is past the last row, so resuming this state processes nothing.
    sonuc.reddedilen = durum.reddedilen;
    sonuc.durum = durum;
    co_return sonuc;
}

vura::Status disaAktar(const QList<Urunler>& urunler, const QString& yol)
{
    xlsx::Yazici yazici(yol, kSayfaAdi);
    // Headers go in kBasliklar order and the cells in the order satirOku reads them, so an
    // exported file imports back column for column.
    for (int i = 0; i < int(kBasliklar.size()); ++i) yazici.metin(0, i, kBasliklar[size_t(i)]);
    int satir = 1;
    for (const Urunler& u : urunler) {
        yazici.metin(satir, 0, u.u_barkod);
        yazici.metin(satir, 1, u.u_kodu);
        yazici.metin(satir, 2, u.u_adi);
        yazici.sayi(satir, 3, u.u_miktar);
        yazici.sayi(satir, 4, u.u_satis);
        yazici.sayi(satir, 5, double(u.u_kdv));
        yazici.metin(satir, 6, u.u_doviz);
        ++satir;
    }
    return yazici.bitir();
}

} // namespace excel_aktarim
