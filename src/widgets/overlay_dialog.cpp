#include "overlay_dialog.h"

#include "spinner.h"
#include "navigator.h"

#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QElapsedTimer>
#include <QStyleHints>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <memory>

namespace {

// The card: a white rounded panel, or nothing at all in the transparent style. Painted
// here rather than by a style sheet, which keeps a filled background after switching.
class Card : public QWidget {
public:
    using QWidget::QWidget;
    bool transparent = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (transparent) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, 0), 18, 18);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 0, 0, -2), 18, 18);
    }
};

// Receives the dialog's closed() through a queued connection, so an awaiting coroutine
// resumes from the event loop rather than inside the dialog's destructor.
class ClosedRelay : public QObject {
    Q_OBJECT
signals:
    void done();
};

// Keeps the second press of a double click from reaching the widgets under a dialog that
// the first press closed. It remembers where and when the last mouse press or release
// inside an open dialog happened; a dialog closing within the double-click interval of it
// arms a guard over that spot for the rest of the interval.
class ClickShield : public QObject {
public:
    static ClickShield& instance()
    {
        static auto* shield = [] {
            auto* s = new ClickShield(qApp);
            qApp->installEventFilter(s);
            return s;
        }();
        return *shield;
    }

    void dialogClosing(const OverlayDialog* dialog)
    {
        if (!m_clock.isValid() || m_lastDialog != dialog) return;
        const qint64 since = m_clock.elapsed() - m_lastAt;
        const int interval = QApplication::doubleClickInterval();
        if (since > interval) return;
        m_armedUntil = m_lastAt + interval;
        m_armedAt = m_lastPos;
        m_armedWindow = dialog->window();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t != QEvent::MouseButtonPress && t != QEvent::MouseButtonRelease && t != QEvent::MouseButtonDblClick)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return false;
        auto* me = static_cast<QMouseEvent*>(event);
        const QPoint at = me->globalPosition().toPoint();
        if (!m_clock.isValid()) m_clock.start();
        const qint64 now = m_clock.elapsed();
        OverlayDialog* in = nullptr;
        for (QWidget* p = w; p && !in; p = p->parentWidget())
            if (auto* d = qobject_cast<OverlayDialog*>(p); d && d->isOpen()) in = d;
        if (in) {
            // A dialog open on top takes its own clicks.
            m_lastDialog = in;
            m_lastAt = now;
            m_lastPos = at;
            return false;
        }
        // The widgets below: a press there at the guarded spot is the closing click's
        // second half (its release goes the same way).
        return now <= m_armedUntil && m_armedWindow && w->window() == m_armedWindow
               && (at - m_armedAt).manhattanLength() <= QGuiApplication::styleHints()->mouseDoubleClickDistance();
    }

private:
    using QObject::QObject;
    QElapsedTimer m_clock;
    QPointer<const OverlayDialog> m_lastDialog;
    qint64 m_lastAt = 0;
    QPoint m_lastPos;
    qint64 m_armedUntil = -1;
    QPoint m_armedAt;
    QPointer<QWidget> m_armedWindow;  // the closing dialog's window: the guard covers it only
};

} // namespace

OverlayDialog::OverlayDialog(QWidget* host, const QString& title, bool dismissOnOutsideTap)
    : QWidget(resolveHost(host)), m_host(resolveHost(host)), m_dismissOutside(dismissOnOutsideTap)
{
    setObjectName(QStringLiteral("overlayDialog"));
    setAttribute(Qt::WA_NoMousePropagation);
    setFocusPolicy(Qt::StrongFocus);
    hide();

    m_card = new Card(this);
    m_card->setObjectName(QStringLiteral("dialogCard"));
    m_card->setMinimumWidth(320);
    m_card->setMaximumWidth(600);

    auto* cardLayout = new QVBoxLayout(m_card);
    cardLayout->setContentsMargins(24, 22, 24, 16);
    cardLayout->setSpacing(14);

    m_title = new QLabel(title, m_card);
    m_title->setObjectName(QStringLiteral("dialogTitle"));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_title->setVisible(!title.isEmpty());
    cardLayout->addWidget(m_title);

    m_body = new QVBoxLayout;
    m_body->setSpacing(10);
    cardLayout->addLayout(m_body);

    m_buttons = new QHBoxLayout;
    m_buttons->setSpacing(8);
    m_buttons->addStretch(1);
    cardLayout->addLayout(m_buttons);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(m_card);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    applyCardStyle();
    if (m_host) {
        setGeometry(m_host->rect());
        m_host->installEventFilter(this);
    }
}

OverlayDialog::~OverlayDialog()
{
    // Destroyed with its host (the screen closed) while still open: awaiting code must
    // still learn that it is gone.
    if (!m_closed) {
        m_closed = true;
        emit closed();
    }
}

QWidget* OverlayDialog::resolveHost(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<Navigator*>(w->parentWidget())) return w;
        if (w->isWindow()) return w;
    }
    return widget;
}

OverlayDialog* OverlayDialog::topmost(QWidget* host)
{
    // raise() moves a widget to the end of its parent's children: the last open one is on top.
    const QList<OverlayDialog*> open = openDialogs(host);
    return open.isEmpty() ? nullptr : open.last();
}

QList<OverlayDialog*> OverlayDialog::openDialogs(QWidget* host)
{
    QList<OverlayDialog*> out;
    QWidget* h = resolveHost(host);
    if (!h) return out;
    for (auto* d : h->findChildren<OverlayDialog*>(Qt::FindDirectChildrenOnly))
        if (d->isOpen()) out << d;
    return out;
}

void OverlayDialog::applyCardStyle()
{
    static_cast<Card*>(m_card)->transparent = m_transparent;
    m_card->update();
    if (m_transparent) {
        m_card->setStyleSheet(QStringLiteral(
            "QLabel#dialogTitle { color: white; font-size: 22px; font-weight: bold; }"
            "QLabel#dialogText { color: white; font-size: 15px; }"));
    } else {
        m_card->setStyleSheet(QStringLiteral(
            "QLabel#dialogTitle { color: #1d1b20; font-size: 20px; font-weight: bold; }"
            "QLabel#dialogText { color: #49454f; font-size: 15px; }"));
    }
    update();
}

void OverlayDialog::setTransparentCard(bool transparent)
{
    m_transparent = transparent;
    applyCardStyle();
}

QLabel* OverlayDialog::addText(const QString& text, const QString& objectName)
{
    auto* label = new QLabel(text, m_card);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    m_body->addWidget(label);
    return label;
}

QPushButton* OverlayDialog::addButton(const QString& text, const QString& objectName,
                                      const QColor& background, const QColor& foreground)
{
    auto* button = new QPushButton(text, m_card);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(40);
    // Enter presses the focused button, as in any dialog (outside a QDialog a button
    // answers only Space): "TAMAM" after a sale closes with Enter.
    button->setAutoDefault(true);
    const QColor fg = foreground.isValid() ? foreground
                      : background.isValid() ? QColor(Qt::white)
                                             : palette().color(QPalette::Highlight);
    if (background.isValid()) {
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: %1; color: %2; border: none; border-radius: 20px;"
            " padding: 8px 22px; font-weight: bold; font-size: 14px; }"
            "QPushButton:hover { background: %3; }")
                                  .arg(background.name(), fg.name(), background.darker(112).name()));
    } else {
        button->setStyleSheet(QStringLiteral(
            "QPushButton { background: transparent; color: %1; border: none; border-radius: 20px;"
            " padding: 8px 16px; font-weight: bold; font-size: 14px; }"
            "QPushButton:hover { background: rgba(0,0,0,18); }")
                                  .arg(fg.name()));
    }
    m_buttons->addWidget(button);
    return button;
}

QToolButton* OverlayDialog::addChoice(const QIcon& icon, const QString& caption, const QString& objectName)
{
    if (!m_choices) {
        m_choices = new QHBoxLayout;
        m_choices->setSpacing(48);
        m_choices->addStretch(1);
        m_choices->addStretch(1);
        m_body->addLayout(m_choices);
    }
    auto* button = new QToolButton(m_card);
    button->setObjectName(objectName);
    button->setIcon(icon);
    button->setIconSize(QSize(75, 75));
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setCursor(Qt::PointingHandCursor);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral(
        "QToolButton { color: white; font-size: 18px; font-weight: bold; background: transparent;"
        " border: none; border-radius: 14px; padding: 10px 16px; }"
        "QToolButton:hover { background: rgba(255,255,255,40); }"));
    m_choices->insertWidget(m_choices->count() - 1, button);
    return button;
}

void OverlayDialog::setDefaultButton(QPushButton* button) { m_default = button; }

void OverlayDialog::open()
{
    if (m_closed) return;
    ClickShield::instance();
    m_opened = true;
    QWidget* before = QApplication::focusWidget();
    if (before && before != this && !isAncestorOf(before)) m_focusBefore = before;
    if (m_host) setGeometry(m_host->rect());
    show();
    raise();
    connect(qApp, &QApplication::focusChanged, this, &OverlayDialog::onFocusChanged, Qt::UniqueConnection);
    focusInside();
}

void OverlayDialog::closeDialog()
{
    if (m_closed) return;
    const bool hadFocus = QApplication::focusWidget() == this || isAncestorOf(QApplication::focusWidget());
    m_closed = true;
    ClickShield::instance().dialogClosing(this);
    disconnect(qApp, &QApplication::focusChanged, this, &OverlayDialog::onFocusChanged);
    hide();
    // Back to where the user was, unless something else took the focus meanwhile or the
    // screen is covered by another one.
    if (hadFocus || !QApplication::focusWidget()) {
        QWidget* back = m_focusBefore;
        if (OverlayDialog* under = m_host ? topmost(m_host) : nullptr) {
            if (!back || !under->isAncestorOf(back)) back = nullptr;
            if (!back) under->focusInside();
        }
        if (back && back->isVisible() && back->isEnabled()) back->setFocus(Qt::OtherFocusReason);
    }
    emit closed();
    deleteLater();
}

QList<QWidget*> OverlayDialog::tabTargets() const
{
    // In focus-chain order, the widgets of the card that Tab may reach.
    QList<QWidget*> out;
    QWidget* w = const_cast<OverlayDialog*>(this);
    do {
        w = w->nextInFocusChain();
        if (w != this && isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this)
            && w->isEnabled() && !w->focusProxy())
            out << w;
    } while (w && w != this);
    return out;
}

void OverlayDialog::focusInside()
{
    if (!isOpen() || !isVisible()) return;
    if (m_focusInside && isAncestorOf(m_focusInside) && m_focusInside->isVisible() && m_focusInside->isEnabled()) {
        m_focusInside->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (m_default && m_default->isVisible() && m_default->isEnabled()) {
        m_default->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The first field of the card, or the dialog itself (for Escape, and so that no key
    // goes to the screen beneath).
    const QList<QWidget*> targets = tabTargets();
    (targets.isEmpty() ? static_cast<QWidget*>(this) : targets.first())->setFocus(Qt::OtherFocusReason);
}

void OverlayDialog::onFocusChanged(QWidget*, QWidget* now)
{
    if (!now || !isOpen()) return;
    if (now == this || isAncestorOf(now)) {
        m_focusInside = now;
        return;
    }
    // Only the dialog on top guards its host, and only while the host is showing.
    if (!m_host || !isVisible() || topmost(m_host) != this) return;
    if (now == m_host || m_host->isAncestorOf(now)) focusInside();
}

bool OverlayDialog::focusNextPrevChild(bool next)
{
    // Tab never leaves the dialog: it cycles through the card's widgets.
    const QList<QWidget*> targets = tabTargets();
    if (targets.isEmpty()) {
        setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    qsizetype i = targets.indexOf(QApplication::focusWidget());
    if (i < 0) i = next ? -1 : 0;
    i = (i + (next ? 1 : -1) + targets.size()) % targets.size();
    targets[i]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool OverlayDialog::event(QEvent* event)
{
    // Accepting the override keeps every shortcut of the screen beneath (and of the
    // window) from firing while the dialog has the keyboard.
    if (event->type() == QEvent::ShortcutOverride && isOpen()) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

bool OverlayDialog::isOpen() const { return m_opened && !m_closed; }

bool OverlayDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_host && event->type() == QEvent::Resize) setGeometry(m_host->rect());
    return QWidget::eventFilter(watched, event);
}

void OverlayDialog::mousePressEvent(QMouseEvent* event)
{
    event->accept();  // never reaches the screen underneath
    if (m_dismissOutside && !m_card->geometry().contains(event->position().toPoint())) {
        emit dismissedOutside();
        closeDialog();
    }
}

void OverlayDialog::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void OverlayDialog::wheelEvent(QWheelEvent* event) { event->accept(); }

void OverlayDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && m_dismissOutside) {
        emit dismissedOutside();
        closeDialog();
    }
    // Enter left unused by a field of the card (a line edit passes it on) presses the
    // default button: a one-field form is sent with Enter.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && m_default && m_default->isEnabled()
        && m_default->isVisible() && isOpen())
        m_default->click();
    // Whatever the card's widgets leave unused stops here instead of travelling on to
    // the screen beneath (a screen may read a scanner's keystrokes itself).
    event->accept();
}

void OverlayDialog::keyReleaseEvent(QKeyEvent* event) { event->accept(); }

void OverlayDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, m_transparent ? 150 : 110));
}

namespace dialogs {

QCoro::Task<void> waitClosed(OverlayDialog* dialog)
{
    if (!dialog) co_return;
    auto relay = std::make_unique<ClosedRelay>();
    QObject::connect(dialog, &OverlayDialog::closed, relay.get(), &ClosedRelay::done, Qt::QueuedConnection);
    co_await qCoro(relay.get(), &ClosedRelay::done);
}

QCoro::Task<bool> confirm(QWidget* host, QString title, QString text, bool dismissOnOutsideTap)
{
    if (!host) co_return false;
    auto* dialog = new OverlayDialog(host, title, dismissOnOutsideTap);
    if (!text.isEmpty()) dialog->addText(text);
    auto answer = std::make_shared<bool>(false);
    QPushButton* no = dialog->addButton(QStringLiteral("HAYIR"), QStringLiteral("dialogNo"));
    QPushButton* yes = dialog->addButton(QStringLiteral("EVET"), QStringLiteral("dialogYes"));
    QObject::connect(no, &QPushButton::clicked, dialog, &OverlayDialog::closeDialog);
    dialog->setDefaultButton(no);
    QObject::connect(yes, &QPushButton::clicked, dialog, [dialog, answer] {
        *answer = true;
        dialog->closeDialog();
    });
    dialog->open();
    co_await waitClosed(dialog);
    co_return *answer;
}

QCoro::Task<void> alert(QWidget* host, QString title, QString text, bool dismissOnOutsideTap)
{
    if (!host) co_return;
    auto* dialog = new OverlayDialog(host, title, dismissOnOutsideTap);
    if (!text.isEmpty()) dialog->addText(text);
    QPushButton* ok = dialog->addButton(QStringLiteral("TAMAM"), QStringLiteral("dialogOk"));
    QObject::connect(ok, &QPushButton::clicked, dialog, &OverlayDialog::closeDialog);
    dialog->setDefaultButton(ok);
    dialog->open();
    co_await waitClosed(dialog);
}

OverlayDialog* showBusy(QWidget* host, const QString& text)
{
    if (!host) return nullptr;
    auto* dialog = new OverlayDialog(host, QString(), false);
    dialog->setObjectName(QStringLiteral("busyDialog"));
    auto* row = new QHBoxLayout;
    row->setSpacing(20);
    row->addWidget(new Spinner(dialog->card()));
    auto* label = new QLabel(text, dialog->card());
    label->setObjectName(QStringLiteral("dialogText"));
    row->addWidget(label, 1);
    dialog->body()->addLayout(row);
    dialog->open();
    return dialog;
}

} // namespace dialogs

#include "overlay_dialog.moc"
