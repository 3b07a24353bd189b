// The stock receipt: its rules and its screen against the reference server.
#include "stok_fixture.h"

#include "anasayfa/screen_registry.h"
#include "outbox.h"
#include "urun/urun_secici.h"
#include "urun/vura_giris.h"
#include "urun/vura_giris_kurallari.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <memory>

using namespace vura_giris;

class TestVuraGiris : public QObject {
    Q_OBJECT
    StokSunucu m_peer;

    std::unique_ptr<Navigator> m_nav;
    QPointer<VuraGiris> m_screen;

    // The home screen below and the receipt screen on top, with its products loaded.
    void open()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1400, 900);
        m_nav->push(new QWidget);
        m_screen = new VuraGiris(m_peer.userId);
        QSignalSpy loaded(m_screen.data(), &VuraGiris::urunlerYuklendi);
        m_nav->push(m_screen);
        m_nav->show();
        QVERIFY(loaded.wait(30000));
        QVERIFY(loaded.first().first().toBool());
    }

    QLineEdit* field(const char* name) { return m_screen->findChild<QLineEdit*>(QLatin1String(name)); }
    QLineEdit* search() { return m_screen->secici()->dropdown()->lineEdit(); }
    OverlayDialog* dialog(const char* name) { return m_screen->findChild<OverlayDialog*>(QLatin1String(name)); }
    QPushButton* button(QWidget* in, const char* name) { return in->findChild<QPushButton*>(QLatin1String(name)); }

    // Types a code and Enter into the drop-down's search, as a USB scanner does.
    void scanInto(const QString& code)
    {
        search()->setFocus();
        QTest::keyClicks(search(), code);
        QTest::keyClick(search(), Qt::Key_Return);
    }

    // GELEN, "VURA GÜNCELLE", EVET; waits for the write-back.
    bool receive(const QString& gelen)
    {
        field("gelenField")->setText(gelen);
        QTest::mouseClick(button(m_screen, "vuraGuncelleButton"), Qt::LeftButton);
        OverlayDialog* onay = dialog("vuraGirisOnay");
        if (!onay) return false;
        QSignalSpy done(m_screen.data(), &VuraGiris::girisBitti);
        QTest::mouseClick(button(onay, "dialogYes"), Qt::LeftButton);
        if (!done.wait(30000) || !done.first().first().toBool()) return false;
        // The writes go out from the outbox after the success dialog: wait until they are in.
        auto& outbox = vura::outbox::Outbox::instance();
        return QTest::qWaitFor([&] { return outbox.toplam() == 0 && outbox.idle(); }, 30000);
    }

    // The movement is sent without waiting: wait (bounded) until the server holds n.
    QList<Hareketler> movementsOf(qint64 id, int n)
    {
        QList<Hareketler> out;
        QTest::qWaitFor([&] {
            out.clear();
            for (const Hareketler& h : m_peer.hareketler())
                if (h.h_urun == id) out << h;
            return out.size() >= n;
        }, 30000);
        return out;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_peer.start(&error), qPrintable(error));
    }

    void cleanup()
    {
        m_nav.reset();
        screen_registry::clear();
    }

    // 5 pieces onto a stock of 12: the product holds 17, every other field as it was; the
    // movement books 5 at the sale price with the VAT the amount contains.
    void receiptAddsToStockAndBooksMovement()
    {
        const qint64 id = m_peer.urunEkle(QStringLiteral("Çay Bardağı"), QStringLiteral("8690001"), 12, 24, 20);
        const Urunler before = m_peer.urun(id);
        open();
        scanInto(QStringLiteral("8690001"));
        QCOMPARE(field("barkodField")->text(), QStringLiteral("8690001"));
        QCOMPARE(field("urunKoduField")->text(), QStringLiteral("K-8690001"));
        QCOMPARE(field("urunAdiField")->text(), QStringLiteral("Çay Bardağı"));
        QCOMPARE(field("mevcutField")->text(), QStringLiteral("12.0"));
        QVERIFY(field("gelenField")->hasFocus());
        QVERIFY(receive(QStringLiteral("5")));

        Urunler after = m_peer.urun(id);
        QCOMPARE(after.u_miktar, 17.0);
        after.u_miktar = before.u_miktar;
        after.u_tarih = before.u_tarih;
        QCOMPARE(after, before);

        const auto hs = movementsOf(id, 1);
        QCOMPARE(hs.size(), 1);
        QCOMPARE(hs[0].h_miktar, 5.0);
        QCOMPARE(hs[0].h_satis, 24.0);
        QCOMPARE(hs[0].h_tutar, 120.0);
        QCOMPARE(hs[0].h_kdv, 20);
        QCOMPARE(hs[0].h_kdv_tutar, 20.0);
        QCOMPARE(hs[0].h_tip, QStringLiteral("GİRİŞ"));
        QCOMPARE(hs[0].h_aciklama, QStringLiteral("Vura giriş"));
        QCOMPARE(hs[0].h_kullanici, m_peer.userId);

        // TAMAM closes the dialog and the screen.
        OverlayDialog* ok = dialog("vuraGirisBasarili");
        QVERIFY(ok);
        QTest::mouseClick(button(ok, "dialogOk"), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return m_screen.isNull(); }, 5000));
        QCOMPARE(m_nav->depth(), 1);
    }

    // Weighed goods received by their scale labels: two packages of one product add up in
    // GELEN (0,750 + 0,355 kg), a label of another product starts again; a piece product
    // refuses a weight label. The stock and the movement keep the grams.
    void weighedPackagesReceived()
    {
        const qint64 id = m_peer.urunEkle(QStringLiteral("Kaşar"), QStringLiteral("8690771"), 2, 300, 1,
                                          QStringLiteral("00771"), QStringLiteral("KG"));
        m_peer.urunEkle(QStringLiteral("Peçete"), QStringLiteral("8690772"), 2, 30, 1, QStringLiteral("772"));
        open();
        scanInto(QStringLiteral("2700772005002"));  // Peçete: not weighed
        QVERIFY(field("urunAdiField")->text().isEmpty());
        scanInto(QStringLiteral("2700771007502"));
        QCOMPARE(field("urunAdiField")->text(), QStringLiteral("Kaşar"));
        QCOMPARE(field("gelenField")->text(), QStringLiteral("0.75"));
        scanInto(QStringLiteral("2800771003556"));
        QCOMPARE(field("gelenField")->text(), QStringLiteral("1.105"));
        QVERIFY(receive(field("gelenField")->text()));
        QCOMPARE(m_peer.stok(id), 3.105);
        const auto hs = movementsOf(id, 1);
        QCOMPARE(hs.size(), 1);
        QCOMPARE(hs[0].h_miktar, 1.105);
    }

    // Stock and price changed elsewhere while the screen was open: the receipt adds to the
    // new stock and keeps the new price.
    void receiptKeepsChangesMadeElsewhere()
    {
        const qint64 id = m_peer.urunEkle(QStringLiteral("Simit"), QStringLiteral("8690002"), 12, 10);
        open();
        scanInto(QStringLiteral("8690002"));
        QCOMPARE(field("mevcutField")->text(), QStringLiteral("12.0"));

        QVERIFY(awaitOrAbort(vura::api::urunAdetGuncelle(id, 30), "stock elsewhere").ok());
        auto in = guncellemeGirdisi(m_peer.urun(id), 0, m_peer.userId);
        in.satisText = QStringLiteral("12.5");
        QVERIFY(awaitOrAbort(vura::api::urunGuncelle(in, vura::api::GuncelleyenEkran::UrunEditoru), "price").ok());

        QVERIFY(receive(QStringLiteral("5")));
        QCOMPARE(m_peer.stok(id), 35.0);
        QCOMPARE(m_peer.urun(id).u_satis, 12.5);
        const auto hs = movementsOf(id, 1);
        QCOMPARE(hs[0].h_tutar, 62.5);
    }

    // The next code scanned after a product was chosen picks the next product: the search
    // does not keep the previous name for the scanner to type after.
    void secondScanPicksSecondProduct()
    {
        m_peer.urunEkle(QStringLiteral("Birinci"), QStringLiteral("8690011"), 1, 1);
        m_peer.urunEkle(QStringLiteral("İkinci"), QStringLiteral("8690012"), 2, 1);
        open();
        scanInto(QStringLiteral("8690011"));
        QCOMPARE(field("urunAdiField")->text(), QStringLiteral("Birinci"));
        scanInto(QStringLiteral("8690012"));
        QCOMPARE(field("urunAdiField")->text(), QStringLiteral("İkinci"));
    }

    // A receipt by scanner and keys only: an unknown code is said and stays selected, so
    // the next scan replaces it; the count is typed, Enter asks, the question opens on
    // HAYIR, Tab and Enter answer EVET.
    void receiptByScansAndKeys()
    {
        const qint64 id = m_peer.urunEkle(QStringLiteral("Taranan Koli"), QStringLiteral("8690031"), 4, 10);
        open();
        scanInto(QStringLiteral("8690099"));
        QVERIFY(snackbar::visibleTexts(m_screen).contains(QStringLiteral("Ürün Bulunamadı!")));
        QCOMPARE(search()->selectedText(), QStringLiteral("8690099"));
        QTest::keyClicks(search(), QStringLiteral("8690031"));
        QTest::keyClick(search(), Qt::Key_Return);
        QCOMPARE(field("urunAdiField")->text(), QStringLiteral("Taranan Koli"));
        QVERIFY(field("gelenField")->hasFocus());
        QTest::keyClicks(field("gelenField"), QStringLiteral("6"));
        QTest::keyClick(field("gelenField"), Qt::Key_Return);
        OverlayDialog* onay = dialog("vuraGirisOnay");
        QVERIFY(onay);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(button(onay, "dialogNo")));
        QSignalSpy done(m_screen.data(), &VuraGiris::girisBitti);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(done.wait(30000));
        QVERIFY(done.first().first().toBool());
        QVERIFY(QTest::qWaitFor([&] { return m_peer.urun(id).u_miktar == 10.0; }, 30000));
        QCOMPARE(movementsOf(id, 1).size(), 1);
    }

    // "0" goes through: the stock stays, a movement of 0 and amount 0 is booked.
    void zeroReceiptGoesThrough()
    {
        const qint64 id = m_peer.urunEkle(QStringLiteral("Lokum"), QStringLiteral("8690003"), 4, 50, 10);
        open();
        scanInto(QStringLiteral("8690003"));
        QVERIFY(receive(QStringLiteral("0")));
        QCOMPARE(m_peer.stok(id), 4.0);
        const auto hs = movementsOf(id, 1);
        QCOMPARE(hs.size(), 1);
        QCOMPARE(hs[0].h_miktar, 0.0);
        QCOMPARE(hs[0].h_tutar, 0.0);
    }

    // Two products share a barcode: the receipt goes to the one that was chosen.
    void repeatedBarcodeBooksTheChosenProduct()
    {
        const qint64 first = m_peer.urunEkle(QStringLiteral("Defter Kareli"), QStringLiteral("8690004"), 3, 20);
        const qint64 second = m_peer.urunEkle(QStringLiteral("Defter Çizgili"), QStringLiteral("8690004"), 8, 20);
        open();
        SearchableDropdown* dd = m_screen->secici()->dropdown();
        dd->setFilterText(QStringLiteral("çizgili"));
        QCOMPARE(dd->filteredTexts(), QStringList{QStringLiteral("Defter Çizgili")});
        QTest::keyClick(search(), Qt::Key_Return);  // one product left: Enter takes it
        QCOMPARE(field("mevcutField")->text(), QStringLiteral("8.0"));
        QVERIFY(receive(QStringLiteral("2")));
        QCOMPARE(m_peer.stok(first), 3.0);
        QCOMPARE(m_peer.stok(second), 10.0);
    }

    // The server goes away before EVET: the receipt is booked, waits in the outbox, and
    // lands once when the server is back.
    void serverAwayReceiptIsKept()
    {
        const qint64 id = m_peer.urunEkle(QStringLiteral("Sunucusuz Giriş"), QStringLiteral("8690009"), 6, 5);
        open();
        scanInto(QStringLiteral("8690009"));
        auto& outbox = vura::outbox::Outbox::instance();
        outbox.setBackoff(50, 200);
        m_peer.server.stop();
        field("gelenField")->setText(QStringLiteral("4"));
        QTest::mouseClick(button(m_screen, "vuraGuncelleButton"), Qt::LeftButton);
        QSignalSpy done(m_screen.data(), &VuraGiris::girisBitti);
        QTest::mouseClick(button(dialog("vuraGirisOnay"), "dialogYes"), Qt::LeftButton);
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().first().toBool(), true);
        QVERIFY(dialog("vuraGirisBasarili"));
        // The receipt is one write: its movement with its stock change.
        QCOMPARE(outbox.toplam(m_peer.userId), 1);
        QString error;
        QVERIFY2(m_peer.server.start(&error), qPrintable(error));
        QVERIFY(QTest::qWaitFor([&] { return outbox.toplam(m_peer.userId) == 0 && outbox.idle(); }, 60000));
        QCOMPARE(m_peer.stok(id), 10.0);
        QCOMPARE(movementsOf(id, 1).size(), 1);
    }

    // A product deleted after the screen loaded is refused: nothing written, the
    // confirmation stays open with a red message.
    void deletedProductIsRefused()
    {
        const qint64 id = m_peer.urunEkle(QStringLiteral("Eski Ürün"), QStringLiteral("8690005"), 6, 5);
        open();
        scanInto(QStringLiteral("8690005"));
        QVERIFY(awaitOrAbort(vura::api::urunSil(id), "delete").ok());

        field("gelenField")->setText(QStringLiteral("3"));
        QTest::mouseClick(button(m_screen, "vuraGuncelleButton"), Qt::LeftButton);
        QSignalSpy done(m_screen.data(), &VuraGiris::girisBitti);
        QTest::mouseClick(button(dialog("vuraGirisOnay"), "dialogYes"), Qt::LeftButton);
        QVERIFY(done.wait(30000));
        QCOMPARE(done.first().first().toBool(), false);
        QVERIFY(snackbar::visibleTexts(m_screen).contains(kUrunYok));
        QVERIFY(dialog("vuraGirisOnay"));
        QVERIFY(!dialog("vuraGirisBasarili"));
        for (const Hareketler& h : m_peer.hareketler()) QVERIFY(h.h_urun != id);
    }

    void checksBeforeConfirmation_data()
    {
        QTest::addColumn<bool>("choose");
        QTest::addColumn<QString>("gelen");
        QTest::addColumn<QString>("message");
        QTest::newRow("no product") << false << QStringLiteral("5") << kBarkodYok;
        QTest::newRow("no quantity") << true << QString() << kAdetYok;
    }

    void checksBeforeConfirmation()
    {
        QFETCH(bool, choose);
        QFETCH(QString, gelen);
        QFETCH(QString, message);
        m_peer.urunEkle(QStringLiteral("Kalem"), QStringLiteral("8690006"), 1, 5);
        open();
        if (choose) scanInto(QStringLiteral("8690006"));
        field("gelenField")->setText(gelen);
        QTest::mouseClick(button(m_screen, "vuraGuncelleButton"), Qt::LeftButton);
        QCOMPARE(snackbar::visibleTexts(m_screen), QStringList{message});
        QVERIFY(!dialog("vuraGirisOnay"));
    }

    // Only digits ever enter "GELEN", typed or pasted.
    void gelenTakesDigitsOnly_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letters") << QStringLiteral("1a2b") << QStringLiteral("12");
        QTest::newRow("point and comma") << QStringLiteral("2.5,0") << QStringLiteral("250");
        QTest::newRow("signs") << QStringLiteral("-3+4") << QStringLiteral("34");
        QTest::newRow("symbols") << QStringLiteral("#7@") << QStringLiteral("7");
        QTest::newRow("blank") << QStringLiteral(" 9 ") << QStringLiteral("9");
    }

    void gelenTakesDigitsOnly()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        open();
        QLineEdit* gelen = field("gelenField");
        gelen->setFocus();
        QTest::keyClicks(gelen, typed);
        QCOMPARE(gelen->text(), shown);
        gelen->clear();
        gelen->insert(typed);  // a paste goes through the same filter
        QCOMPARE(gelen->text(), shown);
        gelen->clear();
        gelen->insert(QStringLiteral("ş") + typed + QStringLiteral("ğ"));
        QCOMPARE(gelen->text(), shown);
    }

    // For a weighed product the filter keeps one decimal point (a comma becomes it) and grams.
    void gelenTakesKilogramsForWeighed_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("point and comma") << QStringLiteral("2.5,0") << QStringLiteral("2.50");
        QTest::newRow("comma first") << QStringLiteral("0,75") << QStringLiteral("0.75");
        QTest::newRow("beyond grams") << QStringLiteral("1.23456") << QStringLiteral("1.234");
        QTest::newRow("letters") << QStringLiteral("a1.b5") << QStringLiteral("1.5");
    }

    void gelenTakesKilogramsForWeighed()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        RakamFiltresi f;
        f.setOndalik(true);
        int pos = int(typed.size());
        f.validate(typed, pos);
        QCOMPARE(typed, shown);
    }

    // The camera: a read code picks its product; a cancelled scan says so and changes nothing.
    void cameraScanPicksProduct()
    {
        m_peer.urunEkle(QStringLiteral("Kibrit"), QStringLiteral("8690007"), 40, 1);
        std::optional<QString> next = QStringLiteral("8690007");
        screen_registry::registerBarcodeScanner([&next](QWidget*) -> QCoro::Task<std::optional<QString>> {
            co_return next;
        });
        open();
        QTest::mouseClick(m_screen->secici()->kamera(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return field("urunAdiField")->text() == QStringLiteral("Kibrit"); }, 5000));

        next.reset();
        QTest::mouseClick(m_screen->secici()->kamera(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(m_screen).contains(kTaramaIptal); }, 5000));
        QCOMPARE(field("urunAdiField")->text(), QStringLiteral("Kibrit"));
    }
};

QTEST_MAIN(TestVuraGiris)
#include "test_vura_giris.moc"
