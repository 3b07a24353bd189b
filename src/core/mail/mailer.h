#pragma once
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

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
QCoro::Task<SendReport> sendEmail(QString address, QString code);

} // namespace vura::mail
