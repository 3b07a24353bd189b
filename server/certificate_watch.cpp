/*
 * Runs a background thread that rechecks the server's TLS certificate every `every_` seconds until
 * the object is destroyed. The constructor starts the thread, and the destructor sets `stop_`,
 * wakes it and joins it. For a certificate that is not ours, each check only warns. For ours, the
 * check first requires the certificate, key and CA files all to exist. It then lets
 * `tls::ensureLocalCertificates` renew them and hands a renewed pair to the running server.
 */
#include "certificate_watch.h"

#include "log.h"
#include "net_server.h"

#include <QFileInfo>

#include <chrono>
#include <exception>
#include <string>

namespace vura::server {

namespace {
void log(const QString& text) { vura::log::line(QStringLiteral("vura-server: ") + text); }
} // namespace

CertificateWatch::CertificateWatch(NetServer& server, const tls::Files& files, bool ours, qint64 every)
    : server_(server), files_(files), ours_(ours), every_(every), thread_([this] { loop(); })
{
}

CertificateWatch::~CertificateWatch()
{
    {
        // The check runs with this mutex held, so the destructor waits here until any check in
        // progress has finished.
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void CertificateWatch::loop()
{
    // The lock is held while `check()` runs and released only inside `wait_for`. A timeout with
    // `stop_` still false runs one more check, and a spurious wakeup is absorbed by the predicate.
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::seconds(every_), [this] { return stop_; })) check();
}

void CertificateWatch::check()
{
    if (!ours_) {
        tls::warnIfExpiring(files_.cert);
        return;
    }
    // Only a renewal here: a CA made afresh while serving would leave every till
    // distrusting the server, so missing files are said, not replaced.
    for (const QString& path : {files_.cert, files_.key, files_.ca}) {
        if (!QFileInfo::exists(path)) {
            log(QStringLiteral("warning: %1 is missing; the certificate is not renewed while serving").arg(path));
            return;
        }
    }
    try {
        bool renewed = false;
        tls::ensureLocalCertificates(QFileInfo(files_.ca).absolutePath(), &renewed);
        std::string error;
        // The server is reloaded only on a real renewal. If loading fails, the server keeps its
        // old pair and the failure is only logged.
        if (renewed
            && !server_.loadCertificate(files_.cert.toLocal8Bit().toStdString(), files_.key.toLocal8Bit().toStdString(),
                                        error))
            log(QStringLiteral("the renewed certificate could not be loaded, the old one stays in use: ")
                + QString::fromStdString(error));
    } catch (const std::exception& e) {
        log(QString::fromStdString(e.what()));
    }
}

} // namespace vura::server
