/*
 * Holds the movements report's rules without widgets: date texts, the type filter, report totals,
 * the cancellation request and its lasting idempotency keys. It also has the weighed-product
 * lookup and HareketDataSource, the grid row source that formats each movement's cells and greys
 * cancelled rows.
 */
#include "satis_hareket_kurallari.h"

#include "format.h"
#include "katalog.h"
#include "terazi_barkodu.h"

#include <QUuid>
#include <algorithm>

namespace hareket_rapor {

QString tarihMetni(const QDate& d) { return vura::fmt::dateOnly(d); }

QList<Hareketler> filtrele(const QList<Hareketler>& liste, const QString& tip)
{
    // HEPSİ returns the list as received, unsorted.
    if (tip == kHepsi) return liste;
    QList<Hareketler> out;
    for (const auto& h : liste)
        if (h.h_tip == tip) out << h;
    // Newest first by comparing the date texts. A stable sort keeps equal times in reply order.
    std::stable_sort(out.begin(), out.end(), [](const Hareketler& a, const Hareketler& b) { return a.h_tarih > b.h_tarih; });
    return out;
}

// Only exactly 1 counts as cancelled here.
bool iptalEdildi(const Hareketler& h) { return h.h_iptal == 1; }

double toplamTutar(const QList<Hareketler>& liste)
{
    double t = 0.0;
    for (const auto& h : liste)
        if (!iptalEdildi(h)) t += h.h_tutar;
    return t;
}

double toplamKdv(const QList<Hareketler>& liste)
{
    double t = 0.0;
    for (const auto& h : liste)
        if (!iptalEdildi(h)) t += h.h_tutar - 100 * h.h_tutar / (double(h.h_kdv) + 100);
    return t;
}

// The request carries the product, the quantity to return and the movement's id.
Sayilar iptalIstegi(const Hareketler& h)
{
    Sayilar s;
    s.id = h.h_urun;
    s.sayi = h.h_miktar;
    s.sts_id = h.h_id;
    return s;
}

bool iptalEdilebilir(const Hareketler& h) { return h.h_tip == hareket_tip::cikis && !iptalEdildi(h); }

// The first call for a movement makes "iptal-<id>-<uuid>", and every later call returns that same
// text.
QString IptalAnahtarlari::anahtar(qint64 hareketId)
{
    auto it = m_anahtarlar.find(hareketId);
    if (it == m_anahtarlar.end())
        it = m_anahtarlar.insert(hareketId, QStringLiteral("iptal-%1-").arg(hareketId)
                                                + QUuid::createUuid().toString(QUuid::WithoutBraces));
    return *it;
}

QSet<qint64> tartiliUrunler(qint64 kullaniciId)
{
    QSet<qint64> out;
    // No catalogue copy means an empty set, so every quantity shows as a plain number.
    if (const vura::katalog::IcerikPtr icerik = vura::katalog::mevcut(kullaniciId))
        for (const Urunler& u : icerik->urunler)
            if (terazi::tartili(u)) out.insert(u.u_id);
    return out;
}

} // namespace hareket_rapor

QStringList HareketDataSource::cellNames() const
{
    return {QStringLiteral("adi"),   QStringLiteral("miktar"), QStringLiteral("fiyat"), QStringLiteral("kdv"),
            QStringLiteral("doviz"), QStringLiteral("tutar"),  QStringLiteral("tip"),   QStringLiteral("aciklama")};
}

QVariant HareketDataSource::value(int row, int cell) const
{
    if (row < 0 || row >= m_liste.size()) return {};
    const Hareketler& h = m_liste[row];
    switch (cell) {
    case 0: return h.urun_adi;
    // Weighed products show a kilogram text; all others show the raw number.
    case 1: return m_tartililar.contains(h.h_urun) ? QVariant(terazi::kgMetni(h.h_miktar)) : QVariant(h.h_miktar);
    case 2: return vura::fmt::twoDecimals(h.h_satis);
    case 3: return h.h_kdv;
    case 4: return h.h_doviz;
    case 5: return vura::fmt::twoDecimals(h.h_tutar);
    case 6: return hareket_rapor::iptalEdildi(h) ? h.h_tip + QStringLiteral(" (") + hareket_rapor::kIptal + QLatin1Char(')')
                                                 : h.h_tip;
    case 7: return h.h_aciklama;
    default: return {};
    }
}

std::optional<QColor> HareketDataSource::foreground(int row, int) const
{
    // Grey for every cell of a cancelled row. Other rows and out-of-range rows get no colour of
    // their own.
    if (row < 0 || row >= m_liste.size() || !hareket_rapor::iptalEdildi(m_liste[row])) return std::nullopt;
    return QColor(0x9E, 0x9E, 0x9E);
}
