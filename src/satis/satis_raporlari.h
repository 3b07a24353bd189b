#pragma once
// The two sales reports as PDF tables: the quick-sale cart and the listed movements.
#include "reports/pdf_report.h"

#include <optional>

class GridRowSource;

namespace satis {

// The cart: "Ürün Adı", "Miktar", "Fiyat", ["KDV %"], "Tutar"; a "KDV" row (VAT flag)
// and a "TOPLAM" row; table from 50; file "<title>.pdf" or "UrunListesi.pdf".
reports::TableReport hizliSatisRaporu(const GridRowSource& satirlar, const std::optional<QString>& baslik, bool kdv,
                                      double kdvToplam, double toplam);
// The movements: "Ad", "Miktar", "Fiyat", ["KDV %"], "Tutar", "Tip"; totals rows; table
// from 40 with a title, 0 without; file "Raporlar.pdf".
reports::TableReport hareketRaporu(const GridRowSource& satirlar, const std::optional<QString>& baslik, bool kdv,
                                   double kdvToplam, double toplam);

} // namespace satis
