#pragma once
#include <QString>
#include <QStringList>

class QWidget;

// Snackbars: short messages at the bottom of the window, white text on a coloured
// strip. Green means done or saved, red refused or failed. Several messages shown in a
// row stack upwards from the bottom edge and each removes itself after its duration.
namespace snackbar {

enum class Kind { Plain, Green, Red };

// Shows text at the bottom of the window that holds anchor, for 1, 2 or 4 seconds.
void show(QWidget* anchor, const QString& text, Kind kind = Kind::Plain, int seconds = 4);

// Texts of the snackbars now visible in anchor's window, oldest first (tests).
QStringList visibleTexts(QWidget* anchor);

} // namespace snackbar
