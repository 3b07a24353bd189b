/*
 * Builds the throttle message: the base text, then the server's wait as seconds, rounded-up
 * minutes, or hours and minutes; a missing or non-positive wait gives the base text alone.
 */
#include "giris_kurallari.h"

namespace giris_kurallari {

QString cokFazlaDenemeMesaji(std::optional<qint64> beklemeSaniye)
{
    if (!beklemeSaniye || *beklemeSaniye <= 0) return cokFazlaDenemeMetni;
    const qint64 s = *beklemeSaniye;
    QString sure;
    if (s < 60) {
        sure = QStringLiteral("%1 saniye").arg(s);
    } else {
        // Rounds up: 61 s gives 2 minutes, 3661 s gives 62, shown as "1 saat 2 dakika".
        const qint64 dakika = (s + 59) / 60;
        if (dakika < 60) sure = QStringLiteral("%1 dakika").arg(dakika);
        else if (dakika % 60 == 0) sure = QStringLiteral("%1 saat").arg(dakika / 60);
        else sure = QStringLiteral("%1 saat %2 dakika").arg(dakika / 60).arg(dakika % 60);
    }
    return cokFazlaDenemeMetni + QStringLiteral(" Bekleme süresi: ") + sure + QStringLiteral(".");
}

} // namespace giris_kurallari
