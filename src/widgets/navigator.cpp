/*
 * Keeps a stack of screens in a QStackedWidget, where the last index is the visible top. push
 * remembers the focus widget inside the screen it covers. remove deletes a screen later, shows the
 * new top and gives that remembered focus back.
 */
#include "navigator.h"

#include <QApplication>

Navigator::Navigator(QWidget* parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator* Navigator::of(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget())
        if (auto* nav = qobject_cast<Navigator*>(p)) return nav;
    return nullptr;
}

void Navigator::push(QWidget* screen)
{
    if (QWidget* covered = top()) {
        QWidget* f = QApplication::focusWidget();
        // Focus is remembered only when it lies inside the covered screen; the QPointer value
        // becomes null if that widget is deleted meanwhile.
        if (f && (f == covered || covered->isAncestorOf(f))) m_focus.insert(covered, f);
    }
    addWidget(screen);
    setCurrentWidget(screen);
    screen->setFocus();
    emit screenPushed(screen);
}

void Navigator::pop()
{
    // The bottom screen always stays, so popCount with n larger than the depth stops at one
    // screen.
    if (count() <= 1) return;
    remove(widget(count() - 1));
}

void Navigator::popCount(int n)
{
    for (int i = 0; i < n; ++i) pop();
}

void Navigator::remove(QWidget* screen)
{
    const int index = indexOf(screen);
    if (index < 0) return;
    // Taken before removeWidget, because top() then reports the next screen.
    const bool wasTop = screen == top();
    m_focus.remove(screen);
    removeWidget(screen);
    screen->hide();
    // Deletion waits for the event loop, so a slot of this screen that called pop can still
    // return.
    screen->deleteLater();
    setCurrentIndex(count() - 1);
    if (wasTop) {
        if (QWidget* now = top()) {
            QPointer<QWidget> f = m_focus.take(now);
            if (f && f->isVisible() && f->isEnabled()) f->setFocus(Qt::OtherFocusReason);
            else now->setFocus(Qt::OtherFocusReason);
        }
    }
    emit screenPopped();
}

void Navigator::popScreen(QWidget* w)
{
    while (w && w->parentWidget() != this) w = w->parentWidget();
    // Null here means w lies on no screen of this navigator.
    if (!w) return;
    if (w == top())
        pop();
    else
        remove(w);
}

QWidget* Navigator::top() const { return count() ? widget(count() - 1) : nullptr; }
