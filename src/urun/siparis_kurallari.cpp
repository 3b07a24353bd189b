#include "siparis_kurallari.h"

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

} // namespace siparis
