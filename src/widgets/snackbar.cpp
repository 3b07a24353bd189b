#include "snackbar.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace snackbar {
namespace {

constexpr int kMargin = 16;
constexpr int kGap = 8;
constexpr int kMaxWidth = 720;

// One per window: keeps the strips stacked above the bottom edge and follows resizes.
class Stack : public QObject {
    Q_OBJECT
public:
    explicit Stack(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("snackbarStack"));
        window->installEventFilter(this);
    }

    static Stack* of(QWidget* window)
    {
        if (auto* s = window->findChild<Stack*>(QStringLiteral("snackbarStack"), Qt::FindDirectChildrenOnly)) return s;
        return new Stack(window);
    }

    void add(QLabel* strip)
    {
        m_strips.append(strip);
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
        m_strips.removeAll(nullptr);
        if (!m_window) return;
        const int width = qMin(kMaxWidth, m_window->width() - 2 * kMargin);
        int bottom = m_window->height() - kMargin;
        // Newest at the bottom, older ones pushed upwards.
        for (auto it = m_strips.crbegin(); it != m_strips.crend(); ++it) {
            QLabel* s = *it;
            if (!s) continue;
            const int h = s->heightForWidth(width) > 0 ? qMax(48, s->heightForWidth(width)) : 48;
            s->setGeometry((m_window->width() - width) / 2, bottom - h, width, h);
            s->raise();
            bottom -= h + kGap;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded))
            QTimer::singleShot(0, this, [this] { layout(); });
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QList<QPointer<QLabel>> m_strips;
};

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

void show(QWidget* anchor, const QString& text, Kind kind, int seconds)
{
    if (!anchor) return;
    QWidget* window = anchor->window();
    if (seconds <= 0) seconds = 4;

    auto* strip = new QLabel(text, window);
    strip->setObjectName(QStringLiteral("snackbar"));
    strip->setProperty("kind", nameOf(kind));
    strip->setWordWrap(true);
    strip->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    strip->setAttribute(Qt::WA_TransparentForMouseEvents);
    strip->setStyleSheet(QStringLiteral("QLabel#snackbar { background: %1; color: white; border-radius: 6px;"
                                        " padding: 12px 18px; font-size: 15px; }")
                             .arg(colourOf(kind)));
    Stack::of(window)->add(strip);
    strip->show();
    strip->raise();
    QTimer::singleShot(seconds * 1000, strip, [strip] {
        strip->hide();
        strip->deleteLater();
    });
}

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
