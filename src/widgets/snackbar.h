#pragma once
#include <QString>
#include <QStringList>
#include <functional>

class QPushButton;
class QWidget;

// Snackbars: short messages at the bottom of the window, white text on a coloured
// strip. Green means done or saved, red refused or failed. Several messages shown in a
// row stack upwards from the bottom edge and each removes itself after its duration.
// They belong to the window, not to a screen, so a message shown just before a screen
// closes is still read on the screen below.
//
// Object names: each strip is a QLabel "snackbar" (property "kind": "plain"/"green"/"red").
namespace snackbar {

enum class Kind { Plain, Green, Red };

// Shows text at the bottom of the window that holds anchor, for 1, 2 or 4 seconds
// (any positive count is accepted; 0 or less falls back to 4).
void show(QWidget* anchor, const QString& text, Kind kind = Kind::Plain, int seconds = 4);

// Shortcuts for the common colours.
inline void green(QWidget* anchor, const QString& text, int seconds = 2) { show(anchor, text, Kind::Green, seconds); }
inline void red(QWidget* anchor, const QString& text, int seconds = 4) { show(anchor, text, Kind::Red, seconds); }

// A red message with one button at its right end (object name `actionName`), shown for
// `seconds` or until the button is pressed, which takes the message away and runs
// onAction. The button never takes the keyboard focus: a scan typed meanwhile goes on
// where it went.
QPushButton* redWithAction(QWidget* anchor, const QString& text, const QString& action, const QString& actionName,
                           std::function<void()> onAction, int seconds = 15);

// Texts of the snackbars now visible in anchor's window, oldest first (tests).
QStringList visibleTexts(QWidget* anchor);

} // namespace snackbar
