#include "security.h"

#include "repo.h"

#include <sodium.h>

#include <QDateTime>
#include <deque>
#include <map>
#include <mutex>
#include <semaphore>
#include <unordered_map>

namespace vura::server::security {
namespace {

// Argon2id takes 64 MiB per hash; a few at once keep memory bounded under a login storm.
std::counting_semaphore<4> g_hashSlots{4};

struct SlotGuard {
    SlotGuard() { g_hashSlots.acquire(); }
    ~SlotGuard() { g_hashSlots.release(); }
};

QString hex(const unsigned char* data, size_t n)
{
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), data, n);
    out.resize(n * 2);
    return QString::fromLatin1(out.data(), qsizetype(out.size()));
}

QString sha256Hex(const std::string& s)
{
    unsigned char h[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(s.data()), s.size());
    return hex(h, sizeof h);
}

QString g_dummyHash;

SessionOptions g_sessionOptions;
// Recently confirmed sessions, so a busy till does not read the session table on every
// request. Entries are re-checked against the table after a minute.
struct CachedSession {
    qint64 userId;
    qint64 checkedAt;
};
std::mutex g_sessionMutex;
std::unordered_map<std::string, CachedSession> g_sessionCache;
const qint64 kSessionRecheck = 60;
const qint64 kTouchEvery = 300;

ThrottleOptions g_throttle;
std::mutex g_throttleMutex;
std::map<std::string, std::deque<qint64>> g_failures;  // key -> failure times

void prune(std::deque<qint64>& times, qint64 t)
{
    while (!times.empty() && times.front() <= t - g_throttle.windowSeconds) times.pop_front();
}

std::string nameKey(const QString& name) { return "n:" + name.trimmed().toLower().toStdString(); }
std::string addressKey(const std::string& address) { return "a:" + address; }

} // namespace

bool init()
{
    if (sodium_init() < 0) return false;
    g_dummyHash = hashPassword(QStringLiteral("vura-dummy-password"));
    return true;
}

qint64 now() { return QDateTime::currentSecsSinceEpoch(); }

QString hashPassword(const QString& password)
{
    const QByteArray pw = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    SlotGuard slot;
    if (crypto_pwhash_str(out, pw.constData(), quint64(pw.size()), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString& hash, const QString& password)
{
    const QByteArray pw = password.toUtf8();
    const QByteArray h = hash.toLatin1();
    SlotGuard slot;
    return crypto_pwhash_str_verify(h.constData(), pw.constData(), quint64(pw.size())) == 0;
}

void verifyDummy(const QString& password) { (void)verifyPassword(g_dummyHash, password); }

QString hashCode(const QString& mail, const QString& code)
{
    const QByteArray in = (mail + QLatin1Char('\n') + code).toUtf8();
    unsigned char h[32];
    crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(in.constData()), size_t(in.size()),
                       nullptr, 0);
    return hex(h, sizeof h);
}

bool equalHashes(const QString& a, const QString& b)
{
    const QByteArray x = a.toLatin1(), y = b.toLatin1();
    return x.size() == y.size() && sodium_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

// ---- sessions ------------------------------------------------------------------------

void configureSessions(const SessionOptions& options) { g_sessionOptions = options; }

QString createSession(qint64 userId)
{
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    const QString token = hex(raw, sizeof raw);
    const qint64 t = now();
    repo::deleteExpiredSessions(t - g_sessionOptions.idleSeconds);
    repo::insertSession(sha256Hex(token.toStdString()), userId, t);
    sodium_memzero(raw, sizeof raw);
    return token;
}

std::optional<qint64> resolveSession(const std::string& token)
{
    if (token.size() != 64) return std::nullopt;
    const QString key = sha256Hex(token);
    const std::string cacheKey = key.toStdString();
    const qint64 t = now();
    {
        std::lock_guard lock(g_sessionMutex);
        auto it = g_sessionCache.find(cacheKey);
        if (it != g_sessionCache.end() && it->second.checkedAt > t - kSessionRecheck) return it->second.userId;
    }
    const auto row = repo::session(key);
    if (!row) return std::nullopt;
    if (row->lastUsed < t - g_sessionOptions.idleSeconds) {
        repo::deleteSession(key);
        return std::nullopt;
    }
    // Idle time counts from the last use; writing it at most every few minutes keeps
    // reads free of writes.
    if (row->lastUsed < t - kTouchEvery) repo::touchSession(key, t);
    std::lock_guard lock(g_sessionMutex);
    if (g_sessionCache.size() > 100000) g_sessionCache.clear();
    g_sessionCache[cacheKey] = CachedSession{row->userId, t};
    return row->userId;
}

void forgetUser(qint64 userId)
{
    std::lock_guard lock(g_sessionMutex);
    std::erase_if(g_sessionCache, [&](const auto& kv) { return kv.second.userId == userId; });
}

// ---- login throttle ------------------------------------------------------------------

void configureThrottle(const ThrottleOptions& options) { g_throttle = options; }

bool loginRefused(const QString& name, const std::string& address)
{
    const qint64 t = now();
    std::lock_guard lock(g_throttleMutex);
    auto& byName = g_failures[nameKey(name)];
    auto& byAddress = g_failures[addressKey(address)];
    prune(byName, t);
    prune(byAddress, t);
    return int(byName.size()) >= g_throttle.maxPerName || int(byAddress.size()) >= g_throttle.maxPerAddress;
}

int loginFailed(const QString& name, const std::string& address)
{
    const qint64 t = now();
    std::lock_guard lock(g_throttleMutex);
    if (g_failures.size() > 100000) g_failures.clear();
    auto& byName = g_failures[nameKey(name)];
    byName.push_back(t);
    g_failures[addressKey(address)].push_back(t);
    return int(byName.size());
}

void loginSucceeded(const QString& name)
{
    std::lock_guard lock(g_throttleMutex);
    g_failures.erase(nameKey(name));
}

} // namespace vura::server::security
