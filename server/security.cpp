#include "security.h"

#include "log.h"
#include "repo.h"
#include "storage.h"

#include <sodium.h>

#include <QDateTime>
#include <algorithm>
#include <atomic>
#include <array>
#include <cstring>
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

// The session cache's key: a keyed BLAKE2b of the token, a fraction of the SHA-256 the
// table needs, on every request. The key is random per process, so the memory holds
// neither the token nor the table's hash of it.
std::string cacheKeyOf(const std::string& token)
{
    static const auto key = [] {
        std::array<unsigned char, crypto_generichash_KEYBYTES> k{};
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    std::string out(crypto_generichash_BYTES, '\0');
    crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                       reinterpret_cast<const unsigned char*>(token.data()), token.size(), key.data(), key.size());
    return out;
}

QString g_dummyHash;

template <typename F>
void bestEffort(F&& f)
{
    try {
        f();
    } catch (const DbError& e) {
        if (e.connectionLost) throw;
        vura::log::line(QStringLiteral("vura-server: session bookkeeping skipped: ") + QString::fromStdString(e.what()));
    }
}

SessionOptions g_sessionOptions;
// Recently confirmed sessions, so a busy till does not read the session table on every
// request. Entries are re-checked against the table after a tenth of the idle time (a
// minute at most), and every use they answer counts: the stored last use is moved on
// whenever it is more than a tenth of the idle time behind, so the table (which other
// processes and a restarted one read) is never further behind than that.
// Times here are in milliseconds: in whole seconds a session outlived its idle time and
// its tenth by up to a second.
struct CachedSession {
    qint64 userId;
    qint64 checkedAt;
    qint64 stored;  // the last use the table holds
};
std::mutex g_sessionMutex;
std::unordered_map<std::string, CachedSession> g_sessionCache;

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
qint64 idleMs() { return g_sessionOptions.idleSeconds * 1000; }
qint64 touchEvery() { return std::max<qint64>(1000, idleMs() / 10); }
qint64 recheckEvery() { return std::min<qint64>(60000, touchEvery()); }
// The table's last use may lag the real one by up to touchEvery(): a session ends only
// when even the latest use it may stand for is older than the idle time.
qint64 expiredBefore(qint64 t) { return t - idleMs() - touchEvery(); }

ThrottleOptions g_throttle;
std::mutex g_throttleMutex;

// Failures of one key in a window that starts with the key's first failure (pairs) or
// with its latest one (addresses: a steady stream of failures stays slowed down).
struct Counter {
    int failures = 0;
    qint64 windowStart = 0;
};

// Counters have keys of fixed size (a hash of what they stand for), so an entry's memory
// does not depend on what a client sends.
using CounterKey = std::array<unsigned char, 16>;

struct CounterKeyHash {
    size_t operator()(const std::array<unsigned char, 16>& k) const
    {
        size_t h;
        std::memcpy(&h, k.data(), sizeof h);
        return h;
    }
};

unsigned char g_keySalt[crypto_generichash_KEYBYTES];

CounterKey tableKey(const std::string& text)
{
    CounterKey k;
    crypto_generichash(k.data(), k.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       g_keySalt, sizeof g_keySalt);
    return k;
}

// The failed-login counters are shared with the other server processes on the database,
// so their keys must come out the same in each: a hash without this process's salt.
CounterKey sharedKey(const std::string& text)
{
    CounterKey k;
    crypto_generichash(k.data(), k.size(), reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr,
                       0);
    return k;
}

// Names compare as the login compares them (trimmed); letter case does not make a new
// pair. A NUL separates the parts, which neither can contain.
CounterKey pairKey(const QString& name, const std::string& address)
{
    return sharedKey("giris-cifti" + std::string(1, '\0') + name.trimmed().toLower().toStdString() + std::string(1, '\0')
                     + address);
}
CounterKey addressKey(const std::string& address) { return sharedKey("giris-adresi" + std::string(1, '\0') + address); }

} // namespace

bool init()
{
    if (sodium_init() < 0) return false;
    randombytes_buf(g_keySalt, sizeof g_keySalt);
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
    const qint64 t = nowMs();
    repo::deleteExpiredSessions(expiredBefore(t));
    repo::insertSession(sha256Hex(token.toStdString()), userId, t);
    sodium_memzero(raw, sizeof raw);
    return token;
}

namespace {
std::optional<qint64> fromCache(const std::string& cacheKey, qint64 t)
{
    std::lock_guard lock(g_sessionMutex);
    auto it = g_sessionCache.find(cacheKey);
    // A cached answer is a use too: it is written once the table is a tenth behind.
    if (it != g_sessionCache.end() && it->second.checkedAt > t - recheckEvery()
        && it->second.stored > t - touchEvery())
        return it->second.userId;
    return std::nullopt;
}
} // namespace

std::optional<qint64> cachedSession(const std::string& token)
{
    if (token.size() != 64) return std::nullopt;
    return fromCache(cacheKeyOf(token), nowMs());
}

std::optional<qint64> resolveSession(const std::string& token)
{
    if (token.size() != 64) return std::nullopt;
    const std::string cacheKey = cacheKeyOf(token);
    const qint64 t = nowMs();
    if (const auto user = fromCache(cacheKey, t)) return user;
    const QString key = sha256Hex(token);
    const auto row = repo::session(key);
    if (!row) {
        std::lock_guard lock(g_sessionMutex);
        g_sessionCache.erase(cacheKey);
        return std::nullopt;
    }
    if (row->lastUsed < expiredBefore(t)) {
        bestEffort([&] { repo::deleteSession(key); });
        std::lock_guard lock(g_sessionMutex);
        g_sessionCache.erase(cacheKey);
        return std::nullopt;
    }
    // Idle time counts from the last use; writing it at most every tenth of the idle
    // time keeps most reads free of writes. A full disk must not stop reads: the next
    // use tries again.
    qint64 stored = row->lastUsed;
    if (row->lastUsed <= t - touchEvery()) bestEffort([&] {
        repo::touchSession(key, t);
        stored = t;
    });
    std::lock_guard lock(g_sessionMutex);
    // Bounded: past the limit, confirmed sessions are simply read from the table again.
    if (g_sessionCache.size() >= 100000)
        std::erase_if(g_sessionCache, [&](const auto& kv) { return kv.second.checkedAt <= t - recheckEvery(); });
    if (g_sessionCache.size() >= 100000) return row->userId;
    g_sessionCache[cacheKey] = CachedSession{row->userId, t, stored};
    return row->userId;
}

void forgetUser(qint64 userId)
{
    std::lock_guard lock(g_sessionMutex);
    std::erase_if(g_sessionCache, [&](const auto& kv) { return kv.second.userId == userId; });
}

// ---- login throttle ------------------------------------------------------------------

void configureThrottle(const ThrottleOptions& options)
{
    std::lock_guard lock(g_throttleMutex);
    g_throttle = options;
    if (g_throttle.maxEntries < 1) g_throttle.maxEntries = 1;
}

// The counters live in the database, so that every server process on it counts the same
// failures. The per-address slowdown is decided before a request reaches a worker, where
// no database is asked: each process keeps the address counts it last read or wrote, and a
// count raised through another process applies here from this process's next look at it.
namespace {
QString storedKey(const CounterKey& k) { return hex(k.data(), k.size()); }

std::unordered_map<CounterKey, Counter, CounterKeyHash> g_addressSeen;

void noteAddress(const CounterKey& key, const std::optional<repo::LoginCount>& count)
{
    std::lock_guard lock(g_throttleMutex);
    if (!count) {
        g_addressSeen.erase(key);
        return;
    }
    if (g_addressSeen.size() >= g_throttle.maxEntries && !g_addressSeen.count(key)) {
        const qint64 t = now();
        std::erase_if(g_addressSeen, [&](const auto& kv) { return kv.second.windowStart <= t - g_throttle.windowSeconds; });
        if (g_addressSeen.size() >= g_throttle.maxEntries) g_addressSeen.erase(g_addressSeen.begin());
    }
    g_addressSeen[key] = Counter{count->failures, count->windowStart};
}

repo::LoginCountRules rules(bool address)
{
    std::lock_guard lock(g_throttleMutex);
    repo::LoginCountRules r;
    r.window = g_throttle.windowSeconds;
    r.slide = address;
    r.lockAt = address ? 0 : g_throttle.maxPerPair;
    r.maxEntries = qint64(g_throttle.maxEntries);
    return r;
}
} // namespace

qint64 loginRefusedFor(const QString& name, const std::string& address)
{
    const qint64 t = now();
    const auto byAddress = addressKey(address);
    noteAddress(byAddress, repo::loginCount(storedKey(byAddress)));
    const auto c = repo::loginCount(storedKey(pairKey(name, address)));
    std::lock_guard lock(g_throttleMutex);
    if (!c || c->windowStart <= t - g_throttle.windowSeconds || c->failures < g_throttle.maxPerPair) return 0;
    return std::max<qint64>(1, c->windowStart + g_throttle.windowSeconds - t);
}

std::chrono::milliseconds loginDelay(const std::string& address)
{
    const qint64 t = now();
    std::lock_guard lock(g_throttleMutex);
    const auto it = g_addressSeen.find(addressKey(address));
    if (it == g_addressSeen.end() || it->second.windowStart <= t - g_throttle.windowSeconds
        || it->second.failures <= g_throttle.freePerAddress)
        return std::chrono::milliseconds(0);
    const qint64 ms = (it->second.failures - g_throttle.freePerAddress) * g_throttle.delayStepMs;
    return std::chrono::milliseconds(std::min(ms, g_throttle.maxDelayMs));
}

void loginFailed(const QString& name, const std::string& address)
{
    const qint64 t = now();
    const auto byAddress = addressKey(address);
    // One commit for both counters: a flood of guesses costs the disk half as much.
    auto lock = storage::writeLock();
    Transaction tx;
    repo::countLoginFailure(storedKey(pairKey(name, address)), 0, t, rules(false));
    const repo::LoginCount count = repo::countLoginFailure(storedKey(byAddress), 1, t, rules(true));
    tx.commit();
    noteAddress(byAddress, count);
    // Counters whose window is over go at most once a minute, by whichever failure comes.
    static std::atomic<qint64> lastSweep{0};
    qint64 last = lastSweep.load();
    if (t - last >= 60 && lastSweep.compare_exchange_strong(last, t)) {
        const qint64 window = rules(false).window;
        repo::sweepLoginCounts(t - window);
    }
}

void loginSucceeded(const QString& name, const std::string& address)
{
    // Only the pair: a guesser who also owns an account at the address must not wipe
    // the address's slowdown by logging in to it between guesses.
    const QString key = storedKey(pairKey(name, address));
    // Most logins have no failures to clear: no write for them.
    if (repo::loginCount(key)) repo::clearLoginCount(key);
}

size_t throttleEntries() { return size_t(repo::loginCountEntries()); }

// ---- verification codes per hour -----------------------------------------------------

namespace {
CodeLimitOptions g_codeLimits;
std::mutex g_codeMutex;
std::unordered_map<CounterKey, Counter, CounterKeyHash> g_codeCounters;

// Frees the counters whose window is over; true when there is room for `needed` more.
bool roomFor(size_t needed, qint64 t)
{
    if (g_codeCounters.size() + needed <= g_codeLimits.maxEntries) return true;
    std::erase_if(g_codeCounters,
                  [&](const auto& kv) { return kv.second.windowStart <= t - g_codeLimits.windowSeconds; });
    return g_codeCounters.size() + needed <= g_codeLimits.maxEntries;
}

// Seconds until the counter has room; 0 when it has.
qint64 codeWait(const CounterKey& key, int limit, qint64 t)
{
    auto it = g_codeCounters.find(key);
    if (it == g_codeCounters.end() || it->second.windowStart <= t - g_codeLimits.windowSeconds) return 0;
    if (it->second.failures < limit) return 0;
    return std::max<qint64>(1, it->second.windowStart + g_codeLimits.windowSeconds - t);
}

void codeCount(const CounterKey& key, qint64 t)
{
    Counter& c = g_codeCounters[key];
    if (c.windowStart <= t - g_codeLimits.windowSeconds) c = Counter{0, t};
    ++c.failures;
}
} // namespace

void configureCodeLimits(const CodeLimitOptions& options)
{
    std::lock_guard lock(g_codeMutex);
    g_codeLimits = options;
    if (g_codeLimits.maxEntries < 2) g_codeLimits.maxEntries = 2;
}

qint64 codeRefusedFor(const QString& mail, const std::string& address)
{
    const qint64 t = now();
    const bool exempt = g_codeLimits.exempt && g_codeLimits.exempt(address);
    const auto mailKey = tableKey("mail\n" + mail.toStdString());
    const auto clientKey = tableKey("client\n" + address);
    std::lock_guard lock(g_codeMutex);
    qint64 wait = codeWait(mailKey, g_codeLimits.perMail, t);
    if (!exempt) wait = std::max(wait, codeWait(clientKey, g_codeLimits.perClient, t));
    if (wait > 0) return wait;
    if (!roomFor(exempt ? 1 : 2, t)) return 60;
    codeCount(mailKey, t);
    if (!exempt) codeCount(clientKey, t);
    return 0;
}

} // namespace vura::server::security
