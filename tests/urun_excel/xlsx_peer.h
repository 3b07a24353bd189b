#pragma once
// The openpyxl side of the workbook tests (xlsx_peer.py, run by Debian's python3): writes
// workbooks as another spreadsheet program would, packs odd files, reads ours back.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

namespace xlsx_peer {

// Runs the peer with args and returns what it printed; aborts the test run when it fails.
inline QByteArray run(const QStringList& args)
{
    QProcess p;
    p.start(qEnvironmentVariable("VURA_PYTHON", QStringLiteral("/usr/bin/python3")),
            QStringList{QStringLiteral(XLSX_PEER)} + args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        qFatal("xlsx peer %s failed: %s", qPrintable(args.join(QLatin1Char(' '))),
               p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

// One sheet: its title, rows of JSON values, and the (row, column) cells stored as floats.
inline QJsonObject sheet(const QString& title, const QJsonArray& rows, const QJsonArray& floats = {})
{
    return QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("rows"), rows}, {QStringLiteral("floats"), floats}};
}

// Writes <name>.xlsx in dir with openpyxl from the sheets given; returns its path.
inline QString write(const QTemporaryDir& dir, const QString& name, const QJsonArray& sheets)
{
    const QString description = dir.filePath(name + QStringLiteral(".json"));
    QFile f(description);
    if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(description));
    f.write(QJsonDocument(QJsonObject{{QStringLiteral("sheets"), sheets}}).toJson());
    f.close();
    const QString out = dir.filePath(name + QStringLiteral(".xlsx"));
    run({QStringLiteral("write"), description, out});
    return out;
}

} // namespace xlsx_peer
