#pragma once
// The products of the quick-sale screen and the quick ways to find them: by group, by a
// typed text (name or barcode, Turkish letters folded) and by an exact barcode (what a
// USB scanner types). Folded names are made once when the list arrives, so a keystroke
// over a large catalogue is one pass of plain comparisons.
#include "terazi_barkodu.h"
#include "urunler.h"

#include <QHash>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

class UrunKatalogu {
public:
    void setUrunler(QList<Urunler> urunler);
    const QList<Urunler>& urunler() const { return m_urunler; }
    int size() const { return int(m_urunler.size()); }
    const Urunler& at(int i) const { return m_urunler[i]; }

    // Positions of the products of a group (all when nullopt) whose name or barcode holds
    // the text (all when it is blank), in list order.
    std::vector<int> filtrele(std::optional<qint64> kategori, const QString& metin) const;
    // The first product whose barcode is exactly the text (surrounding blanks ignored).
    std::optional<int> barkodla(const QString& barkod) const;
    // A scanned text: its product by exact barcode, else by a scale code's product part
    // as product code (terazi::bul).
    std::optional<terazi::Bulunan> okut(const QString& kod, const terazi::Ayarlar& ayar) const;
    // Position of the product with that id.
    std::optional<int> idIle(qint64 id) const;
    // Lowers the held stock of a product after a sale.
    void stokDusur(qint64 urunId, double satilan);

private:
    QList<Urunler> m_urunler;
    std::vector<QString> m_katlanmis;   // folded name
    QHash<QString, int> m_barkod;       // first position per barcode
    QHash<QString, int> m_kod;          // first position per product code
    QHash<qint64, int> m_id;
};
