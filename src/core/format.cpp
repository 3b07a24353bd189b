/*
 * Turns time points, dates and doubles into the fixed texts the server and the screens use, and
 * reads numbers back from typed text. Both date-time forms go through one local-time helper that
 * differs only in the separator between date and time. doubleText picks fixed or exponent form by
 * magnitude. The two parsers trim the text, accept one leading plus, and reject any character left
 * over.
 */
#include "format.h"

#include <charconv>
#include <cmath>
#include <ctime>

namespace vura::fmt {
namespace {

QString dateTimeText(TimePoint t, char separator)
{
    using namespace std::chrono;
    const auto since = t.time_since_epoch();
    auto secs = duration_cast<seconds>(since);
    auto micros = duration_cast<microseconds>(since - secs).count();
    // A time before the epoch leaves a negative remainder: -0.25 s gives secs 0 and micros
    // -250000, which becomes secs -1 and micros 750000, so the printed fraction is never negative.
    if (micros < 0) { micros += 1000000; secs -= seconds(1); }
    const std::time_t tt = std::time_t(secs.count());
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02d.%03lld", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, separator, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long long>(micros / 1000));
    QString out = QString::fromLatin1(buf);
    // A value of 123456 µs prints .123 and then 456; a value of 123000 µs prints only .123.
    if (micros % 1000 != 0)
        out += QString::asprintf("%03lld", static_cast<long long>(micros % 1000));
    return out;
}

} // namespace

QString isoDateTime(TimePoint t) { return dateTimeText(t, 'T'); }
QString plainDateTime(TimePoint t) { return dateTimeText(t, ' '); }
QString isoNow() { return isoDateTime(std::chrono::system_clock::now()); }
QString plainNow() { return plainDateTime(std::chrono::system_clock::now()); }

QString dateOnly(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

QString doubleText(double v)
{
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[400];
    const double a = std::abs(v);
    // Zero takes the fixed branch, so it prints as 0.0 and not in exponent form.
    if (a == 0 || (a >= 1e-6 && a < 1e21)) {
        // Plain decimals in this range (10000000000000000.0, not 1e+16), as the server
        // and the screens expect; the shortest digits that read back to the same value.
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
        std::string s(buf, res.ptr);
        // Fixed to_chars writes 12.0 as "12", so ".0" is appended to keep one decimal.
        if (s.find('.') == std::string::npos) s += ".0";
        return QString::fromStdString(s);
    }
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, res.ptr);
    // 1e-07 -> 1e-7
    const auto e = s.find('e');
    // A sign always follows 'e', so this index is the first exponent digit. Leading zeros are
    // dropped but the last digit is kept: 1e-07 becomes 1e-7, and 1e+21 stays as it is.
    std::size_t digits = e + 2;
    while (digits + 1 < s.size() && s[digits] == '0') s.erase(digits, 1);
    return QString::fromStdString(s);
}

QString twoDecimals(double v) { return QString::number(v, 'f', 2); }

QString moneyTr(double v)
{
    QString fixed = QString::number(std::abs(v), 'f', 2);
    const qsizetype dot = fixed.indexOf(QLatin1Char('.'));
    QString whole = fixed.left(dot);
    const QString frac = fixed.mid(dot + 1);
    // Puts a dot every three digits, counting from the right: 1234567 becomes 1.234.567, and three
    // digits or fewer get no dot.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3) whole.insert(i, QLatin1Char('.'));
    // A negative value that rounds to 0.00, such as -0.004, prints without a minus sign.
    const bool negative = v < 0 && fixed != QStringLiteral("0.00");
    return (negative ? QStringLiteral("-") : QString()) + whole + QLatin1Char(',') + frac;
}

std::optional<double> parseDecimal(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) return std::nullopt;
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (*begin == '+') { // a leading plus is an ordinary way to write a number, "+-5" is not
        ++begin;
        if (begin == end || *begin == '+' || *begin == '-') return std::nullopt;
    }
    double v = 0;
    auto res = std::from_chars(begin, end, v);
    // from_chars must use up every character. An overflow sets the error code, and "inf" or "nan"
    // text fails the finiteness check.
    if (res.ec != std::errc() || res.ptr != end || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::optional<qint64> parseInt(const QString& text)
{
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) return std::nullopt;
    const char* begin = s.data();
    const char* end = s.data() + s.size();
    if (*begin == '+') {
        ++begin;
        if (begin == end || *begin == '+' || *begin == '-') return std::nullopt;
    }
    qint64 v = 0;
    auto res = std::from_chars(begin, end, v);
    // A value beyond the qint64 range sets the error code, so it is rejected and does not wrap.
    if (res.ec != std::errc() || res.ptr != end) return std::nullopt;
    return v;
}

} // namespace vura::fmt
