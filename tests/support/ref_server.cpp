/*
 * Launches the reference server binary as a child process on a fresh data folder with a random
 * demo password, learns its port from the merged output, waits until a TLS handshake verified
 * against the folder's CA succeeds, and then points this process's client at it through
 * environment variables. stop() is the one shutdown path: the destructor, restart(),
 * expireSessions() and every failed start use it, and it resumes a paused process first.
 * expireSessions() changes the server's SQLite file only while the process is down. registerUser()
 * calls the client API synchronously through awaitTask, so the client must be pointed at this
 * server first.
 */
#include "ref_server.h"

#include "api.h"
#include "await.h"
#include "format.h"
#include "http_overrides.h"
#include "settings.h"

#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QThread>
#include <sodium.h>
#include <csignal>
#include <sys/types.h>

namespace {

QString randomText(int length)
{
    static const char letters[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    QString out;
    // sizeof counts the closing NUL, hence the -1; randombytes_uniform gives an unbiased index
    // below that bound.
    for (int i = 0; i < length; ++i) out += QLatin1Char(letters[randombytes_uniform(sizeof letters - 1)]);
    return out;
}

} // namespace

RefServer::RefServer()
{
    // randomText and registerUser draw from libsodium, so it must be initialised first.
    if (sodium_init() < 0) qFatal("libsodium init failed");
    m_demoPassword = randomText(16);
}

RefServer::~RefServer() { stop(); }

QString RefServer::serverBinary()
{
    // The environment variable takes precedence over the compiled-in path; an empty result makes
    // start() fail.
    if (qEnvironmentVariableIsSet("VURA_SERVER_BIN")) return qEnvironmentVariable("VURA_SERVER_BIN");
#ifdef VURA_SERVER_BIN
    return QStringLiteral(VURA_SERVER_BIN);
#else
    return {};
#endif
}

QString RefServer::caFile() const { return m_dataDir.filePath(QStringLiteral("ca.crt")); }

bool RefServer::isRunning() const { return m_process && m_process->state() == QProcess::Running; }

QString RefServer::output() const
{
    // Reading drains the process buffer, so the text is collected in the mutable m_output, which
    // stop() also fills before it drops the process.
    if (m_process) m_output += m_process->readAll();
    return QString::fromUtf8(m_output);
}

bool RefServer::start(QString* error)
{
    // Adds what the server printed so far and stops the process, so a failed start leaves no
    // server running.
    auto fail = [&](const QString& why) {
        if (error) *error = why + QStringLiteral("\n") + output();
        stop();
        return false;
    };
    const QString bin = serverBinary();
    if (bin.isEmpty() || !QFileInfo(bin).isExecutable()) return fail(QStringLiteral("no server binary: ") + bin);

    // The server picks a free port itself (port 0) and announces it: nothing can take the
    // port between choosing and binding it.
    m_output.clear();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VURA_SETTINGS"), m_dataDir.filePath(QStringLiteral("none.ini")));
    env.insert(QStringLiteral("VURA_DEMO_USER"), m_demoUser);
    env.insert(QStringLiteral("VURA_DEMO_PASSWORD"), m_demoPassword);
    m_process->setProcessEnvironment(env);
    QStringList args{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--data-dir"),
                     m_dataDir.path()};
    // Extra arguments come after the defaults, and a caller's own --code-exempt replaces the
    // default one.
    args += m_extraArgs;
    // Tests register many shops from this computer: the code limit per address stays out.
    if (!m_extraArgs.contains(QStringLiteral("--code-exempt")))
        args << QStringLiteral("--code-exempt") << QStringLiteral("127.0.0.0/8,::1");
    if (m_plainApi) args << QStringLiteral("--plain-api");
    m_process->start(bin, args);
    if (!m_process->waitForStarted(10000)) return fail(QStringLiteral("server did not start"));

    static const QRegularExpression announced(QStringLiteral("listening on https://[^\\s:]+:(\\d+)"));
    // A single 60 s deadline covers both the wait for the port and the wait for the handshake.
    QDeadlineTimer deadline(60000);
    m_port = 0;
    // Polls every 200 ms and matches against all output collected so far, so an announcement split
    // across reads is still found.
    while (!m_port && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        m_process->waitForReadyRead(200);
        const auto m = announced.match(output());
        if (m.hasMatch()) m_port = m.captured(1).toInt();
    }
    if (!m_port)
        return fail(m_process->state() == QProcess::Running ? QStringLiteral("server announced no port in time")
                                                             : QStringLiteral("server exited at start"));

    // Ready when it completes a TLS handshake that verifies against its own CA.
    bool ready = false;
    // A fresh socket for each attempt; each try allows 5 s for the handshake, with a 50 ms pause
    // between failures.
    while (!ready && !deadline.hasExpired() && m_process->state() == QProcess::Running) {
        QSslSocket socket;
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        conf.setCaCertificates(QSslCertificate::fromPath(caFile()));
        socket.setSslConfiguration(conf);
        socket.connectToHostEncrypted(QStringLiteral("localhost"), quint16(m_port));
        ready = socket.waitForEncrypted(5000);
        if (!ready) QThread::msleep(50);
    }
    if (!ready) return fail(QStringLiteral("server not ready in time"));

    // Uses "localhost", the same host name the handshake above was verified under.
    m_baseUrl = QStringLiteral("https://localhost:%1").arg(m_port);
    pointClientHere();
    return true;
}

void RefServer::pointClientHere()
{
    qputenv("VURA_BASE_URL", m_baseUrl.toUtf8());
    qputenv("VURA_EXTRA_CA_FILE", caFile().toUtf8());
    qputenv("VURA_DEMO_USER", m_demoUser.toUtf8());
    qputenv("VURA_DEMO_PASSWORD", m_demoPassword.toUtf8());
    vura::InstallSettings::reload();
    MyHttpOverrides::install();
}

bool RefServer::restart(QString* error)
{
    stop();
    return start(error);
}

bool RefServer::expireSessions(QString* error)
{
    // Sessions live in the database; the server keeps recently checked ones in memory, so
    // it is stopped while their last use is moved far into the past.
    stop();
    // SQL connection names are global to the process, so the address of this object keeps the name
    // apart from other fixtures.
    const QString name = QStringLiteral("refserver-%1").arg(quintptr(this));
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_dataDir.filePath(QStringLiteral("vura-duvud.sqlite")));
        if (!db.open()) {
            problem = db.lastError().text();
        } else {
            QSqlQuery q(db);
            // No WHERE clause: every session row gets the same value.
            if (!q.exec(QStringLiteral("UPDATE oturumlar SET son_kullanim = 0"))) problem = q.lastError().text();
        }
        // The connection is closed and its handle goes out of scope before removeDatabase, which
        // needs no copy left in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (!problem.isEmpty()) {
        if (error) *error = QStringLiteral("sessions not expired: ") + problem;
        return false;
    }
    // If the update failed, the server stays stopped.
    return start(error);
}

void RefServer::pause()
{
    // m_paused keeps the process from being stopped twice and lets resume() know whether a SIGCONT
    // is owed.
    if (!isRunning() || m_paused) return;
    ::kill(pid_t(m_process->processId()), SIGSTOP);
    m_paused = true;
}

void RefServer::resume()
{
    if (!m_paused) return;
    // The flag is cleared even when the process has already gone, so a later pause() starts from a
    // clean state.
    m_paused = false;
    if (isRunning()) ::kill(pid_t(m_process->processId()), SIGCONT);
}

void RefServer::stop()
{
    if (!m_process) return;
    resume();  // a stopped process would not see the request to end
    if (m_process->state() == QProcess::Running) {
        // SIGTERM first; SIGKILL only when the process has not ended within 5 s.
        m_process->terminate();
        if (!m_process->waitForFinished(5000)) {
            m_process->kill();
            m_process->waitForFinished(5000);
        }
    }
    m_output += m_process->readAll();
    m_process.reset();
}

bool RefServer::registerUser(const QString& user, const QString& password, const QString& mail,
                             const QString& adSoyad)
{
    QString code;
    // Six digits, each 0 to 9, for example "048213".
    for (int i = 0; i < 6; ++i) code += QChar(u'0' + int(randombytes_uniform(10)));
    // The same code is stored through KodEkle and then confirmed through MailDogrula; every layer
    // of each result is checked, and an empty layer or a statusCode other than 200 gives false.
    auto stored = awaitTask(vura::api::kodEkle(mail, code));
    if (!stored || !*stored) return false;
    auto verified = awaitTask(vura::api::mailDogrula(mail, code));
    if (!verified || !*verified || !(*verified)->has_value() || (***verified).value("statusCode", 0) != 200)
        return false;
    Kullanicilar k;
    k.tarih = vura::fmt::isoNow();
    k.adSoyad = adSoyad;
    k.kullaniciAdi = user;
    k.sifre = password;
    k.mail = mail;
    auto saved = awaitTask(vura::api::kullaniciKaydet(k));
    // True only when the save call finished and returned status 200.
    return saved && *saved && **saved == 200;
}
