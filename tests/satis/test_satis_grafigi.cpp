// "Satış Grafiği": its figures from a range's movements (sales only, cancelled left out,
// one series per currency, the ten best sellers), and the screen reached from the
// movements report checked against the server's movements of a fixture range.
#include "satis/satis_grafigi.h"
#include "satis/satis_grafigi_kurallari.h"
#include "satis/satis_hareket_kurallari.h"
#include "satis/satis_hareketleri.h"

#include "satis_fixture.h"
#include "task_util.h"

#include <QChartView>
#include <QListWidget>

namespace {

// Upper wait limit, in milliseconds for QTest::qWaitFor and QSignalSpy::wait, used by every wait
// in the screen test so that a stalled load fails instead of hanging.
constexpr int kBound = 15000;

// Builds one movement row as the report holds it. The defaults make it a sale (hareket_tip::cikis)
// in TRY that is not cancelled (h_iptal 0), so each test names only what differs.
Hareketler h(qint64 urun, const QString& ad, const QString& tarih, double miktar, double tutar, const QString& doviz = "TRY",
             const QString& tip = hareket_tip::cikis, qint64 iptal = 0)
{
    Hareketler x;
    x.h_urun = urun;
    x.urun_adi = ad;
    x.h_tarih = tarih;
    x.h_miktar = miktar;
    x.h_tutar = tutar;
    x.h_doviz = doviz;
    x.h_tip = tip;
    x.h_iptal = iptal;
    return x;
}

// Builds a server input for one sale. The tutar is derived as miktar times fiyat: for example, 3
// at 10 gives 30, and that amount is what the chart later sums per day and currency.
vura::api::HareketGirdisi girdi(qint64 urun, const QString& ad, const QString& tarih, double miktar, double fiyat,
                                const QString& doviz, qint64 kullanici)
{
    vura::api::HareketGirdisi g;
    g.tarih = tarih;
    g.urunId = urun;
    g.urunAdi = ad;
    g.miktar = miktar;
    g.satis = fiyat;
    g.tutar = miktar * fiyat;
    g.kdv = 20;
    g.doviz = doviz;
    g.kullaniciId = kullanici;
    return g;
}

} // namespace

class SatisGrafigiTest : public QObject {
    Q_OBJECT
    SatisDukkani m_d;

private slots:
    // The fixture must start before any test uses m_d's user, navigator or window; a failure here
    // stops the whole case.
    void initTestCase() { QVERIFY(m_d.baslat()); }

    // The rows cover a space-separated timestamp, an ISO 'T' form with microseconds late on the
    // same day, and text that is no date, which must give an invalid QDate.
    void gunu_data()
    {
        QTest::addColumn<QString>("tarih");
        QTest::addColumn<QDate>("gun");
        QTest::newRow("plain") << QStringLiteral("2024-03-05 14:07:09.123") << QDate(2024, 3, 5);
        QTest::newRow("iso") << QStringLiteral("2024-03-05T23:59:59.999999") << QDate(2024, 3, 5);
        QTest::newRow("unreadable") << QStringLiteral("dün") << QDate();
    }
    void gunu()
    {
        QFETCH(QString, tarih);
        QFETCH(QDate, gun);
        QCOMPARE(satis_grafigi::gunu(tarih), gun);
    }

    // Sales only (an incoming and a cancelled sale left out), per day and currency as stored.
    void ciroGunVeDovizBasina()
    {
        const QList<Hareketler> liste{
            h(1, "Çay", "2024-06-03 09:00:00.000", 2, 20),
            h(1, "Çay", "2024-06-03 18:00:00.000", 1, 10.5),
            h(2, "Kahve", "2024-06-03 10:00:00.000", 1, 3, "USD"),
            h(2, "Kahve", "2024-06-05 10:00:00.000", 1, 1000, "TRY", hareket_tip::cikis, 1),  // cancelled
            h(3, "Şeker", "2024-06-05 11:00:00.000", 50, 999, "TRY", hareket_tip::giris),     // incoming
            h(3, "Şeker", "2024-06-05 12:00:00.000", 4, 1234.5),
            h(4, "Kek", "2024-06-04 12:00:00.000", 1, 2, "EUR"),
        };
        // Traced: TRY on 3 June is 20 + 10.5 = 30.5. The cancelled 1000 and the incoming 50 at 999
        // drop out, so TRY on 5 June is only 1234.5.
        const auto o = satis_grafigi::ozetle(liste, QDate(2024, 6, 2), QDate(2024, 6, 5));
        // In this four-day range every calendar day from start to end is listed, including 2 June,
        // which has no sale.
        QCOMPARE(o.gunler, (QList<QDate>{QDate(2024, 6, 2), QDate(2024, 6, 3), QDate(2024, 6, 4), QDate(2024, 6, 5)}));
        QCOMPARE(o.dovizler, (QStringList{"TRY", "USD", "EUR"}));
        QCOMPARE(o.ciro["TRY"], (QMap<QDate, double>{{QDate(2024, 6, 3), 30.5}, {QDate(2024, 6, 5), 1234.5}}));
        QCOMPARE(o.ciro["USD"], (QMap<QDate, double>{{QDate(2024, 6, 3), 3}}));
        QCOMPARE(o.ciro["EUR"], (QMap<QDate, double>{{QDate(2024, 6, 4), 2}}));
        // Each line lists only the currencies sold that day, joined by ' · ', with dot thousands
        // and comma decimals. Days without sales, such as 2 June, give no line.
        QCOMPARE(satis_grafigi::gunToplamlari(o),
                 (QStringList{QStringLiteral("03.06.2024: 30,50 ₺ · 3,00 $"), QStringLiteral("04.06.2024: 2,00 €"),
                              QStringLiteral("05.06.2024: 1.234,50 ₺")}));
        // There are four products because Kahve keeps its uncancelled USD sale. Ranked by
        // quantity, Şeker's 4 comes before Çay's 2 + 1 = 3.
        QCOMPARE(o.enCokSatan.size(), 4);
        QCOMPARE(o.enCokSatan[0].ad, QStringLiteral("Şeker"));
        QCOMPARE(o.enCokSatan[0].miktar, 4.0);  // the incoming 50 does not count
        QCOMPARE(o.enCokSatan[1].ad, QStringLiteral("Çay"));
        QCOMPARE(o.enCokSatan[1].miktar, 3.0);
        QCOMPARE(o.enCokSatan[2].ad, QStringLiteral("Kahve"));  // 1, its cancelled sale left out
        QCOMPARE(o.enCokSatan[2].miktar, 1.0);
    }

    // Ten of twelve, most first; a range too long for one bar a day shows the sale days.
    void ilkOnVeUzunAralik()
    {
        QList<Hareketler> liste;
        // Product i sells i units, so the ranking puts Ürün 12 first and Ürün 03 tenth, leaving
        // out 01 and 02. The extra one-unit product on 30 June is also left out.
        for (int i = 1; i <= 12; ++i) liste << h(i, QStringLiteral("Ürün %1").arg(i, 2, 10, QLatin1Char('0')), "2024-01-10 10:00:00.000", i, i);
        liste << h(99, "Son Gün", "2024-06-30 10:00:00.000", 1, 1);
        const auto o = satis_grafigi::ozetle(liste, QDate(2024, 1, 1), QDate(2024, 12, 31));
        QCOMPARE(o.enCokSatan.size(), 10);
        QCOMPARE(o.enCokSatan.first().ad, QStringLiteral("Ürün 12"));
        QCOMPARE(o.enCokSatan.last().ad, QStringLiteral("Ürün 03"));
        // For the year-long range, the days collapse to the two days that had sales instead of
        // every calendar day.
        QCOMPARE(o.gunler, (QList<QDate>{QDate(2024, 1, 10), QDate(2024, 6, 30)}));
    }

    // Against the server: the report's range, read by the picture, one sale cancelled.
    void ekranSunucununHareketleriyle()
    {
        const qint64 k = m_d.kullanici;
        // Each product id is kept so the sale inputs below can refer to it.
        const qint64 cay = m_d.urunEkle(QStringLiteral("Grafik Çayı"), QStringLiteral("8690000000301"), 500, 10);
        const qint64 kek = m_d.urunEkle(QStringLiteral("Grafik Keki"), QStringLiteral("8690000000318"), 500, 25);
        const qint64 dis = m_d.urunEkle(QStringLiteral("Aralık Dışı"), QStringLiteral("8690000000325"), 500, 5);
        using vura::api::HareketKaynagi;
        const QList<vura::api::HareketGirdisi> satislar{
            girdi(cay, "Grafik Çayı", "2024-07-01 09:00:00.000", 3, 10, "TRY", k),
            girdi(kek, "Grafik Keki", "2024-07-01 12:00:00.000", 2, 25, "TRY", k),
            girdi(kek, "Grafik Keki", "2024-07-02 12:00:00.000", 1, 4.5, "USD", k),
            girdi(cay, "Grafik Çayı", "2024-07-03 09:00:00.000", 100, 10, "TRY", k),  // cancelled below
            girdi(dis, "Aralık Dışı", "2024-07-09 09:00:00.000", 7, 5, "TRY", k),      // outside the range
        };
        // Each input is saved as a quick sale; awaitOrAbort is given the call's name so a failing
        // save can be told apart.
        for (const auto& g : satislar)
            QVERIFY(awaitOrAbort(vura::api::hareketKaydet(g, HareketKaynagi::HizliSatis), "hareketKaydet").ok());

        // The report is pushed onto the navigator so its card opens the chart in the same window.
        // Both are popped at the end.
        auto* rapor = new SatisHareketleri(k);
        m_d.nav->push(rapor);
        rapor->baslangicTarihSec(QDate(2024, 7, 1));
        rapor->bitisTarihSec(QDate(2024, 7, 3));
        // Loads only the sales of 1–3 July, so the 9 July sale never reaches the report.
        QVERIFY(awaitTask(rapor->hareketleriGetir(hareket_tip::cikis), kBound));
        int iptal = -1;
        // The 100-unit sale is found by its quantity because the save returns no id here; if
        // several matched, the last would win.
        for (int i = 0; i < rapor->hareketler().size(); ++i)
            if (rapor->hareketler().at(i).h_miktar == 100) iptal = i;
        QVERIFY(iptal >= 0);
        // The sale is cancelled after the report has loaded, so the chart, opened afterwards, must
        // see it as cancelled and leave it out.
        QVERIFY(awaitOrAbort(vura::api::satisIptal(hareket_rapor::iptalIstegi(rapor->hareketler().at(iptal))), "satisIptal").ok());

        auto* kart = rapor->findChild<QPushButton*>(QStringLiteral("satisGrafigiKart"));
        QVERIFY(kart);
        QCOMPARE(kart->text().trimmed(), QStringLiteral("Satış Grafiği"));
        QTest::mouseClick(kart, Qt::LeftButton);
        SatisGrafigi* g = nullptr;
        // The chart screen is searched for in the whole window, and g is assigned inside the
        // predicate once it appears.
        QVERIFY(QTest::qWaitFor([&] { return (g = m_d.window->findChild<SatisGrafigi*>()) != nullptr; }, kBound));
        // The summary and widgets are read only after the chart's load signal has arrived.
        QSignalSpy yuklendi(g, &SatisGrafigi::yuklendi);
        QVERIFY(yuklendi.wait(kBound));

        const auto& o = g->ozet();
        // Traced: TRY on 1 July is 3×10 + 2×25 = 80. On 3 July there was only the cancelled sale,
        // yet the day is still listed within this short range. Keki's 2 + 1 = 3 ties Çayı's 3, and
        // the expected order puts Keki first.
        QCOMPARE(o.gunler, (QList<QDate>{QDate(2024, 7, 1), QDate(2024, 7, 2), QDate(2024, 7, 3)}));
        QCOMPARE(o.dovizler, (QStringList{"TRY", "USD"}));
        QCOMPARE(o.ciro["TRY"], (QMap<QDate, double>{{QDate(2024, 7, 1), 80}}));
        QCOMPARE(o.ciro["USD"], (QMap<QDate, double>{{QDate(2024, 7, 2), 4.5}}));
        QCOMPARE(o.enCokSatan.size(), 2);
        QCOMPARE(o.enCokSatan[0].ad, QStringLiteral("Grafik Keki"));
        QCOMPARE(o.enCokSatan[0].miktar, 3.0);
        QCOMPARE(o.enCokSatan[1].ad, QStringLiteral("Grafik Çayı"));
        QCOMPARE(o.enCokSatan[1].miktar, 3.0);
        // The list shows the same per-day totals as gunToplamlari, so 3 July, with no remaining
        // sale, has no line.
        auto* liste = g->findChild<QListWidget*>(QStringLiteral("gunToplamlari"));
        QVERIFY(liste);
        QStringList satirlar;
        for (int i = 0; i < liste->count(); ++i) satirlar << liste->item(i)->text();
        QCOMPARE(satirlar, (QStringList{QStringLiteral("01.07.2024: 80,00 ₺"), QStringLiteral("02.07.2024: 4,50 $")}));
        auto* ciro = g->findChild<QChartView*>(QStringLiteral("ciroGrafigi"));
        QVERIFY(ciro && ciro->chart() && ciro->chart()->series().size() == 1);

        // A picture at the cashier's screen size, to look at.
        if (qEnvironmentVariableIsSet("VURA_GRAFIK_RESMI")) {
            m_d.window->resize(1366, 768);
            QTest::qWait(200);
            m_d.window->grab().save(qEnvironmentVariable("VURA_GRAFIK_RESMI"));
        }
        // Two pops remove the chart and then the report, so later tests start from the fixture's
        // own screen.
        m_d.nav->pop();
        m_d.nav->pop();
    }
};

QTEST_MAIN(SatisGrafigiTest)
#include "test_satis_grafigi.moc"
