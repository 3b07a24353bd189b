#include "surumlu_yazim.h"

#include "format.h"
#include "statics.h"
#include "http_exchange.h"
#include "task_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QCoroFuture>
#include <QFuture>
#include <QHash>
#include <QPromise>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

namespace vura::api {
using namespace detail;

namespace {

const QString kBulunamadi = QStringLiteral("Ürün bulunamadı");
const QString kOturum = QStringLiteral("Oturum süresi doldu: yeniden giriş bekleniyor");
// Tills fighting over one product each win in turn; far more rounds than that means
// something keeps rewriting it, and the write waits for the next round of the outbox.
constexpr int kMaxRounds = 40;

QString failureText(GuncelleyenEkran ekran)
{
    return (ekran == GuncelleyenEkran::VuraGiris || ekran == GuncelleyenEkran::ExcellGiris)
               ? QStringLiteral("Müşteri güncelleme başarısız oldu.")
               : QStringLiteral("Ürün güncelleme başarısız oldu.");
}

std::optional<Json> parseObject(const QString& body)
{
    Json j = Json::parse(body.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// What a refused reply says: its status and the server's own "error" member.
QString refusalDetail(const Reply& r)
{
    QString why;
    if (const auto j = parseObject(r.body)) {
        auto it = j->find("error");
        if (it != j->end() && it->is_string()) why = fromStd(it->get<std::string>());
    }
    return QStringLiteral("HTTP %1%2").arg(r.status).arg(why.isEmpty() ? QString() : QStringLiteral(": ") + why);
}

// Turns one exchange into a delivery outcome and writes its log lines.
TeslimSonucu judge(const Result<Reply>& r, const QString& fixedFailure, const Logger& log)
{
    TeslimSonucu out;
    if (!r) {
        out.durum = TeslimDurumu::Tekrarla;
        out.hata = r.error();
    } else if (r->status >= 200 && r->status < 300) {
        auto j = parseObject(r->body);
        if (!j) {
            // Applied or not, we cannot tell; the key makes sending again safe.
            out.durum = TeslimDurumu::Tekrarla;
            out.httpStatus = r->status;
            out.hata = QStringLiteral("Sunucu yanıtı okunamadı");
        } else {
            out.durum = TeslimDurumu::Tamam;
            out.httpStatus = r->status;
            out.cevap = std::move(*j);
            log(QStringLiteral("API Yanıtı: ") + jsonText(out.cevap));
            return out;
        }
    } else {
        log(QStringLiteral("HTTP Status Code: ") + QString::number(r->status));
        log(QStringLiteral("Response Body: ") + r->body);
        out.durum = durumOf(r->status);
        out.httpStatus = r->status;
        out.hata = out.durum == TeslimDurumu::OturumBekle ? kOturum : fixedFailure;
        out.ayrinti = refusalDetail(*r);
    }
    log(QStringLiteral("Hata: ") + out.tamMetin());
    return out;
}

// ---- the lookup by id, and the product list standing in for it -----------------------

bool g_okumaYok = false;
// The server address found without the sale request (empty: none).
QString g_topluYokAdres;
QString g_sayimUygulaYokAdres;
qint64 g_topluIstekleri = 0;
qint64 g_listeOkumalari = 0;
// Orders the start of a fresh read against the sending of a shared list read.
quint64 g_an = 0;

// Writes of one known product sent by this process: a held list is right for a product
// only if no write of it was running when the list was sent and none ended after.
struct YazimIzi {
    int suruyor = 0;
    quint64 bitti = 0;  // the moment the last one ended
};
QHash<qint64, YazimIzi> g_yazimIzleri;
quint64 g_urunYazimiBasladi = 0;
int g_urunYazimiSuruyor = 0;
quint64 digerYazimlar() { return writesStarted() - g_urunYazimiBasladi; }

// A write of product `urunId` (0: a new product, which no held list names).
QCoro::Task<Result<Reply>> urunYazimi(qint64 urunId, Request req)
{
    ++g_urunYazimiBasladi;
    ++g_urunYazimiSuruyor;
    ++g_yazimIzleri[urunId].suruyor;
    Result<Reply> r = co_await exchange(std::move(req));
    --g_urunYazimiSuruyor;
    YazimIzi& iz = g_yazimIzleri[urunId];
    --iz.suruyor;
    iz.bitti = ++g_an;
    co_return r;
}

using ListeSonucu = std::shared_ptr<const Result<QList<Urunler>>>;
struct ListeOkumasi {
    quint64 gonderildi = 0;  // the moment it was sent; 0 while it waits for the next turn
    quint64 digerYazimlar = 0;   // writes not of one product begun before it was sent
    bool digerYazimSuruyordu = false;  // one of them had no reply yet when it was sent
    QPromise<ListeSonucu> promise;
    QFuture<ListeSonucu> future;
};
QHash<qint64, std::shared_ptr<ListeOkumasi>>& listeOkumalari()
{
    static QHash<qint64, std::shared_ptr<ListeOkumasi>> okumalar;
    return okumalar;
}

QCoro::Task<void> listeyiOku(qint64 kullaniciId, std::shared_ptr<ListeOkumasi> o)
{
    o->gonderildi = ++g_an;
    o->digerYazimlar = digerYazimlar();
    o->digerYazimSuruyordu = writesRunning() > g_urunYazimiSuruyor;
    ++g_listeOkumalari;
    Result<QList<Urunler>> r = co_await urunGetir(kullaniciId);
    if (listeOkumalari().value(kullaniciId) == o) listeOkumalari().remove(kullaniciId);
    o->promise.addResult(std::make_shared<const Result<QList<Urunler>>>(std::move(r)));
    o->promise.finish();
}

// The product list as read at or after `basladi`: joins a read not yet sent (it goes on the
// next turn of the event loop, so writes started together share it) or one sent after the
// reader began; otherwise starts one.
QCoro::Task<std::shared_ptr<ListeOkumasi>> ortakListe(qint64 kullaniciId, quint64 basladi)
{
    std::shared_ptr<ListeOkumasi> o = listeOkumalari().value(kullaniciId);
    if (!o || (o->gonderildi != 0 && o->gonderildi < basladi)) {
        o = std::make_shared<ListeOkumasi>();
        o->future = o->promise.future();
        o->promise.start();
        listeOkumalari().insert(kullaniciId, o);
        auto gonder = [kullaniciId, o] { vura::spawn(listeyiOku(kullaniciId, o)); };
        QTimer::singleShot(0, QCoreApplication::instance(), gonder);
    }
    QFuture<ListeSonucu> f = o->future;
    co_await f;
    co_return o;
}

// The list held by the living OrtakListe scopes.
struct TutulanListe {
    qint64 kullaniciId = 0;
    ListeSonucu liste;
    std::shared_ptr<ListeOkumasi> okuma;
    QHash<qint64, qsizetype> sira;  // u_id -> index in the list
    QElapsedTimer yas;
};
int g_kapsamlar = 0;
QList<int> g_tutmaSureleri;  // each living scope's; the shortest holds
std::optional<TutulanListe> g_tutulan;

// The held record of `urunId` when it is still what the server holds as far as this
// process knows; nullptr otherwise.
const Urunler* tutulanKayit(qint64 urunId, qint64 kullaniciId)
{
    if (g_kapsamlar == 0 || !g_tutulan || g_tutulan->kullaniciId != kullaniciId) return nullptr;
    const TutulanListe& t = *g_tutulan;
    if (t.yas.elapsed() >= *std::min_element(g_tutmaSureleri.cbegin(), g_tutmaSureleri.cend()) || t.okuma->digerYazimSuruyordu || digerYazimlar() != t.okuma->digerYazimlar)
        return nullptr;
    const auto at = t.sira.constFind(urunId);
    if (at == t.sira.constEnd()) return nullptr;  // new since, or gone: a fresh read says which
    const auto iz = g_yazimIzleri.constFind(urunId);
    if (iz != g_yazimIzleri.constEnd() && (iz->suruyor > 0 || iz->bitti > t.okuma->gonderildi)) return nullptr;
    return &(**t.liste)[*at];
}

void tut(qint64 kullaniciId, ListeSonucu liste, std::shared_ptr<ListeOkumasi> okuma)
{
    if (g_kapsamlar == 0 || !*liste) return;
    if (g_tutulan && g_tutulan->kullaniciId == kullaniciId && g_tutulan->okuma->gonderildi >= okuma->gonderildi) return;
    TutulanListe t;
    t.kullaniciId = kullaniciId;
    t.liste = std::move(liste);
    t.okuma = std::move(okuma);
    t.sira.reserve((*t.liste)->size());
    for (qsizetype i = 0; i < (*t.liste)->size(); ++i) t.sira.insert((**t.liste)[i].u_id, i);
    t.yas.start();
    g_tutulan = std::move(t);
}

bool lookupMissing(const Reply& r)
{
    if (r.status == 501) return true;
    if (r.status != 404 && r.status != 405) return false;
    // Our server's own "not found" is a JSON reply with a statusCode.
    const auto j = parseObject(r.body);
    return !j || !j->contains("statusCode") || !(*j)["statusCode"].is_number_integer();
}

QList<QPair<QByteArray, QByteArray>> keyHeader(const QString& anahtar)
{
    if (anahtar.isEmpty()) return {};
    return {{QByteArrayLiteral("Idempotency-Key"), anahtar.toLatin1()}};
}

} // namespace

// ---- the change -----------------------------------------------------------------------

UrunDegisikligi UrunDegisikligi::stokFarki(double fark)
{
    UrunDegisikligi d;
    d.miktarFarki = fark;
    return d;
}

UrunDegisikligi UrunDegisikligi::fark(const Urunler& a, const Urunler& b)
{
    UrunDegisikligi d;
    if (a.u_adi != b.u_adi) d.adi = b.u_adi;
    if (a.u_barkod != b.u_barkod) d.barkod = b.u_barkod;
    if (a.u_kodu != b.u_kodu) d.kodu = b.u_kodu;
    if (a.u_birim != b.u_birim) d.birim = b.u_birim;
    if (a.u_aciklama != b.u_aciklama) d.aciklama = b.u_aciklama;
    if (a.u_doviz != b.u_doviz) d.doviz = b.u_doviz;
    if (a.u_miktar != b.u_miktar) d.miktar = b.u_miktar;
    if (a.u_maliyet != b.u_maliyet) d.maliyet = b.u_maliyet;
    if (a.u_satis != b.u_satis) d.satis = b.u_satis;
    if (a.u_kampanyali_fiyat != b.u_kampanyali_fiyat) d.kampanyaliFiyat = b.u_kampanyali_fiyat;
    if (a.u_kdv != b.u_kdv) d.kdv = b.u_kdv;
    if (a.u_kategori != b.u_kategori) d.kategori = b.u_kategori;
    return d;
}

UrunDegisikligi UrunDegisikligi::tam(const Urunler& u)
{
    UrunDegisikligi d;
    d.adi = u.u_adi;
    d.barkod = u.u_barkod;
    d.kodu = u.u_kodu;
    d.birim = u.u_birim;
    d.aciklama = u.u_aciklama;
    d.doviz = u.u_doviz;
    d.miktar = u.u_miktar;
    d.maliyet = u.u_maliyet;
    d.satis = u.u_satis;
    d.kampanyaliFiyat = u.u_kampanyali_fiyat;
    d.kdv = u.u_kdv;
    d.kategori = u.u_kategori;
    return d;
}

std::optional<Urunler> urunOlarak(const UrunGuncelleGirdisi& g)
{
    const auto miktar = fmt::parseDecimal(g.miktarText), maliyet = fmt::parseDecimal(g.maliyetText),
               satis = fmt::parseDecimal(g.satisText), kampanya = fmt::parseDecimal(g.kampanyaliFiyatText);
    if (!miktar || !maliyet || !satis || !kampanya) return std::nullopt;
    Urunler u;
    u.u_id = g.urunId;
    u.u_adi = g.adi;
    u.u_barkod = g.barkod;
    u.u_kodu = g.kodu;
    u.u_miktar = *miktar;
    u.u_birim = g.birim;
    u.u_maliyet = *maliyet;
    u.u_satis = u.u_normal_fiyat = *satis;
    u.u_kampanyali_fiyat = *kampanya;
    u.u_kdv = g.kdv;
    u.u_kategori = g.kategori;
    u.u_aciklama = g.aciklama;
    u.u_kullanici = g.kullaniciId;
    u.u_doviz = g.doviz;
    return u;
}

void UrunDegisikligi::uygula(Urunler& u) const
{
    if (adi) u.u_adi = *adi;
    if (barkod) u.u_barkod = *barkod;
    if (kodu) u.u_kodu = *kodu;
    if (birim) u.u_birim = *birim;
    if (aciklama) u.u_aciklama = *aciklama;
    if (doviz) u.u_doviz = *doviz;
    if (miktar) u.u_miktar = *miktar;
    if (maliyet) u.u_maliyet = *maliyet;
    if (satis) u.u_satis = u.u_normal_fiyat = *satis;
    if (kampanyaliFiyat) u.u_kampanyali_fiyat = *kampanyaliFiyat;
    if (kdv) u.u_kdv = *kdv;
    if (kategori) u.u_kategori = *kategori;
    u.u_miktar += miktarFarki;
}

bool UrunDegisikligi::bos() const { return *this == UrunDegisikligi{}; }

Json UrunDegisikligi::toJson() const
{
    Json j = Json::object();
    auto text = [&](const char* k, const std::optional<QString>& v) { if (v) j[k] = toStd(*v); };
    auto number = [&](const char* k, const auto& v) { if (v) j[k] = *v; };
    text("u_adi", adi);
    text("u_barkod", barkod);
    text("u_kodu", kodu);
    text("u_birim", birim);
    text("u_aciklama", aciklama);
    text("u_doviz", doviz);
    number("u_miktar", miktar);
    number("u_maliyet", maliyet);
    number("u_satis", satis);
    number("u_kampanyali_fiyat", kampanyaliFiyat);
    number("u_kdv", kdv);
    number("u_kategori", kategori);
    j["miktar_farki"] = miktarFarki;
    return j;
}

UrunDegisikligi UrunDegisikligi::fromJson(const Json& j)
{
    if (!j.is_object()) throw ReadError("degisiklik");
    UrunDegisikligi d;
    auto text = [&](const char* k, std::optional<QString>& v) { if (j.contains(k)) v = jsonread::text(j, k); };
    auto number = [&](const char* k, std::optional<double>& v) { if (j.contains(k)) v = jsonread::number(j, k); };
    auto integer = [&](const char* k, std::optional<qint64>& v) { if (j.contains(k)) v = jsonread::integer(j, k); };
    text("u_adi", d.adi);
    text("u_barkod", d.barkod);
    text("u_kodu", d.kodu);
    text("u_birim", d.birim);
    text("u_aciklama", d.aciklama);
    text("u_doviz", d.doviz);
    number("u_miktar", d.miktar);
    number("u_maliyet", d.maliyet);
    number("u_satis", d.satis);
    number("u_kampanyali_fiyat", d.kampanyaliFiyat);
    integer("u_kdv", d.kdv);
    integer("u_kategori", d.kategori);
    d.miktarFarki = jsonread::number(j, "miktar_farki");
    return d;
}

// ---- sending --------------------------------------------------------------------------

TeslimDurumu durumOf(int s)
{
    if (s >= 200 && s < 300) return TeslimDurumu::Tamam;
    if (s == 401) return TeslimDurumu::OturumBekle;
    if (s == 408 || s == 429 || s >= 500) return TeslimDurumu::Tekrarla;
    return TeslimDurumu::Reddedildi;
}

Json urunGuncelleNesnesi(const Urunler& u, GuncelleyenEkran ekran)
{
    Json j = Json::object();
    j["u_id"] = ekran == GuncelleyenEkran::UrunEditoru ? u.u_id : qint64(0);
    j["u_tarih"] = toStd(fmt::isoNow());
    j["u_adi"] = toStd(u.u_adi);
    j["u_barkod"] = toStd(u.u_barkod);
    j["u_kodu"] = toStd(u.u_kodu);
    j["u_miktar"] = u.u_miktar;
    j["u_birim"] = toStd(u.u_birim);
    j["u_kdv"] = u.u_kdv;
    j["u_maliyet"] = u.u_maliyet;
    j["u_satis"] = u.u_satis;
    j["u_kampanyali_fiyat"] = u.u_kampanyali_fiyat;
    j["u_kategori"] = u.u_kategori;
    j["u_aciklama"] = toStd(u.u_aciklama);
    j["u_kullanici"] = u.u_kullanici;
    j["u_iptal"] = 0;
    j["u_doviz"] = toStd(u.u_doviz);
    return j;
}

QCoro::Task<UrunOkuma> urunGetirIdIle(qint64 urunId)
{
    Logger log;
    Request req{Method::Get, QStringLiteral("/api/Urun/UrunGetir"), {{QStringLiteral("urunId"), QString::number(urunId)}}};
    const Result<Reply> r = co_await exchange(std::move(req));
    UrunOkuma out;
    if (r && lookupMissing(*r)) {
        out.okumaYok = true;
        out.sonuc = TeslimSonucu{TeslimDurumu::Tekrarla, r->status, QStringLiteral("Ürün okuma isteği sunucuda yok"), {}};
        co_return out;
    }
    if (!r || r->status != 200) {
        out.sonuc = judge(r, kBulunamadi, log);
        co_return out;
    }
    const auto j = parseObject(r->body);
    const auto code = j ? j->find("statusCode") : Json::const_iterator{};
    if (!j || code == j->end() || !code->is_number_integer()) {
        out.sonuc = TeslimSonucu{TeslimDurumu::Tekrarla, r->status, QStringLiteral("Sunucu yanıtı okunamadı"), {}};
    } else if (code->get<qint64>() != 200) {
        out.sonuc = TeslimSonucu{TeslimDurumu::Reddedildi, r->status, kBulunamadi, {}};
    } else {
        try {
            out.urun = Urunler::fromJson(jsonread::member(*j, "urun"));
            out.etag = r->etag;
            out.sonuc = TeslimSonucu{TeslimDurumu::Tamam, r->status, {}, *j};
            co_return out;
        } catch (const ReadError& e) {
            out.sonuc = TeslimSonucu{TeslimDurumu::Tekrarla, r->status,
                                     QStringLiteral("Sunucu yanıtı okunamadı: ") + QString::fromUtf8(e.what()), {}};
        }
    }
    log(QStringLiteral("Hata: ") + out.sonuc.hata);
    co_return out;
}

OrtakListe::OrtakListe(int tutmaSuresiMs) : m_tutmaSuresiMs(tutmaSuresiMs)
{
    ++g_kapsamlar;
    g_tutmaSureleri.append(tutmaSuresiMs);
}
OrtakListe::~OrtakListe()
{
    g_tutmaSureleri.removeOne(m_tutmaSuresiMs);
    if (--g_kapsamlar > 0) return;
    g_tutulan.reset();
    // Only what a later scope's list could be older than is worth keeping.
    for (auto it = g_yazimIzleri.begin(); it != g_yazimIzleri.end();)
        it = it->suruyor > 0 ? std::next(it) : g_yazimIzleri.erase(it);
}

bool idIleOkumaYok() { return g_okumaYok; }
void forgetLookupState()
{
    g_okumaYok = false;
    g_topluYokAdres.clear();
    g_sayimUygulaYokAdres.clear();
}
qint64 paylasilanListeOkumalari() { return g_listeOkumalari; }

QCoro::Task<UrunOkuma> urunTaze(qint64 urunId, qint64 kullaniciId)
{
    const quint64 basladi = ++g_an;
    if (!g_okumaYok) {
        UrunOkuma okunan = co_await urunGetirIdIle(urunId);
        if (!okunan.okumaYok) co_return okunan;
        // A server that speaks only the published requests: the list is the way to read.
        g_okumaYok = true;
        Logger()(QStringLiteral("Ürün okuma isteği sunucuda yok: ürünler listeden okunacak"));
    }
    if (kullaniciId == 0) kullaniciId = sessionUserId();
    UrunOkuma out;
    if (const Urunler* tutulan = tutulanKayit(urunId, kullaniciId)) {
        out.urun = *tutulan;
        out.sonuc = TeslimSonucu{TeslimDurumu::Tamam, 200, {}, {}};
        co_return out;
    }
    const std::shared_ptr<ListeOkumasi> okuma = co_await ortakListe(kullaniciId, basladi);
    const ListeSonucu liste = okuma->future.result();
    tut(kullaniciId, liste, okuma);
    if (!*liste) {
        const Failure f = liste->failure();
        const TeslimDurumu d = f.httpStatus ? durumOf(f.httpStatus) : TeslimDurumu::Tekrarla;
        // A list that cannot be read says nothing about the product: try again later.
        out.sonuc = TeslimSonucu{d == TeslimDurumu::OturumBekle ? d : TeslimDurumu::Tekrarla, f.httpStatus,
                                 d == TeslimDurumu::OturumBekle ? kOturum : f.message, {}};
        Logger()(QStringLiteral("Hata: ") + out.sonuc.hata);
        co_return out;
    }
    if (const Urunler* tutulan = tutulanKayit(urunId, kullaniciId)) {
        out.urun = *tutulan;
        out.sonuc = TeslimSonucu{TeslimDurumu::Tamam, 200, {}, {}};
        co_return out;
    }
    for (const Urunler& u : **liste) {
        if (u.u_id == urunId) {
            out.urun = u;
            out.sonuc = TeslimSonucu{TeslimDurumu::Tamam, 200, {}, {}};
            co_return out;
        }
    }
    // The list leaves out deleted products: this one is gone.
    out.sonuc = TeslimSonucu{TeslimDurumu::Reddedildi, 200, kBulunamadi, {}};
    Logger()(QStringLiteral("Hata: ") + out.sonuc.hata);
    co_return out;
}

QCoro::Task<TeslimSonucu> urunDegistir(qint64 urunId, UrunDegisikligi degisiklik, GuncelleyenEkran ekran, QString anahtar,
                                       qint64 kullaniciId)
{
    Logger log;
    for (int round = 0; round < kMaxRounds; ++round) {
        UrunOkuma okunan = co_await urunTaze(urunId, kullaniciId);
        if (!okunan.sonuc.ok()) {
            // A product that cannot be read cannot be updated: the caller's own failure text.
            TeslimSonucu r = okunan.sonuc;
            if (r.durum == TeslimDurumu::Reddedildi) {
                r.ayrinti = r.ayrinti.isEmpty() ? r.hata : r.hata + QStringLiteral(": ") + r.ayrinti;
                r.hata = failureText(ekran);
            }
            co_return r;
        }
        Urunler urun = okunan.urun;
        degisiklik.uygula(urun);
        const double amounts[] = {urun.u_miktar, urun.u_maliyet, urun.u_satis, urun.u_kampanyali_fiyat};
        for (double v : amounts) {
            if (!std::isfinite(v)) {
                const QString msg = QStringLiteral("Geçersiz sayı değeri: gönderilemedi.");
                log(QStringLiteral("Hata: ") + msg);
                co_return TeslimSonucu{TeslimDurumu::Reddedildi, 0, msg, {}};
            }
        }
        Request req{Method::Post, QStringLiteral("/api/Urun/UrunGuncelle"),
                    {{QStringLiteral("urunId"), QString::number(urunId)}}, urunGuncelleNesnesi(urun, ekran)};
        req.headers = keyHeader(anahtar);
        // A server that sent no version cannot check one; the write then goes as before.
        if (!okunan.etag.isEmpty()) req.headers.append({QByteArrayLiteral("If-Match"), okunan.etag});
        const Result<Reply> r = co_await urunYazimi(urunId, std::move(req));
        if (r && r->status == 412) continue;  // someone else wrote first: read again, apply again
        co_return judge(r, failureText(ekran), log);
    }
    const QString msg = QStringLiteral("Ürün başka bir kasada sürekli değişiyor; yeniden denenecek");
    log(QStringLiteral("Hata: ") + msg);
    co_return TeslimSonucu{TeslimDurumu::Tekrarla, 412, msg, {}};
}

QCoro::Task<TeslimSonucu> adetGonder(qint64 urunId, double miktar, QString anahtar)
{
    Logger log;
    if (!std::isfinite(miktar)) {
        const QString msg = QStringLiteral("Geçersiz sayı değeri: gönderilemedi.");
        log(QStringLiteral("Hata: ") + msg);
        co_return TeslimSonucu{TeslimDurumu::Reddedildi, 0, msg, {}};
    }
    Request req{Method::Get, QStringLiteral("/api/Urun/UrunAdetGuncelle"),
                {{QStringLiteral("id"), QString::number(urunId)}, {QStringLiteral("miktar"), fmt::doubleText(miktar)}}};
    req.headers = keyHeader(anahtar);
    const Result<Reply> r = co_await urunYazimi(urunId, std::move(req));
    co_return judge(r, QStringLiteral("Ürün güncelleme başarısız oldu."), log);
}

QCoro::Task<TeslimSonucu> hareketGonder(Json hareket, QString anahtar)
{
    Logger log;
    qint64 urunId = -1;
    if (hareket.is_object()) {
        const auto urun = hareket.find("h_urun");
        if (urun != hareket.end() && urun->is_number_integer()) urunId = urun->get<qint64>();
    }
    Request req{Method::Post, QStringLiteral("/api/Hareket/HareketEkle"), {}, std::move(hareket)};
    req.headers = keyHeader(anahtar);
    // A movement names its product: a plain server may change that product's stock with it.
    if (urunId < 0) {
        const Result<Reply> r = co_await exchange(std::move(req));
        co_return judge(r, QStringLiteral("Hareket Ekleme başarısız oldu."), log);
    }
    const Result<Reply> r = co_await urunYazimi(urunId, std::move(req));
    co_return judge(r, QStringLiteral("Hareket Ekleme başarısız oldu."), log);
}

bool topluKayitYok() { return !g_topluYokAdres.isEmpty() && g_topluYokAdres == Statics::baseUrl(); }
qint64 topluKayitIstekleri() { return g_topluIstekleri; }

bool odemeReddi(const TeslimSonucu& r)
{
    return r.durum == TeslimDurumu::Reddedildi && r.httpStatus == 400 && r.cevap.is_object()
        && r.cevap.value("hata", Json()) == Json("odeme");
}

QCoro::Task<TeslimSonucu> hareketlerGonder(Json hareketler, QString anahtar, Json odeme)
{
    Logger log;
    Json body = Json::object();
    body["hareketler"] = std::move(hareketler);
    if (odeme.is_object()) body["odeme"] = std::move(odeme);
    const QString adres = Statics::baseUrl();
    Request req{Method::Post, QStringLiteral("/api/Hareket/HareketlerKaydet"), {}, std::move(body)};
    req.headers = keyHeader(anahtar);
    ++g_topluIstekleri;
    const Result<Reply> r = co_await exchange(std::move(req));
    if (r && lookupMissing(*r)) {
        // A server that speaks only the published requests: the lines go one by one.
        g_topluYokAdres = adres;
        log(QStringLiteral("Toplu hareket isteği sunucuda yok: satırlar tek tek gönderilecek"));
        co_return TeslimSonucu{TeslimDurumu::Reddedildi, r->status, QStringLiteral("Toplu hareket isteği sunucuda yok"), {}};
    }
    TeslimSonucu out = judge(r, QStringLiteral("Hareket Ekleme başarısız oldu."), log);
    // The payment's refusal is told apart by its body (kept only for this refusal).
    if (r && r->status == 400 && out.durum == TeslimDurumu::Reddedildi) {
        const auto j = parseObject(r->body);
        if (j && j->value("hata", Json()) == Json("odeme")) out.cevap = *j;
    }
    co_return out;
}

QCoro::Task<TeslimSonucu> sayimGonder(Json sayim, QString anahtar)
{
    Logger log;
    Request req{Method::Post, QStringLiteral("/api/Sayim/SayimEkle"), {}, std::move(sayim)};
    req.headers = keyHeader(anahtar);
    const Result<Reply> r = co_await exchange(std::move(req));
    // The count's own log lines, as when it was sent directly.
    if (r && r->status == 200) log(QStringLiteral("Kayıt başarılı: ") + r->body);
    else if (r) log(QStringLiteral("Kayıt başarısız: ") + QString::number(r->status));
    co_return judge(r, QStringLiteral("Sayım kaydı başarısız oldu."), log);
}

bool sayimUygulaYok() { return !g_sayimUygulaYokAdres.isEmpty() && g_sayimUygulaYokAdres == Statics::baseUrl(); }

QCoro::Task<TeslimSonucu> sayimUygulaGonder(Json istek, QString anahtar)
{
    Logger log;
    const QString adres = Statics::baseUrl();
    Request req{Method::Post, QStringLiteral("/api/Sayim/SayimUygula"), {}, std::move(istek)};
    req.headers = keyHeader(anahtar);
    const Result<Reply> r = co_await exchange(std::move(req));
    if (r && lookupMissing(*r)) {
        // A server that speaks only the published requests: the till applies the count itself.
        g_sayimUygulaYokAdres = adres;
        log(QStringLiteral("Sayım isteği sunucuda yok: sayım adım adım gönderilecek"));
        co_return TeslimSonucu{TeslimDurumu::Reddedildi, r->status, QStringLiteral("Sayım isteği sunucuda yok"), {}};
    }
    co_return judge(r, QStringLiteral("Sayım kaydı başarısız oldu."), log);
}

} // namespace vura::api
