// Stock endpoints: movements, sale cancellation and stock counts.
#include "handlers.h"
#include "idempotency.h"
#include "repo.h"

#include <algorithm>
#include <optional>

namespace vura::server {
namespace {

// A movement's fields as HareketEkle checks them; 400 names the first fault.
void checkMovement(const Ctx& c, const Hareketler& h)
{
    requireSelf(c, h.h_kullanici);
    // The reports find movements by their calendar day; one without a date is lost.
    if (repo::dayOf(h.h_tarih).isEmpty()) fail(400, "invalid field h_tarih");
    requireFinite(h.h_miktar, "h_miktar");
    requireFinite(h.h_satis, "h_satis");
    requireFinite(h.h_tutar, "h_tutar");
    requireFinite(h.h_kdv_tutar, "h_kdv_tutar");
    if (h.h_iptal != 0 && h.h_iptal != 1) fail(400, "invalid field h_iptal");
    // The reports and the cancellation know only these two directions.
    if (h.h_tip != QStringLiteral("GİRİŞ") && h.h_tip != QStringLiteral("ÇIKIŞ")) fail(400, "invalid field h_tip");
}

void hareketEkle(Ctx& c)
{
    const Json body = bodyObject(c);
    Hareketler h = readRecord([&] { return Hareketler::fromJson(body); });
    requireSelf(c, h.h_kullanici);
    requireOwnProduct(c, h.h_urun);
    checkMovement(c, h);
    const qint64 id = repo::insertMovement(h);
    replyOk(c, "h_id", id);
}

// A whole sale or receipt: every movement and every stock change in one transaction,
// so a till that loses the server half way never leaves half a sale behind.
void hareketlerKaydet(Ctx& c)
{
    // Only a keyed request can be sent again safely; a sale applied twice is worse than
    // one refused.
    if (!c.req.has_header("Idempotency-Key")) fail(400, "Idempotency-Key required");
    const Json body = bodyObject(c);
    const auto list = body.find("hareketler");
    if (list == body.end() || !list->is_array() || list->empty()) fail(400, "invalid field hareketler");
    QList<Hareketler> movements;
    movements.reserve(qsizetype(list->size()));
    for (const Json& item : *list) {
        if (!item.is_object()) fail(400, "invalid field hareketler");
        Hareketler h = readRecord([&] { return Hareketler::fromJson(item); });
        checkMovement(c, h);
        // A stock changed by a quantity of nothing, or against its own direction, is
        // not a sale line.
        if (!(h.h_miktar > 0)) fail(400, "invalid field h_miktar");
        movements.append(std::move(h));
    }
    // A sale (every line "ÇIKIŞ") carries its payment; a receipt has none.
    const bool sale = std::all_of(movements.begin(), movements.end(),
                                  [](const Hareketler& h) { return h.h_tip == QStringLiteral("ÇIKIŞ"); });
    std::optional<SalePayment> payment;
    if (sale || body.contains("odeme")) {
        payment = sale ? readSalePayment(body, movements) : std::nullopt;
        if (!payment) return refuseSalePayment(c);
    }
    const auto storePayment = [&](const QList<qint64>& ids) {
        if (payment) storeSalePayment(c.user, *payment, ids);
    };
    const repo::MovementBatch done = repo::recordMovements(c.user, movements, storePayment);
    switch (done.outcome) {
    case repo::MovementBatch::Outcome::UnknownProduct:
        fail(400, "invalid field h_urun: no such product " + std::to_string(done.badProduct));
    case repo::MovementBatch::Outcome::OutOfRange:
        fail(400, "the stock would leave the range of numbers");
    case repo::MovementBatch::Outcome::Done:
        break;
    }
    invalidateProductList(c.user);
    Json ids = Json::array();
    for (qint64 id : done.ids) ids.push_back(id);
    replyOk(c, "h_idler", std::move(ids));
}

void ikiTarihArasi(Ctx& c)
{
    const qint64 userId = queryInt(c, "kullaniciId");
    const QString first = queryDay(c, "ilktarih");
    const QString last = queryDay(c, "sontarih");
    requireSelf(c, userId);
    Json arr = Json::array();
    for (const Hareketler& h : repo::movementsBetween(userId, first, last)) arr.push_back(h.toJson());
    Json j = Json::object();
    j["hareketList"] = std::move(arr);
    replyJson(c, j);
}

void satisIptal(Ctx& c)
{
    const Json body = bodyObject(c);
    struct Iptal { qint64 urun; double sayi; qint64 hareket; };
    const Iptal in = readRecord([&] {
        namespace rd = vura::jsonread;
        return Iptal{rd::integer(body, "id"), rd::number(body, "sayi"), rd::integer(body, "sts_id")};
    });
    requireFinite(in.sayi, "sayi");
    requireOwnProduct(c, in.urun);
    const auto mv = repo::movement(in.hareket);
    if (!mv || mv->userId != c.user) fail(403, "not yours");
    switch (repo::cancelSale(in.hareket, in.urun, in.sayi)) {
    case repo::CancelResult::Done:
        invalidateProductList(c.user);
        replyStatus(c, 200);
        return;
    case repo::CancelResult::Refused:
        replyStatus(c, 100);
        return;
    case repo::CancelResult::WrongQuantity:
        fail(400, "invalid field sayi: not the quantity of the sale");
    case repo::CancelResult::OutOfRange:
        fail(400, "the stock would leave the range of numbers");
    }
}

void sayimEkle(Ctx& c)
{
    const Json body = bodyObject(c);
    const Sayimlar s = readRecord([&] { return Sayimlar::fromJson(body); });
    requireSelf(c, s.s_kullanici);
    requireOwnProduct(c, s.s_urun);
    if (repo::dayOf(s.s_tarih).isEmpty()) fail(400, "invalid field s_tarih");
    requireFinite(s.s_miktar, "s_miktar");
    requireFinite(s.s_miktar_vura, "s_miktar_vura");
    const qint64 id = repo::insertCount(s);
    replyOk(c, "s_id", id);
}

// A count applied by the server from the stock it holds at that moment, so the difference
// is the real one whatever other tills sold since the counting till read the product.
void sayimUygula(Ctx& c)
{
    if (!c.req.has_header("Idempotency-Key")) fail(400, "Idempotency-Key required");
    const Json body = bodyObject(c);
    struct Girdi { qint64 kullanici; qint64 urun; double sayilan; QString tarih; };
    const Girdi in = readRecord([&] {
        namespace rd = vura::jsonread;
        return Girdi{rd::integer(body, "kullaniciId"), rd::integer(body, "urunId"), rd::number(body, "sayilan"),
                     rd::text(body, "tarih")};
    });
    requireSelf(c, in.kullanici);
    requireOwnProduct(c, in.urun);
    requireFinite(in.sayilan, "sayilan");
    if (repo::dayOf(in.tarih).isEmpty()) fail(400, "invalid field tarih");
    const repo::CountApplied done = repo::applyCount(c.user, in.urun, in.sayilan, in.tarih);
    if (done.outcome == repo::CountApplied::Outcome::UnknownProduct)
        fail(400, "invalid field urunId: no such product " + std::to_string(in.urun));
    invalidateProductList(c.user);
    Json j = Json::object();
    j["statusCode"] = 200;
    j["s_id"] = done.countId;
    j["h_id"] = done.movementId;
    j["onceki"] = done.before;
    replyJson(c, j);
}

void sayimListe(Ctx& c)
{
    const qint64 userId = queryInt(c, "kullaniciId");
    const QString day = queryDay(c, "tarih");
    requireSelf(c, userId);
    Json arr = Json::array();
    for (const Sayimlar& s : repo::countsOn(userId, day)) arr.push_back(s.toJson());
    Json j = Json::object();
    j["sayimList"] = std::move(arr);
    replyJson(c, j);
}

} // namespace

std::vector<Route> stockRoutes()
{
    return {
        {"POST", "/api/Hareket/HareketEkle", true, idempotent(hareketEkle)},
        // A sale of many lines is larger than one movement.
        {"POST", "/api/Hareket/HareketlerKaydet", true, idempotent(hareketlerKaydet), false, nullptr, 1024 * 1024},
        {"GET", "/api/Hareket/IkiTarihArasiHareketlerList", true, ikiTarihArasi},
        {"POST", "/api/Hareket/SatisIptal", true, idempotent(satisIptal)},
        {"POST", "/api/Sayim/SayimEkle", true, idempotent(sayimEkle)},
        {"GET", "/api/Sayim/SayimListe", true, sayimListe},
        {"POST", "/api/Sayim/SayimUygula", true, idempotent(sayimUygula)},
    };
}

} // namespace vura::server
