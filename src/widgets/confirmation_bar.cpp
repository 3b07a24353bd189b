/*
 * Shows transient bars parented to the window of a given screen widget: a coloured status label
 * and a question box with Evet and İptal buttons. Each kind refits itself to the window's width
 * through an event filter and removes itself after kLifetimeMs. current() and currentQuestion()
 * find the shown one by object name among the window's direct children, which is why a bar being
 * removed is renamed and hidden first.
 */
#include "confirmation_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace confirmation_bar {
namespace {

constexpr int kHeight = 56;
constexpr int kLifetimeMs = 2000;

// Keeps the bar as wide as its window.
class Bar : public QLabel {
public:
    explicit Bar(const QString& text, QWidget* window) : QLabel(text, window)
    {
        setObjectName(QStringLiteral("confirmationBar"));
        // Refits on each window resize and returns false, so the window still handles the event
        // itself.
        window->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) fit();
        return false;
    }

private:
    void fit() { setGeometry(0, 0, parentWidget()->width(), kHeight); }
};

} // namespace

void show(QWidget* screen, const QString& text, bool success)
{
    if (!screen) return;
    QWidget* window = screen->window();
    // The old bar loses its name and is hidden at once, since deleteLater keeps it alive until the
    // event loop runs and current() would otherwise still find it.
    if (QLabel* old = current(screen)) {
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
    auto* bar = new Bar(text, window);
    bar->setProperty("success", success);
    bar->setAlignment(Qt::AlignCenter);
    // Clicks pass through the bar to the screen beneath it.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-size: 18px; font-weight: bold; }")
                           .arg(success ? QStringLiteral("#2E9E44") : QStringLiteral("#D32F2F")));
    bar->show();
    bar->raise();
    // The bar is the timer's context, so the callback is dropped if the bar is destroyed before
    // two seconds pass.
    QTimer::singleShot(kLifetimeMs, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
}

namespace {

// Keeps the question 40 from the top and 16 from each side of its window.
class Question : public QWidget {
public:
    explicit Question(QWidget* window) : QWidget(window)
    {
        setObjectName(QStringLiteral("confirmationQuestion"));
        setAttribute(Qt::WA_StyledBackground);
        window->installEventFilter(this);
        fit();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::Resize) fit();
        return false;
    }

private:
    // qMax keeps the width at 0 for a window narrower than 32 pixels.
    void fit() { setGeometry(16, 40, qMax(0, parentWidget()->width() - 32), kHeight); }
};

void takeAway(QWidget* bar)
{
    bar->setObjectName(QString());
    bar->hide();
    bar->deleteLater();
}

} // namespace

QWidget* ask(QWidget* screen, const QString& text, std::function<void()> onYes)
{
    if (!screen) return nullptr;
    QWidget* window = screen->window();
    if (QWidget* old = currentQuestion(screen)) takeAway(old);
    auto* bar = new Question(window);
    bar->setStyleSheet(QStringLiteral("#confirmationQuestion { background: black; border-radius: 10px; }"
                                      "QLabel { color: white; font-size: 16px; }"
                                      "QPushButton { background: transparent; border: none; color: #FFD54F;"
                                      " font-size: 16px; font-weight: bold; padding: 6px 14px; }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(18, 0, 8, 0);
    auto* label = new QLabel(text, bar);
    row->addWidget(label, 1);
    auto* yes = new QPushButton(QStringLiteral("Evet"), bar);
    yes->setObjectName(QStringLiteral("confirmationYes"));
    yes->setCursor(Qt::PointingHandCursor);
    auto* no = new QPushButton(QStringLiteral("İptal"), bar);
    no->setObjectName(QStringLiteral("confirmationNo"));
    no->setCursor(Qt::PointingHandCursor);
    row->addWidget(yes);
    row->addWidget(no);
    // The bar is taken away before onYes runs, so a question asked from onYes is not found and
    // removed as the old one.
    QObject::connect(yes, &QPushButton::clicked, bar, [bar, onYes] {
        takeAway(bar);
        if (onYes) onYes();
    });
    QObject::connect(no, &QPushButton::clicked, bar, [bar] { takeAway(bar); });
    bar->show();
    bar->raise();
    // Same lifetime as the status bar; an unanswered question just disappears and onYes never
    // runs.
    QTimer::singleShot(kLifetimeMs, bar, [bar] { takeAway(bar); });
    return bar;
}

QWidget* currentQuestion(QWidget* screen)
{
    if (!screen) return nullptr;
    // Only direct, non-hidden children count, which skips questions already taken away but not yet
    // deleted.
    for (auto* w : screen->window()->findChildren<QWidget*>(QStringLiteral("confirmationQuestion"), Qt::FindDirectChildrenOnly))
        if (!w->isHidden()) return w;
    return nullptr;
}

QLabel* current(QWidget* screen)
{
    if (!screen) return nullptr;
    for (auto* label : screen->window()->findChildren<QLabel*>(QStringLiteral("confirmationBar"), Qt::FindDirectChildrenOnly))
        if (!label->isHidden()) return label;
    return nullptr;
}

} // namespace confirmation_bar
