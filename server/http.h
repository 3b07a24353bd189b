#pragma once
// HTTP layer: routing, authentication, error replies and the small parsers that every
// handler shares.
#include "json_util.h"

#include <httplib.h>

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vura::server {

// Thrown by handlers and helpers; becomes {"error": message} with the status.
struct HttpError {
    int status;
    std::string message;
};
[[noreturn]] void fail(int status, std::string message);

struct Ctx {
    const httplib::Request& req;
    httplib::Response& res;
    qint64 user = 0;  // the token's user; 0 on public endpoints
};

using Handler = std::function<void(Ctx&)>;
struct Route {
    const char* method;  // "GET" or "POST"
    const char* path;
    bool needsAuth;
    Handler handler;
};

// ---- request parsing -----------------------------------------------------------------
qint64 queryInt(const Ctx& c, const char* key);       // 400 unless a plain decimal integer
double queryNumber(const Ctx& c, const char* key);    // 400 unless a finite decimal number
QString queryText(const Ctx& c, const char* key);     // 400 when missing
Json bodyObject(const Ctx& c);                        // 400 unless a JSON object
// Runs a record reader, turning its reading failure into 400.
template <typename F>
auto readRecord(F&& reader) -> decltype(reader())
{
    try {
        return reader();
    } catch (const vura::ReadError& e) {
        fail(400, std::string("invalid field ") + e.what());
    } catch (const Json::exception&) {
        fail(400, "invalid body");
    }
}
void requireFinite(double v, const char* key);

// ---- ownership -----------------------------------------------------------------------
// 403 unless the named user is the caller.
void requireSelf(const Ctx& c, qint64 userId);
// 403 unless the product / group exists and is the caller's.
void requireOwnProduct(const Ctx& c, qint64 urunId);
void requireOwnGroup(const Ctx& c, qint64 katId);
// A product's group: 0, a deleted group, or one of the caller's.
void requireUsableGroup(const Ctx& c, qint64 katId);

// ---- replies -------------------------------------------------------------------------
void replyJson(Ctx& c, const Json& body, int httpStatus = 200);
void replyStatus(Ctx& c, int statusCode);  // {"statusCode": N}
// {"statusCode": 200, key: value}: a lookup or an insert that answers one value.
void replyOk(Ctx& c, const char* key, Json value);

// ---- server --------------------------------------------------------------------------
struct HttpOptions {
    int threads = 48;
    size_t maxBody = 1 << 20;
    bool verbose = false;
};
void installRoutes(httplib::Server& server, const std::vector<Route>& routes, const HttpOptions& options);

} // namespace vura::server
