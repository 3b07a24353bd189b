/*
 * Builds the grid row sources of the stock screens. The two count sources turn their records into
 * fixed four-value rows once, at construction, and hand them to ListRowSource. The order source
 * keeps its lines and answers value, text and setText itself, with a parallel list of accepted
 * order texts beside them.
 */
#include "stok_kaynaklari.h"

namespace {
const QStringList kSayimHucreleri{QStringLiteral("barkod"), QStringLiteral("adi"), QStringLiteral("miktar"),
                                  QStringLiteral("sayim")};
const QStringList kRaporHucreleri{QStringLiteral("barkod"), QStringLiteral("adi"), QStringLiteral("miktar"),
                                  QStringLiteral("siparis")};

QList<QList<QVariant>> sayimSatirlari(const QList<sayim::SayimTablosu>& satirlar)
{
    QList<QList<QVariant>> out;
    for (const auto& s : satirlar) out.append({s.satisBarkod, s.satisUrunAdi, s.satisMiktar, s.sayimAdet});
    return out;
}

QList<QList<QVariant>> kayitSatirlari(const QList<Sayimlar>& kayitlar)
{
    QList<QList<QVariant>> out;
    for (const auto& k : kayitlar) out.append({k.s_barkod, k.s_urun_adi, k.s_miktar_vura, k.s_miktar});
    return out;
}
} // namespace

SayimDataSource::SayimDataSource(const QList<sayim::SayimTablosu>& satirlar)
    : ListRowSource(kSayimHucreleri, sayimSatirlari(satirlar))
{
}

SayimDataSource::SayimDataSource(const QList<Sayimlar>& kayitlar) : ListRowSource(kRaporHucreleri, kayitSatirlari(kayitlar))
{
}

// m_yazilan can be sized from m_satirlar here because m_satirlar is declared first; each row's
// accepted text starts empty.
UrunlerDataSource::UrunlerDataSource(QList<siparis::SiparisSatiri> satirlar)
    : m_satirlar(std::move(satirlar)), m_yazilan(m_satirlar.size())
{
}

QStringList UrunlerDataSource::cellNames() const { return kRaporHucreleri; }

QVariant UrunlerDataSource::value(int row, int cell) const
{
    if (row < 0 || row >= m_satirlar.size()) return {};
    const auto& s = m_satirlar[row];
    switch (cell) {
    case 0: return s.barkod;
    case 1: return s.adi;
    case 2: return s.miktar;
    case 3: return s.siparis;
    default: return {};
    }
}

QString UrunlerDataSource::text(int row, int cell) const
{
    // The order field starts empty and then shows what was last accepted as typed.
    if (cell == 3) return row >= 0 && row < m_yazilan.size() ? m_yazilan[row] : QString();
    // Every cell but the order cell falls back to the base class's text for the same cell.
    return GridRowSource::text(row, cell);
}

bool UrunlerDataSource::setText(int row, int cell, const QString& text)
{
    if (cell != 3 || row < 0 || row >= m_satirlar.size()) return false;
    // siparisYaz checks and stores the quantity; when it returns false, the shown text is left as
    // it was and false is returned.
    if (!siparis::siparisYaz(m_satirlar[row], text)) return false;
    // Stored trimmed, so "  12 " typed later shows as "12".
    m_yazilan[row] = text.trimmed();
    return true;
}
