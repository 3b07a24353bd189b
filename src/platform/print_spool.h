#pragma once
// The printing system (CUPS, through libcups) spoken to directly, one exchange at a time,
// each bounded by a time limit: a print server that takes a connection and never answers
// costs a call its limit, never more. Every call here blocks its caller; the interface
// thread never calls them (printing.h runs them on a thread of their own).
//
// Which print server: libcups's own choice ($CUPS_SERVER, then client.conf, then the local
// one). Turkish texts in the failures are for the cashier; nothing here is logged.
#include "result.h"

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace print_spool {

// A job's place after the printing system was asked about it.
enum class JobState {
    Waiting,  // held, pending or printing: not on paper yet
    Printed,  // the printing system reports it completed
    Failed,   // stopped, cancelled or aborted; or its printer is stopped, offline or out of paper
};
struct JobStatus {
    JobState state = JobState::Waiting;
    QString detail;  // the printing system's reason words, for the log
};

// Names of the queues the print server knows, and its default (empty when none).
vura::Result<QStringList> printers(int timeoutMs);
vura::Result<QString> defaultPrinter(int timeoutMs);

// The printer is there and takes jobs: "Yazıcı bulunamadı: <name>" when the server has no
// such queue, kNotAnswering when the server does not answer or the queue is stopped.
vura::Status ready(const QString& printer, int timeoutMs);

// The paper the queue prints on by default, in points (width x length); invalid when the
// queue does not say.
vura::Result<QSizeF> paper(const QString& printer, int timeoutMs);

// Hands a PDF to the queue as one job; gives the job's number. `media` is an IPP media
// keyword for the job ("Custom.80x120mm"), empty for the queue's own.
vura::Result<int> submit(const QString& printer, const QByteArray& pdf, const QString& title, const QString& media,
                         int timeoutMs);

// Where a job stands now; a server that does not answer is a failure (not a state).
vura::Result<JobStatus> status(const QString& printer, int job, int timeoutMs);

// Cancels a job that has not printed; a job already finished is no failure.
vura::Status cancel(const QString& printer, int job, int timeoutMs);

// The failure text for a print server that does not answer, or a printer that is stopped,
// offline or out of paper; callers add what could not be printed.
inline const QString kNotAnswering = QStringLiteral("Yazıcı yanıt vermiyor");

} // namespace print_spool
