#pragma once
// QCoro::waitFor needs a default-constructible result, which vura::Result is not; this
// waits for any task through an optional.
#include <QCoro/QCoroTask>
#include <optional>
#include <utility>

namespace testutil {

template <class T>
QCoro::Task<void> storeInto(QCoro::Task<T> task, std::optional<T>* out)
{
    out->emplace(co_await std::move(task));
}

template <class T>
T waitResult(QCoro::Task<T>&& task)
{
    std::optional<T> out;
    QCoro::waitFor(storeInto(std::move(task), &out));
    return std::move(*out);
}

} // namespace testutil
