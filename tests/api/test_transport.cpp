// What the network does to a till's requests, against the real reference server:
// - a server that stops answering (SIGSTOP: connections still accepted, nothing said) ends
//   every request within the installation's limits, on a connection in use and on a new
//   one, and the till is offline;
// - a write whose reply is lost after the server stored it goes out once: the HTTP layer
//   never sends it again by itself, on our server and on its plain mode.
#include "api.h"
#include "await.h"
#include "baglanti/baglanti.h"
#include "fault_proxy.h"
#include "http_overrides.h"
#include "ref_server.h"
#include "settings.h"
#include "test_env.h"

#include <QDate>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QTest>

using namespace vura;

namespace {

constexpr int kWait = 30000;  // upper bound of every wait; nothing asserts a duration

Urunler urun(qint64 sahibi, const QString& ad, double miktar)
{
    Urunler u;
    u.u_adi = ad;
    u.u_barkod = QStringLiteral("8690000001") + QString::number(qint64(miktar)).rightJustified(3, u'0');
    u.u_kodu = u.u_barkod.right(4);
    u.u_miktar = miktar;
    u.u_birim = QStringLiteral("ADET");
    u.u_satis = 10;
    u.u_doviz = QStringLiteral("TRY");
    u.u_kullanici = sahibi;
    return u;
}

qint64 giris(RefServer& s)
{
    const auto r = awaitOrAbort(api::girisYap(s.demoUser(), s.demoPassword()), "login");
    if (!r.ok() || !r->has_value()) return 0;
    return (**r).value("girisKontrol", qint64(0));
}

} // namespace

class TestTransport : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        isolateEnvironment(m_tmp);
        // Short limits keep the run short; what is tested is that they end the request.
        qputenv("VURA_CONNECT_TIMEOUT", "1");
        qputenv("VURA_REQUEST_TIMEOUT", "2");
        InstallSettings::reload();
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
    }

    void cleanup()
    {
        api::clearToken();
        baglanti::Baglanti::instance().cikis();
    }

    void hungServerIsNoReply_data()
    {
        QTest::addColumn<bool>("freshConnection");
        QTest::newRow("connection in use: no reply byte") << false;
        QTest::newRow("new connection: handshake never ends") << true;
    }

    void hungServerIsNoReply()
    {
        QFETCH(bool, freshConnection);
        RefServer server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const qint64 id = giris(server);
        QVERIFY(id > 0);
        baglanti::Baglanti::instance().cevrimiciGiris(id);
        QVERIFY(!baglanti::Baglanti::instance().cevrimdisi());

        server.pause();
        if (freshConnection) MyHttpOverrides::sharedClient()->clearConnectionCache();
        const auto liste = awaitTask(api::urunGetir(id), kWait);
        QVERIFY2(liste.has_value(), "the request never ended");
        QVERIFY(!liste->ok());
        QCOMPARE(liste->failure().httpStatus, 0);
        QVERIFY(baglanti::Baglanti::instance().cevrimdisi());

        // A login meeting the limit is no reply either (the login screen's way to the offline login).
        const auto login = awaitTask(api::girisYap(server.demoUser(), server.demoPassword()), kWait);
        QVERIFY2(login.has_value(), "the login never ended");
        QVERIFY(!login->ok());
        QCOMPARE(login->failure().httpStatus, 0);
        server.resume();
    }

    void lostReplyWritesOnce_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::addColumn<QString>("path");
        QTest::newRow("ours: movement (POST)") << false << QStringLiteral("/api/Hareket/HareketEkle");
        QTest::newRow("plain: movement (POST)") << true << QStringLiteral("/api/Hareket/HareketEkle");
        QTest::newRow("ours: stock (a GET that writes)") << false << QStringLiteral("/api/Urun/UrunAdetGuncelle");
        QTest::newRow("plain: stock (a GET that writes)") << true << QStringLiteral("/api/Urun/UrunAdetGuncelle");
    }

    void lostReplyWritesOnce()
    {
        QFETCH(bool, plain);
        QFETCH(QString, path);
        RefServer server;
        server.setPlainApi(plain);
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        const qint64 id = giris(server);
        QVERIFY(id > 0);
        const auto eklendi = awaitOrAbort(api::urunEkle(urun(id, QStringLiteral("Süt"), 20)), "add");
        QVERIFY(eklendi.ok() && eklendi->has_value());
        const qint64 sut = **eklendi;

        FaultProxy proxy(server);
        QVERIFY2(proxy.start(&error), qPrintable(error));
        proxy.pointClientHere();
        // A connection already in use, as a till's is: Qt resends on those first of all.
        QVERIFY(awaitOrAbort(api::kullaniciGetir(id), "warm-up").ok());
        proxy.addRule({path, FaultProxy::Action::DropReply, 1});

        bool ok = true;
        if (path.endsWith(QLatin1String("HareketEkle"))) {
            api::HareketGirdisi h;
            h.urunId = sut;
            h.urunAdi = QStringLiteral("Süt");
            h.kullaniciId = id;
            h.miktar = 1;
            h.satis = 10;
            h.tutar = 10;
            h.doviz = QStringLiteral("TRY");
            const auto r = awaitTask(api::hareketKaydet(h, api::HareketKaynagi::HizliSatis), kWait);
            QVERIFY(r.has_value());
            ok = r->ok();
        } else {
            const auto r = awaitTask(api::urunAdetGuncelle(sut, 19), kWait);
            QVERIFY(r.has_value());
            ok = r->ok();
        }
        QVERIFY(!ok);  // the reply was lost: the caller knows nothing came back
        QCOMPARE(proxy.count(path), 1);
        server.pointClientHere();

        if (path.endsWith(QLatin1String("HareketEkle"))) {
            const QString bugun = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
            const auto hareketler = awaitOrAbort(api::ikiTarihArasiHareketler(id, bugun, bugun), "movements");
            QVERIFY(hareketler.ok());
            int sayi = 0;
            for (const auto& h : *hareketler) sayi += h.h_urun == sut;
            QCOMPARE(sayi, 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestTransport)
#include "test_transport.moc"
