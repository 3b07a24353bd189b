#pragma once
// A payment choice ("NAKİT", "KART"): a large icon over its label; pale blue with a blue
// frame while selected, light grey otherwise. It only highlights: nothing records it.
#include <QToolButton>
#include "widgets/glyphs.h"

class PaymentMethodButton : public QToolButton {
    Q_OBJECT
public:
    PaymentMethodButton(glyphs::Glyph icon, const QString& label, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }

private:
    glyphs::Glyph m_glyph;
    bool m_selected = false;
};
