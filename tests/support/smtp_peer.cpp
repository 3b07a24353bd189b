/*
 * Runs the Python SMTP peer as a child process and reads back what it saved. start() launches it
 * with the certificate, key, credentials and refused senders, then waits up to 30 s for a "READY
 * <port>" line on stdout. messages(), message() and htmlTo() read the msg-N.json files in the
 * output folder straight from disk, without talking to the process. The destructor closes stdin
 * and waits, and kills the process after 5 s.
 */
#include "smtp_peer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <algorithm>

SmtpPeer::~SmtpPeer()
{
    if (m_proc.state() == QProcess::NotRunning) return;
    m_proc.closeWriteChannel();  // the peer stops when its stdin closes
    if (!m_proc.waitForFinished(5000)) {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
}

bool SmtpPeer::makeCa(const QString& dir)
{
    QProcess p;
    // The script path is compiled in; after 60 s, or on a nonzero exit, the function returns false
    // and any process still running is killed.
    p.start(QStringLiteral("bash"), {QStringLiteral(VURA_TEST_CA_SCRIPT), dir});
    if (p.waitForFinished(60000) && p.exitCode() == 0) return true;
    p.kill();
    p.waitForFinished(5000);
    return false;
}

bool SmtpPeer::start(const QString& caDir, const QString& outDir, const QString& user, const QString& password,
                     const QStringList& refusedSenders, QString* error)
{
    m_outDir = outDir;
    QDir().mkpath(outDir);
    // VURA_PYTHON replaces the default interpreter path.
    const QString python = qEnvironmentVariable("VURA_PYTHON", QStringLiteral("/usr/bin/python3"));
    QStringList args{QStringLiteral(VURA_SMTP_PEER), QStringLiteral("--cert"), caDir + "/server.crt",
                     QStringLiteral("--key"), caDir + "/server.key", QStringLiteral("--outdir"), outDir,
                     QStringLiteral("--user"), user, QStringLiteral("--password"), password};
    for (const QString& s : refusedSenders) args << QStringLiteral("--refuse-sender") << s;
    // Separate channels keep stdout for the announcement alone; stderr is read only for the error
    // text.
    m_proc.setProcessChannelMode(QProcess::SeparateChannels);
    m_proc.start(python, args);
    QByteArray out;
    static const QRegularExpression ready(QStringLiteral("READY (\\d+)"));
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() && m_proc.state() != QProcess::NotRunning) {
        m_proc.waitForReadyRead(200);
        out += m_proc.readAllStandardOutput();
        // Matched against all stdout gathered so far, so a line split across reads still matches.
        const auto m = ready.match(QString::fromUtf8(out));
        if (m.hasMatch()) {
            m_port = m.captured(1).toInt();
            return true;
        }
    }
    // The process is not stopped here; the destructor ends it.
    if (error) *error = QStringLiteral("SMTP peer not ready: ") + QString::fromUtf8(out + m_proc.readAllStandardError());
    return false;
}

QStringList SmtpPeer::messages() const
{
    QStringList files = QDir(m_outDir).entryList({QStringLiteral("msg-*.json")}, QDir::Files);
    // A numeric sort puts "msg-10.json" after "msg-9.json", which text order would reverse:
    // section('-', 1) gives "10.json", and section('.', 0, 0) of that gives "10".
    std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
        return a.section('-', 1).section('.', 0, 0).toInt() < b.section('-', 1).section('.', 0, 0).toInt();
    });
    return files;
}

QJsonObject SmtpPeer::message(const QString& name) const
{
    QFile f(m_outDir + '/' + name);
    // A missing or unreadable file gives an empty object, and so does text that is not a JSON
    // object.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

QStringList SmtpPeer::htmlTo(const QString& address) const
{
    QStringList out;
    for (const QString& f : messages()) {
        const QJsonObject o = message(f);
        // Substring match on the "to" field, so an address also matches any longer address that
        // contains it.
        if (o.value(QStringLiteral("to")).toString().contains(address)) out << o.value(QStringLiteral("html")).toString();
    }
    return out;
}
