#include "net_server.h"

#include "compress.h"
#include "log.h"
#include "serving_cert.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>

namespace vura::server {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

// Threads that run handlers, one task at a time each, in arrival order.
class WorkerPool {
public:
    explicit WorkerPool(int threads)
    {
        for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { loop(); });
    }
    ~WorkerPool() { stop(); }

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
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (stopping_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// A reply ready to go out: built on a worker, written by the connection.
struct Reply {
    unsigned status = 500;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::shared_ptr<const std::string> shared;  // sent instead of body when set
    bool close = false;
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

} // namespace

struct NetServer::Impl {
    const Router& router;
    HttpOptions options;
    std::atomic<size_t> connections{0};
    net::io_context ioc;
    ssl::context tls{ssl::context::tls_server};
    ServingCertificate identity;
    tcp::acceptor acceptor{ioc};
    WorkerPool workers;
    WorkerPool heavy;

    Impl(const Router& r, const HttpOptions& o)
        : router(r), options(o), workers(o.threads), heavy(o.heavyThreads)
    {
        tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3
                        | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    }

    void accept();
};

namespace {

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, NetServer::Impl& server)
        : server_(server), stream_(std::move(socket), server.tls),
          buffer_(server.options.maxHeaderBytes + 64 * 1024), timer_(stream_.get_executor())
    {
        beast::error_code ec;
        const auto remote = beast::get_lowest_layer(stream_).socket().remote_endpoint(ec);
        if (!ec) {
            remoteAddr_ = addressText(remote.address());
            remotePort_ = remote.port();
        }
        const auto local = beast::get_lowest_layer(stream_).socket().local_endpoint(ec);
        if (!ec) {
            localAddr_ = addressText(local.address());
            localPort_ = local.port();
        }
        ++server_.connections;
    }
    ~Session() { --server_.connections; }

    void start()
    {
        // Headers and body leave in separate writes; without this, Nagle and the peer's
        // delayed ACK add tens of milliseconds to every small reply.
        beast::get_lowest_layer(stream_).socket().set_option(tcp::no_delay(true));
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(server_.options.handshakeSeconds));
        stream_.async_handshake(ssl::stream_base::server, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return;  // a failed or silent handshake just ends the connection
            self->waitRequest();
        });
    }

private:
    // A kept-alive connection may idle for a while; once a request's first byte is
    // here, its header must be complete within the header deadline.
    void waitRequest()
    {
        if (buffer_.size() > 0) return readHeader();
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(server_.options.idleSeconds));
        stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](beast::error_code ec, size_t n) {
            if (ec) return;
            self->buffer_.commit(n);
            self->readHeader();
        });
    }

    void readHeader()
    {
        parser_.emplace();
        parser_->header_limit(std::uint32_t(server_.options.maxHeaderBytes));
        // The route sets the real limit once the header is read.
        parser_->body_limit(std::numeric_limits<std::uint64_t>::max());
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(server_.options.headerSeconds));
        http::async_read_header(stream_, buffer_, *parser_,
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
        parser_->body_limit(m.maxBody);
        if (parser_->is_done()) return dispatch();
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(server_.options.bodySeconds));
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec == http::error::body_limit) return self->fail(413, "request body too large");
            if (ec) return;
            self->dispatch();
        });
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
        auto work = [self = shared_from_this(), req, route] {
            httplib::Response res;
            SharedBody shared;
            self->server_.router.run(*route, *req, res, shared);
            auto reply = std::make_shared<Reply>(translate(res, shared, self->gzipOk_));
            net::post(self->stream_.get_executor(), [self, reply] { self->send(std::move(*reply)); });
        };
        auto queue = [self = shared_from_this(), route, work = std::move(work)]() mutable {
            (route->heavy ? self->server_.heavy : self->server_.workers).post(std::move(work));
        };
        const auto wait = route->pace ? route->pace(*req) : std::chrono::milliseconds(0);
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
        reply_ = std::move(reply);
        const char* data = reply_.shared ? reply_.shared->data() : reply_.body.data();
        const size_t size = reply_.shared ? reply_.shared->size() : reply_.body.size();
        response_.emplace();
        response_->version(11);
        response_->result(reply_.status);
        for (const auto& [name, value] : reply_.headers) response_->insert(name, value);
        if (reply_.status != 304 && reply_.status != 204) {
            response_->body() = http::span_body<const char>::value_type(data, size);
            response_->content_length(size);
        }
        const bool keep = keepAlive_ && !reply_.close;
        response_->keep_alive(keep);
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(server_.options.writeSeconds));
        replyClose_ = reply_.close;
        http::async_write(stream_, *response_, [self = shared_from_this(), keep](beast::error_code ec, size_t) {
            self->response_.reset();
            self->reply_ = Reply();
            if (ec) return;
            if (!keep) return self->replyClose_ ? self->linger() : self->shutdown();
            self->method_.clear();
            self->path_.clear();
            self->waitRequest();
        });
    }

    // The client asked to close: a TLS close, then the socket.
    void shutdown()
    {
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(2));
        stream_.async_shutdown([self = shared_from_this()](beast::error_code) { self->close(); });
    }

    // After a refusal the client may still be sending what we will not read. Our side
    // ends at once (the client sees the end of the reply); what still arrives is read and
    // dropped for a short while, so that the reply is not lost to a reset.
    void linger()
    {
        if (lingered_ == 0) {
            beast::error_code ignored;
            beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_send, ignored);
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
        }
        beast::get_lowest_layer(stream_).async_read_some(
            net::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, size_t n) {
                if (ec) return self->close();
                self->lingered_ += n + 1;
                self->linger();
            });
    }

    void close()
    {
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().shutdown(tcp::socket::shutdown_both, ec);
        beast::get_lowest_layer(stream_).close();
    }

    NetServer::Impl& server_;
    beast::ssl_stream<beast::tcp_stream> stream_;
    beast::flat_buffer buffer_;
    net::steady_timer timer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    std::optional<http::response<http::span_body<const char>>> response_;
    Reply reply_;
    const Route* route_ = nullptr;
    std::string method_, path_;
    std::string remoteAddr_, localAddr_;
    int remotePort_ = -1, localPort_ = -1;
    bool keepAlive_ = true;
    bool gzipOk_ = false;
    bool replyClose_ = false;
    size_t lingered_ = 0;
    std::array<char, 16384> scratch_;
};

} // namespace

void NetServer::Impl::accept()
{
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (!ec) {
            if (connections.load() >= options.maxConnections) {
                beast::error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<Session>(std::move(socket), *this)->start();
            }
        } else if (ec == net::error::no_descriptors) {
            // Out of file descriptors: back off briefly instead of spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        accept();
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
    d->accept();
    std::vector<std::thread> extra;
    for (int i = 1; i < ioThreads; ++i) extra.emplace_back([this] { d->ioc.run(); });
    d->ioc.run();
    for (auto& t : extra) t.join();
    d->workers.stop();
    d->heavy.stop();
}

void NetServer::stop()
{
    net::post(d->ioc, [this] {
        beast::error_code ignored;
        d->acceptor.close(ignored);
        d->ioc.stop();
    });
}

} // namespace vura::server
