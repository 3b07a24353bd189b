#include "printing.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDeadlineTimer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>

namespace printing {

namespace {

// Apart from the shared pool: a print server that does not answer must not hold up the
// catalogue or a login behind it for the length of its time limit.
QThreadPool& pool()
{
    static QThreadPool* p = [] {
        auto* tp = new QThreadPool;
        tp->setMaxThreadCount(4);
        return tp;
    }();
    return *p;
}

// One exchange is given at most this long, and never beyond the job's own deadline.
constexpr int kExchangeMs = 3000;

int limit(const QDeadlineTimer& deadline)
{
    return int(std::clamp<qint64>(deadline.remainingTime(), 200, kExchangeMs));
}

} // namespace

QCoro::Task<Outcome> print(QString printer, QByteArray pdf, QString title, QString media, int waitMs)
{
    Outcome out;
    out.printer = printer;
    const QDeadlineTimer deadline(waitMs);
    const auto hazir = [printer, ms = limit(deadline)] { return print_spool::ready(printer, ms); };
    const vura::Status ready = co_await QtConcurrent::run(&pool(), hazir);
    if (!ready.ok()) {
        out.error = ready.error();
        co_return out;
    }
    // The document itself may take longer to send than a question; the whole wait at most.
    const auto gonder = [printer, pdf, title, media, ms = int(qMax<qint64>(200, deadline.remainingTime()))] {
        return print_spool::submit(printer, pdf, title, media, ms);
    };
    const vura::Result<int> job = co_await QtConcurrent::run(&pool(), gonder);
    if (!job) {
        out.error = job.error();
        co_return out;
    }
    out.job = *job;
    for (;;) {
        const auto sor = [printer, id = *job, ms = limit(deadline)] { return print_spool::status(printer, id, ms); };
        const vura::Result<print_spool::JobStatus> st = co_await QtConcurrent::run(&pool(), sor);
        if (st && st->state == print_spool::JobState::Printed) {
            out.printed = true;
            out.job = 0;
            out.error.clear();
            co_return out;
        }
        if ((st && st->state == print_spool::JobState::Failed) || deadline.hasExpired()) {
            out.error = print_spool::kNotAnswering;
            co_return out;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(qMin<qint64>(250, qMax<qint64>(1, deadline.remainingTime()))));
    }
}

QCoro::Task<vura::Status> cancel(QString printer, int job)
{
    const auto iptal = [printer, job] { return print_spool::cancel(printer, job, kExchangeMs); };
    co_return co_await QtConcurrent::run(&pool(), iptal);
}

QCoro::Task<vura::Result<QSizeF>> paper(QString printer)
{
    const auto sor = [printer] { return print_spool::paper(printer, kExchangeMs); };
    co_return co_await QtConcurrent::run(&pool(), sor);
}

QCoro::Task<vura::Result<QStringList>> printers()
{
    const auto sor = [] { return print_spool::printers(kExchangeMs); };
    co_return co_await QtConcurrent::run(&pool(), sor);
}

} // namespace printing
