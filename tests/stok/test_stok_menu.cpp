// The home screen opens the real stock screens through the start-up registration, and a
// finished count brings the user back to the home screen with the count choice closed.
// Every screen opened from home has the keyboard in its first input, so that a scanned
// barcode and Enter reach the till and the receipt without a click.
#include "stok_fixture.h"

#include "anasayfa/anasayfa.h"
#include "anasayfa/screen_registry.h"
#include "app/screens.h"
#include "platform/preferences.h"
#include "satis/hizli_satis.h"
#include "urun/sayim.h"
#include "urun/sayim_rapor.h"
#include "urun/siparis_listesi.h"
#include "urun/urun_fiyati.h"
#include "urun/urun_secici.h"
#include "urun/vura_giris.h"
#include "widgets/focus_ring.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/scan_burst.h"
#include "widgets/searchable_dropdown.h"

#include <QApplication>

#include <QLineEdit>
#include <QScrollArea>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <memory>

namespace {

OverlayDialog* openDialog(QWidget* host, const QString& name)
{
    for (auto* d : OverlayDialog::openDialogs(host))
        if (d->objectName() == name) return d;
    return nullptr;
}

void clickCard(QWidget* home, const QString& name)
{
    auto* card = home->findChild<QWidget*>(name);
    QVERIFY2(card, qPrintable(name));
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
}

} // namespace

class TestStokMenu : public QObject {
    Q_OBJECT
    StokSunucu m_peer;
    std::unique_ptr<Navigator> m_nav;

    qint64 m_azKalan = 0;

    Anasayfa* home()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1400, 900);
        auto* h = new Anasayfa(QStringLiteral("Stok Sorumlusu"), m_peer.userId, QStringLiteral("1234"));
        m_nav->push(h);
        m_nav->show();
        return h;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_peer.start(&error), qPrintable(error));
        registerAllScreens();
    }

    void cleanup() { m_nav.reset(); }

    void tilesOpenStockScreens_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("screen");
        QTest::newRow("receipt") << "tile_VuraGiris" << QString() << "VuraGiris";
        QTest::newRow("count") << "tile_Sayim" << "sayimYapButton" << "Sayim";
        QTest::newRow("count report") << "tile_Sayim" << "sayimRaporuButton" << "SayimRapor";
        QTest::newRow("reorder list") << "tile_SiparisListesi" << QString() << "SiparisListesi";
    }

    void tilesOpenStockScreens()
    {
        QFETCH(QString, tile);
        QFETCH(QString, choice);
        QFETCH(QString, screen);
        Anasayfa* h = home();
        clickCard(h, tile);
        if (!choice.isEmpty()) h->findChild<QToolButton*>(choice)->click();
        QVERIFY(m_nav->top() != h);
        QCOMPARE(QString::fromLatin1(m_nav->top()->metaObject()->className()), screen);
    }

    void screensOpenWithTheKeyboardInTheirFirstInput_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("input");  // the widget holding the focus, or its container
        QTest::newRow("quick sale") << "tile_HizliSatis" << QString() << "urunArama";
        QTest::newRow("receipt") << "tile_VuraGiris" << QString() << "urunDropdown";
        QTest::newRow("count") << "tile_Sayim" << "sayimYapButton" << "urunDropdown";
        QTest::newRow("product list") << "tile_UrunListesi" << QString() << "urunAra";
        QTest::newRow("new product") << "tile_YeniUrun" << QString() << "barkodAlani";
        QTest::newRow("exchange rates") << QString() << "dovizButton" << "kurUsd";
    }

    void screensOpenWithTheKeyboardInTheirFirstInput()
    {
        QFETCH(QString, tile);
        QFETCH(QString, choice);
        QFETCH(QString, input);
        Anasayfa* h = home();
        QVERIFY(QTest::qWaitForWindowActive(m_nav.get()));
        if (!tile.isEmpty()) clickCard(h, tile);
        if (!choice.isEmpty()) h->findChild<QToolButton*>(choice)->click();
        QWidget* screen = m_nav->top();
        QVERIFY(screen != h);
        auto* expected = screen->findChild<QWidget*>(input);
        QVERIFY2(expected, qPrintable(input));
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus && (focus == expected || expected->isAncestorOf(focus)),
                 qPrintable(focus ? focus->objectName() + QStringLiteral(" / ") + QString::fromLatin1(focus->metaObject()->className())
                                  : QStringLiteral("no focus")));
    }

    // Every Tab stop of a stock screen shows where the focus is: the scrolling body around
    // the fields is no stop of its own, and a grid (empty or not) carries the ring.
    void tabStopsAreVisible_data()
    {
        QTest::addColumn<QString>("tile");
        QTest::addColumn<QString>("choice");
        QTest::newRow("reorder list") << "tile_SiparisListesi" << QString();
        QTest::newRow("receipt") << "tile_VuraGiris" << QString();
        QTest::newRow("count") << "tile_Sayim" << "sayimYapButton";
    }

    void tabStopsAreVisible()
    {
        QFETCH(QString, tile);
        QFETCH(QString, choice);
        FocusRing::install();
        // A product under the reorder threshold: the list shows its grid.
        Preferences::instance().setInt(QStringLiteral("siparis_adet"), 10);
        if (!m_azKalan) m_azKalan = m_peer.urunEkle(QStringLiteral("Az Kalan"), QStringLiteral("2220077"), 2, 5);
        Anasayfa* h = home();
        QVERIFY(QTest::qWaitForWindowActive(m_nav.get()));
        clickCard(h, tile);
        if (!choice.isEmpty()) h->findChild<QToolButton*>(choice)->click();
        QWidget* screen = m_nav->top();
        QVERIFY(screen != h);
        if (auto* liste = qobject_cast<SiparisListesi*>(screen)) {
            QSignalSpy yuklendi(liste, &SiparisListesi::yuklendi);
            QVERIFY(yuklendi.count() > 0 || yuklendi.wait(20000));
            QVERIFY(!liste->bosListeGorunuyor());
        }
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : screen, Qt::Key_Tab);
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QVERIFY2(!qobject_cast<QScrollArea*>(focus), qPrintable(focus->objectName()));
            // A field shows its own focus; anything else carries the ring.
            QVERIFY2(ScanBurst::takesText(focus) || FocusRing::target() == focus, qPrintable(focus->objectName()));
        }
    }

    // A scanner types the barcode and Enter into whatever has the focus.
    void scannedBarcodeReachesTillAndReceipt()
    {
        m_peer.urunEkle(QStringLiteral("Taranan Ürün"), QStringLiteral("2220009"), 10, 12);
        auto scan = [] {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClicks(focus, QStringLiteral("2220009"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        };

        Anasayfa* h = home();
        QVERIFY(QTest::qWaitForWindowActive(m_nav.get()));
        clickCard(h, QStringLiteral("tile_HizliSatis"));
        auto* till = qobject_cast<HizliSatis*>(m_nav->top());
        QVERIFY(till);
        QTRY_VERIFY_WITH_TIMEOUT(till->urunlerGeldi(), 20000);
        scan();
        QTRY_COMPARE(till->sepet().satirlar().size(), 1);
        QCOMPARE(till->sepet().satirlar().first().satisBarkod, QStringLiteral("2220009"));

        h = home();
        QVERIFY(QTest::qWaitForWindowActive(m_nav.get()));
        clickCard(h, QStringLiteral("tile_VuraGiris"));
        auto* receipt = qobject_cast<VuraGiris*>(m_nav->top());
        QVERIFY(receipt);
        auto* picker = receipt->findChild<SearchableDropdown*>(QStringLiteral("urunDropdown"));
        QTRY_VERIFY_WITH_TIMEOUT(picker->count() > 0, 20000);
        scan();
        QTRY_COMPARE(receipt->findChild<QLineEdit*>(QStringLiteral("barkodField"))->text(), QStringLiteral("2220009"));
    }

    // "Ürün Kodu" in the price-check choice opens the price check for that code.
    void productCodeOpensPriceCheck()
    {
        m_peer.urunEkle(QStringLiteral("Menü Ürünü"), QStringLiteral("2220001"), 4, 8, 0, QStringLiteral("MENU-1"));
        Anasayfa* h = home();
        clickCard(h, QStringLiteral("tile_FiyataBak"));
        h->findChild<QToolButton*>(QStringLiteral("urunKoduButton"))->click();
        OverlayDialog* d = openDialog(h, QStringLiteral("urunKoduDialog"));
        QVERIFY(d);
        d->findChild<QLineEdit*>(QStringLiteral("urunKoduField"))->setText(QStringLiteral("MENU-1"));
        d->findChild<QPushButton*>(QStringLiteral("urunKoduTamam"))->click();
        // Looked up first: only a code that finds a product opens the price check.
        QVERIFY(QTest::qWaitFor([&] { return qobject_cast<FiyatBak*>(m_nav->top()); }, 30000));
        auto* fiyat = qobject_cast<FiyatBak*>(m_nav->top());
        QVERIFY(!OverlayDialog::openDialogs(h).contains(d));  // the code dialog went with the opening
        QVERIFY(QTest::qWaitFor([&] { return fiyat->urun().has_value(); }, 30000));
        QCOMPARE(fiyat->urun()->u_adi, QStringLiteral("Menü Ürünü"));
    }

    // A count finished from the home screen's choice: both the count screen and the
    // choice close, leaving the home screen.
    void finishedCountReturnsHome()
    {
        const qint64 id = m_peer.urunEkle(QStringLiteral("Menü Sayım"), QStringLiteral("2220002"), 4, 8);
        Anasayfa* h = home();
        clickCard(h, QStringLiteral("tile_Sayim"));
        h->findChild<QToolButton*>(QStringLiteral("sayimYapButton"))->click();
        auto* s = qobject_cast<Sayim*>(m_nav->top());
        QVERIFY(s);
        // The picker shows the till's copy at once and the refresh after it: wait for the
        // product just added.
        auto tutuyor = [&] {
            for (const Urunler& u : s->secici()->urunler())
                if (u.u_id == id) return true;
            return false;
        };
        QVERIFY(QTest::qWaitFor(tutuyor, 30000));
        QVERIFY(s->secici()->barkodSec(QStringLiteral("2220002")));
        OverlayDialog* count = openDialog(s, QStringLiteral("sayimMiktarDialog"));
        QVERIFY(count);
        count->findChild<QLineEdit*>(QStringLiteral("sayimMiktarField"))->setText(QStringLiteral("9"));
        count->findChild<QPushButton*>(QStringLiteral("sayimKaydetButton"))->click();
        s->findChild<QPushButton*>(QStringLiteral("sayimiBitirButton"))->click();
        QSignalSpy done(s, &Sayim::bitti);
        openDialog(s, QStringLiteral("sayimOnay"))->findChild<QPushButton*>(QStringLiteral("dialogYes"))->click();
        QVERIFY(!done.isEmpty() || done.wait(30000));
        QVERIFY(QTest::qWaitFor([&] { return m_nav->top() == h && !openDialog(h, QStringLiteral("sayimSecimDialog")); }, 5000));
        // The counted figure goes out through the outbox, behind the product's other writes.
        QVERIFY(QTest::qWaitFor([&] { return m_peer.stok(id) == 9.0; }, 30000));
    }
};

QTEST_MAIN(TestStokMenu)
#include "test_stok_menu.moc"
