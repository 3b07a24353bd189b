/*
 * A large tool button, icon over label, whose background, frame, text colour, icon tint and
 * "selected" property all follow setSelected. The constructor calls it once, so the unselected
 * look is there from the start.
 */
#include "payment_method_button.h"

PaymentMethodButton::PaymentMethodButton(glyphs::Glyph icon, const QString& label, QWidget* parent)
    : QToolButton(parent), m_glyph(icon)
{
    setText(label);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    setIconSize(QSize(50, 50));
    setFixedHeight(80);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setSelected(false);
}

void PaymentMethodButton::setSelected(bool selected)
{
    m_selected = selected;
    setProperty("selected", selected);
    const QColor fg = selected ? QColor(0x19, 0x76, 0xD2) : QColor(0x61, 0x61, 0x61);
    // The icon is rendered again in the new foreground colour on every call.
    setIcon(glyphs::icon(m_glyph, fg, 50));
    // The whole style sheet is replaced each time. The label colour is fg, so the text always
    // matches the icon.
    setStyleSheet(QStringLiteral("QToolButton { background: %1; border: 2px solid %2; border-radius: 12px;"
                                 " color: %3; font-size: 16px; font-weight: 600; padding: 2px; }")
                      .arg(selected ? QStringLiteral("#E3F2FD") : QStringLiteral("#EEEEEE"),
                           selected ? QStringLiteral("#1976D2") : QStringLiteral("#BDBDBD"), fg.name()));
}
