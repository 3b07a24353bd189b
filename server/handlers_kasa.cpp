// The till's money: a sale's payment stored with its movements, the drawer's own records
// (opening, entries, withdrawals, drawer kicks, closes) and the figures read back from
// them. None of these is a published request: the plain mode does not offer them.
#include "handlers.h"
#include "idempotency.h"
#include "repo.h"
#include "storage.h"

#include "kasa/odeme_kurallari.h"

#include <QRegularExpression>

#include <cmath>
#include <map>
#include <tuple>

namespace vura::server {
namespace {

// ?kullaniciId=&ilktarih=&sontarih=, the caller's own id.
struct Range {
    qint64 userId;
    QString first, last;
};
// Reads all three parameters before checking ownership, so a missing or malformed one answers 400
// even when the id is someone else's. Braced initialisation evaluates the reads left to right.
Range ownRange(const Ctx& c)
{
    Range r{queryInt(c, "kullaniciId"), queryDay(c, "ilktarih"), queryDay(c, "sontarih")};
    requireSelf(c, r.userId);
    return r;
}

// A till name must hold something besides whitespace and be at most 64 characters, counted before
// trimming. "  " fails, and so does a 65-character name.
bool tillIdOk(const QString& kasa) { return !kasa.trimmed().isEmpty() && kasa.size() <= 64; }

// {"TRY": 12.5, ...}: three-letter codes, finite amounts not below 0. 400 names the field.
Json amountsPerCurrency(const Json& body, const char* key)
{
    const auto it = body.find(key);
    // A missing key, a value that is not an object, or more than 16 currencies all fail alike; an
    // empty object passes.
    if (it == body.end() || !it->is_object() || it->size() > 16) fail(400, std::string("invalid field ") + key);
    static const QRegularExpression code(QStringLiteral("^[A-Z]{3}$"));
    for (const auto& [doviz, amount] : it->items()) {
        if (!code.match(QString::fromStdString(doviz)).hasMatch() || !amount.is_number())
            fail(400, std::string("invalid field ") + key);
        const auto k = kasa::kurus(amount.get<double>());
        // The amount must convert to kuruş and must not be negative, so {"TRY": -1} fails, as does
        // the lowercase key in {"usd": 1}.
        if (!k || *k < 0) fail(400, std::string("invalid field ") + key);
    }
    // The object is returned as sent, so the stored figures are the caller's numbers, not the
    // converted kuruş.
    return *it;
}

void kasaHareketiKaydet(Ctx& c)
{
    // The key is checked before the body is read, so an unkeyed request is refused whatever its
    // body holds.
    if (!c.req.has_header("Idempotency-Key")) fail(400, "Idempotency-Key required");
    const Json body = bodyObject(c);
    struct Girdi { qint64 kullanici; QString kasa, tur, tarih, aciklama; };
    const Girdi in = readRecord([&] {
        namespace rd = vura::jsonread;
        return Girdi{rd::integer(body, "kullaniciId"), rd::text(body, "kasa"), rd::text(body, "tur"),
                     rd::text(body, "tarih"), rd::textOrEmpty(body, "aciklama")};
    });
    requireSelf(c, in.kullanici);
    static const QStringList kinds = {QStringLiteral("ACILIS"), QStringLiteral("GIRIS"), QStringLiteral("CIKIS"),
                                      QStringLiteral("CEKMECE"), QStringLiteral("KAPANIS")};
    if (!kinds.contains(in.tur)) fail(400, "invalid field tur");
    if (!tillIdOk(in.kasa)) fail(400, "invalid field kasa");
    const QString day = repo::dayOf(in.tarih);
    if (day.isEmpty()) fail(400, "invalid field tarih");
    if (in.aciklama.size() > 500) fail(400, "invalid field aciklama");
    // Read for every kind, so the field is always required; only GIRIS and CIKIS must name a
    // currency in it.
    const Json tutarlar = amountsPerCurrency(body, "tutarlar");
    // Money in or out of the drawer names how much; a close may count an empty drawer.
    if ((in.tur == QLatin1String("GIRIS") || in.tur == QLatin1String("CIKIS")) && tutarlar.empty())
        fail(400, "invalid field tutarlar");
    const bool closing = in.tur == QLatin1String("KAPANIS");
    // beklenen must appear exactly on a close. A close without it, or any other kind with it, is
    // refused.
    if (closing != body.contains("beklenen")) fail(400, "invalid field beklenen");
    const Json beklenen = closing ? amountsPerCurrency(body, "beklenen") : Json::object();

    // All checks finish before the write lock and transaction are taken, so a refused request
    // holds neither. The new id is read before the commit and sent only after it.
    auto lock = storage::writeLock();
    Transaction tx;
    Sql q("INSERT INTO kasa_hareketleri (k_kullanici, k_kasa, k_tur, k_tarih, k_gun, k_tutarlar, k_beklenen,"
          " k_aciklama) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING k_id");
    q.bind(in.kullanici).bind(in.kasa).bind(in.tur).bind(in.tarih).bind(day).bind(jsonText(tutarlar))
        .bind(jsonText(beklenen)).bind(in.aciklama).exec();
    const qint64 id = q.returnedId();
    tx.commit();
    replyOk(c, "k_id", id);
}

// Parsed without exceptions, so stored text that is not valid JSON, or is not an object, reads
// back as {} instead of failing the whole list.
Json storedAmounts(const QString& text)
{
    Json j = Json::parse(text.toStdString(), nullptr, false);
    return j.is_object() ? j : Json::object();
}

void kapanisListe(Ctx& c)
{
    const Range r = ownRange(c);
    // Only the caller's closes in the inclusive day range; ties on the timestamp are ordered by
    // k_id.
    Sql q("SELECT k_id, k_kasa, k_tarih, k_tutarlar, k_beklenen FROM kasa_hareketleri"
          " WHERE k_kullanici = ? AND k_tur = ? AND k_gun >= ? AND k_gun <= ? ORDER BY k_tarih, k_id");
    q.bind(r.userId).bind(QStringLiteral("KAPANIS")).bind(r.first).bind(r.last).exec();
    Json arr = Json::array();
    while (q.next()) {
        Json k = Json::object();
        k["k_id"] = q.i64(0);
        k["kasa"] = q.str(1).toStdString();
        k["tarih"] = q.str(2).toStdString();
        k["tutarlar"] = storedAmounts(q.str(3));
        k["beklenen"] = storedAmounts(q.str(4));
        arr.push_back(std::move(k));
    }
    Json j = Json::object();
    j["kapanisList"] = std::move(arr);
    replyJson(c, j);
}

// Per day, till, kind and currency: what the sales took, less their cancelled lines. A
// cancelled line comes off the cash part first (up to it), the rest off the card part; a
// split sale adds its cash part to NAKIT and its card part to KART.
void odemeOzeti(Ctx& c)
{
    const Range r = ownRange(c);
    // The LEFT JOINs keep a payment with no linked lines, with 0 cancelled. Grouping by o_id gives
    // one row per payment, carrying the sum of its cancelled lines' h_tutar.
    Sql q("SELECT o.o_gun, o.o_kasa, o.o_tur, o.o_doviz, o.o_toplam, o.o_nakit, o.o_kart,"
          " COALESCE(SUM(CASE WHEN h.h_iptal = 1 THEN h.h_tutar ELSE 0 END), 0)"
          " FROM odemeler o LEFT JOIN odeme_satirlari s ON s.os_odeme = o.o_id"
          " LEFT JOIN hareketler h ON h.h_id = s.os_hareket"
          " WHERE o.o_kullanici = ? AND o.o_gun >= ? AND o.o_gun <= ?"
          " GROUP BY o.o_id, o.o_gun, o.o_kasa, o.o_tur, o.o_doviz, o.o_toplam, o.o_nakit, o.o_kart");
    q.bind(r.userId).bind(r.first).bind(r.last).exec();
    struct Toplam { qint64 kurus = 0; qint64 adet = 0; };
    // Keyed by day, till, kind and currency; the ordered map returns the reply sorted by those
    // fields in that order.
    std::map<std::tuple<QString, QString, QString, QString>, Toplam> rows;
    // A negative remainder adds 0 but still counts the payment in adet.
    const auto add = [&](const QString& gun, const QString& kasa, const char* tur, const QString& doviz, qint64 k) {
        Toplam& t = rows[{gun, kasa, QString::fromLatin1(tur), doviz}];
        t.kurus += std::max<qint64>(k, 0);
        t.adet += 1;
    };
    while (q.next()) {
        const QString gun = q.str(0), kasa = q.str(1), doviz = q.str(3);
        // An unknown kind code counts as unspecified, and an amount that kasa::kurus cannot
        // convert counts as 0.
        const auto tur = kasa::turOku(q.str(2)).value_or(kasa::OdemeTuru::Belirtilmedi);
        const qint64 toplam = kasa::kurus(q.dbl(4)).value_or(0);
        const qint64 nakit = kasa::kurus(q.dbl(5)).value_or(0);
        const qint64 kart = kasa::kurus(q.dbl(6)).value_or(0);
        const qint64 iptal = kasa::kurus(q.dbl(7)).value_or(0);
        // Cancellation comes off the cash only up to the cash part. In a split sale with nakit
        // 3000, kart 7000 and iptal 4000, nakittenIptal is 3000, so NAKIT adds 0 and KART adds
        // 7000 − 1000 = 6000.
        const qint64 nakittenIptal = std::min(iptal, nakit);
        switch (tur) {
        case kasa::OdemeTuru::Belirtilmedi:
            add(gun, kasa, "BELIRTILMEDI", doviz, toplam - iptal);
            break;
        case kasa::OdemeTuru::Nakit:
            // A cash sale drops any cancellation beyond its cash part: nakit 5000 with iptal 8000
            // adds 0.
            add(gun, kasa, "NAKIT", doviz, nakit - nakittenIptal);
            break;
        case kasa::OdemeTuru::Kart:
            add(gun, kasa, "KART", doviz, kart - iptal);
            break;
        // A split sale counts once under each nonzero part, so one sale can add 1 to both NAKIT
        // and KART.
        case kasa::OdemeTuru::Parcali:
            if (nakit > 0) add(gun, kasa, "NAKIT", doviz, nakit - nakittenIptal);
            if (kart > 0) add(gun, kasa, "KART", doviz, kart - (iptal - nakittenIptal));
            break;
        }
    }
    Json arr = Json::array();
    for (const auto& [key, t] : rows) {
        Json row = Json::object();
        row["gun"] = std::get<0>(key).toStdString();
        row["kasa"] = std::get<1>(key).toStdString();
        row["tur"] = std::get<2>(key).toStdString();
        row["doviz"] = std::get<3>(key).toStdString();
        row["tutar"] = kasa::tutar(t.kurus);
        row["adet"] = t.adet;
        arr.push_back(std::move(row));
    }
    Json j = Json::object();
    j["odemeList"] = std::move(arr);
    replyJson(c, j);
}

} // namespace

// Returns nullopt only when the body names a payment that cannot be used. That is when the lines'
// payable total cannot be computed, the payment does not read, kasa::odemeHatasi reports a fault,
// or a line's currency differs from the payment's.
std::optional<SalePayment> readSalePayment(const Json& body, const QList<Hareketler>& lines)
{
    SalePayment p;
    // The sale's day is its first line's; a sale does not span midnight in the reports.
    p.tarih = lines.isEmpty() ? QString() : lines.first().h_tarih;
    QList<double> amounts;
    for (const Hareketler& h : lines) amounts.append(h.h_tutar);
    const auto total = kasa::odenecekKurus(amounts);
    const auto it = body.find("odeme");
    if (it == body.end()) {
        // A sale without a payment is stored as ever, whatever its figures.
        p.odeme.doviz = lines.isEmpty() ? QString() : lines.first().h_doviz;
        // Without a payment, an uncomputable total is stored as 0 rather than refused.
        p.toplam = total ? kasa::tutar(*total) : 0;
        return p;
    }
    if (!total) return std::nullopt;
    p.toplam = kasa::tutar(*total);
    try {
        // A ReadError in the payment's fields becomes nullopt, so the sale is answered through
        // refuseSalePayment rather than an HTTP error.
        p.odeme = kasa::Odeme::fromJson(*it);
    } catch (const vura::ReadError&) {
        return std::nullopt;
    }
    if (kasa::odemeHatasi(p.odeme, *total)) return std::nullopt;
    // The payment is in the sale's currency: every line's.
    for (const Hareketler& h : lines)
        if (h.h_doviz != p.odeme.doviz) return std::nullopt;
    return p;
}

// The refusal is HTTP 400 with statusCode 100 and hata "odeme", not the {"error": ...} body that
// fail produces.
void refuseSalePayment(Ctx& c)
{
    Json j = Json::object();
    j["statusCode"] = 100;
    j["hata"] = "odeme";
    replyJson(c, j, 400);
}

// Inserts one odemeler row, then one odeme_satirlari row linking each movement id to it; an empty
// id list stores the payment with no links. It opens no transaction of its own.
void storeSalePayment(qint64 userId, const SalePayment& p, const QList<qint64>& movementIds)
{
    const kasa::Odeme& o = p.odeme;
    Sql q("INSERT INTO odemeler (o_kullanici, o_kasa, o_tarih, o_gun, o_tur, o_doviz, o_toplam, o_nakit, o_kart,"
          " o_alinan, o_para_ustu) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING o_id");
    q.bind(userId).bind(o.kasa).bind(p.tarih).bind(repo::dayOf(p.tarih)).bind(kasa::turKodu(o.tur)).bind(o.doviz)
        .bind(p.toplam).bind(o.nakit).bind(o.kart).bind(o.alinan).bind(o.paraUstu).exec();
    const qint64 id = q.returnedId();
    for (qint64 h : movementIds) Sql("INSERT INTO odeme_satirlari (os_hareket, os_odeme) VALUES (?, ?)").bind(h).bind(id).exec();
}

std::vector<Route> kasaRoutes()
{
    return {
        {"POST", "/api/Kasa/KasaHareketiKaydet", true, idempotent(kasaHareketiKaydet)},
        {"GET", "/api/Kasa/KapanisListe", true, kapanisListe},
        {"GET", "/api/Kasa/OdemeOzeti", true, odemeOzeti},
    };
}

} // namespace vura::server
