/*
 * Builds reorder rows from products with no order quantity yet, reads typed quantities, checks
 * rows before printing and formats grid and PDF cells. It also rebuilds the server's
 * below-threshold list from local products for when the server cannot be reached.
 */
#include "siparis_kurallari.h"

#include <algorithm>

#include "format.h"

#include <cmath>

namespace siparis {

QList<SiparisSatiri> satirlar(const QList<Urunler>& urunler)
{
    QList<SiparisSatiri> out;
    out.reserve(urunler.size());
    for (const Urunler& u : urunler) out << SiparisSatiri{u.u_barkod, u.u_adi, u.u_miktar, 0};
    return out;
}

bool siparisYaz(SiparisSatiri& satir, const QString& text)
{
    const auto v = vura::fmt::parseDecimal(text);
    if (!v) return false;
    satir.siparis = *v;
    return true;
}

bool siparisMiktariBosVarMi(const QList<SiparisSatiri>& satirlar)
{
    for (const SiparisSatiri& s : satirlar)
        if (s.siparis == 0 || !std::isfinite(s.siparis)) return true;
    return false;
}

QStringList hucreler(const SiparisSatiri& s) { return {s.barkod, s.adi, vura::fmt::doubleText(s.miktar)}; }

QStringList pdfHucreleri(const SiparisSatiri& s)
{
    return {s.barkod, s.adi, vura::fmt::doubleText(s.miktar), vura::fmt::doubleText(s.siparis)};
}

QList<Urunler> esikAltindakiler(const QList<Urunler>& urunler, double esik)
{
    QList<Urunler> out;
    for (const Urunler& u : urunler)
        if (u.u_iptal == 0 && u.u_miktar < esik) out.append(u);
    // stable_sort by id gives the server's order; equal ids keep their input order.
    std::stable_sort(out.begin(), out.end(), [](const Urunler& a, const Urunler& b) { return a.u_id < b.u_id; });
    return out;
}

// 0 is no reply, 408 a request timeout and 500 upward a server error; any other status, such as
// 404, is a refusal.
bool ulasilamadi(int httpStatus) { return httpStatus == 0 || httpStatus == 408 || httpStatus >= 500; }

} // namespace siparis
