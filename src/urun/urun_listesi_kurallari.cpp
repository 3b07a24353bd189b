/*
 * Pure helpers behind the product list: dizinle pairs a list read with its lower-cased names once,
 * gorunenler then filters and orders positions into that index on every search or sort change
 * without lower-casing again, and toplamlar sums stock values independently of the search. The
 * card-line helpers only format one product's fields.
 */
#include "urun_listesi_kurallari.h"

#include "format.h"

#include <algorithm>
#include <numeric>

namespace urun_listesi {

const QList<Siralama>& siralamalar()
{
    // A function-local static, built on the first call and kept for the program's life, so the
    // returned reference never dangles; its order is the menu order.
    static const QList<Siralama> list{
        {QStringLiteral("none"), QStringLiteral("SIRALAMA YOK")},
        {QStringLiteral("balance_asc"), QStringLiteral("ARTAN FİYAT")},
        {QStringLiteral("balance_desc"), QStringLiteral("AZALAN FİYAT")},
        {QStringLiteral("quantity_asc"), QStringLiteral("MİKTARA GÖRE (AZ-ÇOK)")},
        {QStringLiteral("quantity_desc"), QStringLiteral("MİKTARA GÖRE (ÇOK-AZ)")},
        {QStringLiteral("name_asc"), QStringLiteral("İSİME GÖRE (A-Z)")},
        {QStringLiteral("name_desc"), QStringLiteral("İSİME GÖRE (Z-A)")},
    };
    return list;
}

// QString::toLower follows the Unicode default case mapping, never the system locale.
QString kucukHarf(const QString& metin) { return metin.toLower(); }

AramaDizini dizinle(const QList<Urunler>& urunler)
{
    AramaDizini d;
    d.urunler = urunler;
    // kucukAdlar[i] always belongs to urunler[i]; gorunenler relies on that by indexing both with
    // the same position.
    d.kucukAdlar.reserve(size_t(urunler.size()));
    for (const Urunler& u : urunler) d.kucukAdlar.push_back(kucukHarf(u.u_adi));
    return d;
}

std::vector<int> gorunenler(const AramaDizini& dizin, const QString& aramaKucuk, const QString& anahtar)
{
    std::vector<int> out;
    const int n = int(dizin.urunler.size());
    out.reserve(size_t(n));
    // Example: names "Elma", "Armut", "Beyaz Elma" searched with "elma" keep positions 0 and 2; an
    // empty search keeps all three.
    for (int i = 0; i < n; ++i)
        if (aramaKucuk.isEmpty() || dizin.kucukAdlar[size_t(i)].contains(aramaKucuk)) out.push_back(i);

    const QList<Urunler>& u = dizin.urunler;
    const auto& ad = dizin.kucukAdlar;
    // std::sort is not stable, so products with equal prices, quantities or names may come out in
    // any order relative to each other.
    auto by = [&](auto cmp) { std::sort(out.begin(), out.end(), cmp); };
    if (anahtar == QLatin1String("balance_asc")) by([&](int a, int b) { return u[a].u_satis < u[b].u_satis; });
    else if (anahtar == QLatin1String("balance_desc")) by([&](int a, int b) { return u[a].u_satis > u[b].u_satis; });
    else if (anahtar == QLatin1String("quantity_asc")) by([&](int a, int b) { return u[a].u_miktar < u[b].u_miktar; });
    else if (anahtar == QLatin1String("quantity_desc")) by([&](int a, int b) { return u[a].u_miktar > u[b].u_miktar; });
    else if (anahtar == QLatin1String("name_asc")) by([&](int a, int b) { return ad[size_t(a)] < ad[size_t(b)]; });
    else if (anahtar == QLatin1String("name_desc")) by([&](int a, int b) { return ad[size_t(b)] < ad[size_t(a)]; });
    else by([&](int a, int b) { return u[a].u_id < u[b].u_id; });
    return out;
}

Toplamlar toplamlar(const QList<Urunler>& urunler)
{
    Toplamlar t;
    for (const Urunler& u : urunler) {
        // Example: cost 2.5 and quantity 4 add 10 to maliyet; a negative quantity lowers both
        // sums.
        t.maliyet += u.u_maliyet * u.u_miktar;
        t.satis += u.u_satis * u.u_miktar;
    }
    return t;
}

QString adetSatiri(const Urunler& u) { return QStringLiteral("Adet : ") + vura::fmt::doubleText(u.u_miktar); }
QString fiyatSatiri(const Urunler& u) { return QStringLiteral("Fiyat : ") + vura::fmt::moneyTr(u.u_satis); }
QString dovizSatiri(const Urunler& u) { return QStringLiteral("Para Birimi : ") + u.u_doviz; }

} // namespace urun_listesi
