#pragma once
// Endpoint handlers, one group per area.
#include "hareketler.h"
#include "http.h"
#include "kasa/odeme_kurallari.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace vura::server {

struct AccountOptions {
    qint64 codeLifetime = 10 * 60;     // a stored verification code stays valid this long
    qint64 verifiedLifetime = 30 * 60; // a verified address may register within this time
    int codeTries = 5;                 // wrong tries that invalidate a code
    qint64 maxCodes = 20000;           // codes waiting at once: the table's bound
};

// Deletes expired verification codes every `everySeconds` on a thread of its own until
// `stop` is set; wakes on `wake` to end early.
void sweepCodesForever(const AccountOptions& options, qint64 everySeconds, const std::atomic<bool>& stop,
                       std::condition_variable& wake, std::mutex& mutex);

std::vector<Route> accountRoutes(const AccountOptions& options);
std::vector<Route> catalogRoutes();
std::vector<Route> stockRoutes();
// The till's money (not in the plain mode).
std::vector<Route> kasaRoutes();

// A sale's payment as HareketlerKaydet stores it beside the movements.
struct SalePayment {
    kasa::Odeme odeme;  // BELIRTILMEDI with no till when the sale came without one
    double toplam = 0;  // the payable total of the lines
    QString tarih;      // the sale's date: its first line's
};
// The "odeme" member of a sale's body checked against its lines (all of them "ÇIKIŞ" lines
// of one currency); nullopt: refuse the sale whole with refuseSalePayment.
std::optional<SalePayment> readSalePayment(const Json& body, const QList<Hareketler>& lines);
// 400 {"statusCode": 100, "hata": "odeme"}: the till keeps the sale as refused.
void refuseSalePayment(Ctx& c);
// Inside the sale's transaction, once its movements have their ids.
void storeSalePayment(qint64 userId, const SalePayment& p, const QList<qint64>& movementIds);

// GET /health: 200 while the database answers, 503 when it does not.
std::vector<Route> healthRoutes();

// The cached product list of a user is stale after any write to the user's products.
void invalidateProductList(qint64 userId);

} // namespace vura::server
