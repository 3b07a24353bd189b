#pragma once
// HTTP layer: routing, authentication, error replies and the small parsers that every
// handler shares. Handlers see cpp-httplib's request and response types; the network
// side (net_server.cpp) fills and reads them.
#include "json_util.h"

#include <httplib.h>

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vura::server {

// Thrown by handlers and helpers; becomes {"error": message} with the status.
struct HttpError {
    int status;
    std::string message;
};
[[noreturn]] void fail(int status, std::string message);

// A reply body kept between requests (an encoded list), sent without copying. The gzip
// form, when present, goes to clients that accept it.
struct SharedBody {
    std::shared_ptr<const std::string> identity;
    std::shared_ptr<const std::string> gzip;
};

struct Ctx {
    const httplib::Request& req;
    httplib::Response& res;
    qint64 user = 0;  // the token's user; 0 on public endpoints
    SharedBody shared;  // set instead of res.body for a shared reply
    bool plainApi = false;  // the server speaks only the published requests (no tokens)
};

using Handler = std::function<void(Ctx&)>;
// How long a request waits before its handler runs; the wait holds no worker.
using Pacer = std::function<std::chrono::milliseconds(const httplib::Request&)>;

struct Route {
    const char* method;  // "GET" or "POST"
    const char* path;
    bool needsAuth;
    Handler handler;
    bool heavy = false;  // password hashing: runs on its own small pool
    Pacer pace = nullptr;
    // Largest body the endpoint accepts; 0 means the method's default (none for GET).
    size_t maxBody = 0;
    // A short read that never writes (the till's lookups): may run on the connection's
    // own thread when nothing in it can wait (Router::runQuick).
    bool quick = false;
};

// ---- request parsing -----------------------------------------------------------------
qint64 queryInt(const Ctx& c, const char* key);       // 400 unless a plain decimal integer
double queryNumber(const Ctx& c, const char* key);    // 400 unless a finite decimal number
QString queryText(const Ctx& c, const char* key);     // 400 when missing
// A date text from the reports: "2024-03-05" (a time part after it is ignored); 400 otherwise.
QString queryDay(const Ctx& c, const char* key);
Json bodyObject(const Ctx& c);                        // 400 unless a JSON object of record shape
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
// {"error": message} as the JSON text of an error reply.
std::string errorBody(const std::string& message);
extern const char* const kJsonType;

// ---- routing -------------------------------------------------------------------------
struct HttpOptions {
    int threads = 16;          // database workers
    int heavyThreads = 4;      // password hashing workers
    size_t maxPostBody = 64 * 1024;
    size_t maxHeaderBytes = 16 * 1024;
    size_t maxHeaderCount = 100;
    int handshakeSeconds = 10; // TLS handshake
    int idleSeconds = 60;      // a kept-alive connection waiting for its next request
    int headerSeconds = 10;    // from a request's first byte to the end of its header
    int bodySeconds = 30;      // reading the body
    int writeSeconds = 30;     // writing the reply
    size_t maxConnections = 8192;
    // One client address may hold this many connections; the exempt ones (addresses or
    // prefixes such as 127.0.0.0/8) only count against maxConnections.
    size_t maxConnectionsPerAddress = 256;
    std::vector<std::string> connectionExempt = {"127.0.0.0/8", "::1"};
    // Peers (addresses or prefixes) whose connections open with a PROXY protocol v2
    // header naming the till; the till's address then stands for the connection's.
    // Their connections without a valid header are dropped; nobody else's is read.
    std::vector<std::string> trustedProxies;
    // Heavy requests (password checks) of one address: this many at once, this many
    // more waiting in the address's own queue, the rest answered 429.
    size_t heavyPerAddress = 2;
    size_t heavyQueuePerAddress = 8;
    int backlog = 4096;
    // At a graceful stop, how long a connection between requests stays open: a request
    // arriving then is answered (with Connection: close) instead of finding it closed.
    int stopGraceSeconds = 2;
    // Request bodies being read at once, by their stated length (the route's limit for a
    // chunked one): per client address, exempt ones included, and overall. Beyond it a
    // request is answered 503 with Retry-After before its body is read.
    size_t bodyBytesPerAddress = 16 * 1024 * 1024;
    size_t bodyBytesTotal = 64 * 1024 * 1024;
    bool verbose = false;
    // Only the 24 published requests, as a server without our extensions answers them:
    // no lookup by id, no ETag or 304, If-Match and Idempotency-Key ignored, no token
    // given or needed (the user id in the query or body names the user). A test peer.
    bool plainApi = false;
};

// The paths of the published requests (the plain mode serves these and no others).
bool isPublishedPath(const std::string& path);

class Router {
public:
    Router(const std::vector<Route>& routes, const HttpOptions& options);

    // What a request needs before its body is read: the route, or the error status that
    // answers it (404 unknown path, 405 with the allowed methods).
    struct Match {
        const Route* route = nullptr;
        int status = 0;
        std::string allow;
        size_t maxBody = 0;
    };
    Match match(const std::string& method, const std::string& path) const;

    // Whether the route's session is checked as soon as its header is in, before any body
    // is read (every route that needs one, unless the plain mode takes no tokens).
    bool checksSession(const Route& route) const { return route.needsAuth && !options_.plainApi; }
    // The user of a request's bearer token: nullopt for none, an unknown or an expired
    // one. `cachedOnly` answers only from sessions confirmed moments ago (no database);
    // otherwise the table may be read, so not on a connection's thread.
    static std::optional<qint64> sessionUser(const httplib::Headers& headers, bool cachedOnly);

    // Runs a matched route: authentication (unless `knownUser` was checked already), the
    // handler, errors as JSON replies.
    void run(const Route& route, const httplib::Request& req, httplib::Response& res, SharedBody& shared,
             std::optional<qint64> knownUser = std::nullopt) const;
    // Runs a quick route as run() does, but only when nothing in it can wait: the local
    // SQLite file (its readers never wait for writers) and a session confirmed moments
    // ago (no session read or write). False when it did not run; a worker runs it then.
    bool runQuick(const Route& route, const httplib::Request& req, httplib::Response& res, SharedBody& shared,
                  std::optional<qint64> knownUser = std::nullopt) const;

private:
    void execute(const Route& route, const httplib::Request& req, httplib::Response& res, SharedBody& shared,
                 std::optional<qint64> knownUser) const;

    struct PathEntry {
        std::vector<const Route*> methods;
    };
    std::vector<Route> routes_;
    std::vector<std::pair<std::string, PathEntry>> paths_;
    HttpOptions options_;
};

} // namespace vura::server
