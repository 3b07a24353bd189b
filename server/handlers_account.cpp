// Account endpoints: login, registration with address verification, account lookup and
// deletion.
#include "handlers.h"
#include "repo.h"
#include "security.h"
#include "storage.h"
#include "log.h"


namespace vura::server {
namespace {

QString normalMail(const QString& mail) { return mail.trimmed().toLower(); }

// A mail address as a person types one: local@domain.tld, at most 254 bytes, nothing a
// mail header would choke on. Checked before anything is stored.
bool plausibleMail(const QString& mail)
{
    // The 254 limit counts UTF-8 bytes, not QChars, so a non-ASCII address reaches it with fewer
    // characters.
    if (mail.toUtf8().size() > 254) return false;
    const qsizetype at = mail.indexOf(QLatin1Char('@'));
    if (at < 1 || at > 64 || at != mail.lastIndexOf(QLatin1Char('@'))) return false;
    const QString domain = mail.mid(at + 1);
    // The domain must contain a dot, not at either end, and no empty label: "x.io" passes, while
    // ".x.io", "x.io." and "x..io" fail.
    if (domain.size() < 3 || !domain.contains(QLatin1Char('.')) || domain.startsWith(QLatin1Char('.'))
        || domain.endsWith(QLatin1Char('.')) || domain.contains(QLatin1String("..")))
        return false;
    // Whitespace, control characters, DEL and header specials are refused anywhere in the address,
    // including the local part.
    for (const QChar ch : mail)
        if (ch.isSpace() || ch.unicode() < 0x20 || ch.unicode() == 0x7f || QStringLiteral("<>()[],;:\\\"").contains(ch))
            return false;
    return true;
}

void girisKontrol(Ctx& c)
{
    // Registration trims the name; the login compares it the same way.
    const QString name = queryText(c, "kullanici").trimmed();
    const QString password = queryText(c, "sifre");
    const std::string& address = c.req.remote_addr;
    // The address check comes before any user lookup or password check, with Retry-After set to
    // the seconds loginRefusedFor returned.
    if (const qint64 wait = security::loginRefusedFor(name, address)) {
        c.res.set_header("Retry-After", std::to_string(wait));
        fail(429, "too many failed logins, try again later");
    }

    // An empty name never reaches the repository and is treated like an unknown one.
    const auto user = name.isEmpty() ? std::nullopt : repo::userByName(name);
    bool ok = false;
    if (user) {
        ok = security::verifyPassword(user->sifreHash, password);
    } else {
        security::verifyDummy(password);
    }
    // An unknown name and a wrong password give the same answer: a JSON reply with statusCode 100
    // and girisKontrol 0, not an HTTP error status.
    if (!ok) {
        // Further logins from this address wait a little longer before they are checked.
        security::loginFailed(name, address);
        Json j = Json::object();
        j["statusCode"] = 100;
        j["girisKontrol"] = 0;
        replyJson(c, j);
        return;
    }
    Json j = Json::object();
    j["statusCode"] = 200;
    j["girisKontrol"] = user->id;
    j["adSoyad"] = user->adSoyad.toStdString();
    // The published login gives no token; the plain mode keeps to it.
    if (!c.plainApi) j["token"] = security::createSession(user->id).toStdString();
    // The success is recorded under the same trimmed name and remote address that the refusal
    // check and loginFailed use.
    security::loginSucceeded(name, address);
    replyJson(c, j);
}

void kullaniciGetir(Ctx& c)
{
    const qint64 id = queryInt(c, "id");
    // The caller must be the user named by id before anything is read.
    requireSelf(c, id);
    const auto user = repo::userById(id);
    if (!user) fail(403, "not yours");
    Json u = Json::object();
    u["id"] = user->id;
    u["tarih"] = user->tarih.toStdString();
    u["adSoyad"] = user->adSoyad.toStdString();
    u["kullaniciAdi"] = user->kullaniciAdi.toStdString();
    u["tel"] = user->tel.toStdString();
    u["mail"] = user->mail.toStdString();
    Json j = Json::object();
    j["kullaniciList"] = Json::array({u});
    replyJson(c, j);
}

void hesabiSil(Ctx& c)
{
    const qint64 id = queryInt(c, "id");
    requireSelf(c, id);
    // The session cleanup and the product-list invalidation run even when no row was deleted; only
    // the reply code (200 or 100) tells the two cases apart.
    const bool deleted = repo::deleteUser(id);
    security::forgetUser(id);
    invalidateProductList(id);
    replyStatus(c, deleted ? 200 : 100);
}

void mailKontrol(Ctx& c)
{
    const QString mail = normalMail(queryText(c, "mail"));
    if (mail.isEmpty()) fail(400, "mail is empty");
    replyOk(c, "mailKontrol", repo::mailRegistered(mail) ? 1 : 0);
}

struct Handlers {
    AccountOptions options;

    void kodEkle(Ctx& c) const
    {
        const Json body = bodyObject(c);
        // d_id and d_tarih are read only for readRecord's checks, and their values are discarded.
        const auto [mail, kod] = readRecord([&] {
            (void)vura::jsonread::integer(body, "d_id");
            (void)vura::jsonread::text(body, "d_tarih");
            return std::pair{normalMail(vura::jsonread::text(body, "d_mail")), vura::jsonread::text(body, "d_kod")};
        });
        if (!plausibleMail(mail)) fail(400, "invalid field d_mail");
        // The code must be 4 to 12 QChars long.
        if (kod.size() < 4 || kod.size() > 12) fail(400, "invalid field d_kod");
        // A few codes per mail address and per client address an hour, and a bounded
        // table: nobody fills the disk that every sale needs.
        if (const qint64 wait = security::codeRefusedFor(mail, c.req.remote_addr)) {
            c.res.set_header("Retry-After", std::to_string(wait));
            fail(429, "too many verification codes, try again later");
        }
        // An address that already has a waiting code is let through even when the table holds
        // maxCodes rows.
        if (repo::codeCount() >= options.maxCodes && !repo::code(mail)) {
            c.res.set_header("Retry-After", "600");
            fail(429, "too many verification codes waiting, try again later");
        }
        // Only a hash of the mail and the code is stored, valid until now plus codeLifetime.
        repo::storeCode(mail, security::hashCode(mail, kod), security::now() + options.codeLifetime);
        replyStatus(c, 200);
    }

    void mailDogrula(Ctx& c) const
    {
        const QString mail = normalMail(queryText(c, "mail"));
        const QString kod = queryText(c, "kod");
        const auto row = repo::code(mail);
        // Once tries reaches codeTries, even the right code gets 100 until kodEkle stores a new
        // one.
        if (!row || row->expires < security::now() || row->tries >= options.codeTries) {
            replyStatus(c, 100);
            return;
        }
        if (!security::equalHashes(row->codeHash, security::hashCode(mail, kod))) {
            // Only a wrong code against a live row raises the try count; missing or expired rows
            // are left as they are.
            repo::codeFailed(mail);
            replyStatus(c, 100);
            return;
        }
        // kullaniciEkle accepts this timestamp for verifiedLifetime seconds.
        repo::codeVerified(mail, security::now());
        replyStatus(c, 200);
    }

    void kullaniciEkle(Ctx& c) const
    {
        const Json body = bodyObject(c);
        repo::User u = readRecord([&] {
            namespace rd = vura::jsonread;
            (void)rd::integer(body, "id");
            repo::User r;
            r.tarih = rd::text(body, "tarih");
            r.adSoyad = rd::text(body, "adSoyad").trimmed();
            r.kullaniciAdi = rd::text(body, "kullaniciAdi").trimmed();
            // Until it is hashed, this field holds the plain password.
            r.sifreHash = rd::text(body, "sifre");  // the password until hashed below
            r.tel = rd::text(body, "tel");
            r.mail = normalMail(rd::text(body, "mail"));
            return r;
        });
        if (u.kullaniciAdi.isEmpty()) fail(400, "invalid field kullaniciAdi");
        if (u.sifreHash.isEmpty()) fail(400, "invalid field sifre");
        if (u.mail.isEmpty()) fail(400, "invalid field mail");
        const auto row = repo::code(u.mail);
        // A verifiedAt of 0 means the code was never confirmed. With verifiedLifetime 900 and now
        // 10000, a verification at 9100 or later is accepted.
        if (!row || row->verifiedAt == 0 || row->verifiedAt < security::now() - options.verifiedLifetime)
            fail(403, "mail address not verified");
        if (repo::mailRegistered(u.mail)) fail(409, "mail address already registered");
        if (repo::nameTaken(u.kullaniciAdi)) fail(409, "user name already taken");
        u.sifreHash = security::hashPassword(u.sifreHash);
        try {
            repo::insertUser(u);
        } catch (const DbError& e) {
            // The earlier checks give specific messages, while this covers a competing insert that
            // lands between those checks and this one; any other DbError is thrown on.
            if (e.uniqueViolation) fail(409, "user name or mail address already registered");
            throw;
        }
        // The code row is removed only after a successful insert, so a refused registration can
        // retry with the same verification.
        repo::deleteCode(u.mail);
        replyStatus(c, 200);
    }
};

} // namespace

void sweepCodesForever(const AccountOptions& options, qint64 everySeconds, const std::atomic<bool>& stop,
                       std::condition_variable& wake, std::mutex& mutex)
{
    while (!stop.load()) {
        try {
            const qint64 t = security::now();
            // The sweep is passed the current time and the oldest still-valid verification time,
            // and a line is logged only when rows were deleted.
            if (const qint64 n = repo::sweepCodes(t, t - options.verifiedLifetime))
                vura::log::line(QStringLiteral("vura-server: %1 expired verification codes deleted").arg(n));
        } catch (const std::exception& e) {
            // A busy or restarting database: the next round tries again.
            vura::log::line(QStringLiteral("vura-server: verification code sweep skipped: ")
                            + QString::fromStdString(e.what()));
            // This thread's storage is closed so the next round starts afresh.
            storage::closeThisThread();
        }
        std::unique_lock lock(mutex);
        // The predicate makes the wait end early once stop is set and wake is notified, and it
        // also keeps a spurious wakeup from shortening the sleep.
        wake.wait_for(lock, std::chrono::seconds(everySeconds), [&] { return stop.load(); });
    }
    storage::closeThisThread();
}

std::vector<Route> accountRoutes(const AccountOptions& options)
{
    // The options are copied into one Handlers object, which the route lambdas share through the
    // shared_ptr, so it lives as long as any route does.
    auto h = std::make_shared<Handlers>(Handlers{options});
    return {
        {"GET", "/api/Kullanici/GirisKontrol", false, girisKontrol, true,
         [](const httplib::Request& req) { return security::loginDelay(req.remote_addr); }},
        {"GET", "/api/Kullanici/KullaniciGetir", true, kullaniciGetir},
        {"GET", "/api/Kullanici/HesabiSil", true, hesabiSil},
        {"GET", "/api/Kullanici/MailKontrol", false, mailKontrol},
        {"POST", "/api/Kullanici/KullaniciEkle", false, [h](Ctx& c) { h->kullaniciEkle(c); }, true},
        {"POST", "/api/Dogrula/KodEkle", false, [h](Ctx& c) { h->kodEkle(c); }},
        {"GET", "/api/Dogrula/MailDogrula", false, [h](Ctx& c) { h->mailDogrula(c); }},
    };
}

} // namespace vura::server
