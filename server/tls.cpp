#include "tls.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace vura::server::tls {
namespace {

template <typename T, void (*F)(T*)>
struct Deleter {
    void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

[[noreturn]] void sslFail(const char* what) { throw std::runtime_error(std::string("certificate: ") + what); }

KeyPtr newKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key) sslFail("key generation failed");
    return key;
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) sslFail("bad extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr newCert(EVP_PKEY* key, const char* commonName, long days)
{
    CertPtr cert(X509_new());
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), days * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Veltra Vura Duvud"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(commonName), -1, -1,
                               0);
    return cert;
}

void writePem(const QString& path, bool secret, const std::function<int(FILE*)>& write)
{
    const QByteArray p = QFile::encodeName(path);
    // Keys are created private from the first byte, not chmod-ed afterwards.
    const mode_t old = umask(secret ? 077 : 022);
    FILE* f = std::fopen(p.constData(), "wb");
    umask(old);
    if (!f) sslFail("cannot write a file in the data folder");
    const int ok = write(f);
    std::fclose(f);
    if (!ok) sslFail("cannot write PEM");
    chmod(p.constData(), secret ? 0600 : 0644);
}

} // namespace

Files ensureLocalCertificates(const QString& dataDir)
{
    Files files{dataDir + "/server.crt", dataDir + "/server.key", dataDir + "/ca.crt"};
    if (QFileInfo::exists(files.cert) && QFileInfo::exists(files.key) && QFileInfo::exists(files.ca)) return files;

    KeyPtr caKey = newKey();
    CertPtr ca = newCert(caKey.get(), "Vura Duvud local CA", 3650);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(ca.get(), caKey.get(), EVP_sha256())) sslFail("cannot sign the CA");

    KeyPtr key = newKey();
    CertPtr cert = newCert(key.get(), "localhost", 825);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
    QString san = QStringLiteral("DNS:localhost,IP:127.0.0.1,IP:::1");
    const QString host = QHostInfo::localHostName();
    if (!host.isEmpty() && host != QLatin1String("localhost")
        && host.contains(QRegularExpression(QStringLiteral("^[A-Za-z0-9.-]+$"))))
        san += QStringLiteral(",DNS:") + host;
    addExtension(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), ca.get(), NID_subject_key_identifier, "hash");
    addExtension(cert.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), ca.get(), NID_subject_alt_name, san.toLatin1().constData());
    if (!X509_sign(cert.get(), caKey.get(), EVP_sha256())) sslFail("cannot sign the server certificate");

    writePem(dataDir + "/ca.key", true, [&](FILE* f) {
        return PEM_write_PrivateKey(f, caKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    writePem(files.key, true, [&](FILE* f) {
        return PEM_write_PrivateKey(f, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    writePem(files.cert, false, [&](FILE* f) { return PEM_write_X509(f, cert.get()); });
    writePem(files.ca, false, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
    return files;
}

} // namespace vura::server::tls
