#pragma once
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QToolButton;

// The red bar along the top of a screen: the white bold title, an optional back arrow
// before it and optional buttons at its far end.
//
// While the till works without its server the bar also shows "Çevrimdışı" and how many
// writes wait to be sent ("Çevrimdışı · Bekleyen işlem: 3"); it follows the connection
// state and the outbox by itself.
//
// Object names: the bar "titleBar" (callers may rename it), the title "titleBarTitle",
// the back arrow "geriButton", the offline mark "cevrimdisiEtiketi", and the warning that
// the server's certificate ends within 30 days "sertifikaUyarisi".
class TitleBar : public QWidget {
    Q_OBJECT
public:
    TitleBar(const QString& title, bool showBack, QWidget* parent = nullptr);

    // Appends w at the trailing end of the bar (the bar takes ownership).
    void addTrailing(QWidget* w);

    QLabel* titleLabel() const { return m_title; }
    QToolButton* backButton() const { return m_back; }  // nullptr without a back arrow
    QLabel* offlineLabel() const { return m_offline; }
    QLabel* certificateLabel() const { return m_sertifika; }

    // On (the default), pressing back also closes the screen holding the bar on its
    // Navigator (Navigator::popScreen). Off: only backPressed is emitted.
    void setPopsOnBack(bool on) { m_popsOnBack = on; }

signals:
    void backPressed();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _back();
    void _refreshOffline();

    QHBoxLayout* m_layout = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_offline = nullptr;
    QLabel* m_sertifika = nullptr;
    QToolButton* m_back = nullptr;
    bool m_popsOnBack = true;
    bool m_outboxFollowed = false;
};
