// Shows a screen with every icon, a snackbar, a confirmation bar and a confirm dialog,
// to look at the kit under a real X server.
#include "assets/assets.h"
#include "widgets/confirmation_bar.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

// Builds a 1920x1080 window whose Navigator shows one screen laying out every icon from
// assets::iconNames() as 120 px pictures with captions. 200 ms after start it stacks two
// snackbars, a confirmation bar and one dialog over that screen. The first argument picks the
// dialog: "busy" gives the busy indicator, "choice" gives a two-choice overlay, and anything else
// (default "confirm") gives the delete confirmation. The second argument is the run time in
// milliseconds, 60000 when absent. The third argument, read only when a second is also given, is a
// file that a screenshot of the window is saved to at 1500 ms.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setStyle(QStringLiteral("Fusion"));
    // The palette is derived from the theme's seed colour before any widget exists, so every
    // widget below is drawn with it.
    app.setPalette(theme::paletteFromSeed(theme::seedColor()));
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("confirm");

    QWidget window;
    window.setGeometry(0, 0, 1920, 1080);
    auto* outer = new QVBoxLayout(&window);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* nav = new Navigator(&window);
    outer->addWidget(nav);

    auto* screen = new QWidget;
    auto* grid = new QGridLayout(screen);
    int i = 0;
    for (const QString& name : assets::iconNames()) {
        auto* cell = new QWidget(screen);
        auto* v = new QVBoxLayout(cell);
        auto* pic = new QLabel(cell);
        pic->setPixmap(assets::pixmap(name, QSize(120, 120)));
        pic->setAlignment(Qt::AlignCenter);
        auto* caption = new QLabel(name, cell);
        caption->setAlignment(Qt::AlignCenter);
        v->addWidget(pic);
        v->addWidget(caption);
        // Cells fill row by row, seven to a row: cell i goes to row i / 7 and column i % 7, so the
        // tenth icon (i = 9) lands at row 1, column 2.
        grid->addWidget(cell, i / 7, i % 7);
        ++i;
    }
    nav->push(screen);
    window.show();

    // Using screen as the context drops the callback if the screen is gone before it fires; the
    // 200 ms delay lets the window show first.
    QTimer::singleShot(200, screen, [screen, mode] {
        snackbar::show(screen, QStringLiteral("Sipariş Miktarı Kaydedildi"), snackbar::Kind::Green, 4);
        snackbar::show(screen, QStringLiteral("Ürün Bulunamadı!"), snackbar::Kind::Red, 4);
        confirmation_bar::show(screen, QStringLiteral("Ürün sepete eklendi"));
        if (mode == QLatin1String("busy")) {
            dialogs::showBusy(screen, QStringLiteral("Giriş Yapılıyor"));
        } else if (mode == QLatin1String("choice")) {
            auto* d = new OverlayDialog(screen, QString());
            d->setTransparentCard(true);
            d->addChoice(assets::icon(QStringLiteral("fiyat_bak")), QStringLiteral("Barkod"), QStringLiteral("choiceBarkod"));
            d->addChoice(assets::icon(QStringLiteral("urunler")), QStringLiteral("Ürün Kodu"), QStringLiteral("choiceKod"));
            d->open();
        } else {
            // The result is held in t and never used; Q_UNUSED only keeps the compiler quiet about
            // it.
            auto t = dialogs::confirm(screen, QStringLiteral("SİLMEK İSTEDİĞİNİZE EMİN MİSİNİZ?"),
                                      QStringLiteral("Bu işlem geri alınamaz."));
            Q_UNUSED(t);
        }
    });
    if (argc > 3) {
        const QString out = QString::fromLocal8Bit(argv[3]);
        QTimer::singleShot(1500, &window, [&window, out] { window.grab().save(out); });
    }
    // QByteArray::toInt gives 0 for text that is not a number, so a bad second argument makes the
    // demo quit on the first pass of the event loop.
    QTimer::singleShot(argc > 2 ? QByteArray(argv[2]).toInt() : 60000, &app, &QApplication::quit);
    return app.exec();
}
