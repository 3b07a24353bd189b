#include "anasayfa_logic.h"

namespace anasayfa_logic {

std::optional<qint64> parseSiparisAdet(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    // Only an optional sign and decimal digits: toLongLong alone would also take
    // forms like "0x1F" with base 0, and we want the plain decimal form only.
    for (int i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (i == 0 && (c == u'+' || c == u'-') && t.size() > 1) continue;
        if (c < u'0' || c > u'9') return std::nullopt;
    }
    bool ok = false;
    const qint64 value = t.toLongLong(&ok, 10);
    if (!ok) return std::nullopt;  // out of range
    return value;
}

bool silmeKoduEslesir(const QString& girilen, const QString& silmeKodu)
{
    return !silmeKodu.isEmpty() && girilen == silmeKodu;
}

} // namespace anasayfa_logic
