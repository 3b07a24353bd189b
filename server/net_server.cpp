#include "net_server.h"

#include "compress.h"
#include "log.h"
#include "serving_cert.h"
#include "storage.h"
#include "wire_reply.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <charconv>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <malloc.h>
#include <unordered_map>
#include <mutex>
#include <list>
#include <optional>
#include <thread>

namespace vura::server {

namespace {
class Session;
}

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// Threads that run handlers, one task at a time each, in arrival order. A connection's
// own thread may borrow an idle worker's place for a quick read: it runs the handler
// itself, and the pool starts no more tasks than its places allow meanwhile, so the
// handlers running at once never exceed the pool's size.
class WorkerPool {
public:
    explicit WorkerPool(int threads) : size_(threads)
    {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
    }
    ~WorkerPool() { stop(); }

    // A place for a handler run elsewhere, when one is free now and no task waits for it.
    bool tryBorrow()
    {
        std::lock_guard lock(mutex_);
        if (stopping_ || !tasks_.empty() || running_ + borrowed_ >= size_) return false;
        ++borrowed_;
        return true;
    }
    void giveBack()
    {
        {
            std::lock_guard lock(mutex_);
            --borrowed_;
            if (tasks_.empty()) return;
        }
        wake_.notify_one();
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }

    // Lets the running tasks finish, drops the queued ones, joins.
    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            tasks_.clear();
        }
        wake_.notify_all();
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || (!tasks_.empty() && running_ + borrowed_ < size_); });
                if (stopping_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
                ++running_;
            }
            task();
            std::lock_guard lock(mutex_);
            --running_;
        }
    }

    const int size_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    int running_ = 0;
    int borrowed_ = 0;
    bool stopping_ = false;
};

bool hopHeader(const std::string& name)
{
    return beast::iequals(name, "Content-Length") || beast::iequals(name, "Transfer-Encoding")
           || beast::iequals(name, "Connection") || beast::iequals(name, "Keep-Alive");
}

bool jsonType(const httplib::Response& res)
{
    return res.get_header_value("Content-Type").rfind("application/json", 0) == 0;
}

// Turns the handler's response into a reply, compressing it when the client accepts it.
Reply translate(httplib::Response& res, SharedBody& shared, bool gzipOk)
{
    Reply r;
    r.status = res.status > 0 ? unsigned(res.status) : 500;
    if (res.content_provider_ && res.content_length_ > 0) {
        // A provider with a known length: collected here, bodies are small or shared.
        httplib::DataSink sink;
        sink.write = [&](const char* data, size_t n) {
            res.body.append(data, n);
            return true;
        };
        sink.is_writable = [] { return true; };
        sink.done = [] {};
        res.body.clear();
        while (res.body.size() < res.content_length_) {
            const size_t before = res.body.size();
            if (!res.content_provider_(before, res.content_length_ - before, sink) || res.body.size() == before) break;
        }
    }
    for (const auto& [name, value] : res.headers)
        if (!hopHeader(name)) r.headers.emplace_back(name, value);
    const bool json = jsonType(res);
    if (json && r.status == 200) r.headers.emplace_back("Vary", "Accept-Encoding");
    if (shared.identity) {
        if (gzipOk && shared.gzip) {
            r.shared = shared.gzip;
            r.headers.emplace_back("Content-Encoding", "gzip");
        } else {
            r.shared = shared.identity;
        }
        return r;
    }
    r.body = std::move(res.body);
    if (gzipOk && json && r.body.size() >= 1024 && !res.has_header("Content-Encoding")) {
        std::string packed = gzipCompress(r.body, 5);
        if (!packed.empty() && packed.size() < r.body.size()) {
            r.body = std::move(packed);
            r.headers.emplace_back("Content-Encoding", "gzip");
        }
    }
    return r;
}

Reply errorReply(unsigned status, const std::string& message)
{
    Reply r;
    r.status = status;
    r.headers.emplace_back("Content-Type", kJsonType);
    r.body = errorBody(message);
    r.close = true;
    return r;
}

std::string addressText(const net::ip::address& a)
{
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6()).to_string();
    return a.to_string();
}

net::ip::address plainAddress(const net::ip::address& a)
{
    if (a.is_v6() && a.to_v6().is_v4_mapped()) return net::ip::make_address_v4(net::ip::v4_mapped, a.to_v6());
    return a;
}

// An address with a prefix length: "127.0.0.0/8", "::1", "192.168.1.20".
struct AddressPrefix {
    net::ip::address base;
    unsigned bits = 0;

    bool contains(const net::ip::address& raw) const
    {
        const net::ip::address a = plainAddress(raw);
        if (a.is_v4() != base.is_v4()) return false;
        std::array<unsigned char, 16> x{}, y{};
        size_t n = 0;
        if (a.is_v4()) {
            const auto ax = a.to_v4().to_bytes(), bx = base.to_v4().to_bytes();
            std::copy(ax.begin(), ax.end(), x.begin());
            std::copy(bx.begin(), bx.end(), y.begin());
            n = 4;
        } else {
            x = a.to_v6().to_bytes();
            y = base.to_v6().to_bytes();
            n = 16;
        }
        unsigned left = bits;
        for (size_t i = 0; i < n && left > 0; ++i) {
            const unsigned take = std::min(left, 8u);
            const unsigned char mask = static_cast<unsigned char>(0xff << (8 - take));
            if ((x[i] & mask) != (y[i] & mask)) return false;
            left -= take;
        }
        return true;
    }
};

std::optional<AddressPrefix> parsePrefix(const std::string& text)
{
    const size_t slash = text.find('/');
    beast::error_code ec;
    const auto base = net::ip::make_address(text.substr(0, slash), ec);
    if (ec) return std::nullopt;
    const unsigned full = base.is_v4() ? 32 : 128;
    unsigned bits = full;
    if (slash != std::string::npos) {
        const std::string b = text.substr(slash + 1);
        if (b.empty() || b.size() > 3 || b.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
        bits = unsigned(std::stoul(b));
        if (bits > full) return std::nullopt;
    }
    return AddressPrefix{plainAddress(base), bits};
}

} // namespace

bool NetServer::validAddressPrefix(const std::string& text) { return parsePrefix(text).has_value(); }

bool NetServer::addressIn(const std::vector<std::string>& prefixes, const std::string& address)
{
    beast::error_code ec;
    const auto a = net::ip::make_address(address, ec);
    if (ec) return false;
    for (const std::string& text : prefixes)
        if (const auto p = parsePrefix(text); p && p->contains(a)) return true;
    return false;
}

struct NetServer::Impl {
    const Router& router;
    HttpOptions options;
    std::atomic<size_t> connections{0};
    std::atomic<size_t> peakSinceTrim{0};
    // What a connection touches when it ends comes before the io_context: connections
    // still held by its handlers end when it is destroyed.
    // Connections per client address (exempt addresses are not kept here).
    std::mutex addressMutex;
    std::unordered_map<std::string, size_t> perAddress;
    // Request bodies being read, by stated length: per client address and overall.
    std::mutex bodyMutex;
    std::unordered_map<std::string, size_t> bodyBytesByAddress;
    size_t bodyBytes = 0;
    // Every open connection, for a graceful stop.
    std::mutex liveMutex;
    std::list<std::weak_ptr<Session>> live;
    net::io_context ioc;
    // Connections are spread over io_contexts of one thread each (ioc, which also runs the
    // acceptor and the timers, and these): one io_context shared by several threads handed
    // ready sockets from the thread that polled to another, and those hand-overs cost more
    // than a lookup.
    std::vector<std::unique_ptr<net::io_context>> connectionContexts;
    std::atomic<size_t> nextContext{0};
    net::io_context& connectionContext()
    {
        const size_t i = nextContext++ % (connectionContexts.size() + 1);
        return i == 0 ? ioc : *connectionContexts[i - 1];
    }
    void stopAll()
    {
        ioc.stop();
        for (auto& c : connectionContexts) c->stop();
    }
    ssl::context tls{ssl::context::tls_server};
    ServingCertificate identity;
    // The acceptor's operations (accepting, and closing it for a stop) take turns here.
    net::strand<net::io_context::executor_type> acceptStrand{net::make_strand(ioc)};
    tcp::acceptor acceptor{acceptStrand};
    net::steady_timer trimTimer{ioc};
    WorkerPool workers;
    WorkerPool heavy;
    std::vector<AddressPrefix> exempt;
    std::vector<AddressPrefix> trustedProxies;

    // A graceful stop: no new connections, the requests in flight are answered, then
    // the loop ends (or at the deadline, whatever is still open).
    std::atomic<bool> draining{false};
    std::chrono::steady_clock::time_point drainDeadline;
    net::steady_timer drainTimer{ioc};

    // Heavy requests per client address: running on the heavy pool, and waiting.
    struct HeavyQueue {
        size_t running = 0;
        std::deque<std::function<void()>> waiting;
    };
    std::mutex heavyMutex;
    std::unordered_map<std::string, HeavyQueue> heavyByAddress;

    Impl(const Router& r, const HttpOptions& o)
        : router(r), options(o), workers(o.threads), heavy(o.heavyThreads)
    {
        tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3
                        | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
        for (const std::string& text : o.connectionExempt)
            if (auto p = parsePrefix(text)) exempt.push_back(*p);
        for (const std::string& text : o.trustedProxies)
            if (auto p = parsePrefix(text)) trustedProxies.push_back(*p);
    }

    void accept();
    void startSession(tcp::socket socket);
    void trimLater();
    void beginDrain(std::chrono::seconds deadline);
    void watchDrain();

    bool isTrustedProxy(const net::ip::address& a) const
    {
        return std::any_of(trustedProxies.begin(), trustedProxies.end(),
                           [&](const AddressPrefix& p) { return p.contains(a); });
    }

    bool isExempt(const net::ip::address& a) const
    {
        return std::any_of(exempt.begin(), exempt.end(), [&](const AddressPrefix& p) { return p.contains(a); });
    }

    // Takes a connection slot of the address; false when it holds its share already.
    bool admit(const std::string& address)
    {
        std::lock_guard lock(addressMutex);
        size_t& n = perAddress[address];
        if (n >= options.maxConnectionsPerAddress) {
            if (n == 0) perAddress.erase(address);
            return false;
        }
        ++n;
        return true;
    }
    void release(const std::string& address)
    {
        std::lock_guard lock(addressMutex);
        auto it = perAddress.find(address);
        if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    }

    // Room for a body of `bytes` from the address; false when the address or the server
    // has as much being read already.
    bool reserveBody(const std::string& address, size_t bytes)
    {
        std::lock_guard lock(bodyMutex);
        size_t& mine = bodyBytesByAddress[address];
        if (bodyBytes + bytes > options.bodyBytesTotal || mine + bytes > options.bodyBytesPerAddress) {
            if (mine == 0) bodyBytesByAddress.erase(address);
            return false;
        }
        mine += bytes;
        bodyBytes += bytes;
        return true;
    }
    void releaseBody(const std::string& address, size_t bytes)
    {
        std::lock_guard lock(bodyMutex);
        bodyBytes -= bytes;
        auto it = bodyBytesByAddress.find(address);
        if (it != bodyBytesByAddress.end() && (it->second -= bytes) == 0) bodyBytesByAddress.erase(it);
    }

    // One address never holds more than its few places on the heavy pool, so another
    // shop's login is checked at once however many the address sends. False: the
    // address's queue is full.
    bool postHeavy(const std::string& address, std::function<void()> task)
    {
        std::lock_guard lock(heavyMutex);
        HeavyQueue& q = heavyByAddress[address];
        if (q.running < options.heavyPerAddress) {
            ++q.running;
            heavy.post(heavyTask(address, std::move(task)));
            return true;
        }
        if (q.waiting.size() < options.heavyQueuePerAddress) {
            q.waiting.push_back(std::move(task));
            return true;
        }
        return false;
    }
    std::function<void()> heavyTask(const std::string& address, std::function<void()> task)
    {
        return [this, address, task = std::move(task)] {
            task();
            heavyDone(address);
        };
    }
    void heavyDone(const std::string& address)
    {
        std::lock_guard lock(heavyMutex);
        auto it = heavyByAddress.find(address);
        if (it == heavyByAddress.end()) return;
        HeavyQueue& q = it->second;
        if (!q.waiting.empty()) {
            auto next = std::move(q.waiting.front());
            q.waiting.pop_front();
            heavy.post(heavyTask(address, std::move(next)));
            return;
        }
        if (--q.running == 0) heavyByAddress.erase(it);
    }
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    // `counted`: the connection holds one of its address's slots (released on the end).
    // `fromProxy`: the peer is a trusted proxy; the connection opens with its PROXY
    // header, which names the till (counted then, under the till's address).
    Session(tcp::socket socket, NetServer::Impl& server, bool counted, bool fromProxy)
        : server_(server), socket_(std::move(socket)),
          buffer_(server.options.maxHeaderBytes + 64 * 1024), timer_(socket_->get_executor()), counted_(counted),
          fromProxy_(fromProxy)
    {
        beast::error_code ec;
        const auto remote = socket_->remote_endpoint(ec);
        if (!ec) {
            remoteAddr_ = addressText(remote.address());
            remotePort_ = remote.port();
        }
        const auto local = socket_->local_endpoint(ec);
        if (!ec) {
            localAddr_ = addressText(local.address());
            localPort_ = local.port();
        }
        const size_t n = ++server_.connections;
        size_t peak = server_.peakSinceTrim.load();
        while (n > peak && !server_.peakSinceTrim.compare_exchange_weak(peak, n)) {
        }
    }
    ~Session()
    {
        releaseBody();
        --server_.connections;
        if (counted_) server_.release(remoteAddr_);
        if (registered_) {
            std::lock_guard lock(server_.liveMutex);
            server_.live.erase(livePos_);
        }
    }

    // Known to a graceful stop, which asks every live connection to end after its
    // current request.
    void enlist()
    {
        std::lock_guard lock(server_.liveMutex);
        livePos_ = server_.live.insert(server_.live.end(), weak_from_this());
        registered_ = true;
    }

    template <typename F>
    void post(F&& f)
    {
        net::post(timer_.get_executor(), std::forward<F>(f));
    }

    // On the connection's strand. A connection between requests stays open for the stop
    // grace (a till may be sending its next request on it right now), and a request that
    // arrives then is answered as the connection's last; one that has not sent its first
    // request yet gets the same grace; one inside a request ends after its reply.
    void drain()
    {
        const auto grace = std::chrono::seconds(server_.options.stopGraceSeconds);
        if (!stream_) {
            // Not a till's request yet (its first bytes, or its PROXY header, are still
            // to come): the same grace, unless its own deadline is sooner.
            if (socket_ && socket_->is_open() && std::chrono::steady_clock::now() + grace < deadline_)
                armHandshakeDeadline(std::chrono::steady_clock::now() + grace);
            return;
        }
        if (!idle_) return;
        beast::error_code ec;
        const size_t waiting = beast::get_lowest_layer(*stream_).socket().available(ec);
        if (!ec && waiting > 0) return;
        timer_.expires_after(grace);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || !self->idle_ || !self->stream_) return;
            beast::error_code ignored;
            beast::get_lowest_layer(*self->stream_).socket().cancel(ignored);
        });
    }

    // The handshake deadline runs from the accept. Until the client's first bytes arrive
    // the connection is a bare socket: the TLS state and its buffers are made only then,
    // so a flood of silent connections costs descriptors, not memory.
    void start()
    {
        beast::error_code ignored;
        // Headers and body leave in separate writes; without this, Nagle and the peer's
        // delayed ACK add tens of milliseconds to every small reply.
        socket_->set_option(tcp::no_delay(true), ignored);
        armHandshakeDeadline(std::chrono::steady_clock::now() + std::chrono::seconds(server_.options.handshakeSeconds));
        if (fromProxy_) return readProxyHeader();
        waitClientHello();
    }

private:
    // Until the TLS state exists the socket is closed at the deadline; the handshake
    // itself then runs under the same deadline.
    void armHandshakeDeadline(std::chrono::steady_clock::time_point deadline)
    {
        deadline_ = deadline;
        timer_.expires_at(deadline_);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->stream_ || !self->socket_) return;
            beast::error_code ignored;
            self->socket_->close(ignored);
        });
    }

    // PROXY protocol v2 (binary): a 16-byte head, then its stated length of addresses
    // and extensions. Read exactly, so the TLS bytes behind it stay in the socket, and
    // under the handshake deadline.
    static constexpr size_t kMaxProxyTail = 2048;

    void readProxyHeader()
    {
        net::async_read(*socket_, net::buffer(proxyHead_), [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return;
            static const unsigned char signature[12] = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                        0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};
            const auto& h = self->proxyHead_;
            const unsigned command = h[12] & 0x0F;
            const size_t length = (size_t(h[14]) << 8) | h[15];
            if (!std::equal(std::begin(signature), std::end(signature), h.begin()) || (h[12] >> 4) != 2
                || command > 1 || length > kMaxProxyTail)
                return self->dropProxied("malformed PROXY header");
            self->proxyTail_.resize(length);
            net::async_read(*self->socket_, net::buffer(self->proxyTail_),
                            [self](beast::error_code ec, size_t) {
                                if (ec) return;
                                self->onProxyHeader();
                            });
        });
    }

    void onProxyHeader()
    {
        const unsigned command = proxyHead_[12] & 0x0F;
        const unsigned family = proxyHead_[13];
        const auto& t = proxyTail_;
        // LOCAL (the proxy's own health check) and an unspecified family keep the
        // proxy's address; a stream over UDP or a UNIX socket names no till.
        if (command == 1 && family != 0x00) {
            net::ip::address till;
            unsigned port = 0;
            if (family == 0x11 && t.size() >= 12) {
                net::ip::address_v4::bytes_type b;
                std::copy(t.begin(), t.begin() + 4, b.begin());
                till = net::ip::address_v4(b);
                port = (unsigned(t[8]) << 8) | t[9];
            } else if (family == 0x21 && t.size() >= 36) {
                net::ip::address_v6::bytes_type b;
                std::copy(t.begin(), t.begin() + 16, b.begin());
                till = plainAddress(net::ip::address_v6(b));
                port = (unsigned(t[32]) << 8) | t[33];
            } else {
                return dropProxied("PROXY header without a TCP address");
            }
            remoteAddr_ = addressText(till);
            remotePort_ = int(port);
        }
        proxyTail_.clear();
        proxyTail_.shrink_to_fit();
        // The till's share of connections, as if it had come directly.
        beast::error_code ec;
        const auto till = net::ip::make_address(remoteAddr_, ec);
        if (!ec && !server_.isExempt(till)) {
            counted_ = server_.admit(remoteAddr_);
            if (!counted_) {
                beast::error_code ignored;
                socket_->close(ignored);
                return;
            }
        }
        waitClientHello();
    }

    void dropProxied(const char* why)
    {
        vura::log::line(QStringLiteral("vura-server: connection from proxy %1 dropped: %2")
                            .arg(QString::fromStdString(remoteAddr_), QLatin1String(why)));
        beast::error_code ignored;
        socket_->close(ignored);
    }

    void waitClientHello()
    {
        socket_->async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
            self->timer_.cancel();
            if (ec || !self->socket_->is_open()) return;
            self->stream_.emplace(std::move(*self->socket_), self->server_.tls);
            self->socket_.reset();
            beast::get_lowest_layer(*self->stream_).expires_at(self->deadline_);
            self->stream_->async_handshake(ssl::stream_base::server, [self](beast::error_code ec) {
                if (ec) return;  // a failed or silent handshake just ends the connection
                self->waitRequest();
            });
        });
    }

    // A kept-alive connection may idle for a while; once a request's first byte is
    // here, its header must be complete within the header deadline.
    void waitRequest()
    {
        if (buffer_.size() > 0) return readHeader();
        beast::get_lowest_layer(*stream_).expires_after(std::chrono::seconds(server_.options.idleSeconds));
        idle_ = true;
        stream_->async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
            self->idle_ = false;
            if (ec) return;
            self->buffer_.commit(n);
            self->readHeader();
        });
        // A stop that began while this connection was busy did not see it idle.
        if (server_.draining.load()) drain();
    }

    void readHeader()
    {
        parser_.emplace();
        parser_->header_limit(std::uint32_t(server_.options.maxHeaderBytes));
        // The route sets the real limit once the header is read.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        beast::get_lowest_layer(*stream_).expires_after(std::chrono::seconds(server_.options.headerSeconds));
        http::async_read_header(*stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, size_t) { self->onHeader(ec); });
    }

    void onHeader(beast::error_code ec)
    {
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
            return fail(431, "request header too large");
        if (ec == http::error::body_limit) return fail(413, "request body too large");
        if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == net::error::eof
            || ec == ssl::error::stream_truncated || ec == net::error::operation_aborted
            || ec == net::error::connection_reset)
            return;
        if (ec) return fail(400, "bad request");

        auto& msg = parser_->get();
        size_t count = 0;
        for (auto it = msg.begin(); it != msg.end(); ++it) ++count;
        if (count > server_.options.maxHeaderCount) return fail(431, "too many request headers");

        method_ = std::string(msg.method_string());
        const std::string target(msg.target());
        const size_t q = target.find('?');
        path_ = httplib::detail::decode_url(target.substr(0, q), false);
        const Router::Match m = server_.router.match(method_, path_);
        if (!m.route) {
            Reply r = errorReply(unsigned(m.status), m.status == 405 ? "method not allowed" : "unknown path");
            if (m.status == 405) r.headers.emplace_back("Allow", m.allow);
            r.close = !parser_->is_done();
            return send(std::move(r));
        }
        const auto encoding = msg[http::field::content_encoding];
        if (!encoding.empty() && !beast::iequals(encoding, "identity"))
            return fail(415, "compressed request bodies are not accepted");
        if (parser_->content_length() && *parser_->content_length() > m.maxBody)
            return fail(413, "request body too large");
        route_ = m.route;
        maxBody_ = m.maxBody;
        user_.reset();
        if (server_.router.checksSession(*route_)) return checkSession();
        readBody();
    }

    // Nothing of a request that needs a session is read before its token is confirmed:
    // a stranger's body never takes the server's memory.
    void checkSession()
    {
        httplib::Headers auth;
        auth.emplace("Authorization", std::string(parser_->get()[http::field::authorization]));
        if (const auto user = Router::sessionUser(auth, true)) {
            user_ = user;
            return readBody();
        }
        if (auth.begin()->second.empty()) return refuseSession();
        // The session table is read on a worker; the connection waits without reading.
        server_.workers.post([self = shared_from_this(), auth = std::move(auth)] {
            std::optional<qint64> user;
            bool failed = false;
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    storage::beginRequest();
                    user = Router::sessionUser(auth, false);
                    failed = false;
                    break;
                } catch (const DbError& e) {
                    // A database restart leaves this worker with a dead connection.
                    failed = true;
                    if (!e.connectionLost) break;
                    storage::closeThisThread();
                } catch (const std::exception&) {
                    failed = true;
                    break;
                }
            }
            self->post([self, user, failed] {
                if (failed) return self->fail(503, "database error");
                if (!user) return self->refuseSession();
                self->user_ = user;
                self->readBody();
            });
        });
    }

    // 401 as the connection's last reply; whatever body the client still sends is read and
    // dropped for a short, bounded while only, so the reply reaches it instead of a reset.
    void refuseSession()
    {
        lingerSeconds_ = 1;
        lingerBytes_ = 64 * 1024;
        Reply r = errorReply(401, "authorization required");
        vura::log::line(QStringLiteral("%1 %2 401").arg(QString::fromStdString(method_), QString::fromStdString(path_)));
        send(std::move(r));
    }

    void readBody()
    {
        // Only a confirmed session may send more than the usual body.
        if (!user_ && maxBody_ > server_.options.maxPostBody) {
            maxBody_ = server_.options.maxPostBody;
            if (parser_->content_length() && *parser_->content_length() > maxBody_)
                return fail(413, "request body too large");
        }
        parser_->body_limit(maxBody_);
        if (parser_->is_done()) return dispatch();
        const size_t want = parser_->content_length() ? size_t(*parser_->content_length()) : maxBody_;
        if (!server_.reserveBody(remoteAddr_, want)) {
            vura::log::line(QStringLiteral("%1 %2 503 (request bodies of %3 at their limit)")
                                .arg(QString::fromStdString(method_), QString::fromStdString(path_),
                                     QString::fromStdString(remoteAddr_)));
            Reply r = errorReply(503, "too many request bodies at once, try again later");
            r.headers.emplace_back("Retry-After", "1");
            return send(std::move(r));
        }
        bodyReserved_ = want;
        beast::get_lowest_layer(*stream_).expires_after(std::chrono::seconds(server_.options.bodySeconds));
        http::async_read(*stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec == http::error::body_limit) return self->fail(413, "request body too large");
            if (ec) return;
            self->dispatch();
        });
    }

    void releaseBody()
    {
        if (bodyReserved_ == 0) return;
        server_.releaseBody(remoteAddr_, bodyReserved_);
        bodyReserved_ = 0;
    }

    void dispatch()
    {
        auto& msg = parser_->get();
        auto req = std::make_shared<httplib::Request>();
        req->method = method_;
        req->path = path_;
        req->target = std::string(msg.target());
        const size_t q = req->target.find('?');
        if (q != std::string::npos) httplib::detail::parse_query_text(req->target.substr(q + 1), req->params);
        req->version = msg.version() == 10 ? "HTTP/1.0" : "HTTP/1.1";
        for (const auto& f : msg) req->headers.emplace(std::string(f.name_string()), std::string(f.value()));
        req->body = std::move(msg.body());
        req->remote_addr = remoteAddr_;
        req->remote_port = remotePort_;
        req->local_addr = localAddr_;
        req->local_port = localPort_;
        keepAlive_ = msg.keep_alive();
        gzipOk_ = acceptsGzip(req->get_header_value("Accept-Encoding"));
        parser_.reset();

        const Route* route = route_;
        auto work = [self = shared_from_this(), req, route, user = user_] {
            httplib::Response res;
            SharedBody shared;
            self->server_.router.run(*route, *req, res, shared, user);
            auto reply = std::make_shared<Reply>(translate(res, shared, self->gzipOk_));
            net::post(self->timer_.get_executor(), [self, reply] { self->send(std::move(*reply)); });
        };
        auto queue = [self = shared_from_this(), route, work = std::move(work)]() mutable {
            if (!route->heavy) return self->server_.workers.post(std::move(work));
            if (self->server_.postHeavy(self->remoteAddr_, std::move(work))) return;
            // The address's own queue is full: it waits, nobody else does.
            Reply r = errorReply(429, "too many requests from this address, try again later");
            r.headers.emplace_back("Retry-After", "2");
            r.close = false;
            self->fail429(std::move(r));
        };
        const auto wait = route->pace ? route->pace(*req) : std::chrono::milliseconds(0);
        if (wait.count() <= 0 && route->quick && runHere(*route, *req)) return;
        if (wait.count() <= 0) return queue();
        // Said in the log: an address held back is an operator's first sign of guessing.
        vura::log::line(QStringLiteral("%1 %2 held %3 ms for %4")
                            .arg(QString::fromStdString(req->method), QString::fromStdString(req->path))
                            .arg(qint64(wait.count()))
                            .arg(QString::fromStdString(remoteAddr_)));
        // The wait holds a timer, not a worker.
        timer_.expires_after(wait);
        timer_.async_wait([queue = std::move(queue)](beast::error_code ec) mutable {
            if (!ec) queue();
        });
    }

    // A quick read runs here, on the connection's thread, when it can without waiting
    // and a worker is idle: the trip to the worker and back cost more than the lookup.
    bool runHere(const Route& route, const httplib::Request& req)
    {
        if (!server_.workers.tryBorrow()) return false;
        httplib::Response res;
        SharedBody shared;
        const bool ran = server_.router.runQuick(route, req, res, shared, user_);
        server_.workers.giveBack();
        if (ran) send(translate(res, shared, gzipOk_));
        return ran;
    }

    void fail429(Reply r)
    {
        vura::log::line(QStringLiteral("%1 %2 429 (queue of %3 full)")
                            .arg(QString::fromStdString(method_), QString::fromStdString(path_),
                                 QString::fromStdString(remoteAddr_)));
        send(std::move(r));
    }

    void fail(unsigned status, const std::string& message)
    {
        vura::log::line(QStringLiteral("%1 %2 %3 (%4)")
                            .arg(QString::fromStdString(method_.empty() ? "-" : method_),
                                 QString::fromStdString(path_.empty() ? "-" : path_))
                            .arg(status)
                            .arg(QString::fromStdString(message)));
        send(errorReply(status, message));
    }

    void send(Reply reply)
    {
        releaseBody();
        reply_ = std::move(reply);
        const char* data = reply_.shared ? reply_.shared->data() : reply_.body.data();
        const size_t size = reply_.shared ? reply_.shared->size() : reply_.body.size();
        // While stopping, every reply is the connection's last.
        const bool keep = keepAlive_ && !reply_.close && !server_.draining.load();
        beast::get_lowest_layer(*stream_).expires_after(std::chrono::seconds(server_.options.writeSeconds));
        replyClose_ = reply_.close;
        auto written = [self = shared_from_this(), keep](beast::error_code ec, size_t) {
            self->response_.reset();
            self->reply_ = Reply();
            if (ec) return;
            if (!keep) return self->replyClose_ ? self->linger() : self->shutdown();
            self->method_.clear();
            self->path_.clear();
            ++self->served_;
            self->waitRequest();
        };
        if (size <= kOneBufferReply) {
            // A small reply (a lookup) goes out as one buffer written here: the same bytes
            // as the serializer below, without its per-reply set-up, which cost more than
            // the lookup's own work.
            wireReply(wire_, reply_, data, size, keep);
            return net::async_write(*stream_, net::buffer(wire_), std::move(written));
        }
        response_.emplace();
        response_->version(11);
        response_->result(reply_.status);
        for (const auto& [name, value] : reply_.headers) response_->insert(name, value);
        if (reply_.status != 304 && reply_.status != 204) {
            response_->body() = http::span_body<const char>::value_type(data, size);
            response_->content_length(size);
        }
        response_->keep_alive(keep);
        http::async_write(*stream_, *response_, std::move(written));
    }

    // The client asked to close: a TLS close, then the socket.
    void shutdown()
    {
        beast::get_lowest_layer(*stream_).expires_after(std::chrono::seconds(2));
        stream_->async_shutdown([self = shared_from_this()](beast::error_code) { self->close(); });
    }

    // After a refusal the client may still be sending what we will not read. Our side
    // ends at once (the client sees the end of the reply); what still arrives is read and
    // dropped for a short while, so that the reply is not lost to a reset.
    void linger()
    {
        if (lingered_ == 0) {
            beast::error_code ignored;
            beast::get_lowest_layer(*stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
            beast::get_lowest_layer(*stream_).expires_after(std::chrono::seconds(lingerSeconds_));
        }
        if (lingered_ > lingerBytes_) return close();
        beast::get_lowest_layer(*stream_).async_read_some(
            net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, size_t n) {
                if (ec) return self->close();
                self->lingered_ += n + 1;
                self->linger();
            });
    }

    void close()
    {
        beast::error_code ec;
        beast::get_lowest_layer(*stream_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(*stream_).close();
    }

    NetServer::Impl& server_;
    std::optional<tcp::socket> socket_;  // until the client's first bytes
    std::optional<beast::ssl_stream<beast::tcp_stream>> stream_;
    beast::flat_buffer buffer_;
    net::steady_timer timer_;
    std::chrono::steady_clock::time_point deadline_;
    bool counted_ = false;
    bool fromProxy_ = false;
    std::array<unsigned char, 16> proxyHead_{};
    std::vector<unsigned char> proxyTail_;
    bool registered_ = false;
    std::list<std::weak_ptr<Session>>::iterator livePos_;
    bool idle_ = false;  // waiting for the next request's first byte
    size_t served_ = 0;  // replies sent on this connection
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::span_body<const char>>> response_;
    std::string wire_;  // a small reply's bytes, kept for the next reply's use
    Reply reply_;
    const Route* route_ = nullptr;
    std::string method_, path_;
    std::string remoteAddr_, localAddr_;
    int remotePort_ = -1, localPort_ = -1;
    bool keepAlive_ = true;
    bool gzipOk_ = false;
    bool replyClose_ = false;
    size_t lingered_ = 0;
    int lingerSeconds_ = 5;
    size_t lingerBytes_ = std::numeric_limits<size_t>::max();
    size_t maxBody_ = 0;
    size_t bodyReserved_ = 0;  // of the server's body budget, until the reply goes out
    std::optional<qint64> user_;  // the session confirmed before the body was read
    std::array<char, 16384> scratch_;
};

} // namespace

void NetServer::Impl::accept()
{
    acceptor.async_accept(net::make_strand(connectionContext()), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
            startSession(std::move(socket));
        } else if (ec == net::error::no_descriptors) {
            // Out of file descriptors: back off briefly instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        accept();
    });
}

void NetServer::Impl::startSession(tcp::socket socket)
{
    beast::error_code rec;
    const auto remote = socket.remote_endpoint(rec);
    bool counted = false;
    bool ok = !rec && connections.load() < options.maxConnections;
    // A trusted proxy's connections are counted under the till its header names.
    const bool proxied = ok && isTrustedProxy(remote.address());
    if (ok && !proxied && !isExempt(remote.address())) {
        // One address cannot take the slots every other shop needs.
        counted = admit(addressText(remote.address()));
        ok = counted;
    }
    if (!ok) {
        beast::error_code ignored;
        socket.close(ignored);
        return;
    }
    auto session = std::make_shared<Session>(std::move(socket), *this, counted, proxied);
    session->enlist();
    session->start();
}

void NetServer::Impl::beginDrain(std::chrono::seconds deadline)
{
    if (draining.exchange(true)) return;
    drainDeadline = std::chrono::steady_clock::now() + deadline;
    beast::error_code ec;
    // Connections the kernel has completed already are served rather than reset.
    acceptor.non_blocking(true, ec);
    while (!ec) {
        tcp::socket socket(net::make_strand(connectionContext()));
        acceptor.accept(socket, ec);
        if (!ec) startSession(std::move(socket));
    }
    acceptor.close(ec);
    trimTimer.cancel();
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard lock(liveMutex);
        for (const auto& w : live)
            if (auto s = w.lock()) sessions.push_back(std::move(s));
    }
    vura::log::line(QStringLiteral("vura-server: stopping: no new connections, %1 open ones finish their requests")
                        .arg(qint64(sessions.size())));
    for (auto& s : sessions) s->post([s] { s->drain(); });
    watchDrain();
}

void NetServer::Impl::watchDrain()
{
    drainTimer.expires_after(std::chrono::milliseconds(20));
    drainTimer.async_wait([this](beast::error_code ec) {
        if (ec) return;
        const size_t open = connections.load();
        if (open == 0) return stopAll();
        if (std::chrono::steady_clock::now() >= drainDeadline) {
            vura::log::line(QStringLiteral("vura-server: stop deadline reached with %1 connections open").arg(qint64(open)));
            return stopAll();
        }
        watchDrain();
    });
}

// After a flood of connections ends, the memory they held goes back to the system
// instead of staying with the process.
void NetServer::Impl::trimLater()
{
    trimTimer.expires_after(std::chrono::seconds(5));
    trimTimer.async_wait([this](beast::error_code ec) {
        if (ec) return;
        const size_t now = connections.load();
        if (peakSinceTrim.load() > now + 64) {
            peakSinceTrim.store(now);
            malloc_trim(0);
        }
        trimLater();
    });
}

NetServer::NetServer(const Router& router, const HttpOptions& options) : d(std::make_unique<Impl>(router, options))
{
}

NetServer::~NetServer() = default;

bool NetServer::loadCertificate(const std::string& certFile, const std::string& keyFile, std::string& error)
{
    return d->identity.load(d->tls.native_handle(), certFile, keyFile, error);
}

int NetServer::bind(const std::string& host, int port, std::string& error)
{
    beast::error_code ec;
    tcp::resolver resolver(d->ioc);
    const auto results = resolver.resolve(host, std::to_string(port), tcp::resolver::passive, ec);
    if (ec || results.empty()) {
        error = ec ? ec.message() : "unknown host";
        return -1;
    }
    const tcp::endpoint endpoint = results.begin()->endpoint();
    d->acceptor.open(endpoint.protocol(), ec);
    // SO_REUSEADDR only: restarts do not wait for old connections, while a port that
    // another server listens on stays refused (no SO_REUSEPORT).
    if (!ec) d->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) d->acceptor.bind(endpoint, ec);
    if (!ec) d->acceptor.listen(d->options.backlog, ec);
    if (ec) {
        error = ec.message();
        beast::error_code ignored;
        d->acceptor.close(ignored);
        return -1;
    }
    return d->acceptor.local_endpoint().port();
}

void NetServer::run(int ioThreads)
{
    std::vector<std::thread> extra;
    // One thread per connection context; this one runs ioc.
    using Guard = net::executor_work_guard<net::io_context::executor_type>;
    std::vector<Guard> guards;
    for (int i = 1; i < ioThreads; ++i) {
        d->connectionContexts.push_back(std::make_unique<net::io_context>(1));
        guards.push_back(net::make_work_guard(*d->connectionContexts.back()));
    }
    d->accept();
    d->trimLater();
    for (auto& c : d->connectionContexts) extra.emplace_back([&ctx = *c] { ctx.run(); });
    d->ioc.run();
    for (auto& t : extra) t.join();
    d->workers.stop();
    d->heavy.stop();
}

void NetServer::drain(int deadlineSeconds)
{
    net::post(d->acceptStrand, [this, deadlineSeconds] { d->beginDrain(std::chrono::seconds(deadlineSeconds)); });
}

void NetServer::stop()
{
    net::post(d->acceptStrand, [this] {
        beast::error_code ignored;
        d->acceptor.close(ignored);
        d->trimTimer.cancel();
        d->stopAll();
    });
}

} // namespace vura::server
