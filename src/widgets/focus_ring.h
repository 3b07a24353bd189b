#pragma once
// A visible mark on the button that has the keyboard focus.
//
// The kit's buttons are styled per widget, and a per-widget style sheet drops the style's
// own focus mark: a cashier tabbing to "SATIŞ YAP" could not see where the focus was.
// Installed once for the application; it shows a ring around a focused button (or any
// widget with the property "focusRing" set, such as the home screen's tiles) when the
// focus came from the keyboard (Tab, Shift+Tab) or was placed by the program (a dialog's
// default button), not after a click.

#include <QObject>
#include <QPointer>
#include <QWidget>

class FocusRing : public QObject {
    Q_OBJECT
public:
    static void install();        // once, after QApplication exists (owned by it)
    static QWidget* ring();       // the painted ring while one exists, for tests
    static QWidget* target();     // the button it marks, or nullptr

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit FocusRing(QObject* parent);
    void follow(QWidget* w);
    void place();

    QPointer<QWidget> m_target;
    QPointer<QWidget> m_ring;  // a child of the target's window; goes with that window
};
