/*
 * Qt Test suite for the sales cart `SatisSepeti` and the free `satis` helpers. It covers currency
 * conversion with a three-rate table, adding and merging lines, quantity limits, campaign or
 * normal price per line and for the whole list, totals with VAT included, stock checks, and the
 * inputs built for product update and movement recording. Each test builds its own cart through
 * `sepetKurlu` with rates USD 32.5, EUR 35 and GBP 41. Displayed values are read through `hucre`.
 * Cart operations return a `SepetMesaji` whose kind, text and seconds the tests compare.
 */
#include "satis/satis_islemi.h"
#include "satis/satis_sepeti.h"

#include <QTest>
#include <cmath>

namespace {

// Normal and current sale price are set equal; the barcode ends in the id.
Urunler urun(qint64 id, const QString& doviz, double satis, double kampanya = 0, double miktar = 10, qint64 kdv = 18)
{
    Urunler u;
    u.u_id = id;
    u.u_adi = QStringLiteral("Ürün %1").arg(id);
    u.u_doviz = doviz;
    u.u_satis = satis;
    u.u_normal_fiyat = satis;
    u.u_kampanyali_fiyat = kampanya;
    u.u_miktar = miktar;
    u.u_kdv = kdv;
    u.u_barkod = QStringLiteral("869000000000%1").arg(id);
    return u;
}

// Rates are given in the order USD, EUR, GBP, as `rateZeroIsRefused` shows by passing 0 as the
// second to leave EUR without a rate.
SatisSepeti sepetKurlu(double usd = 32.5, double eur = 35, double gbp = 41)
{
    SatisSepeti s;
    s.setKurlar({usd, eur, gbp});
    return s;
}

// Wraps the cart's lines in an `EmployeeDataSource` and returns the formatted text of the named
// column.
QString hucre(const SatisSepeti& s, int row, const QString& name)
{
    EmployeeDataSource src(s.satirlar());
    return src.text(row, src.cellIndex(name));
}

} // namespace

class SatisSepetiTest : public QObject {
    Q_OBJECT
private slots:
    void conversionTable_data();
    void conversionTable();
    void usdLineInTryThenEurAndBack();
    void sameProductTwiceIsOneLine();
    void unknownCurrencyKeepsThePrice();
    void rateZeroIsRefused_data();
    void rateZeroIsRefused();
    void decreaseStopsAtOne_data();
    void decreaseStopsAtOne();
    void setQuantity_data();
    void setQuantity();
    void campaignAndNormalPerLine();
    void toggleAcrossCurrencies();
    void toggleOnEmptyCartAlerts();
    void totalsAndVat_data();
    void totalsAndVat();
    void stockCheckSortsLines_data();
    void stockCheckSortsLines();
    void saleValuesOfAUsdLineSoldInEur();
};

void SatisSepetiTest::conversionTable_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<double>("expected");
    // Conversion goes through TRY at rate 1: price × from-rate / to-rate. For example USD→EUR is
    // 10 × 32.5/35 ≈ 9.29.
    const double U = 32.5, E = 35, G = 41, p = 10;
    QTest::newRow("TRY->TRY") << "TRY" << "TRY" << p;
    QTest::newRow("TRY->USD") << "TRY" << "USD" << p / U;
    QTest::newRow("USD->TRY") << "USD" << "TRY" << p * U;
    QTest::newRow("USD->EUR") << "USD" << "EUR" << p * (U / E);
    QTest::newRow("EUR->GBP") << "EUR" << "GBP" << p * (E / G);
    QTest::newRow("GBP->USD") << "GBP" << "USD" << p * (G / U);
    // A source with no currency is not converted.
    QTest::newRow("empty source") << "" << "EUR" << p;
}

void SatisSepetiTest::conversionTable()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(double, expected);
    const auto x = satis::kurluFiyat(10, from, to, {32.5, 35, 41});
    QVERIFY(x.has_value());
    QCOMPARE(*x, expected);  // same evaluation order: bit for bit
}

void SatisSepetiTest::usdLineInTryThenEurAndBack()
{
    SatisSepeti s = sepetKurlu();
    // 100 USD at 32.5 becomes 3250 TRY; the line keeps USD as its original currency.
    QCOMPARE(s.urunEkle(urun(1, "USD", 100)).tur, SepetMesaji::Tur::Yok);
    const SatisTablosu& l = s.satirlar().at(0);
    QCOMPARE(l.satisFiyat, 3250.0);
    QCOMPARE(l.satisDoviz, QStringLiteral("TRY"));
    QCOMPARE(l.orijinalDoviz, QStringLiteral("USD"));
    QCOMPARE(hucre(s, 0, "fiyat"), QStringLiteral("3.250,00"));
    QCOMPARE(hucre(s, 0, "tutar"), QStringLiteral("3.250,00"));
    s.dovizSec("EUR");
    // 3250 / 35 ≈ 92.857, shown as 92,86.
    QCOMPARE(hucre(s, 0, "fiyat"), QStringLiteral("92,86"));
    QCOMPARE(s.satirlar().at(0).satisDoviz, QStringLiteral("EUR"));
    s.dovizSec("TRY");
    // Going back to TRY multiplies the EUR price by 35 rather than starting again from USD, so the
    // comparison repeats that exact arithmetic.
    QCOMPARE(s.satirlar().at(0).satisFiyat, 3250.0 / 35 * 35);
    QCOMPARE(hucre(s, 0, "fiyat"), QStringLiteral("3.250,00"));
    QCOMPARE(s.toplamMetni(), QStringLiteral("Toplam Tutar: 3250.00 TRY"));
}

void SatisSepetiTest::sameProductTwiceIsOneLine()
{
    SatisSepeti s = sepetKurlu();
    s.urunEkle(urun(1, "TRY", 12.5));
    // The second add of the same id raises the quantity to 2 instead of adding a line, so the
    // amount is 2 × 12.5.
    s.urunEkle(urun(1, "TRY", 12.5));
    QCOMPARE(s.satirlar().size(), 1);
    QCOMPARE(hucre(s, 0, "miktar"), QStringLiteral("2.0"));
    QCOMPARE(s.satirlar().at(0).satisTutar, 25.0);
}

void SatisSepetiTest::unknownCurrencyKeepsThePrice()
{
    SatisSepeti s = sepetKurlu();
    s.dovizSec("USD");
    // A product without a currency keeps its price and is labelled in the selected currency.
    s.urunEkle(urun(1, "", 50));
    QCOMPARE(s.satirlar().at(0).satisFiyat, 50.0);
    QCOMPARE(s.satirlar().at(0).satisDoviz, QStringLiteral("USD"));
}

void SatisSepetiTest::rateZeroIsRefused_data()
{
    QTest::addColumn<QString>("action");
    QTest::newRow("switch to a currency without a rate") << "switch";
    QTest::newRow("add a product priced without a rate") << "add";
}

void SatisSepetiTest::rateZeroIsRefused()
{
    QFETCH(QString, action);
    // EUR rate 0: both switching to EUR and adding a EUR product are refused with a red message
    // naming EUR. The cart stays in TRY with its lines and prices unchanged, and no price becomes
    // zero or infinite.
    SatisSepeti s = sepetKurlu(32.5, 0, 41);  // no EUR rate
    s.urunEkle(urun(1, "USD", 100));
    const auto before = s.satirlar();
    SepetMesaji m = action == "switch" ? s.dovizSec("EUR") : s.urunEkle(urun(2, "EUR", 3.5));
    QCOMPARE(m.tur, SepetMesaji::Tur::Kirmizi);
    QVERIFY(m.metin.contains(QStringLiteral("EUR")));
    QCOMPARE(s.secilenDoviz(), QStringLiteral("TRY"));
    QCOMPARE(s.satirlar().size(), before.size());
    QCOMPARE(s.satirlar().at(0).satisFiyat, before.at(0).satisFiyat);
    for (const auto& l : s.satirlar()) QVERIFY(std::isfinite(l.satisFiyat) && l.satisFiyat > 0);
}

void SatisSepetiTest::decreaseStopsAtOne_data()
{
    QTest::addColumn<bool>("campaign");
    QTest::newRow("normal price") << false;
    QTest::newRow("campaign price") << true;
}

void SatisSepetiTest::decreaseStopsAtOne()
{
    QFETCH(bool, campaign);
    SatisSepeti s = sepetKurlu();
    s.urunEkle(urun(1, "TRY", 10, 8));
    if (campaign) s.kampanyaUygula(0);
    // Decreasing from 1 is refused with a red message shown for 2 seconds.
    const SepetMesaji m = s.miktarAzalt(0);
    QCOMPARE(m.tur, SepetMesaji::Tur::Kirmizi);
    QCOMPARE(m.metin, QStringLiteral("Ürün Miktarı 1'den Küçük Olamaz"));
    QCOMPARE(m.saniye, 2);
    QCOMPARE(hucre(s, 0, "miktar"), QStringLiteral("1.0"));
    s.miktarArttir(0);
    s.miktarArttir(0);
    // Two increases reach 3 and one decrease gives 2, priced at the campaign 8 or the normal 10.
    QCOMPARE(s.miktarAzalt(0).tur, SepetMesaji::Tur::Yok);
    QCOMPARE(s.satirlar().at(0).satisMiktar, 2.0);
    QCOMPARE(s.satirlar().at(0).satisTutar, (campaign ? 8.0 : 10.0) * 2);
}

void SatisSepetiTest::setQuantity_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<bool>("message");
    QTest::addColumn<double>("quantity");
    // `taken` means `miktarAyarla` returned no message. Text that is not a number returns a
    // message that is not red, while zero and negatives return a red one. Every refused text
    // leaves the quantity at 1.
    QTest::newRow("3") << "3" << true << false << 3.0;
    QTest::newRow("0.5 by weight") << "0.5" << true << false << 0.5;
    QTest::newRow("abc") << "abc" << false << false << 1.0;
    QTest::newRow("empty") << "" << false << false << 1.0;
    QTest::newRow("zero") << "0" << false << true << 1.0;
    QTest::newRow("negative") << "-2" << false << true << 1.0;
}

void SatisSepetiTest::setQuantity()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(bool, message);
    QFETCH(double, quantity);
    SatisSepeti s = sepetKurlu();
    s.urunEkle(urun(1, "TRY", 20));
    const auto r = s.miktarAyarla(0, text);
    QCOMPARE(!r.has_value(), taken);
    if (r) QCOMPARE(r->tur == SepetMesaji::Tur::Kirmizi, message);
    QCOMPARE(s.satirlar().at(0).satisMiktar, quantity);
    QCOMPARE(s.satirlar().at(0).satisTutar, 20 * quantity);
}

void SatisSepetiTest::campaignAndNormalPerLine()
{
    SatisSepeti s = sepetKurlu();
    s.urunEkle(urun(1, "USD", 100, 90));
    s.miktarArttir(0);
    // The campaign price of 90 USD becomes 90 × 32.5 = 2925 TRY, times quantity 2.
    SepetMesaji m = s.kampanyaUygula(0);
    QCOMPARE(m.metin, QStringLiteral("Kampanyalı Fiyat Uygulandı"));
    QCOMPARE(m.tur, SepetMesaji::Tur::Yesil);
    QVERIFY(s.satirlar().at(0).kampanyaDevam);
    QCOMPARE(s.satirlar().at(0).satisFiyat, 90 * 32.5);
    QCOMPARE(s.satirlar().at(0).satisTutar, 90 * 32.5 * 2);
    m = s.normalFiyatUygula(0);
    QCOMPARE(m.metin, QStringLiteral("Normal Fiyat Uygulandı"));
    QCOMPARE(m.tur, SepetMesaji::Tur::Kirmizi);
    QVERIFY(!s.satirlar().at(0).kampanyaDevam);
    QCOMPARE(s.satirlar().at(0).satisTutar, 3250.0 * 2);
    // Campaign price 0: price and amount become 0.
    s.urunEkle(urun(2, "TRY", 10, 0));
    s.kampanyaUygula(1);
    QCOMPARE(s.satirlar().at(1).satisTutar, 0.0);
}

void SatisSepetiTest::toggleAcrossCurrencies()
{
    SatisSepeti s = sepetKurlu();
    s.dovizSec("EUR");
    s.urunEkle(urun(1, "USD", 100, 80));
    s.urunEkle(urun(2, "TRY", 70, 35));
    QCOMPARE(s.indirimEtiketi(), QStringLiteral("İndirim \n  Yap"));
    // The whole-list toggle converts each campaign price into the selected EUR: 80 USD gives
    // 80×32.5/35 and 35 TRY gives 35/35 = 1. The lines' `kampanyaDevam` stays false, unlike with
    // `kampanyaUygula`.
    SepetMesaji m = s.tumListeIndirim();
    QCOMPARE(m.metin, QStringLiteral("Tüm Ürünlere Kampanyalı Fiyat Uygulandı"));
    QCOMPARE(m.saniye, 1);
    QCOMPARE(s.indirimEtiketi(), QStringLiteral("İndirim \n  İptal"));
    QCOMPARE(s.satirlar().at(0).satisFiyat, 80 * (32.5 / 35));
    QCOMPARE(s.satirlar().at(1).satisFiyat, 35.0 / 35);
    QVERIFY(!s.satirlar().at(0).kampanyaDevam);
    m = s.tumListeIndirim();
    QCOMPARE(m.metin, QStringLiteral("Tüm Ürünlere Normal Fiyat Uygulandı"));
    QCOMPARE(s.indirimEtiketi(), QStringLiteral("İndirim \n  Yap"));
    // The second toggle restores the normal prices in EUR and the "Yap" label.
    QCOMPARE(s.satirlar().at(0).satisFiyat, 100 * (32.5 / 35));
    QCOMPARE(s.satirlar().at(1).satisFiyat, 70.0 / 35);
}

void SatisSepetiTest::toggleOnEmptyCartAlerts()
{
    SatisSepeti s = sepetKurlu();
    // On an empty cart the toggle only warns; the label and the 0.00 total stay.
    const SepetMesaji m = s.tumListeIndirim();
    QCOMPARE(m.tur, SepetMesaji::Tur::Uyari);
    QCOMPARE(m.metin, QStringLiteral("Lütfen önce ürün ekleyin!"));
    QCOMPARE(s.indirimEtiketi(), QStringLiteral("İndirim \n  Yap"));
    QCOMPARE(s.toplamMetni(), QStringLiteral("Toplam Tutar: 0.00 TRY"));
}

void SatisSepetiTest::totalsAndVat_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<qint64>("kdv");
    QTest::addColumn<double>("vatInside");
    QTest::addColumn<double>("vatOnTop");
    // The cart counts VAT as included, 118 − 118×100/118 = 18. The movement input adds it on top,
    // 118 × 18/100 = 21.24. A rate of 0 gives 0 both ways.
    QTest::newRow("118 at 18") << 118.0 << qint64(18) << 18.0 << 118 * 18 / 100.0;
    QTest::newRow("at 0") << 118.0 << qint64(0) << 0.0 << 0.0;
}

void SatisSepetiTest::totalsAndVat()
{
    QFETCH(double, price);
    QFETCH(qint64, kdv);
    QFETCH(double, vatInside);
    QFETCH(double, vatOnTop);
    SatisSepeti s = sepetKurlu();
    s.urunEkle(urun(1, "TRY", price, 0, 10, kdv));
    QCOMPARE(s._calculateAmount(), price);
    // Compared within a tolerance because the included-VAT arithmetic need not give exactly 18.
    QVERIFY(qAbs(s._calculateTotalKdvAmount() - vatInside) < 1e-9);
    QCOMPARE(satis::hareketGirdisi(s.satirlar().at(0), "TRY", 7).kdvTutar, vatOnTop);
    QCOMPARE(hucre(s, 0, "kdv_oran"), kdv == 18 ? QStringLiteral("18,00") : QStringLiteral("0,00"));
}

void SatisSepetiTest::stockCheckSortsLines_data()
{
    QTest::addColumn<double>("stock");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<QString>("insufficient");
    QTest::addColumn<QString>("low");
    // From these rows: a quantity above stock is insufficient and prints the stock; a remainder of
    // 4 or 2.5 is low and prints the remainder, while 5 is not low.
    QTest::newRow("10 sell 3") << 10.0 << 3.0 << "" << "";
    QTest::newRow("8 sell 3: 5 is not low") << 8.0 << 3.0 << "" << "";
    QTest::newRow("8 sell 4: low") << 8.0 << 4.0 << "" << "Ürün 1-Miktar : 4.0";
    QTest::newRow("2 sell 3: insufficient") << 2.0 << 3.0 << "Ürün 1-Miktar :2.0" << "";
    QTest::newRow("fraction") << 3.0 << 0.5 << "" << "Ürün 1-Miktar : 2.5";
}

void SatisSepetiTest::stockCheckSortsLines()
{
    QFETCH(double, stock);
    QFETCH(double, quantity);
    QFETCH(QString, insufficient);
    QFETCH(QString, low);
    SatisSepeti s = sepetKurlu();
    s.urunEkle(urun(1, "TRY", 10, 0, stock));
    // An accepted quantity returns no message.
    QVERIFY(!s.miktarAyarla(0, QString::number(quantity)).has_value());
    const auto k = satis::stokKontrol(s.satirlar());
    QCOMPARE(k.yetersiz.isEmpty() ? QString() : satis::yetersizSatiri(k.yetersiz.at(0)), insufficient);
    QCOMPARE(k.dusuk.isEmpty() ? QString() : satis::dusukSatiri(k.dusuk.at(0)), low);
}

void SatisSepetiTest::saleValuesOfAUsdLineSoldInEur()
{
    SatisSepeti s = sepetKurlu();
    s.dovizSec("EUR");
    s.urunEkle(urun(1, "USD", 100, 90, 10));
    s.miktarArttir(0);
    // The product update keeps the USD prices as text and the stock after the sale, 10 − 2 = 8.0.
    const auto g = satis::urunGuncelleGirdisi(s.satirlar().at(0));
    QCOMPARE(g.doviz, QStringLiteral("USD"));
    QCOMPARE(g.satisText, QStringLiteral("100.0"));
    QCOMPARE(g.kampanyaliFiyatText, QStringLiteral("90.0"));
    QCOMPARE(g.miktarText, QStringLiteral("8.0"));
    // The movement is recorded in the selected EUR at 100 × 32.5/35 per unit for quantity 2, with
    // user id 7 passed through.
    const auto h = satis::hareketGirdisi(s.satirlar().at(0), s.secilenDoviz(), 7);
    QCOMPARE(h.doviz, QStringLiteral("EUR"));
    QCOMPARE(h.satis, 100 * (32.5 / 35));
    QCOMPARE(h.tutar, 2 * (100 * (32.5 / 35)));
    QCOMPARE(h.miktar, 2.0);
    QCOMPARE(h.kullaniciId, 7);
}

QTEST_MAIN(SatisSepetiTest)
#include "test_satis_sepeti.moc"
