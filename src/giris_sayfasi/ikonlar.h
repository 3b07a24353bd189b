#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Small line icons of the account screens, drawn in code so that they scale with the
// font and need no files; and the application pictures from the assets.
namespace ikonlar {

QIcon kisi(const QColor& renk);          // person (user name field)
QIcon kilit(const QColor& renk);         // lock (password field)
QIcon goz(const QColor& renk);           // open eye: the text is hidden, press to show
QIcon gozKapali(const QColor& renk);     // struck-through eye: the text is shown
QIcon onayKutusu(const QColor& renk);    // check box with a tick (the login button)
QIcon iptal(const QColor& renk);         // filled circle with a cross (close)
QIcon kaydet(const QColor& renk);        // floppy disk (save)
QIcon geri(const QColor& renk);          // back arrow

// An application picture (assets/icons/<name>) scaled to size × size. Looked up in the
// compiled-in resources, then next to the executable; a plain
// placeholder with the given letter when none is found.
QPixmap resim(const QString& name, int size, const QString& yedekHarf, int koseYaricapi = 0);

} // namespace ikonlar
