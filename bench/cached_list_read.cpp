// The product list read through the API layer, first and repeated, for 10,000 and
// 100,000 products on the real reference server (started here on a port it picks).
// Prints bytes received and time per read; the reference is the first read of the same
// list (a full transfer and decode), the target a repeated read of an unchanged
// 100,000-product list under 20 ms.
//
//   build/bench/bench_cached_list_read [counts...]     (default: 10000 100000)
#include "api.h"
#include "await.h"
#include "http_exchange.h"
#include "ref_server.h"
#include "test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vura;

namespace {

// Products go straight into the stopped server's database: loading 100,000 through the
// API would take far longer than the reads being measured.
bool loadProducts(const QString& dbFile, qint64 owner, int count)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(dbFile);
        if (db.open()) {
            db.transaction();
            QSqlQuery q(db);
            q.prepare(QStringLiteral(
                "INSERT INTO urunler (u_tarih, u_adi, u_barkod, u_kodu, u_miktar, u_birim, u_maliyet, u_satis,"
                " u_kampanyali_fiyat, u_kdv, u_doviz, u_kategori, u_aciklama, u_kullanici, u_iptal)"
                " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"));
            const char* units[] = {"ADET", "KG", "LT"};
            const int vats[] = {1, 10, 20};
            const char* currencies[] = {"TRY", "TRY", "TRY", "USD", "EUR", "GBP"};
            ok = true;
            for (int i = 0; i < count && ok; ++i) {
                q.addBindValue(QStringLiteral("2024-03-05T14:07:09.123"));
                q.addBindValue(QStringLiteral("Ürün %1 Çeşit").arg(i, 6, 10, QLatin1Char('0')));
                q.addBindValue(QStringLiteral("869%1").arg(i, 10, 10, QLatin1Char('0')));
                q.addBindValue(QStringLiteral("KOD-%1").arg(i, 6, 10, QLatin1Char('0')));
                q.addBindValue(double(i % 97));
                q.addBindValue(QString::fromLatin1(units[i % 3]));
                q.addBindValue(10.25 + i % 50);
                q.addBindValue(15.5 + i % 70);
                q.addBindValue(14.0 + i % 60);
                q.addBindValue(vats[i % 3]);
                q.addBindValue(QString::fromLatin1(currencies[i % 6]));
                q.addBindValue(0);
                q.addBindValue(QStringLiteral("Toplu yükleme"));
                q.addBindValue(owner);
                ok = q.exec();
                if (!ok) std::fprintf(stderr, "insert: %s\n", qPrintable(q.lastError().text()));
            }
            ok = ok && db.commit();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

struct Read {
    double ms;
    qint64 bytes;
    qsizetype products;
};

Read measure(qint64 id)
{
    const api::detail::WireStats before = api::detail::wireStats();
    QElapsedTimer t;
    t.start();
    const auto r = awaitOrAbort(api::urunGetir(id), "UrunlerListe", 600000);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    if (!r.ok()) qFatal("read failed: %s", qPrintable(r.error()));
    return {ms, api::detail::wireStats().bytesIn - before.bytesIn, r->size()};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i) counts << QString::fromLocal8Bit(argv[i]).toInt();
    if (counts.isEmpty()) counts = {10000, 100000};
    QTemporaryDir env;
    isolateEnvironment(env);

    std::printf("%-9s %-9s %12s %12s %12s %12s %10s\n", "products", "read", "bytes", "ms", "median ms", "",
                "ratio");
    for (int count : counts) {
        RefServer server;
        QString error;
        if (!server.start(&error)) qFatal("server: %s", qPrintable(error));
        if (!server.registerUser(QStringLiteral("bench"), QStringLiteral("Bench-Parola-1"),
                                 QStringLiteral("bench@example.com"), QStringLiteral("Bench Test")))
            qFatal("registration failed");
        const auto login = awaitOrAbort(api::girisYap(QStringLiteral("bench"), QStringLiteral("Bench-Parola-1")), "login");
        if (!login.ok() || !login->has_value()) qFatal("login failed");
        const qint64 id = (**login).value("girisKontrol", qint64(0));
        server.stop();
        if (!loadProducts(server.dataDir() + QStringLiteral("/vura-duvud.sqlite"), id, count)) qFatal("load failed");
        if (!server.start(&error)) qFatal("server: %s", qPrintable(error));

        // First read: the server builds its reply, the client transfers and decodes it all.
        const Read first = measure(id);
        // Repeated reads of the unchanged list: 304 and the kept copy.
        std::vector<double> repeated;
        qint64 repeatedBytes = 0;
        for (int i = 0; i < 20; ++i) {
            const Read r = measure(id);
            if (r.products != first.products) qFatal("repeated read differs");
            repeated.push_back(r.ms);
            repeatedBytes = r.bytes;
        }
        // A full read again with nothing kept (as before the cache), for the same list.
        std::vector<double> full;
        qint64 fullBytes = 0;
        for (int i = 0; i < 3; ++i) {
            api::clearToken();
            const auto again = awaitOrAbort(api::girisYap(QStringLiteral("bench"), QStringLiteral("Bench-Parola-1")), "login");
            if (!again.ok()) qFatal("login failed");
            const Read r = measure(id);
            full.push_back(r.ms);
            fullBytes = r.bytes;
        }
        const double fullMs = median(full);
        const double repMs = median(repeated);
        std::printf("%-9d %-9s %12lld %12.1f %12s\n", count, "first", (long long)first.bytes, first.ms, "");
        std::printf("%-9d %-9s %12lld %12s %12.1f  (3 runs, nothing kept)\n", count, "full", (long long)fullBytes, "",
                    fullMs);
        std::printf("%-9d %-9s %12lld %12s %12.2f  (20 runs) %10.4f\n", count, "repeated", (long long)repeatedBytes,
                    "", repMs, repMs / fullMs);
        if (count >= 100000)
            std::printf("target: repeated read of %d products under 20 ms: %s\n", count,
                        repMs < 20.0 ? "met" : "NOT met");
        api::clearToken();
    }
    std::printf("ratio = repeated read time / full read time of the same list (the reference)\n");
    return 0;
}
