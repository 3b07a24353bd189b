// Catalogue endpoints: product groups and products.
#include "compress.h"
#include "handlers.h"
#include "idempotency.h"
#include "repo.h"
#include "security.h"
#include "urun_json.h"

#include <sodium.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <condition_variable>
#include <mutex>
#include <unordered_set>
#include <QElapsedTimer>
#include "log.h"
#include <unordered_map>

namespace vura::server {
namespace {

// ---- the encoded product list, per user ----------------------------------------------
// A till reloads the whole catalogue often; the encoded reply is kept until the user's
// next product write. It carries the user's change number it was read at, and is served
// only while the database still holds that number, so a write through another server
// process on the same database is seen at once (one indexed read per list). The
// generation guards against storing a list read before a write of this process that
// finished while it was being encoded. Tills that ask while a list is being built wait
// for that build and share it: one build per change, however many tills ask.
struct ResetReply {
    std::shared_ptr<const std::string> body;
    std::shared_ptr<const std::string> gzip;
};
struct CachedList {
    std::shared_ptr<const std::string> body;
    std::shared_ptr<const std::string> gzip;  // made with the list; later if that failed
    std::string etag;
    qint64 no = -1;  // the change number the rows were read at (or after)
    // The whole-catalogue answer of the changes request, made from this list when first asked.
    std::shared_ptr<const ResetReply> reset;
};
struct ListCache {
    std::mutex mutex;
    std::condition_variable built;
    std::unordered_map<qint64, CachedList> entries;
    std::unordered_map<qint64, quint64> generations;
    std::unordered_set<qint64> building;  // users whose list one request is building now
} g_cache;

quint64 generationOf(qint64 userId)
{
    std::lock_guard lock(g_cache.mutex);
    return g_cache.generations[userId];
}

Json productsJson(const QList<Urunler>& list)
{
    Json arr = Json::array();
    for (const Urunler& u : list) arr.push_back(u.toJson());
    return arr;
}

// An If-Match / If-None-Match field: "*", or a list of entity tags, each strong ("17")
// or weak (W/"17"). Several lines of the field are one list.
struct EntityTag {
    bool weak = false;
    std::string opaque;  // with its quotes
};
struct TagCondition {
    bool any = false;
    std::vector<EntityTag> tags;
};

std::optional<TagCondition> tagCondition(const Ctx& c, const char* field)
{
    if (!c.req.has_header(field)) return std::nullopt;
    std::string v;
    const size_t lines = c.req.get_header_value_count(field);
    for (size_t i = 0; i < lines; ++i) v += (i ? "," : "") + c.req.get_header_value(field, i);
    const std::string bad = std::string("invalid ") + field;
    TagCondition out;
    size_t i = 0;
    auto skip = [&] {
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t' || v[i] == ',')) ++i;
    };
    skip();
    if (i < v.size() && v[i] == '*') {
        ++i;
        skip();
        if (i != v.size()) fail(400, bad);
        out.any = true;
        return out;
    }
    while (i < v.size()) {
        EntityTag t;
        if (v.compare(i, 2, "W/") == 0) {
            t.weak = true;
            i += 2;
        }
        if (i >= v.size() || v[i] != '"') fail(400, bad);
        const size_t close = v.find('"', i + 1);
        if (close == std::string::npos) fail(400, bad);
        for (size_t k = i + 1; k < close; ++k) {
            const auto ch = static_cast<unsigned char>(v[k]);
            if (ch < 0x21 || ch == 0x7f) fail(400, bad);
        }
        t.opaque = v.substr(i, close - i + 1);
        i = close + 1;
        while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
        if (i < v.size() && v[i] != ',') fail(400, bad);
        out.tags.push_back(std::move(t));
        skip();
    }
    if (out.tags.empty()) fail(400, bad);
    return out;
}

// If-None-Match compares weakly: W/"17" and "17" are the same version.
bool noneMatchHits(const TagCondition& cond, const std::string& etag)
{
    if (cond.any) return true;
    return std::any_of(cond.tags.begin(), cond.tags.end(), [&](const EntityTag& t) { return t.opaque == etag; });
}

// The versions a strong tag of the list names; a weak tag never matches for a write.
std::vector<qint64> strongVersions(const TagCondition& cond)
{
    std::vector<qint64> out;
    for (const EntityTag& t : cond.tags) {
        if (t.weak) continue;
        qint64 n = 0;
        const char* first = t.opaque.data() + 1;
        const char* last = t.opaque.data() + t.opaque.size() - 1;
        const auto [p, ec] = std::from_chars(first, last, n);
        if (first != last && ec == std::errc() && p == last && n >= 0) out.push_back(n);
    }
    return out;
}

bool wantsGzip(const Ctx& c) { return acceptsGzip(c.req.get_header_value("Accept-Encoding")); }

void sendCached(Ctx& c, const CachedList& entry)
{
    c.res.set_header("ETag", entry.etag);
    c.res.set_header("Cache-Control", "private, no-cache");
    if (const auto cond = tagCondition(c, "If-None-Match"); cond && noneMatchHits(*cond, entry.etag)) {
        c.res.status = 304;
        return;
    }
    c.res.status = 200;
    c.res.set_header("Content-Type", kJsonType);
    // Served straight from the shared buffers, without copying megabytes per request.
    c.shared.identity = entry.body;
    c.shared.gzip = entry.gzip;
}

// Level 2: for a product list, a tenth of the text in about half the time of the default
// level, and the list is made again after every product write.
constexpr int kListeSikistirma = 2;

// The compressed form of an entry, made once per list and kept with it.
void addGzip(qint64 userId, quint64 generation, CachedList& entry)
{
    auto packed = std::make_shared<const std::string>(gzipCompress(*entry.body, kListeSikistirma));
    if (packed->empty()) return;
    entry.gzip = packed;
    std::lock_guard lock(g_cache.mutex);
    auto it = g_cache.entries.find(userId);
    if (it != g_cache.entries.end() && it->second.body == entry.body && g_cache.generations[userId] == generation)
        it->second.gzip = packed;
}

// ---- groups --------------------------------------------------------------------------

void kategoriListe(Ctx& c)
{
    const qint64 userId = queryInt(c, "kullaniciId");
    requireSelf(c, userId);
    Json arr = Json::array();
    for (const Kategori& k : repo::groups(userId)) arr.push_back(k.toJson());
    Json j = Json::object();
    j["kategoriList"] = std::move(arr);
    replyJson(c, j);
}

void kategoriEkle(Ctx& c)
{
    const Json body = bodyObject(c);
    const Kategori k = readRecord([&] { return Kategori::fromJson(body); });
    requireSelf(c, k.kat_kullanici);
    if (k.kat_adi.trimmed().isEmpty()) fail(400, "invalid field kat_adi");
    const qint64 id = repo::insertGroup(k.kat_adi.trimmed(), c.user);
    replyOk(c, "kat_id", id);
}

void kategoriSil(Ctx& c)
{
    const qint64 katId = queryInt(c, "katId");
    requireOwnGroup(c, katId);
    repo::deleteGroup(katId, c.user);
    invalidateProductList(c.user);
    replyStatus(c, 200);
}

// ---- products ------------------------------------------------------------------------

void checkProduct(const Ctx& c, const Urunler& u)
{
    requireSelf(c, u.u_kullanici);
    requireUsableGroup(c, u.u_kategori);
    requireFinite(u.u_miktar, "u_miktar");
    requireFinite(u.u_maliyet, "u_maliyet");
    requireFinite(u.u_satis, "u_satis");
    requireFinite(u.u_kampanyali_fiyat, "u_kampanyali_fiyat");
    if (u.u_iptal != 0 && u.u_iptal != 1) fail(400, "invalid field u_iptal");
}

// Encodes the user's whole list, with its tag and compressed form.
CachedList buildList(qint64 userId)
{
    QElapsedTimer clock;
    clock.start();
    // Read before the rows: the rows are then at least as new as the number says.
    const qint64 no = repo::changeState(userId).no;
    // Written product by product: a catalogue of 100,000 products would otherwise sit in
    // memory three times over (rows, JSON values, text).
    auto text = std::make_shared<std::string>();
    // Untouched reserved pages cost no memory; growing by copies would double the peak.
    const qint64 count = repo::productCount(userId);
    text->reserve(size_t(count) * 512 + 64);
    text->append("{\"urunList\":[");
    bool first = true;
    repo::forEachProduct(userId, [&](const Urunler& u) {
        if (!first) text->push_back(',');
        first = false;
        urunJsonEkle(*text, u);
    });
    text->append("]}");
    std::shared_ptr<const std::string> body = std::move(text);
    unsigned char digest[16];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(body->data()), body->size(),
                       nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    CachedList entry{body, nullptr, "\"" + std::string(hex) + "\"", no, nullptr};
    // Made once here for every till that accepts it, rather than by each of them.
    auto packed = std::make_shared<const std::string>(gzipCompress(*body, kListeSikistirma));
    if (!packed->empty()) entry.gzip = packed;
    // Counted in the log: an operator (and a test) sees how often a list is rebuilt.
    vura::log::line(QStringLiteral("vura-server: product list built (%1 products, %2 ms)")
                        .arg(count)
                        .arg(clock.elapsed()));
    return entry;
}

// The user's list as the database holds it now: the kept one while its change number is
// still the user's, otherwise built (once, however many ask at the same time).
CachedList currentList(const Ctx& c, qint64 userId, bool forList)
{
    qint64 current = repo::changeState(userId).no;
    bool readAgain = true;
    quint64 generation = 0;
    {
        std::unique_lock lock(g_cache.mutex);
        for (;;) {
            auto it = g_cache.entries.find(userId);
            if (it != g_cache.entries.end()) {
                if (it->second.no == current) {
                    CachedList entry = it->second;
                    generation = g_cache.generations[userId];
                    lock.unlock();
                    if (forList && !entry.gzip && wantsGzip(c) && c.req.get_header_value("If-None-Match") != entry.etag)
                        addGzip(userId, generation, entry);
                    return entry;
                }
                // Built after this request read the number: a write came in between.
                if (it->second.no > current && readAgain) {
                    readAgain = false;
                    lock.unlock();
                    current = repo::changeState(userId).no;
                    lock.lock();
                    continue;
                }
                // Another process (or a restore) changed the products since it was built.
                g_cache.entries.erase(it);
            }
            if (!g_cache.building.count(userId)) break;
            g_cache.built.wait(lock);
        }
        g_cache.building.insert(userId);
        generation = g_cache.generations[userId];
    }
    CachedList entry;
    try {
        entry = buildList(userId);
    } catch (...) {
        // The waiting requests try for themselves.
        std::lock_guard lock(g_cache.mutex);
        g_cache.building.erase(userId);
        g_cache.built.notify_all();
        throw;
    }
    {
        std::lock_guard lock(g_cache.mutex);
        g_cache.building.erase(userId);
        if (g_cache.generations[userId] == generation) g_cache.entries[userId] = entry;
        g_cache.built.notify_all();
    }
    return entry;
}

void urunlerListe(Ctx& c)
{
    const qint64 userId = queryInt(c, "kullaniciId");
    requireSelf(c, userId);
    sendCached(c, currentList(c, userId, true));
}

// ---- changes after a number ----------------------------------------------------------

void appendIds(std::string& out, const QList<qint64>& ids)
{
    out.push_back('[');
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i) out.push_back(',');
        out.append(std::to_string(ids[i]));
    }
    out.push_back(']');
}

std::string groupsText(const QList<Kategori>& groups)
{
    Json arr = Json::array();
    for (const Kategori& k : groups) arr.push_back(k.toJson());
    return arr.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string changesHead(qint64 no, const QString& identity, bool reset)
{
    Json head = Json::object();
    head["statusCode"] = 200;
    head["degisiklikNo"] = no;
    head["veritabaniKimligi"] = identity.toStdString();
    head["sifirla"] = reset;
    std::string text = head.dump(-1, ' ', false, Json::error_handler_t::replace);
    text.pop_back();  // the closing brace: the lists follow
    return text;
}

// The whole catalogue as a reset answer, made from the kept list and kept with it: a
// new till, or every till after a restore, asks for it at once.
ResetReply resetReply(qint64 userId, const CachedList& entry, const QString& identity)
{
    if (entry.reset) return *entry.reset;
    auto text = std::make_shared<std::string>();
    std::string head = changesHead(entry.no, identity, true);
    const std::string groups = groupsText(repo::groups(userId));
    text->reserve(head.size() + groups.size() + entry.body->size() + 96);
    text->append(head);
    text->append(",\"kategoriList\":").append(groups);
    text->append(",\"silinenUrunler\":[],\"silinenKategoriler\":[],");
    // The list is {"urunList":[...]}: its members follow ours.
    text->append(*entry.body, 1, std::string::npos);
    auto made = std::make_shared<ResetReply>();
    made->body = std::move(text);
    auto packed = std::make_shared<const std::string>(gzipCompress(*made->body, kListeSikistirma));
    if (!packed->empty()) made->gzip = packed;
    {
        std::lock_guard lock(g_cache.mutex);
        auto it = g_cache.entries.find(userId);
        if (it != g_cache.entries.end() && it->second.body == entry.body) it->second.reset = made;
    }
    return *made;
}

void urunDegisiklikleri(Ctx& c)
{
    const qint64 userId = queryInt(c, "kullaniciId");
    requireSelf(c, userId);
    const qint64 sonra = queryInt(c, "sonra");
    if (sonra < 0) fail(400, "query parameter sonra must not be negative");
    const QString identity = repo::databaseIdentity();
    const repo::ChangeState state = repo::changeState(userId);
    // The till's store is replaced, never merged, when it cannot be brought up to date
    // by changes: a first read, a number this database never gave (a restore, another
    // server at the same address), another database, deletions no longer recorded.
    bool reset = sonra == 0 || sonra > state.no || sonra < state.deletionFloor;
    if (c.req.has_param("kimlik") && QString::fromStdString(c.req.get_param_value("kimlik")) != identity) reset = true;
    c.res.set_header("Cache-Control", "no-store");
    if (reset) {
        const ResetReply r = resetReply(userId, currentList(c, userId, false), identity);
        c.res.status = 200;
        c.res.set_header("Content-Type", kJsonType);
        c.shared.identity = r.body;
        c.shared.gzip = r.gzip;
        return;
    }
    // The number first, then the rows: a row changed meanwhile comes now and again next time.
    std::string text = changesHead(state.no, identity, false);
    text.append(",\"urunList\":[");
    bool first = true;
    repo::forEachProductChangedAfter(userId, sonra, [&](const Urunler& u) {
        if (!first) text.push_back(',');
        first = false;
        urunJsonEkle(text, u);
    });
    text.append("],\"kategoriList\":").append(groupsText(repo::groupsChangedAfter(userId, sonra)));
    text.append(",\"silinenUrunler\":");
    appendIds(text, repo::productsDeletedAfter(userId, sonra));
    text.append(",\"silinenKategoriler\":");
    appendIds(text, repo::groupsDeletedAfter(userId, sonra));
    text.push_back('}');
    c.res.status = 200;
    c.res.set_content(std::move(text), kJsonType);
}

void siparisListesi(Ctx& c)
{
    const qint64 userId = queryInt(c, "kullaniciId");
    const double miktar = queryNumber(c, "miktar");
    requireSelf(c, userId);
    Json j = Json::object();
    j["urunList"] = productsJson(repo::productsBelow(userId, miktar));
    replyJson(c, j);
}

// The product's JSON is written straight into the reply: the same bytes as
// replyOk(c, "urun", toJson()).
template <typename Lookup>
void replyLookup(Ctx& c, const QString& value, Lookup lookup)
{
    std::string text;
    text.reserve(1024);  // a product's reply fits: no regrowth on the way
    text = "{\"statusCode\":200,\"urun\":";
    if (value.isEmpty() || !lookup(text)) {
        replyStatus(c, 100);
        return;
    }
    text.push_back('}');
    c.res.status = 200;
    c.res.set_content(std::move(text), kJsonType);
}

void urunGetirBarkodaGore(Ctx& c)
{
    const qint64 userId = queryInt(c, "kullaniciId");
    const QString barkod = queryText(c, "barkod");
    requireSelf(c, userId);
    replyLookup(c, barkod, [&](std::string& out) { return repo::productJsonByBarcode(userId, barkod, out); });
}

void urunGetirUrunKodunaGore(Ctx& c)
{
    const qint64 userId = queryInt(c, "kullaniciId");
    const QString kodu = queryText(c, "urunkodu");
    requireSelf(c, userId);
    replyLookup(c, kodu, [&](std::string& out) { return repo::productJsonByCode(userId, kodu, out); });
}

void urunEkle(Ctx& c)
{
    const Json body = bodyObject(c);
    Urunler u = readRecord([&] { return Urunler::fromJson(body); });
    checkProduct(c, u);
    u.u_normal_fiyat = u.u_satis;
    const qint64 id = repo::insertProduct(u);
    invalidateProductList(c.user);
    replyOk(c, "sonUrunId", id);
}

// The version a product is read at travels as a strong entity tag: "17".
std::string versionTag(qint64 surum) { return "\"" + std::to_string(surum) + "\""; }

void urunGetir(Ctx& c)
{
    const qint64 urunId = queryInt(c, "urunId");
    requireOwnProduct(c, urunId);
    const auto found = repo::productById(urunId);
    // Like the barcode lookup, a deleted product is not found.
    if (!found || found->urun.u_iptal != 0) {
        replyStatus(c, 100);
        return;
    }
    const std::string etag = versionTag(found->surum);
    c.res.set_header("ETag", etag);
    c.res.set_header("Cache-Control", "no-store");
    if (const auto cond = tagCondition(c, "If-None-Match"); cond && noneMatchHits(*cond, etag)) {
        c.res.status = 304;
        return;
    }
    replyOk(c, "urun", found->urun.toJson());
}

void urunGuncelle(Ctx& c)
{
    const qint64 urunId = queryInt(c, "urunId");
    const Json body = bodyObject(c);
    // The write-back object has no u_normal_fiyat; the reader takes the list price from
    // u_satis anyway. u_id is 0 from most screens: the query names the product.
    const Urunler u = readRecord([&] { return Urunler::fromJson(body); });
    checkProduct(c, u);
    const auto cond = tagCondition(c, "If-Match");
    // "*" asks that the product exists: a deleted or missing one has no current version.
    if (cond && cond->any && !repo::productOwner(urunId)) fail(412, "product does not exist");
    requireOwnProduct(c, urunId);
    // Without If-Match the write goes through as it always did; with it, a product that
    // changed since the client read it is left alone, so no till overwrites another's sale.
    std::optional<qint64> surum;
    if (cond && cond->any) {
        // Checked against the version read, so a deletion in between is not overwritten; a
        // plain write in between only means reading again.
        for (int attempt = 0; attempt < 5 && !surum; ++attempt) {
            const auto now = repo::productById(urunId);
            if (!now || now->urun.u_iptal != 0) fail(412, "product does not exist");
            surum = repo::updateProduct(urunId, u, now->surum);
        }
    } else {
        std::optional<qint64> expected;
        if (cond) {
            const std::vector<qint64> versions = strongVersions(*cond);
            expected = -1;  // matches no version: 412
            if (versions.size() == 1) {
                expected = versions.front();
            } else if (versions.size() > 1) {
                // Any tag of the list may match; the update still checks the one found
                // current, so a write in between is refused.
                if (const auto now = repo::productById(urunId);
                    now && std::find(versions.begin(), versions.end(), now->surum) != versions.end())
                    expected = now->surum;
            }
        }
        surum = repo::updateProduct(urunId, u, expected);
    }
    if (!surum) fail(412, "product changed since it was read");
    invalidateProductList(c.user);
    c.res.set_header("ETag", versionTag(*surum));
    replyStatus(c, 200);
}

void urunAdetGuncelle(Ctx& c)
{
    const qint64 urunId = queryInt(c, "id");
    const double miktar = queryNumber(c, "miktar");
    requireOwnProduct(c, urunId);
    repo::setStock(urunId, miktar);
    invalidateProductList(c.user);
    replyStatus(c, 200);
}

void urunSil(Ctx& c)
{
    const qint64 silDegeri = queryInt(c, "sil_degeri");
    const qint64 urunId = queryInt(c, "urunId");
    if (silDegeri != 0 && silDegeri != 1) fail(400, "query parameter sil_degeri must be 0 or 1");
    requireOwnProduct(c, urunId);
    repo::setDeleted(urunId, int(silDegeri));
    invalidateProductList(c.user);
    replyStatus(c, 200);
}

void hepsiniSil(Ctx& c)
{
    const qint64 userId = queryInt(c, "kullaniciId");
    requireSelf(c, userId);
    repo::deleteAllProducts(userId);
    invalidateProductList(userId);
    replyStatus(c, 200);
}

} // namespace

void invalidateProductList(qint64 userId)
{
    std::lock_guard lock(g_cache.mutex);
    g_cache.entries.erase(userId);
    ++g_cache.generations[userId];
}

std::vector<Route> catalogRoutes()
{
    return {
        {"GET", "/api/Kategori/KategoriListe", true, kategoriListe},
        {"POST", "/api/Kategori/KategoriEkle", true, idempotent(kategoriEkle, KeyScope::Rebuilt)},
        {"GET", "/api/Kategori/KategoriSil", true, idempotent(kategoriSil)},
        {"GET", "/api/Urun/UrunlerListe", true, urunlerListe},
        {"GET", "/api/Urun/UrunDegisiklikleri", true, urunDegisiklikleri},
        {"GET", "/api/Urun/SiparisListesi", true, siparisListesi},
        {.method = "GET", .path = "/api/Urun/UrunGetirBarkodaGore", .needsAuth = true, .handler = urunGetirBarkodaGore, .quick = true},
        {.method = "GET", .path = "/api/Urun/UrunGetirUrunKodunaGore", .needsAuth = true, .handler = urunGetirUrunKodunaGore, .quick = true},
        {"GET", "/api/Urun/UrunGetir", true, urunGetir},
        {"POST", "/api/Urun/UrunEkle", true, idempotent(urunEkle, KeyScope::Rebuilt)},
        {"POST", "/api/Urun/UrunGuncelle", true, idempotent(urunGuncelle, KeyScope::Rebuilt)},
        {"GET", "/api/Urun/UrunAdetGuncelle", true, idempotent(urunAdetGuncelle)},
        {"GET", "/api/Urun/UrunSil", true, idempotent(urunSil)},
        {"GET", "/api/Urun/HepsiniSil", true, idempotent(hepsiniSil)},
    };
}

} // namespace vura::server
