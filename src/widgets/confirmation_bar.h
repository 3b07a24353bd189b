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

// A question across the top of screen's window: a black box with rounded corners, 40 from
// the top and 16 from each side, holding the white text and two text buttons "Evet"
// ("confirmationYes") and "İptal" ("confirmationNo"). "Evet" runs onYes; either button
// takes the bar away, and so does the two-second timer when neither is pressed (then
// nothing runs). A new question replaces one still shown. Object name "confirmationQuestion".
QWidget* ask(QWidget* screen, const QString& text, std::function<void()> onYes);
// The question now shown in screen's window, or nullptr.
QWidget* currentQuestion(QWidget* screen);
}
