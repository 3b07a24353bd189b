/*
 * Turns an HTTP request into a handler call, and the handler's result or exception into a JSON
 * reply. Router groups routes by path. match picks the route for a method with its body limit, or
 * answers 404/405. execute names the user (from the request in plain mode, otherwise a known user
 * or a bearer session), runs the handler, reruns it once after a lost database connection if
 * nothing was written, and maps exceptions to error bodies. Handlers use the helpers below to read
 * parameters and bodies, check ownership and reply; fail throws the HttpError that execute
 * catches.
 */
#include "http.h"

#include "log.h"
#include "repo.h"
#include "security.h"
#include "storage.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cmath>

namespace vura::server {
namespace {

// Limits of a request body's shape, checked in one linear pass before the real parse:
// ordered objects insert in linear time per key, so a body of many thousand keys would
// cost seconds. Records have a few dozen keys at most.
constexpr size_t kMaxKeysPerObject = 256;
constexpr size_t kMaxValues = 8192;
constexpr size_t kMaxDepth = 32;

// A SAX handler for Json::sax_parse that builds nothing. Any callback returning false stops the
// parse, and tooBig tells a size refusal apart from a syntax error.
struct ShapeCheck {
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    std::vector<size_t> keys;  // per open container; SIZE_MAX marks an array
    size_t values = 0;
    bool tooBig = false;

    bool value()
    {
        // Every scalar and every container start counts once; keys do not. For example,
        // {"a":[1,2]} is four values.
        if (++values > kMaxValues) return refuse();
        return true;
    }
    bool refuse()
    {
        tooBig = true;
        return false;
    }
    bool null() { return value(); }
    bool boolean(bool) { return value(); }
    bool number_integer(number_integer_t) { return value(); }
    bool number_unsigned(number_unsigned_t) { return value(); }
    bool number_float(number_float_t, const string_t&) { return value(); }
    bool string(string_t&) { return value(); }
    bool binary(binary_t&) { return value(); }
    bool start_object(std::size_t)
    {
        // keys.size() is the current nesting depth, so the 33rd nested container is refused.
        if (keys.size() >= kMaxDepth) return refuse();
        keys.push_back(0);
        return value();
    }
    bool key(string_t&)
    {
        // Only objects receive keys, so the counter raised here always belongs to an object; its
        // 257th key is refused.
        if (++keys.back() > kMaxKeysPerObject) return refuse();
        return true;
    }
    bool end_object()
    {
        keys.pop_back();
        return true;
    }
    bool start_array(std::size_t)
    {
        if (keys.size() >= kMaxDepth) return refuse();
        keys.push_back(SIZE_MAX);
        return value();
    }
    bool end_array()
    {
        keys.pop_back();
        return true;
    }
    // A syntax error stops the parse without setting tooBig, so bodyObject answers 400 rather than
    // 413.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

// Absent and repeated keys both give the "missing" message. The returned reference points to a
// per-thread string that the next call on this thread overwrites, so a caller must finish with one
// value before reading another.
const std::string& param(const Ctx& c, const char* key)
{
    // Two values for one key are ambiguous; refuse rather than guess.
    if (c.req.get_param_value_count(key) != 1) fail(400, std::string("query parameter ") + key + " missing");
    static thread_local std::string value;
    value = c.req.get_param_value(key);
    return value;
}

std::string bearerToken(const httplib::Headers& headers)
{
    const auto it = headers.find("Authorization");
    if (it == headers.end()) return {};
    const std::string& h = it->second;
    static const std::string prefix = "Bearer ";
    // The prefix is case-sensitive and a token must follow it. "Bearer " alone or "bearer x" gives
    // an empty string, which sessionUser treats as no session.
    if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return {};
    return h.substr(prefix.size());
}

// Headers of our extensions: a plain server has never heard of them.
const char* const kExtensionHeaders[] = {"If-Match", "If-None-Match", "Idempotency-Key", "Authorization"};

// Like queryInt, but answers nullopt instead of failing, so plainUser can try one key after
// another. "12" gives 12, while "12a", "" or " 12" give nullopt.
std::optional<qint64> queryId(const httplib::Request& req, const char* key)
{
    if (req.get_param_value_count(key) != 1) return std::nullopt;
    const std::string v = req.get_param_value(key);
    qint64 out = 0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size()) return std::nullopt;
    return out;
}

// Without tokens the request itself names its user, as the published requests do: the
// user id in the query or the record, or the owner of the product or group it names.
// 0 when it names none; the handler's ownership checks then refuse it.
qint64 plainUser(const httplib::Request& req)
{
    const std::string& path = req.path;
    // kullaniciId in the query wins over every other source.
    if (auto id = queryId(req, "kullaniciId")) return *id;
    if (path == "/api/Kullanici/KullaniciGetir" || path == "/api/Kullanici/HesabiSil")
        return queryId(req, "id").value_or(0);
    if (path == "/api/Urun/UrunAdetGuncelle") {
        if (auto id = queryId(req, "id")) return repo::productOwner(*id).value_or(0);
        return 0;
    }
    if (auto id = queryId(req, "urunId")) return repo::productOwner(*id).value_or(0);
    if (auto id = queryId(req, "katId")) return repo::groupOwner(*id).value_or(0);
    // Only POST bodies are looked into; a body that does not parse, or is not an object, names
    // nobody.
    if (req.method != "POST") return 0;
    const Json body = Json::parse(req.body, nullptr, false);
    if (!body.is_object()) return 0;
    // The first of these keys, in this order, that holds an integer wins.
    for (const char* key : {"u_kullanici", "kat_kullanici", "h_kullanici", "s_kullanici"}) {
        auto it = body.find(key);
        if (it != body.end() && it->is_number_integer()) return it->get<qint64>();
    }
    // The cancellation names the product it gives back to.
    auto it = body.find("id");
    if (path == "/api/Hareket/SatisIptal" && it != body.end() && it->is_number_integer())
        return repo::productOwner(it->get<qint64>()).value_or(0);
    return 0;
}

} // namespace

// Exact matches only against the fixed list; a trailing slash or a different letter case is not
// published.
bool isPublishedPath(const std::string& path)
{
    static const char* const published[] = {
        "/api/Kullanici/GirisKontrol", "/api/Kullanici/KullaniciGetir", "/api/Kullanici/HesabiSil",
        "/api/Kullanici/MailKontrol", "/api/Kullanici/KullaniciEkle", "/api/Dogrula/KodEkle",
        "/api/Dogrula/MailDogrula", "/api/Kategori/KategoriListe", "/api/Kategori/KategoriEkle",
        "/api/Kategori/KategoriSil", "/api/Urun/UrunlerListe", "/api/Urun/SiparisListesi",
        "/api/Urun/UrunGetirBarkodaGore", "/api/Urun/UrunGetirUrunKodunaGore", "/api/Urun/UrunEkle",
        "/api/Urun/UrunGuncelle", "/api/Urun/UrunAdetGuncelle", "/api/Urun/UrunSil",
        "/api/Urun/HepsiniSil", "/api/Hareket/HareketEkle", "/api/Hareket/IkiTarihArasiHareketlerList",
        "/api/Hareket/SatisIptal", "/api/Sayim/SayimEkle", "/api/Sayim/SayimListe",
    };
    for (const char* p : published)
        if (path == p) return true;
    return false;
}

const char* const kJsonType = "application/json; charset=utf-8";

std::string errorBody(const std::string& message)
{
    Json j = Json::object();
    j["error"] = message;
    // The replace handler turns invalid UTF-8 in the message into replacement characters instead
    // of letting dump throw.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Never returns, so callers write fail where a return would otherwise be needed.
void fail(int status, std::string message) { throw HttpError{status, std::move(message)}; }

qint64 queryInt(const Ctx& c, const char* key)
{
    const std::string& v = param(c, key);
    qint64 out = 0;
    // from_chars rejects a leading plus and surrounding spaces. The end check refuses trailing
    // text, and an out-of-range value fails through ec, so "99999999999999999999" is a 400.
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size())
        fail(400, std::string("query parameter ") + key + " is not an integer");
    return out;
}

double queryNumber(const Ctx& c, const char* key)
{
    const std::string& v = param(c, key);
    double out = 0;
    // The fixed format reads no exponent, so "1e3" stops at "1" and fails the end check. The
    // isfinite test refuses any non-finite result.
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::fixed);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size() || !std::isfinite(out))
        fail(400, std::string("query parameter ") + key + " is not a number");
    return out;
}

QString queryText(const Ctx& c, const char* key) { return QString::fromStdString(param(c, key)); }

Json bodyObject(const Ctx& c)
{
    ShapeCheck shape;
    // The cheap first pass checks only the shape; only a body within the limits reaches the full
    // parse.
    if (!Json::sax_parse(c.req.body, &shape)) {
        if (shape.tooBig) fail(413, "request body too complex");
        fail(400, "malformed JSON");
    }
    Json j;
    try {
        j = Json::parse(c.req.body);
    } catch (const Json::exception&) {
        fail(400, "malformed JSON");
    }
    // Arrays and scalars are refused, so handlers can call find on the result directly.
    if (!j.is_object()) fail(400, "a JSON object is expected");
    return j;
}

QString queryDay(const Ctx& c, const char* key)
{
    // An empty result from repo::dayOf means the text could not be read as a date.
    const QString day = repo::dayOf(queryText(c, key));
    if (day.isEmpty()) fail(400, std::string("query parameter ") + key + " is not a date");
    return day;
}

void requireFinite(double v, const char* key)
{
    if (!std::isfinite(v)) fail(400, std::string("invalid field ") + key);
}

void requireSelf(const Ctx& c, qint64 userId)
{
    if (userId != c.user) fail(403, "not yours");
}

void requireOwnProduct(const Ctx& c, qint64 urunId)
{
    const auto owner = repo::productOwner(urunId);
    if (!owner || *owner != c.user) fail(403, "not yours");
}

void requireOwnGroup(const Ctx& c, qint64 katId)
{
    const auto owner = repo::groupOwner(katId);
    if (!owner || *owner != c.user) fail(403, "not yours");
}

void requireUsableGroup(const Ctx& c, qint64 katId)
{
    // 0 stands for no group and is always allowed. An unknown id is allowed too; only another
    // user's group is refused.
    if (katId == 0) return;
    // Group ids are never reused, so a deleted group's id names nobody else's group.
    const auto owner = repo::groupOwner(katId);
    if (owner && *owner != c.user) fail(403, "not yours");
}

void replyJson(Ctx& c, const Json& body, int httpStatus)
{
    c.res.status = httpStatus;
    c.res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), kJsonType);
}

// The statusCode field is the handler's own value, set independently of the HTTP status.
void replyStatus(Ctx& c, int statusCode)
{
    Json j = Json::object();
    j["statusCode"] = statusCode;
    replyJson(c, j);
}

void replyOk(Ctx& c, const char* key, Json value)
{
    Json j = Json::object();
    j["statusCode"] = 200;
    j[key] = std::move(value);
    replyJson(c, j);
}

Router::Router(const std::vector<Route>& routes, const HttpOptions& options)
    : routes_(routes), options_(options)
{
    // The plain mode answers anything else as an unknown path.
    if (options_.plainApi)
        std::erase_if(routes_, [](const Route& r) { return !isPublishedPath(r.path); });
    // paths_ keeps paths in order of first appearance, and each path's routes in list order. It
    // holds pointers into routes_, so routes_ must not change after this loop.
    for (const Route& r : routes_) {
        auto it = std::find_if(paths_.begin(), paths_.end(), [&](const auto& p) { return p.first == r.path; });
        if (it == paths_.end()) {
            paths_.emplace_back(r.path, PathEntry{});
            it = std::prev(paths_.end());
        }
        it->second.methods.push_back(&r);
    }
}

Router::Match Router::match(const std::string& method, const std::string& path) const
{
    Match m;
    auto it = std::find_if(paths_.begin(), paths_.end(), [&](const auto& p) { return p.first == path; });
    if (it == paths_.end()) {
        m.status = 404;
        return m;
    }
    for (const Route* r : it->second.methods) {
        if (method == r->method) {
            m.route = r;
            const bool post = method != "GET" && method != "HEAD";
            // A route's own limit is capped at 16 times maxPostBody: with maxPostBody 32768, a
            // route asking for 1048576 gets 524288. Without its own limit, methods other than GET
            // and HEAD get maxPostBody, and those two get 0.
            m.maxBody = r->maxBody ? std::min(r->maxBody, options_.maxPostBody * 16) : (post ? options_.maxPostBody : 0);
            return m;
        }
        // Methods seen before a miss build the Allow list for the 405, e.g. "GET, POST".
        m.allow += (m.allow.empty() ? "" : ", ") + std::string(r->method);
    }
    m.status = 405;
    return m;
}

std::optional<qint64> Router::sessionUser(const httplib::Headers& headers, bool cachedOnly)
{
    const std::string token = bearerToken(headers);
    if (token.empty()) return std::nullopt;
    return cachedOnly ? security::cachedSession(token) : security::resolveSession(token);
}

void Router::run(const Route& route, const httplib::Request& req, httplib::Response& res, SharedBody& shared,
                 std::optional<qint64> knownUser) const
{
    // Plain mode discards any user found earlier, so execute derives the user from the request
    // itself.
    execute(route, req, res, shared, options_.plainApi ? std::nullopt : knownUser);
}

bool Router::runQuick(const Route& route, const httplib::Request& req, httplib::Response& res,
                      SharedBody& shared, std::optional<qint64> knownUser) const
{
    // Returning false tells the caller to run the route the normal way. That happens for a route
    // that is not quick, in plain mode, with a Postgres store, or for an authenticated route whose
    // token has no cached session.
    if (!route.quick || options_.plainApi || storage::isPostgres()) return false;
    std::optional<qint64> user = knownUser;
    if (route.needsAuth && !user && !(user = sessionUser(req.headers, true))) return false;
    execute(route, req, res, shared, user);
    return true;
}

void Router::execute(const Route& route, const httplib::Request& request, httplib::Response& res, SharedBody& shared,
                     std::optional<qint64> knownUser) const
{
    // The plain mode's handlers never see our extension headers: as if they were not sent.
    std::optional<httplib::Request> stripped;
    // Only plain mode copies the request, so that headers can be erased from the copy.
    if (options_.plainApi) {
        stripped = request;
        for (const char* h : kExtensionHeaders) stripped->headers.erase(h);
    }
    const httplib::Request& req = stripped ? *stripped : request;
    Ctx c{req, res};
    c.plainApi = options_.plainApi;
    auto attempt = [&] {
        storage::beginRequest();
        // Plain mode takes the user from the request. Otherwise a user known from the caller is
        // used, and only routes needing auth resolve the bearer token, answering 401 without a
        // session.
        if (options_.plainApi) {
            c.user = plainUser(req);
        } else if (knownUser) {
            c.user = *knownUser;
        } else if (route.needsAuth) {
            const auto user = sessionUser(req.headers, false);
            if (!user) fail(401, "authorization required");
            c.user = *user;
        }
        route.handler(c);
    };
    try {
        try {
            attempt();
        } catch (const DbError& e) {
            // A database restart leaves this worker with a dead connection. Nothing was
            // written yet: reopen and run the request once more.
            if (!e.connectionLost || storage::writeStarted()) throw;
            storage::closeThisThread();
            // The reply, shared data and user are reset so the rerun starts the same way the first
            // attempt did.
            res = httplib::Response();
            c.shared = {};
            c.user = 0;
            attempt();
        }
    } catch (const HttpError& e) {
        res.status = e.status;
        res.set_content(errorBody(e.message), kJsonType);
        c.shared = {};
    } catch (const DbError& e) {
        vura::log::line(QStringLiteral("vura-server: database error on %1 %2: %3")
                            .arg(QString::fromStdString(req.method), QString::fromStdString(req.path),
                                 QString::fromStdString(e.what())));
        // A lost connection that could not be retried answers 503; any other database error
        // answers 500.
        res.status = e.connectionLost ? 503 : 500;
        res.set_content(errorBody("database error"), kJsonType);
        c.shared = {};
    } catch (const std::exception& e) {
        vura::log::line(QStringLiteral("vura-server: failure on %1 %2: %3")
                            .arg(QString::fromStdString(req.method), QString::fromStdString(req.path),
                                 QString::fromStdString(e.what())));
        res.status = 500;
        res.set_content(errorBody("internal error"), kJsonType);
        c.shared = {};
    }
    // Nor do its replies carry a version.
    if (options_.plainApi) res.headers.erase("ETag");
    shared = std::move(c.shared);
    if (options_.verbose || res.status >= 400)
        // Method and path only: queries carry passwords, codes and ids.
        vura::log::line(QStringLiteral("%1 %2 %3")
                            .arg(QString::fromStdString(req.method), QString::fromStdString(req.path))
                            .arg(res.status));
}

} // namespace vura::server
