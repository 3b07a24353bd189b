// Not a test: shows DovizSayfasi in a maximised window for a screenshot under Xvfb.
//   xvfb-run -a -s "-screen 0 1920x1080x24" doviz_sayfasi_shots OUT.png [red]
// With "red" a refused save is shown as well; with "auto" the stored choice is the
// bulletin (locked fields, disabled button).
#include "doviz_sayfasi/doviz_sayfasi.h"
#include "platform/preferences.h"
#include "shot_size.h"
#include "test_env.h"
#include "widgets/navigator.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

int main(int argc, char** argv)
{
    QTemporaryDir tmp;
    QApplication app(argc, argv);
    isolateEnvironment(tmp);
    app.setPalette(theme::paletteFromSeed(theme::seedColor()));
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/doviz.png");
    const bool red = argc > 2 && QByteArray(argv[2]) == "red";

    if (argc > 2 && QByteArray(argv[2]) == "auto") Preferences::instance().setBool("otomatik_kur", true);
    Preferences::instance().setDouble("kur_usd", 36.5);
    Preferences::instance().setDouble("kur_eur", 40);

    Navigator nav;
    nav.push(new QLabel(QStringLiteral("Ana sayfa")));
    auto* screen = new DovizSayfasi;
    nav.push(screen);
    nav.setGeometry(QRect(QPoint(0, 0), shotSize()));
    nav.showMaximized();
    if (red) QTimer::singleShot(300, screen, [screen] { screen->findChild<QPushButton*>("kaydetButton")->click(); });
    QTimer::singleShot(1200, &app, [&] {
        QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), out});
        app.quit();
    });
    return app.exec();
}
