// The till knows its own stock: writes kept in the outbox show in the catalogue copy at
// once (a sale lowers, a receipt raises, a count sets), stay shown once delivered until a
// refresh has brought the server's figure, and are never counted twice. Against our
// server and its plain mode.
#include "api.h"
#include "await.h"
#include "katalog/katalog.h"
#include "outbox/outbox.h"
#include "ref_server.h"
#include "test_env.h"

#include <QTemporaryDir>
#include <QTest>

using namespace vura;

namespace {

constexpr int kWait = 30000;  // upper bound of every wait; nothing asserts a duration

std::optional<double> kopyadaStok(qint64 kullaniciId, qint64 urunId)
{
    const auto icerik = katalog::mevcut(kullaniciId);
    if (!icerik) return std::nullopt;
    for (const Urunler& u : icerik->urunler)
        if (u.u_id == urunId) return u.u_miktar;
    return std::nullopt;
}

} // namespace

class TestBekleyenStok : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

    static Json satir(qint64 kullaniciId, qint64 urunId, const QString& adi, double miktar, api::HareketKaynagi kaynak)
    {
        api::HareketGirdisi h;
        h.urunId = urunId;
        h.urunAdi = adi;
        h.kullaniciId = kullaniciId;
        h.miktar = miktar;
        h.satis = 10;
        h.tutar = miktar * 10;
        h.doviz = QStringLiteral("TRY");
        return api::hareketNesnesi(h, kaynak);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        isolateEnvironment(m_tmp);
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
    }

    void ownWritesShownOnceEach_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("our server") << false;
        QTest::newRow("plain server") << true;
    }

    void ownWritesShownOnceEach()
    {
        QFETCH(bool, plain);
        RefServer server;
        server.setPlainApi(plain);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        katalog::bellegiUnut();
        const auto giris = awaitOrAbort(api::girisYap(server.demoUser(), server.demoPassword()), "login");
        QVERIFY(giris.ok() && giris->has_value());
        const qint64 id = (**giris).value("girisKontrol", qint64(0));
        auto ekle = [&](const QString& ad, const QString& barkod, double miktar) -> qint64 {
            Urunler u;
            u.u_adi = ad;
            u.u_barkod = barkod;
            u.u_kodu = barkod.right(4);
            u.u_miktar = miktar;
            u.u_birim = QStringLiteral("ADET");
            u.u_satis = 10;
            u.u_doviz = QStringLiteral("TRY");
            u.u_kullanici = id;
            const auto r = awaitOrAbort(api::urunEkle(u), "add");
            return r.ok() && r->has_value() ? **r : 0;
        };
        const qint64 sut = ekle(QStringLiteral("Süt"), QStringLiteral("8690000000101"), 20);
        const qint64 ekmek = ekle(QStringLiteral("Ekmek"), QStringLiteral("8690000000118"), 15);
        const qint64 peynir = ekle(QStringLiteral("Peynir"), QStringLiteral("8690000000125"), 9);
        QVERIFY(sut && ekmek && peynir);
        QVERIFY(awaitTask(katalog::yenile(id), kWait));
        QCOMPARE(kopyadaStok(id, sut), 20.0);

        // Offline: nothing is sent, everything is kept.
        auto& kutu = outbox::Outbox::instance();
        kutu.setBackoff(20, 200);
        kutu.setKullanici(0);
        QVERIFY(kutu.kaydet(id, {outbox::Yazim::satis({satir(id, sut, QStringLiteral("Süt"), 1, api::HareketKaynagi::HizliSatis)},
                                                       api::GuncelleyenEkran::HizliSatis)}).ok());
        QVERIFY(kutu.kaydet(id, {outbox::Yazim::satis({satir(id, ekmek, QStringLiteral("Ekmek"), 5, api::HareketKaynagi::VuraGiris)},
                                                       api::GuncelleyenEkran::VuraGiris)}).ok());
        QVERIFY(kutu.kaydet(id, {outbox::Yazim::sayimUygula(id, peynir, QStringLiteral("Peynir"), QStringLiteral("8690000000125"),
                                                             7, QStringLiteral("2026-01-05 10:00:00.000"))}).ok());
        QVERIFY(QTest::qWaitFor([&] {
            return kopyadaStok(id, sut) == 19.0 && kopyadaStok(id, ekmek) == 20.0 && kopyadaStok(id, peynir) == 7.0;
        }, kWait));
        // A refresh meanwhile does not lose them: the server has none of them yet.
        QVERIFY(awaitTask(katalog::yenile(id), kWait));
        QCOMPARE(kopyadaStok(id, sut), 19.0);
        QCOMPARE(kopyadaStok(id, ekmek), 20.0);

        // Delivered: still shown before the copy is refreshed, and once after it.
        kutu.setKullanici(id);
        QVERIFY(QTest::qWaitFor([&] { return kutu.toplam(id) == 0 && kutu.idle(); }, kWait));
        QTest::qWait(100);  // the copy follows the outbox's changes together
        QCOMPARE(kopyadaStok(id, sut), 19.0);
        QCOMPARE(kopyadaStok(id, ekmek), 20.0);
        QCOMPARE(kopyadaStok(id, peynir), 7.0);
        QVERIFY(awaitTask(katalog::yenile(id), kWait));
        QCOMPARE(kopyadaStok(id, sut), 19.0);
        QCOMPARE(kopyadaStok(id, ekmek), 20.0);
        QCOMPARE(kopyadaStok(id, peynir), 7.0);
        // The server's figure wins from now on.
        QVERIFY(awaitOrAbort(api::urunAdetGuncelle(sut, 50), "other till").ok());
        QVERIFY(awaitTask(katalog::yenile(id), kWait));
        QCOMPARE(kopyadaStok(id, sut), 50.0);
        kutu.setKullanici(0);
        api::clearToken();
    }
};

QTEST_GUILESS_MAIN(TestBekleyenStok)
#include "test_bekleyen_stok.moc"
