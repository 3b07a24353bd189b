// Draws the login and registration screens (and the registration's dialogs and messages)
// to PNG files in the folder given as the first argument. Not a test: look at them.
#include "giris_sayfasi/giris_sayfasi.h"
#include "kullanici/kayit_kurallari.h"
#include "kullanici/kullanici_kayit_sayfasi.h"
#include "giris_sayfasi/giris_kurallari.h"
#include "shot_stage.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

int main(int argc, char** argv)
{
    // The stage supplies the window and navigator; each shot(name) writes a PNG into the folder
    // from the arguments.
    ShotStage stage(argc, argv, 200);
    auto& window = stage.window;
    auto* nav = stage.nav;
    auto shot = [&](const QString& name) { stage.shot(name); };

    auto* giris = new GirisSayfasi;
    nav->push(giris);
    window.show();
    // The fields are filled so the shots show entered text.
    giris->kullaniciAdiField()->setText(QStringLiteral("ayse"));
    giris->sifreField()->setText(QStringLiteral("parola"));
    shot(QStringLiteral("giris_1920"));
    window.resize(1280, 720);
    shot(QStringLiteral("giris_1280"));
    window.resize(shotSize());
    dialogs::showBusy(giris, QStringLiteral("Giriş Yapılıyor"));
    shot(QStringLiteral("giris_mesgul"));
    // The busy dialog is closed first so it does not cover the next shot.
    for (auto* d : OverlayDialog::openDialogs(giris)) d->closeDialog();
    snackbar::red(giris, giris_kurallari::cokFazlaDenemeMesaji(900), 4);
    shot(QStringLiteral("giris_429"));

    // The re-login form over the screens of an ended session.
    auto* yeniden = new GirisSayfasi(GirisSayfasi::YenidenGiris{QStringLiteral("ayse")});
    nav->push(yeniden);
    shot(QStringLiteral("giris_yeniden_1920"));
    window.resize(1280, 720);
    shot(QStringLiteral("giris_yeniden_1280"));

    window.resize(shotSize());
    auto* kayit = new KullaniciKayitSayfasi;
    nav->push(kayit);
    kayit->onayCheck()->setChecked(true);
    kayit->kullaniciAdiField()->setText(QStringLiteral("ayse"));
    kayit->sifreField()->setText(QStringLiteral("parola"));
    kayit->epostaField()->setText(QStringLiteral("ayse@ornek"));
    kayit->kaydetButton()->click();  // shows the field's message under the e-mail field
    shot(QStringLiteral("kayit_1920"));
    window.resize(1280, 720);
    shot(QStringLiteral("kayit_1280"));
    // The dialogs are opened directly instead of through a sent code; each is closed before the
    // next shot.
    kayit->_kodGonderildiDialog();
    shot(QStringLiteral("kayit_kod_gonderildi"));
    for (auto* d : OverlayDialog::openDialogs(kayit)) d->closeDialog();
    kayit->_kodDialog();
    // Fills code boxes 1 to 3 with their own numbers and leaves any others empty.
    for (int i = 1; i <= 3; ++i)
        kayit->findChild<QLineEdit*>(QStringLiteral("kodKutusu%1").arg(i))->setText(QString::number(i));
    shot(QStringLiteral("kayit_kod_dialog"));
    for (auto* d : OverlayDialog::openDialogs(kayit)) d->closeDialog();
    snackbar::red(kayit, KayitKurallari::kodGonderilemediMetni, 4);
    shot(QStringLiteral("kayit_kod_gonderilemedi"));
    // All shots are taken synchronously, so the program returns without running an event loop.
    return 0;
}
