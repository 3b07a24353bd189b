#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

// The verification e-mail, sent over SMTP with TLS from the first byte (port 465 by
// default), the server certificate checked, authenticated with the installation's SMTP
// account. Never falls back to an unencrypted connection.
namespace vura::mail {

struct SendReport {
    bool sent = false;
    QString report;          // the mail client's send report when sent
    QStringList problems;    // "code: text" lines when refused
};

// Sends the code to address and logs the outcome ("Message sent: ..." or
// "Message not sent." followed by "Problem: ..." lines). Never logs the code.
// The transfer runs on a worker thread of its own (the SMTP client blocks).
QCoro::Task<SendReport> sendEmail(QString address, QString code);

// Worker threads of sends still under way.
int pendingSends();
// Lets the sends under way finish for up to `grace`, then cancels the rest and waits for
// their threads to end (a cancelled transfer stops within about a second). The program
// calls it once its window has closed, so no worker outlives the window; a send cut off
// here is reported as not sent.
void finishPendingSends(std::chrono::milliseconds grace);

} // namespace vura::mail
