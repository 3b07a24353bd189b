/*
 * Runs a private CUPS daemon for tests, with its configuration, spool, logs and job output all
 * inside one temporary folder, and lets a test read back what was printed. start() must be called
 * before anything else: it writes a PPD for each queue, a pass-through filter and the three config
 * files, opens a listening socket that never answers, launches cupsd and waits until the daemon
 * lists its queues. The other methods then query that daemon over its local socket, either by
 * running the CUPS command-line tools or through libcups. The destructor closes the silent socket
 * and stops the daemon.
 */
#include "cups_peer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cups/cups.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <sys/prctl.h>

namespace {

// Returns false only when the file cannot be opened for writing; any existing content is truncated
// first.
bool writeFile(const QString& path, const QString& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    f.write(text.toUtf8());
    return true;
}

// A queue without filters never writes its file device, and the daemon package brings no
// filters: each queue gets a PPD whose one filter hands the PDF on unchanged. Like a roll
// printer's driver, it takes any paper length; its default paper is the queue's own.
const char* kPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "FIS.PPD"
*Manufacturer: "Vura"
*Product: "(Fis)"
*ModelName: "Fis"
*ShortNickName: "Fis"
*NickName: "Fis"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: False
*DefaultColorSpace: Gray
*FileSystem: False
*Throughput: "1"
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 passthru"
*OpenUI *PageSize: PickOne
*DefaultPageSize: %1
*PageSize %1/%1: "<</PageSize[%2 %3]>>setpagedevice"
*CloseUI: *PageSize
*DefaultImageableArea: %1
*ImageableArea %1: "0 0 %2 %3"
*DefaultPaperDimension: %1
*PaperDimension %1: "%2 %3"
*VariablePaperSize: True
*MaxMediaWidth: "1000"
*MaxMediaHeight: "5000"
*HWMargins: 0 0 0 0
*ParamCustomPageSize Width: 1 points 36 1000
*ParamCustomPageSize Height: 2 points 36 5000
*ParamCustomPageSize WidthOffset: 3 points 0 0
*ParamCustomPageSize HeightOffset: 4 points 0 0
*ParamCustomPageSize Orientation: 5 int 0 0
*CustomPageSize True: "pop pop pop <</PageSize[5 -2 roll]/ImagingBBox null>>setpagedevice"
)PPD";

// Fills in the PPD template: %1 is the paper name, and %2 and %3 are its width and height in
// points. For example, ("Roll80", 227, 842) declares a default Roll80 paper of 227 by 842 points
// with a zero-margin imageable area.
QString ppd(const char* paper, int width, int height)
{
    return QString::fromLatin1(kPpd).arg(QString::fromLatin1(paper)).arg(width).arg(height);
}

// Builds one printers.conf entry named after the queue. A stopped queue still accepts jobs but
// holds them, and ErrorPolicy stop-printer stops the queue when its backend fails.
QString queue(const QString& name, const QString& device, bool stopped)
{
    return QStringLiteral("<Printer %1>\nInfo %1\nDeviceURI %2\nState %3\nStateMessage\nAccepting Yes\n"
                          "Type 4\nShared No\nJobSheets none none\nQuotaPeriod 0\nPageLimit 0\nKLimit 0\n"
                          "OpPolicy default\nErrorPolicy stop-printer\n</Printer>\n")
        .arg(name, device, stopped ? QStringLiteral("Stopped") : QStringLiteral("Idle"));
}

} // namespace

// Asks the daemon to exit with SIGTERM and kills it only if it has not finished within 5 seconds.
CupsPeer::~CupsPeer()
{
    if (m_silent >= 0) ::close(m_silent);
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(5000);
        }
    }
}

QString CupsPeer::socketPath() const
{
    return m_dir.filePath(QStringLiteral("cups.sock"));
}

QString CupsPeer::outputFile(const QString& queue) const
{
    return m_dir.filePath(QStringLiteral("out/%1.pdf").arg(queue));
}

QString CupsPeer::silentAddress() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_silentPort);
}

// On failure, writes a reason to *error and returns false, so error must not be null. On success,
// it also sets CUPS_SERVER for this process.
bool CupsPeer::start(QString* error)
{
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString d = m_dir.path();
    QDir root(d);
    // These folders must exist before cupsd starts, because the config files written below point
    // ServerRoot, RequestRoot, TempDir and the other paths into them.
    for (const char* sub : {"etc", "etc/ppd", "spool", "spool/tmp", "cache", "state", "log", "out", "lib", "lib/filter"}) root.mkpath(QString::fromLatin1(sub));
    // Jobs are written by the daemon's unprivileged user when it runs as root.
    QFile::setPermissions(d, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                 QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    // In Qt's permission flags, 0x7777 grants read, write and execute to owner, user, group and
    // other, so the daemon's own user can write here.
    QFile::setPermissions(d + QStringLiteral("/out"), QFileDevice::Permissions(0x7777));
    QFile::setPermissions(d + QStringLiteral("/spool/tmp"), QFileDevice::Permissions(0x7777));

    // The daemon's programs, with our pass-through filter beside its own backends.
    for (const char* sub : {"backend", "daemon", "notifier", "monitor", "cgi-bin"})
        QFile::link(QStringLiteral("/usr/lib/cups/") + QString::fromLatin1(sub), d + QStringLiteral("/lib/") + QString::fromLatin1(sub));
    // CUPS passes the job file as the sixth argument. When that argument is absent, the script
    // copies stdin instead, so the PDF reaches the backend unchanged.
    const QString passthru = d + QStringLiteral("/lib/filter/passthru");
    // The fis and kapali queues share this roll paper, olu and a4 use A4, and a5 uses A5.
    const QString roll = ppd("Roll80", 227, 842);
    if (!writeFile(passthru, QStringLiteral("#!/bin/sh\nexec cat \"${6:-/dev/stdin}\"\n")) ||
        !writeFile(d + QStringLiteral("/etc/ppd/fis.ppd"), roll) || !writeFile(d + QStringLiteral("/etc/ppd/kapali.ppd"), roll) ||
        !writeFile(d + QStringLiteral("/etc/ppd/olu.ppd"), ppd("A4", 595, 842)) || !writeFile(d + QStringLiteral("/etc/ppd/a4.ppd"), ppd("A4", 595, 842)) ||
        !writeFile(d + QStringLiteral("/etc/ppd/a5.ppd"), ppd("A5", 420, 595))) {
        *error = QStringLiteral("cannot write the CUPS filter");
        return false;
    }
    const auto rx = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                    QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(passthru, rx);
    // The filter and the folders above it must be readable and executable by the daemon's user, or
    // the filter cannot be run.
    QFile::setPermissions(d + QStringLiteral("/lib"), rx);
    QFile::setPermissions(d + QStringLiteral("/lib/filter"), rx);

    const QString conf = QStringLiteral(
        "Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
        "<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
        "<Policy default>\n<Limit All>\nOrder deny,allow\n</Limit>\n</Policy>\n").arg(socketPath());
    const QString files = QStringLiteral(
        "FileDevice Yes\nServerRoot %1/etc\nRequestRoot %1/spool\nTempDir %1/spool/tmp\nCacheDir %1/cache\n"
        "StateDir %1/state\nServerBin %1/lib\nDataDir /usr/share/cups\nAccessLog %1/log/access_log\n"
        "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\nSandboxing Relaxed\n").arg(d);
    // Takes connections into its backlog and never reads them: nothing ever answers there.
    m_silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding to port 0 on loopback lets the kernel pick a free port. getsockname then reads that
    // port back into addr.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (m_silent < 0 || ::bind(m_silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(m_silent, 64) != 0 ||
        ::getsockname(m_silent, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        *error = QStringLiteral("cannot open the silent socket");
        return false;
    }
    m_silentPort = ntohs(addr.sin_port);
    // The fis, a4 and a5 queues print into files, and kapali is written as stopped. The olu queue
    // sends IPP to the silent socket, so its jobs connect but never get an answer.
    const QString printers = queue(QStringLiteral("fis"), QStringLiteral("file://") + outputFile(), false) +
                             queue(QStringLiteral("kapali"), QStringLiteral("file://") + outputFile(QStringLiteral("kapali")), true) +
                             queue(QStringLiteral("a4"), QStringLiteral("file://") + outputFile(QStringLiteral("a4")), false) +
                             queue(QStringLiteral("a5"), QStringLiteral("file://") + outputFile(QStringLiteral("a5")), false) +
                             queue(QStringLiteral("olu"), QStringLiteral("ipp://%1/ipp/print").arg(silentAddress()), false);
    if (!writeFile(d + QStringLiteral("/etc/cupsd.conf"), conf) || !writeFile(d + QStringLiteral("/etc/cups-files.conf"), files) ||
        !writeFile(d + QStringLiteral("/etc/printers.conf"), printers)) {
        *error = QStringLiteral("cannot write the CUPS configuration");
        return false;
    }
    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // A test that aborts (a failed assertion of Qt) takes its daemon with it.
    m_cupsd.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // The -f flag keeps cupsd in the foreground, so it stays this QProcess's child and can be
    // terminated. The -c and -s flags point it at the generated files.
    m_cupsd.start(QStringLiteral("/usr/sbin/cupsd"),
                  {QStringLiteral("-f"), QStringLiteral("-c"), d + QStringLiteral("/etc/cupsd.conf"), QStringLiteral("-s"),
                   d + QStringLiteral("/etc/cups-files.conf")});
    if (!m_cupsd.waitForStarted(10000)) {
        *error = QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        return false;
    }
    // Ready once it answers on its socket with the queues configured.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        // If the daemon has exited, waiting longer cannot help, so the loop falls through to
        // collect its output and error log.
        if (m_cupsd.state() == QProcess::NotRunning) break;
        if (QFileInfo::exists(socketPath())) {
            QProcess lpstat;
            lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-h"), socketPath(), QStringLiteral("-p")});
            lpstat.waitForFinished(10000);
            // Success is judged by whether the fis queue appears in lpstat's list of printers.
            // Once it does, CUPS_SERVER points later client calls in this process at the private
            // socket.
            if (lpstat.exitCode() == 0 && lpstat.readAllStandardOutput().contains("fis")) {
                qputenv("CUPS_SERVER", socketPath().toLocal8Bit());
                return true;
            }
        }
        QThread::msleep(50);
    }
    QFile log(d + QStringLiteral("/log/error_log"));
    log.open(QIODevice::ReadOnly);
    *error = QStringLiteral("cupsd not ready: ") + QString::fromLocal8Bit(m_cupsd.readAll()) + QString::fromLocal8Bit(log.readAll());
    return false;
}

// Waits for the output file to end with the PDF trailer "%%EOF" and for pdftotext to extract some
// non-blank text from it. If that never happens before the deadline, it returns an empty string.
QString CupsPeer::waitForPrintedText(int timeoutMs, const QString& queue) const
{
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QFile f(outputFile(queue));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains("%%EOF")) {
            QProcess p;
            p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), outputFile(queue), QStringLiteral("-")});
            p.waitForFinished(20000);
            const QString text = QString::fromUtf8(p.readAllStandardOutput());
            if (p.exitCode() == 0 && !text.trimmed().isEmpty()) return text;
        }
        // Waiting with qWait rather than sleeping lets the event loop run, so the code under test
        // can keep submitting and following the job.
        QTest::qWait(50);  // the events run: printing is handed over and followed from them
    }
    return {};
}

// lpstat -o prints one line per job, so the line count over all jobs, finished or not, is the job
// count. Empty output counts as 0.
int CupsPeer::jobCount() const
{
    QProcess lpstat;
    lpstat.start(QStringLiteral("lpstat"), {QStringLiteral("-h"), socketPath(), QStringLiteral("-W"), QStringLiteral("all"),
                                            QStringLiteral("-o")});
    lpstat.waitForFinished(10000);
    const QString out = QString::fromUtf8(lpstat.readAllStandardOutput()).trimmed();
    return out.isEmpty() ? 0 : int(out.split(QLatin1Char('\n')).size());
}

// Returns the states of every job on the queue, ordered by job id so the oldest job comes first.
// If the connection cannot be made, it returns an empty list.
QList<int> CupsPeer::jobStates(const QString& queue) const
{
    QList<int> out;
    http_t* http = httpConnect2(socketPath().toLocal8Bit().constData(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                                10000, nullptr);
    if (!http) return out;
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(http, &jobs, queue.toUtf8().constData(), 0, CUPS_WHICHJOBS_ALL);
    QList<std::pair<int, int>> byId;
    for (int i = 0; i < n; ++i) byId.append({jobs[i].id, int(jobs[i].state)});
    cupsFreeJobs(n, jobs);
    httpClose(http);
    std::sort(byId.begin(), byId.end());
    // The values are libcups ipp_jstate_t values, such as IPP_JSTATE_PENDING and
    // IPP_JSTATE_COMPLETED.
    for (const auto& [id, state] : byId) out << state;
    return out;
}

// Points an existing queue at a new device URI through lpadmin. It returns true only if lpadmin
// finishes within 10 seconds and exits with 0.
bool CupsPeer::setDevice(const QString& queue, const QString& uri) const
{
    QProcess lpadmin;
    lpadmin.start(QStringLiteral("lpadmin"), {QStringLiteral("-h"), socketPath(), QStringLiteral("-p"), queue, QStringLiteral("-v"), uri});
    return lpadmin.waitForFinished(10000) && lpadmin.exitCode() == 0;
}
