#pragma once
#include <QString>

class QLabel;
class QWidget;

// A bar across the top of the window that holds `screen`, removing itself after two
// seconds ("confirmationBar"), used by the quick-sale and count screens. It belongs to
// the window, so it outlives a screen that closes right after showing it. A new bar
// replaces one still shown. Object name "confirmationBar" (property "success").
namespace confirmation_bar {
void show(QWidget* screen, const QString& text, bool success = true);
// The bar now shown in screen's window, or nullptr (tests).
QLabel* current(QWidget* screen);
}
