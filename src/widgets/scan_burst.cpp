#include "scan_burst.h"

#include "overlay_dialog.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

ScanBurst::ScanBurst(QWidget* screen) : QObject(screen), m_screen(screen)
{
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    m_clock = [started] { return started->elapsed(); };
    // The application sees a key before the focused widget and before its shortcuts.
    qApp->installEventFilter(this);
}

ScanBurst::~ScanBurst()
{
    if (qApp) qApp->removeEventFilter(this);
}

bool ScanBurst::takesText(const QWidget* w)
{
    if (!w) return false;
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (auto* c = qobject_cast<const QComboBox*>(w)) return c->isEditable();
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTextEdit*>(w)
           || qobject_cast<const QPlainTextEdit*>(w);
}

bool ScanBurst::watches(QObject* receiver) const
{
    auto* w = qobject_cast<QWidget*>(receiver);
    if (!w || !m_screen || !m_screen->isVisible()) return false;
    if (w != m_screen && !m_screen->isAncestorOf(w)) return false;
    for (QWidget* p = w; p && p != m_screen; p = p->parentWidget()) {
        if (takesText(p)) return false;
        if (qobject_cast<OverlayDialog*>(p)) return false;
    }
    return true;
}

bool ScanBurst::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // A key the focused widget leaves unused travels on to its parents, each hop passing
    // this filter again: only the first hop (the focus, or the window when nothing has
    // the focus) counts.
    auto* w = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (!w || (focus ? w != focus : !w->isWindow())) return false;
    QWidget* target = focus ? w : (m_screen && w == m_screen->window() ? m_screen.data() : nullptr);
    if (!target || !watches(target)) {
        m_digits.clear();
        return false;
    }
    auto* ke = static_cast<QKeyEvent*>(event);
    const qint64 now = m_clock();
    const bool fresh = !m_digits.isEmpty() && now - m_last <= m_maxGap;
    const Qt::KeyboardModifiers mods = ke->modifiers() & ~Qt::KeypadModifier;
    const QString text = ke->text();
    const bool digit = mods == Qt::NoModifier && text.size() == 1 && text.at(0).isDigit();
    const bool enter = mods == Qt::NoModifier && (ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter);

    if (event->type() == QEvent::KeyRelease) {
        // The releases of a burst's keys belong to it as well (Space-like buttons act on
        // release); an Enter's release after a scan is spent.
        return digit && !m_digits.isEmpty();
    }
    if (digit) {
        if (!fresh) m_digits.clear();
        m_digits += text;
        m_last = now;
        return true;  // a digit means nothing to a button or a grid
    }
    if (enter && fresh && m_digits.size() >= m_minLength) {
        const QString code = m_digits;
        m_digits.clear();
        emit scanned(code);
        return true;
    }
    m_digits.clear();
    return false;
}
