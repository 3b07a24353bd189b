/*
 * Reads and writes the server's SQL tables for users, sessions, verification codes, groups,
 * products, movements, counts, change numbers, failed logins and settings, on SQLite or PostgreSQL
 * as storage::isPostgres() reports. Every write runs under storage::writeLock() inside one
 * Transaction, either through write() or, where several outcomes are returned, by hand with
 * tx.commit() as the last step. Each write to a product or group first takes the owner's next
 * change number from bumpChangeNumber and stamps it on the row, so the *ChangedAfter and
 * *DeletedAfter readers can list what changed after a number a till already holds. Products are
 * only marked deleted, while removed groups leave a row in silme_kayitlari that recordDeletion
 * keeps bounded. Reads run plain queries without the lock.
 */
#include "repo.h"

#include "storage.h"
#include "urun_json.h"

#include <QDate>

#include <sodium.h>
#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <type_traits>
#include <mutex>

namespace vura::server::repo {
namespace {

// The order here fixes the column indexes 0 to 15 that readProduct and lookupOnSqlite read;
// productById appends u_surum, which it reads as column 16.
#define URUN_COLUMNS                                                                          \
    "u_id, u_tarih, u_adi, u_barkod, u_kodu, u_miktar, u_birim, u_maliyet, u_satis,"         \
    " u_kampanyali_fiyat, u_kdv, u_doviz, u_kategori, u_aciklama, u_kullanici, u_iptal"

// A lookup's row straight from SQLite: the till's most frequent request.
constexpr char kByBarcode[] = "SELECT " URUN_COLUMNS
                              " FROM urunler WHERE u_kullanici = ? AND u_iptal = 0 AND u_barkod = ? ORDER BY u_id LIMIT 1";
// The same lookup keyed on u_kodu; with duplicate codes, ORDER BY u_id LIMIT 1 returns the lowest
// id among the active rows.
constexpr char kByCode[] = "SELECT " URUN_COLUMNS
                           " FROM urunler WHERE u_kullanici = ? AND u_iptal = 0 AND u_kodu = ? ORDER BY u_id LIMIT 1";

// Writes the row's JSON straight from SQLite's text: no QString per member on the way.
bool lookupOnSqlite(const char* text, qint64 userId, const QString& value, std::string& out)
{
    // The statement comes from storage and is used through sqlite3_* calls directly, so it skips
    // the Sql wrapper's per-column conversion.
    sqlite3_stmt* s = storage::sqliteStatement(text);
    // The guard resets the statement on every way out, including the early false and the throw, so
    // the next lookup can bind and step it again.
    struct Reset {
        sqlite3_stmt* s;
        ~Reset() { sqlite3_reset(s); }
    } reset{s};
    // v holds the UTF-8 bytes for the bind; SQLITE_STATIC tells SQLite not to copy them.
    const QByteArray v = value.toUtf8();
    sqlite3_bind_int64(s, 1, userId);
    sqlite3_bind_text(s, 2, v.constData(), int(v.size()), SQLITE_STATIC);
    // One step is enough: the query's LIMIT 1 yields at most one row.
    const int rc = sqlite3_step(s);
    // No active row with that value for this user: false, and out is left as it was.
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) throw DbError(std::string("lookup failed: ") + sqlite3_errstr(rc));
    // Yields a view of the column's bytes, sized by sqlite3_column_bytes rather than by a
    // terminator; a NULL column gives an empty view.
    auto str = [s](int col) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, col));
        return p ? std::string_view(p, size_t(sqlite3_column_bytes(s, col))) : std::string_view();
    };
    // The text members take views, not copies, so they are valid only until the statement is
    // stepped or reset.
    UrunMetni u;
    u.u_id = sqlite3_column_int64(s, 0);
    u.u_tarih = str(1);
    u.u_adi = str(2);
    u.u_barkod = str(3);
    u.u_kodu = str(4);
    u.u_miktar = sqlite3_column_double(s, 5);
    u.u_birim = str(6);
    u.u_maliyet = sqlite3_column_double(s, 7);
    u.u_satis = sqlite3_column_double(s, 8);
    u.u_kampanyali_fiyat = sqlite3_column_double(s, 9);
    u.u_kdv = sqlite3_column_int64(s, 10);
    u.u_doviz = str(11);
    u.u_kategori = sqlite3_column_int64(s, 12);
    u.u_aciklama = str(13);
    u.u_kullanici = sqlite3_column_int64(s, 14);
    u.u_iptal = sqlite3_column_int64(s, 15);
    // Written while the statement still holds the row: the views point into it.
    urunJsonEkle(out, u);
    return true;
}

// Maps one row selected with URUN_COLUMNS into Urunler by position; u_normal_fiyat has no column
// and starts as a copy of u_satis.
Urunler readProduct(const Sql& q)
{
    Urunler u;
    u.u_id = q.i64(0);
    u.u_tarih = q.str(1);
    u.u_adi = q.str(2);
    u.u_barkod = q.str(3);
    u.u_kodu = q.str(4);
    u.u_miktar = q.dbl(5);
    u.u_birim = q.str(6);
    u.u_maliyet = q.dbl(7);
    u.u_satis = q.dbl(8);
    u.u_normal_fiyat = u.u_satis;
    u.u_kampanyali_fiyat = q.dbl(9);
    u.u_kdv = q.i64(10);
    u.u_doviz = q.str(11);
    u.u_kategori = q.i64(12);
    u.u_aciklama = q.str(13);
    u.u_kullanici = q.i64(14);
    u.u_iptal = q.i64(15);
    return u;
}

// Drains q, keeping the query's row order.
QList<Urunler> readProducts(Sql& q)
{
    QList<Urunler> out;
    while (q.next()) out.append(readProduct(q));
    return out;
}

// Column order that movementsBetween reads by index (0 to 13); h_gun is written on insert but not
// read back.
#define HAREKET_COLUMNS                                                                       \
    "h_id, h_tarih, urun_adi, h_urun, h_miktar, h_satis, h_tutar, h_kdv, h_kdv_tutar, h_tip," \
    " h_doviz, h_iptal, h_kullanici, h_aciklama"

// Column order that countsOn reads by index (0 to 7).
#define SAYIM_COLUMNS "s_id, s_tarih, s_barkod, s_urun, s_urun_adi, s_miktar, s_miktar_vura, s_kullanici"

// Runs `f` as one committed transaction; the commit's failure throws, so no caller ever
// reports a write that was not stored.
template <typename F>
auto write(F&& f) -> decltype(f())
{
    // The lock is taken before the transaction starts. If f throws, commit is never reached and
    // the exception leaves write(); updateProduct relies on this to refuse a write.
    auto lock = storage::writeLock();
    Transaction tx;
    // if constexpr lets the same template take lambdas that return nothing as well as ones that
    // return a value.
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        tx.commit();
    } else {
        auto result = f();
        tx.commit();
        return result;
    }
}

// Per-user cap on silme_kayitlari rows, changed only through setDeletionRecordLimit, which keeps
// it at 1 or more.
qint64 g_deletionLimit = 10000;

// Records the removal of a row for the tills' refresh and keeps the user's records
// bounded: past the limit the oldest go, and the floor remembers the newest number gone.
void recordDeletion(qint64 userId, const char* tur, qint64 id, qint64 no)
{
    // A second deletion of the same kind and id keeps one row and moves it to the newer number.
    Sql("INSERT INTO silme_kayitlari (kullanici_id, tur, kayit_id, no) VALUES (?, ?, ?, ?)"
        " ON CONFLICT (kullanici_id, tur, kayit_id) DO UPDATE SET no = excluded.no")
        .bind(userId).bind(QString::fromLatin1(tur)).bind(id).bind(no).exec();
    // Rows ranked newest first; OFFSET limit picks the first row past the kept ones. Example:
    // limit 3 and numbers 10, 9, 8, 7 give 7, and the delete below leaves 10, 9, 8. With limit or
    // fewer rows there is no such row and nothing is trimmed.
    Sql oldest("SELECT no FROM silme_kayitlari WHERE kullanici_id = ? ORDER BY no DESC LIMIT 1 OFFSET ?");
    oldest.bind(userId).bind(g_deletionLimit).exec();
    if (!oldest.next()) return;
    const qint64 floor = oldest.i64(0);
    Sql("DELETE FROM silme_kayitlari WHERE kullanici_id = ? AND no <= ?").bind(userId).bind(floor).exec();
    // silme_tabani only ever rises (the guard skips a lower floor), and changeState returns it
    // with the counter, so a caller can tell which numbers the list no longer covers.
    Sql("UPDATE degisiklik_sayaclari SET silme_tabani = ? WHERE kullanici_id = ? AND silme_tabani < ?")
        .bind(floor).bind(userId).bind(floor).exec();
}

// The change number for a write to one product: its owner's next one, or 0 when the
// product is gone (the write then changes no row either).
qint64 bumpForProduct(qint64 urunId)
{
    // The owner is read without regard to u_iptal, so a deleted product still gets a number.
    Sql q("SELECT u_kullanici FROM urunler WHERE u_id = ?");
    q.bind(urunId).exec();
    // Unknown product: no counter is bumped, and the caller's UPDATE on that id matches no row.
    if (!q.next()) return 0;
    const qint64 owner = q.i64(0);
    return bumpChangeNumber(owner);
}

// Positional mapping for the two user SELECTs below, which list the columns in the same order.
User readUser(const Sql& q)
{
    return User{q.i64(0), q.str(1), q.str(2), q.str(3), q.str(4), q.str(5), q.str(6)};
}

} // namespace

QString dayOf(const QString& dateTime)
{
    const QString head = dateTime.left(10);
    if (head.size() != 10) return {};
    const QDate d = QDate::fromString(head, QStringLiteral("yyyy-MM-dd"));
    return d.isValid() ? head : QString();
}

// ---- users ---------------------------------------------------------------------------

std::optional<User> userById(qint64 id)
{
    // Returns nullopt for an unknown id.
    Sql q("SELECT id, tarih, ad_soyad, kullanici_adi, sifre_hash, tel, mail FROM kullanicilar WHERE id = ?");
    q.bind(id).exec();
    if (!q.next()) return std::nullopt;
    return readUser(q);
}

std::optional<User> userByName(const QString& kullaniciAdi)
{
    Sql q("SELECT id, tarih, ad_soyad, kullanici_adi, sifre_hash, tel, mail FROM kullanicilar"
          " WHERE kullanici_adi = ?");
    q.bind(kullaniciAdi).exec();
    if (!q.next()) return std::nullopt;
    return readUser(q);
}

// Only existence is checked; the row itself is not read.
bool mailRegistered(const QString& mail)
{
    Sql q("SELECT 1 FROM kullanicilar WHERE mail = ?");
    q.bind(mail).exec();
    return q.next();
}

bool nameTaken(const QString& kullaniciAdi)
{
    Sql q("SELECT 1 FROM kullanicilar WHERE kullanici_adi = ?");
    q.bind(kullaniciAdi).exec();
    return q.next();
}

// The id comes from RETURNING inside write(), so it is returned only after the commit succeeded;
// user writes take no change number.
qint64 insertUser(const User& u)
{
    return write([&] {
        Sql q("INSERT INTO kullanicilar (tarih, ad_soyad, kullanici_adi, sifre_hash, tel, mail)"
              " VALUES (?, ?, ?, ?, ?, ?) RETURNING id");
        q.bind(u.tarih).bind(u.adSoyad).bind(u.kullaniciAdi).bind(u.sifreHash).bind(u.tel).bind(u.mail).exec();
        return q.returnedId();
    });
}

void setPasswordHash(qint64 id, const QString& hash)
{
    write([&] {
        Sql("UPDATE kullanicilar SET sifre_hash = ? WHERE id = ?").bind(hash).bind(id).exec();
    });
}

// True only when a row was removed, false for an unknown id; rows of other tables naming the user
// are not touched here.
bool deleteUser(qint64 id)
{
    return write([&] {
        Sql q("DELETE FROM kullanicilar WHERE id = ?");
        q.bind(id).exec();
        return q.affected() > 0;
    });
}

// ---- sessions ------------------------------------------------------------------------

void insertSession(const QString& tokenHash, qint64 userId, qint64 now)
{
    // One row per session; son_kullanim starts at `now` and is what deleteExpiredSessions compares
    // against.
    write([&] {
        Sql("INSERT INTO oturumlar (token_hash, kullanici_id, son_kullanim) VALUES (?, ?, ?)")
            .bind(tokenHash).bind(userId).bind(now).exec();
    });
}

std::optional<SessionRow> session(const QString& tokenHash)
{
    // Looked up by the stored hash; a missing row means no such session.
    Sql q("SELECT kullanici_id, son_kullanim FROM oturumlar WHERE token_hash = ?");
    q.bind(tokenHash).exec();
    if (!q.next()) return std::nullopt;
    return SessionRow{q.i64(0), q.i64(1)};
}

// Moves son_kullanim forward so the session survives the next expiry sweep; an unknown hash
// changes nothing.
void touchSession(const QString& tokenHash, qint64 now)
{
    write([&] {
        Sql("UPDATE oturumlar SET son_kullanim = ? WHERE token_hash = ?").bind(now).bind(tokenHash).exec();
    });
}

void deleteSession(const QString& tokenHash)
{
    write([&] {
        Sql("DELETE FROM oturumlar WHERE token_hash = ?").bind(tokenHash).exec();
    });
}

// Strictly older than `before`: a session last used exactly at `before` is kept.
void deleteExpiredSessions(qint64 before)
{
    write([&] {
        Sql("DELETE FROM oturumlar WHERE son_kullanim < ?").bind(before).exec();
    });
}

// ---- verification codes --------------------------------------------------------------

void storeCode(const QString& mail, const QString& codeHash, qint64 expires)
{
    // One row per mail: a new code replaces the old one and resets deneme and dogrulandi to 0, so
    // earlier failures or an earlier verification do not carry over to it.
    write([&] {
        Sql("INSERT INTO dogrulama_kodlari (mail, kod_hash, bitis, deneme, dogrulandi) VALUES (?, ?, ?, 0, 0)"
            " ON CONFLICT (mail) DO UPDATE SET kod_hash = excluded.kod_hash, bitis = excluded.bitis,"
            " deneme = 0, dogrulandi = 0")
            .bind(mail).bind(codeHash).bind(expires).exec();
    });
}

std::optional<CodeRow> code(const QString& mail)
{
    Sql q("SELECT kod_hash, bitis, deneme, dogrulandi FROM dogrulama_kodlari WHERE mail = ?");
    q.bind(mail).exec();
    if (!q.next()) return std::nullopt;
    // deneme is narrowed to int; dogrulandi is 0 until codeVerified stores a time in it.
    return CodeRow{q.str(0), q.i64(1), int(q.i64(2)), q.i64(3)};
}

void codeFailed(const QString& mail)
{
    // Incremented inside SQL, so failures written at the same time are all counted.
    write([&] {
        Sql("UPDATE dogrulama_kodlari SET deneme = deneme + 1 WHERE mail = ?").bind(mail).exec();
    });
}

void codeVerified(const QString& mail, qint64 now)
{
    write([&] {
        // dogrulandi takes the verification time, which sweepCodes later compares with
        // verifiedSince.
        Sql("UPDATE dogrulama_kodlari SET dogrulandi = ? WHERE mail = ?").bind(now).bind(mail).exec();
    });
}

void deleteCode(const QString& mail)
{
    write([&] {
        Sql("DELETE FROM dogrulama_kodlari WHERE mail = ?").bind(mail).exec();
    });
}

qint64 codeCount()
{
    // Counts codes of every mail, verified or not.
    Sql q("SELECT COUNT(*) FROM dogrulama_kodlari");
    q.exec();
    return q.next() ? q.i64(0) : 0;
}

qint64 sweepCodes(qint64 now, qint64 verifiedSince)
{
    qint64 n = 0;
    write([&] {
        // A row goes only when both hold: it expired before now and it was verified before
        // verifiedSince or never (dogrulandi 0). A verified code therefore outlives its expiry
        // until its verification time falls behind verifiedSince.
        Sql q("DELETE FROM dogrulama_kodlari WHERE bitis < ? AND dogrulandi < ?");
        q.bind(now).bind(verifiedSince).exec();
        // Taken inside the lambda and returned after write() has committed.
        n = q.affected();
    });
    return n;
}

// ---- groups --------------------------------------------------------------------------

QList<Kategori> groups(qint64 userId)
{
    // Every group of the user, ordered by kat_id; groups have no deleted flag because deleteGroup
    // removes the row.
    Sql q("SELECT kat_id, kat_adi, kat_kullanici FROM kategoriler WHERE kat_kullanici = ? ORDER BY kat_id");
    q.bind(userId).exec();
    QList<Kategori> out;
    while (q.next()) out.append(Kategori{q.i64(0), q.str(1), q.i64(2)});
    return out;
}

std::optional<qint64> groupOwner(qint64 katId)
{
    // nullopt for an unknown group id.
    Sql q("SELECT kat_kullanici FROM kategoriler WHERE kat_id = ?");
    q.bind(katId).exec();
    if (!q.next()) return std::nullopt;
    return q.i64(0);
}

qint64 insertGroup(const QString& name, qint64 userId)
{
    // The group carries the new change number in kat_degisiklik, so groupsChangedAfter reports it
    // to tills holding an older number.
    return write([&] {
        const qint64 no = bumpChangeNumber(userId);
        Sql q("INSERT INTO kategoriler (kat_adi, kat_kullanici, kat_degisiklik) VALUES (?, ?, ?) RETURNING kat_id");
        q.bind(name).bind(userId).bind(no).exec();
        return q.returnedId();
    });
}

void deleteGroup(qint64 katId, qint64 userId)
{
    write([&] {
        // The number is bumped even when the group turns out not to be this user's or not to
        // exist.
        const qint64 no = bumpChangeNumber(userId);
        // The group's products move to category 0 with the same number, so tills that refresh see
        // them changed along with the group's removal.
        Sql("UPDATE urunler SET u_kategori = 0, u_surum = u_surum + 1, u_degisiklik = ? WHERE u_kullanici = ? AND u_kategori = ?")
            .bind(no).bind(userId).bind(katId).exec();
        Sql del("DELETE FROM kategoriler WHERE kat_id = ? AND kat_kullanici = ?");
        del.bind(katId).bind(userId).exec();
        // Recorded only when the DELETE matched a row of this owner; a foreign or unknown kat_id
        // leaves no deletion record.
        if (del.affected() > 0) recordDeletion(userId, "kategori", katId, no);
    });
}

// ---- products ------------------------------------------------------------------------

QList<Urunler> products(qint64 userId)
{
    // Active products only (u_iptal = 0), in id order.
    Sql q("SELECT " URUN_COLUMNS " FROM urunler WHERE u_kullanici = ? AND u_iptal = 0 ORDER BY u_id");
    q.bind(userId).exec();
    return readProducts(q);
}

// Same rows as products(), handed to visit one at a time instead of collected into a list.
void forEachProduct(qint64 userId, const std::function<void(const Urunler&)>& visit)
{
    Sql q("SELECT " URUN_COLUMNS " FROM urunler WHERE u_kullanici = ? AND u_iptal = 0 ORDER BY u_id");
    q.bind(userId).exec();
    while (q.next()) visit(readProduct(q));
}

qint64 productCount(qint64 userId)
{
    // Counts active products only; 0 if the query returns no row.
    Sql q("SELECT COUNT(*) FROM urunler WHERE u_kullanici = ? AND u_iptal = 0");
    q.bind(userId).exec();
    return q.next() ? q.i64(0) : 0;
}

QList<Urunler> productsBelow(qint64 userId, double threshold)
{
    // Strictly below the threshold: a product whose u_miktar equals it is not listed.
    Sql q("SELECT " URUN_COLUMNS " FROM urunler WHERE u_kullanici = ? AND u_iptal = 0 AND u_miktar < ?"
          " ORDER BY u_id");
    q.bind(userId).bind(threshold).exec();
    return readProducts(q);
}

bool productJsonByBarcode(qint64 userId, const QString& barkod, std::string& out)
{
    // SQLite takes the direct path above; PostgreSQL reads through Sql and a full Urunler. Both
    // run the same filter and order, so both return the same row.
    if (!storage::isPostgres()) return lookupOnSqlite(kByBarcode, userId, barkod, out);
    Sql q("SELECT " URUN_COLUMNS " FROM urunler WHERE u_kullanici = ? AND u_iptal = 0 AND u_barkod = ?"
          " ORDER BY u_id LIMIT 1");
    q.bind(userId).bind(barkod).exec();
    if (!q.next()) return false;
    urunJsonEkle(out, readProduct(q));
    return true;
}

bool productJsonByCode(qint64 userId, const QString& kodu, std::string& out)
{
    // Same split as productJsonByBarcode, keyed on u_kodu.
    if (!storage::isPostgres()) return lookupOnSqlite(kByCode, userId, kodu, out);
    Sql q("SELECT " URUN_COLUMNS " FROM urunler WHERE u_kullanici = ? AND u_iptal = 0 AND u_kodu = ?"
          " ORDER BY u_id LIMIT 1");
    q.bind(userId).bind(kodu).exec();
    if (!q.next()) return false;
    urunJsonEkle(out, readProduct(q));
    return true;
}

std::optional<qint64> productOwner(qint64 urunId)
{
    // No u_iptal filter: a deleted product still reports its owner.
    Sql q("SELECT u_kullanici FROM urunler WHERE u_id = ?");
    q.bind(urunId).exec();
    if (!q.next()) return std::nullopt;
    return q.i64(0);
}

qint64 insertProduct(const Urunler& u)
{
    return write([&] {
        // The owner's number is taken before the insert, so the new row carries it in
        // u_degisiklik.
        const qint64 no = bumpChangeNumber(u.u_kullanici);
        Sql q("INSERT INTO urunler (u_tarih, u_adi, u_barkod, u_kodu, u_miktar, u_birim, u_maliyet, u_satis,"
              " u_kampanyali_fiyat, u_kdv, u_doviz, u_kategori, u_aciklama, u_kullanici, u_iptal, u_degisiklik)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING u_id");
        // Bound in the column order of the INSERT; u_iptal is taken from u, not forced to 0.
        q.bind(u.u_tarih).bind(u.u_adi).bind(u.u_barkod).bind(u.u_kodu).bind(u.u_miktar).bind(u.u_birim)
            .bind(u.u_maliyet).bind(u.u_satis).bind(u.u_kampanyali_fiyat).bind(u.u_kdv).bind(u.u_doviz)
            .bind(u.u_kategori).bind(u.u_aciklama).bind(u.u_kullanici).bind(u.u_iptal).bind(no).exec();
        return q.returnedId();
    });
}

std::optional<VersionedProduct> productById(qint64 urunId)
{
    // Deleted products are returned too; u_surum is read as column 16, after URUN_COLUMNS.
    Sql q("SELECT " URUN_COLUMNS ", u_surum FROM urunler WHERE u_id = ?");
    q.bind(urunId).exec();
    if (!q.next()) return std::nullopt;
    return VersionedProduct{readProduct(q), q.i64(16)};
}

std::optional<qint64> updateProduct(qint64 urunId, const Urunler& u, std::optional<qint64> ifVersion)
{
    // One statement checks and bumps the version, so two writers that read the same
    // version cannot both win. A refused write is rolled back whole: it raises no change
    // number, so no till and no kept list is told of a change that did not happen.
    struct Refused {};
    try {
        return write([&]() -> std::optional<qint64> {
            // For an unknown product this is 0 and no counter moved; the UPDATE then matches
            // nothing and the write is refused below.
            const qint64 no = bumpForProduct(urunId);
            // With ifVersion the row changes only if u_surum still equals it. Example: two writers
            // both read version 4; the first sets 5 and gets 5 back, the second matches no row and
            // gets nullopt. Without ifVersion the last writer wins.
            Sql q(ifVersion ? "UPDATE urunler SET u_tarih = ?, u_adi = ?, u_barkod = ?, u_kodu = ?, u_miktar = ?,"
                              " u_birim = ?, u_maliyet = ?, u_satis = ?, u_kampanyali_fiyat = ?, u_kdv = ?, u_doviz = ?,"
                              " u_kategori = ?, u_aciklama = ?, u_surum = u_surum + 1, u_degisiklik = ? WHERE u_id = ? AND u_surum = ?"
                              " RETURNING u_surum"
                            : "UPDATE urunler SET u_tarih = ?, u_adi = ?, u_barkod = ?, u_kodu = ?, u_miktar = ?,"
                              " u_birim = ?, u_maliyet = ?, u_satis = ?, u_kampanyali_fiyat = ?, u_kdv = ?, u_doviz = ?,"
                              " u_kategori = ?, u_aciklama = ?, u_surum = u_surum + 1, u_degisiklik = ? WHERE u_id = ? RETURNING u_surum");
            q.bind(u.u_tarih).bind(u.u_adi).bind(u.u_barkod).bind(u.u_kodu).bind(u.u_miktar).bind(u.u_birim)
                .bind(u.u_maliyet).bind(u.u_satis).bind(u.u_kampanyali_fiyat).bind(u.u_kdv).bind(u.u_doviz)
                .bind(u.u_kategori).bind(u.u_aciklama).bind(no).bind(urunId);
            // Only the guarded text has the trailing u_surum placeholder, so the bind is added
            // only then.
            if (ifVersion) q.bind(*ifVersion);
            q.exec();
            if (!q.hasRow()) throw Refused{};
            // Returns the RETURNING u_surum value, the product's new version.
            return q.returnedId();
        });
    } catch (const Refused&) {
        return std::nullopt;
    }
}

// Sets u_miktar outright, whatever it was, and raises u_surum; an unknown id changes no row.
void setStock(qint64 urunId, double miktar)
{
    write([&] {
        const qint64 no = bumpForProduct(urunId);
        Sql("UPDATE urunler SET u_miktar = ?, u_surum = u_surum + 1, u_degisiklik = ? WHERE u_id = ?")
            .bind(miktar).bind(no).bind(urunId).exec();
    });
}

// u_iptal nonzero marks the product deleted and productsDeletedAfter reports it; setting 0 again
// makes it reappear in forEachProductChangedAfter.
void setDeleted(qint64 urunId, int iptal)
{
    write([&] {
        const qint64 no = bumpForProduct(urunId);
        Sql("UPDATE urunler SET u_iptal = ?, u_surum = u_surum + 1, u_degisiklik = ? WHERE u_id = ?")
            .bind(iptal).bind(no).bind(urunId).exec();
    });
}

// Marks every active product of the user deleted under one number; rows are kept, not removed.
void deleteAllProducts(qint64 userId)
{
    write([&] {
        const qint64 no = bumpChangeNumber(userId);
        // Products deleted before keep their number: no till needs to hear of them again.
        Sql("UPDATE urunler SET u_iptal = 1, u_surum = u_surum + 1, u_degisiklik = ? WHERE u_kullanici = ? AND u_iptal = 0")
            .bind(no).bind(userId).exec();
    });
}

// ---- movements -----------------------------------------------------------------------

qint64 insertMovement(const Hareketler& h)
{
    // A single movement: h_gun is derived from h_tarih by dayOf, u_miktar is not changed and no
    // change number is taken.
    return write([&] {
        Sql q("INSERT INTO hareketler (h_tarih, h_gun, urun_adi, h_urun, h_miktar, h_satis, h_tutar, h_kdv,"
              " h_kdv_tutar, h_tip, h_doviz, h_iptal, h_kullanici, h_aciklama)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING h_id");
        q.bind(h.h_tarih).bind(dayOf(h.h_tarih)).bind(h.urun_adi).bind(h.h_urun).bind(h.h_miktar).bind(h.h_satis)
            .bind(h.h_tutar).bind(h.h_kdv).bind(h.h_kdv_tutar).bind(h.h_tip).bind(h.h_doviz).bind(h.h_iptal)
            .bind(h.h_kullanici).bind(h.h_aciklama).exec();
        return q.returnedId();
    });
}

// Both ends inclusive; yyyy-MM-dd strings sort as the days do. A row whose h_gun is empty never
// matches a non-empty range.
QList<Hareketler> movementsBetween(qint64 userId, const QString& firstDay, const QString& lastDay)
{
    Sql q("SELECT " HAREKET_COLUMNS " FROM hareketler WHERE h_kullanici = ? AND h_gun >= ? AND h_gun <= ?"
          " ORDER BY h_id");
    q.bind(userId).bind(firstDay).bind(lastDay).exec();
    QList<Hareketler> out;
    while (q.next()) {
        Hareketler h;
        h.h_id = q.i64(0);
        h.h_tarih = q.str(1);
        h.urun_adi = q.str(2);
        h.h_urun = q.i64(3);
        h.h_miktar = q.dbl(4);
        h.h_satis = q.dbl(5);
        h.h_tutar = q.dbl(6);
        h.h_kdv = q.i64(7);
        h.h_kdv_tutar = q.dbl(8);
        h.h_tip = q.str(9);
        h.h_doviz = q.str(10);
        h.h_iptal = q.i64(11);
        h.h_kullanici = q.i64(12);
        h.h_aciklama = q.str(13);
        out.append(h);
    }
    return out;
}

std::optional<MovementRow> movement(qint64 hId)
{
    // Only the fields needed to check a movement's owner, product, type and state.
    Sql q("SELECT h_kullanici, h_urun, h_tip, h_iptal FROM hareketler WHERE h_id = ?");
    q.bind(hId).exec();
    if (!q.next()) return std::nullopt;
    return MovementRow{q.i64(0), q.i64(1), q.str(2), q.i64(3)};
}

CancelResult cancelSale(qint64 hId, qint64 urunId, double sayi)
{
    // Lock and transaction are held by hand so each outcome can be returned; every return before
    // tx.commit() leaves the transaction uncommitted, including the h_iptal mark made first.
    auto lock = storage::writeLock();
    Transaction tx;
    // The guard on h_iptal makes a second (or concurrent) cancel change nothing.
    double sold = 0;
    {
        // Only an uncancelled ÇIKIŞ movement of this product matches; RETURNING gives the amount
        // recorded for it.
        Sql mark("UPDATE hareketler SET h_iptal = 1 WHERE h_id = ? AND h_urun = ? AND h_tip = ? AND h_iptal = 0"
                 " RETURNING h_miktar");
        mark.bind(hId).bind(urunId).bind(QStringLiteral("ÇIKIŞ")).exec();
        if (!mark.hasRow()) return CancelResult::Refused;
        sold = mark.returnedNumber();
    }
    // The stock goes back by what was sold, never by what the caller says; a caller
    // that names another quantity has the wrong sale in mind.
    if (std::abs(sold - sayi) > 1e-9 * std::max(1.0, std::abs(sold))) return CancelResult::WrongQuantity;
    // Found even when the product is marked deleted, so its stock is still restored.
    const auto owner = productOwner(urunId);
    if (!owner) return CancelResult::Refused;
    const qint64 no = bumpChangeNumber(*owner);
    double stock = 0;
    {
        // On PostgreSQL FOR UPDATE holds the row until commit, so u_miktar cannot change between
        // this read and the UPDATE; the SQLite text has no such clause.
        Sql q(storage::isPostgres() ? "SELECT u_miktar FROM urunler WHERE u_id = ? FOR UPDATE"
                                    : "SELECT u_miktar FROM urunler WHERE u_id = ?");
        q.bind(urunId).exec();
        if (!q.hasRow()) return CancelResult::Refused;
        // The returned stock is the current u_miktar plus what the cancelled sale took.
        stock = q.returnedNumber() + sold;
    }
    // The sum of two finite doubles can overflow to infinity; such a cancel is refused and nothing
    // is committed.
    if (!std::isfinite(stock)) return CancelResult::OutOfRange;
    Sql("UPDATE urunler SET u_miktar = ?, u_surum = u_surum + 1, u_degisiklik = ? WHERE u_id = ?")
        .bind(stock).bind(no).bind(urunId).exec();
    tx.commit();
    return CancelResult::Done;
}

MovementBatch recordMovements(qint64 userId, const QList<Hareketler>& movements,
                              const std::function<void(const QList<qint64>& ids)>& alongside)
{
    // One change per product, applied in product order: two sales touching the same
    // products in other orders never wait on each other's row locks (PostgreSQL).
    std::map<qint64, double> change;
    // GİRİŞ adds h_miktar and every other h_tip subtracts it. Example: a sale of 3 and a GİRİŞ of
    // 5 for the same product net to +2 and one UPDATE.
    for (const Hareketler& h : movements)
        change[h.h_urun] += h.h_tip == QStringLiteral("GİRİŞ") ? h.h_miktar : -h.h_miktar;
    auto lock = storage::writeLock();
    Transaction tx;
    MovementBatch out;
    // The change number first, as every write takes it; the tills' stores see the stocks.
    const qint64 no = bumpChangeNumber(userId);
    for (const auto& [urunId, delta] : change) {
        // The guard keeps the sum finite without computing it: PostgreSQL refuses an
        // overflow with an error, SQLite stores an infinity.
        Sql q("UPDATE urunler SET u_miktar = u_miktar + ?, u_surum = u_surum + 1, u_degisiklik = ?"
              " WHERE u_id = ? AND u_kullanici = ? AND u_iptal = 0 AND abs(u_miktar) <= ?");
        q.bind(delta).bind(no).bind(urunId).bind(userId).bind(std::numeric_limits<double>::max() - std::abs(delta)).exec();
        // Exactly one row means the product is active, belongs to userId and passed the guard.
        if (q.affected() == 1) continue;
        // Tells a guard refusal (the row exists, so OutOfRange) from a product that is missing,
        // deleted or another user's (UnknownProduct); the returned id names the product, and
        // nothing is committed.
        Sql known("SELECT 1 FROM urunler WHERE u_id = ? AND u_kullanici = ? AND u_iptal = 0");
        known.bind(urunId).bind(userId).exec();
        return MovementBatch{known.next() ? MovementBatch::Outcome::OutOfRange : MovementBatch::Outcome::UnknownProduct,
                             {}, urunId};
    }
    // Movements are inserted in input order, so out.ids lines up with `movements`.
    for (const Hareketler& h : movements) {
        Sql q("INSERT INTO hareketler (h_tarih, h_gun, urun_adi, h_urun, h_miktar, h_satis, h_tutar, h_kdv,"
              " h_kdv_tutar, h_tip, h_doviz, h_iptal, h_kullanici, h_aciklama)"
              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING h_id");
        q.bind(h.h_tarih).bind(dayOf(h.h_tarih)).bind(h.urun_adi).bind(h.h_urun).bind(h.h_miktar).bind(h.h_satis)
            .bind(h.h_tutar).bind(h.h_kdv).bind(h.h_kdv_tutar).bind(h.h_tip).bind(h.h_doviz).bind(h.h_iptal)
            .bind(h.h_kullanici).bind(h.h_aciklama).exec();
        out.ids.append(q.returnedId());
    }
    // alongside runs with the lock held and before the commit; if it throws, commit is never
    // reached.
    if (alongside) alongside(out.ids);
    tx.commit();
    return out;
}

// ---- counts --------------------------------------------------------------------------

qint64 insertCount(const Sayimlar& s)
{
    // Stores the count line only; u_miktar and change numbers are left alone.
    return write([&] {
        Sql q("INSERT INTO sayimlar (s_tarih, s_gun, s_barkod, s_urun, s_urun_adi, s_miktar, s_miktar_vura,"
              " s_kullanici) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING s_id");
        q.bind(s.s_tarih).bind(dayOf(s.s_tarih)).bind(s.s_barkod).bind(s.s_urun).bind(s.s_urun_adi)
            .bind(s.s_miktar).bind(s.s_miktar_vura).bind(s.s_kullanici).exec();
        return q.returnedId();
    });
}

CountApplied applyCount(qint64 userId, qint64 urunId, double counted, const QString& tarih)
{
    auto lock = storage::writeLock();
    Transaction tx;
    // The user's counter first, as every write takes it: no other write of this user can
    // change the stock between the read below and the setting.
    const qint64 no = bumpChangeNumber(userId);
    // Only an active product of this user is counted; anything else returns UnknownProduct with
    // nothing committed.
    Sql cur("SELECT u_miktar, u_adi, u_barkod, u_satis FROM urunler WHERE u_id = ? AND u_kullanici = ? AND u_iptal = 0");
    cur.bind(urunId).bind(userId).exec();
    if (!cur.next()) return CountApplied{CountApplied::Outcome::UnknownProduct};
    CountApplied out;
    out.before = cur.dbl(0);
    const QString adi = cur.str(1);
    const QString barkod = cur.str(2);
    const double fiyat = cur.dbl(3);
    // u_miktar becomes the counted amount, whatever it was before.
    Sql("UPDATE urunler SET u_miktar = ?, u_surum = u_surum + 1, u_degisiklik = ? WHERE u_id = ?")
        .bind(counted).bind(no).bind(urunId).exec();
    Sql line("INSERT INTO sayimlar (s_tarih, s_gun, s_barkod, s_urun, s_urun_adi, s_miktar, s_miktar_vura,"
             " s_kullanici) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING s_id");
    // s_miktar keeps the counted amount and s_miktar_vura the stored amount it replaced.
    line.bind(tarih).bind(dayOf(tarih)).bind(barkod).bind(urunId).bind(adi).bind(counted).bind(out.before)
        .bind(userId).exec();
    out.countId = line.returnedId();
    // Exact comparison: a movement is recorded only when the count changed the stock. Example:
    // before 10, counted 7 gives ÇIKIŞ 3; before 7, counted 10 gives GİRİŞ 3.
    if (counted != out.before) {
        const bool gain = counted > out.before;
        // h_tutar is the counted amount times u_satis, not the difference: counted 7 at 2.5 gives
        // 17.5.
        const double tutar = counted * fiyat;
        Sql mv("INSERT INTO hareketler (h_tarih, h_gun, urun_adi, h_urun, h_miktar, h_satis, h_tutar, h_kdv,"
               " h_kdv_tutar, h_tip, h_doviz, h_iptal, h_kullanici, h_aciklama)"
               " VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, ?, '', 0, ?, ?) RETURNING h_id");
        mv.bind(tarih).bind(dayOf(tarih)).bind(adi).bind(urunId).bind(gain ? counted - out.before : out.before - counted)
            .bind(fiyat).bind(tutar).bind(tutar - tutar * 100 / (0 + 100))
            .bind(gain ? QStringLiteral("GİRİŞ") : QStringLiteral("ÇIKIŞ")).bind(userId)
            .bind(QStringLiteral("Sayım sonucu")).exec();
        out.movementId = mv.returnedId();
    }
    tx.commit();
    return out;
}

QList<Sayimlar> countsOn(qint64 userId, const QString& day)
{
    // Lines whose s_gun equals the given day, in insertion order.
    Sql q("SELECT " SAYIM_COLUMNS " FROM sayimlar WHERE s_kullanici = ? AND s_gun = ? ORDER BY s_id");
    q.bind(userId).bind(day).exec();
    QList<Sayimlar> out;
    while (q.next()) {
        Sayimlar s;
        s.s_id = q.i64(0);
        s.s_tarih = q.str(1);
        s.s_barkod = q.str(2);
        s.s_urun = q.i64(3);
        s.s_urun_adi = q.str(4);
        s.s_miktar = q.dbl(5);
        s.s_miktar_vura = q.dbl(6);
        s.s_kullanici = q.i64(7);
        out.append(s);
    }
    return out;
}

// ---- change numbers ------------------------------------------------------------------

qint64 bumpChangeNumber(qint64 userId)
{
    // The first call for a user creates its row and returns 1; each later call returns one more.
    // It takes no lock or transaction itself, so callers run it inside theirs, before their other
    // statements.
    Sql q("INSERT INTO degisiklik_sayaclari (kullanici_id, no) VALUES (?, 1)"
          " ON CONFLICT (kullanici_id) DO UPDATE SET no = degisiklik_sayaclari.no + 1 RETURNING no");
    q.bind(userId).exec();
    return q.returnedId();
}

ChangeState changeState(qint64 userId)
{
    // A user with no counter row yet gets a default ChangeState.
    Sql q("SELECT no, silme_tabani FROM degisiklik_sayaclari WHERE kullanici_id = ?");
    q.bind(userId).exec();
    if (!q.next()) return {};
    return ChangeState{q.i64(0), q.i64(1)};
}

// Values below 1, including 0 and negatives, become 1.
void setDeletionRecordLimit(qint64 perUser) { g_deletionLimit = std::max<qint64>(1, perUser); }

void forEachProductChangedAfter(qint64 userId, qint64 after, const std::function<void(const Urunler&)>& visit)
{
    // Active products changed after the number; deleted ones come from productsDeletedAfter, so
    // together the two cover every product changed after it.
    Sql q("SELECT " URUN_COLUMNS " FROM urunler WHERE u_kullanici = ? AND u_degisiklik > ? AND u_iptal = 0"
          " ORDER BY u_id");
    q.bind(userId).bind(after).exec();
    while (q.next()) visit(readProduct(q));
}

QList<Kategori> groupsChangedAfter(qint64 userId, qint64 after)
{
    // Groups still present and changed after the number; removed groups are reported only by
    // groupsDeletedAfter.
    Sql q("SELECT kat_id, kat_adi, kat_kullanici FROM kategoriler WHERE kat_kullanici = ? AND kat_degisiklik > ?"
          " ORDER BY kat_id");
    q.bind(userId).bind(after).exec();
    QList<Kategori> out;
    while (q.next()) out.append(Kategori{q.i64(0), q.str(1), q.i64(2)});
    return out;
}

QList<qint64> productsDeletedAfter(qint64 userId, qint64 after)
{
    // Deleted products are kept with their number, so no deletion record is needed for them.
    Sql q("SELECT u_id FROM urunler WHERE u_kullanici = ? AND u_degisiklik > ? AND u_iptal <> 0 ORDER BY u_id");
    q.bind(userId).bind(after).exec();
    QList<qint64> out;
    while (q.next()) out.append(q.i64(0));
    return out;
}

QList<qint64> groupsDeletedAfter(qint64 userId, qint64 after)
{
    // Read from the kept records; numbers at or below the floor in changeState may already be
    // trimmed from them.
    Sql q("SELECT kayit_id FROM silme_kayitlari WHERE kullanici_id = ? AND tur = ? AND no > ? ORDER BY kayit_id");
    q.bind(userId).bind(QStringLiteral("kategori")).bind(after).exec();
    QList<qint64> out;
    while (q.next()) out.append(q.i64(0));
    return out;
}

QString databaseIdentity()
{
    // The identity lives in ayarlar under this key and is created on first use.
    static const QString key = QStringLiteral("veritabani_kimligi");
    // Read once per process: it changes only with the server stopped (a restore).
    static std::mutex mutex;
    static QString cached;
    // The mutex makes concurrent first calls in one process wait for one read or creation.
    std::lock_guard lock(mutex);
    // An empty cache means nothing has been read yet.
    if (!cached.isEmpty()) return cached;
    if (auto known = setting(key)) return cached = *known;
    // 16 random bytes as 32 hex characters plus the terminator.
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    char hex[sizeof raw * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
    // Two processes starting on a new database at once: the first one's id stays.
    write([&] {
        Sql("INSERT INTO ayarlar (anahtar, deger) VALUES (?, ?) ON CONFLICT (anahtar) DO NOTHING")
            .bind(key).bind(QString::fromLatin1(hex)).exec();
    });
    // Read back after the insert, so this process returns whichever value was stored; if nothing
    // comes back the result is empty, the cache stays empty and the next call tries again.
    return cached = setting(key).value_or(QString());
}

// ---- failed logins -------------------------------------------------------------------

std::optional<LoginCount> loginCount(const QString& key)
{
    // nullopt when the key has no counter.
    Sql q("SELECT hata, pencere FROM giris_denemeleri WHERE anahtar = ?");
    q.bind(key).exec();
    if (!q.next()) return std::nullopt;
    return LoginCount{int(q.i64(0)), q.i64(1)};
}

LoginCount countLoginFailure(const QString& key, int kind, qint64 now, const LoginCountRules& rules)
{
    return write([&] {
        // Example: window 600 and now 1000 give over 400.
        const qint64 over = now - rules.window;  // a window that started at or before this has ended
        bool fresh = false;
        {
            // Whether the key had no counter before this failure; only a new key adds a row, so
            // only then can the table exceed maxEntries.
            Sql q("SELECT 1 FROM giris_denemeleri WHERE anahtar = ?");
            q.bind(key).exec();
            fresh = !q.next();
        }
        // One statement, so failures through several processes at once all count.
        Sql q("INSERT INTO giris_denemeleri (anahtar, tur, hata, pencere, son) VALUES (?, ?, 1, ?, ?)"
              " ON CONFLICT (anahtar) DO UPDATE SET"
              " hata = CASE WHEN giris_denemeleri.pencere <= ? THEN 1 ELSE giris_denemeleri.hata + 1 END,"
              " pencere = CASE WHEN ? = 1 OR giris_denemeleri.pencere <= ? THEN excluded.pencere"
              " ELSE giris_denemeleri.pencere END,"
              " son = excluded.son RETURNING hata, pencere");
        // Binds in placeholder order: key, kind, now for pencere and for son, over, the slide
        // flag, over.
        q.bind(key).bind(kind).bind(now).bind(now).bind(over).bind(rules.slide ? 1 : 0).bind(over).exec();
        if (!q.hasRow()) throw DbError("no counter returned");
        const LoginCount out{int(q.i64(0)), q.i64(1)};
        q.returnedId();
        if (!fresh) return out;
        // A new counter may be one too many: the least recently failed one that refuses
        // nobody goes; only when the oldest few all refuse does the very oldest go.
        for (;;) {
            // The limit applies per tur, not to the whole table.
            Sql n("SELECT COUNT(*) FROM giris_denemeleri WHERE tur = ?");
            n.bind(kind).exec();
            if (!n.next() || n.i64(0) <= rules.maxEntries) break;
            // The 64 counters of this kind with the oldest son, never the key just counted.
            Sql oldest("SELECT anahtar, hata, pencere FROM giris_denemeleri WHERE tur = ? AND anahtar <> ?"
                       " ORDER BY son LIMIT 64");
            oldest.bind(kind).bind(key).exec();
            QString victim, first;
            while (oldest.next()) {
                if (first.isEmpty()) first = oldest.str(0);
                // A counter refuses when locking is on, its failures reached lockAt and its window
                // is still open (pencere > over).
                const bool refuses = rules.lockAt > 0 && oldest.i64(1) >= rules.lockAt && oldest.i64(2) > over;
                if (!refuses) {
                    victim = oldest.str(0);
                    break;
                }
            }
            // All candidates refuse: the one with the oldest son goes; no candidate at all ends
            // the loop.
            if (victim.isEmpty()) victim = first;
            if (victim.isEmpty()) break;
            // One row per pass; the loop counts again until the kind is within maxEntries.
            Sql("DELETE FROM giris_denemeleri WHERE anahtar = ?").bind(victim).exec();
        }
        return out;
    });
}

void clearLoginCount(const QString& key)
{
    write([&] {
        // Removes the key's counter, so its next failure starts a fresh one.
        Sql("DELETE FROM giris_denemeleri WHERE anahtar = ?").bind(key).exec();
    });
}

qint64 sweepLoginCounts(qint64 before)
{
    return write([&] {
        // Only kinds 0 and 1 are swept by age; counters of other kinds stay. son equal to `before`
        // is removed too.
        Sql q("DELETE FROM giris_denemeleri WHERE tur IN (0, 1) AND son <= ?");
        q.bind(before).exec();
        return qint64(q.affected());
    });
}

qint64 loginCountEntries()
{
    // Counts every kind together.
    Sql q("SELECT COUNT(*) FROM giris_denemeleri");
    q.exec();
    return q.next() ? q.i64(0) : 0;
}

// ---- small settings ------------------------------------------------------------------

std::optional<QString> setting(const QString& key)
{
    // nullopt for an absent key, as distinct from a stored empty value.
    Sql q("SELECT deger FROM ayarlar WHERE anahtar = ?");
    q.bind(key).exec();
    if (!q.next()) return std::nullopt;
    return q.str(0);
}

void setSetting(const QString& key, const QString& value)
{
    write([&] {
        // Inserts the key or overwrites its value.
        Sql("INSERT INTO ayarlar (anahtar, deger) VALUES (?, ?) ON CONFLICT (anahtar) DO UPDATE SET deger = excluded.deger")
            .bind(key).bind(value).exec();
    });
}

} // namespace vura::server::repo
