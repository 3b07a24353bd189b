#pragma once
// The HTTPS side of vura-server: event-driven connections (TLS, request limits and
// deadlines) with handlers on bounded worker pools, so idle, slow or many connections
// cost memory, never a worker.
#include "http.h"

#include <memory>
#include <string>
#include <vector>

namespace vura::server {

class NetServer {
public:
    NetServer(const Router& router, const HttpOptions& options);
    ~NetServer();
    NetServer(const NetServer&) = delete;
    NetServer& operator=(const NetServer&) = delete;

    // Loads the certificate chain and key (PEM). Returns false with `error` filled. May
    // be called again while serving: later handshakes use the new pair, open
    // connections keep theirs.
    bool loadCertificate(const std::string& certFile, const std::string& keyFile, std::string& error);
    // Binds HOST:PORT without sharing the port (a second server on a busy port fails
    // here). PORT 0 picks a free one. Returns the bound port, or -1 with `error` filled.
    int bind(const std::string& host, int port, std::string& error);
    // Serves until stop(); returns after the workers have finished.
    void run(int ioThreads);
    // Safe from any thread.
    void stop();
    // A graceful stop, safe from any thread: stops accepting, ends idle kept-alive
    // connections, lets every request already received get its whole reply (each the
    // connection's last), and makes run() return once all connections are gone or
    // after `deadlineSeconds`, whichever comes first.
    void drain(int deadlineSeconds);
    // An address or prefix ("127.0.0.0/8", "::1") of the connection-limit exempt list
    // or the trusted proxies.
    static bool validAddressPrefix(const std::string& text);
    // Whether the address falls in one of the prefixes.
    static bool addressIn(const std::vector<std::string>& prefixes, const std::string& address);

    struct Impl;  // public for the connection class of the .cpp

private:
    std::unique_ptr<Impl> d;
};

} // namespace vura::server
