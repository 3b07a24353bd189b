#pragma once
// While the server runs, its certificate is looked at again every `every` seconds: our
// own (from the local CA in the data folder) is renewed when it ends within 30 days and
// handed to new handshakes, open connections keep theirs; one given with --cert is only
// warned about. Stops with the object.
#include "tls.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vura::server {

class NetServer;

class CertificateWatch {
public:
    CertificateWatch(NetServer& server, const tls::Files& files, bool ours, qint64 every);
    ~CertificateWatch();
    CertificateWatch(const CertificateWatch&) = delete;
    CertificateWatch& operator=(const CertificateWatch&) = delete;

private:
    void loop();
    void check();

    NetServer& server_;
    const tls::Files files_;
    const bool ours_;
    const qint64 every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;  // last: starts once everything above is set
};

} // namespace vura::server
