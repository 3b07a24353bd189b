#include "toplu_fiyat.h"
#include "surumlu_yazim.h"

#include "format.h"
#include "log.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace toplu_fiyat {

std::optional<double> girdiOku(const QString& metin)
{
    QString t = metin.trimmed();
    if (t.count(QLatin1Char(',')) + t.count(QLatin1Char('.')) > 1) return std::nullopt;  // 1.234,5 is ambiguous
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    const auto d = vura::fmt::parseDecimal(t);
    if (!d || !(*d > 0)) return std::nullopt;
    return d;
}

double ikiBasamak(double deger)
{
    if (!std::isfinite(deger)) return deger;
    const double mutlak = std::fabs(deger);
    if (mutlak >= 1e15) return deger;  // no cents to speak of at this size
    // The shortest decimal text that reads back as this double is the number the user
    // means (1.005, not 1.00499999999999989...); round that text.
    char tampon[64];
    const auto r = std::to_chars(tampon, tampon + sizeof tampon, mutlak, std::chars_format::fixed);
    const std::string metin(tampon, r.ptr);
    const auto nokta = metin.find('.');
    if (nokta == std::string::npos || metin.size() - nokta - 1 <= 2) return deger;
    const std::string kurus = metin.substr(0, nokta) + metin.substr(nokta + 1, 2);
    long long k = std::stoll(kurus);
    if (metin[nokta + 3] >= '5') ++k;
    const double sonuc = double(k) / 100.0;
    return deger < 0 ? -sonuc : sonuc;
}

namespace {

// A double as the decimal number it prints as: mantissa × 10^-us.
struct Ondalik {
    __int128 m = 0;
    int us = 0;
};

std::optional<Ondalik> ondalik(double d)
{
    if (!std::isfinite(d) || std::fabs(d) >= 1e15) return std::nullopt;
    char tampon[400];
    const auto r = std::to_chars(tampon, tampon + sizeof tampon, d, std::chars_format::fixed);
    if (r.ec != std::errc()) return std::nullopt;
    Ondalik o;
    bool eksi = false;
    bool kesir = false;
    for (const char* c = tampon; c != r.ptr; ++c) {
        if (*c == '-') eksi = true;
        else if (*c == '.') kesir = true;
        else {
            o.m = o.m * 10 + (*c - '0');
            if (kesir) ++o.us;
            if (o.us > 18 || o.m > (__int128(1) << 100)) return std::nullopt;
        }
    }
    if (eksi) o.m = -o.m;
    return o;
}

__int128 onUssu(int n)
{
    __int128 p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// pay / payda rounded half away from zero (payda > 0).
__int128 yuvarla(__int128 pay, __int128 payda)
{
    __int128 b = pay / payda;
    const __int128 k = pay % payda;
    const __int128 k2 = k < 0 ? -2 * k : 2 * k;
    if (k2 >= payda) b += (pay < 0 ? -1 : 1);
    return b;
}

// The new price in cents, worked out on the decimal values as typed and stored, so that
// 19,90 + %15 is 22,885 and rounds to 22,89 (binary doubles would give 22,884999...).
std::optional<__int128> yeniKurus(double eski, Islem islem, double deger)
{
    const auto e = ondalik(eski);
    const auto d = ondalik(deger);
    if (!e || !d) return std::nullopt;
    switch (islem) {
    case Islem::TutarIndirim:
    case Islem::TutarZam: {
        const int k = std::max(e->us, d->us);
        const __int128 a = e->m * onUssu(k - e->us);
        const __int128 b = d->m * onUssu(k - d->us);
        const __int128 toplam = islem == Islem::TutarZam ? a + b : a - b;
        return yuvarla(toplam * 100, onUssu(k));
    }
    case Islem::YuzdeIndirim:
    case Islem::YuzdeZam: {
        // eski × (100 ± p) / 100, in cents: eski × (100 ± p)
        const __int128 yuz = 100 * onUssu(d->us);
        const __int128 carpan = islem == Islem::YuzdeZam ? yuz + d->m : yuz - d->m;
        return yuvarla(e->m * carpan, onUssu(e->us + d->us));
    }
    }
    return std::nullopt;
}

} // namespace

double yeniFiyat(double eski, Islem islem, double deger)
{
    double yeni = 0;
    if (const auto kurus = yeniKurus(eski, islem, deger)) {
        yeni = double(*kurus) / 100.0;
    } else {
        switch (islem) {
        case Islem::TutarIndirim: yeni = eski - deger; break;
        case Islem::TutarZam: yeni = eski + deger; break;
        case Islem::YuzdeIndirim: yeni = eski * (100.0 - deger) / 100.0; break;
        case Islem::YuzdeZam: yeni = eski * (100.0 + deger) / 100.0; break;
        }
        yeni = ikiBasamak(yeni);
    }
    return yeni == 0 ? 0.0 : yeni;  // no "-0,00"
}

Plan planla(const QList<Urunler>& urunler, std::optional<qint64> kategori, Islem islem, double deger)
{
    Plan plan;
    for (const Urunler& u : urunler) {
        if (kategori && u.u_kategori != *kategori) continue;
        ++plan.kapsanan;
        Degisiklik d{u, u.u_satis, yeniFiyat(u.u_satis, islem, deger)};
        // A campaign price moves with the sale price, else "+2,35" then "-12,5 %" leaves
        // the campaign above the normal price. 0 (or less) means no campaign: left alone.
        if (u.u_kampanyali_fiyat > 0) {
            d.eskiKampanya = u.u_kampanyali_fiyat;
            d.yeniKampanya = yeniFiyat(u.u_kampanyali_fiyat, islem, deger);
        }
        if (d.yeni < 0 || d.yeniKampanya < 0) plan.eksiyeDusenler << d;
        else if (d.yeni != d.eski || d.yeniKampanya != d.eskiKampanya) plan.degisenler << d;
    }
    return plan;
}

QString ornekler(const QList<Degisiklik>& degisenler, int enFazla)
{
    QStringList satirlar;
    for (qsizetype i = 0; i < degisenler.size() && i < enFazla; ++i) {
        const Degisiklik& d = degisenler.at(i);
        QString satir = d.urun.u_adi + QStringLiteral(": ") + vura::fmt::moneyTr(d.eski) + QStringLiteral(" → ")
                        + vura::fmt::moneyTr(d.yeni);
        if (d.kampanyaVar())
            satir += QStringLiteral("; kampanya ") + vura::fmt::moneyTr(d.eskiKampanya) + QStringLiteral(" → ")
                     + vura::fmt::moneyTr(d.yeniKampanya);
        satirlar << satir + QLatin1Char(' ') + d.urun.u_doviz;
    }
    if (degisenler.size() > enFazla) satirlar << QStringLiteral("…");
    return satirlar.join(QLatin1Char('\n'));
}

QString onayMetni(const Plan& plan)
{
    return QStringLiteral("%1 ürünün satış fiyatı değişecek:\n").arg(plan.degisenler.size()) + ornekler(plan.degisenler);
}

QString sonucMetni(const UygulamaSonucu& s, int toplam)
{
    if (s.tamam()) return QStringLiteral("%1 ürünün fiyatı güncellendi.").arg(s.yazilan.size());
    QString metin = QStringLiteral("Fiyat güncelleme yarıda kaldı: ") + s.basarisiz->urun.u_adi
                    + QStringLiteral(" güncellenemedi (") + s.hata + QStringLiteral(").\n");
    if (s.yazilan.isEmpty()) return metin + QStringLiteral("Hiçbir ürünün fiyatı değişmedi.");
    QStringList adlar;
    for (qsizetype i = 0; i < s.yazilan.size() && i < 10; ++i) adlar << s.yazilan.at(i).urun.u_adi;
    metin += QStringLiteral("Fiyatı değişen %1 / %2 ürün: ").arg(s.yazilan.size()).arg(toplam) + adlar.join(QStringLiteral(", "));
    if (s.yazilan.size() > 10) metin += QStringLiteral(" ve %1 ürün daha").arg(s.yazilan.size() - 10);
    return metin + QLatin1Char('.');
}

QCoro::Task<UygulamaSonucu> uygula(QList<Degisiklik> degisenler, std::function<void(int, int)> ilerleme)
{
    using vura::fmt::doubleText;
    UygulamaSonucu sonuc;
    const int toplam = int(degisenler.size());
    if (ilerleme) ilerleme(0, toplam);
    // Against a server without the lookup by id, one list read serves many products.
    const vura::api::OrtakListe ortakListe;
    for (const Degisiklik& d : degisenler) {
        const Urunler& u = d.urun;
        // Only the price changes; the rest is taken from the product as the server has it
        // when sent, so a sale at another till meanwhile is kept.
        vura::api::UrunDegisikligi degisiklik;
        degisiklik.satis = d.yeni;
        if (d.kampanyaVar()) degisiklik.kampanyaliFiyat = d.yeniKampanya;
        const auto r = co_await vura::api::urunDegistir(u.u_id, degisiklik, vura::api::GuncelleyenEkran::UrunEditoru);
        if (!r.ok()) {
            sonuc.basarisiz = d;
            sonuc.hata = r.hata;
            co_return sonuc;
        }
        sonuc.yazilan << d;
        if (ilerleme) ilerleme(int(sonuc.yazilan.size()), toplam);
    }
    co_return sonuc;
}

} // namespace toplu_fiyat
