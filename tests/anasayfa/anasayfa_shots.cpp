// Draws the home screen and each of its dialogs on a 1920x1080 window and writes PNG
// files to the folder given as the first argument (default: the current folder).

#include "anasayfa/anasayfa.h"
#include "app/my_app.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MyApp::setupApplication(app);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(out);

    QMainWindow window;
    auto* nav = new Navigator(&window);
    window.setCentralWidget(nav);
    window.resize(1920, 1080);
    auto* home = new Anasayfa(QStringLiteral("Ayşe Yılmaz"), 1, QStringLiteral("x"));
    nav->push(home);
    window.show();

    auto shot = [&](const QString& name) {
        QTest::qWait(150);
        window.grab().save(out + QLatin1Char('/') + name + QStringLiteral(".png"));
    };
    auto closeAll = [&] {
        for (auto* d : OverlayDialog::openDialogs(home)) d->closeDialog();
        QTest::qWait(50);
    };

    shot(QStringLiteral("home"));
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
    return 0;
}
