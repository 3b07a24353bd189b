#include "tls.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>

#include "log.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <ctime>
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

CertPtr readCert(const QString& path)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) return nullptr;
    CertPtr cert(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return cert;
}

KeyPtr readKey(const QString& path)
{
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) return nullptr;
    KeyPtr key(PEM_read_PrivateKey(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return key;
}

QDateTime notAfter(const X509* cert)
{
    std::tm t{};
    if (!ASN1_TIME_to_tm(X509_get0_notAfter(cert), &t)) return {};
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec),
                     Qt::UTC);
}

bool endsSoon(const QDateTime& end)
{
    return !end.isValid() || QDateTime::currentDateTimeUtc().secsTo(end) < qint64(kRenewDays) * 24 * 3600;
}

CertPtr issueServerCert(EVP_PKEY* key, X509* ca, EVP_PKEY* caKey)
{
    CertPtr cert = newCert(key, "localhost", 825);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
    QString san = QStringLiteral("DNS:localhost,IP:127.0.0.1,IP:::1");
    const QString host = QHostInfo::localHostName();
    if (!host.isEmpty() && host != QLatin1String("localhost")
        && host.contains(QRegularExpression(QStringLiteral("^[A-Za-z0-9.-]+$"))))
        san += QStringLiteral(",DNS:") + host;
    addExtension(cert.get(), ca, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), ca, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), ca, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), ca, NID_subject_key_identifier, "hash");
    addExtension(cert.get(), ca, NID_authority_key_identifier, "keyid:always");
    addExtension(cert.get(), ca, NID_subject_alt_name, san.toLatin1().constData());
    if (!X509_sign(cert.get(), caKey, EVP_sha256())) sslFail("cannot sign the server certificate");
    return cert;
}

void writeKey(const QString& path, EVP_PKEY* key)
{
    writePem(path, true, [&](FILE* f) { return PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
}

void writeCert(const QString& path, X509* cert)
{
    writePem(path, false, [&](FILE* f) { return PEM_write_X509(f, cert); });
}

void log(const QString& text) { vura::log::line(QStringLiteral("vura-server: ") + text); }

// The certificate in use stays in place until its successor is complete on disk.
void renew(const Files& files, const QString& dataDir, const QDateTime& oldEnd)
{
    CertPtr ca = readCert(files.ca);
    KeyPtr caKey = readKey(dataDir + "/ca.key");
    if (!ca || !caKey) sslFail("the server certificate ends soon and the local CA (ca.crt, ca.key) cannot be read");
    KeyPtr key = newKey();
    CertPtr cert = issueServerCert(key.get(), ca.get(), caKey.get());
    const QString newKeyPath = files.key + ".new", newCertPath = files.cert + ".new";
    writeKey(newKeyPath, key.get());
    writeCert(newCertPath, cert.get());
    if (std::rename(QFile::encodeName(newKeyPath).constData(), QFile::encodeName(files.key).constData()) != 0
        || std::rename(QFile::encodeName(newCertPath).constData(), QFile::encodeName(files.cert).constData()) != 0)
        sslFail("cannot replace the server certificate in the data folder");
    log(QStringLiteral("server certificate renewed from the local CA (the old one ended %1, the new one ends %2)")
            .arg(oldEnd.isValid() ? oldEnd.toString(Qt::ISODate) : QStringLiteral("unreadable"),
                 notAfter(cert.get()).toString(Qt::ISODate)));
}

} // namespace

std::optional<QDateTime> expiry(const QString& certFile)
{
    CertPtr cert = readCert(certFile);
    if (!cert) return std::nullopt;
    const QDateTime end = notAfter(cert.get());
    if (!end.isValid()) return std::nullopt;
    return end;
}

bool warnIfExpiring(const QString& certFile)
{
    const auto end = expiry(certFile);
    if (end && !endsSoon(*end)) return false;
    if (!end) {
        log(QStringLiteral("warning: cannot read the end date of the certificate ") + certFile);
    } else {
        const qint64 days = QDateTime::currentDateTimeUtc().secsTo(*end) / (24 * 3600);
        log(QStringLiteral("warning: the certificate %1 given with --cert %2 %3 (%4 days); it is not renewed by "
                           "vura-server, replace it in time")
                .arg(certFile, *end < QDateTime::currentDateTimeUtc() ? QStringLiteral("ended")
                                                                      : QStringLiteral("ends"),
                     end->toString(Qt::ISODate))
                .arg(days));
    }
    return true;
}

Files ensureLocalCertificates(const QString& dataDir, bool* renewed)
{
    if (renewed) *renewed = false;
    Files files{dataDir + "/server.crt", dataDir + "/server.key", dataDir + "/ca.crt"};
    if (QFileInfo::exists(files.cert) && QFileInfo::exists(files.key) && QFileInfo::exists(files.ca)) {
        const auto end = expiry(files.cert);
        if (end && !endsSoon(*end)) return files;
        renew(files, dataDir, end.value_or(QDateTime()));
        if (renewed) *renewed = true;
        return files;
    }

    KeyPtr caKey = newKey();
    CertPtr ca = newCert(caKey.get(), "Vura Duvud local CA", 3650);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(ca.get(), caKey.get(), EVP_sha256())) sslFail("cannot sign the CA");

    KeyPtr key = newKey();
    CertPtr cert = issueServerCert(key.get(), ca.get(), caKey.get());

    writeKey(dataDir + "/ca.key", caKey.get());
    writeKey(files.key, key.get());
    writeCert(files.cert, cert.get());
    writeCert(files.ca, ca.get());
    return files;
}

} // namespace vura::server::tls
