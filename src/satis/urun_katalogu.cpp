/*
 * Holds the product list and builds three lookup tables from it in setUrunler. The tables are
 * keyed by barcode, product code and id, and each maps to the first position holding that key.
 * Folded names are kept alongside, aligned by position, for filtrele. Every lookup answers with a
 * position into m_urunler, so the tables match the list only until the next setUrunler.
 */
#include "urun_katalogu.h"

#include "widgets/searchable_dropdown.h"

void UrunKatalogu::setUrunler(QList<Urunler> urunler)
{
    m_urunler = std::move(urunler);
    m_katlanmis.clear();
    m_katlanmis.reserve(size_t(m_urunler.size()));
    m_barkod.clear();
    m_kod.clear();
    m_id.clear();
    m_barkod.reserve(m_urunler.size());
    m_id.reserve(m_urunler.size());
    for (int i = 0; i < m_urunler.size(); ++i) {
        // at(): a non-const [] would copy all records, the list being shared with the
        // kept copy of the cached read.
        const Urunler& u = m_urunler.at(i);
        m_katlanmis.push_back(SearchableDropdown::foldTurkish(u.u_adi));
        const QString b = u.u_barkod.trimmed();
        // Barcodes are trimmed and blanks skipped; product codes are stored as given, so okut's
        // candidates must match them exactly.
        if (!b.isEmpty() && !m_barkod.contains(b)) m_barkod.insert(b, i);
        if (!m_id.contains(u.u_id)) m_id.insert(u.u_id, i);
        if (!u.u_kodu.isEmpty() && !m_kod.contains(u.u_kodu)) m_kod.insert(u.u_kodu, i);
    }
}

std::vector<int> UrunKatalogu::filtrele(std::optional<qint64> kategori, const QString& metin) const
{
    const QString igne = SearchableDropdown::foldTurkish(metin.trimmed());
    std::vector<int> out;
    out.reserve(size_t(m_urunler.size()));
    for (int i = 0; i < m_urunler.size(); ++i) {
        const Urunler& u = m_urunler[i];
        if (kategori && u.u_kategori != *kategori) continue;
        // A product passes when its folded name or its raw barcode contains the folded text; a
        // blank text lets the whole group through.
        if (!igne.isEmpty() && !m_katlanmis[size_t(i)].contains(igne) && !u.u_barkod.contains(igne)) continue;
        out.push_back(i);
    }
    return out;
}

std::optional<int> UrunKatalogu::barkodla(const QString& barkod) const
{
    const auto it = m_barkod.constFind(barkod.trimmed());
    if (it == m_barkod.constEnd()) return std::nullopt;
    return *it;
}

std::optional<terazi::Bulunan> UrunKatalogu::okut(const QString& kod, const terazi::Ayarlar& ayar) const
{
    auto koduyla = [this](const QString& k) -> std::optional<int> {
        const auto it = m_kod.constFind(k);
        if (it == m_kod.constEnd()) return std::nullopt;
        return *it;
    };
    return terazi::bul(kod, ayar, [this](const QString& b) { return barkodla(b); }, koduyla);
}

std::optional<int> UrunKatalogu::idIle(qint64 id) const
{
    const auto it = m_id.constFind(id);
    if (it == m_id.constEnd()) return std::nullopt;
    return *it;
}

void UrunKatalogu::stokDusur(qint64 urunId, double satilan)
{
    // Lowers every product carrying that id, not only the first one idIle would return.
    for (auto& u : m_urunler)
        if (u.u_id == urunId) u.u_miktar -= satilan;
}
