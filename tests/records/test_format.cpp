// Text forms of dates and numbers.
#include "format.h"

#include <QtTest>
#include <ctime>

using namespace vura::fmt;

class TstFormat : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dateTimes_data();
    void dateTimes();
    void doubleText_data();
    void doubleText();
    void twoDecimalsAndMoney_data();
    void twoDecimalsAndMoney();
    void parseDecimal_data();
    void parseDecimal();
    void parseInt_data();
    void parseInt();
};

void TstFormat::initTestCase()
{
    // The forms use local time; pin it.
    qputenv("TZ", "UTC");
    // tzset makes the C library reread TZ, so the UTC setting applies to later local-time
    // conversions.
    tzset();
}

void TstFormat::dateTimes_data()
{
    QTest::addColumn<qint64>("micros");  // since the epoch
    QTest::addColumn<QString>("iso");
    QTest::addColumn<QString>("plain");

    const qint64 base = 1709647629LL * 1000000;  // 2024-03-05 14:07:09 UTC
    // Fractions print six digits when the microseconds are not a whole number of milliseconds,
    // otherwise three digits: 123000 µs gives .123, 0 gives .000, and 7 µs gives .000007.
    QTest::newRow("microseconds") << base + 123456 << "2024-03-05T14:07:09.123456" << "2024-03-05 14:07:09.123456";
    QTest::newRow("whole milliseconds") << base + 123000 << "2024-03-05T14:07:09.123" << "2024-03-05 14:07:09.123";
    QTest::newRow("whole second") << base << "2024-03-05T14:07:09.000" << "2024-03-05 14:07:09.000";
    QTest::newRow("micro only") << base + 7 << "2024-03-05T14:07:09.000007" << "2024-03-05 14:07:09.000007";
    // -1 µs lies before the epoch and borrows a whole second, giving .999999 of the previous
    // second rather than a negative fraction.
    QTest::newRow("before 1970") << qint64(-1) << "1969-12-31T23:59:59.999999" << "1969-12-31 23:59:59.999999";
}

void TstFormat::dateTimes()
{
    QFETCH(qint64, micros);
    QFETCH(QString, iso);
    QFETCH(QString, plain);
    // Converts the microseconds into TimePoint's own duration. duration_cast truncates if that
    // duration is coarser.
    const TimePoint t{std::chrono::duration_cast<TimePoint::duration>(std::chrono::microseconds(micros))};
    QCOMPARE(isoDateTime(t), iso);
    QCOMPARE(plainDateTime(t), plain);
}

void TstFormat::doubleText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Whole values keep a trailing .0, and fractions use the shortest text that reads back to the
    // same double, as with 0.1 + 0.2.
    QTest::newRow("whole") << 12.0 << "12.0";
    QTest::newRow("three") << 3.0 << "3.0";
    QTest::newRow("half") << 2.5 << "2.5";
    QTest::newRow("tenth") << 0.1 << "0.1";
    QTest::newRow("sum") << 0.1 + 0.2 << "0.30000000000000004";
    QTest::newRow("negative") << -3.0 << "-3.0";
    QTest::newRow("zero") << 0.0 << "0.0";
    // Large values switch to exponent form somewhere between 1e16 and 1e21, small ones between
    // 1e-6 and 1e-7. The exponent has no leading zeros.
    QTest::newRow("large") << 1e16 << "10000000000000000.0";
    QTest::newRow("huge") << 1e21 << "1e+21";
    QTest::newRow("tiny") << 1e-7 << "1e-7";
    QTest::newRow("micro") << 0.000001 << "0.000001";
}

void TstFormat::doubleText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(vura::fmt::doubleText(value), text);
}

void TstFormat::twoDecimalsAndMoney_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("two");
    QTest::addColumn<QString>("money");
    // twoDecimals uses a point and no grouping. moneyTr uses a decimal comma and points between
    // thousands groups: 1234567.891 rounds to 1.234.567,89.
    QTest::newRow("thousands") << 1234.5 << "1234.50" << "1.234,50";
    QTest::newRow("millions") << 1234567.891 << "1234567.89" << "1.234.567,89";
    QTest::newRow("negative") << -1234.5 << "-1234.50" << "-1.234,50";
    QTest::newRow("small") << 7.0 << "7.00" << "7,00";
    QTest::newRow("hundreds") << 999.0 << "999.00" << "999,00";
    QTest::newRow("rounds up") << 2.346 << "2.35" << "2,35";
    // Rounding can carry into a new group: 999.999 becomes 1000.00 and gains a separator in
    // 1.000,00.
    QTest::newRow("rounds to thousand") << 999.999 << "1000.00" << "1.000,00";
    // -0.001 rounds to zero. twoDecimals keeps the minus sign, while moneyTr drops it.
    QTest::newRow("negative rounding to zero") << -0.001 << "-0.00" << "0,00";
}

void TstFormat::twoDecimalsAndMoney()
{
    QFETCH(double, value);
    QFETCH(QString, two);
    QFETCH(QString, money);
    QCOMPARE(twoDecimals(value), two);
    QCOMPARE(moneyTr(value), money);
}

void TstFormat::parseDecimal_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("value");
    // parseDecimal accepts surrounding blanks, one sign and an exponent, but only a point as the
    // decimal mark.
    QTest::newRow("whole") << "7" << true << 7.0;
    QTest::newRow("point") << "7.5" << true << 7.5;
    QTest::newRow("blanks") << " 7 " << true << 7.0;
    QTest::newRow("negative") << "-2.25" << true << -2.25;
    QTest::newRow("plus") << "+3" << true << 3.0;
    QTest::newRow("exponent") << "1e3" << true << 1000.0;
    QTest::newRow("comma") << "7,5" << false << 0.0;
    QTest::newRow("empty") << "" << false << 0.0;
    QTest::newRow("blank") << "  " << false << 0.0;
    QTest::newRow("letters") << "abc" << false << 0.0;
    QTest::newRow("two signs") << "+-5" << false << 0.0;
    QTest::newRow("trailing text") << "5kg" << false << 0.0;
    // Non-finite results are rejected, whether written as nan or inf or reached by overflow as
    // with 1e400.
    QTest::newRow("nan") << "nan" << false << 0.0;
    QTest::newRow("infinity") << "inf" << false << 0.0;
    QTest::newRow("overflow") << "1e400" << false << 0.0;
}

void TstFormat::parseDecimal()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(double, value);
    const auto d = vura::fmt::parseDecimal(text);
    QCOMPARE(d.has_value(), ok);
    // The value is checked only for accepted text, so the 0.0 in rejected rows is ignored.
    if (ok) QCOMPARE(*d, value);
}

void TstFormat::parseInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "18" << true << qint64(18);
    QTest::newRow("blanks") << " 18 " << true << qint64(18);
    QTest::newRow("negative") << "-4" << true << qint64(-4);
    // parseInt refuses any decimal point, even in 18.0, whose value is whole.
    QTest::newRow("decimal") << "18.0" << false << qint64(0);
    QTest::newRow("two signs") << "+-4" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
}

void TstFormat::parseInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    const auto i = vura::fmt::parseInt(text);
    QCOMPARE(i.has_value(), ok);
    if (ok) QCOMPARE(*i, value);
}

QTEST_GUILESS_MAIN(TstFormat)
#include "test_format.moc"
