#pragma once
#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

// A dialog drawn inside the window, over one screen: a dimmed scrim covering the host
// screen and a centred card. It is not a modal event loop: code (and tests) keep running
// while it is open, and it belongs to its host screen, so it stays under a screen pushed
// on top and is there again when that screen is popped.
//
// Object names: the card is "dialogCard", the title "dialogTitle"; buttons are named by
// the caller (addButton's objectName) so tests can click them.
class OverlayDialog : public QWidget {
    Q_OBJECT
public:
    // dismissOnOutsideTap: a click on the scrim closes it (reason Outside).
    OverlayDialog(QWidget* host, const QString& title, bool dismissOnOutsideTap = true);

    QVBoxLayout* body() const { return m_body; }       // content between title and buttons
    QPushButton* addButton(const QString& text, const QString& objectName,
                           const QColor& background = QColor(), const QColor& foreground = QColor());
    QLabel* titleLabel() const { return m_title; }
    // Transparent scrim-only style (the home screen's choice dialogs): no card background.
    void setTransparentCard(bool transparent);

    void open();                   // shows it over the host and raises it
    void closeDialog();            // closes and deletes it later
    bool isOpen() const;

    // Finds the open dialogs over a host (tests and the host itself).
    static QList<OverlayDialog*> openDialogs(QWidget* host);

signals:
    void closed();                 // closed by any means

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<QWidget> m_host;
    QWidget* m_card;
    QLabel* m_title;
    QVBoxLayout* m_body;
    QHBoxLayout* m_buttons;
    bool m_dismissOutside;
    bool m_transparent = false;
};

namespace dialogs {

// "EVET"/"HAYIR" confirmation; true for EVET, false for HAYIR or outside tap.
// Buttons: "dialogYes", "dialogNo".
QCoro::Task<bool> confirm(QWidget* host, QString title, QString text = {});
// One-button alert "TAMAM" ("dialogOk"); completes when it closes.
QCoro::Task<void> alert(QWidget* host, QString title, QString text = {}, bool dismissOnOutsideTap = true);

// Busy dialog that the user cannot dismiss: a spinner and a text ("busyDialog").
OverlayDialog* showBusy(QWidget* host, const QString& text);

} // namespace dialogs
