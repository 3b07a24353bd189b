#pragma once
#include <QHash>
#include <QPointer>
#include <QStackedWidget>

// The navigation stack of screens inside the one window. A pushed screen covers the one
// below it; the screens underneath (with any overlay dialog they hold) stay alive and
// show again when the screens above them are popped, with the keyboard focus back on the
// widget that had it when the screen above was pushed.
class Navigator : public QStackedWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);

    // The navigator that holds w (searching w's parents); nullptr when none.
    static Navigator* of(QWidget* w);

    void push(QWidget* screen);      // takes ownership
    void pop();                      // closes the top screen; the last one is never popped
    void popCount(int n);            // closes n screens from the top
    void remove(QWidget* screen);    // closes that screen wherever it is on the stack
    // Closes the screen holding w (w itself or its ancestor on the stack): popped when it
    // is on top, so the last screen stays; otherwise removed from under the others.
    void popScreen(QWidget* w);
    QWidget* top() const;
    int depth() const { return count(); }

private:
    QHash<QWidget*, QPointer<QWidget>> m_focus;  // screen -> its focus widget when covered

signals:
    void screenPushed(QWidget* screen);
    void screenPopped();
};
