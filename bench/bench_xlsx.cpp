// Benchmark (not a test): reading a 100,000-row catalogue workbook with our reader, against
// openpyxl reading the same file in the same run. The workbook is written by openpyxl, as
// a spreadsheet program would hand it over (shared strings, floats, integers).
//   bench_xlsx [ROWS]      (default 100000)
#include "excel_aktarim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

// The interpreter comes from VURA_PYTHON when it is set, otherwise from the system path.
QString python() { return qEnvironmentVariable("VURA_PYTHON", QStringLiteral("/usr/bin/python3")); }

// Runs the XLSX_PEER script with the given arguments and returns its standard output; a crash or
// nonzero exit aborts the whole benchmark with the script's error text.
QByteArray peer(const QStringList& args)
{
    QProcess p;
    p.start(python(), QStringList{QStringLiteral(XLSX_PEER)} + args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0) qFatal("peer failed: %s", p.readAllStandardError().constData());
    return p.readAllStandardOutput();
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    // Takes the middle of the sorted copy, or the upper middle for an even count; for the five
    // runs of our reader this is index 2.
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    const QString yol = dir.filePath(QStringLiteral("katalog.xlsx"));
    // The script writes the workbook that both readers then load.
    peer({QStringLiteral("bench"), QString::number(rows), yol});
    std::printf("workbook: %d rows x 7 columns, %.1f MB on disk\n", rows, QFileInfo(yol).size() / 1e6);

    constexpr int kTur = 5;
    QList<double> bizim;
    qsizetype hucre = 0;
    // Only the load is timed. The cell count is recounted after each run, so the value printed
    // comes from the last run.
    for (int i = 0; i < kTur; ++i) {
        QElapsedTimer t;
        t.start();
        const auto kitap = excel_aktarim::yukle(yol);
        bizim << t.nsecsElapsed() / 1e9;
        if (!kitap) qFatal("read failed: %s", qPrintable(kitap.error()));
        hucre = 0;
        for (const auto& s : kitap->sayfalar)
            for (const auto& r : s.satirlar) hucre += r.size();
    }
    // Read before the openpyxl runs, which happen in child processes; RUSAGE_SELF covers only this
    // process, so the peak RSS is our reader's.
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);

    QList<double> onlyRead;
    qint64 onlyCells = 0;
    for (int i = 0; i < 3; ++i) {
        // The script prints "seconds cells"; a missing field turns into 0 through value().
        const QList<QByteArray> out = peer({QStringLiteral("time"), yol}).trimmed().split(' ');
        onlyRead << out.value(0).toDouble();
        onlyCells = out.value(1).toLongLong();
    }
    const double b = median(bizim), o = median(onlyRead);
    std::printf("ours:     median %.3f s of %d runs (best %.3f s), %lld cells, peak RSS %.0f MB\n", b, kTur,
                *std::min_element(bizim.begin(), bizim.end()), (long long)hucre, ru.ru_maxrss / 1024.0);
    std::printf("openpyxl: median %.3f s of 3 runs (read-only mode, values only), %lld cells\n", o, (long long)onlyCells);
    // A ratio above 1 means our reader took less time than openpyxl.
    std::printf("ratio:    ours is %.1fx faster than openpyxl (target: at least 10x)\n", o / b);
    return 0;
}
