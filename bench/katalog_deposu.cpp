// The till's local catalogue with a large catalogue (100,000 products unless given), on a
// private reference server started on port 0, offscreen. Printed in one run:
//   - the quick sale and the product list, opening to the first cards: from the till's
//     copy against the whole catalogue read from the server (a till without a copy: the
//     read every opening made before the copy);
//   - bytes on the wire of a refresh after one sale, against the conditional list read
//     (ETag/304) after the same sale;
//   - the longest stall of the user interface while a refresh is applied to both screens
//     (one change, and a whole catalogue replacing the copy), measured by a 1 ms timer;
//   - a cold start with the server stopped: a new process, the copy opened, to the first
//     cards of the quick sale.
// Usage: bench_katalog_deposu [products]   (not part of the test suite)
#include "paint_watch.h"
#include "api.h"
#include "http_exchange.h"
#include "katalog.h"
#include "ref_server.h"
#include "satis/hizli_satis.h"
#include "surumlu_yazim.h"
#include "task_util.h"
#include "test_env.h"
#include "urun/urun_listesi.h"
#include "widgets/navigator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {


// The event loop's lag: a 1 ms timer notes the longest gap between two of its turns.
class LagProbe : public QObject {
public:
    LagProbe()
    {
        m_timer.setInterval(1);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const double now = m_clock.nsecsElapsed() / 1e6;
            m_worst = qMax(m_worst, now - m_last);
            m_last = now;
        });
    }
    void start()
    {
        m_worst = 0;
        m_clock.start();
        m_last = 0;
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return m_worst;
    }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_worst = 0;
};

struct Window {
    QWidget w;
    Navigator* nav = nullptr;
    Window()
    {
        w.resize(1920, 1080);
        auto* l = new QVBoxLayout(&w);
        l->setContentsMargins(0, 0, 0, 0);
        nav = new Navigator(&w);
        l->addWidget(nav);
        nav->push(new QWidget);
        w.show();
        QTest::qWaitForWindowExposed(&w);
    }
};

// Quick sale: construction to the first tiles painted.
double hizliSatisAc(Navigator* nav, qint64 user, HizliSatis** out = nullptr)
{
    QElapsedTimer t;
    t.start();
    auto* s = new HizliSatis(user);
    PaintWatch watch;
    s->kartlar()->viewport()->installEventFilter(&watch);
    nav->push(s);
    QTest::qWaitFor([&] { return watch.painted && s->gosterilenKartSayisi() > 0; }, 300000);
    const double ms = t.nsecsElapsed() / 1e6;
    s->kartlar()->viewport()->removeEventFilter(&watch);
    QTest::qWaitFor([&] { return s->urunlerGeldi(); }, 300000);
    if (out) *out = s;
    return ms;
}

// Product list: construction to the first cards painted.
double urunListesiAc(Navigator* nav, qint64 user, UrunListesi** out = nullptr)
{
    QElapsedTimer t;
    t.start();
    auto* l = new UrunListesi(user);
    QSignalSpy painted(l, &UrunListesi::kartlarCizildi);
    nav->push(l);
    painted.wait(300000);
    const double ms = t.nsecsElapsed() / 1e6;
    if (out) *out = l;
    return ms;
}

void kopyayiSil(qint64 user)
{
    vura::katalog::sil(user);
    vura::katalog::bellegiUnut();
}

// Child mode: a cold start without a server. Prints the time from main() to the first
// tiles; the parent adds the process start it measured around it.
int sogukBaslangic(qint64 user)
{
    QElapsedTimer t;
    t.start();
    Window win;
    HizliSatis* s = nullptr;
    PaintWatch watch;
    auto* ekran = new HizliSatis(user);
    ekran->kartlar()->viewport()->installEventFilter(&watch);
    win.nav->push(ekran);
    s = ekran;
    QTest::qWaitFor([&] { return watch.painted && s->gosterilenKartSayisi() > 0; }, 60000);
    std::printf("ILK_KARTLAR %.1f %d\n", t.nsecsElapsed() / 1e6, s->gosterilenKartSayisi());
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 2 && QByteArray(argv[1]) == "--soguk") return sogukBaslangic(QByteArray(argv[2]).toLongLong());
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    QTemporaryDir dir;
    isolateEnvironment(dir);
    qputenv("VURA_KATALOG_DIR", dir.filePath(QStringLiteral("katalog")).toUtf8());
    RefServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("loading %d products through the server...\n", count);
    std::fflush(stdout);
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(VURA_BENCH_DIR "/load_products.py"), QString::number(server.port()),
                                                  server.caFile(), dir.path(), QString::number(count)});
    if (!py.waitForFinished(-1) || py.exitCode() != 0) {
        std::fprintf(stderr, "loader failed: %s\n", py.readAllStandardError().constData());
        return 1;
    }
    QFile uf(dir.filePath(QStringLiteral("user_id"))), tf(dir.filePath(QStringLiteral("token")));
    uf.open(QIODevice::ReadOnly);
    tf.open(QIODevice::ReadOnly);
    const qint64 user = uf.readAll().trimmed().toLongLong();
    vura::api::setToken(QString::fromUtf8(tf.readAll().trimmed()));

    Window win;
    auto& wire = vura::api::detail::wireStats();

    // 1. Opening to the first cards: a till without a copy (the whole catalogue from the
    //    server) against one with its copy (memory empty, as after a restart).
    kopyayiSil(user);
    const double hsTam = hizliSatisAc(win.nav, user);
    win.nav->pop();
    // Reading the copy alone (on its worker thread), then the opening with it read again.
    vura::katalog::bellegiUnut();
    QElapsedTimer okuma;
    okuma.start();
    const vura::katalog::IcerikPtr okunan = QCoro::waitFor(vura::katalog::ac(user));
    const double kopyaOkuma = okuma.nsecsElapsed() / 1e6;
    const int okunanSayi = int(okunan->urunler.size());
    vura::katalog::bellegiUnut();
    const double hsKopya = hizliSatisAc(win.nav, user);
    win.nav->pop();
    kopyayiSil(user);
    // No kept list either: the whole read is whole.
    const QString token = vura::api::detail::sessionToken();
    vura::api::clearToken();
    vura::api::setToken(token);
    const double ulTam = urunListesiAc(win.nav, user);
    QTest::qWait(500);
    win.nav->pop();
    vura::katalog::bellegiUnut();
    const double ulKopya = urunListesiAc(win.nav, user);
    QTest::qWait(500);
    win.nav->pop();

    // 2. Bytes of a refresh after one sale, against the conditional read after it.
    QList<Urunler> kayitli;
    {
        auto r = QCoro::waitFor(vura::api::urunGetir(user));  // the kept list for the 304 read
        if (r) kayitli = *r;
    }
    const qint64 urunId = kayitli.isEmpty() ? 0 : kayitli.first().u_id;
    auto sat = [&]() {
        const auto r = QCoro::waitFor(vura::api::urunDegistir(urunId, vura::api::UrunDegisikligi::stokFarki(-1),
                                                              vura::api::GuncelleyenEkran::HizliSatis));
        (void)r;
    };
    // The conditional read with nothing changed since the kept list: 304.
    qint64 once = wire.bytesIn;
    (void)QCoro::waitFor(vura::api::urunGetir(user));
    const qint64 degismedenBayt = wire.bytesIn - once;
    (void)QCoro::waitFor(vura::katalog::yenileSonuclu(user));
    sat();
    once = wire.bytesIn;
    (void)QCoro::waitFor(vura::katalog::yenileSonuclu(user));
    const qint64 yenilemeBayt = wire.bytesIn - once;
    // The same sale seen by the conditional read: the list is sent whole.
    once = wire.bytesIn;
    (void)QCoro::waitFor(vura::api::urunGetir(user));
    const qint64 kosulluBayt = wire.bytesIn - once;

    // 3. The longest stall while a refresh is applied to both screens open at once.
    HizliSatis* hs = nullptr;
    UrunListesi* ul = nullptr;
    hizliSatisAc(win.nav, user, &hs);
    urunListesiAc(win.nav, user, &ul);
    QTest::qWait(1000);
    LagProbe probe;
    auto uygulandi = [&](auto baslat) {
        QSignalSpy kartlar(ul, &UrunListesi::kartlarCizildi);
        probe.start();
        baslat();
        QTest::qWaitFor([&] { return !kartlar.isEmpty(); }, 300000);
        QTest::qWait(1500);  // the quick sale behind it, the totals
        return probe.stop();
    };
    sat();
    const double birDegisiklikDurma = uygulandi([&] { vura::spawn(vura::katalog::yenile(user)); });
    // The whole catalogue replacing the copy (another database): every model rebuilt.
    vura::katalog::sil(user);
    const double tamDurma = uygulandi([&] { vura::spawn(vura::katalog::yenile(user)); });
    win.nav->pop();
    win.nav->pop();
    (void)QCoro::waitFor(vura::katalog::yenileSonuclu(user));

    // 4. Cold start with the server stopped.
    server.stop();
    QElapsedTimer cold;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    child.setProcessEnvironment(env);
    cold.start();
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--soguk"), QString::number(user)});
    child.waitForFinished(120000);
    const double soguk = cold.nsecsElapsed() / 1e6;
    const QByteArray cikti = child.readAllStandardOutput();
    double icerden = 0;
    for (const QByteArray& satir : cikti.split('\n'))
        if (satir.startsWith("ILK_KARTLAR")) icerden = satir.split(' ').value(1).toDouble();

    std::printf("\ncatalogue of %d products\n", count);
    std::printf("quick sale, opening to first tiles : from the copy %8.1f ms   whole read %8.1f ms   (ratio %.3f; target < 300 ms)\n",
                hsKopya, hsTam, hsKopya / hsTam);
    std::printf("  of which reading the copy (%d products, worker thread): %.1f ms\n", okunanSayi, kopyaOkuma);
    std::printf("product list, opening to first cards: from the copy %8.1f ms   whole read %8.1f ms   (ratio %.3f; target < 300 ms)\n",
                ulKopya, ulTam, ulKopya / ulTam);
    std::printf("bytes in, refresh after one sale    : by changes %8lld B   conditional list read %lld B   (ratio %.5f; target well under 10 KB)\n",
                (long long)yenilemeBayt, (long long)kosulluBayt, double(yenilemeBayt) / double(qMax<qint64>(1, kosulluBayt)));
    std::printf("  (conditional read with nothing changed: %lld B)\n", (long long)degismedenBayt);
    std::printf("longest UI stall, refresh applied   : one change %6.1f ms   whole catalogue replaced %6.1f ms   (target < 100 ms)\n",
                birDegisiklikDurma, tamDurma);
    std::printf("cold start offline to first tiles   : %8.1f ms (process start included; %.1f ms inside the process)   against the whole read above (ratio %.3f)\n",
                soguk, icerden, soguk / hsTam);
    return 0;
}
