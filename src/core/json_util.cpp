/*
 * Encodes JSON to bytes and to log text, and provides record readers that check each member's type
 * and throw ReadError naming the key. Before dumping, encoding walks the whole value, so a NaN or
 * an infinity fails with WriteError. Log text replaces invalid UTF-8 instead of throwing. Every
 * reader goes through member, which rejects a non-object and a missing key.
 */
#include "json_util.h"
#include "format.h"

#include <cmath>
#include <limits>

namespace vura {
namespace {

void checkFinite(const Json& v)
{
    if (v.is_number_float()) {
        if (!std::isfinite(v.get<double>())) throw WriteError("non-finite number");
    } else if (v.is_structured()) {
        // Recurses into arrays and objects, so a non-finite number nested at any depth is found.
        for (const auto& child : v) checkFinite(child);
    }
}

[[noreturn]] void fail(const char* key, const char* what)
{
    throw ReadError(std::string(key) + ": " + what);
}

} // namespace

QByteArray encodeJson(const Json& value)
{
    checkFinite(value);
    // Strict handling throws on invalid UTF-8 inside strings; with ensure_ascii off, non-ASCII
    // letters are written unescaped.
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::strict);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString jsonText(const Json& value)
{
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace jsonread {

const Json& member(const Json& obj, const char* key)
{
    if (!obj.is_object()) throw ReadError("not an object");
    auto it = obj.find(key);
    if (it == obj.end()) fail(key, "missing");
    return *it;
}

qint64 integer(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    if (v.is_number_unsigned()) {
        // An unsigned value above the qint64 maximum, such as 9223372036854775808, is refused so
        // it cannot wrap to a negative number.
        if (v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())) fail(key, "out of range");
        return qint64(v.get<std::uint64_t>());
    }
    if (!v.is_number_integer()) fail(key, "not an integer");
    return v.get<std::int64_t>();
}

QString text(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    if (!v.is_string()) fail(key, "not a string");
    return QString::fromStdString(v.get<std::string>());
}

QString textOrEmpty(const Json& obj, const char* key)
{
    if (!obj.is_object()) throw ReadError("not an object");
    auto it = obj.find(key);
    // Unlike text, a missing key or a null value gives an empty string.
    if (it == obj.end() || it->is_null()) return {};
    if (!it->is_string()) fail(key, "not a string");
    return QString::fromStdString(it->get<std::string>());
}

double number(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    if (!v.is_number()) fail(key, "not a number");
    return v.get<double>();
}

double decimalFromText(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    if (v.is_number()) return v.get<double>();
    if (v.is_string()) {
        if (auto d = fmt::parseDecimal(QString::fromStdString(v.get<std::string>()))) return *d;
    }
    fail(key, "not a decimal number");
}

qint64 integerFromText(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    // Integers go through integer so the unsigned range check applies; a float such as 3.0 is not
    // a JSON integer and falls through to the failure.
    if (v.is_number_integer()) return integer(obj, key);
    if (v.is_string()) {
        if (auto i = fmt::parseInt(QString::fromStdString(v.get<std::string>()))) return *i;
    }
    fail(key, "not an integer");
}

qint64 truncatedNumber(const Json& obj, const char* key)
{
    const Json& v = member(obj, key);
    if (v.is_number_integer()) return integer(obj, key);
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // 9.2e18 lies just below the qint64 limit, so the cast cannot overflow. Truncation goes
        // toward zero: 2.9 becomes 2 and -2.9 becomes -2.
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18) fail(key, "out of range");
        return qint64(std::trunc(d));
    }
    fail(key, "not a number");
}

} // namespace jsonread
} // namespace vura
