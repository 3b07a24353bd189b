#include "confirmation_bar.h"

#include <QEvent>
#include <QLabel>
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

} // namespace

void show(QWidget* screen, const QString& text, bool success)
{
    if (!screen) return;
    QWidget* window = screen->window();
    if (QLabel* old = current(screen)) {
        old->setObjectName(QString());
        old->hide();
        old->deleteLater();
    }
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
