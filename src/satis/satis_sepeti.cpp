/*
 * Holds the quick-sale cart's lines and its currency arithmetic. Lines are made from product
 * records by SatisTablosu::from and priced into the selected currency through kurluFiyat with the
 * stored rates. Every edit recomputes satisTutar as price times quantity, except that a scale's
 * printed amount is carried over by basiliTutaraGore. Edits return a SepetMesaji for the screen to
 * show, and edits needing a conversion apply only when every needed rate is present.
 * EmployeeDataSource snapshots the lines as formatted cells for the grid and reports.
 */
#include "satis_sepeti.h"

#include "format.h"

#include <QFont>
#include <cmath>

namespace satis {

QStringList dovizler() { return {kTRY, kUSD, kEUR, kGBP}; }

std::optional<double> Kurlar::of(const QString& kod) const
{
    if (kod == kTRY) return 1.0;
    if (kod == kUSD) return usd;
    if (kod == kEUR) return eur;
    if (kod == kGBP) return gbp;
    return std::nullopt;
}

std::optional<double> kurluFiyat(double p, const QString& kaynak, const QString& hedef, const Kurlar& k)
{
    const auto from = k.of(kaynak);
    const auto to = k.of(hedef);
    // Same currency returns early, so a zero rate is only refused when a conversion is needed.
    // With USD 30 and EUR 33: 60 TRY gives 2 USD, 2 USD gives 60 TRY, 10 EUR gives 11 USD.
    if (!from || !to || kaynak == hedef) return p;  // unknown codes and same currency: unchanged
    if (*from == 0 || *to == 0) return std::nullopt;
    if (kaynak == kTRY) return p / *to;
    if (hedef == kTRY) return p * *from;
    return p * (*from / *to);
}

// Rounding goes through the two-decimal text form and back to a number.
double ikiBasamak(double v) { return vura::fmt::twoDecimals(v).toDouble(); }

} // namespace satis

using satis::Kurlar;

SatisTablosu SatisTablosu::from(const Urunler& u)
{
    SatisTablosu t;
    t.satisUrunId = u.u_id;
    t.satisUrunAdi = u.u_adi;
    // A new line is one unit, its amount one unit's price.
    t.satisMiktar = 1;
    t.eskiMiktar = u.u_miktar;
    t.satisFiyat = u.u_satis;
    t.normalFiyat = u.u_satis;  // the record's normal price is its sale price
    t.satisTutar = u.u_satis;
    t.kdv = u.u_kdv;
    t.satisMaliyet = u.u_maliyet;
    t.satisKampanya = u.u_kampanyali_fiyat;
    t.satisBarkod = u.u_barkod;
    t.satisUrunKod = u.u_kodu;
    t.satisUrunBirim = u.u_birim;
    t.satisAciklama = u.u_aciklama;
    t.satisUrunKategori = u.u_kategori;
    t.satisUrunKullanici = u.u_kullanici;
    t.kampanyaDevam = false;
    t.satisDoviz = u.u_doviz;
    t.orijinalDoviz = u.u_doviz;
    return t;
}

// ---- row source ----------------------------------------------------------------------------

EmployeeDataSource::EmployeeDataSource(const QList<SatisTablosu>& sepet)
{
    // Cells are formatted once here, so later cart changes do not reach this source; a weighed
    // quantity becomes kilogram text, any other stays a number.
    m_rows.reserve(sepet.size());
    for (const auto& s : sepet)
        m_rows.push_back({s.satisUrunAdi, s.tartili ? QVariant(terazi::kgMetni(s.satisMiktar)) : QVariant(s.satisMiktar),
                          vura::fmt::moneyTr(s.satisFiyat),
                          vura::fmt::moneyTr(double(s.kdv)), vura::fmt::moneyTr(s.satisTutar)});
}

QStringList EmployeeDataSource::cellNames() const
{
    return {QStringLiteral("adi"), QStringLiteral("miktar"), QStringLiteral("fiyat"), QStringLiteral("kdv_oran"),
            QStringLiteral("tutar")};
}

QVariant EmployeeDataSource::value(int row, int cell) const
{
    // Cell indexes follow the cellNames order; an out-of-range row or cell gives an empty
    // QVariant.
    if (row < 0 || row >= m_rows.size()) return {};
    const Row& r = m_rows[row];
    switch (cell) {
    case 0: return r.adi;
    case 1: return r.miktar;
    case 2: return r.fiyat;
    case 3: return r.kdvOran;
    case 4: return r.tutar;
    default: return {};
    }
}

std::optional<QFont> EmployeeDataSource::font(int, int cell) const
{
    QFont f;
    f.setBold(true);
    // Every cell is bold; the name column is 11 points, the others 13.
    f.setPointSize(cell == 0 ? 11 : 13);
    return f;
}

// ---- cart ----------------------------------------------------------------------------------

SepetMesaji SatisSepeti::kurYok(const QString& kod) const
{
    return SepetMesaji::kirmizi(kod + QStringLiteral(" kuru girilmemiş! Önce döviz kurlarını giriniz."), 4);
}

// The currency whose rate is missing for a conversion from `kaynak` into the selected one.
std::optional<QString> SatisSepeti::eksikKur(const QString& kaynak) const
{
    // A trial conversion of 1.0 tells whether anything is missing. If the source's rate is zero
    // the source is named, otherwise the selected currency. Unknown codes count as rate 1 here.
    if (satis::kurluFiyat(1.0, kaynak, m_doviz, m_kurlar)) return std::nullopt;
    return m_kurlar.of(kaynak).value_or(1.0) == 0 ? kaynak : m_doviz;
}

namespace {
// A printed amount stays the line's amount, in whatever currency the line is shown.
void basiliTutaraGore(SatisTablosu& line, const QString& doviz, const Kurlar& k)
{
    // The printed amount is converted from the record's currency and replaces price times weight;
    // if that conversion fails the computed amount stays.
    if (!line.basiliTutar) return;
    if (const auto t = satis::kurluFiyat(*line.basiliTutar, line.orijinalDoviz, doviz, k)) line.satisTutar = *t;
}
} // namespace

bool SatisSepeti::_tekUrunKurluFiyat(SatisTablosu& line) const
{
    // Converts from orijinalDoviz, so satisFiyat must still be in the record's currency when this
    // is called: a fresh line, or one just reset to its campaign or normal price.
    const auto x = satis::kurluFiyat(line.satisFiyat, line.orijinalDoviz, m_doviz, m_kurlar);
    if (!x) return false;
    line.satisFiyat = *x;
    line.satisTutar = *x * line.satisMiktar;
    line.satisDoviz = m_doviz;
    basiliTutaraGore(line, m_doviz, m_kurlar);
    return true;
}

bool SatisSepeti::_tumListeKurluFiyat()
{
    // Converts from each line's present currency, working on a copy so that a failure midway
    // leaves the cart unchanged.
    QList<SatisTablosu> yeni = m_satirlar;
    for (auto& line : yeni) {
        const auto x = satis::kurluFiyat(line.satisFiyat, line.satisDoviz, m_doviz, m_kurlar);
        if (!x) return false;
        line.satisFiyat = *x;
        line.satisTutar = *x * line.satisMiktar;
        line.satisDoviz = m_doviz;
        basiliTutaraGore(line, m_doviz, m_kurlar);
    }
    m_satirlar = std::move(yeni);
    return true;
}

SepetMesaji SatisSepeti::urunEkle(const Urunler& u)
{
    // The last line with that product would win; a product has at most one line.
    int found = -1;
    for (int i = 0; i < m_satirlar.size(); ++i)
        if (m_satirlar[i].satisUrunId == u.u_id && !m_satirlar[i].tartili) found = i;
    if (found >= 0) {
        auto& s = m_satirlar[found];
        s.satisMiktar += 1;
        s.satisTutar = s.satisMiktar * s.satisFiyat;
        return SepetMesaji::yok();
    }
    SatisTablosu line = SatisTablosu::from(u);
    // On a missing rate nothing is added and the message names the currency lacking a rate.
    if (!_tekUrunKurluFiyat(line)) return kurYok(eksikKur(line.orijinalDoviz).value_or(m_doviz));
    m_satirlar.push_back(line);
    return SepetMesaji::yok();
}

SepetMesaji SatisSepeti::paketEkle(const Urunler& u, const terazi::Paket& p)
{
    SatisTablosu line = SatisTablosu::from(u);
    line.tartili = true;
    line.satisMiktar = p.kg;
    // This amount in the record's currency is replaced by the conversion below, where a printed
    // amount wins over price times weight.
    line.satisTutar = line.satisFiyat * p.kg;
    line.basiliTutar = p.tutar;
    if (!_tekUrunKurluFiyat(line)) return kurYok(eksikKur(line.orijinalDoviz).value_or(m_doviz));
    m_satirlar.push_back(line);
    return SepetMesaji::yok();
}

SepetMesaji SatisSepeti::okutulanEkle(const Urunler& u, const std::optional<terazi::Kod>& k)
{
    if (!k) return urunEkle(u);
    const terazi::PaketSonucu p = terazi::paket(u, *k, m_doviz);
    // The scale code's own error text is shown.
    if (!p.paket) return SepetMesaji::kirmizi(p.hata, 4);
    return paketEkle(u, *p.paket);
}

namespace {
SepetMesaji tartiliSatir()
{
    return SepetMesaji::kirmizi(QStringLiteral("Tartılı üründe + ve − kullanılmaz; ağırlığı Adet ile düzeltin."), 2);
}
} // namespace

SepetMesaji SatisSepeti::miktarArttir(int row)
{
    if (!satirVar(row)) return SepetMesaji::yok();
    if (m_satirlar[row].tartili) return tartiliSatir();
    auto& s = m_satirlar[row];
    s.satisMiktar += 1;
    s.satisTutar = s.satisFiyat * s.satisMiktar;
    return SepetMesaji::yok();
}

SepetMesaji SatisSepeti::miktarAzalt(int row)
{
    if (!satirVar(row)) return SepetMesaji::yok();
    if (m_satirlar[row].tartili) return tartiliSatir();
    auto& s = m_satirlar[row];
    // A counted line never goes below 1.
    if (s.satisMiktar > 1) {
        s.satisMiktar -= 1;
        s.satisTutar = s.satisFiyat * s.satisMiktar;
        return SepetMesaji::yok();
    }
    return SepetMesaji::kirmizi(QStringLiteral("Ürün Miktarı 1'den Küçük Olamaz"), 2);
}

std::optional<SepetMesaji> SatisSepeti::miktarAyarla(int row, const QString& text)
{
    const auto q = vura::fmt::parseDecimal(text);
    // A returned message means the line was not changed; nullopt means the new quantity was
    // applied.
    if (!q) return SepetMesaji::yok();
    // A quantity of 0 or below would sell nothing or put stock back through a sale.
    if (*q <= 0) return SepetMesaji::kirmizi(QStringLiteral("Adet 0'dan büyük olmalıdır!"), 2);
    // The quantity is validated before the row, so a bad quantity warns even for a missing row.
    if (!satirVar(row)) return SepetMesaji::yok();
    auto& s = m_satirlar[row];
    // A weight typed over the scale's: the amount follows price x weight from now on.
    s.satisMiktar = s.tartili ? terazi::ucBasamak(*q) : *q;
    s.satisTutar = s.satisFiyat * s.satisMiktar;
    s.basiliTutar.reset();
    return std::nullopt;
}

void SatisSepeti::satirSil(int row)
{
    if (satirVar(row)) m_satirlar.removeAt(row);
}

SepetMesaji SatisSepeti::kampanyaUygula(int row)
{
    if (!satirVar(row)) return SepetMesaji::yok();
    // Works on a copy so a failed conversion leaves the row as it was; the campaign price is in
    // the record's currency and is converted.
    SatisTablosu s = m_satirlar[row];
    s.kampanyaDevam = true;
    s.basiliTutar.reset();  // another price: the printed amount no longer holds
    s.satisTutar = s.satisKampanya * s.satisMiktar;
    s.satisFiyat = s.satisKampanya;
    if (!_tekUrunKurluFiyat(s)) return kurYok(eksikKur(s.orijinalDoviz).value_or(m_doviz));
    m_satirlar[row] = s;
    return SepetMesaji::yesil(QStringLiteral("Kampanyalı Fiyat Uygulandı"), 2);
}

SepetMesaji SatisSepeti::normalFiyatUygula(int row)
{
    if (!satirVar(row)) return SepetMesaji::yok();
    SatisTablosu s = m_satirlar[row];
    s.kampanyaDevam = false;
    s.basiliTutar.reset();
    s.satisTutar = s.normalFiyat * s.satisMiktar;
    s.satisFiyat = s.normalFiyat;
    if (!_tekUrunKurluFiyat(s)) return kurYok(eksikKur(s.orijinalDoviz).value_or(m_doviz));
    m_satirlar[row] = s;
    return SepetMesaji::kirmizi(QStringLiteral("Normal Fiyat Uygulandı"), 2);
}

SepetMesaji SatisSepeti::tumListeIndirim()
{
    if (m_satirlar.isEmpty()) return SepetMesaji::uyari(QStringLiteral("Lütfen önce ürün ekleyin!"));
    // The label toggles the action: with kIndirimYap campaign prices are applied and the label
    // becomes kIndirimIptal, otherwise normal prices and back; a failed conversion leaves both
    // lines and label unchanged.
    const bool kampanya = m_indirimEtiketi == satis::kIndirimYap;
    QList<SatisTablosu> yeni = m_satirlar;
    for (auto& s : yeni) {
        const double fiyat = kampanya ? s.satisKampanya : s.normalFiyat;
        s.satisFiyat = fiyat;
        s.satisTutar = fiyat * s.satisMiktar;
        s.basiliTutar.reset();
        if (!_tekUrunKurluFiyat(s)) return kurYok(eksikKur(s.orijinalDoviz).value_or(m_doviz));
    }
    m_satirlar = std::move(yeni);
    if (kampanya) {
        m_indirimEtiketi = satis::kIndirimIptal;
        return SepetMesaji::yesil(QStringLiteral("Tüm Ürünlere Kampanyalı Fiyat Uygulandı"), 1);
    }
    m_indirimEtiketi = satis::kIndirimYap;
    return SepetMesaji::kirmizi(QStringLiteral("Tüm Ürünlere Normal Fiyat Uygulandı"), 1);
}

SepetMesaji SatisSepeti::dovizSec(const QString& kod)
{
    if (kod == m_doviz) return SepetMesaji::yok();
    // A zero rate for the target is refused before anything changes; an unknown code passes and
    // leaves prices as they are.
    if (m_kurlar.of(kod).value_or(1.0) == 0) return kurYok(kod);
    const QString onceki = m_doviz;
    m_doviz = kod;
    if (!_tumListeKurluFiyat()) {
        // The currency is restored; the lines were never touched because the conversion worked on
        // a copy.
        m_doviz = onceki;
        return kurYok(kod);
    }
    return SepetMesaji::yok();
}

double SatisSepeti::_calculateAmount() const
{
    double total = 0.0;
    for (const auto& s : m_satirlar) total += s.satisTutar;
    return total;
}

double SatisSepeti::_calculateTotalKdvAmount() const
{
    double total = 0.0;
    for (const auto& s : m_satirlar) {
        const double t = s.satisTutar;
        // The VAT inside a VAT-inclusive amount: 118 at 18 gives 118 - 100*118/118 = 18.
        total += t - 100 * t / (double(s.kdv) + 100);
    }
    return total;
}

QString SatisSepeti::toplamMetni() const
{
    // Two decimals followed by the selected currency code.
    return QStringLiteral("Toplam Tutar: ") + vura::fmt::twoDecimals(_calculateAmount()) + QLatin1Char(' ') + m_doviz;
}

void SatisSepeti::stokDusur(qint64 urunId, double satilan)
{
    // Every line of the product is lowered, so each weighed package of it and a later stokKontrol
    // see the stock left after the sale.
    for (auto& s : m_satirlar)
        if (s.satisUrunId == urunId) s.eskiMiktar -= satilan;
}
