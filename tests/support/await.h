#pragma once
// Bounded waits for coroutine tasks: the event loop runs until the task ends or the time
// is up, so a test that waits on a task can fail but never hang.
#include <QCoro/QCoroTask>
#include <QTest>
#include <memory>
#include <optional>
#include <utility>

// True when the task ended in time. One that did not keeps running and frees itself when
// it ends (QCoro detaches a task whose handle is dropped).
inline bool awaitTask(QCoro::Task<void>&& task, int timeoutMs = 30000)
{
    QCoro::Task<void> running = std::move(task);
    return QTest::qWaitFor([&] { return running.isReady(); }, timeoutMs);
}

// The task's result, or nothing when it did not end in time. The result goes through
// shared state because a late task still writes it after this returns.
template <class T>
std::optional<T> awaitTask(QCoro::Task<T>&& task, int timeoutMs = 30000)
{
    auto out = std::make_shared<std::optional<T>>();
    auto store = [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> {
        o->emplace(co_await std::move(t));
    };
    if (!awaitTask(store(std::move(task), out), timeoutMs)) return std::nullopt;
    return std::move(*out);
}

// For a result a test cannot go on without: a task that does not end stops the run.
template <class T>
T awaitOrAbort(QCoro::Task<T>&& task, const char* what, int timeoutMs = 30000)
{
    auto r = awaitTask(std::move(task), timeoutMs);
    if (!r) qFatal("%s did not finish in %d ms", what, timeoutMs);
    return std::move(*r);
}
