// A cashier scans whenever the next item is in hand, whatever is open on the screen. One
// table: what is open × a scan burst whose keys come as a scanner sends them (a few
// milliseconds apart on the watcher's clock, then Enter). Each case ends with the cart, the
// server's stock and movements and the login attempts checked: no quantity, count,
// password or answer made of a barcode, and every scanned product added exactly once. A
// person typing a quantity slowly into the same dialog still types it.
#include "anasayfa/anasayfa.h"
#include "api.h"
#include "app/my_app.h"
#include "app/screens.h"
#include "await.h"
#include "giris_sayfasi/giris_sayfasi.h"
#include "outbox.h"
#include "platform/preferences.h"
#include "ref_server.h"
#include "satis/hizli_satis.h"
#include "test_env.h"
#include "urun/sayim.h"
#include "urun/urun_fiyati.h"
#include "urun/vura_giris.h"
#include "widgets/confirmation_bar.h"
#include "widgets/data_grid.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/scan_burst.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

// Every qWaitFor and signal wait below uses this bound, and a wait that runs out fails its check
// instead of hanging the run.
constexpr int kWait = 20000;  // upper bound of every wait; nothing asserts a duration
// Registered for each row's new user and typed back only in the re-login case, where the test
// checks that a scanned code never lands in the password field.
const QString kParola = QStringLiteral("Kasa-Parola-2024");
// Barcodes of the three products hazirla creates; okut sends them key by key, and m_urunler maps
// each one to the id the server returned.
const QString kCay = QStringLiteral("8690526000015");
const QString kKola = QStringLiteral("8690526000022");
const QString kSu = QStringLiteral("8690526000039");

// ScanBurst::setClock reads this in initTestCase, so the gaps between keys are set exactly by okut
// (9 per key) and elleYaz (300 per key) instead of by real time.
qint64 g_saat = 1'000'000;  // the watcher's clock, stepped by the keys

// Keys go wherever focus is, as a real scanner's would; when nothing has focus the window receives
// them, so QTest always has a target.
QWidget* odak(QWidget* pencere)
{
    QWidget* f = QApplication::focusWidget();
    return f ? f : pencere;
}

} // namespace

// Each data row gets a new user and products on one of the two reference servers, a new MyApp, one
// screen state driven by keys, and a final check of cart, stock, movements and login attempts;
// cleanup destroys the app between rows.
class TestTarama : public QObject {
    Q_OBJECT
    QTemporaryDir m_tmp;
    RefServer m_sunucu;
    RefServer m_duz;  // the server that speaks only the published requests
    // Rebuilt in hazirla and reset in cleanup, so no widget or dialog from one row receives the
    // next row's keys.
    std::unique_ptr<MyApp> m_app;
    // The id from the login answer's girisKontrol field; every api call and screen below is made
    // for it.
    qint64 m_kullanici = 0;
    QString m_ad;
    QHash<QString, qint64> m_urunler;  // barcode -> id
    // Both servers live for the whole run, so this counter gives each row a new user name: kasa1,
    // kasa2, and so on.
    int m_sira = 0;

    Navigator* nav() const { return m_app->navigator(); }

    // A scanner: each key a few milliseconds after the one before, Enter last.
    void okut(const QString& kod)
    {
        // Each key moves the clock 9 before it is sent, so a 13-digit code spans 117 units and its
        // Enter comes at 126; toLatin1 is enough because the codes and typed quantities are ASCII
        // digits.
        for (const QChar c : kod) {
            g_saat += 9;
            QTest::keyClick(odak(m_app.get()), c.toLatin1());
        }
        // Enter gets the same short step, so it stays part of the burst.
        g_saat += 9;
        QTest::keyClick(odak(m_app.get()), Qt::Key_Return);
    }

    // A person: each key well after the one before, then Enter.
    void elleYaz(const QString& metin)
    {
        // A 300 step per key is the slow pace the dialogs must let through; the same digits sent
        // by okut would be held as a scan.
        for (const QChar c : metin) {
            g_saat += 300;
            QTest::keyClick(odak(m_app.get()), c.toLatin1());
        }
        g_saat += 300;
        QTest::keyClick(odak(m_app.get()), Qt::Key_Return);
    }

    // Points the api client at the chosen server, drops any old token, registers and logs in a new
    // user, creates three products, then builds and shows the app; any failure returns false so
    // the row's QVERIFY fails there.
    bool hazirla(bool duz)
    {
        RefServer& s = duz ? m_duz : m_sunucu;
        s.pointClientHere();
        vura::api::clearToken();
        m_ad = QStringLiteral("kasa%1").arg(++m_sira);
        if (!s.registerUser(m_ad, kParola, m_ad + QStringLiteral("@ornek.com"), QStringLiteral("Kasa Bir"))) return false;
        // Both the call's success and the presence of an answer are checked before the login id is
        // read.
        auto giris = awaitOrAbort(vura::api::girisYap(m_ad, kParola), "giris");
        if (!giris.ok() || !giris->has_value()) return false;
        m_kullanici = (**giris)["girisKontrol"].get<qint64>();
        m_urunler.clear();
        // Name, barcode, starting stock, price; Su starts lowest at 3, and the low-stock rows sell
        // one of it and expect Su=2.
        const QList<std::tuple<QString, QString, double, double>> urunler{
            {QStringLiteral("Çay"), kCay, 20, 10}, {QStringLiteral("Kola"), kKola, 20, 15}, {QStringLiteral("Su"), kSu, 3, 5}};
        for (const auto& [ad, barkod, miktar, fiyat] : urunler) {
            Urunler u;
            u.u_adi = ad;
            u.u_barkod = barkod;
            // The product code is the barcode's last five characters, e.g. 00015 for kCay.
            u.u_kodu = barkod.right(5);
            u.u_miktar = miktar;
            u.u_birim = QStringLiteral("ADET");
            u.u_satis = fiyat;
            u.u_kdv = 18;
            u.u_doviz = QStringLiteral("TRY");
            u.u_kullanici = m_kullanici;
            auto r = awaitOrAbort(vura::api::urunEkle(u), "urunEkle");
            if (!r.ok() || !r->has_value()) return false;
            m_urunler.insert(barkod, **r);
        }
        m_app = std::make_unique<MyApp>();
        m_app->resize(1600, 1000);
        m_app->show();
        m_app->activateWindow();
        // Key clicks go to QApplication::focusWidget, which needs an active window; the row fails
        // here if it never becomes active.
        return QTest::qWaitForWindowActive(m_app.get());
    }

    // The server's stock by product name, and its movements as "tip ad miktar".
    QMap<QString, double> stoklar()
    {
        // A failed call leaves the map empty, so the later comparison fails rather than reading a
        // missing value.
        QMap<QString, double> out;
        auto r = awaitOrAbort(vura::api::urunGetir(m_kullanici), "urunGetir");
        if (r.ok())
            for (const auto& u : *r) out.insert(u.u_adi, u.u_miktar);
        return out;
    }
    QStringList hareketler()
    {
        // Both bounds are today, so only this day's movements of this row's user are read; the
        // sort makes the comparison independent of server order.
        const QString bugun = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        auto r = awaitOrAbort(vura::api::ikiTarihArasiHareketler(m_kullanici, bugun, bugun), "hareketler");
        QStringList out;
        if (r.ok())
            for (const auto& h : *r) out << QStringLiteral("%1 %2 %3").arg(h.h_tip, h.urun_adi).arg(h.h_miktar);
        out.sort();
        return out;
    }

    static QStringList sepetOf(const HizliSatis* s)
    {
        QStringList out;
        // One entry per cart line as name×quantity, e.g. "Çay×3".
        for (const auto& l : s->sepet().satirlar()) out << QStringLiteral("%1×%2").arg(l.satisUrunAdi).arg(l.satisMiktar);
        return out;
    }

    // Polls for up to kWait for an open dialog over host with the given object name; if several
    // match, the last one listed wins, and null on timeout lets callers fail with QVERIFY.
    static OverlayDialog* dialog(QWidget* host, const QString& ad)
    {
        OverlayDialog* bulunan = nullptr;
        QTest::qWaitFor([&] {
            for (auto* d : OverlayDialog::openDialogs(host))
                if (d->objectName() == ad && d->isOpen()) bulunan = d;
            return bulunan != nullptr;
        }, kWait);
        return bulunan;
    }

    // Text of the held-scans label inside a dialog or bar, empty when there is none; rows compare
    // it with kBekliyor followed by the number of held scans.
    static QString not_(QWidget* engel)
    {
        auto* l = engel ? engel->findChild<QLabel*>(QStringLiteral("bekleyenTaramaNotu")) : nullptr;
        return l ? l->text() : QString();
    }

    // Pushes a quick sale, waits until its products have loaded and focuses the search's line
    // edit, so the first scan is typed into the search; null if the products never arrive.
    HizliSatis* hizliSatis()
    {
        auto* s = new HizliSatis(m_kullanici);
        nav()->push(s);
        if (!QTest::qWaitFor([s] { return s->urunlerGeldi(); }, kWait)) return nullptr;
        s->arama()->lineEdit()->setFocus();
        return s;
    }

    // Clicks the sale button and answers its overlay question with Yes; false if the question
    // never opened.
    bool sat(HizliSatis* s)
    {
        s->findChild<QPushButton*>(QStringLiteral("satisYapButton"))->click();
        OverlayDialog* soru = dialog(s, QStringLiteral("overlayDialog"));
        if (!soru) return false;
        soru->findChild<QPushButton*>(QStringLiteral("dialogYes"))->click();
        return true;
    }

private slots:
    // Isolation and preferences are set before any screen exists, and the burst watcher and its
    // clock are installed before the first key; the plain server gets its mode before it starts.
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        isolateEnvironment(m_tmp);
        Preferences::instance().setBool(QStringLiteral("otomatik_kur"), false);
        registerAllScreens();
        MyApp::homeFactory() = [] { return new QWidget; };
        scan_burst::install();
        ScanBurst::setClock([] { return g_saat; });
        if (RefServer::serverBinary().isEmpty()) QSKIP("reference server not built");
        QString error;
        QVERIFY2(m_sunucu.start(&error), qPrintable(error));
        m_duz.setPlainApi(true);
        QVERIFY2(m_duz.start(&error), qPrintable(error));
    }

    // The app goes first, so its screens and dialogs are destroyed before the token they used is
    // cleared.
    void cleanup()
    {
        m_app.reset();
        vura::api::clearToken();
    }

    // Columns: state to drive, whether to use the plain server, expected cart, expected stock and
    // expected movements of the day.
    void scanInEveryState_data()
    {
        QTest::addColumn<QString>("durum");
        QTest::addColumn<bool>("duz");
        QTest::addColumn<QStringList>("sepet");      // the quick sale's cart at the end
        QTest::addColumn<QStringList>("stok");       // "ad=miktar" on the server at the end
        QTest::addColumn<QStringList>("hareketler"); // the server's movements of the day
        // Starting stocks, expected wherever nothing is sold.
        const QStringList ilk{"Çay=20", "Kola=20", "Su=3"};
        // Çay is in the cart; Kola is held while the quantity dialog is open, the person types 3,
        // then Kola is added once.
        QTest::newRow("quantity dialog") << "adet" << false << QStringList{"Çay×3", "Kola×1"} << ilk << QStringList{};
        // Two Kola scans are held while the bin question is open, so both are added after No:
        // Kola×2.
        QTest::newRow("bin question") << "cop" << false << QStringList{"Çay×1", "Kola×2"} << ilk << QStringList{};
        QTest::newRow("delete bar") << "silme" << false << QStringList{"Çay×1", "Kola×1"} << ilk << QStringList{};
        QTest::newRow("re-login form") << "giris" << false << QStringList{"Çay×1", "Kola×1"} << ilk << QStringList{};
        QTest::newRow("price check's code field") << "fiyat" << false << QStringList{} << ilk << QStringList{};
        // These four states run against both servers.
        for (const bool duz : {false, true}) {
            const char* ek = duz ? " (plain server)" : "";
            // One Çay sold: 20 becomes 19 with one ÇIKIŞ; the Kola scan closes the dialog and
            // starts the next cart with Kola×1.
            QTest::newRow(qPrintable(QStringLiteral("success dialog%1").arg(ek)))
                << "basarili" << duz << QStringList{"Kola×1"} << QStringList{"Çay=19", "Kola=20", "Su=3"}
                << QStringList{"ÇIKIŞ Çay 1"};
            QTest::newRow(qPrintable(QStringLiteral("low-stock list%1").arg(ek)))
                << "dusuk" << duz << QStringList{"Kola×1"} << QStringList{"Çay=20", "Kola=20", "Su=2"}
                << QStringList{"ÇIKIŞ Su 1"};
            // Counting 7 Çay and 5 Kola against 20 each records 20−7=13 and 20−5=15 as ÇIKIŞ
            // movements.
            QTest::newRow(qPrintable(QStringLiteral("count dialog%1").arg(ek)))
                << "sayim" << duz << QStringList{} << QStringList{"Çay=7", "Kola=5", "Su=3"}
                << QStringList{"ÇIKIŞ Kola 15", "ÇIKIŞ Çay 13"};
            // Receiving 4 Kola takes it from 20 to 24 with one GİRİŞ.
            QTest::newRow(qPrintable(QStringLiteral("receipt after a scan%1").arg(ek)))
                << "fis" << duz << QStringList{} << QStringList{"Çay=20", "Kola=24", "Su=3"} << QStringList{"GİRİŞ Kola 4"};
        }
    }

    void scanInEveryState()
    {
        QFETCH(QString, durum);
        QFETCH(bool, duz);
        QFETCH(QStringList, sepet);
        QFETCH(QStringList, stok);
        QFETCH(QStringList, hareketler);
        QVERIFY(hazirla(duz));
        int girisDenemesi = 0;
        QPointer<HizliSatis> satis;

        // These six states start from a quick sale with exactly one scanned product in its cart.
        if (durum == "adet" || durum == "cop" || durum == "silme" || durum == "giris" || durum == "basarili"
            || durum == "dusuk") {
            satis = hizliSatis();
            QVERIFY(satis);
            // The low-stock row scans Su so that the sale leaves it low.
            okut(durum == "dusuk" ? kSu : kCay);  // into the search: a scan as typed text
            QCOMPARE(satis->sepet().satirlar().size(), 1);
        }

        if (durum == "adet") {
            // Enter on the selected cart row opens the quantity dialog with focus in its field,
            // the place where a scan's digits could become a quantity.
            satis->sepetTablosu()->view()->setFocus();
            satis->sepetTablosu()->setCurrentRow(0);
            QTest::keyClick(odak(m_app.get()), Qt::Key_Return);
            OverlayDialog* d = dialog(satis, QStringLiteral("adetDialog"));
            QVERIFY(d);
            auto* alan = d->findChild<QLineEdit*>(QStringLiteral("adetField"));
            QCOMPARE(QApplication::focusWidget(), alan);
            okut(kKola);
            QCOMPARE(alan->text(), QString());  // no quantity of 8,690,526,000,022
            QVERIFY(d->isOpen());
            // Exactly one scan is held, not applied.
            QCOMPARE(not_(d), scan_burst::kBekliyor + "1");
            QCOMPARE(sepetOf(satis), QStringList{"Çay×1"});
            // Slow keys are not a burst, so "3" reaches the field and its Enter confirms it.
            elleYaz(QStringLiteral("3"));  // a person types the quantity: it is one
        } else if (durum == "cop") {
            satis->findChild<QToolButton*>(QStringLiteral("copButton"))->click();
            OverlayDialog* d = dialog(satis, QStringLiteral("overlayDialog"));
            QVERIFY(d);
            okut(kKola);
            QVERIFY(d->isOpen());  // "HAYIR" not pressed by the scan's Enter
            QCOMPARE(not_(d), scan_burst::kBekliyor + "1");
            // A second scan makes the held count 2; both are applied once the question goes.
            okut(kKola);
            QCOMPARE(not_(d), scan_burst::kBekliyor + "2");
            QCOMPARE(sepetOf(satis), QStringList{"Çay×1"});
            d->findChild<QPushButton*>(QStringLiteral("dialogNo"))->click();
        } else if (durum == "silme") {
            satis->sepetTablosu()->view()->setFocus();
            satis->sepetTablosu()->setCurrentRow(0);
            // Delete opens the confirmation bar with Yes focused, where a scan's Enter would
            // confirm the removal.
            QTest::keyClick(odak(m_app.get()), Qt::Key_Delete);
            QWidget* bar = confirmation_bar::currentQuestion(satis);
            QVERIFY(bar);
            QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("confirmationYes"));
            okut(kKola);
            QCOMPARE(confirmation_bar::currentQuestion(satis), bar);  // "Evet" not pressed
            QCOMPARE(not_(bar), scan_burst::kBekliyor + "1");
            QCOMPARE(sepetOf(satis), QStringList{"Çay×1"});
            bar->findChild<QPushButton*>(QStringLiteral("confirmationNo"))->click();
        } else if (durum == "basarili" || durum == "dusuk") {
            // The spy is made before the sale, so an emission that comes early is not missed;
            // count()>0 covers that case before waiting.
            QSignalSpy gonderildi(satis.data(), &HizliSatis::satisGonderildi);
            QVERIFY(sat(satis));
            OverlayDialog* d = dialog(satis, durum == "basarili" ? "satisBasariliDialog" : "dusukStokDialog");
            QVERIFY(d);
            okut(kKola);  // closes it as TAMAM would, and starts the next cart
            QVERIFY(!d->isOpen());
            QVERIFY(gonderildi.count() > 0 || gonderildi.wait(kWait));
        } else if (durum == "giris") {
            QString error;
            // Sessions end on the server, and the next api call brings up the re-login form; the
            // call's own result is not used.
            QVERIFY2(m_sunucu.expireSessions(&error), qPrintable(error));
            (void)awaitOrAbort(vura::api::urunGetir(m_kullanici), "urunGetir");
            QVERIFY(QTest::qWaitFor([this] { return m_app->reLoginForm() && nav()->top() == m_app->reLoginForm(); }, kWait));
            auto* form = qobject_cast<GirisSayfasi*>(m_app->reLoginForm());
            QSignalSpy denemeler(form, &GirisSayfasi::girisDenemesiBasladi);
            // The search's list, shown while Çay's code was typed, keeps the offscreen
            // platform's activation after it hid: the window takes it back, as a desktop does.
            m_app->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
            // Focus on the form lands in the password field, where the scan's keys would otherwise
            // become a password.
            form->setFocus();
            QCOMPARE(QApplication::focusWidget(), form->sifreField());
            okut(kKola);
            QCOMPARE(form->sifreField()->text(), QString());  // not typed as the password
            QCOMPARE(denemeler.count(), 0);                  // no failed login counted
            QVERIFY(snackbar::visibleTexts(form).contains(scan_burst::kOnceGiris));
            QCOMPARE(sepetOf(satis), QStringList{"Çay×1"});
            // A real password typed in and submitted counts as exactly one attempt, and the quick
            // sale comes back on top.
            form->sifreField()->setText(kParola);
            form->findChild<QToolButton*>(QStringLiteral("girisButton"))->click();
            QVERIFY(QTest::qWaitFor([&] { return nav()->top() == satis; }, kWait));
            girisDenemesi = denemeler.count();
            QCOMPARE(girisDenemesi, 1);
        } else if (durum == "sayim") {
            // The spy is connected before the push, so a load that finishes at once is still seen.
            auto* ekran = new Sayim(m_kullanici);
            QSignalSpy yuklendi(ekran, &Sayim::urunlerYuklendi);
            nav()->push(ekran);
            QVERIFY(yuklendi.count() > 0 || yuklendi.wait(kWait));
            ekran->setFocus();
            // A Çay scan on the count screen opens its quantity dialog with focus in the field.
            okut(kCay);
            QPointer<OverlayDialog> d = dialog(ekran, QStringLiteral("sayimMiktarDialog"));
            QVERIFY(d);
            auto* alan = d->findChild<QLineEdit*>(QStringLiteral("sayimMiktarField"));
            QCOMPARE(QApplication::focusWidget(), alan);
            okut(kKola);
            QCOMPARE(alan->text(), QString());  // Çay not counted as 8690526000022
            QCOMPARE(not_(d), scan_burst::kBekliyor + "1");
            // Seven is stored for Çay, and the held Kola scan is released after it.
            elleYaz(QStringLiteral("7"));
            // The held Kola opens its own count once Çay's is stored.
            QCOMPARE(ekran->satirlar().size(), 1);
            OverlayDialog* d2 = dialog(ekran, QStringLiteral("sayimMiktarDialog"));
            // A QPointer to the first dialog, so the comparison still holds if that dialog was
            // deleted when it closed.
            QVERIFY(d2 && d2 != d.data());
            elleYaz(QStringLiteral("5"));
            QVERIFY(QTest::qWaitFor([&] { return ekran->satirlar().size() == 2; }, kWait));
            QCOMPARE(ekran->satirlar()[0].sayimAdet, 7.0);
            QCOMPARE(ekran->satirlar()[1].sayimAdet, 5.0);
            QSignalSpy bitti(ekran, &Sayim::bitti);
            ekran->findChild<QPushButton*>(QStringLiteral("sayimiBitirButton"))->click();
            OverlayDialog* onay = dialog(ekran, QStringLiteral("sayimOnay"));
            QVERIFY(onay);
            onay->findChild<QPushButton*>(QStringLiteral("dialogYes"))->click();
            QVERIFY(bitti.count() > 0 || bitti.wait(kWait));
            // The screen's finish signal carries true as its first argument when the count was
            // stored.
            QCOMPARE(bitti.first().first().toBool(), true);
        } else if (durum == "fis") {
            auto* ekran = new VuraGiris(m_kullanici);
            QSignalSpy yuklendi(ekran, &VuraGiris::urunlerYuklendi);
            nav()->push(ekran);
            QVERIFY(yuklendi.count() > 0 || yuklendi.wait(kWait));
            ekran->setFocus();
            // A scan on the receiving screen fills the barcode field and moves focus to the
            // incoming quantity field.
            okut(kCay);
            auto* gelen = ekran->findChild<QLineEdit*>(QStringLiteral("gelenField"));
            auto* barkod = ekran->findChild<QLineEdit*>(QStringLiteral("barkodField"));
            QCOMPARE(barkod->text(), kCay);
            QCOMPARE(QApplication::focusWidget(), gelen);
            okut(kKola);  // lands on "GELEN": picks Kola, no 869052600 pieces
            QCOMPARE(barkod->text(), kKola);
            QCOMPARE(gelen->text(), QString());
            // Switching product opened no dialog.
            QVERIFY(OverlayDialog::openDialogs(ekran).isEmpty());
            gelen->setFocus();
            // Four typed slowly into the incoming field, then the confirmation is answered Yes.
            elleYaz(QStringLiteral("4"));
            OverlayDialog* onay = dialog(ekran, QStringLiteral("vuraGirisOnay"));
            QVERIFY(onay);
            QSignalSpy bitti(ekran, &VuraGiris::girisBitti);
            onay->findChild<QPushButton*>(QStringLiteral("dialogYes"))->click();
            QVERIFY(bitti.count() > 0 || bitti.wait(kWait));
            QCOMPARE(bitti.first().first().toBool(), true);
        } else if (durum == "fiyat") {
            auto* ana = new Anasayfa(QStringLiteral("Kasa Bir"), m_kullanici, QStringLiteral("SIL"));
            nav()->push(ana);
            // Each code goes through the code dialog, the price screen, one scan there, and back
            // to the home screen.
            for (const QString& kod : {kCay, kKola}) {
                ana->openUrunKoduDialog();
                OverlayDialog* d = dialog(ana, QStringLiteral("urunKoduDialog"));
                QVERIFY(d);
                okut(kod);  // the code field takes it as typed text: the price screen opens for it
                QVERIFY(QTest::qWaitFor([&] { return qobject_cast<FiyatBak*>(nav()->top()); }, kWait));
                auto* fiyat = qobject_cast<FiyatBak*>(nav()->top());
                QVERIFY(QTest::qWaitFor([&] { return fiyat->urun().has_value(); }, kWait));
                QCOMPARE(fiyat->urun()->u_barkod, kod);
                // The code dialog went: the next scan can never be glued to this code.
                QVERIFY(OverlayDialog::openDialogs(ana).isEmpty());
                // A scan on the price screen shows the scanned product.
                okut(kSu);
                QVERIFY(QTest::qWaitFor([&] { return fiyat->urun() && fiyat->urun()->u_barkod == kSu; }, kWait));
                // Back on the home screen before the next code.
                nav()->pop();
                QCOMPARE(nav()->top(), ana);
            }
            // A code that finds nothing says so and stays, selected, for the next scan.
            ana->openUrunKoduDialog();
            OverlayDialog* d = dialog(ana, QStringLiteral("urunKoduDialog"));
            // A code that no product of this user has.
            okut(QStringLiteral("4006381333931"));
            QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(ana).contains(QStringLiteral("Ürün Bulunamadı!")); }, kWait));
            QCOMPARE(nav()->top(), ana);
            auto* alan = d->findChild<QLineEdit*>(QStringLiteral("urunKoduField"));
            // The whole code stays selected, so the next scan replaces it rather than appending.
            QCOMPARE(alan->selectedText(), QStringLiteral("4006381333931"));
        }

        // Only rows that opened a quick sale check a cart; the QPointer is null everywhere else.
        if (satis) {
            // Every scanned product once, applied when what held it went.
            QVERIFY(QTest::qWaitFor([&] { return sepetOf(satis) == sepet; }, kWait));
            // Repeated after the wait so a mismatch prints both lists.
            QCOMPARE(sepetOf(satis), sepet);
        }
        // What the till recorded has reached the server.
        QVERIFY(QTest::qWaitFor([] { return vura::outbox::Outbox::instance().toplam() == 0; }, kWait));
        QStringList sunucuda;
        const auto s = stoklar();
        // QString::arg on a double prints 19.0 as "19", matching entries such as "Çay=19".
        for (auto it = s.cbegin(); it != s.cend(); ++it) sunucuda << QStringLiteral("%1=%2").arg(it.key()).arg(it.value());
        // Both sides are sorted, so the map's key order does not matter.
        stok.sort();
        sunucuda.sort();
        QCOMPARE(sunucuda, stok);
        QCOMPARE(this->hareketler(), hareketler);
        // Only the re-login row may count a login attempt, and only the one made with the real
        // password.
        QCOMPARE(girisDenemesi, durum == "giris" ? 1 : 0);
    }
};

// QTEST_MAIN builds the application object the widgets and key clicks need.
QTEST_MAIN(TestTarama)
#include "test_tarama.moc"
