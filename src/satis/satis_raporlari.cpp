/*
 * Builds the two PDF table descriptions from a grid row source. Each builder picks the file name,
 * title and table offset, then lists cell names and headers side by side, adding the VAT column
 * only when kdv is set. It then copies the rows by those cell names, and toplamlar appends the
 * totals rows.
 */
#include "satis_raporlari.h"

#include "format.h"
#include "widgets/data_grid.h"

namespace satis {

namespace {

// The totals rows span all n header columns; the KDV row exists only with the VAT flag, and TOPLAM
// always ends in a blank while KDV does so only when kdvBosluk is set (the cart report).
void toplamlar(reports::TableReport& r, bool kdv, double kdvToplam, double toplam, bool kdvBosluk)
{
    const int n = int(r.headers.size());
    if (kdv)
        r.totals << reports::totalsRow(n, QStringLiteral("KDV"),
                                       vura::fmt::twoDecimals(kdvToplam) + (kdvBosluk ? QStringLiteral(" ") : QString()));
    r.totals << reports::totalsRow(n, QStringLiteral("TOPLAM"), vura::fmt::twoDecimals(toplam) + QStringLiteral(" "));
}

// A title of blanks only counts as none, so the movement table then starts at 0.
bool baslikVar(const std::optional<QString>& b) { return b && !b->trimmed().isEmpty(); }

} // namespace

reports::TableReport hizliSatisRaporu(const GridRowSource& satirlar, const std::optional<QString>& baslik, bool kdv,
                                      double kdvToplam, double toplam)
{
    reports::TableReport r;
    r.fileName = baslik ? *baslik + QStringLiteral(".pdf") : QStringLiteral("UrunListesi.pdf");
    r.title = baslik;
    r.tableTop = 50;
    // cells and headers must stay the same length and order: the n-th cell name fills the n-th
    // header's column.
    QStringList cells{QStringLiteral("adi"), QStringLiteral("miktar"), QStringLiteral("fiyat")};
    r.headers = {QStringLiteral("Ürün Adı"), QStringLiteral("Miktar"), QStringLiteral("Fiyat")};
    if (kdv) {
        // "kdv_oran" is the cart source's VAT cell name, as EmployeeDataSource::cellNames lists
        // it.
        cells << QStringLiteral("kdv_oran");
        r.headers << QStringLiteral("KDV %");
    }
    cells << QStringLiteral("tutar");
    r.headers << QStringLiteral("Tutar");
    r.rows = reports::rowsFromSource(satirlar, cells);
    toplamlar(r, kdv, kdvToplam, toplam, true);
    return r;
}

reports::TableReport hareketRaporu(const GridRowSource& satirlar, const std::optional<QString>& baslik, bool kdv,
                                   double kdvToplam, double toplam)
{
    reports::TableReport r;
    r.fileName = QStringLiteral("Raporlar.pdf");
    r.title = baslik;
    r.tableTop = baslikVar(baslik) ? 40 : 0;
    QStringList cells{QStringLiteral("adi"), QStringLiteral("miktar"), QStringLiteral("fiyat")};
    r.headers = {QStringLiteral("Ad"), QStringLiteral("Miktar"), QStringLiteral("Fiyat")};
    if (kdv) {
        // The movement rows name their VAT cell "kdv", not "kdv_oran" as the cart does.
        cells << QStringLiteral("kdv");
        r.headers << QStringLiteral("KDV %");
    }
    cells << QStringLiteral("tutar") << QStringLiteral("tip");
    r.headers << QStringLiteral("Tutar") << QStringLiteral("Tip");
    r.rows = reports::rowsFromSource(satirlar, cells);
    toplamlar(r, kdv, kdvToplam, toplam, false);
    return r;
}

} // namespace satis
