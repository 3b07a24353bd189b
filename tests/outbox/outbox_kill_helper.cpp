// Records one sale line in the outbox the way the checkout does, says so on standard
// output as the success dialog would, and waits to be killed.
#include "api.h"
#include "outbox.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) return 2;
    const qint64 user = args[2].toLongLong();
    const qint64 urunId = args[3].toLongLong();
    vura::outbox::Outbox outbox(args[1]);
    vura::api::HareketGirdisi h;
    h.tarih = args[4];
    h.urunId = urunId;
    h.urunAdi = QStringLiteral("Simit");
    h.kdv = 10;
    h.kullaniciId = user;
    h.miktar = 3;
    h.satis = 10;
    h.tutar = 30;
    h.kdvTutar = 3;
    h.doviz = QStringLiteral("TRY");
    const auto recorded = outbox.kaydet(
        user, {vura::outbox::Yazim::stok(urunId, h.urunAdi, -3, vura::api::GuncelleyenEkran::HizliSatis),
               vura::outbox::Yazim::hareketKaydi(vura::api::hareketNesnesi(h, vura::api::HareketKaynagi::HizliSatis))});
    if (!recorded.ok()) return 1;
    std::puts("SATIŞ BAŞARILI!");
    std::fflush(stdout);
    return app.exec();
}
