#pragma once
#include <QCoro/QCoroTask>
#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

// A dialog drawn inside the window, over one screen: a dimmed scrim covering the host
// screen and a centred card. It is not a modal event loop: code (and tests) keep running
// while it is open, and it belongs to its host screen, so it stays under a screen pushed
// on top and is there again when that screen is popped.
//
// The host given is resolved to its screen (the ancestor held by the Navigator), or to
// the window when it is on no navigation stack, so a dialog opened from a button inside
// a screen covers the whole screen.
//
// While open it is modal for its host: focus moves into the card (or onto the dialog when
// the card has nothing to focus, as with the busy dialog), Tab and Shift+Tab cycle inside
// it, focus that strays onto the screen beneath is taken back, and no key press, key
// release or shortcut reaches the screen beneath. When it closes, focus returns to the
// widget that had it when the dialog opened. The focus goes first to the default button
// when one is set (however the dialog was opened: a mouse press leaves no focus behind).
//
// A mouse press that closes or confirms a dialog (a button of it, or the scrim) and any
// press at the same spot within the double-click interval after it never reach the
// widgets below (a dialog opened meanwhile takes its clicks): a double click on "EVET"
// cannot tap the tile under the closing card.
//
// Object names: the dialog "overlayDialog" (busy dialogs "busyDialog"), the card
// "dialogCard", the title "dialogTitle", texts added with addText "dialogText", the
// spinner "busySpinner"; buttons are named by the caller (addButton's and addChoice's
// objectName) so tests can click them.
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    // dismissOnOutsideTap: a click on the scrim or the Escape key closes it.
    OverlayDialog(QWidget* host, const QString& title, bool dismissOnOutsideTap = true);
    ~OverlayDialog() override;

    QVBoxLayout* body() const { return m_body; }       // content between title and buttons
    // A line of text in the body (word-wrapped, centred).
    QLabel* addText(const QString& text, const QString& objectName = QStringLiteral("dialogText"));
    // A button in the bottom row. Without a background colour it is a flat text button.
    // Pressing it does nothing by itself: connect clicked (closeDialog() to close).
    QPushButton* addButton(const QString& text, const QString& objectName,
                           const QColor& background = QColor(), const QColor& foreground = QColor());
    // A large icon button (75 px icon) with its caption under it, in one row in the body;
    // white on a transparent card (the home screen's choice dialogs).
    QToolButton* addChoice(const QIcon& icon, const QString& caption, const QString& objectName);
    // The button that takes the focus when the dialog opens (before the first field), and
    // that Enter presses when a field of the card leaves Enter unused.
    void setDefaultButton(QPushButton* button);
    QPushButton* defaultButton() const { return m_default; }
    QLabel* titleLabel() const { return m_title; }
    QWidget* card() const { return m_card; }
    QWidget* host() const { return m_host; }
    // Transparent scrim-only style (the home screen's choice dialogs): no card background,
    // white title.
    void setTransparentCard(bool transparent);
    bool dismissesOnOutsideTap() const { return m_dismissOutside; }

    void open();                   // shows it over the host and raises it
    void closeDialog();            // closes and deletes it later; emits closed() once
    bool isOpen() const;

    // The host a dialog opened with `widget` would cover (its screen, or its window).
    static QWidget* resolveHost(QWidget* widget);
    // Finds the open dialogs over a host, oldest first (tests and the host itself).
    static QList<OverlayDialog*> openDialogs(QWidget* host);
    // The open dialog over host that takes input (the one opened last); nullptr when none.
    static OverlayDialog* topmost(QWidget* host);

signals:
    void closed();                 // closed by any means, also when the host is destroyed
    void dismissedOutside();       // closed by a tap on the scrim or Escape (before closed())

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void applyCardStyle();
    void focusInside();
    void onFocusChanged(QWidget* old, QWidget* now);
    QList<QWidget*> tabTargets() const;

    QPointer<QWidget> m_host;
    QPointer<QWidget> m_focusBefore;   // where focus was when the dialog opened
    QPointer<QWidget> m_focusInside;   // the last widget inside that had focus
    QPointer<QPushButton> m_default;
    QWidget* m_card;
    QLabel* m_title;
    QVBoxLayout* m_body;
    QHBoxLayout* m_buttons;
    QHBoxLayout* m_choices = nullptr;
    bool m_dismissOutside;
    bool m_transparent = false;
    bool m_opened = false;
    bool m_closed = false;
};

namespace dialogs {

// Completes when the dialog has closed (by any means). It resumes from the event loop,
// never inside the dialog's own destruction; the dialog may be gone by then.
QCoro::Task<void> waitClosed(OverlayDialog* dialog);

// "EVET"/"HAYIR" confirmation; true for EVET, false for HAYIR or outside tap. It opens
// with the focus on "HAYIR": an Enter meant for something else writes nothing.
// Buttons: "dialogYes", "dialogNo". False at once when host is null.
QCoro::Task<bool> confirm(QWidget* host, QString title, QString text = {}, bool dismissOnOutsideTap = true);
// One-button alert "TAMAM" ("dialogOk"); completes when it closes.
QCoro::Task<void> alert(QWidget* host, QString title, QString text = {}, bool dismissOnOutsideTap = true);

// Busy dialog that the user cannot dismiss: a spinner and a text ("busyDialog").
// The caller closes it with closeDialog() (hold it in a QPointer: the host may go first).
OverlayDialog* showBusy(QWidget* host, const QString& text);

} // namespace dialogs
