#pragma once
// The "Terazi barkodu" part of the home screen's settings: the scale's prefixes, the
// digits of the product part and the prefixes that carry a price. Each is kept as soon as
// it is left with a readable value (an unreadable prefix text is shown red and not
// kept); each prefix has its own choice of weight in grams or price in kuruş.
class QWidget;

namespace terazi {
QWidget* ayarPaneli(QWidget* parent);
}
