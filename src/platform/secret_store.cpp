/*
 * Encrypts a text with XChaCha20-Poly1305 under one random key held in the desktop keychain, and
 * decrypts it again. obtainKey reads that key, or for protect() makes and stores it, through
 * run(), which drives one keychain job under a time limit. The key found is cached in one
 * KeyCache, whose busy flag and settled signal make concurrent callers wait for the first lookup
 * instead of starting their own. protect() and unprotect() share the prefix, the associated data
 * and the layout (nonce, then ciphertext with tag), so each undoes the other only under the same
 * key.
 */
#include "secret_store.h"
#include "log.h"

#include <QCoro/QCoroSignal>
#include <QObject>
#include <QTimer>
#include <qt6keychain/keychain.h>
#include <sodium.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace secret_store {
namespace {

// unprotect refuses any text without this prefix before it touches the keychain; kAd is bound to
// each ciphertext as associated data, so decryption fails unless both sides use these exact bytes.
constexpr auto kPrefix = QLatin1String("v1:");
constexpr auto kKeyName = QLatin1String("remembered-password-key");
constexpr QByteArrayView kAd = "vura-remembered-password-v1";
// The secret service answers over D-Bus; its own call timeout is 25 s.
constexpr auto kJobTimeout = 30s;

// An unset or empty variable gives the built-in name; the same name is used for reading and for
// writing the key.
QString serviceName()
{
    const QString s = qEnvironmentVariable("VURA_KEYCHAIN_SERVICE");
    return s.isEmpty() ? QStringLiteral("Veltra Vura Duvud") : s;
}

// The key, once read or made, stays in memory so that concurrent callers neither
// ask the secret service twice nor race to create two different keys.
class KeyCache : public QObject {
    Q_OBJECT
public:
    // Empty means no key is held yet; busy is true while one caller reads or creates the key, and
    // settled is emitted when it clears.
    QByteArray key;
    bool busy = false;
signals:
    void settled();
};

KeyCache& cache()
{
    static KeyCache c;
    return c;
}

enum class ReadOutcome { Found, NotFound, Failed };

struct JobResult {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorText;
};

// Runs a keychain job to its end. The job starts from the event loop, after the
// finished signal is being awaited, so a job that finishes at once is not missed.
QCoro::Task<JobResult> run(QKeychain::Job* job)
{
    // The caller's unique_ptr owns the job, so error() and binaryData() can still be read after
    // finished.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QTimer::singleShot(0, job, [job] { job->start(); });
    // The result is empty when finished does not come within kJobTimeout; that becomes OtherError
    // with a timeout text.
    const auto done = co_await qCoro(job, &QKeychain::Job::finished, kJobTimeout);
    if (!done) co_return JobResult{QKeychain::OtherError, QStringLiteral("zaman aşımı")};
    co_return JobResult{job->error(), job->errorString()};
}

struct KeyLookup {
    QByteArray key;
    QString problem;  // why there is no key
};

QCoro::Task<KeyLookup> obtainKey(bool create)
{
    KeyCache& c = cache();
    while (c.busy) co_await qCoro(&c, &KeyCache::settled, 1s);
    if (!c.key.isEmpty()) co_return KeyLookup{c.key, {}};

    c.busy = true;
    KeyLookup out;
    {
        auto read = std::make_unique<QKeychain::ReadPasswordJob>(serviceName());
        read->setKey(kKeyName);
        const JobResult r = co_await run(read.get());
        // Only a key of exactly crypto_aead_xchacha20poly1305_ietf_KEYBYTES (32) bytes is taken;
        // an entry of another size goes to the damaged-key branch below and is left as it is.
        if (r.error == QKeychain::NoError && read->binaryData().size() == crypto_aead_xchacha20poly1305_ietf_KEYBYTES) {
            out.key = read->binaryData();
        } else if (r.error == QKeychain::EntryNotFound && create) {
            QByteArray fresh(crypto_aead_xchacha20poly1305_ietf_KEYBYTES, Qt::Uninitialized);
            crypto_aead_xchacha20poly1305_ietf_keygen(reinterpret_cast<unsigned char*>(fresh.data()));
            auto write = std::make_unique<QKeychain::WritePasswordJob>(serviceName());
            write->setKey(kKeyName);
            write->setBinaryData(fresh);
            const JobResult w = co_await run(write.get());
            if (w.error == QKeychain::NoError) out.key = fresh;
            else out.problem = w.errorText;
        } else if (r.error == QKeychain::NoError) {
            out.problem = QStringLiteral("anahtar bozuk");
        } else {
            out.problem = r.errorText;
        }
    }
    // Only a found key is cached, so after a failure the next call asks the keychain again; busy
    // is cleared and settled emitted on every path, waking any waiter.
    if (!out.key.isEmpty()) c.key = out.key;
    c.busy = false;
    emit c.settled();
    co_return out;
}

bool sodiumReady()
{
    // sodium_init runs once; 0 or 1 (already initialised) count as ready, while -1 makes both
    // protect and unprotect give nullopt.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

void forgetCachedKey() { cache().key.clear(); }

QCoro::Task<std::optional<QString>> protect(QString plain)
{
    if (!sodiumReady()) co_return std::nullopt;
    const KeyLookup k = co_await obtainKey(true);
    if (k.key.isEmpty()) {
        vura::log::line(QStringLiteral("Şifre hatırlanmadı, güvenli anahtar deposu yok: ") + k.problem);
        co_return std::nullopt;
    }
    const QByteArray message = plain.toUtf8();
    // Room for the 24-byte nonce, the message and the 16-byte tag: protecting "abc" gives 24 + 3 +
    // 16 = 43 bytes, 60 base64 characters, 63 with the prefix.
    QByteArray box(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + message.size()
                       + crypto_aead_xchacha20poly1305_ietf_ABYTES,
                   Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(box.data());
    randombytes_buf(nonce, crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
        reinterpret_cast<const unsigned char*>(message.constData()), message.size(),
        reinterpret_cast<const unsigned char*>(kAd.data()), kAd.size(), nullptr, nonce,
        reinterpret_cast<const unsigned char*>(k.key.constData()));
    box.resize(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + qsizetype(written));
    co_return kPrefix + QString::fromLatin1(box.toBase64());
}

QCoro::Task<std::optional<QString>> unprotect(QString protectedText)
{
    if (!sodiumReady() || !protectedText.startsWith(kPrefix)) co_return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(protectedText.mid(kPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) co_return std::nullopt;
    const QByteArray& box = *decoded;
    constexpr qsizetype overhead = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // Fewer than 40 bytes cannot hold a nonce and a tag; this also keeps the plain buffer's size
    // below from going negative.
    if (box.size() < overhead) co_return std::nullopt;

    const KeyLookup k = co_await obtainKey(false);
    if (k.key.isEmpty()) {
        vura::log::line(QStringLiteral("Hatırlanan şifre açılamadı: ") + k.problem);
        co_return std::nullopt;
    }
    const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
    QByteArray plain(box.size() - overhead, Qt::Uninitialized);
    unsigned long long plainLen = 0;
    // A wrong key, any changed byte or different associated data fails the tag check and gives a
    // non-zero rc.
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<unsigned char*>(plain.data()), &plainLen, nullptr,
        nonce + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
        box.size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
        reinterpret_cast<const unsigned char*>(kAd.data()), kAd.size(), nonce,
        reinterpret_cast<const unsigned char*>(k.key.constData()));
    if (rc != 0) {
        vura::log::line(QStringLiteral("Hatırlanan şifre açılamadı: doğrulama başarısız"));
        co_return std::nullopt;
    }
    plain.resize(qsizetype(plainLen));
    co_return QString::fromUtf8(plain);
}

} // namespace secret_store

#include "secret_store.moc"
