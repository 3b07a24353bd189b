#include "confirmation_bar.h"

#include <QEvent>
#include <QFrame>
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

constexpr int kAskTop = 40;
constexpr int kAskSide = 16;
constexpr int kAskHeight = 64;

// Keeps the question bar across its window, inset from the sides.
class AskBar : public QFrame {
public:
    explicit AskBar(QWidget* window) : QFrame(window)
    {
        setObjectName(QStringLiteral("confirmationQuestion"));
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
    void fit() { setGeometry(kAskSide, kAskTop, parentWidget()->width() - 2 * kAskSide, kAskHeight); }
};

void dismiss(QWidget* bar)
{
    bar->setObjectName(QString());
    bar->hide();
    bar->deleteLater();
}

// Only one bar of either kind is shown at a time.
void removeAll(QWidget* screen)
{
    if (QLabel* old = current(screen)) dismiss(old);
    if (QWidget* old = currentQuestion(screen)) dismiss(old);
}

} // namespace

QWidget* ask(QWidget* screen, const QString& text, std::function<void()> onYes)
{
    if (!screen) return nullptr;
    removeAll(screen);
    auto* bar = new AskBar(screen->window());
    bar->setStyleSheet(QStringLiteral(
        "QFrame#confirmationQuestion { background: black; border-radius: 12px; }"
        "QLabel { color: white; font-size: 17px; font-weight: bold; background: transparent; }"
        "QPushButton { color: white; background: transparent; border: 1px solid #777; border-radius: 8px;"
        " font-size: 16px; font-weight: bold; padding: 8px 22px; }"
        "QPushButton:hover { background: #333; }"
        "QPushButton:focus { border: 2px solid white; }"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 8, 12, 8);
    row->setSpacing(10);
    auto* label = new QLabel(text, bar);
    label->setObjectName(QStringLiteral("confirmationQuestionText"));
    row->addWidget(label, 1);
    auto* yes = new QPushButton(QStringLiteral("Evet"), bar);
    yes->setObjectName(QStringLiteral("confirmationYes"));
    yes->setCursor(Qt::PointingHandCursor);
    auto* no = new QPushButton(QStringLiteral("İptal"), bar);
    no->setObjectName(QStringLiteral("confirmationNo"));
    no->setCursor(Qt::PointingHandCursor);
    row->addWidget(yes);
    row->addWidget(no);
    QObject::connect(yes, &QPushButton::clicked, bar, [bar, onYes = std::move(onYes)] {
        dismiss(bar);
        if (onYes) onYes();
    });
    QObject::connect(no, &QPushButton::clicked, bar, [bar] { dismiss(bar); });
    bar->show();
    bar->raise();
    yes->setFocus();
    QTimer::singleShot(kLifetimeMs, bar, [bar] { dismiss(bar); });
    return bar;
}

QWidget* currentQuestion(QWidget* screen)
{
    if (!screen) return nullptr;
    for (auto* f : screen->window()->findChildren<QFrame*>(QStringLiteral("confirmationQuestion"), Qt::FindDirectChildrenOnly))
        if (!f->isHidden()) return f;
    return nullptr;
}

void show(QWidget* screen, const QString& text, bool success)
{
    if (!screen) return;
    QWidget* window = screen->window();
    removeAll(screen);
    auto* bar = new Bar(text, window);
    bar->setProperty("success", success);
    bar->setAlignment(Qt::AlignCenter);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; font-size: 18px; font-weight: bold; }")
                           .arg(success ? QStringLiteral("#2E9E44") : QStringLiteral("#D32F2F")));
    bar->show();
    bar->raise();
    QTimer::singleShot(kLifetimeMs, bar, [bar] {
        bar->hide();
        bar->deleteLater();
    });
}

QLabel* current(QWidget* screen)
{
    if (!screen) return nullptr;
    for (auto* label : screen->window()->findChildren<QLabel*>(QStringLiteral("confirmationBar"), Qt::FindDirectChildrenOnly))
        if (!label->isHidden()) return label;
    return nullptr;
}

} // namespace confirmation_bar
