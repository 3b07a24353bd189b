// Catalogue benchmark, product list part: a user with N products (100,000 unless
// PRODUCTS says otherwise) on a private vura-server started on port 0; the time from
// opening the product list to the first cards painted, from a keystroke in the search
// field to the filtered cards painted, and the peak memory of this process.
// Usage: catalog_bench <vura-server binary> [<bench folder>]   (not part of the test suite)
#include "api.h"
#include "http_overrides.h"
#include "settings.h"
#include "urun/urun_listesi.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

QString readFile(const QString& p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: catalog_bench <vura-server> [bench folder]\n");
        return 2;
    }
    const QString server = QString::fromLocal8Bit(argv[1]);
    const QString benchDir = argc > 2 ? QString::fromLocal8Bit(argv[2])
                                      : QFileInfo(QString::fromUtf8(__FILE__)).absolutePath();
    const int products = qEnvironmentVariableIsSet("PRODUCTS") ? qEnvironmentVariableIntValue("PRODUCTS") : 100000;

    // VURA_BENCH_REUSE=<port>:<folder> measures against a server this benchmark started
    // and loaded before (its folder holds data/ca.crt, user_id and token).
    const QString reuse = qEnvironmentVariable("VURA_BENCH_REUSE");
    QTemporaryDir work;
    const QString folder = reuse.isEmpty() ? work.path() : reuse.section(QLatin1Char(':'), 1);
    QDir().mkpath(work.filePath("data"));
    QProcess srv;
    srv.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VURA_SETTINGS", "/nonexistent");
    env.insert("VURA_DEMO_PASSWORD", "");
    srv.setProcessEnvironment(env);
    QString log;
    int port = reuse.section(QLatin1Char(':'), 0, 0).toInt();
    if (!port) srv.start(server, {"--listen", "127.0.0.1:0", "--data-dir", work.filePath("data")});
    QElapsedTimer wait;
    wait.start();
    while (!port && wait.elapsed() < 30000 && srv.state() != QProcess::NotRunning) {
        srv.waitForReadyRead(200);
        log += QString::fromUtf8(srv.readAll());
        const auto m = QRegularExpression("listening on https://127\\.0\\.0\\.1:(\\d+)").match(log);
        if (m.hasMatch()) port = m.captured(1).toInt();
    }
    if (!port) {
        std::fprintf(stderr, "vura-server did not start:\n%s\n", qPrintable(log));
        return 1;
    }

    if (reuse.isEmpty()) {
        std::printf("loading %d products...\n", products);
        std::fflush(stdout);
        QElapsedTimer load;
        load.start();
        const int rc = QProcess::execute("/usr/bin/python3", {benchDir + "/load_products.py", QString::number(port),
                                                             work.filePath("data/ca.crt"), work.path(),
                                                             QString::number(products)});
        if (rc != 0) return 1;
        std::printf("loaded in %.0f s\n", load.elapsed() / 1000.0);
    }
    const qint64 user = readFile(folder + "/user_id").toLongLong();

    // The till's copy of the catalogue in this run's folder, not the user's.
    qputenv("VURA_KATALOG_DIR", work.filePath("katalog").toUtf8());
    qputenv("VURA_BASE_URL", QStringLiteral("https://localhost:%1").arg(port).toUtf8());
    qputenv("VURA_EXTRA_CA_FILE", (folder + "/data/ca.crt").toUtf8());
    vura::InstallSettings::reload();
    MyHttpOverrides::install();
    vura::api::setToken(readFile(folder + "/token"));

    QMainWindow window;
    auto* nav = new Navigator(&window);
    window.setCentralWidget(nav);
    window.resize(1920, 1080);
    nav->push(new QWidget);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "window not exposed\n");

    // Opening: construction to the first cards painted.
    QElapsedTimer t;
    t.start();
    auto* list = new UrunListesi(user);
    QSignalSpy painted(list, &UrunListesi::kartlarCizildi);
    nav->push(list);
    if (!painted.wait(60000)) {
        std::fprintf(stderr, "no cards painted\n");
        return 1;
    }
    const double open = t.nsecsElapsed() / 1e6;
    QSignalSpy totals(list, &UrunListesi::toplamlarBitti);
    if (totals.isEmpty()) totals.wait(60000);

    // Keystrokes: one character typed to the filtered cards painted.
    auto* field = list->findChild<QLineEdit*>("urunAra");
    field->setFocus();
    std::vector<double> keys;
    // Digits only (the test key map knows no Turkish letters); the first keeps nearly all.
    const QString typed = QStringLiteral("0042");
    for (int round = 0; round < 2; ++round) {
        field->clear();
        QSignalSpy cleared(list, &UrunListesi::alanGuncellendi);
        cleared.wait(60000);
        for (QChar c : typed) {
            QSignalSpy shown(list, &UrunListesi::kartlarCizildi);
            QSignalSpy area(list, &UrunListesi::alanGuncellendi);
            t.restart();
            QTest::keyClicks(field, QString(c));
            // A filter that keeps nothing paints no card: the area's redraw ends it.
            while (shown.isEmpty() && !(area.size() > 0 && list->gorunenAdlar().isEmpty()))
                if (!shown.wait(60000)) break;
            keys.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    const int shownNow = list->gorunenAdlar().size();

    // Opening again, as a till does all day: the server's encoded list and the client's
    // kept list are both there, so the reads are answered 304.
    nav->pop();
    QTest::qWait(200);
    t.restart();
    auto* again = new UrunListesi(user);
    QSignalSpy paintedAgain(again, &UrunListesi::kartlarCizildi);
    nav->push(again);
    paintedAgain.wait(60000);
    const double warmOpen = t.nsecsElapsed() / 1e6;

    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    const double peakMb = ru.ru_maxrss / 1024.0;

    const double keyMedian = median(keys);
    const double keyMax = *std::max_element(keys.begin(), keys.end());
    std::printf("\nproduct list, %d products\n", products);
    std::printf("  open to first cards painted : %8.1f ms   target 1000 ms  (ratio %.2f)\n", open, open / 1000.0);
    std::printf("  opened again (kept list)    : %8.1f ms   target 1000 ms  (ratio %.2f)\n", warmOpen, warmOpen / 1000.0);
    std::printf("  keystroke to filtered cards : %8.1f ms median, %.1f ms max over %zu keys   target 100 ms  (ratio %.2f)\n",
                keyMedian, keyMax, keys.size(), keyMedian / 100.0);
    std::printf("  cards after \"%s\"        : %d\n", qPrintable(typed), shownNow);
    std::printf("  peak memory (max RSS)       : %8.1f MB\n", peakMb);
    if (srv.state() != QProcess::NotRunning) {
        srv.terminate();
        srv.waitForFinished(5000);
    }
    return 0;
}
