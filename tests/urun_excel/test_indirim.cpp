// The bulk price screen offscreen against the reference server: the eight dialogs keep
// their input, wrong input is refused with a message, a group is chosen by its position,
// and "UYGULA" changes prices only after the confirmation.
#include "await.h"
#include "ref_server.h"
#include "task_util.h"
#include "test_env.h"
#include "urun/indirim.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

class IndirimTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    RefServer m_server;
    std::unique_ptr<Navigator> m_nav;
    QPointer<Indirim> m_screen;
    qint64 m_user = 0;

    qint64 girisYap(const QString& ad)
    {
        if (!m_server.registerUser(ad, QStringLiteral("Gizli-123"), ad + QStringLiteral("@example.com"), QStringLiteral("Ali Veli")))
            qFatal("register failed");
        auto login = awaitOrAbort(vura::api::girisYap(ad, QStringLiteral("Gizli-123")), "login");
        if (!login.ok() || !login->has_value()) qFatal("login failed");
        return (**login)["girisKontrol"].get<qint64>();
    }

    void grupEkle(const QString& ad)
    {
        const auto s = awaitOrAbort(vura::api::kategoriKaydet(Kategori{0, ad, m_user}), "group add");
        QVERIFY(s.ok() && *s == 200);
    }

    void urunEkle(const QString& ad, double satis, qint64 grup)
    {
        Urunler u;
        u.u_adi = ad;
        u.u_satis = satis;
        u.u_birim = QStringLiteral("ADET");
        u.u_doviz = QStringLiteral("TRY");
        u.u_kdv = 20;
        u.u_kategori = grup;
        u.u_kullanici = m_user;
        const auto id = awaitOrAbort(vura::api::urunEkle(u), "add");
        QVERIFY(id.ok() && id->has_value());
    }

    QList<Urunler> liste()
    {
        auto r = awaitOrAbort(vura::api::urunGetir(m_user), "list");
        if (!r.ok()) qFatal("list failed");
        return *r;
    }

    // Opens the screen and waits for its group list.
    void ac()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1280, 800);
        m_nav->push(new QWidget);
        m_screen = new Indirim(m_user);
        m_nav->push(m_screen);
        m_nav->show();
        // The group list is in once a second read (awaited here) has come back.
        QVERIFY(awaitTask(m_screen->kategoriGetir()));
    }

    QList<OverlayDialog*> diyaloglar() { return OverlayDialog::openDialogs(m_screen); }
    OverlayDialog* sonDiyalog()
    {
        const auto d = diyaloglar();
        return d.isEmpty() ? nullptr : d.last();
    }
    QPushButton* dugme(OverlayDialog* d, const char* ad) { return d->findChild<QPushButton*>(QLatin1String(ad)); }
    bool diyalogBekle(const QString& baslik)
    {
        return QTest::qWaitFor([&] {
            OverlayDialog* d = sonDiyalog();
            return d && d->titleLabel()->text() == baslik;
        }, 30000);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolateEnvironment(m_dir);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    void cleanup()
    {
        m_nav.reset();
    }

    // What was typed into one dialog is there again when it is opened again, and only there;
    // a user without groups gets an empty drop-down.
    void dialogsKeepTheirInput()
    {
        m_user = girisYap(QStringLiteral("indirim1"));
        ac();
        QVERIFY(m_screen->kategoriler().isEmpty());
        for (int i = 0; i < Indirim::kIslemSayisi; ++i) {
            const auto& t = Indirim::islemler()[size_t(i)];
            QVERIFY(m_screen->findChild<QPushButton*>(t.nesneAdi));
        }
        // The entry "Tüm Ürünlere Yüzdelik Zam" opens its dialog.
        QTest::mouseClick(m_screen->findChild<QPushButton*>(QStringLiteral("tumYuzdeZam")), Qt::LeftButton);
        OverlayDialog* d = sonDiyalog();
        QVERIFY(d);
        QCOMPARE(d->titleLabel()->text(), QStringLiteral("Tüm Ürünlere Yüzdelik Zam"));
        auto* alan = d->findChild<QLineEdit*>(QStringLiteral("indirimGirdisi"));
        QCOMPARE(alan->placeholderText(), QStringLiteral("Zam Yüzdesi..."));
        QVERIFY(!d->findChild<SearchableDropdown*>());
        bool yuzdeVar = false;
        for (QLabel* l : d->findChildren<QLabel*>()) yuzdeVar = yuzdeVar || l->text() == QStringLiteral("%");
        QVERIFY(yuzdeVar);
        QTest::keyClicks(alan, QStringLiteral("12,5"));
        QTest::mouseClick(dugme(d, "iptalButton"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return diyaloglar().isEmpty(); }, 5000));

        d = m_screen->islemAc(5);
        QCOMPARE(d->findChild<QLineEdit*>(QStringLiteral("indirimGirdisi"))->text(), QStringLiteral("12,5"));
        d->closeDialog();
        for (int i = 0; i < Indirim::kIslemSayisi; ++i) {
            if (i == 5) continue;
            OverlayDialog* o = m_screen->islemAc(i);
            QCOMPARE(o->findChild<QLineEdit*>(QStringLiteral("indirimGirdisi"))->text(), QString());
            if (Indirim::islemler()[size_t(i)].kategoriye) QCOMPARE(o->findChild<SearchableDropdown*>()->count(), 0);
            o->closeDialog();
        }
    }

    // Input that is not a positive number, or a group operation without a group, is
    // refused with a red message and the dialog stays open.
    void wrongInputIsRefused_data()
    {
        QTest::addColumn<int>("islem");
        QTest::addColumn<QString>("girdi");
        QTest::addColumn<QString>("mesaj");
        QTest::newRow("text") << 6 << "on" << toplu_fiyat::kGecersizGirdi;
        QTest::newRow("negative") << 7 << "-3" << toplu_fiyat::kGecersizGirdi;
        QTest::newRow("empty") << 4 << "" << toplu_fiyat::kGecersizGirdi;
        QTest::newRow("no group") << 0 << "5" << toplu_fiyat::kKategoriSecin;
    }
    void wrongInputIsRefused()
    {
        QFETCH(int, islem);
        QFETCH(QString, girdi);
        QFETCH(QString, mesaj);
        m_user = girisYap(QStringLiteral("indirim2%1").arg(QTest::currentDataTag()).remove(QLatin1Char(' ')));
        ac();
        OverlayDialog* d = m_screen->islemAc(islem);
        d->findChild<QLineEdit*>(QStringLiteral("indirimGirdisi"))->setText(girdi);
        QTest::mouseClick(dugme(d, "uygulaButton"), Qt::LeftButton);
        QVERIFY(snackbar::visibleTexts(m_screen).contains(mesaj));
        QCOMPARE(diyaloglar().size(), 1);
    }

    // Two groups share a name: the second one chosen by its place changes only its own
    // products, after the confirmation that shows the old and new prices.
    void groupChosenByPositionAfterConfirmation()
    {
        m_user = girisYap(QStringLiteral("indirim3"));
        grupEkle(QStringLiteral("İçecek"));
        grupEkle(QStringLiteral("İçecek"));
        const auto gruplar = awaitOrAbort(vura::api::kategoriGetir(m_user), "groups");
        QVERIFY(gruplar && gruplar->size() == 2);
        urunEkle(QStringLiteral("Kola"), 35, gruplar->at(0).kat_id);
        urunEkle(QStringLiteral("Ayran"), 10, gruplar->at(1).kat_id);
        urunEkle(QStringLiteral("Su"), 19.9, gruplar->at(1).kat_id);
        ac();
        QCOMPARE(m_screen->kategoriler().size(), 2);

        OverlayDialog* d = m_screen->islemAc(3);  // Kategoriye Göre Yüzdelik Zam
        auto* secim = d->findChild<SearchableDropdown*>();
        QCOMPARE(secim->count(), 2);
        QVERIFY(secim->selectData(1));
        auto* alan = d->findChild<QLineEdit*>(QStringLiteral("indirimGirdisi"));
        QTest::keyClicks(alan, QStringLiteral("15"));
        QSignalSpy bitti(m_screen.data(), &Indirim::uygulamaBitti);
        QTest::keyClick(alan, Qt::Key_Return);  // Enter applies like the button

        QVERIFY(diyalogBekle(QStringLiteral("Kategoriye Göre Yüzdelik Zam")));
        OverlayDialog* onay = sonDiyalog();
        QVERIFY(dugme(onay, "dialogYes"));
        const QString metin = onay->findChild<QLabel*>(QStringLiteral("dialogText"))->text();
        QCOMPARE(metin, QStringLiteral("2 ürünün satış fiyatı değişecek:\nAyran: 10,00 → 11,50 TRY\nSu: 19,90 → 22,89 TRY"));
        QCOMPARE(liste()[1].u_satis, 10.0);  // nothing written before the answer
        QTest::mouseClick(dugme(onay, "dialogYes"), Qt::LeftButton);

        QVERIFY(diyalogBekle(QStringLiteral("FİYATLAR GÜNCELLENDİ")));
        QCOMPARE(sonDiyalog()->findChild<QLabel*>(QStringLiteral("dialogText"))->text(),
                 QStringLiteral("2 ürünün fiyatı güncellendi."));
        QTest::mouseClick(dugme(sonDiyalog(), "dialogOk"), Qt::LeftButton);
        QVERIFY(bitti.wait(10000) || bitti.size() == 1);
        const auto urunler = liste();
        QCOMPARE(urunler[0].u_satis, 35.0);
        QCOMPARE(urunler[1].u_satis, 11.5);
        QCOMPARE(urunler[2].u_satis, 22.89);
    }

    // A discount that would take any price below zero changes nothing, and "HAYIR" on the
    // confirmation changes nothing either.
    void refusalAndNoChangeNothing()
    {
        m_user = girisYap(QStringLiteral("indirim4"));
        urunEkle(QStringLiteral("Sakız"), 2, 0);
        urunEkle(QStringLiteral("Çay"), 210, 0);
        ac();
        QSignalSpy bitti(m_screen.data(), &Indirim::uygulamaBitti);
        vura::spawn(m_screen->uygula(6, QStringLiteral("5"), std::nullopt));  // Tüm Ürünlere İndirim, 5
        QVERIFY(diyalogBekle(QStringLiteral("Fiyatlar Değiştirilmedi")));
        QVERIFY(sonDiyalog()->findChild<QLabel*>(QStringLiteral("dialogText"))->text().contains(QStringLiteral("Sakız: 2,00 → -3,00 TRY")));
        QTest::mouseClick(dugme(sonDiyalog(), "dialogOk"), Qt::LeftButton);
        QVERIFY(bitti.wait(10000));

        vura::spawn(m_screen->uygula(7, QStringLiteral("1,5"), std::nullopt));  // Tüm Ürünlere Zam, 1,5
        QVERIFY(diyalogBekle(QStringLiteral("Tüm Ürünlere Zam")));
        QTest::mouseClick(dugme(sonDiyalog(), "dialogNo"), Qt::LeftButton);
        QVERIFY(bitti.wait(10000));
        const auto urunler = liste();
        QCOMPARE(urunler[0].u_satis, 2.0);
        QCOMPARE(urunler[1].u_satis, 210.0);
    }
};

QTEST_MAIN(IndirimTest)
#include "test_indirim.moc"
