#pragma once
// A scriptable HTTPS peer for the API tests: cpp-httplib on a free loopback port in a
// background thread. Every request is recorded raw (path, query text, headers, body)
// and answered by whatever handler the running test has set.

#include <httplib.h>

#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct SeenRequest {
    std::string method;
    std::string path;
    std::string query;  // raw text after '?', still percent-encoded
    httplib::Headers headers;
    httplib::Params params;  // decoded by the server
    std::string body;

    std::string param(const std::string& key) const
    {
        auto it = params.find(key);
        return it == params.end() ? std::string() : it->second;
    }
    size_t headerCount(const std::string& key) const { return headers.count(key); }
    std::string header(const std::string& key) const
    {
        auto it = headers.find(key);
        return it == headers.end() ? std::string() : it->second;
    }
};

class HttpsTestServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    HttpsTestServer(const QString& certFile, const QString& keyFile)
        : m_server(certFile.toLocal8Bit().constData(), keyFile.toLocal8Bit().constData())
    {
        auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
            SeenRequest seen{req.method, req.path, {}, req.headers, req.params, req.body};
            const auto q = req.target.find('?');
            if (q != std::string::npos) seen.query = req.target.substr(q + 1);
            Handler handler;
            {
                std::lock_guard lock(m_mutex);
                m_seen.push_back(std::move(seen));
                handler = m_handler;
            }
            if (handler) handler(req, res);
            else res.status = 404;
        };
        m_server.Get(".*", dispatch);
        m_server.Post(".*", dispatch);
        // One request per connection keeps the client from reusing a socket that the
        // server is about to close.
        m_server.set_keep_alive_max_count(1);
    }

    ~HttpsTestServer() { stop(); }

    // Binds a free port on 127.0.0.1 and serves in the background; false when it cannot.
    bool start()
    {
        if (!m_server.is_valid()) return false;
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0) return false;
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // stop() before the loop runs would be lost; wait (bounded) until it does.
        for (int i = 0; i < 500 && !m_server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_server.is_running();
    }

    void stop()
    {
        if (!m_thread.joinable()) return;
        m_server.stop();
        m_thread.join();
    }

    int port() const { return m_port; }

    void setHandler(Handler h)
    {
        std::lock_guard lock(m_mutex);
        m_handler = std::move(h);
    }

    // Answers every request with this status, body and Content-Type (none when empty).
    void reply(int status, std::string body, std::string contentType = "application/json; charset=utf-8")
    {
        setHandler([=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            if (contentType.empty()) res.body = body;
            else res.set_content(body, contentType.c_str());
        });
    }

    std::vector<SeenRequest> requests()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }

    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_seen.clear();
    }

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
    std::mutex m_mutex;
    Handler m_handler;
    std::vector<SeenRequest> m_seen;
};
