#pragma once
#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace vura {

// ordered_json keeps the key order in which we write and in which the server wrote.
using Json = nlohmann::ordered_json;

// A JSON value that breaks a record's reading rules. Thrown only by synchronous
// readers; the API layer turns it into a failed Result.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A value that cannot be written (a non-finite double).
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// UTF-8 JSON text, non-ASCII letters unescaped. Throws WriteError on a non-finite double
// anywhere in the value, so such a request fails before it is sent.
QByteArray encodeJson(const Json& value);

// The reader's default text form of a decoded value (used in log lines).
QString jsonText(const Json& value);

inline std::string toStd(const QString& s) { return s.toStdString(); }
inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }

namespace jsonread {
// Strict readers used by the records: each throws ReadError naming the key.
const Json& member(const Json& obj, const char* key);
qint64 integer(const Json& obj, const char* key);                 // JSON integer
QString text(const Json& obj, const char* key);                   // JSON string, required
QString textOrEmpty(const Json& obj, const char* key);            // missing/null -> ""
double number(const Json& obj, const char* key);                  // JSON number
double decimalFromText(const Json& obj, const char* key);         // number or numeric string
qint64 integerFromText(const Json& obj, const char* key);         // integer or integer string
qint64 truncatedNumber(const Json& obj, const char* key);         // any number, toward zero
} // namespace jsonread

} // namespace vura
