#pragma once
#include <QString>
#include <optional>
#include <utility>
#include <variant>

namespace vura {

// A failed operation: the fixed text the caller shows or logs. A failure that is a server
// reply also carries its HTTP status, and the wait the server asked for (Retry-After, in
// seconds) when it named one.
struct Failure {
    Failure() = default;
    explicit Failure(QString text, int status = 0, std::optional<qint64> wait = std::nullopt)
        : message(std::move(text)), httpStatus(status), retryAfter(wait)
    {
    }

    QString message;
    int httpStatus = 0;                 // 0: no HTTP reply (transport or reading failure)
    std::optional<qint64> retryAfter;   // seconds; only with a status that asks to wait
};

struct Unit {};

// The outcome of an asynchronous operation. Failures travel as values rather than
// exceptions: QCoro 0.8 loses exceptions in detached coroutines and never returns
// from waitFor() on a throwing task, so nothing here throws across co_await.
template <class T>
class [[nodiscard]] Result {
public:
    // A result that has not been produced yet (QCoro::waitFor needs to make one).
    Result() : m_v(std::in_place_index<1>, Failure{QStringLiteral("not completed")}) {}
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    Result(Failure f) : m_v(std::in_place_index<1>, std::move(f)) {}

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(m_v); }
    const T& value() const& { return std::get<0>(m_v); }
    T&& value() && { return std::get<0>(std::move(m_v)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    const QString& error() const { return std::get<1>(m_v).message; }
    Failure failure() const { return std::get<1>(m_v); }

private:
    std::variant<T, Failure> m_v;
};

using Status = Result<Unit>;

// Result of an operation that may also give "no result" (for example a refused lookup).
template <class T>
using MaybeResult = Result<std::optional<T>>;

} // namespace vura
