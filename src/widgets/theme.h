#pragma once
#include <QColor>
#include <QPalette>
#include <QString>

class QWidget;

namespace theme {

// Deep purple seed of the colour scheme.
QColor seedColor();
// A light colour scheme derived from one seed colour (tones of its hue).
QPalette paletteFromSeed(const QColor& seed);

// Colours the screens name.
inline QColor titleRed() { return QColor(0xDC, 0x01, 0x01); }   // 0xFFDC0101
inline QColor panelRed() { return QColor(0xED, 0x00, 0x00); }   // 0xFFED0000
inline QColor buttonRed() { return QColor(0xDC, 0x4A, 0x4A); }  // 0xFFDC4A4A
inline QColor saveGreen() { return QColor(0x48, 0xD8, 0x54); }  // 0xFF48D854

// A plain white screen: w fills its background with white, and so do its children that
// fill theirs from the palette.
void makeWhite(QWidget* w);

// The style sheet of the standard text field: a grey 1 px frame with 6 px corners on
// white, a 2 px deep-purple frame while it has the focus; 16 px text, bullets for hidden
// text.
QString textFieldStyle();
// The same frame with other text settings: `rule` goes into the QLineEdit rule (font
// size, padding, text colour...); the focus frame takes focusColour.
QString textFieldStyle(const QString& rule, const QColor& focusColour = seedColor());

} // namespace theme
