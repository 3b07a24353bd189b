// vura-server: the REST server of Vura Duvud over HTTPS with JSON.
#include "certificate_watch.h"
#include "demo.h"
#include "handlers.h"
#include "http.h"
#include "net_server.h"
#include "repo.h"
#include "log.h"
#include "migrate.h"
#include "security.h"
#include "settings.h"
#include "storage.h"
#include "tls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <sys/resource.h>
#include <thread>

using namespace vura::server;

namespace {

// The text printed for --help to stdout and after every usage error to stderr; the defaults it
// names match the Options members below and HttpOptions, so a changed default belongs in both
// places.
const char* const kUsage =
    "Usage: vura-server [options]\n"
    "  --listen HOST:PORT     address to serve on (default 127.0.0.1:8443; PORT 0 picks a free port)\n"
    "  --data-dir DIR         SQLite database and generated certificates\n"
    "                         (default ~/.local/share/vura-duvud-server)\n"
    "  --cert FILE --key FILE server certificate and key (PEM); otherwise a local CA and\n"
    "                         certificate are made in the data folder\n"
    "  --database URL         postgresql://user@host:port/database instead of SQLite; leave the\n"
    "                         password out of the URL (other users can read a command line)\n"
    "                         and give it in PGPASSWORD or ~/.pgpass\n"
    "  --threads N            database worker threads (default 16)\n"
    "  --session-idle SECONDS a session unused this long ends, at most a tenth later (default\n"
    "                         604800, a week; at least 10)\n"
    "  --login-window SECONDS window of the failed-login limit (default 900)\n"
    "  --login-entries N      failed-login counters kept, per kind (default 100000)\n"
    "  --deletion-records N   deletions kept per user for the tills' refresh by changes\n"
    "                         (default 10000); a till further behind reloads everything\n"
    "  --connections-per-address N\n"
    "                         connections one client address may hold (default 256)\n"
    "  --connection-exempt LIST\n"
    "                         comma-separated addresses or prefixes the per-address limit\n"
    "                         leaves alone (default 127.0.0.0/8,::1; empty for none)\n"
    "  --code-exempt LIST     comma-separated addresses or prefixes of tills whose verification\n"
    "                         code requests the per-address code limit leaves alone (default\n"
    "                         none); apart from --connection-exempt\n"
    "  --trusted-proxy LIST   addresses or prefixes of load balancers (repeatable or\n"
    "                         comma-separated); their connections must open with a PROXY\n"
    "                         protocol v2 header, whose till address then counts for limits\n"
    "                         and logs. Nobody else's header is read (default none)\n"
    "  --stop-deadline SECONDS\n"
    "                         on SIGTERM or SIGINT, how long requests in flight may take to\n"
    "                         finish before the server exits anyway (default 25; a second\n"
    "                         signal stops at once)\n"
    "  --stop-grace SECONDS   on SIGTERM or SIGINT, how long connections between requests stay\n"
    "                         open: a request arriving then is answered, with Connection:\n"
    "                         close (default 2)\n"
    "  --code-sweep SECONDS   how often expired verification codes are deleted (default 600)\n"
    "  --max-codes N          verification codes waiting at once (default 20000)\n"
    "  --cert-check SECONDS   how often the certificate's end date is checked while serving\n"
    "                         (default 86400, a day): the server's own certificate is renewed\n"
    "                         30 days before it ends, a --cert one is warned about\n"
    "  --verbose              log every request (method and path only)\n"
    "  --plain-api            serve only the 24 published requests, without tokens, versions or\n"
    "                         write keys (a test peer; no access control, so loopback only)\n"
    "  --help                 this text\n"
    "One-shot tools: vura-server migrate --help, vura-server certificates --help\n";

// Command-line settings as parsed: each member starts at the default the usage text gives and
// changes only through its own option, and parse checks the ranges.
struct Options {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8443;
    QString dataDir;
    QString cert, key;
    QString database;
    int threads = 16;
    // 7 * 24 * 3600 = 604800 seconds, the week the usage text names.
    qint64 sessionIdle = 7 * 24 * 3600;
    qint64 loginWindow = 15 * 60;
    qint64 loginEntries = 100000;
    qint64 deletionRecords = 10000;
    qint64 connectionsPerAddress = 256;
    // A --connection-exempt option replaces this list instead of adding to it; an empty value
    // leaves no exemption at all.
    std::vector<std::string> connectionExempt = {"127.0.0.0/8", "::1"};
    std::vector<std::string> codeExempt;
    // Filled only by --trusted-proxy, whose repeats add to it.
    std::vector<std::string> trustedProxies;
    qint64 stopDeadline = 25;
    qint64 stopGrace = 2;
    qint64 codeSweep = 600;
    qint64 maxCodes = 20000;
    qint64 certCheck = 24 * 3600;
    bool verbose = false;
    bool plainApi = false;
};

// Writes the message and the whole usage text to stderr and exits with status 2; being
// [[noreturn]], it can stand where a value is expected, as in parse's number lambda.
[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "vura-server: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

// A comma-separated list of addresses or prefixes, added to `out`.
std::vector<std::string> prefixes(const QString& option, const QString& value, std::vector<std::string> out)
{
    for (const QString& part : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const std::string text = part.trimmed().toStdString();
        if (!NetServer::validAddressPrefix(text)) usageError(option.toStdString() + ": not an address: " + text);
        out.push_back(text);
    }
    return out;
}

// Walks the arguments once from index 1, skipping the program name. A repeated option overwrites
// the earlier value, except --trusted-proxy, which appends. An unknown option ends the program.
Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        // next takes the following argument by advancing the loop index, so the outer loop does
        // not read the value again as an option; an option that ends the list is a usage error.
        auto next = [&]() -> QString {
            if (i + 1 >= args.size()) usageError(a.toStdString() + " needs a value");
            return args[++i];
        };
        // Accepts only a whole decimal inside [min, max]: "--threads 1" fails because min is 2,
        // and "16x" fails because toLongLong reports it as not ok.
        auto number = [&](qint64 min, qint64 max) {
            bool ok = false;
            const qint64 v = next().toLongLong(&ok);
            if (!ok || v < min || v > max)
                usageError(a.toStdString() + " needs a number from " + std::to_string(min) + " to "
                           + std::to_string(max));
            return v;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == QLatin1String("--listen")) {
            const QString v = next();
            const int colon = v.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            // The last colon separates the port, so "[::1]:8443" gives colon 5, host "[::1]" and
            // port 8443; colon > 0 refuses ":8443" with no host, and a value without a colon
            // leaves ok false.
            const int port = colon > 0 ? v.mid(colon + 1).toInt(&ok) : -1;
            if (!ok || port < 0 || port > 65535) usageError("--listen expects HOST:PORT");
            o.host = v.left(colon);
            // Strips the brackets so that later code, including the QHostAddress loopback check,
            // sees the bare "::1".
            if (o.host.startsWith(QLatin1Char('[')) && o.host.endsWith(QLatin1Char(']'))) o.host = o.host.mid(1, o.host.size() - 2);
            o.port = port;
        } else if (a == QLatin1String("--data-dir")) {
            o.dataDir = next();
        } else if (a == QLatin1String("--cert")) {
            o.cert = next();
        } else if (a == QLatin1String("--key")) {
            o.key = next();
        } else if (a == QLatin1String("--database")) {
            o.database = next();
        } else if (a == QLatin1String("--threads")) {
            o.threads = int(number(2, 1024));
        } else if (a == QLatin1String("--session-idle")) {
            // Its last use is written when a tenth of it has passed, in whole seconds.
            o.sessionIdle = number(10, 366LL * 24 * 3600);
        } else if (a == QLatin1String("--login-window")) {
            o.loginWindow = number(1, 7 * 24 * 3600);
        } else if (a == QLatin1String("--login-entries")) {
            o.loginEntries = number(2, 10000000);
        } else if (a == QLatin1String("--deletion-records")) {
            o.deletionRecords = number(1, 100000000);
        } else if (a == QLatin1String("--connections-per-address")) {
            o.connectionsPerAddress = number(1, 1000000);
        } else if (a == QLatin1String("--connection-exempt")) {
            o.connectionExempt = prefixes(a, next(), {});
        } else if (a == QLatin1String("--code-exempt")) {
            o.codeExempt = prefixes(a, next(), {});
        } else if (a == QLatin1String("--trusted-proxy")) {
            // Repeatable: each one adds to the list.
            o.trustedProxies = prefixes(a, next(), std::move(o.trustedProxies));
        } else if (a == QLatin1String("--stop-deadline")) {
            o.stopDeadline = number(1, 3600);
        } else if (a == QLatin1String("--stop-grace")) {
            o.stopGrace = number(0, 3600);
        } else if (a == QLatin1String("--max-codes")) {
            o.maxCodes = number(1, 100000000);
        } else if (a == QLatin1String("--code-sweep")) {
            o.codeSweep = number(1, 24 * 3600);
        } else if (a == QLatin1String("--cert-check")) {
            o.certCheck = number(1, 366LL * 24 * 3600);
        } else if (a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else if (a == QLatin1String("--plain-api")) {
            o.plainApi = true;
        } else {
            usageError("unknown option " + a.toStdString());
        }
    }
    // One of --cert and --key without the other is refused; when neither is given, main makes
    // local certificates later.
    if (o.cert.isEmpty() != o.key.isEmpty()) usageError("--cert and --key go together");
    // Anyone who reaches a plain server may act as any user: never beyond this computer.
    if (o.plainApi && o.host != QLatin1String("localhost") && !QHostAddress(o.host).isLoopback())
        usageError("--plain-api listens on loopback addresses only (127.0.0.1, ::1, localhost)");
    // Without --data-dir the folder goes under Qt's generic data location, which on Linux is
    // ~/.local/share, as the usage text says.
    if (o.dataDir.isEmpty())
        o.dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vura-duvud-server";
    return o;
}

// Every log line carries the program's prefix.
void log(const QString& text) { vura::log::line(QStringLiteral("vura-server: ") + text); }

// Every connection is a descriptor; the default soft limit (often 1024) would turn a
// busy shop away long before memory or workers run out.
void raiseFileLimit()
{
    // Raises only the soft limit, up to the hard limit, which needs no privilege; a failing call
    // leaves the old limit in place and startup goes on.
    rlimit r{};
    if (getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_NOFILE, &r);
    }
}

} // namespace

int main(int argc, char** argv)
{
    // QCoreApplication comes first so that app.arguments() is available; when tools::run answers
    // with an exit status, the process ends with it before parse could refuse the tool's arguments
    // as unknown options.
    QCoreApplication app(argc, argv);
    if (const auto tool = tools::run(app.arguments())) return *tool;
    const Options opt = parse(app.arguments());

    // SIGINT/SIGTERM are taken by one thread that stops the server; workers never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The mask is set before any thread starts, so every later thread inherits the two signals
    // blocked and only the stopper's sigwait receives them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A write to a connection its peer has closed then fails with an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // A file size limit must fail the write (and the request), not end the server.
    std::signal(SIGXFSZ, SIG_IGN);

    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(opt.dataDir)) {
        log(QStringLiteral("cannot create the data folder ") + opt.dataDir);
        return 1;
    }
    // The folder is made owner-only, since it holds the SQLite file and any generated key.
    QFile::setPermissions(opt.dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // An absolute path, so the paths built from it below do not depend on the working directory.
    const QString dataDir = QFileInfo(opt.dataDir).absoluteFilePath();

    if (!security::init()) {
        log(QStringLiteral("libsodium could not start"));
        return 1;
    }
    // The login throttle and session rules are configured before any route or worker exists, so no
    // request meets the defaults.
    security::ThrottleOptions throttle;
    throttle.windowSeconds = opt.loginWindow;
    throttle.maxEntries = size_t(opt.loginEntries);
    security::configureThrottle(throttle);
    security::SessionOptions sessions;
    sessions.idleSeconds = opt.sessionIdle;
    security::configureSessions(sessions);
    raiseFileLimit();

    // Runs in order: configure, migrate the schema, then the steps that need the tables. Any
    // exception ends with status 1 before a port is bound.
    try {
        DbConfig db;
        // Without --database the SQLite file lives in the data folder.
        if (opt.database.isEmpty()) {
            db.sqlitePath = dataDir + "/vura-duvud.sqlite";
        } else {
            db = parsePostgresUrl(opt.database);
        }
        storage::configure(db);
        storage::migrate();
        log(QStringLiteral("database: ") + db.describe());
        // Made on the first start of a database, before any till can ask for it.
        repo::databaseIdentity();
        repo::setDeletionRecordLimit(opt.deletionRecords);
        const auto& settings = vura::InstallSettings::get();
        demo::ensureDemoAccount(settings.demoUser, settings.demoPassword);
        // Workers open their own connections; the main thread only serves HTTP now.
        storage::closeThisThread();
    } catch (const std::exception& e) {
        log(QStringLiteral("database failure: ") + QString::fromStdString(e.what()));
        return 1;
    }

    // With --cert and --key the CA member stays empty; otherwise ensureLocalCertificates supplies
    // all three paths, including the CA path logged next, and a failure there stops the server.
    tls::Files files{opt.cert, opt.key, {}};
    if (opt.cert.isEmpty()) {
        try {
            files = tls::ensureLocalCertificates(dataDir);
        } catch (const std::exception& e) {
            log(QString::fromStdString(e.what()));
            return 1;
        }
        log(QStringLiteral("local CA certificate (trust it in the client): ") + files.ca);
        if (const auto notice = tls::pendingCaNotice(dataDir)) log(*notice);
    } else {
        // A certificate given on the command line is only warned about, never replaced.
        tls::warnIfExpiring(opt.cert);
    }

    security::CodeLimitOptions codeLimits;
    // The till's own address (from a trusted proxy's header): a proxy exempt from the
    // connection limit must not switch the code limit off for every till behind it.
    codeLimits.exempt = [exempt = opt.codeExempt](const std::string& address) {
        // The exempt list is captured by copy, and the predicate checks the till's address against
        // the --code-exempt entries.
        return NetServer::addressIn(exempt, address);
    };
    security::configureCodeLimits(codeLimits);
    AccountOptions accounts;
    accounts.maxCodes = opt.maxCodes;

    // The route tables of each area are joined into one list for the Router, in the order they
    // appear here.
    std::vector<Route> routes;
    for (auto part : {accountRoutes(accounts), catalogRoutes(), stockRoutes(), kasaRoutes(), healthRoutes()})
        routes.insert(routes.end(), part.begin(), part.end());
    // Only these HttpOptions members come from the command line; the rest keep their defaults from
    // http.h.
    HttpOptions http;
    http.threads = opt.threads;
    http.verbose = opt.verbose;
    http.plainApi = opt.plainApi;
    http.maxConnectionsPerAddress = size_t(opt.connectionsPerAddress);
    http.connectionExempt = opt.connectionExempt;
    http.trustedProxies = opt.trustedProxies;
    http.stopGraceSeconds = int(opt.stopGrace);
    const Router router(routes, http);
    NetServer server(router, http);
    std::string error;
    // Paths are converted with the local 8-bit encoding, the one the platform uses for file names.
    if (!server.loadCertificate(files.cert.toLocal8Bit().toStdString(), files.key.toLocal8Bit().toStdString(), error)) {
        log(QStringLiteral("cannot load the certificate or key: ") + QString::fromStdString(error));
        return 1;
    }
    // bind returns the port actually used, or a negative value on failure; with --listen HOST:0
    // the port logged below is the one the system picked.
    const int port = server.bind(opt.host.toStdString(), opt.port, error);
    if (port < 0) {
        log(QStringLiteral("cannot listen on %1:%2: %3").arg(opt.host).arg(opt.port).arg(QString::fromStdString(error)));
        return 1;
    }

    // The first signal stops gracefully (an update behind a load balancer), a second
    // one at once.
    std::thread stopper([&server, stopSignals, deadline = int(opt.stopDeadline)] {
        int sig = 0;
        // The first SIGINT or SIGTERM starts drain with the --stop-deadline seconds, and a second
        // one calls stop; since the thread is detached, main may return while it still waits.
        sigwait(&stopSignals, &sig);
        server.drain(deadline);
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    stopper.detach();

    if (opt.plainApi)
        log(QStringLiteral("plain API: only the published requests, no tokens and no access control; "
                           "loopback only"));
    log(QStringLiteral("listening on https://%1:%2").arg(opt.host).arg(port));
    // The sweeper shares the stop flag, condition variable and mutex by reference from main's
    // stack; the join below comes before they go out of scope.
    std::atomic<bool> sweepStop{false};
    std::condition_variable sweepWake;
    std::mutex sweepMutex;
    std::thread sweeper([&] { sweepCodesForever(accounts, opt.codeSweep, sweepStop, sweepWake, sweepMutex); });
    {
        // The watch exists only while run serves, and leaving the block destroys it before
        // shutdown. run gets between one and four threads: eight cores give 4, and an unknown
        // count of 0 gives 1.
        CertificateWatch watch(server, files, opt.cert.isEmpty(), opt.certCheck);
        server.run(int(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)));
    }
    // The main thread served connections too, and may have read for a quick lookup.
    storage::closeThisThread();
    {
        // The flag is set under the mutex the sweeper waits with, so the notification cannot slip
        // between its check of the flag and its wait and be lost.
        std::lock_guard lock(sweepMutex);
        sweepStop = true;
    }
    sweepWake.notify_all();
    // The sweeper is joined before the final log line, so nothing still runs when main returns.
    sweeper.join();
    log(QStringLiteral("stopped"));
    return 0;
}
