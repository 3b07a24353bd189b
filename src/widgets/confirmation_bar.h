#pragma once
#include <QString>

class QWidget;

// A bar across the top of a screen that removes itself after two seconds
// ("confirmationBar"), used by the quick-sale and count screens.
namespace confirmation_bar {
void show(QWidget* screen, const QString& text, bool success = true);
}
