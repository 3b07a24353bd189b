/*
 * Implements the product editor's rules without widgets. kurallariUygula checks the form and fills
 * its defaults in place. The add, its opening movement and the update are then built from the
 * form's texts, and formFromUrun turns a stored product back into texts. Numbers are read with
 * parseDecimal, and text it cannot read becomes 0, so sayiOlmayanlar is what keeps such text from
 * going out as zero.
 */
#include "yeni_urun_kurallari.h"

#include "format.h"

#include <QRandomGenerator>
#include <cmath>

namespace yeni_urun {

const QList<Doviz>& dovizler()
{
    static const QList<Doviz> list{{QStringLiteral("TRY"), QStringLiteral("₺")},
                                   {QStringLiteral("USD"), QStringLiteral("$")},
                                   {QStringLiteral("EUR"), QStringLiteral("€")},
                                   {QStringLiteral("GBP"), QStringLiteral("£")}};
    return list;
}

bool kdvSecili(double secenek, double oran) { return std::abs(secenek - oran) < 0.001; }

QMap<QString, QString> kurallariUygula(Form& form)
{
    QMap<QString, QString> hatalar;
    if (form.adi.isEmpty()) hatalar.insert(QStringLiteral("adi"), kAdGirin);
    if (form.miktar.isEmpty()) hatalar.insert(QStringLiteral("miktar"), kMiktarGirin);
    if (form.fiyat.isEmpty()) hatalar.insert(QStringLiteral("fiyat"), kFiyatGirin);
    if (form.maliyet.isEmpty()) form.maliyet = QStringLiteral("0");
    if (form.kampanya.isEmpty()) form.kampanya = QStringLiteral("0");
    // The default unit is filled in only when no field error was found, so a failed check leaves
    // the unit as it was.
    if (hatalar.isEmpty() && form.birim == kBirimSec) form.birim = kVarsayilanBirim;
    return hatalar;
}

QStringList sayiOlmayanlar(const Form& form)
{
    QStringList out;
    // Each field's key is paired with a pointer to its text, and this order is the order of the
    // returned list.
    const std::pair<const char*, const QString*> alanlar[] = {
        {"miktar", &form.miktar}, {"maliyet", &form.maliyet}, {"fiyat", &form.fiyat}, {"kampanya", &form.kampanya}};
    for (const auto& [ad, metin] : alanlar)
        if (!vura::fmt::parseDecimal(*metin)) out << QString::fromLatin1(ad);
    return out;
}

QString ondalikMetin(double v) { return vura::fmt::doubleText(v); }

// Rounds to the nearest whole number, so 0.2 × 100 = 20.000000000000004 gives 20.
qint64 kdvYuzdesi(double oran) { return qRound64(oran * 100); }

// Empty or unreadable text gives 0.
static double sayi(const QString& s) { return vura::fmt::parseDecimal(s).value_or(0); }

Urunler eklenecekUrun(const Form& f, qint64 kullaniciId)
{
    Urunler u;
    u.u_id = 0;
    u.u_adi = f.adi;
    u.u_barkod = f.barkod;
    u.u_kodu = f.kodu;
    u.u_miktar = sayi(f.miktar);
    u.u_birim = f.birim;
    u.u_maliyet = sayi(f.maliyet);
    u.u_kdv = f.kdv;
    u.u_doviz = f.doviz;
    u.u_satis = sayi(f.fiyat);
    // The list price starts out equal to the typed sale price.
    u.u_normal_fiyat = u.u_satis;
    u.u_kampanyali_fiyat = sayi(f.kampanya);
    u.u_kategori = f.kategori;
    u.u_aciklama = f.aciklama;
    u.u_kullanici = kullaniciId;
    u.u_iptal = 0;
    return u;
}

vura::api::HareketGirdisi acilisHareketi(const Form& f, qint64 urunId, qint64 kullaniciId)
{
    vura::api::HareketGirdisi h;
    h.urunId = urunId;
    h.urunAdi = f.adi;
    h.kdv = f.kdv;
    h.kullaniciId = kullaniciId;
    h.miktar = sayi(f.miktar);
    h.satis = sayi(f.fiyat);
    // For example, quantity 3 at 10 gives 30.
    h.tutar = h.miktar * h.satis;
    // The form's kdv is already a whole percent, such as 20, which is what kdvTutari expects.
    h.kdvTutar = kdvTutari(h.miktar, h.satis, double(f.kdv));
    return h;
}

vura::api::UrunGuncelleGirdisi guncelleme(const Form& f, qint64 urunId, qint64 kullaniciId)
{
    vura::api::UrunGuncelleGirdisi g;
    g.urunId = urunId;
    g.adi = f.adi;
    g.barkod = f.barkod;
    g.kodu = f.kodu;
    g.miktarText = f.miktar;
    g.birim = f.birim;
    g.maliyetText = f.maliyet;
    g.satisText = f.fiyat;
    g.kampanyaliFiyatText = f.kampanya;
    g.kdv = f.kdv;
    g.kategori = f.kategori;
    g.aciklama = f.aciklama;
    g.kullaniciId = kullaniciId;
    g.doviz = f.doviz;
    return g;
}

Form formFromUrun(const Urunler& u)
{
    Form f;
    f.barkod = u.u_barkod;
    f.kodu = u.u_kodu;
    f.adi = u.u_adi;
    f.miktar = ondalikMetin(u.u_miktar);
    f.maliyet = ondalikMetin(u.u_maliyet);
    f.fiyat = ondalikMetin(u.u_satis);
    f.kampanya = ondalikMetin(u.u_kampanyali_fiyat);
    f.aciklama = u.u_aciklama;
    // An empty stored unit shows as the not-yet-chosen placeholder, which kurallariUygula turns
    // into the default unit on save.
    f.birim = u.u_birim.isEmpty() ? kBirimSec : u.u_birim;
    f.doviz = u.u_doviz;
    f.kdv = u.u_kdv;
    f.kategori = u.u_kategori;
    return f;
}

double kdvTutari(double miktar, double fiyat, double yuzde)
{
    const double tutar = miktar * fiyat;
    // Takes the VAT out of an amount that includes it: 30 at 20 gives 30 − 30·100/120 = 5.
    return tutar - tutar * 100 / (yuzde + 100);
}

QString createBarkod(const std::function<int()>& rakam)
{
    QString out;
    for (int i = 0; i < 8; ++i) {
        const int r = rakam ? rakam() : int(QRandomGenerator::global()->bounded(10));
        // The clamp keeps a supplied generator's out-of-range value a digit: 12 becomes '9' and −1
        // becomes '0'.
        out += QChar(u'0' + std::clamp(r, 0, 9));
    }
    return out;
}

} // namespace yeni_urun
