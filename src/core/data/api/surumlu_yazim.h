#pragma once
// Product writes that cannot overwrite another till's work, and writes that may be sent
// more than once. A product update reads the product by id (GET /api/Urun/UrunGetir,
// whose ETag is the product's version), applies only the caller's change to that fresh
// read and sends it with If-Match; when another write got there first (412) it reads
// again and reapplies the change. Every send may carry an Idempotency-Key, so a write
// whose reply was lost can be sent again and is applied once.
//
// Log lines follow the raising command of api.h: "API Yanıtı: " on 200, "HTTP Status
// Code: " and "Response Body: " otherwise, "Hata: " + failure for every failure.

#include "api.h"

#include <QByteArray>
#include <optional>

namespace vura::api {

// The change one writer means to make to a product: only the fields it names, plus a
// stock difference (a sale's minus, a receipt's plus) applied to the fresh stock.
struct UrunDegisikligi {
    std::optional<QString> adi, barkod, kodu, birim, aciklama, doviz;
    std::optional<double> miktar;  // absolute: a stated stock (the editor's field)
    std::optional<double> maliyet, satis, kampanyaliFiyat;
    std::optional<qint64> kdv, kategori;
    double miktarFarki = 0;        // added to the fresh stock after `miktar`

    static UrunDegisikligi stokFarki(double fark);
    // The fields in which `sonra` differs from `once` (the product as the screen loaded it).
    static UrunDegisikligi fark(const Urunler& once, const Urunler& sonra);
    // Every field of `urun` (a product this screen wrote itself and has no loaded copy of).
    static UrunDegisikligi tam(const Urunler& urun);
    void uygula(Urunler& urun) const;
    bool bos() const;

    Json toJson() const;
    static UrunDegisikligi fromJson(const Json& j);  // throws vura::ReadError
    bool operator==(const UrunDegisikligi&) const = default;
};

// The product a write-back object describes; nullopt when an amount text is not a number.
std::optional<Urunler> urunOlarak(const UrunGuncelleGirdisi& g);

// What became of one send, in the terms the outbox acts on.
enum class TeslimDurumu {
    Tamam,        // applied (2xx), now or earlier under the same key
    Tekrarla,     // transport failure, 5xx, 408 or 429: send again later
    OturumBekle,  // 401: send again after the user logs in again
    Reddedildi,   // any other refusal (4xx, product not found): kept, shown, never retried alone
};
struct TeslimSonucu {
    TeslimDurumu durum = TeslimDurumu::Tekrarla;
    int httpStatus = 0;  // 0 for a transport failure
    QString hata;        // the fixed text for the user; empty when done
    Json cevap;          // the decoded reply when done (and for a refused payment, see odemeReddi)
    QString ayrinti;     // what the server said ("HTTP 403: not yours"), for the waiting list
    bool ok() const { return durum == TeslimDurumu::Tamam; }
    QString tamMetin() const { return ayrinti.isEmpty() ? hata : hata + QStringLiteral(" (") + ayrinti + QLatin1Char(')'); }
};
TeslimDurumu durumOf(int httpStatus);

// GET /api/Urun/UrunGetir?urunId=: the product and its version tag. Not found (a
// deleted product, statusCode 100) is Reddedildi with "Ürün bulunamadı". A server
// without this lookup (404 or 405 without a JSON statusCode, or 501) sets `okumaYok`.
struct UrunOkuma {
    TeslimSonucu sonuc;
    Urunler urun;
    QByteArray etag;
    bool okumaYok = false;
};
QCoro::Task<UrunOkuma> urunGetirIdIle(qint64 urunId);

// The product as the server holds it now. Where the lookup by id is there, that read (with
// its version). Where it is not (remembered for the session: a new login asks again), the
// product list of `kullaniciId` (the cached conditional read where the server gives an
// ETag, a full read otherwise), picked by u_id, without a version. Reads that start
// together share one list read; a read already sent is shared only by readers that began
// before it was sent, so no reader sees the product from before a write it follows.
// A product missing from that list is Reddedildi with "Ürün bulunamadı".
QCoro::Task<UrunOkuma> urunTaze(qint64 urunId, qint64 kullaniciId);

// While one is alive, the product reads of writes against a server without the lookup by
// id (urunTaze's list) reuse one list read for as long as it is right for the product:
// the product is in it and this process has not written the product since the list was
// sent, no other write of this process (an added or deleted product, a user's request)
// went out since, and the list is younger than `tutmaSuresi`. Otherwise a fresh list is
// read and held in its place. A bulk price change, an import and an outbox round hold
// one, so their writes share a handful of list reads instead of one per product. The
// write itself is as before: the held record with the caller's change. Scopes nest; the
// list is dropped when the last one ends.
class OrtakListe {
public:
    // How long one list read stands in for a fresh read: another till's writes meanwhile
    // are not seen (a plain server offers no way to see them but reading again), so a
    // stock written from the held record could hide another till's sale. A bulk change the
    // owner started holds it long; the outbox, which writes stock from it, only for the
    // writes it sends together. With scopes nested, the shortest holds.
    static constexpr int kTopluIslem = 30000;
    static constexpr int kGonderimTuru = 3000;
    explicit OrtakListe(int tutmaSuresiMs = kTopluIslem);
    ~OrtakListe();
    OrtakListe(const OrtakListe&) = delete;
    OrtakListe& operator=(const OrtakListe&) = delete;

private:
    int m_tutmaSuresiMs;
};

// Whether this session found the lookup by id missing; forgetLookupState() (at every
// login) makes the next write ask again (and the next sale ask for the sale request).
bool idIleOkumaYok();
void forgetLookupState();
// List reads made for product writes in this process (tests check they are shared).
qint64 paylasilanListeOkumalari();

// Reads (urunTaze), applies `degisiklik`, writes back, with If-Match where the read gave a
// version; on 412 reads and applies again (a bounded number of times; a product that keeps
// changing is Tekrarla). u_id in the body and the failure text follow `ekran` as in
// urunGuncelle. `kullaniciId` names whose product list a plain server is read from (0:
// the user of the login).
QCoro::Task<TeslimSonucu> urunDegistir(qint64 urunId, UrunDegisikligi degisiklik, GuncelleyenEkran ekran,
                                       QString anahtar = {}, qint64 kullaniciId = 0);

// GET /api/Urun/UrunAdetGuncelle (a counted stock: absolute, never touches prices) with
// an Idempotency-Key.
QCoro::Task<TeslimSonucu> adetGonder(qint64 urunId, double miktar, QString anahtar = {});

// POST /api/Hareket/HareketEkle with a movement object made earlier (its h_tarih kept).
QCoro::Task<TeslimSonucu> hareketGonder(Json hareket, QString anahtar = {});

// POST /api/Hareket/HareketlerKaydet: the movement objects of one sale or receipt (each
// as hareketNesnesi made it), stored with their stock changes in one transaction or not
// at all, under the Idempotency-Key `anahtar`. Done gives {"h_idler": [...]}. A server
// without the request (404 or 405 without a JSON statusCode, or 501) is Reddedildi with
// `topluKayitYok()` set from then on for this server address until the next login.
// `odeme`, an object, goes beside the lines as "odeme" (our server stores it with them); a
// sale refused for it (400 {"statusCode": 100, "hata": "odeme"}) is Reddedildi with
// odemeReddi() true.
QCoro::Task<TeslimSonucu> hareketlerGonder(Json hareketler, QString anahtar, Json odeme = {});
bool odemeReddi(const TeslimSonucu& r);
// Whether the server at the current address was found without the sale request in this
// session; forgetLookupState() (at every login) makes the next sale ask again.
bool topluKayitYok();
// Sale requests sent in this process (tests check that a missing one is not asked again).
qint64 topluKayitIstekleri();

// POST /api/Sayim/SayimEkle with a count record made earlier (its s_tarih kept) and an
// Idempotency-Key.
QCoro::Task<TeslimSonucu> sayimGonder(Json sayim, QString anahtar = {});

// POST /api/Sayim/SayimUygula (our server's extension): {"kullaniciId", "urunId",
// "sayilan", "tarih"}; the server reads the stock, sets the counted figure and stores the
// count line and the difference movement in one transaction under the Idempotency-Key.
// Done gives {"s_id", "h_id", "onceki"}. A server without the request is Reddedildi with
// `sayimUygulaYok()` set for this server address until the next login.
QCoro::Task<TeslimSonucu> sayimUygulaGonder(Json istek, QString anahtar);
bool sayimUygulaYok();

// The product update object (16 keys) of `urun` as `ekran` sends it, u_tarih now.
Json urunGuncelleNesnesi(const Urunler& urun, GuncelleyenEkran ekran);

} // namespace vura::api
