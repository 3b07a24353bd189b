#pragma once
// The server catalogue: one operation per REST endpoint, plus the four shared writes.
// Every operation is a QCoro task on the UI thread. Failures come back as values
// (vura::Result), never as exceptions, so a detached coroutine cannot lose them and
// QCoro::waitFor cannot hang on them. Each operation writes the log lines of its reply
// kind; no line ever holds a password, a verification code or a token (the values a
// request carried, and every token held, are masked as "***" even when a reply echoes them).
// A failure for an HTTP status other than 200 carries that status (Failure::httpStatus)
// and, for 429 and 503, the wait named by Retry-After (Failure::retryAfter).
// Failure texts beyond the fixed ones: a transport failure carries Qt's error string (any
// query in it removed); a reply that is not a JSON object or breaks a record's reading
// rules fails with "Sunucu yanıtı okunamadı: ..."; a non-finite number fails before
// sending with "Geçersiz sayı değeri: gönderilemedi."; a base URL that is not https fails
// every request before anything is sent, with the text of Statics::baseUrlProblem().

#include "hareketler.h"
#include "json_util.h"
#include "kategori.h"
#include "kullanicilar.h"
#include "result.h"
#include "sayilar.h"
#include "sayimlar.h"
#include "session.h"
#include "urunler.h"

#include <QList>
#include <QString>
#include <QCoro/QCoroTask>
#include <optional>

namespace vura::api {

// ---- session -------------------------------------------------------------------------
// The login reply may carry a `token`; while one is held every request sends
// "Authorization: Bearer <token>". Logout forgets it (clearToken), together with the
// product lists kept for the cached read. A 401 to a request that carried the current
// token ends the session: see session.h (SessionEvents::sessionEnded, sessionUser()).
void setToken(const QString& token);
void clearToken();
bool hasToken();
// Whether a product list of this user is kept for the cached read (tests, benchmarks).
bool hasCachedUrunListesi(qint64 kullaniciId);

// ---- account -------------------------------------------------------------------------
// 1 GirisKontrol: the reply when its statusCode is 200 or 100, nullopt otherwise.
//   Raises "Giriş işlemi başarısız." on a non-200 status; a throttled login (429) says so
//   through Failure::httpStatus and Failure::retryAfter. Stores the reply's token (and the
//   user name, sessionUser()) on 200.
//   `sessiz`: a transport failure is not logged (the reconnect attempts of an outage).
QCoro::Task<MaybeResult<Json>> girisYap(QString kullanici, QString sifre, bool sessiz = false);
// 2 KullaniciGetir: the decoded reply. Raises "Kullanıcı bilgileri alınamadı.".
QCoro::Task<Result<Json>> kullaniciGetir(qint64 id, bool sessiz = false);
// 3 HesabiSil.
enum class HesapSilSonucu { Silindi, Reddedildi, Belirsiz };
QCoro::Task<Result<HesapSilSonucu>> hesabiSil(qint64 id);
// 4 MailKontrol (kind F): the reply when statusCode is 200 or 100; nullopt for a
//   non-200 status or another statusCode; transport/reading failures are failures.
QCoro::Task<MaybeResult<Json>> mailKontrol(QString mail);
// 5 KullaniciEkle (kind D): logs and gives the HTTP status (200 = accepted).
QCoro::Task<Result<int>> kullaniciKaydet(Kullanicilar user);
// 6 KodEkle: the decoded reply. Raises "Kod ekleme başarısız oldu.".
QCoro::Task<Result<Json>> kodEkle(QString mail, QString kod);
// 7 MailDogrula: the reply when statusCode is 200 or 100. Raises "Doğrulama işlemi başarısız2.".
QCoro::Task<MaybeResult<Json>> mailDogrula(QString mail, QString kod);

// ---- groups --------------------------------------------------------------------------
// 8 KategoriListe (kind E): never fails. nullopt means "keep the groups you had"
//   (non-200 status, transport or reading failure, all logged).
QCoro::Task<std::optional<QList<Kategori>>> kategoriGetir(qint64 kullaniciId);
// 9 KategoriEkle (kind D): the HTTP status.
QCoro::Task<Result<int>> kategoriKaydet(Kategori kategori);
// 10 KategoriSil: fails with "Kategori silinemedi" on a non-200 status. The caller shows
//   "Kategori silindi" / "Kategori silinemedi".
QCoro::Task<Status> kategoriSil(qint64 katId);

// ---- products ------------------------------------------------------------------------
// 11 UrunlerListe: products not marked deleted, in the server's order. The last list read
//   for a user is kept with its ETag and the next read sends If-None-Match; when the server
//   answers 304 (its list has not changed) the kept list is the result, without a body on
//   the wire or decoding. The result is the same as a full read.
struct UrunListeSecenek {
    QString failurePrefix = QStringLiteral("Müşteri listesi getirilemedi: ");
    bool missingListIsEmpty = false;  // the spreadsheet screen's copy
};
QCoro::Task<Result<QList<Urunler>>> urunGetir(qint64 kullaniciId, UrunListeSecenek secenek = {});
// UrunDegisiklikleri (our server's extension): the products and groups changed after the
//   change number `sonra`, the ids deleted after it, the current number and the database's
//   identity. `sifirla` marks a reply that is the whole catalogue (sonra 0, a number the
//   server never gave, another identity than `kimlik`, deletions no longer kept): the
//   receiver replaces what it holds. A server without the request answers 404
//   (Failure::httpStatus). Read on a worker thread; logs counts only, never the records.
struct UrunDegisiklikleri {
    qint64 degisiklikNo = 0;
    QString veritabaniKimligi;
    bool sifirla = false;
    QList<Urunler> urunler;
    QList<Kategori> kategoriler;
    QList<qint64> silinenUrunler;
    QList<qint64> silinenKategoriler;
};
QCoro::Task<Result<UrunDegisiklikleri>> urunDegisiklikleri(qint64 kullaniciId, qint64 sonra, QString kimlik = {});
// 12 SiparisListesi.
QCoro::Task<Result<QList<Urunler>>> siparisListesi(qint64 kullaniciId, qint64 miktar);
// 13/14 quiet lookups: the whole reply (read its `urun`) when found; never fails.
//   An empty barcode/code gives nullopt without a request.
QCoro::Task<std::optional<Json>> urunGetirBarkodaGore(qint64 kullaniciId, QString barkod);
QCoro::Task<std::optional<Json>> urunGetirUrunKodunaGore(qint64 kullaniciId, QString urunKodu);
// 18 UrunSil (sil_degeri=1). Raises "Ürün silme başarısız oldu.".
QCoro::Task<Result<Json>> urunSil(qint64 urunId);
// 19 HepsiniSil. Raises "Ürün silme başarısız oldu.".
QCoro::Task<Result<Json>> urunListesiSil(qint64 kullaniciId);

// ---- shared writes -------------------------------------------------------------------
// Who records a movement: fixes h_tip, h_aciklama, whether h_doviz is sent and the
// date form.
enum class HareketKaynagi {
    HizliSatis,   // "ÇIKIŞ", "Hızlı satış", h_doviz sent, plain form
    VuraGiris,    // "GİRİŞ", "Vura giriş", plain
    UrunKayit,    // "GİRİŞ", "Ürün kayıt", plain
    ExcellGiris,  // "GİRİŞ", "Excell giriş", ISO
    SayimSonucu,  // tip from the caller, "Sayım sonucu", plain
};
struct HareketGirdisi {
    QString tarih;        // empty: now, in the caller's form
    qint64 urunId = 0;
    QString urunAdi;
    qint64 kdv = 0;
    qint64 kullaniciId = 0;
    double miktar = 0;
    double satis = 0;
    double tutar = 0;
    double kdvTutar = 0;
    QString tip;          // only for SayimSonucu
    QString doviz;        // only for HizliSatis
};
// The movement object (exposed for tests and for the caller's own checks).
Json hareketNesnesi(const HareketGirdisi& in, HareketKaynagi kaynak);
// 20 HareketEkle. Raises "Hareket Ekleme başarısız oldu.".
QCoro::Task<Status> hareketKaydet(HareketGirdisi in, HareketKaynagi kaynak);

// Who writes a product back: fixes u_id in the body and the failure message.
enum class GuncelleyenEkran {
    HizliSatis,   // u_id 0, "Ürün güncelleme başarısız oldu."
    UrunEditoru,  // u_id = product id, "Ürün güncelleme başarısız oldu."
    VuraGiris,    // u_id 0, "Müşteri güncelleme başarısız oldu."
    ExcellGiris,  // u_id 0, "Müşteri güncelleme başarısız oldu."
};
struct UrunGuncelleGirdisi {
    qint64 urunId = 0;
    QString adi, barkod, kodu;
    QString miktarText;
    QString birim;
    QString maliyetText, satisText, kampanyaliFiyatText;
    qint64 kdv = 0;
    qint64 kategori = 0;
    QString aciklama;
    qint64 kullaniciId = 0;
    QString doviz;
};
// 16 UrunGuncelle: the decoded reply. A quantity/price text that is not a decimal number
//   fails before anything is sent.
QCoro::Task<Result<Json>> urunGuncelle(UrunGuncelleGirdisi in, GuncelleyenEkran ekran);
// 15 UrunEkle: the new id (sonUrunId); nullopt when the server refuses (non-200).
//   u_tarih (ISO now), u_normal_fiyat (= u_satis) and u_iptal (0) are set here. A
//   non-empty `anahtar` is sent as Idempotency-Key (an add sent again after a lost reply
//   gives the id of the product it added; a server without the extension ignores it).
QCoro::Task<MaybeResult<qint64>> urunEkle(Urunler urun, QString anahtar = {});
// 17 UrunAdetGuncelle: the decoded reply. Raises "Ürün güncelleme başarısız oldu.".
QCoro::Task<Result<Json>> urunAdetGuncelle(qint64 urunId, double miktar);

// ---- movements and counts ------------------------------------------------------------
// 21 IkiTarihArasiHareketlerList; a missing list gives an empty list.
QCoro::Task<Result<QList<Hareketler>>> ikiTarihArasiHareketler(qint64 kullaniciId, QString ilkTarih,
                                                               QString sonTarih);
// 22 SatisIptal: true when the reply statusCode is 200 (logs "SATIŞ İPTALİ BAŞARILI 200"),
//   false otherwise. Raises "Hareket Ekleme başarısız oldu." on a non-200 status. The caller
//   shows "SATIŞ İPTALİ BAŞARILI!" / "SATIŞ İPTALİ BAŞARISIZ!". A non-empty `anahtar` is
//   sent as Idempotency-Key: a retry under the same key after a lost reply gets the reply
//   of the cancellation already made (a server without the extension ignores it).
QCoro::Task<Result<bool>> satisIptal(Sayilar sayilar, QString anahtar = {});
// 23 SayimEkle (kind D): the HTTP status.
QCoro::Task<Result<int>> sayimKaydet(Sayimlar sayim);
// 24 SayimListe.
QCoro::Task<Result<QList<Sayimlar>>> sayimGetir(qint64 kullaniciId, QString tarih);

} // namespace vura::api
