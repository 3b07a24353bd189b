// A whole outage, as a shop lives it: the till is restarted while its server is away; its
// user logs in offline, sells one product by scanner and receives another, both kept in
// the outbox; meanwhile another till of the shop deletes one product and changes another.
// When the server answers again the till logs in by itself, every write lands exactly
// once, the offline mark goes, and the till's catalogue shows the other till's work.
//
// The client reaches the server through a proxy that stays in place (the catalogue is
// kept per server address), and the proxy refuses this till for as long as the other till
// works, so nothing depends on which comes first.
#include "anasayfa/anasayfa.h"
#include "api.h"
#include "app/my_app.h"
#include "app/screens.h"
#include "await.h"
#include "core/baglanti/baglanti.h"
#include "core/outbox/outbox.h"
#include "fault_proxy.h"
#include "giris_sayfasi/cevrimdisi_giris.h"
#include "giris_sayfasi/giris_sayfasi.h"
#include "katalog/katalog.h"
#include "ref_server.h"
#include "satis/hizli_satis.h"
#include "task_util.h"
#include "test_env.h"
#include "urun/urun_secici.h"
#include "urun/vura_giris.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/searchable_dropdown.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUrlQuery>
#include <QtTest>
#include <memory>

namespace {
constexpr int kWait = 30000;  // upper bound of every wait; nothing asserts a duration
const QString kUser = QStringLiteral("magaza");
const QString kPassword = QStringLiteral("Magaza-Kasa-7788");

QWidget* odak() { return QApplication::focusWidget(); }

// Keys where the focus is, then Enter (to an open completion list when there is one).
void tara(QWidget* ekran, const QString& kod)
{
    QTest::keyClicks(odak(), kod);
    QWidget* hedef = odak();
    for (auto* c : ekran->findChildren<QCompleter*>())
        if (c->popup()->isVisible()) hedef = c->popup();
    QTest::keyClick(hedef, Qt::Key_Return);
    QCoreApplication::processEvents();
    if (!ekran->window()->isActiveWindow()) ekran->window()->activateWindow();
}

OverlayDialog* dialogBekle(QWidget* in, const QString& adOrBaslik)
{
    OverlayDialog* found = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            for (auto* d : OverlayDialog::openDialogs(in))
                if (d->objectName() == adOrBaslik || d->titleLabel()->text() == adOrBaslik) found = d;
            return found != nullptr;
        },
        kWait);
    return found;
}

// Another till of the same shop: its own connection straight to the server, its own session.
class DigerKasa {
public:
    explicit DigerKasa(RefServer& s) : m_server(s) {}
    bool giris()
    {
        const auto j = istek(QStringLiteral("/api/Kullanici/GirisKontrol"),
                             {{QStringLiteral("kullanici"), kUser}, {QStringLiteral("sifre"), kPassword}});
        m_token = j.value(QStringLiteral("token")).toString();
        return !m_token.isEmpty();
    }
    bool sil(qint64 urunId)
    {
        return istek(QStringLiteral("/api/Urun/UrunSil"),
                     {{QStringLiteral("sil_degeri"), QStringLiteral("1")}, {QStringLiteral("urunId"), QString::number(urunId)}})
                   .value(QStringLiteral("statusCode")).toInt() == 200;
    }
    bool adet(qint64 urunId, int miktar)
    {
        return istek(QStringLiteral("/api/Urun/UrunAdetGuncelle"),
                     {{QStringLiteral("id"), QString::number(urunId)}, {QStringLiteral("miktar"), QString::number(miktar)}})
                   .value(QStringLiteral("statusCode")).toInt() == 200;
    }

private:
    QJsonObject istek(const QString& yol, const QList<QPair<QString, QString>>& sorgu)
    {
        QUrl url(m_server.baseUrl() + yol);
        QUrlQuery q;
        q.setQueryItems(sorgu);
        url.setQuery(q);
        QNetworkRequest req(url);
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(QSslCertificate::fromPath(m_server.caFile()));
        req.setSslConfiguration(ssl);
        if (!m_token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
        std::unique_ptr<QNetworkReply> r(m_nam.get(req));
        QSignalSpy bitti(r.get(), &QNetworkReply::finished);
        if (!bitti.wait(kWait)) return {};
        return QJsonDocument::fromJson(r->readAll()).object();
    }
    RefServer& m_server;
    QNetworkAccessManager m_nam;
    QString m_token;
};

} // namespace

class TestKesinti : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    RefServer m_server;
    std::unique_ptr<FaultProxy> m_proxy;
    std::unique_ptr<MyApp> m_app;

    Navigator* nav() const { return m_app->navigator(); }
    template <class T>
    T* ustte() const { return qobject_cast<T*>(nav()->top()); }

    // The program as it starts: nothing of the last run in memory; its first screen is
    // used by keyboard only.
    bool programiBaslatVeGiris()
    {
        m_app.reset();
        vura::api::clearToken();
        vura::baglanti::Baglanti::instance().cikis();
        vura::outbox::Outbox::instance().setKullanici(0);
        vura::katalog::bellegiUnut();
        m_app = std::make_unique<MyApp>();
        m_app->resize(1600, 1000);
        m_app->show();
        m_app->activateWindow();
        if (!QTest::qWaitForWindowActive(m_app.get())) return false;
        auto* giris = ustte<GirisSayfasi>();
        if (!giris || !QTest::qWaitFor([giris] { return giris->rememberDataLoaded(); }, kWait)) return false;
        giris->kullaniciAdiField()->setFocus();
        QTest::keyClicks(odak(), kUser);
        QTest::keyClick(odak(), Qt::Key_Tab);
        QTest::keyClicks(odak(), kPassword);
        QTest::keyClick(odak(), Qt::Key_Return);
        return QTest::qWaitFor([this] { return ustte<Anasayfa>() != nullptr; }, kWait);
    }

    std::optional<Urunler> sunucudaki(qint64 kullaniciId, qint64 id)
    {
        auto liste = awaitTask(vura::api::urunGetir(kullaniciId));
        if (!liste || !liste->ok()) return std::nullopt;
        for (const Urunler& u : liste->value())
            if (u.u_id == id) return u;
        return std::nullopt;
    }

    static std::optional<Urunler> kopyada(qint64 kullaniciId, qint64 id)
    {
        const auto icerik = vura::katalog::mevcut(kullaniciId);
        if (!icerik) return std::nullopt;
        for (const Urunler& u : icerik->urunler)
            if (u.u_id == id) return u;
        return std::nullopt;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        qputenv("VURA_TEST_PWHASH_LIMITS", "min");
        if (qEnvironmentVariableIsEmpty("VURA_KEYCHAIN_SERVICE"))
            qputenv("VURA_KEYCHAIN_SERVICE",
                    QByteArray("vura-test-kesinti-") + QByteArray::number(QCoreApplication::applicationPid()));
        isolateEnvironment(m_tmp);
        registerAllScreens();
        vura::baglanti::Baglanti::instance().setBackoff(50, 400);
        vura::outbox::Outbox::instance().setBackoff(50, 400);
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_server.registerUser(kUser, kPassword, QStringLiteral("magaza@ornek.com"), QStringLiteral("Mağaza Kasa")));
        m_proxy = std::make_unique<FaultProxy>(m_server);
        QVERIFY2(m_proxy->start(&error), qPrintable(error));
        m_proxy->pointClientHere();
    }

    void cleanupTestCase()
    {
        m_app.reset();
        vura::baglanti::Baglanti::instance().cikis();
        vura::outbox::Outbox::instance().setKullanici(0);
    }

    // The copy is made and kept by the till itself: logged in online, no catalogue screen
    // opened, it follows another till's price change while on the home screen; then the
    // server goes, the till is restarted, logs in offline and sells by scanner.
    void copyKeptWithoutOpeningAnyScreen()
    {
        const auto giris = awaitTask(vura::api::girisYap(kUser, kPassword), kWait);
        QVERIFY(giris && giris->ok() && giris->value().has_value());
        const qint64 id = (*giris->value())["girisKontrol"].get<qint64>();
        Urunler u;
        u.u_adi = QStringLiteral("Ayran");
        u.u_barkod = QStringLiteral("8690526000053");
        u.u_kodu = QStringLiteral("0053");
        u.u_miktar = 10;
        u.u_birim = QStringLiteral("ADET");
        u.u_satis = 10;
        u.u_doviz = QStringLiteral("TRY");
        u.u_kullanici = id;
        const auto eklendi = awaitTask(vura::api::urunEkle(u), kWait);
        QVERIFY(eklendi && eklendi->ok() && eklendi->value().has_value());
        const qint64 ayran = *eklendi->value();
        vura::api::clearToken();

        vura::baglanti::Baglanti::instance().setTazelemeAraligi(200, 0);
        QVERIFY(programiBaslatVeGiris());
        QVERIFY(ustte<Anasayfa>());
        QVERIFY(QTest::qWaitFor([&] { return kopyada(id, ayran).has_value(); }, kWait));
        // Another till changes the stock; the home screen's till follows within its period.
        DigerKasa diger(m_server);
        QVERIFY(diger.giris());
        QVERIFY(diger.adet(ayran, 30));
        QVERIFY(QTest::qWaitFor([&] { return kopyada(id, ayran) && kopyada(id, ayran)->u_miktar == 30.0; }, kWait));
        vura::baglanti::Baglanti::instance().setTazelemeAraligi(60 * 1000, 15 * 60 * 1000);
        // A refresh under way is on disk when this one ends (the program's end is simulated
        // by forgetting memory, which would drop a file still being written).
        QVERIFY(awaitTask(vura::katalog::yenile(id), kWait));
        QVERIFY(QTest::qWaitFor([] { return cevrimdisi_giris::surenKayitlar() == 0; }, kWait));

        m_server.stop();
        QVERIFY(programiBaslatVeGiris());
        auto* ana = ustte<Anasayfa>();
        QVERIFY(vura::baglanti::Baglanti::instance().cevrimdisi());
        QTest::keyClick(ana->findChild<QWidget*>(QStringLiteral("tile_HizliSatis")), Qt::Key_Return);
        auto* satis = ustte<HizliSatis>();
        QVERIFY(satis);
        QVERIFY(QTest::qWaitFor([satis] { return satis->urunlerGeldi(); }, kWait));
        satis->arama()->lineEdit()->setFocus();
        tara(satis, u.u_barkod);
        QVERIFY(QTest::qWaitFor([satis] { return !satis->sepet().bos(); }, kWait));
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_proxy->pointClientHere();
    }

    void tillRestartedInAnOutageSellsAndCatchesUp()
    {
        // A normal day: online login, the catalogue on the till.
        QVERIFY(programiBaslatVeGiris());
        const qint64 id = ustte<Anasayfa>()->kullaniciId();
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
            const auto r = awaitTask(vura::api::urunEkle(u));
            return r && r->ok() && r->value().has_value() ? *r->value() : 0;
        };
        const qint64 simit = ekle(QStringLiteral("Simit"), QStringLiteral("8690526000015"), 10);
        const qint64 cay = ekle(QStringLiteral("Çay"), QStringLiteral("8690526000022"), 5);
        const qint64 eski = ekle(QStringLiteral("Eski Ürün"), QStringLiteral("8690526000039"), 3);
        const qint64 kola = ekle(QStringLiteral("Kola"), QStringLiteral("8690526000046"), 5);
        QVERIFY(simit && cay && eski && kola);
        QVERIFY(awaitTask(vura::katalog::yenile(id), kWait));
        QVERIFY(kopyada(id, eski));
        QVERIFY(QTest::qWaitFor([] { return cevrimdisi_giris::surenKayitlar() == 0; }, kWait));

        // The server goes away and the till is restarted: offline login.
        m_server.stop();
        QVERIFY(programiBaslatVeGiris());
        auto* ana = ustte<Anasayfa>();
        QCOMPARE(ana->kullaniciId(), id);
        QVERIFY(vura::baglanti::Baglanti::instance().cevrimdisi());
        auto* isaret = ana->findChild<QLabel*>(QStringLiteral("cevrimdisiEtiketi"));
        QVERIFY(isaret && isaret->isVisible());
        QCOMPARE(isaret->text(), QStringLiteral("Çevrimdışı"));

        // A sale by scanner on the quick sale, from the till's copy.
        QTest::keyClick(ana->findChild<QWidget*>(QStringLiteral("tile_HizliSatis")), Qt::Key_Return);
        auto* satis = ustte<HizliSatis>();
        QVERIFY(satis);
        QVERIFY(QTest::qWaitFor([satis] { return satis->urunlerGeldi(); }, kWait));
        satis->arama()->lineEdit()->setFocus();
        tara(satis, QStringLiteral("8690526000015"));
        QVERIFY(QTest::qWaitFor([satis] { return !satis->sepet().bos(); }, kWait));
        vura::spawn(satis->satisYap());
        OverlayDialog* soru = dialogBekle(satis, QStringLiteral("Tüm Listenin Satışını Yapmak İstiyor Musunuz?"));
        QVERIFY(soru);
        soru->findChild<QPushButton*>(QStringLiteral("dialogYes"))->click();
        OverlayDialog* tamam = dialogBekle(satis, QStringLiteral("satisBasariliDialog"));
        QVERIFY(tamam);
        tamam->findChild<QPushButton*>(QStringLiteral("dialogOk"))->click();
        const int satistan = vura::outbox::Outbox::instance().toplam(id);
        QVERIFY(satistan > 0);
        nav()->pop();

        // A receipt of six by scanner and keys.
        QTest::keyClick(ana->findChild<QWidget*>(QStringLiteral("tile_VuraGiris")), Qt::Key_Return);
        auto* giris = ustte<VuraGiris>();
        QVERIFY(giris);
        QLineEdit* arama = giris->secici()->dropdown()->lineEdit();
        // The till's copy is in the drop-down once the refresh attempt has given up.
        QVERIFY(QTest::qWaitFor([&] { return !giris->secici()->dropdown()->filteredTexts().isEmpty(); }, kWait));
        arama->setFocus();
        QTest::keyClicks(arama, QStringLiteral("8690526000022"));
        QTest::keyClick(arama, Qt::Key_Return);
        QCOMPARE(giris->findChild<QLineEdit*>(QStringLiteral("urunAdiField"))->text(), QStringLiteral("Çay"));
        QLineEdit* gelen = giris->findChild<QLineEdit*>(QStringLiteral("gelenField"));
        gelen->setFocus();
        QTest::keyClicks(gelen, QStringLiteral("6"));
        QTest::keyClick(gelen, Qt::Key_Return);
        OverlayDialog* onay = dialogBekle(giris, QStringLiteral("vuraGirisOnay"));
        QVERIFY(onay);
        QSignalSpy bitti(giris, &VuraGiris::girisBitti);
        QTest::keyClick(odak(), Qt::Key_Tab);
        QTest::keyClick(odak(), Qt::Key_Return);
        QVERIFY(bitti.count() > 0 || bitti.wait(kWait));
        QVERIFY(bitti.first().first().toBool());
        const int bekleyen = vura::outbox::Outbox::instance().toplam(id);
        QVERIFY(bekleyen > satistan);
        QVERIFY(QTest::qWaitFor([&] { return isaret->text().contains(vura::outbox::metin::gosterge(bekleyen)); }, kWait));
        // The waiting writes open by F9 from the screen that wrote them, and close by Escape.
        QTest::keyClick(odak() ? odak() : giris, Qt::Key_F9);
        OverlayDialog* liste = dialogBekle(giris, QStringLiteral("bekleyenIslemlerDialog"));
        QVERIFY(liste);
        QCOMPARE(liste->findChild<QTableWidget*>(QStringLiteral("bekleyenIslemlerTablo"))->rowCount(), bekleyen);
        QTest::keyClick(odak() ? odak() : liste, Qt::Key_Escape);
        QVERIFY(QTest::qWaitFor([&] { return !OverlayDialog::openDialogs(giris).contains(liste); }, kWait));
        nav()->pop();

        // The server comes back, but this till is still cut off while another till works.
        m_proxy->addRule({QStringLiteral("/api/"), FaultProxy::Action::Answer, 1000000, 0, 503});
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        m_proxy->pointClientHere();
        DigerKasa diger(m_server);
        QVERIFY(diger.giris());
        QVERIFY(diger.sil(eski));
        QVERIFY(diger.adet(kola, 40));
        QVERIFY(vura::baglanti::Baglanti::instance().cevrimdisi());

        // Now it reaches the server: logged in again, every write once, mark gone, copy current.
        QSignalSpy geri(&vura::baglanti::Baglanti::instance(), &vura::baglanti::Baglanti::yenidenBaglandi);
        QSignalSpy yenilendi(vura::katalog::Bildirici::instance(), &vura::katalog::Bildirici::yenilendi);
        m_proxy->clearRules();
        QVERIFY(geri.count() > 0 || geri.wait(kWait));
        QVERIFY(vura::api::hasToken());
        QVERIFY(QTest::qWaitFor([&] { return vura::outbox::Outbox::instance().toplam(id) == 0; }, kWait));
        QVERIFY(QTest::qWaitFor([&] { return !isaret->isVisible(); }, kWait));
        QCOMPARE(sunucudaki(id, simit)->u_miktar, 9.0);
        QCOMPARE(sunucudaki(id, cay)->u_miktar, 11.0);
        QVERIFY(QTest::qWaitFor([&] { return !yenilendi.isEmpty(); }, kWait));
        // The till refreshes its copy again by itself once its own writes have landed.
        QVERIFY(QTest::qWaitFor([&] {
            const auto s = kopyada(id, simit), c = kopyada(id, cay);
            return s && c && s->u_miktar == 9.0 && c->u_miktar == 11.0;
        }, kWait));
        QVERIFY(!kopyada(id, eski));
        QVERIFY(kopyada(id, kola));
        QCOMPARE(kopyada(id, kola)->u_miktar, 40.0);
        // Exactly once: one movement each of the sale and the receipt.
        const QString bugun = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        const auto hareketler = awaitTask(vura::api::ikiTarihArasiHareketler(id, bugun, bugun));
        QVERIFY(hareketler && hareketler->ok());
        int simitH = 0, cayH = 0;
        for (const auto& h : hareketler->value()) {
            simitH += h.h_urun == simit;
            cayH += h.h_urun == cay;
        }
        QCOMPARE(simitH, 1);
        QCOMPARE(cayH, 1);
    }
};

QTEST_MAIN(TestKesinti)
#include "test_kesinti.moc"
