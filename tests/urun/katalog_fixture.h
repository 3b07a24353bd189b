/*
 * Registers users on the reference server, logs them in, builds sample product records, and adds
 * or lists products through the API. Each call is waited on with awaitOrAbort. A failed step gives
 * back 0 or an empty list instead of stopping, so the calling test decides with QVERIFY. The
 * password is built from the user name in two places, so yeniKullanici and girisYenile must keep
 * the same pattern.
 */
#pragma once
// Shared set-up of the catalogue screen tests: a fresh user on the reference server and
// products put there through the API.
#include "api.h"
#include "await.h"
#include "ref_server.h"

#include <QTest>

inline qint64 yeniKullanici(RefServer& server, const QString& ad)
{
    // For "bos" this gives "Gizli-bos-1".
    const QString sifre = QStringLiteral("Gizli-") + ad + QStringLiteral("-1");
    if (!server.registerUser(ad, sifre, ad + QStringLiteral("@example.com"), QStringLiteral("Test ") + ad)) return 0;
    auto login = awaitOrAbort(vura::api::girisYap(ad, sifre), "login");
    if (!login.ok() || !login->has_value()) return 0;
    return (**login)["girisKontrol"].get<qint64>();
}

inline bool girisYenile(const QString& ad)
{
    const QString sifre = QStringLiteral("Gizli-") + ad + QStringLiteral("-1");
    auto login = awaitOrAbort(vura::api::girisYap(ad, sifre), "login");
    return login.ok() && login->has_value();
}

inline Urunler ornekUrun(qint64 kullanici, const QString& adi, double miktar, double satis, double maliyet,
                         const QString& doviz = QStringLiteral("TRY"), qint64 kdv = 1)
{
    Urunler u;
    u.u_adi = adi;
    // "869" plus qHash of the name modulo 100000000, so at most eight more digits; two different
    // names may still share a barcode.
    u.u_barkod = QStringLiteral("869") + QString::number(qHash(adi) % 100000000);
    u.u_kodu = QStringLiteral("K-") + adi.left(3);
    u.u_miktar = miktar;
    u.u_birim = QStringLiteral("ADET");
    u.u_maliyet = maliyet;
    u.u_satis = satis;
    u.u_kampanyali_fiyat = satis;
    u.u_kdv = kdv;
    u.u_doviz = doviz;
    u.u_kullanici = kullanici;
    return u;
}

inline qint64 urunKoy(const Urunler& u)
{
    auto r = awaitOrAbort(vura::api::urunEkle(u), "product add");
    if (!r.ok() || !r->has_value()) return 0;
    return **r;
}

inline QList<Urunler> sunucudakiler(qint64 kullanici)
{
    auto r = awaitOrAbort(vura::api::urunGetir(kullanici), "product list");
    return r.ok() ? *r : QList<Urunler>{};
}
