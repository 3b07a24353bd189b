// The product list against the reference server: search, sort, totals, the card dialog,
// delete with confirmation and a failed list read.
#include "katalog_fixture.h"
#include "urun_listesi.h"
#include "yeni_urun.h"

#include "format.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QTemporaryDir>

// One reference server is shared across all test functions, and each test registers its own user
// so their products never mix.
class TestUrunListesi : public QObject {
    Q_OBJECT
    RefServer m_server;
    QTemporaryDir m_tmp;
    std::unique_ptr<Navigator> m_nav;
    // A QPointer, so it reads null once the navigator has deleted the screen.
    QPointer<UrunListesi> m_screen;

    // Opens the list and waits for its first redraw and its first totals.
    bool open(qint64 user)
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1280, 900);
        m_nav->push(new QWidget);
        m_screen = new UrunListesi(user);
        // Both spies exist before the push and show, since the first redraw and the first totals
        // may already come during them; the check below accepts a signal already caught or else
        // waits up to 20 seconds for it.
        QSignalSpy area(m_screen.data(), &UrunListesi::alanGuncellendi);
        QSignalSpy totals(m_screen.data(), &UrunListesi::toplamlarBitti);
        m_nav->push(m_screen);
        m_nav->show();
        return (area.size() > 0 || area.wait(20000)) && (totals.size() > 0 || totals.wait(20000));
    }
    bool redrawn()
    {
        // Only a redraw after this call counts; one that already happened is missed.
        QSignalSpy area(m_screen.data(), &UrunListesi::alanGuncellendi);
        return area.wait(20000);
    }
    QString label(const char* name) { return m_screen->findChild<QLabel*>(QLatin1String(name))->text(); }
    // The order is cost, sale, profit, as Turkish-formatted text.
    QStringList totalsShown() { return {label("toplamMaliyet"), label("toplamSatis"), label("toplamKar")}; }
    QLineEdit* search() { return m_screen->findChild<QLineEdit*>(QStringLiteral("urunAra")); }
    OverlayDialog* dialog(const char* name)
    {
        for (OverlayDialog* d : OverlayDialog::openDialogs(m_screen))
            if (d->objectName() == QLatin1String(name)) return d;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        isolateEnvironment(m_tmp);
        QString error;
        // Started once; every test, and the final server stop, share it.
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }
    // Runs after each test, so every test opens its screen in a fresh navigator.
    void cleanup() { m_nav.reset(); }

    void userWithoutProducts()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("bos"));
        QVERIFY(user);
        QVERIFY(open(user));
        QCOMPARE(m_screen->durum(), UrunListesi::Durum::UrunYok);
        QCOMPARE(m_screen->alanMetni(), QStringLiteral("Ürün bulunamadı."));
        QCOMPARE(label("urunAlaniMetni"), QStringLiteral("Ürün bulunamadı."));
        // Zero totals are still shown with a decimal comma.
        QCOMPARE(totalsShown(), (QStringList{"0,00", "0,00", "0,00"}));
    }

    void searchSortAndTotals()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("arama"));
        QVERIFY(user);
        // Ids ascend in this order.
        for (const Urunler& u : {ornekUrun(user, "Zeytin", 3, 120, 80), ornekUrun(user, "Çay", 10, 45.5, 30),
                                 ornekUrun(user, "Kalem", 100, 8, 4.5), ornekUrun(user, "IRMAK", 0, 15, 10),
                                 ornekUrun(user, "Şeker Kamışı", -2, 60, 40),
                                 ornekUrun(user, "Kulaklık", 2, 12, 6, QStringLiteral("USD"))})
            QVERIFY(urunKoy(u));
        QVERIFY(open(user));
        // Shown in id order, which is the order the products were added. In the totals below, the
        // USD product counts at face value and Şeker Kamışı's quantity of -2 subtracts; the profit
        // is 1519 - 922 = 597.
        QCOMPARE(m_screen->gorunenAdlar(),
                 (QStringList{"Zeytin", "Çay", "Kalem", "IRMAK", "Şeker Kamışı", "Kulaklık"}));
        // 240+300+450+0-80+12 = 922 ; 360+455+800+0-120+24 = 1519
        QCOMPARE(totalsShown(), (QStringList{"922,00", "1.519,00", "597,00"}));

        // Each keystroke is one redraw: one list read, the spinner until it is back.
        search()->setFocus();
        int reads = m_screen->okumaSayisi();
        QTest::keyClick(search(), Qt::Key_K);
        // The read starts at once on the keystroke, with no delay, so the state is already loading
        // and the count has grown by one.
        QCOMPARE(m_screen->durum(), UrunListesi::Durum::Yukleniyor);
        QCOMPARE(m_screen->okumaSayisi(), reads + 1);
        QTest::keyClick(search(), Qt::Key_A);
        QCOMPARE(m_screen->okumaSayisi(), reads + 2);
        QVERIFY(redrawn());
        // "ka" matches Kalem and Şeker Kamışı; QTRY allows for the reply to the earlier "k" read
        // redrawing the list in between.
        QTRY_COMPARE(m_screen->gorunenAdlar(), (QStringList{"Kalem", "Şeker Kamışı"}));

        // The dotless ı does not match IRMAK, whose lower case is "irmak".
        search()->setText(QStringLiteral("ırmak"));
        QVERIFY(redrawn());
        // A search with no hits keeps the card state and shows no message, unlike UrunYok, and the
        // totals stay those of the whole catalogue.
        QCOMPARE(m_screen->durum(), UrunListesi::Durum::Kartlar);
        QVERIFY(m_screen->gorunenAdlar().isEmpty());
        QVERIFY(m_screen->alanMetni().isEmpty());
        QCOMPARE(totalsShown(), (QStringList{"922,00", "1.519,00", "597,00"}));

        search()->clear();
        QVERIFY(redrawn());
        m_screen->siralamaSec(QStringLiteral("name_asc"));
        QVERIFY(redrawn());
        // Lower-case code unit order puts Ç and Ş after z.
        QCOMPARE(m_screen->gorunenAdlar(),
                 (QStringList{"IRMAK", "Kalem", "Kulaklık", "Zeytin", "Çay", "Şeker Kamışı"}));

        // Sorting again and again leaves the totals as they are.
        QSignalSpy totals(m_screen.data(), &UrunListesi::toplamlarBitti);
        m_screen->siralamaSec(QStringLiteral("balance_desc"));
        m_screen->siralamaSec(QStringLiteral("quantity_asc"));
        m_screen->siralamaSec(QStringLiteral("none"));
        // Three sort changes come in a row; one toplamlarBitti is enough, and QTRY waits for the
        // last redraw, which is back in id order with Zeytin first.
        QVERIFY(totals.wait(20000));
        QTRY_COMPARE(totalsShown(), (QStringList{"922,00", "1.519,00", "597,00"}));
        QTRY_COMPARE(m_screen->gorunenAdlar().value(0), QStringLiteral("Zeytin"));
    }

    void deleteWithConfirmation()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("silme"));
        QVERIFY(user);
        const qint64 kalem = urunKoy(ornekUrun(user, "Kalem", 10, 8, 4));
        const qint64 silgi = urunKoy(ornekUrun(user, "Silgi", 5, 4, 2));
        const qint64 eski = urunKoy(ornekUrun(user, "Eski Defter", 7, 30, 20));
        QVERIFY(kalem && silgi && eski);
        // Marked deleted elsewhere: neither shown nor counted.
        QVERIFY(awaitOrAbort(vura::api::urunSil(eski), "delete").ok());
        QVERIFY(open(user));
        QCOMPARE(m_screen->gorunenAdlar(), (QStringList{"Kalem", "Silgi"}));
        // Cost is Kalem 10 × 4 plus Silgi 5 × 2 = 50, sale is 10 × 8 + 5 × 4 = 100, and the profit
        // is 50.
        QCOMPARE(totalsShown(), (QStringList{"50,00", "100,00", "50,00"}));

        // "HAYIR" keeps everything.
        m_screen->kartaDokun(0);
        QVERIFY(dialog("urunIslemDialog"));
        QTest::mouseClick(dialog("urunIslemDialog")->findChild<QPushButton*>("silKarti"), Qt::LeftButton);
        QTRY_VERIFY(dialog("urunSilDialog"));
        QCOMPARE(dialog("urunSilDialog")->titleLabel()->text(), QStringLiteral("Ürünü silmek istediğinize emin misiniz?"));
        // Opening the confirmation closes the action dialog.
        QVERIFY(!dialog("urunIslemDialog"));
        QTest::mouseClick(dialog("urunSilDialog")->findChild<QPushButton*>("dialogNo"), Qt::LeftButton);
        QTRY_VERIFY(!dialog("urunSilDialog"));
        // Asked straight from the server, not from the screen.
        QCOMPARE(sunucudakiler(user).size(), 2);

        // "EVET" deletes; the list and the totals follow.
        m_screen->kartaDokun(0);
        QTest::mouseClick(dialog("urunIslemDialog")->findChild<QPushButton*>("silKarti"), Qt::LeftButton);
        QTRY_VERIFY(dialog("urunSilDialog"));
        QSignalSpy done(m_screen.data(), &UrunListesi::silmeBitti);
        QSignalSpy totals(m_screen.data(), &UrunListesi::toplamlarBitti);
        QTest::mouseClick(dialog("urunSilDialog")->findChild<QPushButton*>("dialogYes"), Qt::LeftButton);
        QVERIFY(done.wait(20000));
        // The first argument of silmeBitti tells whether the delete succeeded.
        QVERIFY(done.first().first().toBool());
        // The totals may come before silmeBitti, so one already caught counts.
        QVERIFY(totals.size() > 0 || totals.wait(20000));
        QTRY_COMPARE(m_screen->gorunenAdlar(), QStringList{"Silgi"});
        // Only Silgi is left: 5 × 2, 5 × 4 and their difference.
        QCOMPARE(totalsShown(), (QStringList{"10,00", "20,00", "10,00"}));
        QVERIFY(!dialog("urunSilDialog"));
        QCOMPARE(sunucudakiler(user).size(), 1);
    }

    void updateThroughTheDialog()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("guncel"));
        QVERIFY(user);
        QVERIFY(urunKoy(ornekUrun(user, "Defter", 4, 25, 10)));
        QVERIFY(open(user));
        m_screen->kartaDokun(0);
        QTest::mouseClick(dialog("urunIslemDialog")->findChild<QPushButton*>("guncelleKarti"), Qt::LeftButton);
        auto* editor = qobject_cast<YeniUrun*>(m_nav->top());
        QVERIFY(editor);
        QSignalSpy groups(editor, &YeniUrun::gruplarYuklendi);
        QVERIFY(groups.wait(20000));
        auto* price = editor->findChild<QLineEdit*>("fiyatAlani");
        // The stored 25 comes into the field as "25.0".
        QCOMPARE(price->text(), QStringLiteral("25.0"));
        price->setText(QStringLiteral("27.5"));
        QSignalSpy saved(editor, &YeniUrun::kayitBitti);
        QTest::mouseClick(editor->findChild<QPushButton*>("kaydetButton"), Qt::LeftButton);
        QVERIFY(saved.wait(20000));
        QVERIFY(saved.first().first().toBool());
        QVERIFY(redrawn());
        // Saving closes the editor and returns to the list.
        QTRY_COMPARE(m_nav->top(), m_screen.data());
        // The redraw reads the new price from the server; the totals below then come to 4 × 10 =
        // 40, 4 × 27.5 = 110 and 70.
        QCOMPARE(m_screen->gorunenUrunler().first().u_satis, 27.5);
        QVERIFY(!dialog("urunIslemDialog"));
        // The totals follow the change made from the list.
        QTRY_COMPARE_WITH_TIMEOUT(totalsShown(), (QStringList{"40,00", "110,00", "70,00"}), 20000);
    }

    void newProductShowsWhenTheEditorCloses()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("ekle"));
        QVERIFY(user);
        QVERIFY(open(user));
        QCOMPARE(m_screen->durum(), UrunListesi::Durum::UrunYok);
        // Opens the editor on top of the list; cost and campaign price are left empty below.
        QTest::mouseClick(m_screen->findChild<QToolButton*>("urunEkleButton"), Qt::LeftButton);
        auto* editor = qobject_cast<YeniUrun*>(m_nav->top());
        QVERIFY(editor);
        editor->findChild<QLineEdit*>("urunAdiAlani")->setText(QStringLiteral("Zımba"));
        editor->findChild<QLineEdit*>("miktarAlani")->setText(QStringLiteral("2"));
        editor->findChild<QLineEdit*>("fiyatAlani")->setText(QStringLiteral("85"));
        QSignalSpy saved(editor, &YeniUrun::kayitBitti);
        QTest::mouseClick(editor->findChild<QPushButton*>("kaydetButton"), Qt::LeftButton);
        QVERIFY(saved.wait(20000));
        QVERIFY(saved.first().first().toBool());
        // The new product appears once the list reads again after the editor has closed.
        QTRY_COMPARE_WITH_TIMEOUT(m_screen->gorunenAdlar(), QStringList{"Zımba"}, 20000);
    }

    // Last: it stops the server.
    void failedListRead()
    {
        const qint64 user = yeniKullanici(m_server, QStringLiteral("hata"));
        QVERIFY(user);
        QVERIFY(urunKoy(ornekUrun(user, "Kalem", 1, 2, 1)));
        // Stopped before the screen opens, so the very first list read fails; any later test could
        // not reach the server.
        m_server.stop();
        QVERIFY(open(user));
        QCOMPARE(m_screen->durum(), UrunListesi::Durum::Hata);
        QVERIFY2(m_screen->alanMetni().startsWith(QStringLiteral("Bir hata oluştu: ")), qPrintable(m_screen->alanMetni()));
        // A failed read shows zero totals.
        QCOMPARE(totalsShown(), (QStringList{"0,00", "0,00", "0,00"}));
        // The rest of the screen keeps working.
        search()->setText(QStringLiteral("x"));
        QVERIFY(redrawn());
        // Each new keystroke still reads and redraws, and with the server gone every read ends in
        // Hata again.
        QCOMPARE(m_screen->durum(), UrunListesi::Durum::Hata);
    }
};

QTEST_MAIN(TestUrunListesi)
#include "test_urun_listesi.moc"
