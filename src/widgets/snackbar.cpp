/*
 * Places short-lived QLabel strips over the bottom of a widget's window and keeps them stacked
 * there. Both show and redWithAction build their strip through strip(). It hands the strip to the
 * window's single Stack, which is found by object name or made on first use, and sets a timer that
 * hides and deletes the strip. The Stack holds guarded pointers to the strips in the order they
 * came. It lays them out from the bottom up when a strip is added or destroyed, and again after
 * the window is resized or gains a child. visibleTexts reads that Stack without creating one.
 */
#include "snackbar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace snackbar {
namespace {

// Pixels between a strip and the window's sides and bottom; kGap separates stacked strips and
// kMaxWidth caps their width on wide windows.
constexpr int kMargin = 16;
constexpr int kGap = 8;
constexpr int kMaxWidth = 720;

// One per window: keeps the strips stacked above the bottom edge and follows resizes.
class Stack : public QObject {
    Q_OBJECT
public:
    // Parented to the window, so the stack goes when the window goes; of() and visibleTexts look
    // it up by this object name.
    explicit Stack(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("snackbarStack"));
        window->installEventFilter(this);
    }

    // Only direct children are searched, so each window holds at most one stack.
    static Stack* of(QWidget* window)
    {
        if (auto* s = window->findChild<Stack*>(QStringLiteral("snackbarStack"), Qt::FindDirectChildrenOnly)) return s;
        return new Stack(window);
    }

    void add(QLabel* strip)
    {
        m_strips.append(strip);
        // When a strip deletes itself the others are laid out again and close the gap it leaves.
        connect(strip, &QObject::destroyed, this, [this] { layout(); });
        layout();
    }

    QList<QLabel*> strips() const
    {
        QList<QLabel*> out;
        for (const auto& s : m_strips)
            if (s) out << s;
        return out;
    }

    void layout()
    {
        // Drops the entries whose guarded pointer was cleared by a deleted strip.
        m_strips.removeAll(nullptr);
        if (!m_window) return;
        // Example: a 1400 px wide window gives width 720 and a left edge of (1400 - 720) / 2 =
        // 340; a 600 px window gives width 568 and 16 px on each side.
        const int width = qMin(kMaxWidth, m_window->width() - 2 * kMargin);
        int bottom = m_window->height() - kMargin;
        // Newest at the bottom, older ones pushed upwards.
        for (auto it = m_strips.crbegin(); it != m_strips.crend(); ++it) {
            QLabel* s = *it;
            if (!s) continue;
            // At least 48 px, or exactly 48 when the label reports no height for this width. With
            // two 48 px strips in a 900 px high window, the newest spans 836 to 884 and the older
            // one 780 to 828.
            const int h = s->heightForWidth(width) > 0 ? qMax(48, s->heightForWidth(width)) : 48;
            s->setGeometry((m_window->width() - width) / 2, bottom - h, width, h);
            // Keeps each strip above the window's other children, including those added after it.
            s->raise();
            bottom -= h + kGap;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The layout waits for the event loop so that it sees the new size or the new child;
        // returning false lets the window handle the event as usual.
        if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
            QTimer::singleShot(0, this, [this] { layout(); });
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QList<QPointer<QLabel>> m_strips;
};

// Plain falls through to the dark grey, and so does any value outside the enum.
QString colourOf(Kind kind)
{
    switch (kind) {
    case Kind::Green: return QStringLiteral("#2E7D32");
    case Kind::Red: return QStringLiteral("#D32F2F");
    case Kind::Plain: break;
    }
    return QStringLiteral("#323232");
}

QString nameOf(Kind kind)
{
    switch (kind) {
    case Kind::Green: return QStringLiteral("green");
    case Kind::Red: return QStringLiteral("red");
    case Kind::Plain: break;
    }
    return QStringLiteral("plain");
}

} // namespace

namespace {

// The strip is made on the anchor's window, not on the anchor, so it outlives the screen. A count
// of 0 or less becomes 4 seconds, and extraStyle goes inside the QLabel rule.
QLabel* strip(QWidget* anchor, const QString& text, Kind kind, int seconds, const QString& extraStyle)
{
    QWidget* window = anchor->window();
    if (seconds <= 0) seconds = 4;

    auto* strip = new QLabel(text, window);
    strip->setObjectName(QStringLiteral("snackbar"));
    strip->setProperty("kind", nameOf(kind));
    strip->setWordWrap(true);
    strip->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    strip->setStyleSheet(QStringLiteral("QLabel#snackbar { background: %1; color: white; border-radius: 6px;"
                                        " padding: 12px 18px; font-size: 15px; %2}")
                             .arg(colourOf(kind), extraStyle));
    Stack::of(window)->add(strip);
    // The strip is the timer's context, so the timeout never runs when the strip was already
    // deleted by its button.
    QTimer::singleShot(seconds * 1000, strip, [strip] {
        strip->hide();
        strip->deleteLater();
    });
    return strip;
}

} // namespace

void show(QWidget* anchor, const QString& text, Kind kind, int seconds)
{
    if (!anchor) return;
    QLabel* s = strip(anchor, text, kind, seconds, QString());
    // Clicks pass through the plain strip to whatever lies beneath it.
    s->setAttribute(Qt::WA_TransparentForMouseEvents);
    s->show();
    s->raise();
}

QPushButton* redWithAction(QWidget* anchor, const QString& text, const QString& action, const QString& actionName,
                           std::function<void()> onAction, int seconds)
{
    if (!anchor) return nullptr;
    // The wide right padding keeps the wrapped text clear of the button placed over the strip's
    // right end.
    QLabel* s = strip(anchor, text, Kind::Red, seconds, QStringLiteral("padding-right: 190px; "));
    auto* button = new QPushButton(action, s);
    button->setObjectName(actionName);
    // The cashier's keys stay where they were: the next scan must not press this.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #D32F2F; border: none; border-radius: 4px;"
                                         " font-size: 14px; font-weight: bold; padding: 8px 14px; }"));
    auto* row = new QHBoxLayout(s);
    row->setContentsMargins(0, 0, 12, 0);
    row->addStretch(1);
    row->addWidget(button, 0, Qt::AlignVCenter);
    // deleteLater only queues the deletion, so the captured onAction is still alive when it runs
    // after the hide; an empty function is skipped.
    QObject::connect(button, &QPushButton::clicked, s, [s, onAction = std::move(onAction)] {
        s->hide();
        s->deleteLater();
        if (onAction) onAction();
    });
    s->show();
    s->raise();
    return button;
}

// Returns an empty list for a null anchor or a window that never showed a strip, and creates no
// stack.
QStringList visibleTexts(QWidget* anchor)
{
    QStringList out;
    if (!anchor) return out;
    auto* stack = anchor->window()->findChild<Stack*>(QStringLiteral("snackbarStack"), Qt::FindDirectChildrenOnly);
    if (!stack) return out;
    for (QLabel* s : stack->strips())
        if (s->isVisibleTo(anchor->window())) out << s->text();
    return out;
}

} // namespace snackbar

#include "snackbar.moc"
