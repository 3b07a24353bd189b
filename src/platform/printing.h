#pragma once
// Printing without holding the interface: every exchange with the print server runs on a
// thread of its own (print_spool.h, each bounded in time), and the caller awaits the
// outcome. A job counts as printed only when the printing system reports it completed; one
// still waiting after `waitMs` is given back unprinted with its number, so that a second
// try can first cancel it and nothing prints twice when the printer answers late.
#include "print_spool.h"
#include "result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace printing {

// How long a job may wait for its printer before the cashier is told it did not print.
inline constexpr int kWaitMs = 5000;

struct Outcome {
    bool printed = false;
    QString error;   // when not printed: print_spool's text ("Yazıcı yanıt vermiyor", "Yazıcı bulunamadı: x")
    QString printer;
    int job = 0;     // a job left in the queue unprinted (cancel it before another try); 0: none
};

// Checks the printer, hands it the PDF and follows the job until it is printed, fails, or
// `waitMs` has passed.
QCoro::Task<Outcome> print(QString printer, QByteArray pdf, QString title, QString media = {}, int waitMs = kWaitMs);

// Cancels a job left waiting by print(); a failure means it may still print.
QCoro::Task<vura::Status> cancel(QString printer, int job);

// The queue's default paper in points (print_spool::paper), and the queues the server knows.
QCoro::Task<vura::Result<QSizeF>> paper(QString printer);
QCoro::Task<vura::Result<QStringList>> printers();

} // namespace printing
