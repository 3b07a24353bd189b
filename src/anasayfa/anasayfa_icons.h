#pragma once
#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

// Pictures of the home screen. Menu pictures come from the application assets
// (":/assets/icons/<name>.png"); the few glyph-like icons (choice dialogs, exchange-rate
// button, lock) are drawn here so that they need no picture file.
namespace anasayfa_icons {

// The asset picture scaled into size (aspect kept); a neutral placeholder when the
// picture is missing, so a missing asset never leaves a hole in the layout.
QPixmap asset(const QString& name, QSize size);

enum class Glyph { Barcode, ProductCode, Add, OpenFile, Exchange, Lock };
QIcon glyph(Glyph g, QColor color, int size);

} // namespace anasayfa_icons
