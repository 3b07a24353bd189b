// Quick-sale screen with a large catalogue, offscreen: time from the product list reply to
// the first tiles painted, time from a search keystroke to the filtered tiles painted, and
// the peak memory of the process. Starts its own reference server on port 0 and loads the
// products with bench/load_products.py. Usage: bench_hizli_satis [products] (default 100000).
// Targets: first tiles < 1 s, keystroke < 100 ms, peak < 300 MB.
#include "paint_watch.h"
#include "satis/hizli_satis.h"

#include "api.h"
#include "ref_server.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/searchable_dropdown.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cstdio>
#include <sys/resource.h>

namespace {


// Resident and peak resident size now, from /proc/self/status.
QString memoryNow()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QString out;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS") || line.startsWith("VmHWM")) out += QString::fromLatin1(line.simplified()) + QLatin1Char(' ');
    return out;
}

double peakMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    isolateEnvironment(dir);
    RefServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("loading %d products through the server...\n", count);
    std::fflush(stdout);
    QElapsedTimer load;
    load.start();
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral(VURA_BENCH_DIR "/load_products.py"), QString::number(server.port()), server.caFile(), dir.path(),
              QString::number(count)});
    if (!py.waitForFinished(-1) || py.exitCode() != 0) {
        std::fprintf(stderr, "loader failed: %s\n", py.readAllStandardError().constData());
        return 1;
    }
    std::printf("loaded in %.1f s\n", load.elapsed() / 1000.0);
    auto read = [&](const char* name) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll()).trimmed();
    };
    const qint64 userId = read("user_id").toLongLong();
    vura::api::setToken(read("token"));

    QWidget window;
    window.resize(1920, 1080);
    auto* l = new QVBoxLayout(&window);
    l->setContentsMargins(0, 0, 0, 0);
    auto* nav = new Navigator(&window);
    l->addWidget(nav);
    window.show();

    std::printf("before the screen: %s\n", qPrintable(memoryNow()));
    QString atReply;
    auto* screen = new HizliSatis(userId);
    PaintWatch watch;
    screen->kartlar()->viewport()->installEventFilter(&watch);
    QElapsedTimer t;
    bool replied = false;
    QObject::connect(screen, &HizliSatis::urunListesiAlindi, [&] {
        replied = true;
        atReply = memoryNow();  // the list is read: its JSON is gone, its records are here
        watch.painted = false;
        t.start();
    });
    nav->push(screen);
    QTest::qWaitFor([&] { return replied && watch.painted && screen->gosterilenKartSayisi() > 0; }, 120000);
    const double firstTiles = t.nsecsElapsed() / 1e6;
    QTest::qWaitFor([&] { return screen->urunlerGeldi(); }, 60000);
    QTest::qWait(200);

    // Keystrokes: each narrows the tiles; time until they are painted again.
    QLineEdit* e = screen->arama()->lineEdit();
    e->setFocus();
    double worst = 0, sum = 0;
    const QString typed = QStringLiteral("ürün 0123");
    for (const QChar c : typed) {
        watch.painted = false;
        QElapsedTimer k;
        k.start();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
        QApplication::sendEvent(e, &press);
        QTest::qWaitFor([&] { return watch.painted; }, 10000);
        const double ms = k.nsecsElapsed() / 1e6;
        std::printf("  key '%s': %.1f ms, %d tiles\n", qPrintable(QString(c)), ms, screen->gosterilenKartSayisi());
        worst = qMax(worst, ms);
        sum += ms;
    }
    std::printf("at the reply: %s\nafter typing: %s\n", qPrintable(atReply), qPrintable(memoryNow()));
    std::printf("products: %d (shown after typing \"%s\": %d)\n", screen->katalog().size(), qPrintable(typed),
                screen->gosterilenKartSayisi());
    std::printf("first tiles after the reply: %.1f ms (target < 1000 ms, ratio %.2f)\n", firstTiles, firstTiles / 1000);
    std::printf("keystroke to filtered tiles: mean %.1f ms, worst %.1f ms (target < 100 ms, ratio %.2f)\n",
                sum / typed.size(), worst, worst / 100);
    std::printf("peak memory: %.1f MB (target < 300 MB, ratio %.2f)\n", peakMb(), peakMb() / 300);
    return 0;
}
