#include "focus_ring.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QPainter>

namespace {

QPointer<FocusRing> g_focusRing;
constexpr int kPay = 4;  // the ring stands this far outside the button

class Halka : public QWidget {
public:
    explicit Halka(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Dark blue reads on the red, grey and yellow buttons alike.
        p.setPen(QPen(QColor(0x1A, 0x23, 0x7E), 3));
        p.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 8, 8);
    }
};

} // namespace

void FocusRing::install()
{
    if (!g_focusRing) g_focusRing = new FocusRing(qApp);
}

QWidget* FocusRing::ring() { return g_focusRing ? g_focusRing->m_ring.data() : nullptr; }
QWidget* FocusRing::target() { return g_focusRing ? g_focusRing->m_target.data() : nullptr; }

FocusRing::FocusRing(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

bool FocusRing::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::FocusIn:
        if (auto* w = qobject_cast<QWidget*>(watched)) {
            const Qt::FocusReason r = static_cast<QFocusEvent*>(event)->reason();
            // Tab, or the focus placed by the program (a dialog's default button, which
            // Enter presses): only a click needs no mark.
            const bool keyboard = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::OtherFocusReason;
            const bool marked = qobject_cast<QAbstractButton*>(w) || w->property("focusRing").toBool();
            follow(keyboard && marked ? w : nullptr);
        }
        break;
    case QEvent::FocusOut:
        if (watched == m_target) follow(nullptr);
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // The button or one of its parents moved: the ring goes with it.
        if (m_target && watched->isWidgetType()
            && (watched == m_target || static_cast<QWidget*>(watched)->isAncestorOf(m_target)))
            place();
        break;
    default: break;
    }
    return false;
}

void FocusRing::follow(QWidget* w)
{
    m_target = w;
    if (!w) {
        if (m_ring) m_ring->hide();
        return;
    }
    if (!m_ring || m_ring->parentWidget() != w->window()) {
        delete m_ring.data();
        m_ring = new Halka(w->window());
    }
    place();
}

void FocusRing::place()
{
    if (!m_ring) return;
    if (!m_target || !m_target->isVisible()) {
        m_ring->hide();
        return;
    }
    const QPoint at = m_target->mapTo(m_ring->parentWidget(), QPoint(0, 0));
    m_ring->setGeometry(QRect(at, m_target->size()).adjusted(-kPay, -kPay, kPay, kPay));
    m_ring->raise();
    m_ring->show();
}
