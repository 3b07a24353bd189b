// A 20-line checkout against the reference server on loopback: how long from the sale
// button to the success dialog, with the outbox (record 40 writes durably, then report)
// and without it (send the writes and wait for the server's answers, the only way to
// know a sale is not lost without an outbox). Also how long the outbox takes to deliver
// everything, against the direct sends. Then the same sale recorded as one write and
// delivered as one request (HareketlerKaydet, one transaction on the server) against the
// per-line writes of before (goal: under a third of their time). Prints the figures and
// the ratios.
//
//   build/bench/bench_checkout_outbox [rounds]
#include "api.h"
#include "await.h"
#include "outbox.h"
#include "ref_server.h"
#include "surumlu_yazim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <vector>
#include <cstdio>

using namespace vura;

namespace {

constexpr int kLines = 20;

QList<outbox::Yazim> saleWrites(qint64 user, const QList<qint64>& products)
{
    QList<outbox::Yazim> out;
    for (qint64 id : products) {
        api::HareketGirdisi h;
        h.urunId = id;
        h.urunAdi = QStringLiteral("Ürün %1").arg(id);
        h.kdv = 10;
        h.kullaniciId = user;
        h.miktar = 1;
        h.satis = 10;
        h.tutar = 10;
        h.kdvTutar = 1;
        h.doviz = QStringLiteral("TRY");
        out << outbox::Yazim::stok(id, h.urunAdi, -1, api::GuncelleyenEkran::HizliSatis)
            << outbox::Yazim::hareketKaydi(api::hareketNesnesi(h, api::HareketKaynagi::HizliSatis));
    }
    return out;
}

// The same sale as the checkout records it now: one write holding every line.
QList<outbox::Yazim> wholeSale(const QList<outbox::Yazim>& perLine)
{
    QList<Json> movements;
    for (const auto& w : perLine)
        if (w.tur == outbox::Tur::Hareket) movements << w.hareket;
    return {outbox::Yazim::satis(movements, api::GuncelleyenEkran::HizliSatis)};
}

// Every line's product update and movement sent at once, all answers awaited.
QCoro::Task<bool> sendDirect(QList<outbox::Yazim> writes)
{
    std::vector<QCoro::Task<api::TeslimSonucu>> running;
    for (const auto& w : writes) {
        if (w.tur == outbox::Tur::Urun) running.push_back(api::urunDegistir(w.urunId, w.degisiklik, w.ekran));
        else running.push_back(api::hareketGonder(w.hareket));
    }
    bool ok = true;
    for (auto& t : running) ok = (co_await std::move(t)).ok() && ok;
    co_return ok;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    QTemporaryDir dir;
    RefServer server;
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "server: %s\n", qPrintable(error));
        return 1;
    }
    auto login = awaitOrAbort(api::girisYap(server.demoUser(), server.demoPassword()), "login");
    if (!login.ok() || !login->has_value()) return 1;
    const qint64 user = (**login)["girisKontrol"].get<qint64>();
    auto list = awaitOrAbort(api::urunGetir(user), "products");
    if (!list.ok() || list->size() < kLines) return 1;
    QList<qint64> products;
    for (int i = 0; i < kLines; ++i) products << (*list)[i].u_id;
    const auto writes = saleWrites(user, products);
    const auto whole = wholeSale(writes);

    outbox::Outbox box(dir.filePath(QStringLiteral("bench.sqlite")));
    box.setKullanici(user);
    std::vector<double> direct, recorded, delivered, wholeRecorded, wholeDelivered;
    QElapsedTimer t;
    // One warm-up round of each, so connections and caches are open for both.
    for (int round = -1; round < rounds; ++round) {
        t.start();
        if (!awaitOrAbort(sendDirect(writes), "direct sale", 120000)) return 1;
        const double d = t.nsecsElapsed() / 1e6;

        t.start();
        if (!box.kaydet(user, writes).ok()) return 1;
        const double r = t.nsecsElapsed() / 1e6;  // the success dialog opens here
        if (!QTest::qWaitFor([&] { return box.toplam() == 0 && box.idle(); }, 120000)) return 1;
        const double all = t.nsecsElapsed() / 1e6;

        t.start();
        if (!box.kaydet(user, whole).ok()) return 1;
        const double wr = t.nsecsElapsed() / 1e6;
        if (!QTest::qWaitFor([&] { return box.toplam() == 0 && box.idle(); }, 120000)) return 1;
        const double wall = t.nsecsElapsed() / 1e6;
        if (round < 0) continue;
        direct.push_back(d);
        recorded.push_back(r);
        delivered.push_back(all);
        wholeRecorded.push_back(wr);
        wholeDelivered.push_back(wall);
    }
    if (api::topluKayitYok()) {
        std::fprintf(stderr, "the server did not take the sale request\n");
        return 1;
    }
    const double md = median(direct), mr = median(recorded), ma = median(delivered);
    const double mwr = median(wholeRecorded), mwa = median(wholeDelivered);
    std::printf("checkout of %d lines (%d writes), median of %d rounds, loopback HTTPS\n", kLines, 2 * kLines, rounds);
    std::printf("  without outbox, sale button -> success dialog (writes sent and answered): %8.2f ms\n", md);
    std::printf("  with outbox,    sale button -> success dialog (writes recorded, fsync):  %8.2f ms\n", mr);
    std::printf("  with outbox,    sale button -> every write answered:                     %8.2f ms\n", ma);
    std::printf("  ratio dialog with/without: %.3f   ratio delivery with/without: %.3f (outbox adds %+.1f %%)\n",
                mr / md, ma / md, (ma / md - 1) * 100);
    std::printf("one write, one request (HareketlerKaydet) against the per-line writes above:\n");
    std::printf("  one write,      sale button -> success dialog (write recorded, fsync):    %8.2f ms\n", mwr);
    std::printf("  one write,      sale button -> sale stored on the server:                 %8.2f ms\n", mwa);
    std::printf("  ratio delivery one request / per-line writes: %.3f (goal under 0.333)\n", mwa / ma);
    return 0;
}
