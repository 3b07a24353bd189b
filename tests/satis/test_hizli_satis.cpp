#include "satis/hizli_satis.h"

#include "satis_fixture.h"
#include "katalog.h"
#include "outbox.h"

#include "task_util.h"
#include "widgets/data_grid.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"
#include "widgets/confirmation_bar.h"
#include "widgets/enter_key.h"
#include "platform/documents.h"
#include "platform/launcher.h"
#include <QFile>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QMenu>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

namespace {

constexpr int kBound = 15000;

struct Ekran {
    HizliSatis* s = nullptr;
    explicit Ekran(SatisDukkani& d)
    {
        // Messages of an earlier screen belong to the window: let them go first.
        QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(d.window.get()).isEmpty(); }, kBound));
        s = new HizliSatis(d.kullanici);
        d.nav->push(s);
        QVERIFY(QTest::qWaitFor([&] { return s->urunlerGeldi() && s->kurlarGeldi(); }, kBound));
    }
    const Urunler& urun(qint64 id) const { return s->katalog().at(*s->katalog().idIle(id)); }
    void ekle(qint64 id, int kez = 1)
    {
        for (int i = 0; i < kez; ++i) s->urunEkle(urun(id));
    }
    void okut(const QString& kod)
    {
        QLineEdit* e = s->arama()->lineEdit();
        e->setFocus();
        yaz(e, kod);
        // While the list is open the window system gives it the keys, as here.
        auto* c = s->arama()->findChild<QCompleter*>();
        QWidget* hedef = c && c->popup()->isVisible() ? static_cast<QWidget*>(c->popup()) : e;
        QTest::keyClick(hedef, Qt::Key_Return);
    }
    // Runs the checkout up to its confirmation and answers EVET.
    void satisBaslat()
    {
        vura::spawn(s->satisYap());
        QVERIFY(tikla(bekleDialog(s, QStringLiteral("Tüm Listenin Satışını Yapmak İstiyor Musunuz?")),
                      QStringLiteral("dialogYes")));
    }
};

// The widget that has the keyboard: where a cashier's keys go.
QWidget* odak() { return QApplication::focusWidget(); }

// A USB scanner: the digits typed where the focus is, then Enter (to the search's list
// when the window system gives it the keys, as the list takes them while open).
void tara(HizliSatis* s, const QString& kod)
{
    QTest::keyClicks(odak(), kod);
    auto* c = s->arama()->findChild<QCompleter*>();
    QWidget* hedef = c && c->popup()->isVisible() ? static_cast<QWidget*>(c->popup()) : odak();
    QTest::keyClick(hedef, Qt::Key_Return);
    // The offscreen platform leaves no window active once a pop-up list has closed (a
    // desktop gives the activation back): give it back as the desktop does.
    QCoreApplication::processEvents();
    if (!s->window()->isActiveWindow()) {
        s->window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(s->window()));
    }
}

void tus(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(odak(), Qt::Key(key), mods); }

// Tab until `target` has the focus; false when a round of the screen never reaches it.
bool tablaGit(QWidget* target)
{
    for (int i = 0; i < 40 && odak() != target; ++i) tus(Qt::Key_Tab);
    return odak() == target;
}

double miktari(HizliSatis* s, qint64 id)
{
    for (const auto& l : s->sepet().satirlar())
        if (l.satisUrunId == id) return l.satisMiktar;
    return 0;
}

} // namespace

class HizliSatisTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void scannerEnterAddsByBarcode();
    void scaleLabelsAtTheTill();
    void scannerEnterOnUnknownTextAddsNothing_data();
    void scannerEnterOnUnknownTextAddsNothing();
    void tilesFollowTabsAndSearch();
    void arrowsAndEnterChooseFromTheList();
    void normalSaleWritesStockAndMovement();
    void lowStockListedAtFourButNotFive();
    void stockWarningNoSellsNothingYesSells();
    void usdLineSoldInEur();
    void secondSaleStartsFromLoweredStock();
    void doublePressSellsOnce();
    void emptyCartButtonsOnlyAlert_data();
    void emptyCartButtonsOnlyAlert();
    void deleteBarRemovesTheSwipedRow();
    void cartReportIsWrittenAfterItsTitle();
    void serverAwaySaleIsKeptAndDeliveredOnce();
    void serverAwayStockWarningSellsOnce();
    void stockWarningSaleNotRecordedClosesAndSaysSo();
    void cashiersDayByKeysAndScans();
    void rowMenuNamesEveryAction();
    void doubleClickOnYesSellsTheConfirmedCart();
    void tabReachesTheHeader();
    void everyControlOnASmallScreen_data();
    void everyControlOnASmallScreen();
    // Stops the server: keep it last.
    void copyFollowsChangesAndOpensWithoutServer();

private:
    SatisDukkani m_d;
    qint64 m_cay = 0, m_ikinci = 0, m_dolar = 0, m_az = 0, m_bes = 0, m_iki = 0;
};

void HizliSatisTest::initTestCase()
{
    enter_key::install();
    QVERIFY(m_d.baslat());
    m_cay = m_d.urunEkle(QStringLiteral("Çay Bardağı"), QStringLiteral("8690000000011"), 100, 10);
    m_ikinci = m_d.urunEkle(QStringLiteral("Aynı Barkodlu"), QStringLiteral("8690000000011"), 100, 99);
    m_dolar = m_d.urunEkle(QStringLiteral("Dolar Kulaklık"), QStringLiteral("8690000000028"), 10, 100, QStringLiteral("USD"), 90);
    m_az = m_d.urunEkle(QStringLiteral("Az Stoklu"), QStringLiteral("8690000000035"), 2, 5);
    m_bes = m_d.urunEkle(QStringLiteral("Sekiz Stoklu"), QStringLiteral("8690000000042"), 8, 5);
    m_iki = m_d.urunEkle(QStringLiteral("On Stoklu"), QStringLiteral("8690000000059"), 10, 5);
    QVERIFY(m_cay && m_ikinci && m_dolar && m_az && m_bes && m_iki);
}

void HizliSatisTest::scannerEnterAddsByBarcode()
{
    Ekran e(m_d);
    e.okut(QStringLiteral("8690000000011"));
    QCOMPARE(e.s->sepet().satirlar().size(), 1);
    // Two products on one barcode: the first in the list.
    QCOMPARE(e.s->sepet().satirlar().at(0).satisUrunId, m_cay);
    QCOMPARE(e.s->arama()->lineEdit()->text(), QString());
    QVERIFY(e.s->arama()->lineEdit()->hasFocus());
    e.okut(QStringLiteral("8690000000011"));
    QCOMPARE(e.s->sepet().satirlar().size(), 1);
    QCOMPARE(e.s->sepet().satirlar().at(0).satisMiktar, 2.0);
    QCOMPARE(e.s->sepetTablosu()->footer()->text(), QStringLiteral("Toplam Tutar: 20.00 TRY"));
    m_d.nav->pop();
}

// Scale labels scanned at the till: each package its own line at its weight, a label of a
// piece product refused, a wrong check digit unknown; the sale lowers the stock by the
// packages' kilograms.
void HizliSatisTest::scaleLabelsAtTheTill()
{
    const qint64 peynir = m_d.urunEkle(QStringLiteral("Kaşar Peyniri"), QStringLiteral("8690000000554"), 10, 200,
                                       QStringLiteral("TRY"), 0, 1, QStringLiteral("KG"));
    QVERIFY(peynir);
    Ekran e(m_d);
    e.okut(QStringLiteral("2700554007507"));
    e.okut(QStringLiteral("2700554012501"));
    e.okut(QStringLiteral("2700011005008"));  // the Çay Bardağı's code: sold by the piece
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(e.s).contains(terazi::kTartiliDegil + "Çay Bardağı"); },
                            kBound));
    e.okut(QStringLiteral("2700554012502"));
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(e.s).contains(QStringLiteral("Ürün Bulunamadı!")); },
                            kBound));
    QCOMPARE(e.s->sepet().satirlar().size(), 2);
    GridRowSource* src = e.s->sepetTablosu()->source();
    QCOMPARE(src->text(0, src->cellIndex(QStringLiteral("miktar"))), QStringLiteral("0,750 KG"));
    QCOMPARE(src->text(1, src->cellIndex(QStringLiteral("miktar"))), QStringLiteral("1,250 KG"));
    QCOMPARE(e.s->sepetTablosu()->footer()->text(), QStringLiteral("Toplam Tutar: 400.00 TRY"));
    QSignalSpy sent(e.s, &HizliSatis::satisGonderildi);
    e.satisBaslat();
    OverlayDialog* ok = bekleDialog(e.s, QStringLiteral("SATIŞ BAŞARILI!"));
    QVERIFY(ok);
    QVERIFY(QTest::qWaitFor([&] { return sent.count() == 1; }, kBound));
    QCOMPARE(m_d.sunucudaki(peynir)->u_miktar, 8.0);
    QList<double> miktarlar;
    for (const auto& h : m_d.hareketlerOf(peynir)) miktarlar << h.h_miktar;
    QCOMPARE(miktarlar, (QList<double>{0.75, 1.25}));
    QVERIFY(tikla(ok, QStringLiteral("dialogOk")));
    m_d.nav->pop();
}

void HizliSatisTest::scannerEnterOnUnknownTextAddsNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("unknown code") << QStringLiteral("1234567890123");
    QTest::newRow("a product's name") << QStringLiteral("Çay Bardağı");
    QTest::newRow("part of a barcode") << QStringLiteral("869000000001");
}

void HizliSatisTest::scannerEnterOnUnknownTextAddsNothing()
{
    QFETCH(QString, typed);
    Ekran e(m_d);
    e.okut(typed);
    QVERIFY(e.s->sepet().bos());
    QVERIFY(snackbar::visibleTexts(e.s).contains(QStringLiteral("Ürün Bulunamadı!")));
    m_d.nav->pop();
}

void HizliSatisTest::tilesFollowTabsAndSearch()
{
    Ekran e(m_d);
    QCOMPARE(e.s->gosterilenKartSayisi(), e.s->katalog().size());
    QLineEdit* le = e.s->arama()->lineEdit();
    yaz(le, QStringLiteral("kulak"));
    QCOMPARE(e.s->gosterilenKartSayisi(), 1);
    // A tile tap adds it and shows its name in the search field.
    QListView* v = e.s->kartlar();
    QTest::qWait(50);
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 0)).center());
    QCOMPARE(e.s->sepet().satirlar().size(), 1);
    QCOMPARE(e.s->sepet().satirlar().at(0).satisUrunId, m_dolar);
    QCOMPARE(e.s->sepet().satirlar().at(0).satisFiyat, 3250.0);
    QCOMPARE(le->text(), QStringLiteral("Dolar Kulaklık"));
    m_d.nav->pop();
}

void HizliSatisTest::arrowsAndEnterChooseFromTheList()
{
    Ekran e(m_d);
    QLineEdit* le = e.s->arama()->lineEdit();
    le->setFocus();
    yaz(le, QStringLiteral("kulak"));
    auto* c = e.s->arama()->findChild<QCompleter*>();
    QVERIFY(c && c->popup()->isVisible());
    QTest::keyClick(c->popup(), Qt::Key_Down);
    QTest::keyClick(c->popup(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return e.s->sepet().satirlar().size() == 1; }, kBound));
    QCOMPARE(e.s->sepet().satirlar().at(0).satisUrunId, m_dolar);
    QVERIFY(QTest::qWaitFor([&] { return le->text().isEmpty(); }, kBound));
    QVERIFY(!snackbar::visibleTexts(e.s).contains(QStringLiteral("Ürün Bulunamadı!")));
    m_d.nav->pop();
}

void HizliSatisTest::normalSaleWritesStockAndMovement()
{
    const double before = m_d.sunucudaki(m_iki)->u_miktar;
    Ekran e(m_d);
    e.ekle(m_iki, 3);
    QSignalSpy sent(e.s, &HizliSatis::satisGonderildi);
    // As a keyboard user starts it: from the sale button, where the dialogs return.
    m_d.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_d.window.get()));
    e.s->findChild<QPushButton*>(QStringLiteral("satisYapButton"))->setFocus();
    e.satisBaslat();
    OverlayDialog* ok = bekleDialog(e.s, QStringLiteral("SATIŞ BAŞARILI!"));
    QVERIFY(ok);
    QVERIFY(!ok->dismissesOnOutsideTap());
    QVERIFY(QTest::qWaitFor([&] { return sent.count() == 1; }, kBound));
    QCOMPARE(m_d.sunucudaki(m_iki)->u_miktar, before - 3);
    const auto h = m_d.hareketlerOf(m_iki);
    QCOMPARE(h.size(), 1);
    QCOMPARE(h.at(0).h_miktar, 3.0);
    QCOMPARE(h.at(0).h_tip, QStringLiteral("ÇIKIŞ"));
    QCOMPARE(h.at(0).h_aciklama, QStringLiteral("Hızlı satış"));
    QVERIFY(tikla(ok, QStringLiteral("dialogOk")));
    QVERIFY(e.s->sepet().bos());
    // The next customer's scan lands in the search, not on the sale button.
    QVERIFY(QTest::qWaitFor([&] {
        QWidget* f = QApplication::focusWidget();
        return f && (f == e.s->arama() || e.s->arama()->isAncestorOf(f));
    }, kBound));
    m_d.nav->pop();
}

void HizliSatisTest::lowStockListedAtFourButNotFive()
{
    Ekran e(m_d);
    e.ekle(m_bes, 3);  // 8 - 3 = 5: not low
    e.satisBaslat();
    OverlayDialog* ok = bekleDialog(e.s, QStringLiteral("satisBasariliDialog"));
    QVERIFY(ok);
    QVERIFY(tikla(ok, QStringLiteral("dialogOk")));
    QVERIFY(QTest::qWaitFor([&] { return m_d.sunucudaki(m_bes)->u_miktar == 5; }, kBound));
    // The held stock is now 5: one more leaves 4, which is low.
    e.ekle(m_bes, 1);
    e.satisBaslat();
    OverlayDialog* low = bekleDialog(e.s, QStringLiteral("dusukStokDialog"));
    QVERIFY(low);
    QCOMPARE(low->titleLabel()->text(), QStringLiteral("Satış Başarılı \nMiktarı 5ten Düşük Olan Ürünler"));
    QStringList lines;
    for (auto* l : low->findChildren<QLabel*>(QStringLiteral("stokSatiri"))) lines << l->text();
    QCOMPARE(lines, QStringList{QStringLiteral("Sekiz Stoklu-Miktar : 4.0")});
    // Dismissed outside: the sold cart goes all the same (kept, a second "SATIŞ YAP" sold it
    // twice), and the held stock stays lowered.
    QTest::mouseClick(low, Qt::LeftButton, {}, QPoint(3, 3));
    QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(e.s).isEmpty(); }, kBound));
    QVERIFY(e.s->sepet().bos());
    vura::spawn(e.s->satisYap());
    OverlayDialog* bos = bekleDialog(e.s, QStringLiteral("Lütfen Ürün Ekleyiniz"));
    QVERIFY(bos);
    QVERIFY(tikla(bos, QStringLiteral("dialogOk")));
    e.ekle(m_bes, 1);
    QCOMPARE(e.s->sepet().satirlar().at(0).eskiMiktar, 4.0);
    QVERIFY(QTest::qWaitFor([&] { return m_d.sunucudaki(m_bes)->u_miktar == 4; }, kBound));
    QVERIFY(QTest::qWaitFor([&] { return m_d.hareketlerOf(m_bes).size() == 2; }, kBound));
    m_d.nav->pop();
}

void HizliSatisTest::stockWarningNoSellsNothingYesSells()
{
    Ekran e(m_d);
    e.ekle(m_az, 3);  // stock 2
    e.satisBaslat();
    OverlayDialog* w = bekleDialog(e.s, QStringLiteral("stokUyariDialog"));
    QVERIFY(w);
    QCOMPARE(w->findChild<QLabel*>(QStringLiteral("stokSatiri"))->text(), QStringLiteral("Az Stoklu-Miktar :2.0"));
    QVERIFY(tikla(w, QStringLiteral("dialogNo")));
    QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(e.s).isEmpty(); }, kBound));
    QCOMPARE(e.s->sepet().satirlar().size(), 1);
    QCOMPARE(m_d.sunucudaki(m_az)->u_miktar, 2.0);
    QVERIFY(m_d.hareketlerOf(m_az).isEmpty());

    e.satisBaslat();
    w = bekleDialog(e.s, QStringLiteral("stokUyariDialog"));
    QVERIFY(tikla(w, QStringLiteral("dialogYes")));
    QVERIFY(QTest::qWaitFor([&] { return e.s->sepet().bos(); }, kBound));
    // The writes go out from the outbox after the cart is emptied.
    QVERIFY(QTest::qWaitFor([&] { return m_d.sunucudaki(m_az)->u_miktar == -1.0; }, kBound));
    QVERIFY(QTest::qWaitFor([&] { return m_d.hareketlerOf(m_az).size() == 1; }, kBound));
    m_d.nav->pop();
}

void HizliSatisTest::usdLineSoldInEur()
{
    Ekran e(m_d);
    e.s->findChild<QPushButton*>(QStringLiteral("dovizEUR"))->click();
    QCOMPARE(e.s->sepet().secilenDoviz(), QStringLiteral("EUR"));
    e.ekle(m_dolar);
    QSignalSpy sent(e.s, &HizliSatis::satisGonderildi);
    e.satisBaslat();
    QVERIFY(tikla(bekleDialog(e.s, QStringLiteral("satisBasariliDialog")), QStringLiteral("dialogOk")));
    QVERIFY(QTest::qWaitFor([&] { return sent.count() == 1; }, kBound));
    const auto h = m_d.hareketlerOf(m_dolar);
    QCOMPARE(h.size(), 1);
    QCOMPARE(h.at(0).h_doviz, QStringLiteral("EUR"));
    QVERIFY(qAbs(h.at(0).h_satis - 100 * (32.5 / 35)) < 1e-9);
    const auto u = m_d.sunucudaki(m_dolar);
    QCOMPARE(u->u_doviz, QStringLiteral("USD"));
    QCOMPARE(u->u_satis, 100.0);
    QCOMPARE(u->u_kampanyali_fiyat, 90.0);
    QCOMPARE(u->u_miktar, 9.0);
    m_d.nav->pop();
}

void HizliSatisTest::secondSaleStartsFromLoweredStock()
{
    const qint64 id = m_d.urunEkle(QStringLiteral("İki Kez Satılan"), QStringLiteral("8690000000066"), 20, 4);
    Ekran e(m_d);
    for (int round = 0; round < 2; ++round) {
        e.ekle(id, 3);
        e.satisBaslat();
        QVERIFY(tikla(bekleDialog(e.s, QStringLiteral("satisBasariliDialog")), QStringLiteral("dialogOk")));
    }
    // Without the lowered figure the second sale would write 17 again. The till's own sales
    // reach its copy through the outbox, gathered over a few milliseconds.
    QVERIFY(QTest::qWaitFor([&] { return e.urun(id).u_miktar == 14.0; }, kBound));
    QVERIFY(QTest::qWaitFor([&] { return m_d.hareketlerOf(id).size() == 2; }, kBound));
    QVERIFY(QTest::qWaitFor([&] { return m_d.sunucudaki(id)->u_miktar == 14.0; }, kBound));
    m_d.nav->pop();
}

void HizliSatisTest::doublePressSellsOnce()
{
    const qint64 id = m_d.urunEkle(QStringLiteral("Çift Tık"), QStringLiteral("8690000000073"), 50, 4);
    Ekran e(m_d);
    e.ekle(id, 2);
    auto* button = e.s->findChild<QPushButton*>(QStringLiteral("satisYapButton"));
    button->click();
    button->click();
    vura::spawn(e.s->satisYap());
    OverlayDialog* ask = bekleDialog(e.s, QStringLiteral("Tüm Listenin Satışını Yapmak İstiyor Musunuz?"));
    QCOMPARE(OverlayDialog::openDialogs(e.s).size(), 1);
    QVERIFY(tikla(ask, QStringLiteral("dialogYes")));
    OverlayDialog* ok = bekleDialog(e.s, QStringLiteral("satisBasariliDialog"));
    QVERIFY(ok);
    button->click();  // behind the dialog, still running: ignored
    QVERIFY(tikla(ok, QStringLiteral("dialogOk")));
    QVERIFY(QTest::qWaitFor([&] { return m_d.hareketlerOf(id).size() >= 1; }, kBound));
    QTest::qWait(300);
    QCOMPARE(m_d.hareketlerOf(id).size(), 1);
    QCOMPARE(m_d.sunucudaki(id)->u_miktar, 48.0);
    m_d.nav->pop();
}

void HizliSatisTest::emptyCartButtonsOnlyAlert_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("alert");
    QTest::newRow("sale") << QStringLiteral("satisYapButton") << QStringLiteral("Lütfen Ürün Ekleyiniz");
    QTest::newRow("bin") << QStringLiteral("copButton") << QStringLiteral("Satış listesi zaten boş!");
    QTest::newRow("pdf") << QStringLiteral("pdfButton") << QStringLiteral("Tabloya Ürün Ekleyin!!!");
    QTest::newRow("discount") << QStringLiteral("indirimButton") << QStringLiteral("Lütfen önce ürün ekleyin!");
}

void HizliSatisTest::emptyCartButtonsOnlyAlert()
{
    QFETCH(QString, button);
    QFETCH(QString, alert);
    Ekran e(m_d);
    QMetaObject::invokeMethod(e.s->findChild<QAbstractButton*>(button), "click");
    OverlayDialog* d = bekleDialog(e.s, alert);
    QVERIFY(d);
    QCOMPARE(OverlayDialog::openDialogs(e.s).size(), 1);
    QVERIFY(tikla(d, QStringLiteral("dialogOk")));
    m_d.nav->pop();
}

void HizliSatisTest::deleteBarRemovesTheSwipedRow()
{
    Ekran e(m_d);
    e.ekle(m_cay);
    e.ekle(m_dolar);
    e.ekle(m_iki);
    e.s->sepetTablosu()->openActionPanel(1, false);
    auto* del = e.s->sepetTablosu()->findChild<QPushButton*>(QStringLiteral("satirSil"));
    QVERIFY(del);
    QTest::mouseClick(del, Qt::LeftButton);
    QWidget* bar = confirmation_bar::currentQuestion(e.s);
    QVERIFY(bar);
    QTest::mouseClick(bar->findChild<QPushButton*>(QStringLiteral("confirmationYes")), Qt::LeftButton);
    QCOMPARE(e.s->sepet().satirlar().size(), 2);
    QCOMPARE(e.s->sepet().satirlar().at(0).satisUrunId, m_cay);
    QCOMPARE(e.s->sepet().satirlar().at(1).satisUrunId, m_iki);
    // Left alone, the bar goes after two seconds and the line stays.
    e.s->sepetTablosu()->openActionPanel(0, false);
    QTest::mouseClick(e.s->sepetTablosu()->findChild<QPushButton*>(QStringLiteral("satirSil")), Qt::LeftButton);
    QVERIFY(confirmation_bar::currentQuestion(e.s));
    QVERIFY(QTest::qWaitFor([&] { return !confirmation_bar::currentQuestion(e.s); }, 5000));
    QCOMPARE(e.s->sepet().satirlar().size(), 2);
    m_d.nav->pop();
}

void HizliSatisTest::cartReportIsWrittenAfterItsTitle()
{
    Ekran e(m_d);
    e.ekle(m_cay, 2);
    const auto bad = QCoro::waitFor(e.s->exportDataGridToPdf(QStringLiteral("../dışarı"), false));
    QVERIFY(!bad.ok());
    QVERIFY(!QFile::exists(m_d.dir.filePath(QStringLiteral("dışarı.pdf"))));
    launcher::setRecording(true);
    const auto ok = QCoro::waitFor(e.s->exportDataGridToPdf(QStringLiteral("Akşam Kasası"), true));
    QVERIFY(ok.ok());
    QVERIFY(QFile::exists(documents::folder() + QStringLiteral("/Akşam Kasası.pdf")));
    m_d.nav->pop();
}

// The server goes away in the middle of the day: the sale is reported, its writes wait
// in the outbox (shown on the screen), and reach the server once when it is back.
void HizliSatisTest::serverAwaySaleIsKeptAndDeliveredOnce()
{
    const qint64 id = m_d.urunEkle(QStringLiteral("Sunucusuz Satış"), QStringLiteral("8690000000073"), 20, 4);
    Ekran e(m_d);
    auto& outbox = vura::outbox::Outbox::instance();
    outbox.setBackoff(50, 200);
    e.ekle(id, 3);
    m_d.server.stop();
    QSignalSpy sent(e.s, &HizliSatis::satisGonderildi);
    e.satisBaslat();
    OverlayDialog* ok = bekleDialog(e.s, QStringLiteral("satisBasariliDialog"));
    QVERIFY(ok);
    // The sale is one write, whatever its lines.
    QCOMPARE(outbox.toplam(m_d.kullanici), 1);
    auto* indicator = e.s->findChild<QPushButton*>(QStringLiteral("bekleyenIslemButton"));
    QVERIFY(indicator && indicator->isVisible());
    QCOMPARE(indicator->text(), QStringLiteral("Bekleyen işlem: 1"));
    QVERIFY(tikla(ok, QStringLiteral("dialogOk")));
    QVERIFY(e.s->sepet().bos());

    QString error;
    QVERIFY2(m_d.server.start(&error), qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return sent.count() == 1; }, 60000));
    QCOMPARE(outbox.toplam(m_d.kullanici), 0);
    QVERIFY(!indicator->isVisible());
    QCOMPARE(m_d.sunucudaki(id)->u_miktar, 17.0);
    QCOMPARE(m_d.hareketlerOf(id).size(), 1);
    m_d.nav->pop();
}

// After the stock warning's EVET with the server away: the warning closes and the cart
// empties at once, so a second EVET cannot sell the cart twice.
void HizliSatisTest::serverAwayStockWarningSellsOnce()
{
    const qint64 id = m_d.urunEkle(QStringLiteral("Az Kalan Sunucusuz"), QStringLiteral("8690000000080"), 1, 4);
    Ekran e(m_d);
    auto& outbox = vura::outbox::Outbox::instance();
    outbox.setBackoff(50, 200);
    e.ekle(id, 2);
    m_d.server.stop();
    QSignalSpy sent(e.s, &HizliSatis::satisGonderildi);
    e.satisBaslat();
    OverlayDialog* w = bekleDialog(e.s, QStringLiteral("stokUyariDialog"));
    QVERIFY(tikla(w, QStringLiteral("dialogYes")));
    QVERIFY(QTest::qWaitFor([&] {
        for (auto* d : OverlayDialog::openDialogs(e.s))
            if (d->objectName() == QStringLiteral("stokUyariDialog")) return false;
        return e.s->sepet().bos();
    }, kBound));
    QCOMPARE(outbox.toplam(m_d.kullanici), 1);

    QString error;
    QVERIFY2(m_d.server.start(&error), qPrintable(error));
    QVERIFY(QTest::qWaitFor([&] { return sent.count() == 1; }, 60000));
    QCOMPARE(m_d.sunucudaki(id)->u_miktar, -1.0);
    QCOMPARE(m_d.hareketlerOf(id).size(), 1);
    m_d.nav->pop();
}

// After EVET on the stock warning the sale cannot be recorded (another program holds the
// outbox file's write lock): the warning closes, the failure is said in red, the cart
// stays as it was and nothing is queued.
void HizliSatisTest::stockWarningSaleNotRecordedClosesAndSaysSo()
{
    const qint64 id = m_d.urunEkle(QStringLiteral("Kilitli Kayıt"), QStringLiteral("8690000000097"), 1, 4);
    Ekran e(m_d);
    e.ekle(id, 2);
    auto& outbox = vura::outbox::Outbox::instance();
    QVERIFY(outbox.isOpen());
    const int once = outbox.toplam(m_d.kullanici);
    const QString baglanti = QStringLiteral("kilit");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), baglanti);
        db.setDatabaseName(outbox.file());
        QVERIFY(db.open());
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE")));
    }
    e.satisBaslat();
    QVERIFY(tikla(bekleDialog(e.s, QStringLiteral("stokUyariDialog")), QStringLiteral("dialogYes")));
    QVERIFY(QTest::qWaitFor([&] {
        for (const QString& t : snackbar::visibleTexts(e.s))
            if (t.startsWith(vura::outbox::metin::kaydedilemedi)) return true;
        return false;
    }, kBound));
    QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(e.s).isEmpty(); }, kBound));
    QCOMPARE(e.s->sepet().satirlar().size(), 1);
    QCOMPARE(e.s->sepet().satirlar().at(0).satisMiktar, 2.0);
    {
        QSqlDatabase db = QSqlDatabase::database(baglanti);
        QVERIFY(QSqlQuery(db).exec(QStringLiteral("ROLLBACK")));
        db.close();
    }
    QSqlDatabase::removeDatabase(baglanti);
    QCOMPARE(outbox.toplam(m_d.kullanici), once);
    QCOMPARE(m_d.sunucudaki(id)->u_miktar, 1.0);
    m_d.nav->pop();
}

// The cart's row menu (Shift+F10, the Menu key) names every action in words, the
// icon-only ones included.
void HizliSatisTest::rowMenuNamesEveryAction()
{
    const qint64 id = m_d.urunEkle(QStringLiteral("Menü Su"), QStringLiteral("8690000002016"), 10, 5);
    Ekran e(m_d);
    e.ekle(id);
    e.s->sepetTablosu()->openRowMenu(0);
    QMenu* menu = e.s->sepetTablosu()->findChild<QMenu*>(QStringLiteral("rowActionMenu"));
    QVERIFY(menu);
    QStringList metinler;
    for (QAction* a : menu->actions())
        if (!a->isSeparator()) metinler << a->text();
    menu->close();
    // The offscreen platform leaves no window active once a pop-up has closed: given back
    // as a desktop does, for the cases after this one.
    m_d.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_d.window.get()));
    QCOMPARE(metinler, (QStringList{QStringLiteral("Kampanyalı Fiyat Uygula"), QStringLiteral("Normal Fiyat Uygula"),
                                    QStringLiteral("Miktarı Artır"), QStringLiteral("Miktarı Azalt"),
                                    QStringLiteral("Miktarı Düzenle"), QStringLiteral("Satırı Sil")}));
    m_d.nav->pop();
}

// A cashier's day with a scanner and the keyboard only: every scan lands wherever the
// focus was left, the cart is corrected by keys, and the server ends up with exactly
// what was sold.
void HizliSatisTest::cashiersDayByKeysAndScans()
{
    const qint64 a = m_d.urunEkle(QStringLiteral("Gün Su"), QStringLiteral("8690000001019"), 50, 5);
    const qint64 b = m_d.urunEkle(QStringLiteral("Gün Kola"), QStringLiteral("8690000001026"), 50, 20);
    const qint64 c = m_d.urunEkle(QStringLiteral("Gün Simit"), QStringLiteral("8690000001033"), 50, 7);
    const qint64 az = m_d.urunEkle(QStringLiteral("Gün Az"), QStringLiteral("8690000001040"), 6, 3);
    QVERIFY(a && b && c && az);
    Ekran e(m_d);
    HizliSatis* s = e.s;
    QLineEdit* arama = s->arama()->lineEdit();
    QTableView* grid = qobject_cast<QTableView*>(s->sepetTablosu()->view());
    QVERIFY(QTest::qWaitFor([&] { return arama->hasFocus(); }, kBound));

    // Two products, one scanned twice.
    tara(s, QStringLiteral("8690000001019"));
    tara(s, QStringLiteral("8690000001026"));
    tara(s, QStringLiteral("8690000001019"));
    QCOMPARE(miktari(s, a), 2.0);
    QCOMPARE(miktari(s, b), 1.0);

    // An unknown code says so and stays selected: the next scan replaces it.
    tara(s, QStringLiteral("1234567890128"));
    QVERIFY(snackbar::visibleTexts(s).contains(QStringLiteral("Ürün Bulunamadı!")));
    QCOMPARE(arama->selectedText(), QStringLiteral("1234567890128"));
    tara(s, QStringLiteral("8690000001026"));
    QCOMPARE(miktari(s, b), 2.0);
    QCOMPARE(arama->text(), QString());

    // A tile, then a scan: the tile's name in the search is replaced by the scan.
    s->arama()->lineEdit()->setFocus();
    const int tile = [&] {
        for (int i = 0; i < s->kartlar()->model()->rowCount(); ++i)
            if (s->kartlar()->model()->index(i, 0).data(Qt::DisplayRole).toString().contains(QStringLiteral("Gün Simit")))
                return i;
        return -1;
    }();
    QVERIFY(tile >= 0);
    const QRect r = s->kartlar()->visualRect(s->kartlar()->model()->index(tile, 0));
    QTest::mouseClick(s->kartlar()->viewport(), Qt::LeftButton, {}, r.center());
    QCOMPARE(miktari(s, c), 1.0);
    tara(s, QStringLiteral("8690000001026"));
    QCOMPARE(miktari(s, b), 3.0);

    // The cart by keys: the current row, + and -, Enter for the quantity, Delete.
    QVERIFY(tablaGit(grid));
    QCOMPARE(s->sepetTablosu()->currentRow(), 0);
    tus(Qt::Key_Down);  // Kola
    tus(Qt::Key_Plus);
    tus(Qt::Key_Plus);
    tus(Qt::Key_Minus);
    QCOMPARE(miktari(s, b), 4.0);
    QVERIFY(grid->hasFocus());
    tus(Qt::Key_Return);
    OverlayDialog* adet = bekleDialog(s, QStringLiteral("adetDialog"));
    QVERIFY(adet);
    QTest::keyClicks(odak(), QStringLiteral("6"));  // a number in the quantity field is no scan
    tus(Qt::Key_Return);
    QCOMPARE(miktari(s, b), 6.0);
    QVERIFY(QTest::qWaitFor([&] { return grid->hasFocus(); }, kBound));
    QCOMPARE(s->sepetTablosu()->currentRow(), 1);
    tus(Qt::Key_Down);  // Simit
    tus(Qt::Key_Delete);
    QVERIFY(confirmation_bar::currentQuestion(s));
    tus(Qt::Key_Return);  // "Evet"
    QCOMPARE(miktari(s, c), 0.0);
    QCOMPARE(s->sepet().satirlar().size(), 2);
    QVERIFY(QTest::qWaitFor([&] { return grid->hasFocus(); }, kBound));

    // A scan with the focus on the cart lands.
    tara(s, QStringLiteral("8690000001040"));
    QCOMPARE(miktari(s, az), 1.0);

    // The PDF dialog and the bin, each closed with Escape, then a scan that lands.
    for (const char* name : {"pdfButton", "copButton"}) {
        auto* button = s->findChild<QAbstractButton*>(QLatin1String(name));
        QVERIFY(tablaGit(button));
        tus(Qt::Key_Return);
        OverlayDialog* d = bekleDialog(s);
        QVERIFY2(d, name);
        if (QLatin1String(name) == QLatin1String("copButton"))
            QCOMPARE(odak(), static_cast<QWidget*>(d->findChild<QPushButton*>(QStringLiteral("dialogNo"))));
        tus(Qt::Key_Escape);
        QVERIFY2(QTest::qWaitFor([&] { return arama->hasFocus(); }, kBound), qPrintable(QStringLiteral("%1 %2 %3").arg(QLatin1String(name), odak() ? odak()->objectName() : QString()).arg(s->isActiveWindow())));
        tara(s, QStringLiteral("8690000001040"));
    }
    QCOMPARE(miktari(s, az), 3.0);

    // A scan with the focus on "SATIŞ YAP" adds the product and starts no sale.
    auto* satis = s->findChild<QPushButton*>(QStringLiteral("satisYapButton"));
    QVERIFY(tablaGit(satis));
    tara(s, QStringLiteral("8690000001040"));
    QCOMPARE(miktari(s, az), 4.0);
    QVERIFY(OverlayDialog::openDialogs(s).isEmpty());

    // The sale by keys: Enter on the button, the question opens on HAYIR, Tab to EVET.
    QVERIFY(tablaGit(satis));
    tus(Qt::Key_Return);
    OverlayDialog* soru = bekleDialog(s, QStringLiteral("Tüm Listenin Satışını Yapmak İstiyor Musunuz?"));
    QVERIFY(soru);
    QCOMPARE(odak(), static_cast<QWidget*>(soru->findChild<QPushButton*>(QStringLiteral("dialogNo"))));
    tus(Qt::Key_Tab);
    tus(Qt::Key_Return);
    // Four of six left: the low-stock list, closed with Escape (the sold cart goes with it),
    // and the next scan lands in the search, starting the next customer's cart.
    OverlayDialog* dusuk = bekleDialog(s, QStringLiteral("dusukStokDialog"));
    QVERIFY(dusuk);
    tus(Qt::Key_Escape);
    QVERIFY(QTest::qWaitFor([&] { return arama->hasFocus(); }, kBound));
    tara(s, QStringLiteral("8690000001019"));
    QCOMPARE(miktari(s, a), 1.0);
    QCOMPARE(s->sepet().satirlar().size(), 1);

    QVERIFY(QTest::qWaitFor([&] { return m_d.hareketlerOf(az).size() == 1; }, kBound));
    QCOMPARE(m_d.sunucudaki(a)->u_miktar, 48.0);
    QCOMPARE(m_d.sunucudaki(b)->u_miktar, 44.0);
    QCOMPARE(m_d.sunucudaki(c)->u_miktar, 50.0);
    QCOMPARE(m_d.sunucudaki(az)->u_miktar, 2.0);
    QCOMPARE(m_d.hareketlerOf(c).size(), 0);
    QCOMPARE(m_d.hareketlerOf(a).size(), 1);
    QCOMPARE(m_d.hareketlerOf(b).size(), 1);
    m_d.nav->pop();
}

// A double click on "EVET" whose second click falls on a tile under the closing dialog:
// the sale holds exactly the confirmed cart and the tile adds nothing.
void HizliSatisTest::doubleClickOnYesSellsTheConfirmedCart()
{
    QList<qint64> ids;
    for (int i = 0; i < 2; ++i)
        ids << m_d.urunEkle(QStringLiteral("Raf %1").arg(i), QStringLiteral("86900000020%1").arg(i, 2, 10, QLatin1Char('0')), 50, 2);
    Ekran e(m_d);
    HizliSatis* s = e.s;
    e.ekle(ids.first());
    vura::spawn(s->satisYap());
    OverlayDialog* soru = bekleDialog(s, QStringLiteral("Tüm Listenin Satışını Yapmak İstiyor Musunuz?"));
    QVERIFY(soru);
    auto* evet = soru->findChild<QPushButton*>(QStringLiteral("dialogYes"));
    QWidget* w = m_d.window.get();
    const QPoint spot = evet->mapTo(w, evet->rect().center());
    // The first click confirms; the second lands, at once, where the dialog was: on a
    // tile (at the tile's own spot, since the card may not cover one on this screen).
    QListView* kartlar = s->kartlar();
    const int tile = [&] {
        for (int i = 0; i < kartlar->model()->rowCount(); ++i)
            if (kartlar->model()->index(i, 0).data(Qt::DisplayRole).toString().contains(QStringLiteral("Raf 1"))) return i;
        return -1;
    }();
    QVERIFY(tile >= 0);
    const QPoint tileSpot = kartlar->viewport()->mapTo(w, kartlar->visualRect(kartlar->model()->index(tile, 0)).center());
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, spot);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, tileSpot);
    OverlayDialog* ok = bekleDialog(s, QStringLiteral("satisBasariliDialog"));
    QVERIFY(ok);
    QCOMPARE(s->sepet().satirlar().size(), 1);
    QCOMPARE(s->sepet().satirlar().at(0).satisUrunId, ids.first());
    // The success dialog opens with its button focused: Enter closes it.
    QCOMPARE(odak(), static_cast<QWidget*>(ok->findChild<QPushButton*>(QStringLiteral("dialogOk"))));
    tus(Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return m_d.hareketlerOf(ids.first()).size() == 1; }, kBound));
    for (qint64 id : ids.mid(1)) QCOMPARE(m_d.hareketlerOf(id).size(), 0);
    QCOMPARE(m_d.sunucudaki(ids.first())->u_miktar, 49.0);
    m_d.nav->pop();
}

// Forward Tab walks the whole screen, the header included (the search, the screen's focus
// proxy, made the chain wrap past the back arrow and "İndirim Yap"), and comes back to the
// search; Shift+Tab from the search goes to the header.
void HizliSatisTest::tabReachesTheHeader()
{
    Ekran e(m_d);
    HizliSatis* s = e.s;
    QLineEdit* arama = s->arama()->lineEdit();
    QVERIFY(QTest::qWaitFor([&] { return arama->hasFocus(); }, kBound));
    auto* geri = s->findChild<QToolButton*>(QStringLiteral("geriButton"));
    auto* indirim = s->findChild<QPushButton*>(QStringLiteral("indirimButton"));
    QVERIFY(geri && indirim);
    QVERIFY(tablaGit(geri));
    QVERIFY(tablaGit(indirim));
    tus(Qt::Key_Tab);
    QVERIFY(arama->hasFocus());
    tus(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(odak(), static_cast<QWidget*>(indirim));
    // Nothing was pressed on the way: no dialog, no screen left.
    QVERIFY(OverlayDialog::openDialogs(s).isEmpty());
    QCOMPARE(m_d.nav->top(), static_cast<QWidget*>(s));
    m_d.nav->pop();
}

// The till's copy of the catalogue: an open screen follows a refresh that brings another
// till's new product and deletion; restarted with the server gone, the screen opens from
// the copy and a scan still finds the product.
// Screens smaller than 1920x1080 (a panel taking some of 768): the window keeps the size it
// is given and the cart's buttons stay wholly inside it; the tiles scroll.
void HizliSatisTest::everyControlOnASmallScreen_data()
{
    QTest::addColumn<QSize>("boyut");
    QTest::newRow("1366x768 with a panel") << QSize(1366, 741);
    QTest::newRow("1280x1024") << QSize(1280, 1024);
    QTest::newRow("1920x1080") << QSize(1920, 1080);
}
void HizliSatisTest::everyControlOnASmallScreen()
{
    QFETCH(QSize, boyut);
    Ekran e(m_d);
    QWidget* w = m_d.window.get();
    w->resize(boyut);
    QVERIFY(QTest::qWaitFor([&] { return w->size() == boyut; }, kBound));
    QTest::qWait(50);  // the layout settles
    QVERIFY2(w->minimumSizeHint().height() <= boyut.height(), qPrintable(QString::number(w->minimumSizeHint().height())));
    for (const char* ad : {"satisYapButton", "nakitButton", "kartButton", "pdfButton", "copButton", "sepetTablosu"}) {
        auto* c = e.s->findChild<QWidget*>(QString::fromLatin1(ad));
        QVERIFY(c);
        const QRect yer(c->mapTo(w, QPoint(0, 0)), c->size());
        QVERIFY2(w->rect().contains(yer), ad);
    }
    w->resize(1600, 1000);
    m_d.nav->pop();
}

void HizliSatisTest::copyFollowsChangesAndOpensWithoutServer()
{
    const qint64 silinecek = m_d.urunEkle(QStringLiteral("Silinecek Ürün"), QStringLiteral("8690000000097"), 5, 3);
    Ekran e(m_d);
    QVERIFY(e.s->katalog().idIle(silinecek));
    const qint64 yeni = m_d.urunEkle(QStringLiteral("Kopya Simidi"), QStringLiteral("8690000000103"), 12, 7.5);
    QVERIFY(awaitOrAbort(vura::api::urunSil(silinecek), "urunSil").ok());
    QVERIFY(!e.s->katalog().idIle(yeni));
    QVERIFY(awaitOrAbort(vura::katalog::yenileSonuclu(m_d.kullanici), "yenile"));
    QTRY_VERIFY_WITH_TIMEOUT(e.s->katalog().idIle(yeni).has_value(), kBound);
    QVERIFY(!e.s->katalog().idIle(silinecek));
    m_d.nav->pop();

    m_d.server.stop();
    vura::katalog::bellegiUnut();  // as a new start of the program
    Ekran offline(m_d);
    QVERIFY(offline.s->katalog().idIle(yeni));
    QVERIFY(!offline.s->katalog().idIle(silinecek));
    QVERIFY(offline.s->gosterilenKartSayisi() > 0);
    offline.okut(QStringLiteral("8690000000103"));
    QTRY_COMPARE_WITH_TIMEOUT(miktari(offline.s, yeni), 1.0, kBound);
    m_d.nav->pop();
    QString error;
    QVERIFY2(m_d.server.start(&error), qPrintable(error));
}

QTEST_MAIN(HizliSatisTest)
#include "test_hizli_satis.moc"
