/*
 * Writes each log line to standard output under a process-wide mutex, then passes it to the sink
 * that setSink installed, if there is one.
 */
#include "log.h"
#include <QMutex>
#include <cstdio>

namespace vura::log {
namespace {
QMutex& mutex() { static QMutex m; return m; }
Sink& sink() { static Sink s; return s; }
}

void line(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    Sink copy;
    {
        QMutexLocker lock(&mutex());
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        copy = sink();
    }
    // The sink runs outside the lock on a copy, so a sink that logs again cannot deadlock.
    if (copy) copy(text);
}

void setSink(Sink s)
{
    QMutexLocker lock(&mutex());
    sink() = std::move(s);
}

} // namespace vura::log
