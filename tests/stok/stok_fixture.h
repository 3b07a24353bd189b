#pragma once
// The stock tests' peer: the reference server with a fresh database, one registered and
// logged-in shop user, a private environment, and direct reads of what the server holds.
#include "api.h"
#include "await.h"
#include "format.h"
#include "outbox.h"
#include "ref_server.h"
#include "test_env.h"

#include <QDate>
#include <QTemporaryDir>
#include <QTest>

class StokSunucu {
public:
    RefServer server;
    QTemporaryDir tmp;
    qint64 userId = 0;

    // Starts the server, registers the user and logs in. False (with a reason) on failure.
    bool start(QString* error)
    {
        isolateEnvironment(tmp);
        // Writes waiting in the outbox go again soon after the server is back.
        vura::outbox::Outbox::instance().setBackoff(20, 200);
        if (!server.start(error)) return false;
        if (!server.registerUser(kUser, kPassword, QStringLiteral("stokcu@example.com"), QStringLiteral("Stok Sorumlusu"))) {
            *error = QStringLiteral("registration refused");
            return false;
        }
        return login(error);
    }

    bool login(QString* error)
    {
        auto r = awaitOrAbort(vura::api::girisYap(kUser, kPassword), "login");
        if (!r.ok() || !r->has_value() || (**r)["statusCode"] != 200) {
            *error = QStringLiteral("login refused");
            return false;
        }
        userId = (**r)["girisKontrol"].get<qint64>();
        return true;
    }

    // Stops the server and starts it again on the same database (a new port), then logs in.
    bool restart(QString* error)
    {
        server.stop();
        return server.start(error) && login(error);
    }

    qint64 urunEkle(const QString& adi, const QString& barkod, double miktar, double satis, qint64 kdv = 0,
                    const QString& kodu = QString(), const QString& birim = QStringLiteral("ADET"))
    {
        Urunler u;
        u.u_adi = adi;
        u.u_barkod = barkod;
        u.u_kodu = kodu.isEmpty() ? QStringLiteral("K-") + barkod : kodu;
        u.u_miktar = miktar;
        u.u_birim = birim;
        u.u_maliyet = satis / 2;
        u.u_satis = satis;
        u.u_kampanyali_fiyat = 0;
        u.u_kdv = kdv;
        u.u_doviz = QStringLiteral("TRY");
        u.u_aciklama = QStringLiteral("açıklama");
        u.u_kullanici = userId;
        auto r = awaitOrAbort(vura::api::urunEkle(u), "urunEkle");
        if (!r.ok() || !r->has_value()) qFatal("product add refused");
        return **r;
    }

    QList<Urunler> urunler()
    {
        auto r = awaitOrAbort(vura::api::urunGetir(userId), "urunGetir");
        if (!r.ok()) qFatal("product list failed: %s", qPrintable(r.error()));
        return *r;
    }

    Urunler urun(qint64 id)
    {
        for (const Urunler& u : urunler())
            if (u.u_id == id) return u;
        qFatal("product %lld not found", id);
    }

    double stok(qint64 id) { return urun(id).u_miktar; }

    // Every write recorded in the outbox has reached the server.
    static bool teslimEdildi(int timeoutMs = 60000)
    {
        const auto& kutu = vura::outbox::Outbox::instance();
        return QTest::qWaitFor([&] { return kutu.toplam() == 0 && kutu.idle(); }, timeoutMs);
    }

    // Today's and tomorrow's, so a run across midnight still sees what it stored.
    QList<Hareketler> hareketler()
    {
        const QDate d = QDate::currentDate();
        auto r = awaitOrAbort(vura::api::ikiTarihArasiHareketler(userId, vura::fmt::dateOnly(d.addDays(-1)),
                                                                 vura::fmt::dateOnly(d.addDays(1))),
                              "hareketler");
        if (!r.ok()) qFatal("movement list failed: %s", qPrintable(r.error()));
        return *r;
    }

    QList<Sayimlar> sayimlar()
    {
        QList<Sayimlar> out;
        const QDate d = QDate::currentDate();
        for (const QDate& gun : {d, d.addDays(1)}) {
            auto r = awaitOrAbort(vura::api::sayimGetir(userId, vura::fmt::dateOnly(gun)), "sayimGetir");
            if (!r.ok()) qFatal("count list failed: %s", qPrintable(r.error()));
            out += *r;
        }
        return out;
    }

private:
    inline static const QString kUser = QStringLiteral("stokcu");
    inline static const QString kPassword = QStringLiteral("Gizli-123");
};

#include <QProcess>

// The text of a PDF as poppler reads it (pdftotext -layout), or of its info (pdfinfo).
inline QString pdfTool(const QString& tool, const QString& path)
{
    QProcess p;
    QStringList args{path};
    if (tool == QLatin1String("pdftotext")) args = QStringList{QStringLiteral("-layout"), path, QStringLiteral("-")};
    p.start(tool, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The lines of pdftotext output that hold any text (the page break is not a line).
inline QStringList textLines(const QString& text)
{
    QStringList out;
    for (const QString& l : text.split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty()) out << l;
    return out;
}
