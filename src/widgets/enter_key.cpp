/*
 * Turns an unmodified Return or Enter press on the focused push or tool button into a click, using
 * one event filter on the whole application. A key press that causes a click is consumed; every
 * other event passes on.
 */
#include "enter_key.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace {

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress) return false;
        auto* ke = static_cast<QKeyEvent*>(event);
        if (ke->key() != Qt::Key_Return && ke->key() != Qt::Key_Enter) return false;
        // The keypad flag is masked out so the number pad's Enter counts too, while Shift+Enter or
        // Ctrl+Enter pass by untouched.
        if ((ke->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
        // Push and tool buttons only: Enter on a check box is not a tick.
        auto* b = qobject_cast<QAbstractButton*>(watched);
        if (b && !qobject_cast<QPushButton*>(b) && !qobject_cast<QToolButton*>(b)) b = nullptr;
        // An application filter sees the key again at each parent it propagates to, so only the
        // delivery to the focused button itself can click it.
        if (!b || b != QApplication::focusWidget() || !b->isEnabled() || !b->isVisible()) return false;
        if (auto* pb = qobject_cast<QPushButton*>(b); pb && (pb->autoDefault() || pb->isDefault())) return false;
        b->click();
        return true;
    }
};

} // namespace

namespace enter_key {

void install()
{
    static bool done = false;
    // Without qApp nothing is installed and done stays false, so a later call can still install
    // the single filter.
    if (done || !qApp) return;
    done = true;
    qApp->installEventFilter(new EnterPresses(qApp));
}

} // namespace enter_key
