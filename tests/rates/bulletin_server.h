/*
 * Runs a TLS test server on a background thread. It answers GET /kurlar/today.xml with the status
 * and body last given to serve(). start() runs a CA-making bash script into a temporary directory,
 * loads the server certificate and key from there, binds a free loopback port, and waits until the
 * listener is running. host() and caFile() then tell the client where to connect and what to
 * trust. The handler and serve() share the status and body under a mutex, because requests are
 * handled on the server thread. bulletinXml builds a body with USD, AUD, EUR and GBP entries.
 */
#pragma once
// A real HTTPS peer serving /kurlar/today.xml with a certificate from a throw-away CA,
// for the rate reader and the exchange-rate screen tests. Header-only so both test
// folders can use it.
#include <httplib.h>

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <chrono>
#include <mutex>
#include <thread>

class BulletinServer {
public:
    BulletinServer() = default;
    // Copying is deleted because the listening thread captures this.
    BulletinServer(const BulletinServer&) = delete;
    BulletinServer& operator=(const BulletinServer&) = delete;
    // Stops and joins the listener, so the thread never outlives the members it uses.
    ~BulletinServer() { stop(); }

    // Makes the CA with the project's script, then listens on a free loopback port.
    bool start(const QString& caScript)
    {
        // Fails early if the temporary directory could not be made, since both the script output
        // and the server files live there.
        if (!m_dir.isValid()) return false;
        QProcess p;
        p.start(QStringLiteral("bash"), {caScript, m_dir.path()});
        // A script that runs past 60 seconds or exits nonzero leaves no usable certificate. The
        // process is killed and reaped before returning.
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            p.kill();
            p.waitForFinished(5000);
            return false;
        }
        // httplib takes file paths as C strings, so the paths are converted to the local 8-bit
        // encoding.
        m_server = std::make_unique<httplib::SSLServer>(serverCert().toLocal8Bit().constData(),
                                                        serverKey().toLocal8Bit().constData());
        if (!m_server->is_valid()) return false;
        m_server->Get("/kurlar/today.xml", [this](const httplib::Request&, httplib::Response& res) {
            // Reads status and body under the lock, since serve() may change them from the test
            // thread while a request is in flight.
            std::lock_guard lock(m_mutex);
            res.status = m_status;
            res.set_content(m_body.toStdString(), "application/xml");
        });
        // Binding before listening yields the chosen port at once, so host() is correct before the
        // thread starts. A result of zero or less means no port was bound.
        m_port = m_server->bind_to_any_port("127.0.0.1");
        if (m_port <= 0) return false;
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // Polls up to 500 times at 10 ms, about five seconds, for the listener to report running.
        for (int i = 0; i < 500 && !m_server->is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return m_server->is_running();
    }

    void stop()
    {
        // The guards let stop() run even when start() failed early. Stopping the server first lets
        // listen_after_bind return, so the join does not block.
        if (m_server) m_server->stop();
        if (m_thread.joinable()) m_thread.join();
    }

    void serve(int status, const QByteArray& body)
    {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_body = body;
    }

    QString host() const { return QStringLiteral("localhost:") + QString::number(m_port); }
    QString caFile() const { return m_dir.filePath(QStringLiteral("ca.crt")); }
    QString serverCert() const { return m_dir.filePath(QStringLiteral("server.crt")); }
    QString serverKey() const { return m_dir.filePath(QStringLiteral("server.key")); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<httplib::SSLServer> m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    // Status 200 and an empty body are returned until serve() is first called.
    int m_status = 200;
    QByteArray m_body;
    int m_port = 0;
};

// A bulletin in the central bank's layout with the given selling texts.
inline QByteArray bulletinXml(const QString& usd, const QString& eur, const QString& gbp)
{
    // Each entry repeats the code in Kod and CurrencyCode and the name in Isim and CurrencyName.
    // Only ForexSelling takes the caller's text.
    auto entry = [](const char* code, const char* name, const QString& selling) {
        return QStringLiteral("<Currency CrossOrder=\"0\" Kod=\"%1\" CurrencyCode=\"%1\"><Unit>1</Unit>"
                              "<Isim>%2</Isim><CurrencyName>%2</CurrencyName><ForexBuying>1.0</ForexBuying>"
                              "<ForexSelling>%3</ForexSelling><BanknoteBuying/><BanknoteSelling/>"
                              "<CrossRateUSD/><CrossRateOther/></Currency>")
            .arg(QLatin1String(code), QLatin1String(name), selling);
    };
    // A fixed AUD entry sits between USD and EUR, so the body also holds a code the tests never
    // ask for.
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<Tarih_Date Tarih=\"05.03.2024\" Date=\"03/05/2024\" Bulten_No=\"2024/45\">")
            + entry("USD", "US DOLLAR", usd) + entry("AUD", "AUSTRALIAN DOLLAR", QStringLiteral("20.1"))
            + entry("EUR", "EURO", eur) + entry("GBP", "POUND STERLING", gbp)
            + QStringLiteral("</Tarih_Date>"))
        .toUtf8();
}
