/*
 * Keeps payment amounts as kuruş integers wherever they are compared. kurus() is the single step
 * from double to kuruş, and the checks and builders either go through it or take kuruş already.
 * One four-row table serves both the wire-code lookup and the label lookup, which scan it in
 * order. odemeKur builds an Odeme from the till's kuruş figures, fromJson reads one, and
 * odemeHatasi applies the recording rules to either.
 */
#include "odeme_kurallari.h"

#include "format.h"

#include <QRegularExpression>

#include <cmath>

namespace kasa {
namespace {

// One row per payment kind. etiket is a reference member, so the row refers to the header's label
// string.
struct TurAdi {
    OdemeTuru tur;
    const char* kod;
    const QString& etiket;
};

const TurAdi* turlar()
{
    static const TurAdi t[] = {
        {OdemeTuru::Belirtilmedi, "BELIRTILMEDI", kBelirtilmedi},
        {OdemeTuru::Nakit, "NAKIT", kNakitDugmesi},
        {OdemeTuru::Kart, "KART", kKartDugmesi},
        {OdemeTuru::Parcali, "PARCALI", kParcaliDugmesi},
    };
    return t;
}
constexpr int kTurSayisi = 4;

} // namespace

QString turKodu(OdemeTuru tur)
{
    for (int i = 0; i < kTurSayisi; ++i)
        if (turlar()[i].tur == tur) return QString::fromLatin1(turlar()[i].kod);
    // Reached only for a value that is not in the table, which then travels as the unspecified
    // kind.
    return QStringLiteral("BELIRTILMEDI");
}

std::optional<OdemeTuru> turOku(const QString& kod)
{
    for (int i = 0; i < kTurSayisi; ++i)
        if (kod == QLatin1String(turlar()[i].kod)) return turlar()[i].tur;
    return std::nullopt;
}

QString turEtiketi(OdemeTuru tur)
{
    for (int i = 0; i < kTurSayisi; ++i)
        if (turlar()[i].tur == tur) return turlar()[i].etiket;
    return kBelirtilmedi;
}

std::optional<qint64> kurus(double tutar)
{
    if (!std::isfinite(tutar) || std::abs(tutar) > kEnBuyukTutar) return std::nullopt;
    // A figure typed with two or three decimals lands a hair below or above its half in
    // binary; the nudge (far below a kuruş, far above the error of a sum of lines) puts
    // it back on the half before rounding away from zero.
    const double x = tutar * 100.0;
    // Example: 1.005 gives x = 100.49999..., the nudge lifts it to 100.500000..., and round gives
    // 101. For -1.005 the nudge is negative and the result is -101.
    return qint64(std::round(x + std::copysign(1e-6, x)));
}

std::optional<qint64> odenecekKurus(const QList<double>& satirTutarlari)
{
    // The unrounded lines are summed before one rounding. Two lines of 1.004 give 2.008, so 201
    // kuruş, where rounding each line first would give 200.
    double toplam = 0;
    for (double t : satirTutarlari) toplam += t;
    return kurus(toplam);
}

vura::Json Odeme::toJson() const
{
    vura::Json j = vura::Json::object();
    j["tur"] = turKodu(tur).toStdString();
    j["nakit"] = nakit;
    j["kart"] = kart;
    j["alinan"] = alinan;
    j["paraUstu"] = paraUstu;
    j["doviz"] = doviz.toStdString();
    j["kasa"] = kasa.toStdString();
    return j;
}

Odeme Odeme::fromJson(const vura::Json& j)
{
    namespace rd = vura::jsonread;
    // Only the kind is validated here. The amounts, currency and till id are taken as read and
    // left for odemeHatasi.
    if (!j.is_object()) throw vura::ReadError("odeme");
    Odeme o;
    const auto tur = turOku(rd::text(j, "tur"));
    if (!tur) throw vura::ReadError("tur");
    o.tur = *tur;
    o.nakit = rd::number(j, "nakit");
    o.kart = rd::number(j, "kart");
    o.alinan = rd::number(j, "alinan");
    o.paraUstu = rd::number(j, "paraUstu");
    o.doviz = rd::text(j, "doviz");
    o.kasa = rd::text(j, "kasa");
    return o;
}

std::optional<QString> odemeHatasi(const Odeme& o, qint64 toplamKurus)
{
    struct Alan { const char* ad; double deger; };
    const Alan alanlar[] = {{"nakit", o.nakit}, {"kart", o.kart}, {"alinan", o.alinan}, {"paraUstu", o.paraUstu}};
    qint64 k[4] = {};
    // Each amount must convert and must not be negative. The first one to fail, in the order
    // nakit, kart, alinan, paraUstu, is the field named.
    for (int i = 0; i < 4; ++i) {
        const auto v = kurus(alanlar[i].deger);
        if (!v || *v < 0) return QString::fromLatin1(alanlar[i].ad);
        k[i] = *v;
    }
    const qint64 nakit = k[0], kart = k[1], alinan = k[2], paraUstu = k[3];
    static const QRegularExpression kod(QStringLiteral("^[A-Z]{3}$"));
    // Only three ASCII capitals pass: "TRY" does, "try" or "TL" does not.
    if (!kod.match(o.doviz).hasMatch()) return QStringLiteral("doviz");
    if (o.kasa.trimmed().isEmpty() || o.kasa.size() > 64) return QStringLiteral("kasa");
    switch (o.tur) {
    case OdemeTuru::Belirtilmedi:
        if (nakit != 0 || kart != 0) return QStringLiteral("tur");
        break;
    case OdemeTuru::Nakit:
        if (kart != 0) return QStringLiteral("kart");
        break;
    case OdemeTuru::Kart:
        if (nakit != 0) return QStringLiteral("nakit");
        break;
    case OdemeTuru::Parcali:
        break;
    }
    // Example: NAKIT on a total of 4250 with nakit 42.50, alinan 50 and paraUstu 7.50 gives 4250 +
    // 0 = 4250 here. Then 5000 >= 4250 and 750 = 5000 - 4250, so the result is nullopt.
    if (o.tur != OdemeTuru::Belirtilmedi && nakit + kart != toplamKurus) return QStringLiteral("toplam");
    if (nakit == 0) {
        if (alinan != 0) return QStringLiteral("alinan");
        if (paraUstu != 0) return QStringLiteral("paraUstu");
    } else {
        if (alinan < nakit) return QStringLiteral("alinan");
        if (paraUstu != alinan - nakit) return QStringLiteral("paraUstu");
    }
    return std::nullopt;
}

AlinanDurumu alinanDegerlendir(const QString& yazilan, qint64 nakitKurus)
{
    AlinanDurumu d;
    QString t = yazilan.trimmed();
    if (t.isEmpty()) {
        // Empty text accepts exactly the cash due: alinanKurus = nakitKurus and paraUstuKurus
        // stays 0.
        d.kabul = d.sayi = true;
        d.alinanKurus = nakitKurus;
        return d;
    }
    // The Turkish form groups with points and separates decimals with a comma.
    if (t.contains(QLatin1Char(','))) t = t.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.'));
    // Example: "1.234,50" becomes "1234.50" before parsing. Text without a comma is passed on
    // unchanged, so its point is read as the decimal point.
    const auto v = vura::fmt::parseDecimal(t);
    const auto k = v ? kurus(*v) : std::nullopt;
    if (!k || *k < 0) return d;
    d.sayi = true;
    d.alinanKurus = *k;
    d.paraUstuKurus = *k - nakitKurus;
    // Short cash keeps sayi true with a negative change: "40,00" against 4250 gives -250 and kabul
    // false.
    d.kabul = d.paraUstuKurus >= 0;
    return d;
}

Odeme odemeKur(OdemeTuru tur, qint64 toplamKurus, qint64 nakitKurus, qint64 alinanKurus, const QString& doviz,
               const QString& kasa)
{
    Odeme o;
    o.tur = tur;
    o.doviz = doviz;
    o.kasa = kasa;
    qint64 nakit = 0;
    switch (tur) {
    case OdemeTuru::Belirtilmedi:
        // Returns with every amount 0, which is what odemeHatasi requires of this kind.
        return o;
    case OdemeTuru::Nakit:
        nakit = toplamKurus;
        break;
    case OdemeTuru::Kart:
        break;
    case OdemeTuru::Parcali:
        nakit = nakitKurus;
        break;
    }
    o.nakit = tutar(nakit);
    o.kart = tutar(toplamKurus - nakit);
    // Without cash, alinan and paraUstu stay 0. Example: PARCALI on 10000 with nakitKurus 4000 and
    // alinanKurus 5000 gives nakit 40, kart 60, alinan 50 and paraUstu 10.
    if (nakit > 0) {
        o.alinan = tutar(alinanKurus);
        o.paraUstu = tutar(alinanKurus - nakit);
    }
    return o;
}

} // namespace kasa
