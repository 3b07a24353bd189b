/*
 * Tests the checkout payment rules in kasa: how line amounts become a payable total in kuruş,
 * which payment records odemeHatasi rejects and by which field name, how the cashier's "Alınan"
 * text is judged against the amount due, that payments built by odemeKur pass that same check, and
 * that an Odeme survives a JSON round trip. Each rule is table-driven: a _data slot adds rows and
 * the matching slot fetches one row per run.
 */
#include "kasa/odeme_kurallari.h"

#include <QTest>

using kasa::OdemeTuru;

// Lets OdemeTuru serve as a QTest column type and a QFETCH target.
Q_DECLARE_METATYPE(kasa::OdemeTuru)

namespace {

// Builds an Odeme from the given kind and amounts with a fixed non-blank till id and TRY as the
// default currency, so only the field a row changes can be at fault.
kasa::Odeme odeme(OdemeTuru tur, double nakit, double kart, double alinan, double paraUstu,
                  const QString& doviz = QStringLiteral("TRY"))
{
    kasa::Odeme o;
    o.tur = tur;
    o.nakit = nakit;
    o.kart = kart;
    o.alinan = alinan;
    o.paraUstu = paraUstu;
    o.doviz = doviz;
    o.kasa = QStringLiteral("a3f1c2d4-kasa");
    return o;
}

} // namespace

class OdemeTest : public QObject {
    Q_OBJECT
private slots:
    void payableTotal_data();
    void payableTotal();
    void check_data();
    void check();
    void cashHandedOver_data();
    void cashHandedOver();
    void builtPaymentsPassTheCheck_data();
    void builtPaymentsPassTheCheck();
    void jsonRoundTrip();
};

// The total is the lines' sum rounded once, half away from zero: 3 x 3,375 is 10,13, not
// the 10,14 of rounding each line.
void OdemeTest::payableTotal_data()
{
    // Line amounts in lira as doubles, and the expected payable total in whole kuruş.
    QTest::addColumn<QList<double>>("lines");
    QTest::addColumn<qint64>("kurus");
    QTest::newRow("empty") << QList<double>{} << qint64(0);
    QTest::newRow("exact") << QList<double>{42.5} << qint64(4250);
    QTest::newRow("3 x 3,375 on the boundary") << QList<double>{3.375, 3.375, 3.375} << qint64(1013);
    // Expects 101 although the stored double lies just below 1,005, where rounding the binary
    // value at the kuruş would give 100.
    QTest::newRow("1,005 typed, below half in binary") << QList<double>{1.005} << qint64(101);
    // In double, 0,1 + 0,2 sums to slightly over 0,3; it must still come out as 30.
    QTest::newRow("0,1 + 0,2") << QList<double>{0.1, 0.2} << qint64(30);
    QTest::newRow("below half") << QList<double>{2.004} << qint64(200);
    // Half away from zero on a negative line: -2,345 gives -235, not -234.
    QTest::newRow("negative half away from zero") << QList<double>{-2.345} << qint64(-235);
    QTest::newRow("weighed line") << QList<double>{0.735 * 129.9} << qint64(9548);  // 95,4765
    // 1234567,895 is rounded up at the half to 123456790 kuruş, even at this magnitude.
    QTest::newRow("large") << QList<double>{1234567.895} << qint64(123456790);
}

// odenecekKurus returns an optional; every row here expects a value, including 0 for no lines.
void OdemeTest::payableTotal()
{
    QFETCH(QList<double>, lines);
    QFETCH(qint64, kurus);
    const auto got = kasa::odenecekKurus(lines);
    QVERIFY(got.has_value());
    QCOMPARE(*got, kurus);
}

void OdemeTest::check_data()
{
    QTest::addColumn<kasa::Odeme>("o");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<QString>("fault");  // empty: accepted
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Short aliases for the four OdemeTuru values used in the rows.
    const auto N = OdemeTuru::Nakit, K = OdemeTuru::Kart, P = OdemeTuru::Parcali, B = OdemeTuru::Belirtilmedi;
    QTest::newRow("cash exact") << odeme(N, 42.5, 0, 42.5, 0) << qint64(4250) << QString();
    // 50 handed on 42,50 needs exactly 7,50 change; the next rows show that a short alinan, 7,40
    // change, or a missing alinan is rejected.
    QTest::newRow("cash over") << odeme(N, 42.5, 0, 50, 7.5) << qint64(4250) << QString();
    QTest::newRow("cash under") << odeme(N, 42.5, 0, 40, 0) << qint64(4250) << QStringLiteral("alinan");
    QTest::newRow("cash wrong change") << odeme(N, 42.5, 0, 50, 7.4) << qint64(4250) << QStringLiteral("paraUstu");
    QTest::newRow("cash without alinan") << odeme(N, 42.5, 0, 0, 0) << qint64(4250) << QStringLiteral("alinan");
    QTest::newRow("cash not the total") << odeme(N, 42.4, 0, 42.4, 0) << qint64(4250) << QStringLiteral("toplam");
    // A cash payment may hold no card amount, and a card payment no cash, alinan or change.
    QTest::newRow("cash with a card part") << odeme(N, 40, 2.5, 40, 0) << qint64(4250) << QStringLiteral("kart");
    QTest::newRow("cash on the boundary") << odeme(N, 10.13, 0, 20, 9.87) << qint64(1013) << QString();
    // 10,12 paid on 1013 due fails on toplam although 20 - 10,12 = 9,88 agrees with the change.
    QTest::newRow("cash one kurus short of the boundary") << odeme(N, 10.12, 0, 20, 9.88) << qint64(1013)
                                                          << QStringLiteral("toplam");
    QTest::newRow("card") << odeme(K, 0, 42.5, 0, 0) << qint64(4250) << QString();
    QTest::newRow("card with change") << odeme(K, 0, 42.5, 0, 1) << qint64(4250) << QStringLiteral("paraUstu");
    QTest::newRow("card with alinan") << odeme(K, 0, 42.5, 50, 0) << qint64(4250) << QStringLiteral("alinan");
    QTest::newRow("card with a cash part") << odeme(K, 2.5, 40, 2.5, 0) << qint64(4250) << QStringLiteral("nakit");
    QTest::newRow("split") << odeme(P, 20, 22.5, 20, 0) << qint64(4250) << QString();
    // In a split, nakit + kart must equal the total to the kuruş; change is taken on the cash
    // part, so 50 handed on 20 cash gives 30.
    QTest::newRow("split with change") << odeme(P, 20, 22.5, 50, 30) << qint64(4250) << QString();
    QTest::newRow("split under") << odeme(P, 20, 22, 20, 0) << qint64(4250) << QStringLiteral("toplam");
    QTest::newRow("split over") << odeme(P, 20, 23, 20, 0) << qint64(4250) << QStringLiteral("toplam");
    QTest::newRow("split all card") << odeme(P, 0, 42.5, 0, 0) << qint64(4250) << QString();
    // An unrecorded payment is accepted only with all amounts zero: cash is reported on tur,
    // alinan on alinan.
    QTest::newRow("unrecorded") << odeme(B, 0, 0, 0, 0) << qint64(4250) << QString();
    QTest::newRow("unrecorded with cash") << odeme(B, 42.5, 0, 42.5, 0) << qint64(4250) << QStringLiteral("tur");
    QTest::newRow("unrecorded with alinan") << odeme(B, 0, 0, 5, 0) << qint64(4250) << QStringLiteral("alinan");
    // Negative, non-finite or out-of-range amounts are reported on their own field; where nakit
    // and alinan both hold the bad value, nakit is named.
    QTest::newRow("negative card") << odeme(P, 50, -7.5, 50, 0) << qint64(4250) << QStringLiteral("kart");
    QTest::newRow("infinite cash") << odeme(N, inf, 0, inf, 0) << qint64(4250) << QStringLiteral("nakit");
    QTest::newRow("NaN change") << odeme(N, 42.5, 0, 42.5, nan) << qint64(4250) << QStringLiteral("paraUstu");
    QTest::newRow("beyond range") << odeme(N, 2e13, 0, 2e13, 0) << qint64(4250) << QStringLiteral("nakit");
    // USD, EUR and GBP pass under the same rules; the GBP split has 5 + 7,99 = 12,99 and 10 handed
    // on the 5 of cash, giving 5 change.
    QTest::newRow("USD") << odeme(N, 12.99, 0, 20, 7.01, QStringLiteral("USD")) << qint64(1299) << QString();
    QTest::newRow("EUR") << odeme(K, 0, 12.99, 0, 0, QStringLiteral("EUR")) << qint64(1299) << QString();
    QTest::newRow("GBP") << odeme(P, 5, 7.99, 10, 5, QStringLiteral("GBP")) << qint64(1299) << QString();
    // A lower-case or empty code is rejected on doviz.
    QTest::newRow("lower-case currency") << odeme(N, 12.99, 0, 12.99, 0, QStringLiteral("try")) << qint64(1299)
                                         << QStringLiteral("doviz");
    QTest::newRow("no currency") << odeme(N, 12.99, 0, 12.99, 0, QString()) << qint64(1299) << QStringLiteral("doviz");
    auto noTill = odeme(K, 0, 12.99, 0, 0);
    // A till id of only spaces counts as missing.
    noTill.kasa = QStringLiteral("  ");
    QTest::newRow("no till") << noTill << qint64(1299) << QStringLiteral("kasa");
    auto longTill = odeme(K, 0, 12.99, 0, 0);
    // 65 characters is rejected as too long.
    longTill.kasa = QString(65, QLatin1Char('k'));
    QTest::newRow("till id too long") << longTill << qint64(1299) << QStringLiteral("kasa");
}

void OdemeTest::check()
{
    QFETCH(kasa::Odeme, o);
    QFETCH(qint64, total);
    QFETCH(QString, fault);
    // A null optional, meaning accepted, is compared as an empty string, matching the empty fault
    // column.
    QCOMPARE(kasa::odemeHatasi(o, total).value_or(QString()), fault);
}

// What the cashier types into "Alınan" against 42,50 due.
void OdemeTest::cashHandedOver_data()
{
    // typed is the text; accepted means it covers the amount due; number means it parsed as a
    // non-negative amount; change is handed minus due in kuruş, negative when short.
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("number");
    QTest::addColumn<qint64>("change");
    // Empty or blank text means exactly the amount due: accepted with change 0.
    QTest::newRow("empty is exact") << QString() << true << true << qint64(0);
    QTest::newRow("spaces are exact") << QStringLiteral("  ") << true << true << qint64(0);
    QTest::newRow("exact, comma") << QStringLiteral("42,50") << true << true << qint64(0);
    QTest::newRow("over, point") << QStringLiteral("50.00") << true << true << qint64(750);
    QTest::newRow("over, whole") << QStringLiteral("100") << true << true << qint64(5750);
    // With a comma decimal, the point in 1.000,00 is read as a thousands separator: 100000 - 4250
    // = 95750.
    QTest::newRow("grouped") << QStringLiteral("1.000,00") << true << true << qint64(95750);
    QTest::newRow("under by a kurus") << QStringLiteral("42,49") << false << true << qint64(-1);
    QTest::newRow("under") << QStringLiteral("20") << false << true << qint64(-2250);
    // Text that does not parse, or a negative amount, is not a number and gives change 0.
    QTest::newRow("letters") << QStringLiteral("elli") << false << false << qint64(0);
    QTest::newRow("negative") << QStringLiteral("-50") << false << false << qint64(0);
}

void OdemeTest::cashHandedOver()
{
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    QFETCH(bool, number);
    QFETCH(qint64, change);
    // 4250 kuruş is the 42,50 due.
    const kasa::AlinanDurumu d = kasa::alinanDegerlendir(typed, 4250);
    QCOMPARE(d.kabul, accepted);
    QCOMPARE(d.sayi, number);
    QCOMPARE(d.paraUstuKurus, change);
}

// What the checkout builds from the cashier's choice is what the server accepts.
void OdemeTest::builtPaymentsPassTheCheck_data()
{
    // Kind, total in kuruş, cash part in kuruş, amount handed in kuruş, and the change odemeKur
    // must set, in lira.
    QTest::addColumn<OdemeTuru>("tur");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("cash");
    QTest::addColumn<qint64>("handed");
    QTest::addColumn<double>("change");
    QTest::newRow("unrecorded") << OdemeTuru::Belirtilmedi << qint64(1013) << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("cash exact") << OdemeTuru::Nakit << qint64(1013) << qint64(0) << qint64(1013) << 0.0;
    // 2000 handed on 1013 gives 9,87 change.
    QTest::newRow("cash over") << OdemeTuru::Nakit << qint64(1013) << qint64(0) << qint64(2000) << 9.87;
    QTest::newRow("card") << OdemeTuru::Kart << qint64(1013) << qint64(0) << qint64(0) << 0.0;
    QTest::newRow("split") << OdemeTuru::Parcali << qint64(1013) << qint64(500) << qint64(500) << 0.0;
    // 500 of the 1013 in cash with 1000 handed gives 5,00 change on the cash part; the card covers
    // the other 513.
    QTest::newRow("split, change on the cash part") << OdemeTuru::Parcali << qint64(1013) << qint64(500)
                                                    << qint64(1000) << 5.0;
    QTest::newRow("split, no cash") << OdemeTuru::Parcali << qint64(1013) << qint64(0) << qint64(0) << 0.0;
}

void OdemeTest::builtPaymentsPassTheCheck()
{
    QFETCH(OdemeTuru, tur);
    QFETCH(qint64, total);
    QFETCH(qint64, cash);
    QFETCH(qint64, handed);
    QFETCH(double, change);
    const kasa::Odeme o = kasa::odemeKur(tur, total, cash, handed, QStringLiteral("TRY"), QStringLiteral("k1"));
    // The payment odemeKur built must produce no fault from odemeHatasi.
    QCOMPARE(kasa::odemeHatasi(o, total), std::nullopt);
    QCOMPARE(o.paraUstu, change);
}

void OdemeTest::jsonRoundTrip()
{
    // A split in EUR with change, so every amount and the currency differ from any default.
    const kasa::Odeme o = odeme(OdemeTuru::Parcali, 20, 22.5, 50, 30, QStringLiteral("EUR"));
    const kasa::Odeme back = kasa::Odeme::fromJson(o.toJson());
    QCOMPARE(back.tur, o.tur);
    QCOMPARE(back.nakit, o.nakit);
    QCOMPARE(back.kart, o.kart);
    QCOMPARE(back.alinan, o.alinan);
    QCOMPARE(back.paraUstu, o.paraUstu);
    QCOMPARE(back.doviz, o.doviz);
    QCOMPARE(back.kasa, o.kasa);
    // The kind is written as the text PARCALI.
    QCOMPARE(QString::fromStdString(o.toJson()["tur"].get<std::string>()), QStringLiteral("PARCALI"));
    // An unknown kind and a missing amount are read errors, not a silent default.
    vura::Json bad = o.toJson();
    bad["tur"] = "CEK";
    // Fails unless fromJson throws ReadError; returning a value with some default kind would fail
    // the test.
    QVERIFY_THROWS_EXCEPTION(vura::ReadError, kasa::Odeme::fromJson(bad));
    // A fresh copy, so each case holds only one fault.
    bad = o.toJson();
    bad.erase("kart");
    QVERIFY_THROWS_EXCEPTION(vura::ReadError, kasa::Odeme::fromJson(bad));
}

// No application object: these tests use no widgets or event loop.
QTEST_APPLESS_MAIN(OdemeTest)
#include "test_odeme.moc"
