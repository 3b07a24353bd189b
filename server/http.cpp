#include "http.h"

#include "log.h"
#include "repo.h"
#include "security.h"
#include "storage.h"

#include <charconv>
#include <cmath>
#include <map>

namespace vura::server {
namespace {

const char* const kJsonType = "application/json; charset=utf-8";

std::string errorBody(const std::string& message)
{
    Json j = Json::object();
    j["error"] = message;
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

const std::string& param(const Ctx& c, const char* key)
{
    // Two values for one key are ambiguous; refuse rather than guess.
    if (c.req.get_param_value_count(key) != 1) fail(400, std::string("query parameter ") + key + " missing");
    static thread_local std::string value;
    value = c.req.get_param_value(key);
    return value;
}

std::string bearerToken(const httplib::Request& req)
{
    const std::string h = req.get_header_value("Authorization");
    static const std::string prefix = "Bearer ";
    if (h.size() <= prefix.size() || h.compare(0, prefix.size(), prefix) != 0) return {};
    return h.substr(prefix.size());
}

void runRoute(const Route& route, const httplib::Request& req, httplib::Response& res)
{
    Ctx c{req, res};
    try {
        if (route.needsAuth) {
            const std::string token = bearerToken(req);
            const auto user = token.empty() ? std::nullopt : security::resolveSession(token);
            if (!user) fail(401, "authorization required");
            c.user = *user;
        }
        route.handler(c);
    } catch (const HttpError& e) {
        res.status = e.status;
        res.set_content(errorBody(e.message), kJsonType);
    } catch (const DbError& e) {
        vura::log::line(QStringLiteral("vura-server: database error on %1 %2: %3")
                            .arg(QString::fromStdString(req.method), QString::fromStdString(req.path),
                                 QString::fromStdString(e.what())));
        res.status = 500;
        res.set_content(errorBody("database error"), kJsonType);
    } catch (const std::exception& e) {
        vura::log::line(QStringLiteral("vura-server: failure on %1 %2: %3")
                            .arg(QString::fromStdString(req.method), QString::fromStdString(req.path),
                                 QString::fromStdString(e.what())));
        res.status = 500;
        res.set_content(errorBody("internal error"), kJsonType);
    }
}

} // namespace

void fail(int status, std::string message) { throw HttpError{status, std::move(message)}; }

qint64 queryInt(const Ctx& c, const char* key)
{
    const std::string& v = param(c, key);
    qint64 out = 0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size())
        fail(400, std::string("query parameter ") + key + " is not an integer");
    return out;
}

double queryNumber(const Ctx& c, const char* key)
{
    const std::string& v = param(c, key);
    double out = 0;
    const auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), out, std::chars_format::fixed);
    if (v.empty() || ec != std::errc() || p != v.data() + v.size() || !std::isfinite(out))
        fail(400, std::string("query parameter ") + key + " is not a number");
    return out;
}

QString queryText(const Ctx& c, const char* key) { return QString::fromStdString(param(c, key)); }

Json bodyObject(const Ctx& c)
{
    Json j;
    try {
        j = Json::parse(c.req.body);
    } catch (const Json::exception&) {
        fail(400, "malformed JSON");
    }
    if (!j.is_object()) fail(400, "a JSON object is expected");
    return j;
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

void installRoutes(httplib::Server& server, const std::vector<Route>& routes, const HttpOptions& options)
{
    // Every known path answers every method: the right one runs, the others get 405.
    std::map<std::string, std::map<std::string, const Route*>> byPath;
    for (const Route& r : routes) byPath[r.path][r.method] = &r;

    for (const auto& [path, methods] : byPath) {
        const std::string pattern = path;  // paths hold only letters and slashes
        auto dispatch = [methods = methods](const std::string& method) {
            return [methods, method](const httplib::Request& req, httplib::Response& res) {
                auto it = methods.find(method);
                if (it == methods.end()) {
                    res.status = 405;
                    std::string allowed;
                    for (const auto& m : methods) allowed += (allowed.empty() ? "" : ", ") + m.first;
                    res.set_header("Allow", allowed);
                    res.set_content(errorBody("method not allowed"), kJsonType);
                    return;
                }
                runRoute(*it->second, req, res);
            };
        };
        server.Get(pattern, dispatch("GET"));
        server.Post(pattern, dispatch("POST"));
        server.Put(pattern, dispatch("PUT"));
        server.Delete(pattern, dispatch("DELETE"));
        server.Patch(pattern, dispatch("PATCH"));
    }

    // Fills in a JSON body for statuses that httplib produces itself (404, 413, 400...).
    server.set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        std::string message = "request failed";
        switch (res.status) {
        case 404: message = "unknown path"; break;
        case 413: message = "request body too large"; break;
        case 400: message = "bad request"; break;
        case 405: message = "method not allowed"; break;
        case 414: message = "request line too long"; break;
        default: break;
        }
        res.set_content(errorBody(message), kJsonType);
        return httplib::Server::HandlerResponse::Handled;
    }));
    server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
        res.status = 500;
        res.set_content(errorBody("internal error"), kJsonType);
    });

    // Method and path only: queries carry passwords, codes and ids.
    const bool verbose = options.verbose;
    server.set_logger([verbose](const httplib::Request& req, const httplib::Response& res) {
        if (!verbose && res.status < 400) return;
        vura::log::line(QStringLiteral("%1 %2 %3")
                            .arg(QString::fromStdString(req.method), QString::fromStdString(req.path))
                            .arg(res.status));
    });

    // Headers and body go out in separate writes; without this, Nagle and the peer's
    // delayed ACK add tens of milliseconds to every small reply.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(10000);
    server.set_keep_alive_timeout(10);
    server.set_read_timeout(15, 0);
    server.set_write_timeout(30, 0);
    server.set_payload_max_length(options.maxBody);
    const int threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
}

} // namespace vura::server
