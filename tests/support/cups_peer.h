#pragma once
// A private CUPS daemon for printing tests: its own configuration, spool, state and
// socket in a temporary folder, and raw queues whose device is a file: "fis" (80 mm roll,
// ready), "kapali" (stopped), "a4" and "a5" (sheets of that paper); and "olu", whose
// printer never answers (its device is a listening socket that never replies). Points
// libcups of this process at its socket ($CUPS_SERVER), so call start() before anything
// asks for printers.
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class CupsPeer {
public:
    ~CupsPeer();
    bool start(QString* error);
    // The file a queue ("fis" unless named) writes its jobs into.
    QString outputFile(const QString& queue = QStringLiteral("fis")) const;
    // Waits (bounded, polling the file, running the events meanwhile) until a job's PDF is
    // complete and gives its text as pdftotext reads it ("-layout"); empty when none came.
    QString waitForPrintedText(int timeoutMs = 30000, const QString& queue = QStringLiteral("fis")) const;
    QString socketPath() const;
    // Jobs the daemon has taken, done or not (a submitted job is counted at once).
    int jobCount() const;
    // The IPP states (3 pending ... 9 completed) of every job a queue has had, oldest first.
    QList<int> jobStates(const QString& queue) const;
    // Points a queue at another device ("file://..."); its waiting jobs go there next.
    bool setDevice(const QString& queue, const QString& uri) const;
    // "127.0.0.1:<port>" of a socket that takes connections and never answers: a print
    // server (or printer) that hangs.
    QString silentAddress() const;

private:
    QTemporaryDir m_dir;
    QProcess m_cupsd;
    int m_silent = -1;
    int m_silentPort = 0;
};
