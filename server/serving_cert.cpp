#include "serving_cert.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>

namespace vura::server {

struct ServingCertificate::Pair {
    X509* cert = nullptr;
    STACK_OF(X509)* chain = nullptr;
    EVP_PKEY* key = nullptr;
    ~Pair()
    {
        X509_free(cert);
        sk_X509_pop_free(chain, X509_free);
        EVP_PKEY_free(key);
    }
};

namespace {

std::string sslError(const char* what)
{
    std::string text = what;
    if (const unsigned long e = ERR_get_error()) {
        char buf[256];
        ERR_error_string_n(e, buf, sizeof buf);
        text += std::string(": ") + buf;
    }
    ERR_clear_error();
    return text;
}

} // namespace

bool ServingCertificate::load(SSL_CTX* ctx, const std::string& certFile, const std::string& keyFile,
                              std::string& error)
{
    auto pair = std::make_shared<Pair>();
    if (FILE* f = std::fopen(certFile.c_str(), "rb")) {
        pair->cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
        pair->chain = sk_X509_new_null();
        while (X509* extra = PEM_read_X509(f, nullptr, nullptr, nullptr)) sk_X509_push(pair->chain, extra);
        ERR_clear_error();  // the end of the file reads as an error
        std::fclose(f);
    }
    if (!pair->cert) {
        error = sslError(("cannot read the certificate " + certFile).c_str());
        return false;
    }
    if (FILE* f = std::fopen(keyFile.c_str(), "rb")) {
        pair->key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
        std::fclose(f);
    }
    if (!pair->key) {
        error = sslError(("cannot read the key " + keyFile).c_str());
        return false;
    }
    if (X509_check_private_key(pair->cert, pair->key) != 1) {
        error = sslError("the key does not belong to the certificate");
        return false;
    }
    std::lock_guard lock(mutex_);
    if (!current_) {
        if (SSL_CTX_use_cert_and_key(ctx, pair->cert, pair->key, pair->chain, 1) != 1) {
            error = sslError("the TLS library refused the certificate");
            return false;
        }
        SSL_CTX_set_cert_cb(ctx, &ServingCertificate::select, this);
    }
    current_ = std::move(pair);
    return true;
}

int ServingCertificate::select(SSL* ssl, void* self)
{
    auto* me = static_cast<ServingCertificate*>(self);
    std::shared_ptr<const Pair> pair;
    {
        std::lock_guard lock(me->mutex_);
        pair = me->current_;
    }
    // The connection holds its own references; a later load cannot pull them away.
    return pair && SSL_use_cert_and_key(ssl, pair->cert, pair->key, pair->chain, 1) == 1 ? 1 : 0;
}

} // namespace vura::server
