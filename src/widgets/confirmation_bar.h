#pragma once
#include <QString>
#include <functional>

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

// A question bar over the top of the window: black with rounded corners, 40 px below the
// top edge and 16 px in from each side, holding the white text and the buttons "Evet"
// ("confirmationYes") and "İptal" ("confirmationNo"). "Evet" runs onYes and hides the
// bar; "İptal" hides it; unanswered it goes away by itself after two seconds and nothing
// runs. It replaces any bar still shown (of either kind). Object name "confirmationQuestion".
QWidget* ask(QWidget* screen, const QString& text, std::function<void()> onYes);
// The question bar now shown in screen's window, or nullptr (tests).
QWidget* currentQuestion(QWidget* screen);
}
