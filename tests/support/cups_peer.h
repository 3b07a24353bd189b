#pragma once
// A private CUPS daemon for printing tests: its own configuration, spool, state and
// socket in a temporary folder, and two raw queues whose device is a file: "fis" (ready)
// and "kapali" (stopped). Points libcups of this process at its socket ($CUPS_SERVER),
// so call start() before anything asks for printers.
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class CupsPeer {
public:
    ~CupsPeer();
    bool start(QString* error);
    // The file the "fis" queue writes its jobs into.
    QString outputFile() const;
    // Waits (bounded, polling the file) until a job's PDF is complete and gives its text
    // as pdftotext reads it ("-layout"); empty when none came.
    QString waitForPrintedText(int timeoutMs = 30000) const;
    QString socketPath() const;
    // Jobs the daemon has taken, done or not (a submitted job is counted at once).
    int jobCount() const;

private:
    QTemporaryDir m_dir;
    QProcess m_cupsd;
};
