// vura-server: the REST server of Vura Duvud over HTTPS with JSON.
#include "demo.h"
#include "handlers.h"
#include "http.h"
#include "log.h"
#include "migrate.h"
#include "security.h"
#include "settings.h"
#include "storage.h"
#include "tls.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>
#include <thread>

using namespace vura::server;

namespace {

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
    "  --threads N            worker threads (default 48)\n"
    "  --login-window SECONDS window of the failed-login limit (default 900)\n"
    "  --verbose              log every request (method and path only)\n"
    "  --help                 this text\n"
    "One-shot tools: vura-server migrate --help, vura-server certificates --help\n";

struct Options {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8443;
    QString dataDir;
    QString cert, key;
    QString database;
    int threads = 48;
    qint64 loginWindow = 15 * 60;
    bool verbose = false;
};

[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "vura-server: %s\n%s", message.c_str(), kUsage);
    std::exit(2);
}

Options parse(const QStringList& args)
{
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        auto next = [&]() -> QString {
            if (i + 1 >= args.size()) usageError(a.toStdString() + " needs a value");
            return args[++i];
        };
        auto number = [&](qint64 min, qint64 max) {
            bool ok = false;
            const qint64 v = next().toLongLong(&ok);
            if (!ok || v < min || v > max) usageError(a.toStdString() + " needs a number");
            return v;
        };
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            std::fputs(kUsage, stdout);
            std::exit(0);
        } else if (a == QLatin1String("--listen")) {
            const QString v = next();
            const int colon = v.lastIndexOf(QLatin1Char(':'));
            bool ok = false;
            const int port = colon > 0 ? v.mid(colon + 1).toInt(&ok) : -1;
            if (!ok || port < 0 || port > 65535) usageError("--listen expects HOST:PORT");
            o.host = v.left(colon);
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
        } else if (a == QLatin1String("--login-window")) {
            o.loginWindow = number(1, 7 * 24 * 3600);
        } else if (a == QLatin1String("--verbose")) {
            o.verbose = true;
        } else {
            usageError("unknown option " + a.toStdString());
        }
    }
    if (o.cert.isEmpty() != o.key.isEmpty()) usageError("--cert and --key go together");
    if (o.dataDir.isEmpty())
        o.dataDir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/vura-duvud-server";
    return o;
}

void log(const QString& text) { vura::log::line(QStringLiteral("vura-server: ") + text); }

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (const auto tool = tools::run(app.arguments())) return *tool;
    const Options opt = parse(app.arguments());

    // SIGINT/SIGTERM are taken by one thread that stops the server; workers never see them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    if (!QDir().mkpath(opt.dataDir)) {
        log(QStringLiteral("cannot create the data folder ") + opt.dataDir);
        return 1;
    }
    QFile::setPermissions(opt.dataDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString dataDir = QFileInfo(opt.dataDir).absoluteFilePath();

    if (!security::init()) {
        log(QStringLiteral("libsodium could not start"));
        return 1;
    }
    security::ThrottleOptions throttle;
    throttle.windowSeconds = opt.loginWindow;
    security::configureThrottle(throttle);

    try {
        DbConfig db;
        if (opt.database.isEmpty()) {
            db.sqlitePath = dataDir + "/vura-duvud.sqlite";
        } else {
            db = parsePostgresUrl(opt.database);
        }
        storage::configure(db);
        storage::migrate();
        log(QStringLiteral("database: ") + db.describe());
        const auto& settings = vura::InstallSettings::get();
        demo::ensureDemoAccount(settings.demoUser, settings.demoPassword);
        // Workers open their own connections; the main thread only serves HTTP now.
        storage::closeThisThread();
    } catch (const std::exception& e) {
        log(QStringLiteral("database failure: ") + QString::fromStdString(e.what()));
        return 1;
    }

    tls::Files files{opt.cert, opt.key, {}};
    if (opt.cert.isEmpty()) {
        try {
            files = tls::ensureLocalCertificates(dataDir);
        } catch (const std::exception& e) {
            log(QString::fromStdString(e.what()));
            return 1;
        }
        log(QStringLiteral("local CA certificate (trust it in the client): ") + files.ca);
    }

    httplib::SSLServer server(files.cert.toLocal8Bit().constData(), files.key.toLocal8Bit().constData());
    if (!server.is_valid()) {
        log(QStringLiteral("cannot load the certificate or key"));
        return 1;
    }
    std::vector<Route> routes;
    for (auto part : {accountRoutes(AccountOptions{}), catalogRoutes(), stockRoutes()})
        routes.insert(routes.end(), part.begin(), part.end());
    HttpOptions http;
    http.threads = opt.threads;
    http.verbose = opt.verbose;
    installRoutes(server, routes, http);

    const std::string host = opt.host.toStdString();
    int port = opt.port;
    if (port == 0) {
        port = server.bind_to_any_port(host);
        if (port <= 0) port = -1;
    } else if (!server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port < 0) {
        log(QStringLiteral("cannot listen on %1:%2").arg(opt.host).arg(opt.port));
        return 1;
    }

    std::thread stopper([&server, stopSignals] {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        server.stop();
    });
    stopper.detach();

    log(QStringLiteral("listening on https://%1:%2").arg(opt.host).arg(port));
    const bool ok = server.listen_after_bind();
    log(QStringLiteral("stopped"));
    return ok ? 0 : 1;
}
