#pragma once
// Repository functions: every read and write of the server's tables. Callers check
// ownership before writing; writes here are committed before they return.
#include "hareketler.h"
#include "kategori.h"
#include "sayimlar.h"
#include "urunler.h"

#include <QList>
#include <QString>
#include <functional>
#include <optional>
#include <string>

namespace vura::server::repo {

// ---- users ---------------------------------------------------------------------------
struct User {
    qint64 id = 0;
    QString tarih, adSoyad, kullaniciAdi, sifreHash, tel, mail;
};
std::optional<User> userById(qint64 id);
std::optional<User> userByName(const QString& kullaniciAdi);
bool mailRegistered(const QString& mail);
bool nameTaken(const QString& kullaniciAdi);
// Throws DbError with uniqueViolation when the name or mail is taken meanwhile.
qint64 insertUser(const User& u);
void setPasswordHash(qint64 id, const QString& hash);
// Removes the account; its sessions, groups, products, movements and counts go with it.
bool deleteUser(qint64 id);

// ---- sessions ------------------------------------------------------------------------
void insertSession(const QString& tokenHash, qint64 userId, qint64 now);
// Session times are milliseconds since the epoch.
struct SessionRow { qint64 userId; qint64 lastUsed; };
std::optional<SessionRow> session(const QString& tokenHash);
void touchSession(const QString& tokenHash, qint64 now);
void deleteSession(const QString& tokenHash);
void deleteExpiredSessions(qint64 before);

// ---- verification codes --------------------------------------------------------------
void storeCode(const QString& mail, const QString& codeHash, qint64 expires);
struct CodeRow { QString codeHash; qint64 expires; int tries; qint64 verifiedAt; };
std::optional<CodeRow> code(const QString& mail);
void codeFailed(const QString& mail);
void codeVerified(const QString& mail, qint64 now);
void deleteCode(const QString& mail);
qint64 codeCount();
// Deletes codes that expired before `now` and are not a verification still usable for
// a registration (verified after `verifiedSince`); gives how many went.
qint64 sweepCodes(qint64 now, qint64 verifiedSince);

// ---- groups --------------------------------------------------------------------------
QList<Kategori> groups(qint64 userId);
std::optional<qint64> groupOwner(qint64 katId);
qint64 insertGroup(const QString& name, qint64 userId);
// Deletes the group; the user's products in it fall back to "no group".
void deleteGroup(qint64 katId, qint64 userId);

// ---- products ------------------------------------------------------------------------
QList<Urunler> products(qint64 userId);
// The same rows one at a time, for replies too large to hold twice.
void forEachProduct(qint64 userId, const std::function<void(const Urunler&)>& visit);
// How many rows products() would return.
qint64 productCount(qint64 userId);
QList<Urunler> productsBelow(qint64 userId, double threshold);
// The first live product with this barcode (code) of the user, its JSON appended to `out`;
// false (and `out` untouched) when there is none.
bool productJsonByBarcode(qint64 userId, const QString& barkod, std::string& out);
bool productJsonByCode(qint64 userId, const QString& kodu, std::string& out);
std::optional<qint64> productOwner(qint64 urunId);
qint64 insertProduct(const Urunler& u);
// A product with its version, which every write to it raises.
struct VersionedProduct {
    Urunler urun;
    qint64 surum = 0;
};
std::optional<VersionedProduct> productById(qint64 urunId);
// Writes every field but the id, owner and deletion mark; gives the new version, or
// nothing when ifVersion is given and the product no longer has that version.
std::optional<qint64> updateProduct(qint64 urunId, const Urunler& u, std::optional<qint64> ifVersion = std::nullopt);
void setStock(qint64 urunId, double miktar);
void setDeleted(qint64 urunId, int iptal);
void deleteAllProducts(qint64 userId);

// ---- movements -----------------------------------------------------------------------
qint64 insertMovement(const Hareketler& h);
QList<Hareketler> movementsBetween(qint64 userId, const QString& firstDay, const QString& lastDay);
struct MovementRow { qint64 userId; qint64 urun; QString tip; qint64 iptal; };
std::optional<MovementRow> movement(qint64 hId);
enum class CancelResult { Done, Refused, WrongQuantity, OutOfRange };
// In one transaction: marks the sale cancelled and puts its stored quantity back into
// the stock. Refused when it is not a valid, uncancelled "ÇIKIŞ" of product `urunId`;
// WrongQuantity when `sayi` is not the sale's quantity; OutOfRange when the stock would
// stop being a finite number. Nothing changes unless Done.
CancelResult cancelSale(qint64 hId, qint64 urunId, double sayi);
// A sale or a receipt whose movements are stored together or not at all.
struct MovementBatch {
    enum class Outcome { Done, UnknownProduct, OutOfRange };
    Outcome outcome = Outcome::Done;
    QList<qint64> ids;      // Done: the movements' ids in the order given
    qint64 badProduct = 0;  // the product that stopped it
};
// In one transaction: stores every movement, in the order given, and changes each
// product's stock by its movements in SQL ("ÇIKIŞ" lowers, "GİRİŞ" raises), raising
// its version and storing the user's new change number on it. UnknownProduct when a
// product is not the user's or is marked deleted; OutOfRange when a stock would stop
// being a finite number. Nothing changes unless Done. Callers have checked each
// movement's fields (h_tip one of the two, h_miktar finite and positive).
// `alongside` runs inside the same transaction once the movements are stored, with their
// ids: what it writes is kept or lost with them.
MovementBatch recordMovements(qint64 userId, const QList<Hareketler>& movements,
                              const std::function<void(const QList<qint64>& ids)>& alongside = {});

// ---- counts --------------------------------------------------------------------------
qint64 insertCount(const Sayimlar& s);
// A count applied whole: in one transaction, reads the product's stock, sets it to
// `counted`, stores the count line (s_miktar_vura the stock it replaced) and, when they
// differ, the difference movement ("GİRİŞ"/"ÇIKIŞ", "Sayım sonucu", dated `tarih` like the
// count line). UnknownProduct when the product is not the user's or is marked deleted.
struct CountApplied {
    enum class Outcome { Done, UnknownProduct };
    Outcome outcome = Outcome::Done;
    qint64 countId = 0;
    qint64 movementId = 0;  // 0 when the count equals the stock
    double before = 0;
};
CountApplied applyCount(qint64 userId, qint64 urunId, double counted, const QString& tarih);
QList<Sayimlar> countsOn(qint64 userId, const QString& day);

// ---- change numbers ------------------------------------------------------------------
// Raises the user's change number and gives the new value. Call it inside the write's
// transaction, once per request, before the rows it changes (every write takes the
// counter's lock first, so two writes never wait on each other in the other order), and
// store the value in u_degisiklik / kat_degisiklik of every row the write changes. Writes
// of one user commit in the order of their numbers.
qint64 bumpChangeNumber(qint64 userId);
struct ChangeState {
    qint64 no = 0;           // the number of the user's latest write
    qint64 deletionFloor = 0; // deletions up to this number are forgotten
};
ChangeState changeState(qint64 userId);
// Deletion records kept per user; the oldest go beyond it (default 10,000).
void setDeletionRecordLimit(qint64 perUser);
// Products (not marked deleted) and groups changed after `after`, by id.
void forEachProductChangedAfter(qint64 userId, qint64 after, const std::function<void(const Urunler&)>& visit);
QList<Kategori> groupsChangedAfter(qint64 userId, qint64 after);
// Ids of products marked deleted and groups removed after `after`.
QList<qint64> productsDeletedAfter(qint64 userId, qint64 after);
QList<qint64> groupsDeletedAfter(qint64 userId, qint64 after);

// The database's identity: a random id made once per database (at its first start), so a
// till tells a database restored from a backup or another server from the one it knew.
// Made here when missing; every process on the database gets the same one.
QString databaseIdentity();

// ---- failed logins -------------------------------------------------------------------
// Counters of failed logins, shared by every server process on the database. Keys are
// hashes (no name or address is stored); `kind` separates pairs from addresses.
struct LoginCount {
    int failures = 0;
    qint64 windowStart = 0;
};
std::optional<LoginCount> loginCount(const QString& key);
struct LoginCountRules {
    qint64 window = 0;       // a counter whose window started this long ago is over
    bool slide = false;      // the window starts again with every failure
    int lockAt = 0;          // a counter this high refuses: evicted last (0: never refuses)
    qint64 maxEntries = 0;   // per kind; the least recently failed go first, one at a time
};
// Counts one failure in one transaction and gives the counter after it.
LoginCount countLoginFailure(const QString& key, int kind, qint64 now, const LoginCountRules& rules);
void clearLoginCount(const QString& key);
// Deletes counters whose last failure was at or before `before` (their window is over).
qint64 sweepLoginCounts(qint64 before);
qint64 loginCountEntries();

// ---- small settings ------------------------------------------------------------------
std::optional<QString> setting(const QString& key);
void setSetting(const QString& key, const QString& value);

// The calendar date of a client date-time text ("2024-03-05T14:07:09.123" or
// "2024-03-05 14:07:09.123"), or empty when it does not start with a date.
QString dayOf(const QString& dateTime);

} // namespace vura::server::repo
