// The count screen: choosing and scanning products, the count dialogs, deleting rows, and
// "SAYIMI BİTİR" against the reference server (a server that goes away included).
#include "stok_fixture.h"

#include "urun/sayim.h"
#include "urun/sayim_sirasi.h"
#include "urun/urun_secici.h"
#include "widgets/confirmation_bar.h"
#include "widgets/data_grid.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <memory>

using namespace sayim;

class TestSayimEkrani : public QObject {
    Q_OBJECT
    StokSunucu m_peer;
    std::unique_ptr<Navigator> m_nav;
    QPointer<QWidget> m_home;
    QPointer<OverlayDialog> m_choice;
    QPointer<Sayim> m_screen;
    int m_prefix = 0;

    Urunler product(double stock, double price)
    {
        const QString code = QStringLiteral("66%1").arg(++m_prefix, 5, 10, QLatin1Char('0'));
        return m_peer.urun(m_peer.urunEkle(QStringLiteral("Raf Ürünü %1").arg(m_prefix), code, stock, price));
    }

    // The home screen with its count choice open, and the count screen pushed over it.
    void open()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1400, 900);
        m_home = new QWidget;
        m_nav->push(m_home);
        m_nav->show();
        m_choice = new OverlayDialog(m_home, QString());
        m_choice->setObjectName(QStringLiteral("sayimSecimDialog"));
        m_choice->open();
        m_screen = new Sayim(m_peer.userId);
        QSignalSpy loaded(m_screen.data(), &Sayim::urunlerYuklendi);
        m_nav->push(m_screen);
        QVERIFY(loaded.wait(30000));
    }

    OverlayDialog* openDialog(const char* name)
    {
        for (OverlayDialog* d : OverlayDialog::openDialogs(m_screen))
            if (d->objectName() == QLatin1String(name)) return d;
        return nullptr;
    }

    // Scans a code into the drop-down (USB scanner: code and Enter).
    void scan(const QString& code)
    {
        QLineEdit* search = m_screen->secici()->dropdown()->lineEdit();
        search->setFocus();
        QTest::keyClicks(search, code);
        QTest::keyClick(search, Qt::Key_Return);
    }

    // Types a count into the open count dialog and presses Enter; true when it closed.
    bool enterCount(const QString& text)
    {
        OverlayDialog* d = openDialog("sayimMiktarDialog");
        if (!d) return false;
        auto* field = d->findChild<QLineEdit*>(QStringLiteral("sayimMiktarField"));
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
        return QTest::qWaitFor([&] { return !openDialog("sayimMiktarDialog"); }, 2000);
    }

    void add(const Urunler& u, const QString& count)
    {
        scan(u.u_barkod);
        QVERIFY(enterCount(count));
    }

    QStringList countColumn()
    {
        QStringList out;
        GridRowSource* src = m_screen->grid()->source();
        for (int r = 0; r < src->rowCount(); ++r) out << src->text(r, 1) + QLatin1Char('=') + src->text(r, 3);
        return out;
    }

    void tapRow(int row)
    {
        QTableView* v = m_screen->grid()->view();
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(row, 1)).center());
    }

    void finish()
    {
        QTest::mouseClick(m_screen->findChild<QPushButton*>(QStringLiteral("sayimiBitirButton")), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_peer.start(&error), qPrintable(error));
    }

    void cleanup() { m_nav.reset(); }

    // The same product again opens its update dialog (two-line title); no second row.
    // The update dialog shows what was typed last; a comma is refused.
    void sameProductTwiceUpdatesItsRow()
    {
        const Urunler a = product(5, 1);
        open();
        add(a, QStringLiteral("4"));
        scan(a.u_barkod);
        OverlayDialog* d = openDialog("sayimMiktarDialog");
        QVERIFY(d);
        QCOMPARE(d->titleLabel()->text(), QStringLiteral("Ürün listede mevcut!\nSayım miktarını güncelle!"));
        QCOMPARE(d->findChild<QLineEdit*>(QStringLiteral("sayimMiktarField"))->text(), QStringLiteral("4"));
        QVERIFY(!enterCount(QStringLiteral("12,5")));  // stays open
        QVERIFY(enterCount(QStringLiteral("12.5")));
        QCOMPARE(countColumn(), QStringList{a.u_adi + QStringLiteral("=12.5")});
    }

    // Deleting the second of three rows, then tapping the new second row: the update
    // concerns the former third row.
    void deleteSecondThenTapSecond()
    {
        const Urunler a = product(1, 1), b = product(2, 1), c = product(3, 1);
        open();
        add(a, QStringLiteral("10"));
        add(b, QStringLiteral("20"));
        add(c, QStringLiteral("30"));

        m_screen->grid()->openActionPanel(1, false);
        auto* bin = m_screen->grid()->findChild<QPushButton*>(QStringLiteral("silAction"));
        QVERIFY(bin);
        QTest::mouseClick(bin, Qt::LeftButton);
        QWidget* bar = confirmation_bar::currentQuestion(m_screen);
        QVERIFY(bar);
        QCOMPARE(bar->findChild<QLabel*>()->text(), kSilOnay);
        QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("confirmationYes")), Qt::LeftButton);
        QCOMPARE(countColumn(), (QStringList{a.u_adi + QStringLiteral("=10.0"), c.u_adi + QStringLiteral("=30.0")}));

        tapRow(1);
        OverlayDialog* d = openDialog("sayimMiktarDialog");
        QVERIFY(d);
        QCOMPARE(d->titleLabel()->text(), kGuncelleDialog);
        QVERIFY(enterCount(QStringLiteral("33")));
        QCOMPARE(countColumn(), (QStringList{a.u_adi + QStringLiteral("=10.0"), c.u_adi + QStringLiteral("=33.0")}));
    }

    void finishingAnEmptyCount()
    {
        open();
        finish();
        QVERIFY(openDialog("urunEkleyinDialog"));
        QVERIFY(!openDialog("sayimOnay"));
    }

    // All counts equal the stocks: nothing is sent; the screen and the count choice
    // close with the green message.
    void equalCountsSendNothingAndClose()
    {
        const Urunler a = product(6, 2);
        open();
        add(a, QStringLiteral("6"));
        finish();
        QSignalSpy done(m_screen.data(), &Sayim::bitti);
        QTest::mouseClick(openDialog("sayimOnay")->findChild<QPushButton*>(QStringLiteral("dialogYes")), Qt::LeftButton);
        QVERIFY(!done.isEmpty() || done.wait(30000));  // nothing to send: done at once
        QVERIFY(QTest::qWaitFor([&] { return m_screen.isNull() && m_choice.isNull(); }, 5000));
        QCOMPARE(m_nav->top(), m_home.data());
        QCOMPARE(snackbar::visibleTexts(m_home), QStringList{kGuncellendi});
        for (const Sayimlar& s : m_peer.sayimlar()) QVERIFY(s.s_urun != a.u_id);
    }

    // The server is gone at "EVET": the count is recorded all the same (its records, stock
    // settings and movements wait in the outbox) and the screen closes; once the server is
    // back, each count record and movement is stored once.
    void serverGoneAtEvetCountIsKept()
    {
        const Urunler a = product(7, 4), b = product(5, 2);
        vura::outbox::Outbox::instance().setBackoff(50, 200);
        open();
        add(a, QStringLiteral("10"));
        add(b, QStringLiteral("3"));
        finish();
        OverlayDialog* onay = openDialog("sayimOnay");
        QVERIFY(onay);
        QCOMPARE(onay->titleLabel()->text(), kOnay);
        QVERIFY(!onay->dismissesOnOutsideTap());

        m_peer.server.stop();
        QSignalSpy done(m_screen.data(), &Sayim::bitti);
        QTest::mouseClick(onay->findChild<QPushButton*>(QStringLiteral("dialogYes")), Qt::LeftButton);
        QVERIFY(!done.isEmpty() || done.wait(30000));
        QCOMPARE(done.takeFirst().first().toBool(), true);
        QVERIFY(QTest::qWaitFor([&] { return m_screen.isNull(); }, 5000));
        // One write per counted product.
        QCOMPARE(vura::outbox::Outbox::instance().toplam(m_peer.userId), 2);

        QString error;
        QVERIFY2(m_peer.restart(&error), qPrintable(error));
        QVERIFY(StokSunucu::teslimEdildi());
        int records = 0, moves = 0;
        for (const Sayimlar& s : m_peer.sayimlar()) records += s.s_urun == a.u_id || s.s_urun == b.u_id;
        for (const Hareketler& h : m_peer.hareketler()) moves += h.h_urun == a.u_id || h.h_urun == b.u_id;
        QCOMPARE(records, 2);
        QCOMPARE(moves, 2);
        QCOMPARE(m_peer.stok(a.u_id), 10.0);
        QCOMPARE(m_peer.stok(b.u_id), 3.0);
    }

    // A counted product with a write kept as failed: "EVET" stores nothing, the
    // confirmation stays with a red message; once the owner discards that write, "EVET"
    // again stores each count record and movement once.
    void failedFinishResumesOnEvet()
    {
        const Urunler a = product(7, 4), b = product(5, 2);
        auto& kutu = vura::outbox::Outbox::instance();
        kutu.setKullanici(m_peer.userId);
        vura::api::HareketGirdisi h;
        h.urunId = a.u_id;
        h.urunAdi = a.u_adi;
        h.kullaniciId = m_peer.userId;
        h.miktar = 1;
        vura::Json bad = vura::api::hareketNesnesi(h, vura::api::HareketKaynagi::HizliSatis);
        bad["h_tarih"] = "dün";
        QVERIFY(kutu.kaydet(m_peer.userId, {vura::outbox::Yazim::hareketKaydi(bad)}).ok());
        QVERIFY(QTest::qWaitFor([&] { return kutu.basarisiz() == 1 && kutu.idle(); }, 30000));

        open();
        add(a, QStringLiteral("10"));
        add(b, QStringLiteral("3"));
        finish();
        OverlayDialog* onay = openDialog("sayimOnay");
        QVERIFY(onay);
        QSignalSpy done(m_screen.data(), &Sayim::bitti);
        QTest::mouseClick(onay->findChild<QPushButton*>(QStringLiteral("dialogYes")), Qt::LeftButton);
        QVERIFY(!done.isEmpty() || done.wait(30000));
        QCOMPARE(done.takeFirst().first().toBool(), false);
        QVERIFY(openDialog("sayimOnay"));
        QVERIFY(!m_screen.isNull());
        QCOMPARE(kutu.toplam(), 1);

        QVERIFY(kutu.sil(kutu.liste().value(0).id));
        QTest::mouseClick(onay->findChild<QPushButton*>(QStringLiteral("dialogYes")), Qt::LeftButton);
        QVERIFY(!done.isEmpty() || done.wait(30000));
        QCOMPARE(done.takeFirst().first().toBool(), true);
        QVERIFY(QTest::qWaitFor([&] { return m_screen.isNull(); }, 5000));
        QVERIFY(StokSunucu::teslimEdildi());

        int records = 0, moves = 0;
        for (const Sayimlar& s : m_peer.sayimlar()) records += s.s_urun == a.u_id || s.s_urun == b.u_id;
        for (const Hareketler& h : m_peer.hareketler()) moves += h.h_urun == a.u_id || h.h_urun == b.u_id;
        QCOMPARE(records, 2);
        QCOMPARE(moves, 2);
        QCOMPARE(m_peer.stok(a.u_id), 10.0);
        QCOMPARE(m_peer.stok(b.u_id), 3.0);
    }
};

QTEST_MAIN(TestSayimEkrani)
#include "test_sayim_ekrani.moc"
