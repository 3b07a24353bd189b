// The waiting-writes list: a write the server refused is sent again only when the owner
// chooses it ("ŞİMDİ DENE"), and discarded only after a confirmation ("SİL").
#include "api.h"
#include "await.h"
#include "format.h"
#include "outbox.h"
#include "ref_server.h"
#include "test_env.h"
#include "widgets/bekleyen_islemler.h"
#include "widgets/overlay_dialog.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <tuple>

using vura::outbox::Outbox;
using vura::outbox::Yazim;

// One temporary environment and one reference server are shared by every case. initTestCase
// registers and logs in one user, whose id m_user each case hands to its own Outbox database file,
// so the queues never mix.
class TestBekleyenIslemler : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    RefServer m_server;
    qint64 m_user = 0;

    // Finds an open overlay on host either by the overlay's own object name or by a button of that
    // name inside it; the confirmation question is found through its "dialogYes" button.
    static OverlayDialog* dialogNamed(QWidget* host, const QString& name)
    {
        for (OverlayDialog* d : OverlayDialog::openDialogs(host))
            if (d->objectName() == name || d->findChild<QPushButton*>(name)) return d;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        // Called first, so the server start and the login below run inside the environment set up
        // from m_tmp.
        isolateEnvironment(m_tmp);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
        QVERIFY(m_server.registerUser(QStringLiteral("liste"), QStringLiteral("Gizli-123"),
                                      QStringLiteral("liste@example.com"), QStringLiteral("Liste Sahibi")));
        auto r = awaitOrAbort(vura::api::girisYap(QStringLiteral("liste"), QStringLiteral("Gizli-123")), "login");
        QVERIFY(r.ok() && r->has_value());
        // The login reply's girisKontrol field is taken as the user id that later writes are
        // stored and sent under.
        m_user = (**r)["girisKontrol"].get<qint64>();
    }

    void chosenWriteIsRetriedOrDiscarded()
    {
        Outbox outbox(m_tmp.filePath(QStringLiteral("liste.sqlite")));
        // Small backoff values let a refused or retried write settle well inside the 30000 ms
        // waits below.
        outbox.setBackoff(20, 200);
        outbox.setKullanici(m_user);
        // A product that is not this user's: refused (403) and kept as failed.
        QVERIFY(outbox.kaydet(m_user, {Yazim::stok(987654, QStringLiteral("Yok"), -1,
                                                   vura::api::GuncelleyenEkran::HizliSatis)})
                    .ok());
        // Waits both for the refusal and for the outbox to stop sending, so the list opened next
        // shows a settled failure.
        QVERIFY(QTest::qWaitFor([&] { return outbox.basarisiz() == 1 && outbox.idle(); }, 30000));

        QWidget host;
        host.resize(1200, 800);
        host.show();
        OverlayDialog* list = bekleyen_islemler::listeyiAc(&host, &outbox);
        auto* table = list->findChild<QTableWidget*>(QStringLiteral("bekleyenIslemlerTablo"));
        auto* retry = list->findChild<QPushButton*>(QStringLiteral("simdiDeneButton"));
        auto* discard = list->findChild<QPushButton*>(QStringLiteral("bekleyenSilButton"));
        QVERIFY(table && retry && discard);
        QCOMPARE(table->rowCount(), 1);
        // Column 5 holds the failure text, which carries the server's 403 status.
        QVERIFY(table->item(0, 5)->text().contains(QStringLiteral("403")));
        // Nothing chosen: nothing to discard.
        QVERIFY(!discard->isEnabled());

        table->selectRow(0);
        QVERIFY(discard->isEnabled());
        // deneme counts attempts: 2 means the first refused send plus this retry, and the write,
        // refused again, still counts as failed.
        retry->click();
        QVERIFY(QTest::qWaitFor([&] { return outbox.idle() && outbox.liste().value(0).deneme == 2; }, 30000));
        QCOMPARE(outbox.basarisiz(), 1);

        // "SİL" asks first; "HAYIR" keeps the write.
        table->selectRow(0);
        discard->click();
        OverlayDialog* question = nullptr;
        QVERIFY(QTest::qWaitFor([&] { return (question = dialogNamed(&host, QStringLiteral("dialogYes"))); }, 5000));
        // "HAYIR" closes the question. The short wait gives any deletion time to happen before
        // toplam is checked, and toplam must still be 1.
        question->findChild<QPushButton*>(QStringLiteral("dialogNo"))->click();
        QTest::qWait(50);
        QCOMPARE(outbox.toplam(), 1);

        table->selectRow(0);
        discard->click();
        QVERIFY(QTest::qWaitFor([&] { return (question = dialogNamed(&host, QStringLiteral("dialogYes"))); }, 5000));
        question->findChild<QPushButton*>(QStringLiteral("dialogYes"))->click();
        // After "dialogYes" the write leaves the outbox, and the open table drops its row without
        // being reopened.
        QVERIFY(QTest::qWaitFor([&] { return outbox.toplam() == 0; }, 5000));
        QCOMPARE(table->rowCount(), 0);
        list->closeDialog();
    }

    // A sale is one row: its products, its lines' count and quantities, and the line the
    // server refused.
    void saleIsOneRowWithItsLines()
    {
        Outbox outbox(m_tmp.filePath(QStringLiteral("satis.sqlite")));
        outbox.setBackoff(20, 200);
        outbox.setKullanici(m_user);
        QList<vura::Json> lines;
        // Two movement lines, quantities 1.0 and 2.5, for product ids like 987654 above that are
        // not this user's, so the whole sale is refused.
        for (const auto& [id, name, n] : {std::tuple{987654LL, QStringLiteral("Yok"), 1.0},
                                          std::tuple{987655LL, QStringLiteral("Başka yok"), 2.5}}) {
            vura::api::HareketGirdisi h;
            h.urunId = id;
            h.urunAdi = name;
            h.kullaniciId = m_user;
            h.miktar = n;
            lines << vura::api::hareketNesnesi(h, vura::api::HareketKaynagi::HizliSatis);
        }
        QVERIFY(outbox.kaydet(m_user, {Yazim::satis(lines, vura::api::GuncelleyenEkran::HizliSatis)}).ok());
        QVERIFY(QTest::qWaitFor([&] { return outbox.basarisiz() == 1 && outbox.idle(); }, 30000));

        QWidget host;
        host.resize(1200, 800);
        host.show();
        OverlayDialog* list = bekleyen_islemler::listeyiAc(&host, &outbox);
        auto* table = list->findChild<QTableWidget*>(QStringLiteral("bekleyenIslemlerTablo"));
        QVERIFY(table);
        QCOMPARE(table->rowCount(), 1);
        // Product names are joined with ", " in line order. Column 1 counts 2 lines, and column 2
        // shows their sum, 1.0 + 2.5 = 3.5, in the app's own number format.
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Yok, Başka yok"));
        QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Hareket: Hızlı satış (2 satır)"));
        QCOMPARE(table->item(0, 2)->text(), vura::fmt::doubleText(3.5));
        QCOMPARE(table->item(0, 4)->text(), QStringLiteral("Reddedildi"));
        QVERIFY2(table->item(0, 5)->text().contains(QStringLiteral("403")), qPrintable(table->item(0, 5)->text()));
        list->closeDialog();
    }

    // A sale refused after the till said "done" (its product deleted by another till) is
    // announced at once with the product and the reason, and counted apart in red.
    void refusalAnnouncedAndCountedApart()
    {
        Outbox outbox(m_tmp.filePath(QStringLiteral("duyuru.sqlite")));
        outbox.setBackoff(20, 200);
        // The product is added and then deleted at once, so a sale naming its id is later refused
        // by the server.
        Urunler u;
        u.u_adi = QStringLiteral("Ayran");
        u.u_barkod = QStringLiteral("8690000000200");
        u.u_kodu = QStringLiteral("0200");
        u.u_miktar = 5;
        u.u_birim = QStringLiteral("ADET");
        u.u_satis = 10;
        u.u_doviz = QStringLiteral("TRY");
        u.u_kullanici = m_user;
        const auto eklendi = awaitOrAbort(vura::api::urunEkle(u), "add");
        QVERIFY(eklendi.ok() && eklendi->has_value());
        QVERIFY(awaitOrAbort(vura::api::urunSil(**eklendi), "delete").ok());

        QWidget host;
        host.resize(1200, 800);
        host.show();
        // The indicator and the spy are set up before the user is set and the sale stored, so the
        // single reddedildi emission and the count change are both caught.
        BekleyenIslemGostergesi gosterge(&host, &outbox);
        QSignalSpy duyuru(&outbox, &Outbox::reddedildi);
        outbox.setKullanici(m_user);
        vura::api::HareketGirdisi h;
        h.urunId = **eklendi;
        h.urunAdi = u.u_adi;
        h.kullaniciId = m_user;
        h.miktar = 1;
        QVERIFY(outbox.kaydet(m_user, {Yazim::satis({vura::api::hareketNesnesi(h, vura::api::HareketKaynagi::HizliSatis)},
                                                    vura::api::GuncelleyenEkran::HizliSatis)})
                    .ok());
        QVERIFY(QTest::qWaitFor([&] { return outbox.basarisiz() == 1 && outbox.idle(); }, 30000));
        QCOMPARE(duyuru.count(), 1);
        // The announcement names the product, Ayran, and the reason, that it was deleted.
        QCOMPARE(duyuru.first().first().toString(), QStringLiteral("Satış sunucuda reddedildi: Ayran — ürün silinmiş"));
        QVERIFY(gosterge.isVisibleTo(&host));
        QCOMPARE(gosterge.text(), QStringLiteral("Gönderilemeyen: 1"));
        QVERIFY(gosterge.styleSheet().contains(QStringLiteral("#C62828")));
    }

    // A write still on its way is never discarded.
    void waitingWriteIsNotDiscarded()
    {
        Outbox outbox(m_tmp.filePath(QStringLiteral("bekleyen.sqlite")));
        outbox.setBackoff(20, 200);
        // The server is away: the write waits and is tried again.
        m_server.stop();
        outbox.setKullanici(m_user);
        QVERIFY(outbox.kaydet(m_user, {Yazim::stok(1, QStringLiteral("Simit"), -1,
                                                   vura::api::GuncelleyenEkran::HizliSatis)})
                    .ok());
        // deneme > 0 shows that at least one send was tried and failed while the write stays
        // waiting.
        QVERIFY(QTest::qWaitFor([&] { return outbox.idle() && outbox.liste().value(0).deneme > 0; }, 30000));
        const qint64 id = outbox.liste().value(0).id;
        // sil returns false for a write still waiting to go out, so bekleyen stays 1.
        QVERIFY(!outbox.sil(id));
        QCOMPARE(outbox.bekleyen(), 1);
    }
};

QTEST_MAIN(TestBekleyenIslemler)
#include "test_bekleyen_islemler.moc"
