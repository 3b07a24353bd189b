/*
 * Qt Test suite for the sales-movements screen `SatisHareketleri`, its sale cancellation, and the
 * PDF reports built from movements and from a cart. `initTestCase` starts the shared
 * `SatisDukkani` fixture, adds one product and records four movements through the API. Each screen
 * test pushes a new screen onto the fixture's navigator, picks a date range, loads movements and
 * pops the screen at the end. Cancellation tests click or key a row, answer the
 * `satisIptalDialog`, then check the row's flag, the table text, the snackbar and the stock the
 * server holds. Report tests build reports from in-memory lists or carts and read the written
 * PDF's text back.
 */
#include "satis/satis_hareketleri.h"
#include "satis/satis_hareket_kurallari.h"
#include "satis/satis_raporlari.h"
#include "satis/satis_sepeti.h"

#include "fault_proxy.h"
#include "pdf_tools.h"
#include "satis_fixture.h"

#include "platform/documents.h"
#include "platform/launcher.h"
#include "task_util.h"
#include "format.h"
#include "log.h"
#include "widgets/data_grid.h"
#include "widgets/snackbar.h"

#include <QFile>
#include <QTableView>

namespace {

// Timeout in milliseconds for every `qWaitFor` and `awaitTask` in this file.
constexpr int kBound = 15000;

// Builds a movement input with VAT at 18% added on top of the amount and currency TRY; for example
// 3 at 10 gives tutar 30 and kdvTutar 5.4.
vura::api::HareketGirdisi hareket(qint64 urun, const QString& tarih, double miktar, double fiyat, qint64 kullanici)
{
    vura::api::HareketGirdisi h;
    h.tarih = tarih;
    h.urunId = urun;
    h.urunAdi = QStringLiteral("Ürün %1").arg(urun);
    h.miktar = miktar;
    h.satis = fiyat;
    h.tutar = miktar * fiyat;
    h.kdv = 18;
    h.kdvTutar = h.tutar * 0.18;
    h.doviz = QStringLiteral("TRY");
    h.kullaniciId = kullanici;
    return h;
}

} // namespace

// QtTest runs the slots in declaration order, and they share `m_d` and its server.
// `refusedCancellationKeepsTheRow` looks for a still-open March sale because the test before it
// has already cancelled one. Later tests add their own products in May 2024, June 2024 and May or
// June 2023, so each of their ranges holds only their own movements.
class SatisHareketleriTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensWithTodayAndAnEmptyGrid();
    void typeButtonsFilterAndOrder_data();
    void typeButtonsFilterAndOrder();
    void tappingAnIncomingMovementAsksNothing();
    void cancellationRestoresStockAndMarksTheRow();
    void refusedCancellationKeepsTheRow();
    void lostReplyRetriedCancelsOnce();
    void cancelledSaleIsMarkedAndLeftOutOfTheTotals();
    void cancellationByKeys_data();
    void cancellationByKeys();
    void reportColumnsAndTotals_data();
    void reportColumnsAndTotals();
    void cartReportColumnsAndTotals_data();
    void cartReportColumnsAndTotals();
    void cartReportTitleNamesItsFile_data();
    void cartReportTitleNamesItsFile();

private:
    SatisDukkani m_d;
    // Product id set by `initTestCase`; zero until then.
    qint64 m_urun = 0;
};

void SatisHareketleriTest::initTestCase()
{
    QVERIFY(m_d.baslat());
    launcher::setRecording(true);
    m_urun = m_d.urunEkle(QStringLiteral("Rapor Ürünü"), QStringLiteral("8690000000110"), 7, 10);
    QVERIFY(m_urun);
    using vura::api::HareketKaynagi;
    const qint64 k = m_d.kullanici;
    // March 2024 gets two sales (3 on the 5th, 2 on the 20th) and one incoming of 5. The April
    // sale of 1 lies outside every March range and must stay absent from those lists.
    for (const auto& [tarih, kaynak, miktar] :
         QList<std::tuple<QString, HareketKaynagi, double>>{{"2024-03-05 10:00:00.000", HareketKaynagi::HizliSatis, 3},
                                                            {"2024-03-20 09:30:00.000", HareketKaynagi::HizliSatis, 2},
                                                            {"2024-03-10 12:00:00.000", HareketKaynagi::VuraGiris, 5},
                                                            {"2024-04-02 08:00:00.000", HareketKaynagi::HizliSatis, 1}}) {
        auto r = awaitOrAbort(vura::api::hareketKaydet(hareket(m_urun, tarih, miktar, 10, k), kaynak), "hareketKaydet");
        QVERIFY(r.ok());
    }
}

void SatisHareketleriTest::opensWithTodayAndAnEmptyGrid()
{
    auto* s = new SatisHareketleri(m_d.kullanici);
    m_d.nav->push(s);
    // Same `yyyy-MM-dd` form that `baslangic()` and `bitis()` return and that the button label
    // shows.
    const QString bugun = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(s->baslangic(), bugun);
    QCOMPARE(s->bitis(), bugun);
    QCOMPARE(s->findChild<QPushButton*>(QStringLiteral("baslangicTarihi"))->text(), QStringLiteral("Başlangıç Tarihi : ") + bugun);
    QCOMPARE(s->tablo()->model()->rowCount(), 0);
    s->baslangicTarihSec(QDate(2024, 1, 9));
    QCOMPARE(s->findChild<QPushButton*>(QStringLiteral("baslangicTarihi"))->text(), QStringLiteral("Başlangıç Tarihi : 2024-01-09"));
    m_d.nav->pop();
}

// `tip` is the suffix of the button's object name. An empty quantity list means the order is not
// checked and only three rows are expected.
void SatisHareketleriTest::typeButtonsFilterAndOrder_data()
{
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QList<double>>("quantities");
    // The 20 March sale of 2 comes before the 5 March sale of 3.
    QTest::newRow("ÇIKIŞ newest first") << QStringLiteral("ÇIKIŞ") << QList<double>{2, 3};
    QTest::newRow("GİRİŞ") << QStringLiteral("GİRİŞ") << QList<double>{5};
    QTest::newRow("HEPSİ in reply order") << QStringLiteral("HEPSİ") << QList<double>();
}

void SatisHareketleriTest::typeButtonsFilterAndOrder()
{
    QFETCH(QString, tip);
    QFETCH(QList<double>, quantities);
    auto* s = new SatisHareketleri(m_d.kullanici);
    m_d.nav->push(s);
    s->baslangicTarihSec(QDate(2024, 3, 1));
    s->bitisTarihSec(QDate(2024, 3, 31));
    // The spy is made before the click so the one `listelendi` emission is not missed.
    QSignalSpy listed(s, &SatisHareketleri::listelendi);
    s->findChild<QPushButton*>(QStringLiteral("tip_") + tip)->click();
    QVERIFY(QTest::qWaitFor([&] { return listed.count() == 1; }, kBound));
    QList<double> got;
    for (const auto& h : s->hareketler()) got << h.h_miktar;
    if (quantities.isEmpty()) QCOMPARE(got.size(), 3);
    else QCOMPARE(got, quantities);
    QCOMPARE(s->tablo()->model()->rowCount(), got.size());
    // Cells: quantity as 3.0, price as 10.00.
    const int last = int(got.size()) - 1;
    // Column 1 holds the quantity and column 2 the price, checked on the last row.
    QCOMPARE(s->tablo()->model()->index(last, 1).data().toString(), grid::valueText(got.last()));
    QCOMPARE(s->tablo()->model()->index(last, 2).data().toString(), QStringLiteral("10.00"));
    m_d.nav->pop();
}

// An incoming movement cannot be cancelled, so clicking it must open no dialog. The 100 ms wait
// gives a wrongly opened dialog time to appear.
void SatisHareketleriTest::tappingAnIncomingMovementAsksNothing()
{
    auto* s = new SatisHareketleri(m_d.kullanici);
    m_d.nav->push(s);
    s->baslangicTarihSec(QDate(2024, 3, 1));
    s->bitisTarihSec(QDate(2024, 3, 31));
    QVERIFY(awaitTask(s->hareketleriGetir(QStringLiteral("GİRİŞ")), kBound));
    QTableView* v = s->tablo()->view();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 0)).center());
    QTest::qWait(100);
    QVERIFY(OverlayDialog::openDialogs(s).isEmpty());
    m_d.nav->pop();
}

void SatisHareketleriTest::cancellationRestoresStockAndMarksTheRow()
{
    auto* s = new SatisHareketleri(m_d.kullanici);
    m_d.nav->push(s);
    s->baslangicTarihSec(QDate(2024, 3, 1));
    s->bitisTarihSec(QDate(2024, 3, 31));
    QVERIFY(awaitTask(s->hareketleriGetir(QStringLiteral("ÇIKIŞ")), kBound));
    QCOMPARE(s->hareketler().size(), 2);
    // Row 0 is the newest sale (2 on 20 March); row 1 is taken as a copy to prove the cancellation
    // leaves it untouched.
    const Hareketler kept = s->hareketler().at(1);
    const double before = m_d.sunucudaki(m_urun)->u_miktar;
    QTableView* v = s->tablo()->view();
    // Column 6 is the type column, which later reads "ÇIKIŞ (İPTAL)".
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 6)).center());
    OverlayDialog* d = bekleDialog(s, QStringLiteral("satisIptalDialog"));
    QVERIFY(d);
    QCOMPARE(d->titleLabel()->text(), QStringLiteral("SATIŞ İPTALİ"));
    QVERIFY(tikla(d, QStringLiteral("dialogYes")));
    // The row stays, marked as the server now holds it; the other keeps its place.
    QVERIFY(QTest::qWaitFor([&] { return s->hareketler().at(0).h_iptal == 1; }, kBound));
    QCOMPARE(s->hareketler().size(), 2);
    QCOMPARE(s->hareketler().at(1), kept);
    QCOMPARE(s->tablo()->model()->rowCount(), 2);
    QCOMPARE(s->tablo()->model()->index(0, 6).data().toString(), QStringLiteral("ÇIKIŞ (İPTAL)"));
    QVERIFY(snackbar::visibleTexts(s).contains(QStringLiteral("SATIŞ İPTALİ BAŞARILI!")));
    // The dialog must close before the server's stock is read, so the cancellation has finished.
    QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(s).isEmpty(); }, kBound));
    // The cancelled sale was 2, so the stock rises by exactly 2.
    QCOMPARE(m_d.sunucudaki(m_urun)->u_miktar, before + 2);
    m_d.nav->pop();
}

void SatisHareketleriTest::refusedCancellationKeepsTheRow()
{
    // A movement cancelled meanwhile elsewhere (this list still shows it open): the server
    // refuses the second cancellation.
    auto* s = new SatisHareketleri(m_d.kullanici);
    m_d.nav->push(s);
    s->baslangicTarihSec(QDate(2024, 3, 1));
    s->bitisTarihSec(QDate(2024, 3, 31));
    QVERIFY(awaitTask(s->hareketleriGetir(QStringLiteral("ÇIKIŞ")), kBound));
    int acik = -1;
    for (int i = 0; i < s->hareketler().size() && acik < 0; ++i)
        if (s->hareketler().at(i).h_iptal == 0) acik = i;
    QVERIFY(acik >= 0);
    const Hareketler h = s->hareketler().at(acik);
    // Cancels the movement straight through the API, so the screen's list still shows it open.
    auto first = awaitOrAbort(vura::api::satisIptal(hareket_rapor::iptalIstegi(h)), "satisIptal");
    QVERIFY(first.ok() && *first);
    const auto before = s->hareketler();
    // Started without awaiting, so the test can answer the dialog that `iptalEt` opens.
    vura::spawn(s->iptalEt(acik));
    QVERIFY(tikla(bekleDialog(s, QStringLiteral("satisIptalDialog")), QStringLiteral("dialogYes")));
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(s).contains(QStringLiteral("SATIŞ İPTALİ BAŞARISIZ!")); }, kBound));
    // After the refusal the list is unchanged, row flags included.
    QCOMPARE(s->hareketler(), before);
    m_d.nav->pop();
}

// The server cancels, but its reply is lost on the way. The retry (after closing the
// dialog and opening it again) carries the same Idempotency-Key, so the server answers
// with the cancellation it made: green, one cancellation, the stock back once.
void SatisHareketleriTest::lostReplyRetriedCancelsOnce()
{
    // New product, with its only sale in May 2024, so that month's list holds just that row.
    const qint64 urun = m_d.urunEkle(QStringLiteral("İptal Ürünü"), QStringLiteral("8690000000127"), 10, 12);
    QVERIFY(urun);
    auto kayit = awaitOrAbort(vura::api::hareketKaydet(hareket(urun, QStringLiteral("2024-05-10 10:00:00.000"), 2, 12,
                                                               m_d.kullanici),
                                                       vura::api::HareketKaynagi::HizliSatis),
                              "hareketKaydet");
    QVERIFY(kayit.ok());

    // Messages of an earlier screen belong to the window: let them go first.
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(m_d.window.get()).isEmpty(); }, kBound));
    // The proxy sits between client and server; `pointClientHere` sends the client's requests
    // through it until `Geri` restores the real server.
    FaultProxy proxy(m_d.server);
    QString error;
    QVERIFY2(proxy.start(&error), qPrintable(error));
    proxy.pointClientHere();
    // Its destructor resets the log sink and points the client back at the server even when a
    // failed `QVERIFY` returns early, so later tests are not left behind the proxy.
    struct Geri {
        SatisDukkani& d;
        ~Geri()
        {
            vura::log::setSink({});
            d.server.pointClientHere();
        }
    } geri{m_d};
    // Every reply lost until the test says otherwise: Qt itself sends a request again once
    // when a connection dies before the reply (with the same headers), so one loss alone
    // would not reach the screen.
    proxy.addRule({QStringLiteral("/api/Hareket/SatisIptal"), FaultProxy::Action::DropReply, 1000});
    QStringList hatalar;
    // Collects only lines starting with "Hata: " so the test can see when the lost reply surfaces
    // as an error.
    vura::log::setSink([&](const QString& line) {
        if (line.startsWith(QStringLiteral("Hata: "))) hatalar << line;
    });

    auto* s = new SatisHareketleri(m_d.kullanici);
    m_d.nav->push(s);
    s->baslangicTarihSec(QDate(2024, 5, 1));
    s->bitisTarihSec(QDate(2024, 5, 31));
    QVERIFY(awaitTask(s->hareketleriGetir(QStringLiteral("ÇIKIŞ")), kBound));
    QCOMPARE(s->hareketler().size(), 1);
    QTableView* v = s->tablo()->view();
    // One point reused for every click, since the range holds a single row.
    const QPoint satir = v->visualRect(v->model()->index(0, 0)).center();

    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, satir);
    QVERIFY(tikla(bekleDialog(s, QStringLiteral("satisIptalDialog")), QStringLiteral("dialogYes")));
    QVERIFY(QTest::qWaitFor([&] { return !hatalar.isEmpty(); }, kBound));  // the lost reply
    QVERIFY(proxy.faults() >= 1);
    // From here replies pass through, so the retry can get its answer.
    proxy.clearRules();
    QCOMPARE(m_d.sunucudaki(urun)->u_miktar, 12.0);  // the server did cancel
    // A lost reply shows neither the success nor the failure snackbar.
    QVERIFY(snackbar::visibleTexts(s).isEmpty());
    OverlayDialog* d = bekleDialog(s, QStringLiteral("satisIptalDialog"));
    QVERIFY(d);  // still open for another try
    // Closing with HAYIR makes the retry start from a freshly opened dialog.
    QVERIFY(tikla(d, QStringLiteral("dialogNo")));
    QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(s).isEmpty(); }, kBound));

    // Opened again and retried.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, satir);
    QVERIFY(tikla(bekleDialog(s, QStringLiteral("satisIptalDialog")), QStringLiteral("dialogYes")));
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(s).contains(QStringLiteral("SATIŞ İPTALİ BAŞARILI!")); },
                            kBound));
    QVERIFY(!snackbar::visibleTexts(s).contains(QStringLiteral("SATIŞ İPTALİ BAŞARISIZ!")));
    QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(s).isEmpty(); }, kBound));
    // The proxy counts every cancellation request it saw: each dropped one plus the one answered
    // retry.
    QCOMPARE(proxy.count(QStringLiteral("/api/Hareket/SatisIptal")), proxy.faults() + 1);
    QCOMPARE(m_d.sunucudaki(urun)->u_miktar, 12.0);  // given back once

    // The row stays, marked and greyed, and asks nothing any more.
    QCOMPARE(s->hareketler().size(), 1);
    QCOMPARE(s->hareketler().at(0).h_iptal, qint64(1));
    QCOMPARE(v->model()->index(0, 6).data().toString(), QStringLiteral("ÇIKIŞ (İPTAL)"));
    // A valid foreground role is what greys the cancelled row.
    QVERIFY(v->model()->index(0, 0).data(Qt::ForegroundRole).isValid());
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, satir);
    QTest::qWait(100);
    QVERIFY(OverlayDialog::openDialogs(s).isEmpty());

    m_d.nav->pop();
}

// A sale cancelled earlier comes back from the range query: it stays listed, marked
// "İPTAL" and grey, opens no question, and is left out of the report's totals.
void SatisHareketleriTest::cancelledSaleIsMarkedAndLeftOutOfTheTotals()
{
    // June 2024 product: incoming 10×10 = 100, sales 5×10 = 50 and 3×10 = 30.
    const qint64 urun = m_d.urunEkle(QStringLiteral("Toplam Ürünü"), QStringLiteral("8690000000134"), 50, 10);
    QVERIFY(urun);
    const qint64 k = m_d.kullanici;
    using vura::api::HareketKaynagi;
    QVERIFY(awaitOrAbort(vura::api::hareketKaydet(hareket(urun, QStringLiteral("2024-06-03 09:00:00.000"), 10, 10, k),
                                                  HareketKaynagi::VuraGiris), "in").ok());
    QVERIFY(awaitOrAbort(vura::api::hareketKaydet(hareket(urun, QStringLiteral("2024-06-04 09:00:00.000"), 5, 10, k),
                                                  HareketKaynagi::HizliSatis), "sale").ok());
    QVERIFY(awaitOrAbort(vura::api::hareketKaydet(hareket(urun, QStringLiteral("2024-06-05 09:00:00.000"), 3, 10, k),
                                                  HareketKaynagi::HizliSatis), "sale").ok());
    auto* s = new SatisHareketleri(k);
    m_d.nav->push(s);
    s->baslangicTarihSec(QDate(2024, 6, 1));
    s->bitisTarihSec(QDate(2024, 6, 30));
    QVERIFY(awaitTask(s->hareketleriGetir(hareket_rapor::kHepsi), kBound));
    QCOMPARE(s->hareketler().size(), 3);
    // The 3-unit sale is cancelled through the API and then reloaded, so the flag comes from the
    // server's range reply.
    const Hareketler iptal = s->hareketler().at(2);
    QCOMPARE(iptal.h_miktar, 3.0);
    auto r = awaitOrAbort(vura::api::satisIptal(hareket_rapor::iptalIstegi(iptal)), "satisIptal");
    QVERIFY(r.ok() && *r);
    QVERIFY(awaitTask(s->hareketleriGetir(hareket_rapor::kHepsi), kBound));
    QCOMPARE(s->hareketler().size(), 3);
    QCOMPARE(s->hareketler().at(2).h_iptal, qint64(1));

    QTableView* v = s->tablo()->view();
    QCOMPARE(v->model()->index(2, 6).data().toString(), QStringLiteral("ÇIKIŞ (İPTAL)"));
    QCOMPARE(v->model()->index(1, 6).data().toString(), QStringLiteral("ÇIKIŞ"));
    for (int c = 0; c < v->model()->columnCount(); ++c) {
        QVERIFY(v->model()->index(2, c).data(Qt::ForegroundRole).isValid());
        QVERIFY(!v->model()->index(1, c).data(Qt::ForegroundRole).isValid());
    }
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(2, 0)).center());
    QTest::qWait(100);
    QVERIFY(OverlayDialog::openDialogs(s).isEmpty());
    // `iptalEdilebilir` is false for the cancelled sale and true for the open one.
    QVERIFY(!hareket_rapor::iptalEdilebilir(s->hareketler().at(2)));
    QVERIFY(hareket_rapor::iptalEdilebilir(s->hareketler().at(1)));

    // 100 in + 50 sold; the cancelled 30 is money given back.
    const QString yol = documents::folder() + QStringLiteral("/Raporlar.pdf");
    // Removing the old file keeps an earlier export from passing the text checks.
    QFile::remove(yol);
    QVERIFY(awaitTask(s->exportDataGridToPdf(std::nullopt, true), kBound));
    const QString text = pdf_tools::text(yol);
    QVERIFY2(text.contains(QStringLiteral("150.00")), qPrintable(text));
    // 180.00 would be the total if the cancelled 30 were counted.
    QVERIFY2(!text.contains(QStringLiteral("180.00")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("İPTAL")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("30.00")));  // still listed with its amount
    // VAT is taken as included in each amount: 100 − 100×100/118 ≈ 15.25 plus 50 − 50×100/118 ≈
    // 7.63, which gives 22.88. The cancelled 30 adds nothing.
    const double kdv = 100 - 100 * 100 / 118.0 + 50 - 100 * 50 / 118.0;
    QVERIFY2(text.contains(vura::fmt::twoDecimals(kdv)), qPrintable(text));
    m_d.nav->pop();
}

// The cancellation without the mouse: Enter or Delete on the current row asks, the
// question opens on HAYIR, Tab and Enter answer EVET.
void SatisHareketleriTest::cancellationByKeys_data()
{
    // Each row uses its own 2023 month, so the two runs' products never share a range.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("month");
    QTest::newRow("Enter") << int(Qt::Key_Return) << 5;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 6;
}

void SatisHareketleriTest::cancellationByKeys()
{
    QFETCH(int, key);
    QFETCH(int, month);
    // The barcode ends in the month padded to two digits; month 5 gives 8690000003105.
    const qint64 urun = m_d.urunEkle(QStringLiteral("Tuşla İptal %1").arg(month), QStringLiteral("86900000031%1").arg(month, 2, 10, QLatin1Char('0')), 20, 10);
    QVERIFY(urun);
    for (const auto& [gun, miktar] : QList<std::pair<int, double>>{{3, 4}, {9, 1}}) {
        const QString tarih = QStringLiteral("2023-%1-%2 10:00:00.000").arg(month, 2, 10, QLatin1Char('0')).arg(gun, 2, 10, QLatin1Char('0'));
        auto r = awaitOrAbort(vura::api::hareketKaydet(hareket(urun, tarih, miktar, 10, m_d.kullanici), vura::api::HareketKaynagi::HizliSatis), "hareketKaydet");
        QVERIFY(r.ok());
    }
    auto* s = new SatisHareketleri(m_d.kullanici);
    m_d.nav->push(s);
    s->baslangicTarihSec(QDate(2023, month, 1));
    s->bitisTarihSec(QDate(2023, month, 28));
    QVERIFY(awaitTask(s->hareketleriGetir(QStringLiteral("ÇIKIŞ")), kBound));
    QCOMPARE(s->hareketler().size(), 2);
    const double before = m_d.sunucudaki(urun)->u_miktar;
    QTableView* v = s->tablo()->view();
    v->setFocus(Qt::TabFocusReason);
    // Focusing the view leaves row 0 current; Down then moves to row 1, which is the row
    // cancelled.
    QCOMPARE(s->tablo()->currentRow(), 0);
    QTest::keyClick(v, Qt::Key_Down);
    const Hareketler secilen = s->hareketler().at(1);
    QTest::keyClick(v, Qt::Key(key));
    OverlayDialog* d = bekleDialog(s, QStringLiteral("satisIptalDialog"));
    QVERIFY(d);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d->findChild<QPushButton*>(QStringLiteral("dialogNo"))));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The cancelled row stays, marked, and the stock is given back.
    QVERIFY(QTest::qWaitFor([&] { return s->hareketler().at(1).h_iptal == 1; }, kBound));
    QCOMPARE(s->hareketler().size(), 2);
    // The other sale keeps its open flag.
    QCOMPARE(s->hareketler().at(0).h_iptal, qint64(0));
    QCOMPARE(m_d.sunucudaki(urun)->u_miktar, before + secilen.h_miktar);
    m_d.nav->pop();
}

void SatisHareketleriTest::reportColumnsAndTotals_data()
{
    QTest::addColumn<bool>("kdv");
    QTest::addColumn<QString>("title");
    QTest::newRow("without VAT, no title") << false << QString();
    QTest::newRow("with VAT and a title") << true << QStringLiteral("Mart Satışları");
}

// Builds the movement report from two in-memory rows and writes it, checking the headers, the
// title offset, the totals rows and the printed text.
void SatisHareketleriTest::reportColumnsAndTotals()
{
    QFETCH(bool, kdv);
    QFETCH(QString, title);
    // One incoming of 100 and one outgoing of 50: the grand total is 150.00.
    Hareketler a, b;
    a.urun_adi = QStringLiteral("Gelen Mal");
    a.h_miktar = 10;
    a.h_satis = 10;
    a.h_tutar = 100;
    a.h_kdv = 18;
    a.h_tip = QStringLiteral("GİRİŞ");
    b = a;
    b.urun_adi = QStringLiteral("Satılan Mal");
    b.h_miktar = 5;
    b.h_tutar = 50;
    b.h_tip = QStringLiteral("ÇIKIŞ");
    const QList<Hareketler> liste{a, b};
    HareketDataSource src(liste);
    const auto r = satis::hareketRaporu(src, title.isEmpty() ? std::nullopt : std::optional<QString>(title), kdv,
                                        hareket_rapor::toplamKdv(liste), hareket_rapor::toplamTutar(liste));
    // VAT adds one column.
    QCOMPARE(r.headers.size(), kdv ? 6 : 5);
    QCOMPARE(r.fileName, QStringLiteral("Raporlar.pdf"));
    QCOMPARE(r.tableTop, title.isEmpty() ? 0.0 : 40.0);
    const auto path = reports::write(r);
    QVERIFY(path.ok());
    const QString text = pdf_tools::text(*path);
    QVERIFY2(text.contains(QStringLiteral("150.00")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("TOPLAM")));
    QCOMPARE(text.contains(QStringLiteral("KDV %")), kdv);
    // Both the "KDV %" header and the "KDV " totals label appear only with VAT.
    QCOMPARE(text.contains(QStringLiteral("KDV ")), kdv);
    if (kdv) QVERIFY(text.contains(vura::fmt::twoDecimals(hareket_rapor::toplamKdv(liste))));
    QVERIFY(text.contains(QStringLiteral("10.0")));   // quantity
    QVERIFY(text.contains(QStringLiteral("100.00"))); // amount
    QVERIFY(!text.contains(QStringLiteral("TRY")));   // the currency column is not printed
    // "TOPLAM" sits in the second-last cell of the last totals row; the value in the last cell
    // carries a trailing space.
    QCOMPARE(r.totals.last().at(r.headers.size() - 2), QStringLiteral("TOPLAM"));
    QCOMPARE(r.totals.last().last(), QStringLiteral("150.00 "));
    if (!title.isEmpty()) QVERIFY(text.contains(title));
}

void SatisHareketleriTest::cartReportColumnsAndTotals_data()
{
    QTest::addColumn<bool>("kdv");
    QTest::newRow("without VAT") << false;
    QTest::newRow("with VAT") << true;
}

// One line at 118 with 18% VAT, raised to quantity 2, gives 236. Its included VAT is 2 × (118 −
// 100) = 36.
void SatisHareketleriTest::cartReportColumnsAndTotals()
{
    QFETCH(bool, kdv);
    SatisSepeti sepet;
    Urunler u;
    u.u_id = 1;
    u.u_adi = QStringLiteral("Şeftali Suyu");
    u.u_satis = 118;
    u.u_kdv = 18;
    u.u_doviz = QStringLiteral("TRY");
    sepet.urunEkle(u);
    sepet.miktarArttir(0);
    EmployeeDataSource src(sepet.satirlar());
    const auto r = satis::hizliSatisRaporu(src, std::nullopt, kdv, sepet._calculateTotalKdvAmount(), sepet._calculateAmount());
    QCOMPARE(r.fileName, QStringLiteral("UrunListesi.pdf"));
    QCOMPARE(r.headers.size(), kdv ? 5 : 4);
    // Row cells use comma decimals, while totals and the PDF totals text use a dot.
    QCOMPARE(r.rows.at(0), kdv ? (QStringList{"Şeftali Suyu", "2.0", "118,00", "18,00", "236,00"})
                               : (QStringList{"Şeftali Suyu", "2.0", "118,00", "236,00"}));
    // With VAT a VAT row comes before the grand-total row.
    QCOMPARE(r.totals.size(), kdv ? 2 : 1);
    if (kdv) QCOMPARE(r.totals.at(0).last(), QStringLiteral("36.00 "));
    QCOMPARE(r.totals.last().at(r.headers.size() - 2), QStringLiteral("TOPLAM"));
    const auto path = reports::write(r);
    QVERIFY(path.ok());
    QVERIFY(pdf_tools::info(*path).contains(QStringLiteral("A4")));
    const QString text = pdf_tools::text(*path);
    QVERIFY2(text.contains(QStringLiteral("236.00")) && text.contains(QStringLiteral("Şeftali Suyu")), qPrintable(text));
}

void SatisHareketleriTest::cartReportTitleNamesItsFile_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("written");
    QTest::newRow("ending in a period") << QStringLiteral("Satış.") << true;
    QTest::newRow("holding two dots") << QStringLiteral("Ocak..Mart") << true;
    QTest::newRow("two dots alone") << QStringLiteral("..") << true;
    // Only the title holding a path separator is refused; names with dots are written as given.
    QTest::newRow("a path") << QStringLiteral("../Satış") << false;
}

// The cart report is named after its title: only a name that could leave the documents
// folder is refused.
void SatisHareketleriTest::cartReportTitleNamesItsFile()
{
    QFETCH(QString, title);
    QFETCH(bool, written);
    SatisSepeti sepet;
    Urunler u;
    u.u_id = 1;
    u.u_adi = QStringLiteral("Simit");
    u.u_satis = 15;
    u.u_kdv = 10;
    u.u_doviz = QStringLiteral("TRY");
    sepet.urunEkle(u);
    EmployeeDataSource src(sepet.satirlar());
    const auto r = satis::hizliSatisRaporu(src, title, false, sepet._calculateTotalKdvAmount(), sepet._calculateAmount());
    // The report file is the title plus ".pdf" in the documents folder.
    const QString expected = documents::folder() + QLatin1Char('/') + title + QStringLiteral(".pdf");
    QFile::remove(expected);
    const auto path = reports::write(r);
    QCOMPARE(path.ok(), written);
    // A refused title writes nothing, so there is no path to compare.
    if (!written) return;
    QCOMPARE(*path, expected);
    QVERIFY(QFile::exists(expected));
    QVERIFY(pdf_tools::text(*path).contains(QStringLiteral("Simit")));
}

QTEST_MAIN(SatisHareketleriTest)
#include "test_satis_hareketleri.moc"
