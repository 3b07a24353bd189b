/*
 * Keeps a local certificate authority and a server certificate for this machine in a data folder,
 * using OpenSSL to make P-256 keys, sign with SHA-256 and read and write PEM files.
 * ensureLocalCertificates makes everything on first use. On later runs it reads the trusted bundle
 * and ca.key into a LocalCa, and rotateCa makes a successor CA 180 days before the signing one
 * ends and switches to it at 30 days. The server certificate is then issued again when it nears
 * its end or no longer comes from the signing CA. Replacements are written under a ".new" name and
 * then renamed over the old file, while pendingCaNotice, expiry and warnIfExpiring only read and
 * report.
 */
#include "tls.h"

#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QRegularExpression>

#include "log.h"

#include <openssl/err.h>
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
#include <utility>
#include <vector>
#include <sys/stat.h>

namespace vura::server::tls {
namespace {

// Adapts an OpenSSL free function to std::unique_ptr, so keys and certificates are released on
// every path out, including the exceptions sslFail throws midway.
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
    // With no config database the value strings are parsed as given; naming issuer and subject
    // lets "hash" and "keyid:always" compute key identifiers from the right certificates.
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) sslFail("bad extension");
    // X509_add_ext adds its own copy to the certificate, so the local extension is freed right
    // after.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr newCert(EVP_PKEY* key, const char* commonName, long days)
{
    // Only subject, key and validity are set here; callers set the issuer, add extensions and
    // sign.
    CertPtr cert(X509_new());
    // Version value 2 is X.509 v3, the version that can carry the extensions added later.
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the random 128-bit serial positive when read as a DER integer.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // The start is set an hour back so a client whose clock runs slightly behind still accepts a
    // fresh certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // Days become seconds: 825 days is 71,280,000 s and 3650 days is 315,360,000 s, both inside a
    // 32-bit long.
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
    // The umask covers only the fopen, so a new file is born 0600 for a key (077) or 0644
    // otherwise (022), and the old mask comes straight back.
    const QByteArray p = QFile::encodeName(path);
    // Keys are created private from the first byte, not chmod-ed afterwards.
    const mode_t old = umask(secret ? 077 : 022);
    FILE* f = std::fopen(p.constData(), "wb");
    umask(old);
    if (!f) sslFail("cannot write a file in the data folder");
    // The callback returns OpenSSL's result, nonzero on success; the file is closed before that is
    // checked.
    const int ok = write(f);
    std::fclose(f);
    if (!ok) sslFail("cannot write PEM");
    // fopen keeps the mode of a file that already existed, so the mode is set again after writing.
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
    // ASN1_TIME_to_tm gives years since 1900 and months counted from 0, hence the +1900 and +1
    // below; an invalid QDateTime marks an unreadable date.
    std::tm t{};
    if (!ASN1_TIME_to_tm(X509_get0_notAfter(cert), &t)) return {};
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec),
                     Qt::UTC);
}

bool endsSoon(const QDateTime& end)
{
    // True for an unreadable end and for one less than 30 days (2,592,000 s) away, including an
    // end already past, where secsTo is negative.
    return !end.isValid() || QDateTime::currentDateTimeUtc().secsTo(end) < qint64(kRenewDays) * 24 * 3600;
}

CertPtr issueServerCert(EVP_PKEY* key, X509* ca, EVP_PKEY* caKey)
{
    CertPtr cert = newCert(key, "localhost", 825);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(ca));
    QString san = QStringLiteral("DNS:localhost,IP:127.0.0.1,IP:::1");
    const QString host = QHostInfo::localHostName();
    // The host name joins the alternative names only when non-empty, not localhost and made of
    // letters, digits, dots and hyphens, so it cannot break the comma-separated value.
    if (!host.isEmpty() && host != QLatin1String("localhost")
        && host.contains(QRegularExpression(QStringLiteral("^[A-Za-z0-9.-]+$"))))
        san += QStringLiteral(",DNS:") + host;
    // An end-entity certificate for TLS servers only, with key identifiers tying it to the CA's
    // subject key identifier.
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
void renew(const Files& files, X509* ca, EVP_PKEY* caKey, const QDateTime& oldEnd)
{
    // readLocalCa leaves the signing CA null when ca.key is missing or matches no trusted
    // certificate; then nothing can be issued.
    if (!ca || !caKey) sslFail("the server certificate ends soon and the local CA (ca.crt, ca.key) cannot be read");
    KeyPtr key = newKey();
    CertPtr cert = issueServerCert(key.get(), ca, caKey);
    const QString newKeyPath = files.key + ".new", newCertPath = files.cert + ".new";
    writeKey(newKeyPath, key.get());
    writeCert(newCertPath, cert.get());
    // The key is renamed first, then the certificate; std::rename replaces an existing target in
    // one step on POSIX systems.
    if (std::rename(QFile::encodeName(newKeyPath).constData(), QFile::encodeName(files.key).constData()) != 0
        || std::rename(QFile::encodeName(newCertPath).constData(), QFile::encodeName(files.cert).constData()) != 0)
        sslFail("cannot replace the server certificate in the data folder");
    log(QStringLiteral("server certificate renewed from the local CA (the old one ended %1, the new one ends %2)")
            .arg(oldEnd.isValid() ? oldEnd.toString(Qt::ISODate) : QStringLiteral("unreadable"),
                 notAfter(cert.get()).toString(Qt::ISODate)));
}

std::vector<CertPtr> readCerts(const QString& path)
{
    std::vector<CertPtr> certs;
    FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) return certs;
    while (X509* c = PEM_read_X509(f, nullptr, nullptr, nullptr)) certs.emplace_back(c);
    ERR_clear_error();  // the end of the file reads as an error
    std::fclose(f);
    return certs;
}

std::pair<KeyPtr, CertPtr> newCa()
{
    // Self-signed for 3650 days: the issuer is its own subject and it signs with its own key.
    KeyPtr caKey = newKey();
    CertPtr ca = newCert(caKey.get(), "Vura Duvud local CA", 3650);
    X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
    // pathlen:0 lets this CA sign end-entity certificates but no further CA.
    addExtension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    addExtension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    if (!X509_sign(ca.get(), caKey.get(), EVP_sha256())) sslFail("cannot sign the CA");
    return {std::move(caKey), std::move(ca)};
}

void replaceFile(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        sslFail("cannot replace a file in the data folder");
}

// The bundle is written whole beside the old one and only then takes its name: a till
// copying it meanwhile gets one or the other, never half.
void writeBundle(const QString& path, const std::vector<X509*>& certs)
{
    // The writer stops at the first failed certificate, so writePem throws before the rename and
    // the old bundle stays.
    writePem(path + ".new", false, [&](FILE* f) {
        for (X509* c : certs)
            if (!PEM_write_X509(f, c)) return 0;
        return 1;
    });
    replaceFile(path + ".new", path);
}

// Negative once ended; QDateTime::secsTo gives 0 for an invalid end, so an unreadable date counts
// as no time left.
qint64 secondsLeft(const X509* cert) { return QDateTime::currentDateTimeUtc().secsTo(notAfter(cert)); }

QString nextCaCert(const QString& dataDir) { return dataDir + "/ca-next.crt"; }
QString nextCaKey(const QString& dataDir) { return dataDir + "/ca-next.key"; }

QString switchDate(const X509* oldCa)
{
    return notAfter(oldCa).addDays(-kCaSwitchDays).toString(Qt::ISODate);
}

QString copyStep(const QString& bundle, const X509* oldCa)
{
    return QStringLiteral("copy %1 (both CAs; a packaged server publishes it as /etc/vura-server/ca.crt at its next "
                          "start) to every till's extra_ca_file before %2, when the server changes to the new CA")
        .arg(bundle, switchDate(oldCa));
}

// The CA that signs (the one whose key is ca.key) among the trusted ones in ca.crt.
struct LocalCa {
    std::vector<CertPtr> trusted;
    // Points into trusted, so it is valid only while trusted is unchanged.
    X509* signing = nullptr;
    KeyPtr key;
};

LocalCa readLocalCa(const Files& files, const QString& dataDir)
{
    LocalCa ca;
    ca.trusted = readCerts(files.ca);
    ca.key = readKey(dataDir + "/ca.key");
    for (const CertPtr& c : ca.trusted)
        if (ca.key && X509_check_private_key(c.get(), ca.key.get()) == 1) ca.signing = c.get();
    // Each mismatch leaves errors on OpenSSL's queue; they are cleared so a later call does not
    // report them.
    ERR_clear_error();
    return ca;
}

// Makes the next CA once the signing one has fewer than kCaRenewDays left, and changes
// to it once fewer than kCaSwitchDays are left. Returns whether the signing CA changed.
bool rotateCa(const Files& files, const QString& dataDir, LocalCa& ca)
{
    if (!ca.signing) return false;
    const qint64 left = secondsLeft(ca.signing);
    // 180 days is 15,552,000 s; with more left, nothing changes.
    if (left >= qint64(kCaRenewDays) * 24 * 3600) return false;
    const QString nextCrt = nextCaCert(dataDir), nextKey = nextCaKey(dataDir);
    CertPtr next = readCert(nextCrt);
    KeyPtr nextK = readKey(nextKey);
    // A successor on disk is reused only when both files read and the key matches; otherwise a new
    // one is made, replacing any half-written one.
    if (!next || !nextK || X509_check_private_key(next.get(), nextK.get()) != 1) {
        ERR_clear_error();
        auto [key, cert] = newCa();
        writeKey(nextKey + ".new", key.get());
        writeCert(nextCrt + ".new", cert.get());
        replaceFile(nextKey + ".new", nextKey);
        replaceFile(nextCrt + ".new", nextCrt);
        std::vector<X509*> bundle;
        // Every trusted certificate that has not ended stays, and the new CA goes last, so a till
        // copying the bundle trusts both.
        for (const CertPtr& c : ca.trusted)
            if (X509_cmp(c.get(), cert.get()) != 0 && secondsLeft(c.get()) > 0) bundle.push_back(c.get());
        bundle.push_back(cert.get());
        writeBundle(files.ca, bundle);
        log(QStringLiteral("a new local CA (ends %1) is published beside the current one (ends %2); ")
                .arg(notAfter(cert.get()).toString(Qt::ISODate), notAfter(ca.signing).toString(Qt::ISODate))
            + copyStep(files.ca, ca.signing));
        // Moved so the switch below can use a CA made in this same call: with under 30 days left
        // on a first check, both steps happen at once.
        next = std::move(cert);
        nextK = std::move(key);
    }
    // Between 30 and 180 days left the successor only waits, published.
    if (left >= qint64(kCaSwitchDays) * 24 * 3600) return false;

    // The change: the new CA first in the bundle, the old one kept while it lasts, and
    // its key takes ca.key's name only once the bundle holds it.
    std::vector<X509*> bundle{next.get()};
    for (const CertPtr& c : ca.trusted)
        if (X509_cmp(c.get(), next.get()) != 0 && secondsLeft(c.get()) > 0) bundle.push_back(c.get());
    writeBundle(files.ca, bundle);
    replaceFile(nextKey, dataDir + "/ca.key");
    // The successor now lives only in the bundle; removing ca-next.crt also ends pendingCaNotice's
    // notice.
    std::remove(QFile::encodeName(nextCrt).constData());
    // The log reads ca.signing before the reassignment below frees the certificates it points
    // into.
    log(QStringLiteral("the server now serves a certificate from the new local CA (ends %1); the old CA ends %2, "
                       "tills that trust only it can no longer connect: copy %3 to their extra_ca_file")
            .arg(notAfter(next.get()).toString(Qt::ISODate), notAfter(ca.signing).toString(Qt::ISODate), files.ca));
    // Read again so signing is the new CA, found through the key now named ca.key.
    ca = readLocalCa(files, dataDir);
    return true;
}

} // namespace

std::optional<QString> pendingCaNotice(const QString& dataDir)
{
    const Files files{dataDir + "/server.crt", dataDir + "/server.key", dataDir + "/ca.crt"};
    const LocalCa ca = readLocalCa(files, dataDir);
    const CertPtr next = readCert(nextCaCert(dataDir));
    // Nothing when no CA signs, no successor waits, or the successor already signs.
    if (!ca.signing || !next || X509_cmp(ca.signing, next.get()) == 0) return std::nullopt;
    return QStringLiteral("a new local CA is published beside the current one (ends %1): ")
               .arg(notAfter(ca.signing).toString(Qt::ISODate))
           + copyStep(files.ca, ca.signing);
}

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
        // Whole days, truncated toward zero: 1.9 days left reports 1, and less than a day past the
        // end reports 0.
        const qint64 days = QDateTime::currentDateTimeUtc().secsTo(*end) / (24 * 3600);
        // The first arg fills %1 to %3, the second fills %4 with the day count.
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
    // ca.key is not tested: without it the signing CA is null and the served certificate is kept
    // until it nears its end.
    if (QFileInfo::exists(files.cert) && QFileInfo::exists(files.key) && QFileInfo::exists(files.ca)) {
        LocalCa ca = readLocalCa(files, dataDir);
        // Rotation runs first so any renewal below comes from the CA that signs afterwards.
        const bool changed = rotateCa(files, dataDir, ca);
        const auto end = expiry(files.cert);
        // A certificate from a CA that no longer signs is issued again too (a change
        // interrupted between the CA and the certificate is finished here).
        CertPtr served = readCert(files.cert);
        const bool fromSigning = served && ca.signing && X509_check_issued(ca.signing, served.get()) == X509_V_OK;
        // Kept when no switch happened, the end is readable and over 30 days away, and it comes
        // from the signing CA or none is known to check against.
        if (!changed && end && !endsSoon(*end) && (fromSigning || !ca.signing)) return files;
        // An unreadable end passes as an invalid date, which renew logs as unreadable.
        renew(files, ca.signing, ca.key.get(), end.value_or(QDateTime()));
        if (renewed) *renewed = true;
        return files;
    }

    // Any of the three files missing means everything is made anew, overwriting what exists;
    // renewed stays false.
    auto [caKey, ca] = newCa();

    KeyPtr key = newKey();
    CertPtr cert = issueServerCert(key.get(), ca.get(), caKey.get());

    writeKey(dataDir + "/ca.key", caKey.get());
    writeKey(files.key, key.get());
    writeCert(files.cert, cert.get());
    // The bundle is written last; if an earlier write throws it is missing, and the next start
    // makes everything again.
    writeCert(files.ca, ca.get());
    return files;
}

} // namespace vura::server::tls
