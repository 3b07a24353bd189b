/*
 * Derives the application's light palette from one seed colour by taking its hue at fixed
 * lightness levels, with reduced saturation for the neutral roles. It also supplies the shared
 * text-field style sheet and a helper that paints a widget white.
 */
#include "theme.h"

#include <QWidget>

namespace theme {
namespace {
// The seed's hue and saturation at a given lightness (0..100), as Material tones do.
QColor tone(const QColor& seed, int lightness, double chromaScale = 1.0)
{
    // Achromatic seeds report a negative hue, which becomes 0 below; the scaled saturation is
    // clamped to 0..1.
    const float h = seed.hslHueF();
    const float s = float(qBound(0.0, seed.hslSaturationF() * chromaScale, 1.0));
    return QColor::fromHslF(h < 0 ? 0 : h, s, lightness / 100.0f);
}
}

QColor seedColor() { return QColor(0x67, 0x3A, 0xB7); }

QPalette paletteFromSeed(const QColor& seed)
{
    QPalette p;
    const QColor primary = tone(seed, 40);
    const QColor onPrimary = Qt::white;
    // Scales of 0.15 to 0.25 keep the surfaces and the text nearly grey, with only a trace of the
    // seed's hue.
    const QColor surface = tone(seed, 98, 0.15);
    const QColor surfaceVariant = tone(seed, 92, 0.25);
    const QColor onSurface = tone(seed, 10, 0.2);
    const QColor outline = tone(seed, 50, 0.2);
    p.setColor(QPalette::Window, surface);
    p.setColor(QPalette::WindowText, onSurface);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, surfaceVariant);
    p.setColor(QPalette::Text, onSurface);
    p.setColor(QPalette::Button, surfaceVariant);
    p.setColor(QPalette::ButtonText, onSurface);
    p.setColor(QPalette::Highlight, primary);
    p.setColor(QPalette::HighlightedText, onPrimary);
    p.setColor(QPalette::Link, primary);
    p.setColor(QPalette::PlaceholderText, outline);
    // Tooltips invert the scheme: a dark background with surface-coloured text.
    p.setColor(QPalette::ToolTipBase, onSurface);
    p.setColor(QPalette::ToolTipText, surface);
    // Disabled text of every kind takes the outline tone.
    p.setColor(QPalette::Disabled, QPalette::Text, outline);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, outline);
    p.setColor(QPalette::Disabled, QPalette::WindowText, outline);
    return p;
}

void makeWhite(QWidget* w)
{
    // Without auto-fill, the Window colour set below would never be painted.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, Qt::white);
    w->setPalette(p);
}

QString textFieldStyle()
{
    // 8226 is the bullet character shown in place of hidden text.
    return textFieldStyle(QStringLiteral("font-size: 16px; padding: 4px 8px; lineedit-password-character: 8226;"));
}

QString textFieldStyle(const QString& rule, const QColor& focusColour)
{
    // focusColour.name() gives the #rrggbb form that the style sheet needs.
    return QStringLiteral("QLineEdit { border: 1px solid #9E9E9E; border-radius: 6px; background: white; %1 }"
                          "QLineEdit:focus { border: 2px solid %2; }")
        .arg(rule, focusColour.name());
}

} // namespace theme
