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
#include "katalog/katalog.h"
#include "log.h"
#include "outbox/outbox.h"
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

// Starts our server (or its plain mode) and logs the demo user in: the user's id, 0 when
// either failed.
qint64 baslat(RefServer& s, bool plain = false)
{
    s.setPlainApi(plain);
    QString error;
    if (!s.start(&error)) {
        qWarning("%s", qPrintable(error));
        return 0;
    }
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
        qputenv("VURA_OUTBOX_FILE", m_tmp.filePath(QStringLiteral("outbox.sqlite")).toUtf8());
        InstallSettings::reload();
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
    }

    void cleanup()
    {
        outbox::Outbox::instance().setKullanici(0);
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
        const qint64 id = baslat(server);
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

    // A sale made while the server hangs is kept, the till goes offline, and once the
    // server goes on the sale lands once (our server: a send that timed out may still be
    // applied when the server wakes; the key keeps the resend single).
    void hungServerSaleDeliveredOnce_data()
    {
        QTest::addColumn<bool>("plain");
        QTest::newRow("ours") << false;
        QTest::newRow("plain") << true;
    }

    void hungServerSaleDeliveredOnce()
    {
        QFETCH(bool, plain);
        RefServer server;
        const qint64 id = baslat(server, plain);
        QVERIFY(id > 0);
        const auto eklendi = awaitOrAbort(api::urunEkle(urun(id, QStringLiteral("Ekmek"), 15)), "add");
        QVERIFY(eklendi.ok() && eklendi->has_value());
        const qint64 ekmek = **eklendi;
        auto& kutu = outbox::Outbox::instance();
        kutu.setBackoff(50, 200);
        kutu.setKullanici(id);
        baglanti::Baglanti::instance().cevrimiciGiris(id);

        server.pause();
        api::HareketGirdisi h;
        h.urunId = ekmek;
        h.urunAdi = QStringLiteral("Ekmek");
        h.kullaniciId = id;
        h.miktar = 2;
        h.satis = 10;
        h.tutar = 20;
        h.doviz = QStringLiteral("TRY");
        const Json satir = api::hareketNesnesi(h, api::HareketKaynagi::HizliSatis);
        QVERIFY(kutu.kaydet(id, {outbox::Yazim::satis({satir}, api::GuncelleyenEkran::HizliSatis)}).ok());
        QVERIFY(QTest::qWaitFor([] { return baglanti::Baglanti::instance().cevrimdisi(); }, kWait));
        QCOMPARE(kutu.toplam(id), 1);

        server.resume();
        QVERIFY(QTest::qWaitFor([&] { return kutu.toplam(id) == 0 && kutu.idle(); }, 60000));
        const QString bugun = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        const auto hareketler = awaitOrAbort(api::ikiTarihArasiHareketler(id, bugun, bugun), "movements");
        QVERIFY(hareketler.ok());
        int sayi = 0;
        for (const auto& m : *hareketler) sayi += m.h_urun == ekmek;
        QCOMPARE(sayi, 1);
        const auto liste = awaitOrAbort(api::urunGetir(id), "list");
        QVERIFY(liste.ok());
        for (const Urunler& u : *liste)
            if (u.u_id == ekmek) QCOMPARE(u.u_miktar, 13.0);
    }

    // An outage is one line when the server goes and one when it is back, not one per
    // reconnect attempt.
    void reconnectAttemptsLogNothing()
    {
        RefServer server;
        const qint64 id = baslat(server);
        QVERIFY(id > 0);
        QString error;
        auto& baglanti = baglanti::Baglanti::instance();
        baglanti.setBackoff(20, 50);
        baglanti.cevrimiciGiris(id);
        // The login's catalogue refresh is over before the server goes.
        QVERIFY(awaitTask(katalog::yenile(id), kWait));
        server.stop();
        QStringList satirlar;
        vura::log::setSink([&](const QString& line) { satirlar << line; });
        QVERIFY(!awaitOrAbort(api::kullaniciGetir(id), "request").ok());
        QVERIFY(baglanti.cevrimdisi());
        // Attempts every 20-50 ms for a while: none of them may add a line.
        const qsizetype once = satirlar.size();
        QTest::qWait(1500);
        const QStringList sonra = satirlar.mid(once);
        QVERIFY2(sonra.isEmpty(), qPrintable(sonra.join(QLatin1Char('\n'))));
        QVERIFY2(satirlar.contains(QStringLiteral("Bağlantı: çevrimdışı")), qPrintable(satirlar.join(QLatin1Char('\n'))));
        QVERIFY2(server.restart(&error), qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return !baglanti.cevrimdisi(); }, kWait));
        vura::log::setSink({});
        QVERIFY(satirlar.contains(QStringLiteral("Bağlantı: sunucuya yeniden bağlanıldı")));
        baglanti.setBackoff(1000, 30000);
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
        const qint64 id = baslat(server, plain);
        QVERIFY(id > 0);
        QString error;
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
