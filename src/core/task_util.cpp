/*
 * Starts a coroutine task without waiting for it, wrapping it so that any exception it throws is
 * logged as "Hata: …" instead of being lost.
 */
#include "task_util.h"
#include "log.h"

#include <exception>

namespace vura {
namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        log::line(QStringLiteral("Hata: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log::line(QStringLiteral("Hata: beklenmeyen hata"));
    }
}

} // namespace

void spawn(QCoro::Task<void>&& task)
{
    (void)guarded(std::move(task));
}

} // namespace vura
