// The home screen in a navigator, as the login screen leaves it: a stand-in for the login
// screen underneath and the home screen on top.

#include "anasayfa/anasayfa.h"
#include "anasayfa/anasayfa_logic.h"
#include "anasayfa/screen_registry.h"
#include "app/screens.h"
#include "await.h"
#include "cups_peer.h"
#include "core/data/api/api.h"
#include "core/katalog/katalog.h"
#include "core/log.h"
#include "core/outbox/outbox.h"
#include "giris_sayfasi/giris_sayfasi.h"
#include "platform/launcher.h"
#include "platform/preferences.h"
#include "satis/fis_kurallari.h"
#include "ref_server.h"
#include "test_env.h"
#include "widgets/focus_ring.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace std::chrono_literals;

namespace {

// The deletion code that each home screen gets unless a test passes another; the silmeKodu rows
// and accountDeletion type it, or variants of it, into the deletion dialog.
const QString kSilmeKodu = QStringLiteral("KxQmVbTrZpLwNcHdFgJsYtAeUoRiPl");  // 30 letters

// A screen opened from the home screen, remembering what it was given.
class FakeScreen : public QWidget {
public:
    // Built by the registry factories in place of real screens. It keeps its arguments so a test
    // can check which factory ran, for which user, with which threshold (extra, -1 when none
    // given), code and barcode.
    FakeScreen(QString name, qint64 userId, qint64 extra = -1, QString code = {}, QString barcode = {})
        : name(std::move(name)), userId(userId), extra(extra), code(std::move(code)), barcode(std::move(barcode))
    {
        // Named "fake_" followed by the screen name, so it can also be found by object name.
        setObjectName(QStringLiteral("fake_") + this->name);
    }
    QString name;
    qint64 userId;
    qint64 extra;
    QString code, barcode;
};

// Returns the first dialog open over host with that object name, or nullptr; after a close the
// tests wait on it with qWaitFor instead of checking at once.
OverlayDialog* openDialog(QWidget* host, const QString& objectName)
{
    for (auto* d : OverlayDialog::openDialogs(host))
        if (d->objectName() == objectName) return d;
    return nullptr;
}

// A null parent gives null instead of being dereferenced.
template <class T>
T* child(QWidget* parent, const QString& name)
{
    return parent ? parent->findChild<T*>(name) : nullptr;
}

// Clicks the centre of the widget, found anywhere under home, so the settings, logout, support and
// deletion cards work the same way as the tiles.
void clickCard(QWidget* home, const QString& name)
{
    auto* card = child<QWidget>(home, name);
    QVERIFY2(card, qPrintable(name));
    QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
}

// A click on the dimmed area next to the card.
void tapOutside(OverlayDialog* d) { QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(5, 5)); }

} // namespace

// Each test gets its own Navigator: init builds it with loginStandIn underneath and cleanup
// destroys it, so no screen or dialog carries over to the next test.
class TstAnasayfa : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void siparisAdetParsing_data();
    void siparisAdetParsing();
    void silmeKodu_data();
    void silmeKodu();

    void tilesOpenTheirScreens_data();
    void tilesOpenTheirScreens();
    void unregisteredAndEBelgeOpenNothing();
    void settingsThreshold();
    void settingsSlip();
    void productCodeDialog();
    void barcodePath();
    void logoutKeepsOnlyUserName();
    void waitingWritesShownAndAskedAbout();
    void supportDials();
    void accountDeletion();
    void keyboardOnlyHome();

private:
    // Pushes a new home screen above loginStandIn, which makes the depth 2; the user id defaults
    // to 7 and the deletion code to kSilmeKodu.
    Anasayfa* pushHome(qint64 userId = 7, const QString& code = kSilmeKodu);

    // Folder the environment is isolated into for the whole run.
    QTemporaryDir m_tmp;
    RefServer m_server;
    CupsPeer m_cups;  // the system's printers, as the settings list them
    // Recreated in init and destroyed in cleanup.
    std::unique_ptr<Navigator> m_nav;
    // Guarded, so accountDeletion can check that loginStandIn is back on top after the home screen
    // has gone.
    QPointer<QWidget> m_loginStandIn;
};

void TstAnasayfa::initTestCase()
{
    QVERIFY(m_tmp.isValid());
    // Set before any home screen is built; supportDials expects the dial to use this number.
    qputenv("VURA_SUPPORT_TEL", "+90 (212) 555 01 02");
    QString error;
    // If either server fails to start, the test case fails with the error it returned.
    QVERIFY2(m_cups.start(&error), qPrintable(error));
    QVERIFY2(m_server.start(&error), qPrintable(error));
    isolateEnvironment(m_tmp);
    // Launches are recorded instead of carried out, so supportDials can read back the tel: link.
    launcher::setRecording(true);
}

void TstAnasayfa::init()
{
    // Each test starts with no stored preferences: threshold 0, no printer, no saved login.
    QFile::remove(Preferences::instance().filePath());
    Preferences::instance().reload();
    // Only the screens registered below exist. Each test adds FakeScreen factories for what it
    // opens, and anything left unregistered opens nothing.
    screen_registry::clear();
    // The login and exchange-rate screens the home screen opens by name.
    registerHesapScreens();
    registerAnasayfaScreens();
    m_nav = std::make_unique<Navigator>();
    m_nav->resize(1400, 900);
    auto* standIn = new QWidget;
    standIn->setObjectName(QStringLiteral("loginStandIn"));
    m_loginStandIn = standIn;
    // Takes the login screen's place underneath, so a home screen that removes itself leaves it on
    // top at depth 1.
    m_nav->push(standIn);
    m_nav->show();
}

void TstAnasayfa::cleanup()
{
    // Destroying the navigator takes its screens and their dialogs with it.
    m_nav.reset();
    screen_registry::clear();
    // Drops any session opened by the logins in barcodePath or accountDeletion.
    vura::api::clearToken();
}

Anasayfa* TstAnasayfa::pushHome(qint64 userId, const QString& code)
{
    auto* home = new Anasayfa(QStringLiteral("Ayşe Yılmaz"), userId, code);
    m_nav->push(home);
    return home;
}

// ---- plain decisions -------------------------------------------------------------------

void TstAnasayfa::siparisAdetParsing_data()
{
    // Each row holds the typed order amount, whether it is accepted, and the value expected when
    // it is.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<qint64>("value");
    QTest::newRow("integer") << "15" << true << qint64(15);
    QTest::newRow("zero") << "0" << true << qint64(0);
    QTest::newRow("trailing letter") << "12a" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("blank") << "   " << false << qint64(0);
    QTest::newRow("decimal") << "1.5" << false << qint64(0);
    QTest::newRow("sign alone") << "-" << false << qint64(0);
    QTest::newRow("hex") << "0x1F" << false << qint64(0);
    // Twenty digits is more than the largest qint64 holds (19 digits), so the text is refused
    // rather than wrapped.
    QTest::newRow("too large") << "99999999999999999999" << false << qint64(0);
    // Blanks around a number are accepted; blanks alone are not.
    QTest::newRow("surrounding blanks") << " 20 " << true << qint64(20);
}

void TstAnasayfa::siparisAdetParsing()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(qint64, value);
    const auto parsed = anasayfa_logic::parseSiparisAdet(text);
    QCOMPARE(parsed.has_value(), accepted);
    // The value is only compared for accepted text.
    if (accepted) QCOMPARE(*parsed, value);
}

void TstAnasayfa::silmeKodu_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("matches");
    // The match is exact, with no trimming and no case folding.
    QTest::newRow("exact") << kSilmeKodu << kSilmeKodu << true;
    QTest::newRow("trailing blank") << kSilmeKodu + " " << kSilmeKodu << false;
    QTest::newRow("other case") << kSilmeKodu.toLower() << kSilmeKodu << false;
    QTest::newRow("empty entry") << QString() << kSilmeKodu << false;
    // With no code configured, even an empty entry does not match.
    QTest::newRow("no code configured") << QString() << QString() << false;
}

void TstAnasayfa::silmeKodu()
{
    QFETCH(QString, entered);
    QFETCH(QString, code);
    QFETCH(bool, matches);
    QCOMPARE(anasayfa_logic::silmeKoduEslesir(entered, code), matches);
}

// ---- menu ------------------------------------------------------------------------------

void TstAnasayfa::tilesOpenTheirScreens_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<QString>("dialogButton");  // inside a choice dialog, or empty
    QTest::addColumn<QString>("screen");
    // These seven tiles open the screen of the same name at once.
    for (const char* name : {"YeniUrun", "UrunListesi", "VuraGiris", "HizliSatis", "SatisHareketleri",
                             "ExcellUrunAl", "Indirim"})
        QTest::newRow(name) << QStringLiteral("tile_") + name << QString() << QString::fromLatin1(name);
    // The counting tile opens a choice, whose two buttons open the count or the count report.
    QTest::newRow("Sayim") << "tile_Sayim" << "sayimYapButton" << "Sayim";
    QTest::newRow("SayimRapor") << "tile_Sayim" << "sayimRaporuButton" << "SayimRapor";
    // The order list has its own factory, which also takes the threshold.
    QTest::newRow("SiparisListesi") << "tile_SiparisListesi" << QString() << "SiparisListesi";
}

void TstAnasayfa::tilesOpenTheirScreens()
{
    QFETCH(QString, tile);
    QFETCH(QString, dialogButton);
    QFETCH(QString, screen);
    // Every plain screen is registered, so a tile that opens the wrong one shows up as a wrong
    // name and not as nothing.
    for (const char* name : {"YeniUrun", "UrunListesi", "VuraGiris", "HizliSatis", "SatisHareketleri",
                             "ExcellUrunAl", "Indirim", "Sayim", "SayimRapor"}) {
        const QString n = QString::fromLatin1(name);
        // n is copied into each factory, so each one builds a screen with its own name.
        screen_registry::registerScreen(n, [n](qint64 id) { return new FakeScreen(n, id); });
    }
    screen_registry::registerSiparisListesi(
        [](qint64 id, qint64 miktar) { return new FakeScreen(QStringLiteral("SiparisListesi"), id, miktar); });

    auto* home = pushHome(4242);
    // Eleven tiles: the seven above plus counting, order list, price check and e-document.
    QCOMPARE(home->findChildren<MenuCard*>(QRegularExpression(QStringLiteral("^tile_"))).size(), 11);
    clickCard(home, tile);
    if (!dialogButton.isEmpty()) {
        auto* button = child<QToolButton>(home, dialogButton);
        QVERIFY(button);
        button->click();
    }
    // A null cast means nothing was pushed over the home screen.
    auto* top = dynamic_cast<FakeScreen*>(m_nav->top());
    QVERIFY(top);
    QCOMPARE(top->name, screen);
    QCOMPARE(top->userId, qint64(4242));
    // init removed the preferences, so no threshold has been saved yet.
    if (screen == QLatin1String("SiparisListesi")) QCOMPARE(top->extra, qint64(0));  // first start: threshold 0
    if (!dialogButton.isEmpty())  // the choice stays open under the pushed screen
        QVERIFY(openDialog(home, QStringLiteral("sayimSecimDialog")));
}

// No factory is registered for any of these, so after each click the home screen must still be on
// top.
void TstAnasayfa::unregisteredAndEBelgeOpenNothing()
{
    auto* home = pushHome();
    for (const char* name : {"tile_YeniUrun", "tile_UrunListesi", "tile_VuraGiris", "tile_HizliSatis",
                             "tile_SatisHareketleri", "tile_SiparisListesi", "tile_ExcellUrunAl", "tile_Indirim"}) {
        clickCard(home, QString::fromLatin1(name));
        QCOMPARE(m_nav->top(), home);
    }

    // The e-document tile only opens a notice dialog.
    clickCard(home, QStringLiteral("tile_EBelge"));
    QCOMPARE(m_nav->top(), home);
    auto* eBelge = openDialog(home, QStringLiteral("eBelgeDialog"));
    QVERIFY(eBelge);
    QCOMPARE(eBelge->titleLabel()->text(), QStringLiteral("YAPIM AŞAMASINDA!!!"));
    tapOutside(eBelge);
    // Unlike the product-code dialog, this one closes on a tap outside.
    QVERIFY(QTest::qWaitFor([&] { return !openDialog(home, QStringLiteral("eBelgeDialog")); }, 10000));
    // loginStandIn and the home screen, nothing more.
    QCOMPARE(m_nav->depth(), 2);
}

// ---- settings --------------------------------------------------------------------------

void TstAnasayfa::settingsThreshold()
{
    // Collects the threshold that each opening of the order list receives.
    QList<qint64> given;
    screen_registry::registerSiparisListesi([&given](qint64 id, qint64 miktar) {
        given << miktar;
        return new FakeScreen(QStringLiteral("SiparisListesi"), id, miktar);
    });
    auto* home = pushHome();
    clickCard(home, QStringLiteral("ayarlarButton"));
    auto* dialog = openDialog(home, QStringLiteral("ayarlarDialog"));
    QVERIFY(dialog);
    // Nothing is saved yet, so the settings show 0.
    QCOMPARE(child<QLabel>(dialog, QStringLiteral("mevcutAzamiLabel"))->text(), QStringLiteral("Mevcut Azami Miktar: 0"));

    auto* field = child<QLineEdit>(dialog, QStringLiteral("siparisMiktarField"));
    auto* kaydet = child<QPushButton>(dialog, QStringLiteral("kaydetButton"));
    QVERIFY(field && kaydet);
    kaydet->click();  // empty: nothing
    QVERIFY(openDialog(home, QStringLiteral("ayarlarDialog")));
    // "12a" is refused: the dialog stays, no value is set or stored and no confirmation appears.
    QTest::keyClicks(field, QStringLiteral("12a"));
    kaydet->click();
    QVERIFY(openDialog(home, QStringLiteral("ayarlarDialog")));
    QCOMPARE(home->siparisAdet(), qint64(0));
    QVERIFY(!Preferences::instance().contains(QStringLiteral("siparis_adet")));
    QVERIFY(!snackbar::visibleTexts(home).contains(QStringLiteral("Sipariş Miktarı Kaydedildi")));

    field->clear();
    QTest::keyClicks(field, QStringLiteral("15"));
    // Accepted: the dialog closes, the home screen holds 15 and the confirmation appears.
    kaydet->click();
    QVERIFY(QTest::qWaitFor([&] { return !openDialog(home, QStringLiteral("ayarlarDialog")); }, 10000));
    QCOMPARE(home->siparisAdet(), qint64(15));
    QVERIFY(snackbar::visibleTexts(home).contains(QStringLiteral("Sipariş Miktarı Kaydedildi")));

    // Reopened: the new value is shown and the typed text is kept.
    clickCard(home, QStringLiteral("ayarlarButton"));
    dialog = openDialog(home, QStringLiteral("ayarlarDialog"));
    QVERIFY(dialog);
    QCOMPARE(child<QLabel>(dialog, QStringLiteral("mevcutAzamiLabel"))->text(), QStringLiteral("Mevcut Azami Miktar: 15"));
    QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("siparisMiktarField"))->text(), QStringLiteral("15"));
    tapOutside(dialog);
    QVERIFY(QTest::qWaitFor([&] { return !openDialog(home, QStringLiteral("ayarlarDialog")); }, 10000));

    // The saved threshold reaches the order list's factory.
    clickCard(home, QStringLiteral("tile_SiparisListesi"));
    QCOMPARE(given, QList<qint64>{15});

    // Next start: the stored value comes back from the file.
    m_nav->remove(home);
    // Reading the file again shows that the value was written out, not only held in memory.
    Preferences::instance().reload();
    auto* next = pushHome();
    QCOMPARE(next->siparisAdet(), qint64(15));
}

// The slip settings: the system's printers to choose from, roll width and print after every
// sale, kept as soon as chosen and shown again on the next opening.
void TstAnasayfa::settingsSlip()
{
    auto* home = pushHome();
    clickCard(home, QStringLiteral("ayarlarButton"));
    auto* dialog = openDialog(home, QStringLiteral("ayarlarDialog"));
    QVERIFY(dialog);
    auto* yazici = child<QComboBox>(dialog, QStringLiteral("fisYaziciCombo"));
    auto* genislik = child<QComboBox>(dialog, QStringLiteral("fisGenislikCombo"));
    auto* otomatik = child<QCheckBox>(dialog, QStringLiteral("fisOtomatikCheck"));
    QVERIFY(yazici && genislik && otomatik);
    // The unset choice is shown before the print server's queues arrive.
    QCOMPARE(yazici->currentText(), QStringLiteral("Seçilmedi"));
    // The print server is asked off the interface thread: its queues come a moment later.
    QVERIFY(QTest::qWaitFor([&] { return yazici->findData(QStringLiteral("fis")) > 0; }, 10000));
    // "fis" and "kapali" are queues of the CupsPeer, and both come after the unset entry at index
    // 0.
    QVERIFY(yazici->findData(QStringLiteral("kapali")) > 0);
    // Defaults: 80 mm rolls and no automatic print.
    QCOMPARE(genislik->currentData().toInt(), 80);
    QVERIFY(!otomatik->isChecked());

    yazici->setCurrentIndex(yazici->findData(QStringLiteral("fis")));
    genislik->setCurrentIndex(genislik->findData(58));
    otomatik->setChecked(true);
    // Read back at once, with no save button pressed: each change is stored as soon as it is made.
    const auto a = satis::FisAyarlari::oku();
    QCOMPARE(a.yazici, QStringLiteral("fis"));
    QCOMPARE(a.genislikMm, 58);
    QVERIFY(a.otomatik);
    tapOutside(dialog);
    QVERIFY(QTest::qWaitFor([&] { return !openDialog(home, QStringLiteral("ayarlarDialog")); }, 10000));

    // A printer that went away stays chosen and is said missing.
    Preferences::instance().setString(satis::kFisYaziciAnahtari, QStringLiteral("eski"));
    clickCard(home, QStringLiteral("ayarlarButton"));
    dialog = openDialog(home, QStringLiteral("ayarlarDialog"));
    QVERIFY(dialog);
    auto* kayitli = child<QComboBox>(dialog, QStringLiteral("fisYaziciCombo"));
    // The saved name is kept and marked missing once the queue list has come back without it.
    QVERIFY(QTest::qWaitFor([&] { return kayitli->currentText() == QStringLiteral("eski (bulunamadı)"); }, 10000));
    // The width and the automatic print chosen earlier are shown again.
    QCOMPARE(child<QComboBox>(dialog, QStringLiteral("fisGenislikCombo"))->currentData().toInt(), 58);
    QVERIFY(child<QCheckBox>(dialog, QStringLiteral("fisOtomatikCheck"))->isChecked());
    tapOutside(dialog);
    QVERIFY(QTest::qWaitFor([&] { return !openDialog(home, QStringLiteral("ayarlarDialog")); }, 10000));

    // A print server that never answers: the settings open at once with the saved choice
    // and stay usable (the list of queues simply does not come).
    const QByteArray sunucu = qgetenv("CUPS_SERVER");
    // The old value is put back at the end, so later openings reach the answering peer again.
    qputenv("CUPS_SERVER", m_cups.silentAddress().toLatin1());
    clickCard(home, QStringLiteral("ayarlarButton"));
    dialog = openDialog(home, QStringLiteral("ayarlarDialog"));
    QVERIFY(dialog);
    auto* bekleyen = child<QComboBox>(dialog, QStringLiteral("fisYaziciCombo"));
    // Without waiting for anything, the saved printer is already the current entry.
    QCOMPARE(bekleyen->currentData().toString(), QStringLiteral("eski"));
    // Index 0 is the unset entry; choosing it stores an empty printer name.
    bekleyen->setCurrentIndex(0);
    QCOMPARE(satis::FisAyarlari::oku().yazici, QString());
    qputenv("CUPS_SERVER", sunucu);
    tapOutside(dialog);
}

// ---- price check -----------------------------------------------------------------------

void TstAnasayfa::productCodeDialog()
{
    QList<QStringList> given;
    // Records the code, barcode and user id of each price check opened.
    screen_registry::registerFiyatBak([&given](const QString& code, const QString& barcode, qint64 id) {
        given << QStringList{code, barcode, QString::number(id)};
        return new FakeScreen(QStringLiteral("FiyatBak"), id, -1, code, barcode);
    });
    auto* home = pushHome(77);
    clickCard(home, QStringLiteral("tile_FiyataBak"));
    QVERIFY(openDialog(home, QStringLiteral("fiyatBakSecimDialog")));
    // The product-code button inside the price-check choice.
    child<QToolButton>(home, QStringLiteral("urunKoduButton"))->click();
    auto* dialog = openDialog(home, QStringLiteral("urunKoduDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("ÜRÜN KODU GİRİŞİ"));
    auto* error = child<QLabel>(dialog, QStringLiteral("urunKoduError"));
    // No error is shown before the first try.
    QVERIFY(!error->isVisibleTo(dialog));

    tapOutside(dialog);  // not dismissable by an outside tap
    QVERIFY(openDialog(home, QStringLiteral("urunKoduDialog")));

    // Confirming an empty field shows the error and opens nothing.
    child<QPushButton>(dialog, QStringLiteral("urunKoduTamam"))->click();
    QVERIFY(error->isVisibleTo(dialog));
    QCOMPARE(error->text(), QStringLiteral("Lütfen Ürün Kodu Giriniz!"));
    QVERIFY(given.isEmpty());

    // Closed and opened again: the error is still there, the field is empty.
    child<QPushButton>(dialog, QStringLiteral("urunKoduIptal"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !openDialog(home, QStringLiteral("urunKoduDialog")); }, 10000));
    child<QToolButton>(home, QStringLiteral("urunKoduButton"))->click();
    dialog = openDialog(home, QStringLiteral("urunKoduDialog"));
    QVERIFY(dialog);
    error = child<QLabel>(dialog, QStringLiteral("urunKoduError"));
    auto* field = child<QLineEdit>(dialog, QStringLiteral("urunKoduField"));
    // The error outlives the dialog; the typed text does not.
    QVERIFY(error->isVisibleTo(dialog));
    QCOMPARE(error->text(), QStringLiteral("Lütfen Ürün Kodu Giriniz!"));
    QVERIFY(field->text().isEmpty());

    // Typing anything clears the error, both on the label and in the home screen's own state.
    QTest::keyClicks(field, QStringLiteral("A&B 1"));
    QVERIFY(!error->isVisibleTo(dialog));
    QVERIFY(!home->urunKoduHata());

    // A code that finds no product says so, as the other pickers do, and stays selected
    // for the next try (a product found opens the price check: the stock menu's test).
    child<QPushButton>(dialog, QStringLiteral("urunKoduTamam"))->click();
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(home).contains(QStringLiteral("Ürün Bulunamadı!")); }, 10000));
    QVERIFY(given.isEmpty());
    // Nothing is pushed, and both the code dialog and the choice beneath it stay open.
    QCOMPARE(m_nav->top(), home);
    QVERIFY(openDialog(home, QStringLiteral("urunKoduDialog")));
    // The failed code is selected, so the next keystrokes replace it.
    QCOMPARE(field->selectedText(), QStringLiteral("A&B 1"));
    QVERIFY(openDialog(home, QStringLiteral("fiyatBakSecimDialog")));
}

void TstAnasayfa::barcodePath()
{
    // A product with a known barcode for this user.
    const auto login = awaitOrAbort(vura::api::girisYap(m_server.demoUser(), m_server.demoPassword()), "girisYap");
    QVERIFY2(login.ok() && login->has_value(), "demo login");
    QCOMPARE((**login)["statusCode"].get<int>(), 200);
    const qint64 userId = (**login)["girisKontrol"].get<qint64>();
    Urunler urun;
    urun.u_adi = QStringLiteral("Çay 500 g");
    urun.u_barkod = QStringLiteral("8690000000017");
    urun.u_kodu = QStringLiteral("CAY500");
    urun.u_miktar = 3;
    urun.u_birim = QStringLiteral("Adet");
    urun.u_satis = 40;
    urun.u_doviz = QStringLiteral("TRY");
    // The product belongs to that user, so its barcode is known only for this id.
    urun.u_kullanici = userId;
    const auto added = awaitOrAbort(vura::api::urunEkle(urun), "urunEkle");
    QVERIFY2(added.ok() && added->has_value(), "product added");

    QString scanned;
    QList<QStringList> given;
    // The scanner returns whatever scanned holds when it is called; an empty string means nothing
    // was read.
    screen_registry::registerBarcodeScanner([&scanned](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return scanned;
    });
    screen_registry::registerFiyatBak([&given](const QString& code, const QString& barcode, qint64 id) {
        given << QStringList{code, barcode, QString::number(id)};
        return new FakeScreen(QStringLiteral("FiyatBak"), id, -1, code, barcode);
    });

    auto* home = pushHome(userId);
    clickCard(home, QStringLiteral("tile_FiyataBak"));
    auto* barkod = child<QToolButton>(home, QStringLiteral("barkodButton"));
    QVERIFY(barkod);

    // Nothing read: nothing happens.
    scanned.clear();
    // Runs the scan coroutine to its end directly, without going through the button.
    QVERIFY(awaitTask(home->barkodlaFiyatBak()));
    QCOMPARE(m_nav->top(), home);
    QVERIFY(openDialog(home, QStringLiteral("fiyatBakSecimDialog")));
    QVERIFY(snackbar::visibleTexts(home).isEmpty());

    // Known barcode: the price check opens with the barcode alone; the choice stays.
    scanned = urun.u_barkod;
    // This time through the button, as a user would do it.
    barkod->click();
    QVERIFY(QTest::qWaitFor([&] { return !given.isEmpty(); }, 10000));
    // Only the barcode is passed; the code stays empty.
    QCOMPARE(given.first(), (QStringList{QString(), urun.u_barkod, QString::number(userId)}));
    // Popping the price check uncovers the choice, still open underneath.
    m_nav->pop();
    QVERIFY(openDialog(home, QStringLiteral("fiyatBakSecimDialog")));

    // Unknown barcode: the choice closes and the red message shows.
    scanned = QStringLiteral("0000000000000");
    barkod->click();
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(home).contains(QStringLiteral("Ürün Bulunamadı!")); },
                            10000));
    QVERIFY(!openDialog(home, QStringLiteral("fiyatBakSecimDialog")));
    // No further price check was opened.
    QCOMPARE(given.size(), 1);
    QCOMPARE(m_nav->top(), home);
}

// ---- logout, support, deletion ---------------------------------------------------------

void TstAnasayfa::logoutKeepsOnlyUserName()
{
    auto& prefs = Preferences::instance();
    // A saved login with remember-me and an open session; logout must clear all of it except the
    // user name.
    prefs.setString(QStringLiteral("kullanici_ad"), QStringLiteral("ayse"));
    prefs.setString(QStringLiteral("kullanici_sifre"), QStringLiteral("korunmus-metin"));
    prefs.setBool(QStringLiteral("beni_hatirla"), true);
    vura::api::setToken(QStringLiteral("oturum"));

    auto* home = pushHome();
    clickCard(home, QStringLiteral("cikisButton"));
    auto* dialog = openDialog(home, QStringLiteral("cikisDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Çıkmak istediğinize emin misiniz?"));

    // "No" closes the question and changes nothing.
    child<QPushButton>(dialog, QStringLiteral("cikisHayir"))->click();
    QVERIFY(QTest::qWaitFor([&] { return !openDialog(home, QStringLiteral("cikisDialog")); }, 10000));
    QCOMPARE(m_nav->top(), home);
    QVERIFY(prefs.contains(QStringLiteral("beni_hatirla")));

    clickCard(home, QStringLiteral("cikisButton"));
    dialog = openDialog(home, QStringLiteral("cikisDialog"));
    child<QPushButton>(dialog, QStringLiteral("cikisEvet"))->click();
    // "Yes" pushes the login screen on top.
    QVERIFY(qobject_cast<GirisSayfasi*>(m_nav->top()));
    QCOMPARE(m_nav->depth(), 3);  // the home screen stays underneath

    // Read back from the file, so the removals were written out.
    prefs.reload();
    QCOMPARE(prefs.getString(QStringLiteral("kullanici_ad")), std::optional<QString>(QStringLiteral("ayse")));
    QVERIFY(!prefs.contains(QStringLiteral("kullanici_sifre")));
    QVERIFY(!prefs.contains(QStringLiteral("beni_hatirla")));
    QVERIFY(!vura::api::hasToken());
}

// Writes the server has not taken yet are counted in the title bar, listed on a press,
// and named in the logout question; the count goes when they are gone.
void TstAnasayfa::waitingWritesShownAndAskedAbout()
{
    using namespace vura::outbox;
    const qint64 user = 4242;  // no session: every send is answered 401 and waits
    vura::Json hareket = vura::Json::object();
    hareket["h_urun"] = 1;
    hareket["urun_adi"] = "Simit";
    hareket["h_miktar"] = 2.0;
    hareket["h_aciklama"] = "Hızlı satış";
    // Stores two writes for this user, a stock change of -2 and a movement record, so the count is
    // 2.
    QVERIFY(Outbox::instance()
                .kaydet(user, {Yazim::stok(1, QStringLiteral("Simit"), -2, vura::api::GuncelleyenEkran::HizliSatis),
                               Yazim::hareketKaydi(hareket)})
                .ok());
    auto* home = pushHome(user);
    auto* indicator = child<QPushButton>(home, QStringLiteral("bekleyenIslemButton"));
    QVERIFY(indicator);
    QVERIFY(indicator->isVisible());
    // The home screen's indicator counts the writes still waiting.
    QCOMPARE(indicator->text(), QStringLiteral("Bekleyen işlem: 2"));

    indicator->click();
    auto* list = openDialog(home, QStringLiteral("bekleyenIslemlerDialog"));
    QVERIFY(list);
    // One row per write, in the order they were stored: name, kind and amount.
    auto* table = child<QTableWidget>(list, QStringLiteral("bekleyenIslemlerTablo"));
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("Simit"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Stok güncelleme"));
    // The stock amount is shown with one decimal.
    QCOMPARE(table->item(0, 2)->text(), QStringLiteral("-2.0"));
    // A movement row names its description.
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("Hareket: Hızlı satış"));
    child<QPushButton>(list, QStringLiteral("bekleyenKapatButton"))->click();

    clickCard(home, QStringLiteral("cikisButton"));
    auto* dialog = openDialog(home, QStringLiteral("cikisDialog"));
    QVERIFY(dialog);
    auto* warning = child<QLabel>(dialog, QStringLiteral("bekleyenUyari"));
    QVERIFY(warning);
    // The logout question opens with the number of writes that have not reached the server.
    QVERIFY2(warning->text().startsWith(QStringLiteral("2 işlem henüz sunucuya ulaşmadı")), qPrintable(warning->text()));
    child<QPushButton>(dialog, QStringLiteral("cikisHayir"))->click();

    Outbox::instance().unut(user);
    // Checked without waiting: the indicator hides as soon as the writes are forgotten.
    QVERIFY(!indicator->isVisible());
}

void TstAnasayfa::supportDials()
{
    launcher::setRecording(true);
    auto* home = pushHome();
    clickCard(home, QStringLiteral("destekButton"));
    // The number set in initTestCase goes out as a tel: link without its blanks and brackets, and
    // the home screen stays on top.
    QCOMPARE(launcher::recorded(), QStringList{QStringLiteral("tel:+902125550102")});
    QCOMPARE(m_nav->top(), home);
}

void TstAnasayfa::accountDeletion()
{
    const QString user = QStringLiteral("silinecek");
    const QString pass = QStringLiteral("Gizli-Parola-9");
    // A fresh account made for this test, so deleting it leaves the demo user intact.
    QVERIFY(m_server.registerUser(user, pass, QStringLiteral("silinecek@example.com"), QStringLiteral("Silinecek Kişi")));
    const auto login = awaitOrAbort(vura::api::girisYap(user, pass), "girisYap");
    QVERIFY2(login.ok() && login->has_value(), "login");
    QCOMPARE((**login)["statusCode"].get<int>(), 200);
    const qint64 userId = (**login)["girisKontrol"].get<qint64>();
    // The till holds the account's catalogue.
    QVERIFY(awaitOrAbort(vura::katalog::yenileSonuclu(userId), "katalog"));
    const QString katalogDosyasi = vura::katalog::dosyaYolu(userId);
    // The catalogue file must exist so that its removal can be checked later.
    QVERIFY(QFileInfo::exists(katalogDosyasi));

    // Someone else's id: the server turns the request down (HTTP 403), nothing is shown
    // and both dialogs stay.
    {
        QStringList lines;
        // Captures log lines so the server's refusal can be seen.
        vura::log::setSink([&lines](const QString& l) { lines << l; });
        // The home screen is given an id that is not the logged-in account's.
        QPointer<Anasayfa> other = pushHome(userId + 100000);
        clickCard(other, QStringLiteral("hesabiSilButton"));
        auto* d = openDialog(other, QStringLiteral("hesabiSilDialog"));
        QTest::keyClicks(child<QLineEdit>(d, QStringLiteral("silmeSifreField")), kSilmeKodu);
        child<QPushButton>(d, QStringLiteral("hesabimiSilButton"))->click();
        child<QPushButton>(openDialog(other, QStringLiteral("silmeOnayDialog")), QStringLiteral("silmeEvet"))->click();
        QVERIFY(QTest::qWaitFor([&] { return lines.contains(QStringLiteral("HTTP Status Code: 403")); }, 10000));
        // Lets work queued behind the logged reply run before the screen is checked.
        QTest::qWait(0);
        // Log lines go back to their usual destination.
        vura::log::setSink({});
        QVERIFY(other);
        QCOMPARE(m_nav->top(), other.data());
        QVERIFY(openDialog(other, QStringLiteral("hesabiSilDialog")) && openDialog(other, QStringLiteral("silmeOnayDialog")));
        QVERIFY(snackbar::visibleTexts(other).isEmpty());
        // A refused deletion leaves the catalogue in place.
        QVERIFY(QFileInfo::exists(katalogDosyasi));
        // Removed, so that the next home screen sits on loginStandIn alone.
        m_nav->remove(other);
    }

    QPointer<Anasayfa> home = pushHome(userId);
    clickCard(home, QStringLiteral("hesabiSilButton"));
    auto* dialog = openDialog(home, QStringLiteral("hesabiSilDialog"));
    QVERIFY(dialog);
    auto* field = child<QLineEdit>(dialog, QStringLiteral("silmeSifreField"));
    // The code is typed hidden.
    QCOMPARE(field->echoMode(), QLineEdit::Password);

    // Wrong (a trailing blank): refused, the dialog stays, nothing asked.
    QTest::keyClicks(field, kSilmeKodu + QStringLiteral(" "));
    child<QPushButton>(dialog, QStringLiteral("hesabimiSilButton"))->click();
    // The comparison is exact, so the trailing blank makes the entry wrong.
    QVERIFY(snackbar::visibleTexts(home).contains(QStringLiteral("Şifrenizi Yanlış Girdiniz!")));
    QVERIFY(openDialog(home, QStringLiteral("hesabiSilDialog")));
    QVERIFY(!openDialog(home, QStringLiteral("silmeOnayDialog")));

    // HAYIR closes both; the typed text is kept for the next opening.
    QTest::keyClick(field, Qt::Key_Backspace);
    // With the blank removed the code matches, and the confirmation opens over the deletion
    // dialog.
    child<QPushButton>(dialog, QStringLiteral("hesabimiSilButton"))->click();
    auto* onay = openDialog(home, QStringLiteral("silmeOnayDialog"));
    QVERIFY(onay);
    QCOMPARE(onay->titleLabel()->text(), QStringLiteral("SİLMEK İSTEDİĞİNİZE EMİN MİSİNİZ?"));
    child<QPushButton>(onay, QStringLiteral("silmeHayir"))->click();
    QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(home).isEmpty(); }, 10000));

    clickCard(home, QStringLiteral("hesabiSilButton"));
    dialog = openDialog(home, QStringLiteral("hesabiSilDialog"));
    // The text typed before "No" is still in the field.
    QCOMPARE(child<QLineEdit>(dialog, QStringLiteral("silmeSifreField"))->text(), kSilmeKodu);
    child<QPushButton>(dialog, QStringLiteral("hesabimiSilButton"))->click();
    onay = openDialog(home, QStringLiteral("silmeOnayDialog"));
    QVERIFY(onay);
    // "Yes" deletes the account on the server.
    child<QPushButton>(onay, QStringLiteral("silmeEvet"))->click();

    // On success the home screen is deleted.
    QVERIFY(QTest::qWaitFor([&] { return home.isNull(); }, 10000));
    QCOMPARE(m_nav->top(), m_loginStandIn.data());
    QCOMPARE(m_nav->depth(), 1);
    // The message lands on the navigator's window, since the home screen no longer exists and
    // snackbars belong to the window.
    QVERIFY(snackbar::visibleTexts(m_nav.get()).contains(QStringLiteral("Hesap Silme İşlemi Başarılı")));
    // Its catalogue on this till went with it.
    QVERIFY(!QFileInfo::exists(katalogDosyasi));

    // The deleted account can no longer log in: either no answer comes or its status is not 200.
    const auto again = awaitOrAbort(vura::api::girisYap(user, pass), "girisYap");
    QVERIFY(again.ok());
    QVERIFY(!again->has_value() || (**again)["statusCode"].get<int>() != 200);
}

// The home screen without a mouse: Tab between the tiles shows which one has the focus,
// Enter opens it, and Enter in the one-field forms sends them.
void TstAnasayfa::keyboardOnlyHome()
{
    // Installs the ring that marks the widget with the keyboard focus.
    FocusRing::install();
    QList<QStringList> given;
    screen_registry::registerFiyatBak([&given](const QString& code, const QString& barcode, qint64 id) {
        given << QStringList{code, barcode, QString::number(id)};
        return new FakeScreen(QStringLiteral("FiyatBak"), id, -1, code, barcode);
    });
    auto* home = pushHome(77);
    // Keyboard focus exists only in the active window.
    m_nav->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_nav.get()));
    QWidget* tile = child<QWidget>(home, QStringLiteral("tile_FiyataBak"));
    // Presses Tab at most 40 times until the price-check tile has the focus, starting from home
    // while nothing is focused.
    for (int i = 0; i < 40 && QApplication::focusWidget() != tile; ++i)
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : home, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), tile);
    // The ring follows the focused tile and is visible.
    QCOMPARE(FocusRing::target(), tile);
    QVERIFY(FocusRing::ring() && FocusRing::ring()->isVisible());
    // Return on a focused tile opens it as a click would.
    QTest::keyClick(tile, Qt::Key_Return);
    QVERIFY(openDialog(home, QStringLiteral("fiyatBakSecimDialog")));
    child<QToolButton>(home, QStringLiteral("urunKoduButton"))->click();
    auto* dialog = openDialog(home, QStringLiteral("urunKoduDialog"));
    QVERIFY(dialog);
    auto* field = child<QLineEdit>(dialog, QStringLiteral("urunKoduField"));
    // The field has the focus as soon as the dialog opens.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(field));
    QTest::keyClicks(field, QStringLiteral("8690526000015"));
    // Return sends the code as the OK button would.
    QTest::keyClick(field, Qt::Key_Return);
    // Sent: this till knows no such product, and says so.
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(home).contains(QStringLiteral("Ürün Bulunamadı!")); }, 10000));
    // No price check was opened.
    QVERIFY(given.isEmpty());
}

QTEST_MAIN(TstAnasayfa)
#include "test_anasayfa.moc"
