#include "satis/satis_hareketleri.h"
#include "satis/satis_hareket_kurallari.h"
#include "satis/satis_raporlari.h"
#include "satis/satis_sepeti.h"

#include "pdf_tools.h"
#include "satis_fixture.h"

#include "platform/documents.h"
#include "platform/launcher.h"
#include "task_util.h"
#include "format.h"
#include "widgets/data_grid.h"
#include "widgets/snackbar.h"

#include <QTableView>

namespace {

constexpr int kBound = 15000;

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

class SatisHareketleriTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void opensWithTodayAndAnEmptyGrid();
    void typeButtonsFilterAndOrder_data();
    void typeButtonsFilterAndOrder();
    void tappingAnIncomingMovementAsksNothing();
    void cancellationRestoresStockAndRemovesTheRow();
    void refusedCancellationKeepsTheRow();
    void cancellationByKeys_data();
    void cancellationByKeys();
    void reportColumnsAndTotals_data();
    void reportColumnsAndTotals();
    void cartReportColumnsAndTotals_data();
    void cartReportColumnsAndTotals();

private:
    SatisDukkani m_d;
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
    const QString bugun = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(s->baslangic(), bugun);
    QCOMPARE(s->bitis(), bugun);
    QCOMPARE(s->findChild<QPushButton*>(QStringLiteral("baslangicTarihi"))->text(), QStringLiteral("Başlangıç Tarihi : ") + bugun);
    QCOMPARE(s->tablo()->model()->rowCount(), 0);
    s->baslangicTarihSec(QDate(2024, 1, 9));
    QCOMPARE(s->findChild<QPushButton*>(QStringLiteral("baslangicTarihi"))->text(), QStringLiteral("Başlangıç Tarihi : 2024-01-09"));
    m_d.nav->pop();
}

void SatisHareketleriTest::typeButtonsFilterAndOrder_data()
{
    QTest::addColumn<QString>("tip");
    QTest::addColumn<QList<double>>("quantities");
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
    QCOMPARE(s->tablo()->model()->index(last, 1).data().toString(), grid::valueText(got.last()));
    QCOMPARE(s->tablo()->model()->index(last, 2).data().toString(), QStringLiteral("10.00"));
    m_d.nav->pop();
}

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

void SatisHareketleriTest::cancellationRestoresStockAndRemovesTheRow()
{
    auto* s = new SatisHareketleri(m_d.kullanici);
    m_d.nav->push(s);
    s->baslangicTarihSec(QDate(2024, 3, 1));
    s->bitisTarihSec(QDate(2024, 3, 31));
    QVERIFY(awaitTask(s->hareketleriGetir(QStringLiteral("ÇIKIŞ")), kBound));
    QCOMPARE(s->hareketler().size(), 2);
    const Hareketler kept = s->hareketler().at(1);
    const double before = m_d.sunucudaki(m_urun)->u_miktar;
    QTableView* v = s->tablo()->view();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(0, 6)).center());
    OverlayDialog* d = bekleDialog(s, QStringLiteral("satisIptalDialog"));
    QVERIFY(d);
    QCOMPARE(d->titleLabel()->text(), QStringLiteral("SATIŞ İPTALİ"));
    QVERIFY(tikla(d, QStringLiteral("dialogYes")));
    QVERIFY(QTest::qWaitFor([&] { return s->hareketler().size() == 1; }, kBound));
    QCOMPARE(s->hareketler().at(0), kept);
    QCOMPARE(s->tablo()->model()->rowCount(), 1);
    QVERIFY(snackbar::visibleTexts(s).contains(QStringLiteral("SATIŞ İPTALİ BAŞARILI!")));
    QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(s).isEmpty(); }, kBound));
    QCOMPARE(m_d.sunucudaki(m_urun)->u_miktar, before + 2);
    m_d.nav->pop();
}

void SatisHareketleriTest::refusedCancellationKeepsTheRow()
{
    // A movement cancelled already: the server refuses the second cancellation.
    auto* s = new SatisHareketleri(m_d.kullanici);
    m_d.nav->push(s);
    s->baslangicTarihSec(QDate(2024, 3, 1));
    s->bitisTarihSec(QDate(2024, 3, 31));
    QVERIFY(awaitTask(s->hareketleriGetir(QStringLiteral("ÇIKIŞ")), kBound));
    const Hareketler h = s->hareketler().at(0);
    auto first = awaitOrAbort(vura::api::satisIptal(hareket_rapor::iptalIstegi(h)), "satisIptal");
    QVERIFY(first.ok());
    const auto before = s->hareketler();
    vura::spawn(s->iptalEt(0));
    QVERIFY(tikla(bekleDialog(s, QStringLiteral("satisIptalDialog")), QStringLiteral("dialogYes")));
    QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(s).contains(QStringLiteral("SATIŞ İPTALİ BAŞARISIZ!")); }, kBound));
    QCOMPARE(s->hareketler(), before);
    m_d.nav->pop();
}

// The cancellation without the mouse: Enter or Delete on the current row asks, the
// question opens on HAYIR, Tab and Enter answer EVET.
void SatisHareketleriTest::cancellationByKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("month");
    QTest::newRow("Enter") << int(Qt::Key_Return) << 5;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << 6;
}

void SatisHareketleriTest::cancellationByKeys()
{
    QFETCH(int, key);
    QFETCH(int, month);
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
    QCOMPARE(s->tablo()->currentRow(), 0);
    QTest::keyClick(v, Qt::Key_Down);
    const Hareketler secilen = s->hareketler().at(1);
    QTest::keyClick(v, Qt::Key(key));
    OverlayDialog* d = bekleDialog(s, QStringLiteral("satisIptalDialog"));
    QVERIFY(d);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(d->findChild<QPushButton*>(QStringLiteral("dialogNo"))));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QVERIFY(QTest::qWaitFor([&] { return s->hareketler().size() == 1; }, kBound));
    QVERIFY(!s->hareketler().contains(secilen));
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
    QCOMPARE(r.headers.size(), kdv ? 6 : 5);
    QCOMPARE(r.fileName, QStringLiteral("Raporlar.pdf"));
    QCOMPARE(r.tableTop, title.isEmpty() ? 0.0 : 40.0);
    const auto path = reports::write(r);
    QVERIFY(path.ok());
    const QString text = pdf_tools::text(*path);
    QVERIFY2(text.contains(QStringLiteral("150.00")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("TOPLAM")));
    QCOMPARE(text.contains(QStringLiteral("KDV %")), kdv);
    QCOMPARE(text.contains(QStringLiteral("KDV ")), kdv);
    if (kdv) QVERIFY(text.contains(vura::fmt::twoDecimals(hareket_rapor::toplamKdv(liste))));
    QVERIFY(text.contains(QStringLiteral("10.0")));   // quantity
    QVERIFY(text.contains(QStringLiteral("100.00"))); // amount
    QVERIFY(!text.contains(QStringLiteral("TRY")));   // the currency column is not printed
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
    QCOMPARE(r.rows.at(0), kdv ? (QStringList{"Şeftali Suyu", "2.0", "118,00", "18,00", "236,00"})
                               : (QStringList{"Şeftali Suyu", "2.0", "118,00", "236,00"}));
    QCOMPARE(r.totals.size(), kdv ? 2 : 1);
    if (kdv) QCOMPARE(r.totals.at(0).last(), QStringLiteral("36.00 "));
    QCOMPARE(r.totals.last().at(r.headers.size() - 2), QStringLiteral("TOPLAM"));
    const auto path = reports::write(r);
    QVERIFY(path.ok());
    QVERIFY(pdf_tools::info(*path).contains(QStringLiteral("A4")));
    const QString text = pdf_tools::text(*path);
    QVERIFY2(text.contains(QStringLiteral("236.00")) && text.contains(QStringLiteral("Şeftali Suyu")), qPrintable(text));
}

QTEST_MAIN(SatisHareketleriTest)
#include "test_satis_hareketleri.moc"
