/*
 * Draws a busy indicator: a faint full ring and a 100-degree arc in the highlight colour, turned
 * by a timer that runs only between showEvent and hideEvent.
 */
#include "spinner.h"

#include <QPainter>
#include <QTimer>

Spinner::Spinner(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("busySpinner"));
    setFixedSize(44, 44);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 12 degrees every 30 ms: a full turn in 30 ticks, about 0.9 s.
        m_angle = (m_angle + 12) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_timer->start(30);
}

void Spinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    m_timer->stop();
}

void Spinner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // At 44 px the pen is 4 (44 / 11), and the ring sits in a 34 × 34 rectangle inset by pen + 1
    // so the stroke is not clipped.
    const qreal pen = std::max<qreal>(4, width() / 11.0);
    const QRectF r = QRectF(rect()).adjusted(pen + 1, pen + 1, -pen - 1, -pen - 1);
    p.setPen(QPen(QColor(0, 0, 0, 30), pen));
    p.drawEllipse(r);
    p.setPen(QPen(palette().color(QPalette::Highlight), pen, Qt::SolidLine, Qt::RoundCap));
    // Qt angles are sixteenths of a degree and run counter-clockwise, so the negated angle turns
    // the arc clockwise.
    p.drawArc(r, -m_angle * 16, 100 * 16);
}
