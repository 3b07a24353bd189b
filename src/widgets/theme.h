#pragma once
#include <QColor>
#include <QPalette>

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

} // namespace theme
