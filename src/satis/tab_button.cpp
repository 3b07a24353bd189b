/*
 * Builds the quick-sale category chips and the row that wraps them. TabButton keeps its own
 * position, restyles itself whenever the selected position is passed in through setSelectedIndex,
 * and emits that position when clicked. WrapRow owns its chips and runs one placement pass both to
 * position them and to measure the height it must claim.
 */
#include "tab_button.h"

#include <QResizeEvent>

TabButton::TabButton(const QString& label, int index, int selectedIndex, QWidget* parent)
    : QPushButton(label, parent), m_index(index)
{
    setObjectName(QStringLiteral("tabButton"));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(40);
    setSelectedIndex(selectedIndex);
    // The lambda sends m_index rather than the clicked flag, so the receiver learns which tab was
    // tapped.
    connect(this, &QPushButton::clicked, this, [this] { emit tapped(m_index); });
}

void TabButton::setSelectedIndex(int selected)
{
    const bool on = selected == m_index;
    setProperty("selected", on);
    setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
                                 " padding: 8px 18px; font-size: 14px; font-weight: bold; }")
                      .arg(on ? QStringLiteral("#2E9E44") : QStringLiteral("#E6E6E6"),
                           on ? QStringLiteral("white") : QStringLiteral("#333333")));
}

void WrapRow::setItems(const QList<QWidget*>& items)
{
    // The previous items are deleted here, so the row owns every widget handed to it and a caller
    // must not keep or delete them.
    qDeleteAll(m_items);
    m_items = items;
    for (QWidget* w : m_items) {
        w->setParent(this);
        w->show();
    }
    place(width(), true);
    // Before the first layout width() is 0, so the height is measured at 400 until resizeEvent
    // brings the real width.
    setFixedHeight(place(width() > 0 ? width() : 400, false));
    updateGeometry();
}

int WrapRow::heightForWidth(int width) const { return place(width, false); }

void WrapRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(event->size().width(), true);
    // The lines the tabs need at this width, so none is cut off.
    const int h = place(event->size().width(), false);
    if (height() != h) setFixedHeight(h);
}

int WrapRow::place(int width, bool apply) const
{
    int x = 0, y = 0, lineHeight = 0;
    for (QWidget* w : m_items) {
        const QSize s = w->sizeHint().expandedTo(w->minimumSize());
        // A chip wraps only when it is not first on its line, so a chip wider than the row still
        // gets a line of its own; e.g. width 300, chips 120 wide, spacing 8: x goes 0, 128, then
        // 256+120 > 300 wraps.
        if (x > 0 && x + s.width() > width) {
            x = 0;
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (apply) w->setGeometry(x, y, s.width(), s.height());
        x += s.width() + m_spacing;
        lineHeight = qMax(lineHeight, s.height());
    }
    return m_items.isEmpty() ? 0 : y + lineHeight;
}
