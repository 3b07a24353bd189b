// Draws the home screen and each of its dialogs on a 1920x1080 window and writes PNG
// files to the folder given as the first argument (default: the current folder).

#include "anasayfa/anasayfa.h"
#include "core/outbox/outbox.h"
#include "widgets/bekleyen_islemler.h"
#include "shot_stage.h"
#include "widgets/overlay_dialog.h"

#include <QPushButton>
#include <QTimer>
#include <QToolButton>

int main(int argc, char** argv)
{
    ShotStage stage(argc, argv, 150);
    // Writes waiting for the server (nobody logged in, so they stay), in a private file.
    qputenv("VURA_OUTBOX_FILE", (stage.out + QStringLiteral("/shots-outbox.sqlite")).toUtf8());
    {
        using namespace vura::outbox;
        vura::Json h = vura::Json::object();
        h["h_urun"] = 3;
        h["urun_adi"] = "Çay Bardağı";
        h["h_miktar"] = 2.0;
        h["h_aciklama"] = "Hızlı satış";
        Outbox::instance().unut(1);
        (void)Outbox::instance().kaydet(
            1, {Yazim::stok(3, QStringLiteral("Çay Bardağı"), -2, vura::api::GuncelleyenEkran::HizliSatis),
                Yazim::hareketKaydi(h)});
    }
    auto* home = new Anasayfa(QStringLiteral("Ayşe Yılmaz"), 1, QStringLiteral("x"));
    stage.nav->push(home);
    stage.window.show();

    auto shot = [&](const QString& name) { stage.shot(name); };
    auto closeAll = [&] {
        for (auto* d : OverlayDialog::openDialogs(home)) d->closeDialog();
        QTest::qWait(50);
    };

    shot(QStringLiteral("home"));
    home->findChild<QPushButton*>(QStringLiteral("bekleyenIslemButton"))->click();
    shot(QStringLiteral("bekleyen_islemler"));
    closeAll();
    home->openFiyatBakSecimi();
    shot(QStringLiteral("fiyat_bak_secim"));
    home->openUrunKoduDialog();
    home->findChild<QPushButton*>(QStringLiteral("urunKoduTamam"))->click();
    shot(QStringLiteral("urun_kodu"));
    closeAll();
    home->openSayimSecimi();
    shot(QStringLiteral("sayim_secim"));
    closeAll();
    home->openAyarlar();
    shot(QStringLiteral("ayarlar"));
    closeAll();
    home->openCikis();
    shot(QStringLiteral("cikis"));
    closeAll();
    home->openHesabiSil();
    shot(QStringLiteral("hesabi_sil"));
    closeAll();
    home->openEBelge();
    shot(QStringLiteral("e_belge"));
    vura::outbox::Outbox::instance().unut(1);
    return 0;
}
