/*
 * Builds the requests for each server endpoint and turns their replies into typed results. Each
 * call makes a Request with get or post, sends it through exchange, and handles the reply in one
 * of a few shapes: command and raising (logged, failing on any status but 200), quietLookup (never
 * fails), loggedSave (gives the status), or handling of its own. The session token and user name
 * are set at login and cleared at logout, together with the per-user product list copies kept for
 * 304 replies. Large product replies are read on a worker thread through QtConcurrent, and logged
 * replies have the token and personal fields masked first.
 */
#include "api.h"

#include "format.h"
#include "http_exchange.h"
#include "surumlu_yazim.h"
#include "urun_listesi_okuyucu.h"

#include <QHash>
#include <QtConcurrent/QtConcurrentRun>
#include <QCoroFuture>
#include <cmath>
#include <memory>
#include <set>

namespace vura::api {
using namespace detail;

namespace {

using Query = QList<QPair<QString, QString>>;

// Decimal text for ids, amounts and statuses in queries and log lines, e.g. 404 gives "404".
QString num(qint64 v) { return QString::number(v); }

// A failure for a reply with a status other than 200: the fixed text, the status, and the
// wait the server asked for when it is throttling (429) or briefly unavailable (503).
Failure httpFailure(const QString& message, const Reply& r)
{
    Failure f{message, r.status, std::nullopt};
    // Any other status keeps no wait, so a caller such as the reconnect back-off falls back on its
    // own delay.
    if (r.status == 429 || r.status == 503) f.retryAfter = parseRetryAfter(r.retryAfter);
    return f;
}

// The last product list read for each user, with the ETag the server gave it. The server
// answers 304 to a read whose If-None-Match names its current list, and then this copy is
// exactly what it would have sent.
struct UrunListeKopyasi {
    // Sent back as If-None-Match on the next read for the same user.
    QByteArray etag;
    // Handed out unchanged when the server answers 304.
    QList<Urunler> urunler;
};
// Keyed by user id and created on first use. The values point to const copies, so a read that
// holds one keeps it even when the entry is removed or replaced meanwhile.
QHash<qint64, std::shared_ptr<const UrunListeKopyasi>>& urunKopyalari()
{
    static QHash<qint64, std::shared_ptr<const UrunListeKopyasi>> kopyalar;
    return kopyalar;
}

const QString kBozukYanit = QStringLiteral("Sunucu yanıtı okunamadı");

// The text names what could not be read, e.g. readFailure("urunList") gives "Sunucu yanıtı
// okunamadı: urunList".
Failure readFailure(const char* what) { return Failure{kBozukYanit + QStringLiteral(": ") + QString::fromUtf8(what)}; }

// The reply body as a JSON object; anything else is a reading failure.
Result<Json> parseObject(const Reply& r)
{
    // Parsing with exceptions off gives a discarded value for text that is not JSON, instead of
    // throwing.
    Json j = Json::parse(r.body.toStdString(), nullptr, false);
    if (j.is_discarded()) return readFailure("JSON değil");
    if (!j.is_object()) return readFailure("nesne değil");
    return j;
}

// Values a log never holds: the session token, and a user's full name, telephone and
// e-mail address (the login name stays: it tells whose session a line belongs to).
bool unloggableKey(const std::string& key)
{
    // Exact, case-sensitive key names: "Token" or "userTel" would be logged as they are.
    static const std::set<std::string> keys{"token", "adSoyad", "tel", "telefon", "mail", "email", "eposta",
                                            "d_mail"};
    return keys.count(key) > 0;
}

// A decoded reply as it may be logged: the same shape, the values above as "***".
Json loggable(Json j)
{
    if (j.is_object()) {
        for (auto it = j.begin(); it != j.end(); ++it) {
            // Only a string or number under such a key is replaced. An object or array under it is
            // walked into, so {"token":"a","u":{"tel":5}} is logged as
            // {"token":"***","u":{"tel":"***"}}.
            if (unloggableKey(it.key()) && (it->is_string() || it->is_number())) *it = "***";
            else *it = loggable(*it);
        }
    } else if (j.is_array()) {
        // Each element is masked by the same rules; scalars outside objects come back unchanged.
        for (auto& e : j) e = loggable(e);
    }
    return j;
}

QString replyText(const Json& j) { return jsonText(loggable(j)); }

// A reply body of another status, as it may be logged: JSON is masked as above, any
// other text is written as it came.
QString bodyText(const QString& body)
{
    const Json j = Json::parse(body.toStdString(), nullptr, false);
    // Only an object or array is masked: a bare JSON string or number, or an error page that is
    // not JSON, is logged unchanged.
    if (j.is_discarded() || !j.is_structured()) return body;
    return replyText(j);
}

std::optional<qint64> statusCodeOf(const Json& reply)
{
    auto it = reply.find("statusCode");
    // Only an integer counts: "200" as a string or 200.0 gives nullopt, which every comparison
    // with 200 below treats as not 200.
    if (it == reply.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<qint64>();
}

Request get(QString path, Query query = {}, QStringList secrets = {})
{
    // The secrets go to the Logger that each request kind builds from req.secrets. Callers set the
    // other options (quietTransportFailure, ifNoneMatch, textBody, headers) after this returns.
    return Request{Method::Get, std::move(path), std::move(query), std::nullopt, std::move(secrets), {}};
}

Request post(QString path, Json body, Query query = {}, QStringList secrets = {})
{
    return Request{Method::Post, std::move(path), std::move(query), std::move(body), std::move(secrets), {}};
}

// Kind C: a raising command. Status 200 gives the decoded reply (logged); another
// status logs the exchange and fails with the endpoint's message. Every failure,
// transport failures included, is logged as "Hata: ...".
Result<Json> raising(const Result<Reply>& r, const QString& failure, const Logger& log)
{
    // Every path returns through this lambda, so each failure, a transport failure included, gets
    // exactly one "Hata:" line below.
    auto inner = [&]() -> Result<Json> {
        if (!r) return r.failure();
        if (r->status != 200) {
            log(QStringLiteral("HTTP Status Code: ") + num(r->status));
            log(QStringLiteral("Response Body: ") + bodyText(r->body));
            return httpFailure(failure, *r);
        }
        Result<Json> j = parseObject(*r);
        // A body that does not decode is not logged here; its reading failure is logged once as
        // "Hata:".
        if (j) log(QStringLiteral("API Yanıtı: ") + replyText(*j));
        return j;
    };
    Result<Json> out = inner();
    if (!out) log(QStringLiteral("Hata: ") + out.error());
    return out;
}

// Requests 1 and 7: the reply when its statusCode is 200 or 100, nothing otherwise.
MaybeResult<Json> refusable(Result<Json> r)
{
    if (!r) return r.failure();
    const auto code = statusCodeOf(*r);
    // Any other statusCode, or none at all, gives an empty optional: a success with no value, not
    // a failure. {"statusCode":400} thus reads as empty.
    if (code == 200 || code == 100) return std::optional<Json>(std::move(*r));
    return std::optional<Json>();
}

// Kind D: a logged save; gives the HTTP status.
QCoro::Task<Result<int>> loggedSave(Request req)
{
    Logger log(req.secrets);
    const Result<Reply> r = co_await exchange(std::move(req));
    // Only a missing reply fails; every HTTP status, 500 included, comes back as a value the
    // caller must check.
    if (!r) co_return r.failure();
    if (r->status == 200) log(QStringLiteral("Kayıt başarılı: ") + bodyText(r->body));
    else log(QStringLiteral("Kayıt başarısız: ") + num(r->status));
    co_return r->status;
}

// Reads the array under key into records. A missing (or null) key is an empty list
// when allowed; an element that breaks the record rules fails the whole list.
template <class T, class Skip>
Result<QList<T>> readList(const Json& obj, const char* key, bool missingIsEmpty, Skip skip)
{
    auto it = obj.find(key);
    // With missingIsEmpty, {"kategoriList":null} and {} both read as an empty list; without it
    // they fail naming the key.
    if (it == obj.end() || it->is_null()) {
        if (missingIsEmpty) return QList<T>{};
        return readFailure(key);
    }
    if (!it->is_array()) return readFailure(key);
    QList<T> out;
    try {
        for (const Json& e : *it) {
            // The throw is caught below along with the ReadErrors of T::fromJson, so one bad
            // element fails the whole list, named by what the reader reported.
            if (!e.is_object()) throw ReadError("element");
            // The skip test runs before fromJson, so a skipped element is never checked against
            // the record rules.
            if (skip(e)) continue;
            out.append(T::fromJson(e));
        }
    } catch (const ReadError& e) {
        return readFailure(e.what());
    }
    return out;
}

template <class T>
Result<QList<T>> readList(const Json& obj, const char* key, bool missingIsEmpty)
{
    // Keeps every element.
    return readList<T>(obj, key, missingIsEmpty, [](const Json&) { return false; });
}

// Kind B: a quiet product lookup; never fails.
QCoro::Task<std::optional<Json>> quietLookup(Request req)
{
    // The looked-up barcode or product code is the last query value; without one
    // there is nothing to ask.
    if (req.query.isEmpty() || req.query.last().second.isEmpty()) co_return std::nullopt;
    Logger log(req.secrets);
    // Every failure below is logged and then read as "nothing found", so a caller cannot tell a
    // missing product from an unreachable server.
    const Result<Reply> r = co_await exchange(std::move(req));
    if (!r) {
        log(QStringLiteral("API çağrısı sırasında hata oluştu: ") + r.error());
        co_return std::nullopt;
    }
    if (r->status != 200) {
        log(QStringLiteral("Ürün getirilemedi: ") + num(r->status) + QStringLiteral(", Body: ") + r->body);
        co_return std::nullopt;
    }
    Result<Json> j = parseObject(*r);
    if (!j) {
        log(QStringLiteral("API çağrısı sırasında hata oluştu: ") + j.error());
        co_return std::nullopt;
    }
    // A reply that decoded but whose statusCode is not 200 (e.g. 100, or none) is dropped without
    // a log line.
    if (statusCodeOf(*j) != 200) co_return std::nullopt;
    co_return std::move(*j);
}

QCoro::Task<Result<Json>> command(Request req, QString failure)
{
    Logger log(req.secrets);
    // Read before the request is moved into exchange.
    const bool quiet = req.quietTransportFailure;
    const Result<Reply> r = co_await exchange(std::move(req));
    // A quiet call skips the "Hata:" line only when no HTTP reply came; a reply with a bad status
    // is still logged through raising. The reconnect attempts in Baglanti ask for this, so each
    // retry during an outage adds no line.
    if (!r && quiet) co_return r.failure();
    co_return raising(r, failure, log);
}

// Also the message of a failed account deletion (hesabiSil).
const QString kGirisFail = QStringLiteral("Giriş işlemi başarısız.");
const QString kUrunGuncelleFail = QStringLiteral("Ürün güncelleme başarısız oldu.");
const QString kMusteriGuncelleFail = QStringLiteral("Müşteri güncelleme başarısız oldu.");
const QString kHareketFail = QStringLiteral("Hareket Ekleme başarısız oldu.");
const QString kUrunSilFail = QStringLiteral("Ürün silme başarısız oldu.");

} // namespace

// ---- session -------------------------------------------------------------------------

void setToken(const QString& token)
{
    sessionToken() = token;
    // Each distinct non-empty token is added once; clearToken leaves heldTokens as it is.
    if (!token.isEmpty() && !heldTokens().contains(token)) heldTokens() << token;
}
void clearToken()
{
    // The user's name is cleared with the token, so the next login below finds no earlier name and
    // does not compare.
    sessionToken().clear();
    sessionUserName().clear();
    // A logout ends what this computer keeps of the user's data.
    urunKopyalari().clear();
}
bool hasToken() { return !sessionToken().isEmpty(); }
bool hasCachedUrunListesi(qint64 kullaniciId) { return urunKopyalari().contains(kullaniciId); }

// ---- account -------------------------------------------------------------------------
// Requests are built in statements of their own: GCC 12 cannot keep the initializer lists
// of a co_await expression in a coroutine frame.

QCoro::Task<MaybeResult<Json>> girisYap(QString kullanici, QString sifre, bool sessiz)
{
    // The login is a GET with the password as a query value; it is listed as the request's secret
    // for its Logger.
    Request req = get(QStringLiteral("/api/Kullanici/GirisKontrol"),
                      {{QStringLiteral("kullanici"), kullanici}, {QStringLiteral("sifre"), sifre}}, {sifre});
    req.quietTransportFailure = sessiz;
    Result<Json> r = co_await command(std::move(req), kGirisFail);
    // Only a reply whose statusCode is the integer 200 starts a session; a 100 reply leaves token
    // and user as they were.
    if (r && statusCodeOf(*r) == 200) {
        // A new session asks the server again which of our extensions it has.
        forgetLookupState();
        auto id = r->find("girisKontrol");
        // The user id is taken only when girisKontrol is an integer.
        if (id != r->end() && id->is_number_integer()) sessionUserId() = id->get<qint64>();
        auto it = r->find("token");
        if (it != r->end() && it->is_string()) {
            // Another user on this computer starts without the previous user's lists.
            if (!sessionUserName().isEmpty() && sessionUserName() != kullanici) urunKopyalari().clear();
            setToken(fromStd(it->get<std::string>()));
            sessionUserName() = kullanici;
        }
    }
    // A statusCode of 100 comes back as the reply itself, which Baglanti's reconnect reads as the
    // server refusing the held password.
    co_return refusable(std::move(r));
}

QCoro::Task<Result<Json>> kullaniciGetir(qint64 id, bool sessiz)
{
    // Not a coroutine itself: it returns the task of command, which holds its own copies of the
    // request and message.
    Request req = get(QStringLiteral("/api/Kullanici/KullaniciGetir"), {{QStringLiteral("id"), num(id)}});
    req.quietTransportFailure = sessiz;
    return command(std::move(req), QStringLiteral("Kullanıcı bilgileri alınamadı."));
}

QCoro::Task<Result<HesapSilSonucu>> hesabiSil(qint64 id)
{
    Request req = get(QStringLiteral("/api/Kullanici/HesabiSil"), {{QStringLiteral("id"), num(id)}});
    // A status other than 200 fails here with kGirisFail, before any statusCode is looked at.
    Result<Json> r = co_await command(std::move(req), kGirisFail);
    if (!r) co_return r.failure();
    const auto code = statusCodeOf(*r);
    // Any statusCode other than 200 or 100, a missing one included, reads as Belirsiz rather than
    // failing.
    co_return code == 200 ? HesapSilSonucu::Silindi
            : code == 100 ? HesapSilSonucu::Reddedildi
                          : HesapSilSonucu::Belirsiz;
}

QCoro::Task<MaybeResult<Json>> mailKontrol(QString mail)
{
    Request req = get(QStringLiteral("/api/Kullanici/MailKontrol"), {{QStringLiteral("mail"), mail}});
    // Unlike command, a reply with another status gives an empty optional and is not logged.
    const Result<Reply> r = co_await exchange(std::move(req));
    if (!r) co_return r.failure();
    if (r->status != 200) co_return std::optional<Json>();
    Result<Json> j = parseObject(*r);
    if (!j) co_return j.failure();
    const auto code = statusCodeOf(*j);
    if (code == 200 || code == 100) co_return std::optional<Json>(std::move(*j));
    // Only replies with another statusCode are logged, masked; the 200 and 100 replies above are
    // not.
    Logger()(QStringLiteral("API Yanıtı: ") + replyText(*j));
    co_return std::optional<Json>();
}

QCoro::Task<Result<int>> kullaniciKaydet(Kullanicilar user)
{
    // The user's password is the request's secret.
    return loggedSave(post(QStringLiteral("/api/Kullanici/KullaniciEkle"), user.toJson(), {}, {user.sifre}));
}

QCoro::Task<Result<Json>> kodEkle(QString mail, QString kod)
{
    Json body = Json::object();
    // d_mail is also masked by key name when the reply or body is logged.
    body["d_id"] = 0;
    body["d_tarih"] = "string";  // the server expects this literal, not a date
    body["d_mail"] = toStd(mail);
    body["d_kod"] = toStd(kod);
    return command(post(QStringLiteral("/api/Dogrula/KodEkle"), std::move(body), {}, {kod}),
                   QStringLiteral("Kod ekleme başarısız oldu."));
}

QCoro::Task<MaybeResult<Json>> mailDogrula(QString mail, QString kod)
{
    Request req = get(QStringLiteral("/api/Dogrula/MailDogrula"),
                      {{QStringLiteral("mail"), mail}, {QStringLiteral("kod"), kod}}, {kod});
    // The failure text is passed to the server call as it stands.
    const QString failure = QStringLiteral("Doğrulama işlemi başarısız2.");
    co_return refusable(co_await command(std::move(req), failure));
}

// ---- groups --------------------------------------------------------------------------

QCoro::Task<std::optional<QList<Kategori>>> kategoriGetir(qint64 kullaniciId)
{
    Logger log;
    Request req = get(QStringLiteral("/api/Kategori/KategoriListe"), {{QStringLiteral("kullaniciId"), num(kullaniciId)}});
    const Result<Reply> r = co_await exchange(std::move(req));
    // A bad status gives nullopt after one line; a missing reply goes through the lambda and its
    // failure is logged below.
    if (r && r->status != 200) {
        log(QStringLiteral("Kategori getirme başarısız: ") + num(r->status));
        co_return std::nullopt;
    }
    Result<QList<Kategori>> list = [&]() -> Result<QList<Kategori>> {
        if (!r) return r.failure();
        Result<Json> j = parseObject(*r);
        if (!j) return j.failure();
        log(QStringLiteral("API Yanıtı: ") + replyText(*j));
        // A reply without kategoriList gives an empty list, which the caller can tell apart from
        // the nullopt of a failure.
        return readList<Kategori>(*j, "kategoriList", true);
    }();
    if (!list) {
        log(QStringLiteral("Kategori getirirken bir hata oluştu: ") + list.error());
        co_return std::nullopt;
    }
    co_return std::move(*list);
}

QCoro::Task<Result<int>> kategoriKaydet(Kategori kategori)
{
    return loggedSave(post(QStringLiteral("/api/Kategori/KategoriEkle"), kategori.toJson()));
}

QCoro::Task<Status> kategoriSil(qint64 katId)
{
    Logger log;
    Request req = get(QStringLiteral("/api/Kategori/KategoriSil"), {{QStringLiteral("katId"), num(katId)}});
    const Result<Reply> r = co_await exchange(std::move(req));
    if (!r) co_return r.failure();
    if (r->status == 200) {
        // Logged unmasked, whatever the status.
        log(QStringLiteral("Web Servis Yanıtı: ") + r->body);
        co_return Unit{};
    }
    log(QStringLiteral("Web Servis Bağlantısı başarısız: ") + r->body);
    // The failure carries no HTTP status and no retry wait, unlike the httpFailure replies.
    co_return Failure{QStringLiteral("Kategori silinemedi")};
}

// ---- products ------------------------------------------------------------------------

QCoro::Task<Result<QList<Urunler>>> urunGetir(qint64 kullaniciId, UrunListeSecenek secenek)
{
    // Held for this read: a logout meanwhile cannot pull the copy from under a 304.
    const std::shared_ptr<const UrunListeKopyasi> kopya = urunKopyalari().value(kullaniciId);
    Request req = get(QStringLiteral("/api/Urun/UrunlerListe"), {{QStringLiteral("kullaniciId"), num(kullaniciId)}});
    // With no copy held the request carries no If-None-Match, so the server sends the whole list.
    if (kopya) req.ifNoneMatch = kopya->etag;
    // The reader below works from the reply's raw bytes and utf8 flag, and from body only as a
    // fallback.
    req.textBody = false;
    const Result<Reply> r = co_await exchange(std::move(req));
    if (!r) co_return r.failure();
    // A 304 without a held copy is not taken as success: it falls to the branch below, fails, and
    // drops the entry.
    if (r->status == 304 && kopya) co_return kopya->urunler;
    if (r->status != 200) {
        // Nothing confirmed the copy: it is not handed out again without a new read.
        urunKopyalari().remove(kullaniciId);
        co_return httpFailure(secenek.failurePrefix + num(r->status), *r);
    }
    // Read on a worker thread: a large catalogue must not stop the screen meanwhile.
    // Products marked deleted are left out before reading.
    auto oku = [raw = r->raw, utf8 = r->utf8, text = r->body]() {
        // Bytes that are not valid UTF-8 fail the direct read; the text decoded with
        // replacement characters then reads as it always did.
        UrunListesiOkumasi o = utf8 ? urunListesiOku(std::string_view(raw.constData(), size_t(raw.size())), true)
                                    : UrunListesiOkumasi{};
        // A reply not marked UTF-8 is read only as decoded text; a UTF-8 reply is read again from
        // text only when its bytes were not JSON.
        if (!utf8 || o.sonuc == UrunListesiOkumasi::Sonuc::JsonDegil) {
            const std::string decoded = (utf8 ? QString::fromUtf8(raw) : text).toStdString();
            o = urunListesiOku(decoded, true);
        }
        return o;
    };
    // The coroutine is suspended until the worker's reading is ready.
    const UrunListesiOkumasi okunan = co_await QtConcurrent::run(oku);
    const bool listeVar = okunan.listeAnahtariVar;
    Result<QList<Urunler>> list = [&]() -> Result<QList<Urunler>> {
        using S = UrunListesiOkumasi::Sonuc;
        switch (okunan.sonuc) {
        case S::Tamam: return okunan.urunler;
        case S::JsonDegil: return readFailure("JSON değil");
        case S::NesneDegil: return readFailure("nesne değil");
        case S::ListeYok:
            // Only here does the option decide between an empty list and a failure; a urunList of
            // another type always fails.
            if (secenek.missingListIsEmpty) return QList<Urunler>{};
            return readFailure("urunList");
        case S::ListeDegil: return readFailure("urunList");
        case S::ElemanHatasi: return readFailure(okunan.hata.c_str());
        }
        // Reached only for a result outside the listed cases.
        return readFailure("urunList");
    }();
    // Only a list that was really there is kept: a reply without one reads differently
    // for the spreadsheet screen and the others.
    if (list && !r->etag.isEmpty() && listeVar && !sessionToken().isEmpty())
        urunKopyalari().insert(kullaniciId, std::make_shared<const UrunListeKopyasi>(UrunListeKopyasi{r->etag, *list}));
    else
        urunKopyalari().remove(kullaniciId);
    co_return list;
}

namespace {

// The change reply apart from its product list: parsed with that member left out, so a
// whole catalogue is read once, by the product list reader.
Result<UrunDegisiklikleri> degisiklikleriOku(std::string_view utf8)
{
    const Json::parser_callback_t urunListesiz = [](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 1 with a key event means a key of the top-level object: returning false for
        // "urunList" leaves that member out of j.
        return !(depth == 1 && event == Json::parse_event_t::key && parsed == "urunList");
    };
    const Json j = Json::parse(utf8.begin(), utf8.end(), urunListesiz, false);
    if (j.is_discarded()) return readFailure("JSON değil");
    if (!j.is_object()) return readFailure("nesne değil");
    UrunDegisiklikleri d;
    try {
        auto no = j.find("degisiklikNo");
        // degisiklikNo and veritabaniKimligi are required; either missing or of another type fails
        // the whole reply, named by its key.
        if (no == j.end() || !no->is_number_integer()) throw ReadError("degisiklikNo");
        d.degisiklikNo = no->get<qint64>();
        auto kimlik = j.find("veritabaniKimligi");
        if (kimlik == j.end() || !kimlik->is_string()) throw ReadError("veritabaniKimligi");
        d.veritabaniKimligi = fromStd(kimlik->get<std::string>());
        auto sifirla = j.find("sifirla");
        // Only a real boolean true resets: a missing key, "true" as a string or 1 all read as
        // false.
        d.sifirla = sifirla != j.end() && sifirla->is_boolean() && sifirla->get<bool>();
        auto idler = [&](const char* key) {
            QList<qint64> out;
            auto it = j.find(key);
            // A missing or null id list is empty; any other type, or an element that is not an
            // integer, fails naming that key.
            if (it == j.end() || it->is_null()) return out;
            if (!it->is_array()) throw ReadError(key);
            for (const Json& e : *it) {
                if (!e.is_number_integer()) throw ReadError(key);
                out.append(e.get<qint64>());
            }
            return out;
        };
        d.silinenUrunler = idler("silinenUrunler");
        d.silinenKategoriler = idler("silinenKategoriler");
    } catch (const ReadError& e) {
        return readFailure(e.what());
    }
    // Missing groups read as an empty list, as in kategoriGetir.
    Result<QList<Kategori>> gruplar = readList<Kategori>(j, "kategoriList", true);
    if (!gruplar) return gruplar.failure();
    d.kategoriler = std::move(*gruplar);
    // The same bytes are read a second time, now for urunList alone; a missing list (ListeYok) is
    // accepted and leaves d.urunler empty.
    UrunListesiOkumasi urunler = urunListesiOku(utf8, true);
    using S = UrunListesiOkumasi::Sonuc;
    if (urunler.sonuc == S::ElemanHatasi) return readFailure(urunler.hata.c_str());
    if (urunler.sonuc == S::ListeDegil) return readFailure("urunList");
    if (urunler.sonuc != S::Tamam && urunler.sonuc != S::ListeYok) return readFailure("urunList");
    d.urunler = std::move(urunler.urunler);
    return d;
}

} // namespace

QCoro::Task<Result<UrunDegisiklikleri>> urunDegisiklikleri(qint64 kullaniciId, qint64 sonra, QString kimlik)
{
    Logger log;
    Query query{{QStringLiteral("kullaniciId"), num(kullaniciId)}, {QStringLiteral("sonra"), num(sonra)}};
    // The database identity is sent only once one is known; an empty one leaves the parameter out.
    if (!kimlik.isEmpty()) query.append({QStringLiteral("kimlik"), kimlik});
    Request req = get(QStringLiteral("/api/Urun/UrunDegisiklikleri"), std::move(query));
    req.textBody = false;
    const Result<Reply> r = co_await exchange(std::move(req));
    if (!r) {
        log(QStringLiteral("Hata: ") + r.error());
        co_return r.failure();
    }
    if (r->status != 200) {
        log(QStringLiteral("Ürün değişiklikleri getirilemedi: ") + num(r->status));
        co_return httpFailure(QStringLiteral("Ürün değişiklikleri getirilemedi: ") + num(r->status), *r);
    }
    // A whole catalogue may come (a reset): read on a worker thread.
    auto oku = [raw = r->raw, utf8 = r->utf8, text = r->body]() -> Result<UrunDegisiklikleri> {
        if (utf8) {
            Result<UrunDegisiklikleri> d = degisiklikleriOku(std::string_view(raw.constData(), size_t(raw.size())));
            // Unlike urunGetir, any failure of the direct read is retried on decoded text, not
            // only text that is not JSON: a missing degisiklikNo is read twice and fails the
            // second time with the same message.
            if (d) return d;
        }
        const std::string decoded = (utf8 ? QString::fromUtf8(raw) : text).toStdString();
        return degisiklikleriOku(decoded);
    };
    Result<UrunDegisiklikleri> d = co_await QtConcurrent::run(oku);
    if (!d) {
        log(QStringLiteral("Hata: ") + d.error());
        co_return d;
    }
    // The two-string arg fills %1 and %2 and each later arg the lowest marker left, e.g. "no 42
    // (tamamı), 1200 ürün, 15 grup, 0 silinen ürün, 0 silinen grup".
    log(QStringLiteral("Ürün değişiklikleri: no %1%2, %3 ürün, %4 grup, %5 silinen ürün, %6 silinen grup")
            .arg(num(d->degisiklikNo), d->sifirla ? QStringLiteral(" (tamamı)") : QString())
            .arg(d->urunler.size())
            .arg(d->kategoriler.size())
            .arg(d->silinenUrunler.size())
            .arg(d->silinenKategoriler.size()));
    co_return d;
}

QCoro::Task<Result<QList<Urunler>>> siparisListesi(qint64 kullaniciId, qint64 miktar)
{
    Logger log;
    Request req = get(QStringLiteral("/api/Urun/SiparisListesi"),
                      {{QStringLiteral("kullaniciId"), num(kullaniciId)}, {QStringLiteral("miktar"), num(miktar)}});
    const Result<Reply> r = co_await exchange(std::move(req));
    if (!r) co_return r.failure();
    // The body is logged unmasked before the status is checked.
    log(r->body);
    if (r->status != 200) {
        log(num(r->status));
        co_return httpFailure(QStringLiteral("Ürünler listesi getirilemedi: ") + num(r->status), *r);
    }
    Result<Json> j = parseObject(*r);
    if (!j) co_return j.failure();
    // urunList is required here: a reply without it fails instead of reading as empty.
    co_return readList<Urunler>(*j, "urunList", false);
}

QCoro::Task<std::optional<Json>> urunGetirBarkodaGore(qint64 kullaniciId, QString barkod)
{
    // The barcode is the last query value, so an empty barcode gives nullopt in quietLookup
    // without any request.
    return quietLookup(get(QStringLiteral("/api/Urun/UrunGetirBarkodaGore"),
                           {{QStringLiteral("kullaniciId"), num(kullaniciId)}, {QStringLiteral("barkod"), barkod}}));
}

QCoro::Task<std::optional<Json>> urunGetirUrunKodunaGore(qint64 kullaniciId, QString urunKodu)
{
    // The product code is likewise last, so an empty one sends nothing.
    return quietLookup(get(QStringLiteral("/api/Urun/UrunGetirUrunKodunaGore"),
                           {{QStringLiteral("kullaniciId"), num(kullaniciId)}, {QStringLiteral("urunkodu"), urunKodu}}));
}

QCoro::Task<Result<Json>> urunSil(qint64 urunId)
{
    return command(get(QStringLiteral("/api/Urun/UrunSil"),
                       {{QStringLiteral("sil_degeri"), QStringLiteral("1")}, {QStringLiteral("urunId"), num(urunId)}}),
                   kUrunSilFail);
}

QCoro::Task<Result<Json>> urunListesiSil(qint64 kullaniciId)
{
    return command(get(QStringLiteral("/api/Urun/HepsiniSil"), {{QStringLiteral("kullaniciId"), num(kullaniciId)}}),
                   kUrunSilFail);
}

// ---- shared writes -------------------------------------------------------------------

Json hareketNesnesi(const HareketGirdisi& in, HareketKaynagi kaynak)
{
    // Every source but the quick sale and the count result is an entry; a count result keeps the
    // caller's own type.
    QString tip = hareket_tip::giris;
    QString aciklama;
    bool isoForm = false;
    switch (kaynak) {
    case HareketKaynagi::HizliSatis: tip = hareket_tip::cikis; aciklama = QStringLiteral("Hızlı satış"); break;
    case HareketKaynagi::VuraGiris: aciklama = QStringLiteral("Vura giriş"); break;
    case HareketKaynagi::UrunKayit: aciklama = QStringLiteral("Ürün kayıt"); break;
    case HareketKaynagi::ExcellGiris: aciklama = QStringLiteral("Excell giriş"); isoForm = true; break;
    case HareketKaynagi::SayimSonucu: tip = in.tip; aciklama = QStringLiteral("Sayım sonucu"); break;
    }
    // A date given by the caller wins; otherwise only the spreadsheet entry (ExcellGiris) gets the
    // ISO form and the others the plain form.
    const QString tarih = !in.tarih.isEmpty() ? in.tarih : isoForm ? fmt::isoNow() : fmt::plainNow();

    Json j = Json::object();
    // A new movement: the id is 0 and it is never marked cancelled.
    j["h_id"] = 0;
    j["h_tarih"] = toStd(tarih);
    j["h_urun"] = in.urunId;
    j["urun_adi"] = toStd(in.urunAdi);
    j["h_miktar"] = in.miktar;
    j["h_kdv"] = in.kdv;
    j["h_kdv_tutar"] = in.kdvTutar;
    j["h_satis"] = in.satis;
    j["h_tutar"] = in.tutar;
    j["h_tip"] = toStd(tip);
    // Only the quick sale names a currency; the others leave the key out entirely.
    if (kaynak == HareketKaynagi::HizliSatis) j["h_doviz"] = toStd(in.doviz);
    j["h_iptal"] = 0;
    j["h_kullanici"] = in.kullaniciId;
    j["h_aciklama"] = toStd(aciklama);
    return j;
}

QCoro::Task<Status> hareketKaydet(HareketGirdisi in, HareketKaynagi kaynak)
{
    Request req = post(QStringLiteral("/api/Hareket/HareketEkle"), hareketNesnesi(in, kaynak));
    Result<Json> r = co_await command(std::move(req), kHareketFail);
    if (!r) co_return r.failure();
    co_return Unit{};
}

QCoro::Task<Result<Json>> urunGuncelle(UrunGuncelleGirdisi in, GuncelleyenEkran ekran)
{
    // The two entry screens report a customer-update failure; every other screen a product-update
    // failure.
    const QString failure = (ekran == GuncelleyenEkran::VuraGiris || ekran == GuncelleyenEkran::ExcellGiris)
                                ? kMusteriGuncelleFail
                                : kUrunGuncelleFail;
    double amounts[4] = {};
    const QString* texts[4] = {&in.miktarText, &in.maliyetText, &in.satisText, &in.kampanyaliFiyatText};
    // The four amounts are read in order and the first one that does not read ends the call before
    // anything is sent; if the cost text fails, the quantity already read is discarded.
    for (int i = 0; i < 4; ++i) {
        const auto d = fmt::parseDecimal(*texts[i]);
        if (!d) {
            const QString msg = QStringLiteral("Geçersiz sayı: ") + *texts[i];
            Logger()(QStringLiteral("Hata: ") + msg);
            co_return Failure{msg};
        }
        amounts[i] = *d;
    }

    Json j = Json::object();
    // Only the product editor sends its product id in the body; the others send 0, while the
    // urunId query value below is sent for every screen.
    j["u_id"] = ekran == GuncelleyenEkran::UrunEditoru ? in.urunId : qint64(0);
    j["u_tarih"] = toStd(fmt::isoNow());
    j["u_adi"] = toStd(in.adi);
    j["u_barkod"] = toStd(in.barkod);
    j["u_kodu"] = toStd(in.kodu);
    j["u_miktar"] = amounts[0];
    j["u_birim"] = toStd(in.birim);
    j["u_kdv"] = in.kdv;
    j["u_maliyet"] = amounts[1];
    j["u_satis"] = amounts[2];
    j["u_kampanyali_fiyat"] = amounts[3];
    j["u_kategori"] = in.kategori;
    j["u_aciklama"] = toStd(in.aciklama);
    j["u_kullanici"] = in.kullaniciId;
    j["u_iptal"] = 0;
    j["u_doviz"] = toStd(in.doviz);
    Request req = post(QStringLiteral("/api/Urun/UrunGuncelle"), std::move(j), {{QStringLiteral("urunId"), num(in.urunId)}});
    co_return co_await command(std::move(req), failure);
}

QCoro::Task<MaybeResult<qint64>> urunEkle(Urunler urun, QString anahtar)
{
    // The date, the normal price (taken from the sale price) and the cancelled flag are set here,
    // overriding whatever the caller put in them.
    urun.u_tarih = fmt::isoNow();
    urun.u_normal_fiyat = urun.u_satis;
    urun.u_iptal = 0;
    Logger log;
    Request req = post(QStringLiteral("/api/Urun/UrunEkle"), urun.toJson());
    // The header is sent only with a non-empty key.
    if (!anahtar.isEmpty()) req.headers.append({QByteArrayLiteral("Idempotency-Key"), anahtar.toLatin1()});
    const Result<Reply> r = co_await exchange(std::move(req));
    if (!r) co_return r.failure();
    // A status other than 200 gives an empty optional, not a failure; only a missing reply or an
    // unreadable body fails, so the caller can tell a refused save from one that got no answer.
    if (r->status != 200) {
        log(QStringLiteral("Kayıt başarısız: ") + num(r->status));
        co_return std::optional<qint64>();
    }
    Result<Json> j = parseObject(*r);
    if (!j) co_return j.failure();
    qint64 id = 0;
    try {
        // sonUrunId must read as an integer; otherwise the failure names what the reader reported.
        id = jsonread::integer(*j, "sonUrunId");
    } catch (const ReadError& e) {
        co_return readFailure(e.what());
    }
    log(num(id));
    log(QStringLiteral("Kayıt başarılı: ") + r->body);
    co_return std::optional<qint64>(id);
}

QCoro::Task<Result<Json>> urunAdetGuncelle(qint64 urunId, double miktar)
{
    // NaN and infinities are refused before any text is made of them for the query.
    if (!std::isfinite(miktar)) {
        const QString msg = QStringLiteral("Geçersiz sayı değeri: gönderilemedi.");
        Logger()(QStringLiteral("Hata: ") + msg);
        co_return Failure{msg};
    }
    Request req = get(QStringLiteral("/api/Urun/UrunAdetGuncelle"),
                      {{QStringLiteral("id"), num(urunId)}, {QStringLiteral("miktar"), fmt::doubleText(miktar)}});
    co_return co_await command(std::move(req), kUrunGuncelleFail);
}

// ---- movements and counts ------------------------------------------------------------

QCoro::Task<Result<QList<Hareketler>>> ikiTarihArasiHareketler(qint64 kullaniciId, QString ilkTarih, QString sonTarih)
{
    Request req = get(QStringLiteral("/api/Hareket/IkiTarihArasiHareketlerList"),
                      {{QStringLiteral("kullaniciId"), num(kullaniciId)},
                       {QStringLiteral("ilktarih"), ilkTarih},
                       {QStringLiteral("sontarih"), sonTarih}});
    const Result<Reply> r = co_await exchange(std::move(req));
    if (!r) co_return r.failure();
    if (r->status != 200) co_return httpFailure(QStringLiteral("Hareket listesi getirilemedi: ") + num(r->status), *r);
    Result<Json> j = parseObject(*r);
    if (!j) co_return j.failure();
    Logger()(QStringLiteral("API Yanıtı: ") + replyText(*j));
    // A reply without hareketList reads as no movements.
    co_return readList<Hareketler>(*j, "hareketList", true);
}

QCoro::Task<Result<bool>> satisIptal(Sayilar sayilar, QString anahtar)
{
    Logger log;
    Request req = post(QStringLiteral("/api/Hareket/SatisIptal"), sayilar.toJson());
    if (!anahtar.isEmpty()) req.headers.append({QByteArrayLiteral("Idempotency-Key"), anahtar.toLatin1()});
    Result<Json> r = co_await command(std::move(req), kHareketFail);
    if (!r) co_return r.failure();
    auto it = r->find("statusCode");
    // The statusCode as logged, or "null" when the key is absent.
    const QString code = it == r->end() ? QStringLiteral("null") : jsonText(*it);
    // Only an integer 200 counts as cancelled; any other statusCode is a completed request that
    // returns false, not a failure.
    if (statusCodeOf(*r) == 200) {
        log(QStringLiteral("SATIŞ İPTALİ BAŞARILI ") + code);
        co_return true;
    }
    log(QStringLiteral("SATIŞ İPTALİ BAŞARISIZ ") + code);
    co_return false;
}

QCoro::Task<Result<int>> sayimKaydet(Sayimlar sayim)
{
    return loggedSave(post(QStringLiteral("/api/Sayim/SayimEkle"), sayim.toJson()));
}

QCoro::Task<Result<QList<Sayimlar>>> sayimGetir(qint64 kullaniciId, QString tarih)
{
    Request req = get(QStringLiteral("/api/Sayim/SayimListe"),
                      {{QStringLiteral("kullaniciId"), num(kullaniciId)}, {QStringLiteral("tarih"), tarih}});
    const Result<Reply> r = co_await exchange(std::move(req));
    if (!r) co_return r.failure();
    if (r->status != 200) co_return httpFailure(QStringLiteral("Müşteri listesi getirilemedi: ") + num(r->status), *r);
    // The body is logged unmasked, once the status is 200.
    Logger()(r->body);
    Result<Json> j = parseObject(*r);
    if (!j) co_return j.failure();
    // sayimList is required: a reply without it fails.
    co_return readList<Sayimlar>(*j, "sayimList", false);
}

} // namespace vura::api
