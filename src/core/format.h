#pragma once
#include <QDate>
#include <QString>
#include <chrono>
#include <optional>

namespace vura::fmt {

// Date-time texts of local time without zone; microseconds kept, their last three
// digits left out when zero: 2024-03-05T14:07:09.123456 / 2024-03-05 14:07:09.123
using TimePoint = std::chrono::system_clock::time_point;
QString isoDateTime(TimePoint t);
QString plainDateTime(TimePoint t);
QString isoNow();
QString plainNow();
// 2024-03-05
QString dateOnly(const QDate& d);

// Default text form of a double: shortest text that reads back to the same value,
// whole values keep one decimal (12.0, 2.5); plain digits from 1e-6 up to 1e21
// (10000000000000000.0), exponent form outside (1e-7, 1e+21).
QString doubleText(double v);
// Two decimals, point, no grouping: 1234.50
QString twoDecimals(double v);
// Turkish money form: 1.234,50
QString moneyTr(double v);

// Decimal number with a point as separator; surrounding white space ignored.
// Non-finite values and anything else are rejected.
std::optional<double> parseDecimal(const QString& text);
// Decimal integer, optional sign; surrounding white space ignored.
std::optional<qint64> parseInt(const QString& text);

} // namespace vura::fmt
