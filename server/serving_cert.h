#pragma once
// The certificate and key the server presents, replaceable while it serves: each new
// TLS handshake takes the pair current at that moment, open connections keep theirs,
// and the shared TLS context is never changed after the first load.
#include <openssl/ssl.h>

#include <memory>
#include <mutex>
#include <string>

namespace vura::server {

class ServingCertificate {
public:
    // Reads the chain (PEM, server certificate first) and the key, checks they belong
    // together, and makes them the pair of every later handshake on `ctx`. The first
    // call also sets them on `ctx`. Returns false with `error` filled, keeping the pair
    // in use.
    bool load(SSL_CTX* ctx, const std::string& certFile, const std::string& keyFile, std::string& error);

private:
    struct Pair;
    static int select(SSL* ssl, void* self);

    std::mutex mutex_;
    std::shared_ptr<const Pair> current_;
};

} // namespace vura::server
