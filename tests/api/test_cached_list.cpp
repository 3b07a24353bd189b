// The product list read against the real reference server: a repeated read of an
// unchanged list is answered 304 and served from the kept copy (the very same decoded
// list, not a new decode), a change on the server gives the new list, another user never
// sees the copy, and a logout forgets it.
#include "api.h"
#include "await.h"
#include "ref_server.h"
#include "test_env.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vura;
using namespace vura::api;

namespace {

constexpr int kWait = 30000;  // upper bound of every wait; nothing asserts a duration

Urunler urun(qint64 sahibi, const QString& ad, const QString& barkod, double miktar)
{
    Urunler u;
    u.u_adi = ad;
    u.u_barkod = barkod;
    u.u_kodu = barkod.right(4);
    u.u_miktar = miktar;
    u.u_birim = QStringLiteral("ADET");
    u.u_maliyet = 10;
    u.u_satis = 15.5;
    u.u_kampanyali_fiyat = 14;
    u.u_kdv = 20;
    u.u_doviz = QStringLiteral("TRY");
    u.u_aciklama = QStringLiteral("");
    u.u_kullanici = sahibi;
    return u;
}

qint64 girisYapan(const QString& ad, const QString& sifre)
{
    const auto r = awaitOrAbort(girisYap(ad, sifre), "login");
    if (!r.ok() || !r->has_value()) return 0;
    return (**r).value("girisKontrol", qint64(0));
}

QStringList adlar(const QList<Urunler>& list)
{
    QStringList out;
    for (const Urunler& u : list) out << u.u_adi;
    return out;
}

} // namespace

class TestCachedList : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    RefServer m_server;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        isolateEnvironment(m_tmp);
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_server.registerUser(QStringLiteral("depo"), QStringLiteral("Depo-Parola-1"),
                                      QStringLiteral("depo@ornek.com"), QStringLiteral("Depo Sahibi")));
        QVERIFY(m_server.registerUser(QStringLiteral("komsu"), QStringLiteral("Komsu-Parola-1"),
                                      QStringLiteral("komsu@ornek.com"), QStringLiteral("Komşu Dükkan")));
    }

    void cleanup() { clearToken(); }

    void repeatedReadServedFromCopy()
    {
        const qint64 id = girisYapan(QStringLiteral("depo"), QStringLiteral("Depo-Parola-1"));
        QVERIFY(id > 0);
        for (const auto& [ad, barkod] : {std::pair{"Çay", "8690000000011"}, {"Şeker", "8690000000028"}}) {
            const auto eklendi = awaitOrAbort(urunEkle(urun(id, QString::fromUtf8(ad), QString::fromUtf8(barkod), 5)), "add");
            QVERIFY(eklendi.ok() && eklendi->has_value());
        }

        const auto ilk = awaitOrAbort(urunGetir(id), "first read");
        QVERIFY2(ilk.ok(), qPrintable(ilk.ok() ? QString() : ilk.error()));
        QCOMPARE(adlar(*ilk), (QStringList{QStringLiteral("Çay"), QStringLiteral("Şeker")}));
        QVERIFY(hasCachedUrunListesi(id));

        // Unchanged on the server: the same decoded list comes back (shared, not re-read).
        const auto ikinci = awaitOrAbort(urunGetir(id), "repeated read");
        QVERIFY(ikinci.ok());
        QCOMPARE(adlar(*ikinci), adlar(*ilk));
        QCOMPARE(ikinci->constData(), ilk->constData());
        // The spreadsheet screen's variant reads the same list.
        UrunListeSecenek excel;
        excel.missingListIsEmpty = true;
        const auto ucuncu = awaitOrAbort(urunGetir(id, excel), "spreadsheet read");
        QVERIFY(ucuncu.ok());
        QCOMPARE(ucuncu->constData(), ilk->constData());

        // A change on the server: the next read is the new list, never the stale copy.
        const Urunler cay = ilk->first();
        UrunGuncelleGirdisi g;
        g.urunId = cay.u_id;
        g.adi = QStringLiteral("Çay (1 kg)");
        g.barkod = cay.u_barkod;
        g.kodu = cay.u_kodu;
        g.miktarText = QStringLiteral("3");
        g.birim = cay.u_birim;
        g.maliyetText = QStringLiteral("10");
        g.satisText = QStringLiteral("15.5");
        g.kampanyaliFiyatText = QStringLiteral("14");
        g.kdv = cay.u_kdv;
        g.kullaniciId = id;
        g.doviz = cay.u_doviz;
        QVERIFY(awaitOrAbort(urunGuncelle(g, GuncelleyenEkran::UrunEditoru), "update").ok());
        const auto yeni = awaitOrAbort(urunGetir(id), "read after change");
        QVERIFY(yeni.ok());
        QVERIFY(yeni->constData() != ilk->constData());
        QCOMPARE(adlar(*yeni), (QStringList{QStringLiteral("Çay (1 kg)"), QStringLiteral("Şeker")}));
        QCOMPARE(yeni->first().u_miktar, 3.0);

        // A product deleted on the server leaves the list, also after a repeated read.
        QVERIFY(awaitOrAbort(urunSil(yeni->last().u_id), "delete").ok());
        const auto silindi = awaitOrAbort(urunGetir(id), "read after delete");
        QVERIFY(silindi.ok());
        QCOMPARE(adlar(*silindi), QStringList{QStringLiteral("Çay (1 kg)")});
        const auto tekrar = awaitOrAbort(urunGetir(id), "repeated read after delete");
        QVERIFY(tekrar.ok());
        QCOMPARE(tekrar->constData(), silindi->constData());

        // Logging out forgets the copy.
        clearToken();
        QVERIFY(!hasCachedUrunListesi(id));
    }

    void anotherUserNeverGetsTheCopy()
    {
        const qint64 depo = girisYapan(QStringLiteral("depo"), QStringLiteral("Depo-Parola-1"));
        QVERIFY(depo > 0);
        QVERIFY(awaitOrAbort(urunGetir(depo), "owner read").ok());
        QVERIFY(hasCachedUrunListesi(depo));

        // The neighbour's session asks for the shop's list: refused by the server, whatever
        // this computer kept.
        const qint64 komsu = girisYapan(QStringLiteral("komsu"), QStringLiteral("Komsu-Parola-1"));
        QVERIFY(komsu > 0 && komsu != depo);
        const auto yabanci = awaitOrAbort(urunGetir(depo), "foreign read");
        QVERIFY(!yabanci.ok());
        QCOMPARE(yabanci.failure().httpStatus, 403);
        QVERIFY(!hasCachedUrunListesi(depo));
    }
};

QTEST_GUILESS_MAIN(TestCachedList)
#include "test_cached_list.moc"
