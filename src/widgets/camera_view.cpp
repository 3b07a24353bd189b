/*
 * Paints a camera frame scaled to fill the widget, centred with its edges cropped. When an error
 * text is set, it paints instead a grey camera glyph crossed by a red line, above the wrapped
 * text. Both setters store their value and schedule a repaint.
 */
#include "camera_view.h"

#include "glyphs.h"

#include <QPainter>

CameraView::CameraView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cameraView"));
    // paintEvent fills the whole rect black first, so Qt need not clear the background.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(160, 120);
}

void CameraView::setFrame(const QImage& frame)
{
    m_frame = frame;
    update();
}

void CameraView::setError(const QString& text)
{
    m_error = text;
    update();
}

QRectF CameraView::coverRect(const QSize& frame, const QSize& widget)
{
    if (frame.isEmpty() || widget.isEmpty()) return {};
    // The larger scale covers both sides. Example: frame 640x480 in widget 800x400 gives scale
    // max(1.25, 0.83)=1.25, size 800x600 at (0, -100), cropping 100 pixels top and bottom.
    const qreal scale = std::max(qreal(widget.width()) / frame.width(), qreal(widget.height()) / frame.height());
    const QSizeF s(frame.width() * scale, frame.height() * scale);
    return QRectF(QPointF((widget.width() - s.width()) / 2, (widget.height() - s.height()) / 2), s);
}

void CameraView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    // The error takes precedence over any stored frame; the icon is at most 96 pixels and a
    // quarter of the height, drawn just above the centre.
    if (!m_error.isEmpty()) {
        const int icon = std::min(96, height() / 4);
        const QRectF box(width() / 2.0 - icon / 2.0, height() / 2.0 - icon, icon, icon);
        p.save();
        p.translate(box.topLeft());
        glyphs::draw(p, glyphs::Glyph::SwitchCamera, QColor(0xBD, 0xBD, 0xBD), icon);
        p.setPen(QPen(QColor(0xE5, 0x39, 0x35), icon * 0.08, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(icon * 0.1, icon * 0.1), QPointF(icon * 0.9, icon * 0.9));
        p.restore();
        QFont f = font();
        f.setPixelSize(22);
        f.setBold(true);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(20, height() / 2.0 + 12, width() - 40, 80), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                   m_error);
        return;
    }
    if (m_frame.isNull()) return;
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(coverRect(m_frame.size(), size()), m_frame);
}
