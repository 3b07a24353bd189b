/*
 * Builds the red bar along the top of a screen: an optional back button and the bold title, then,
 * after a stretch, the certificate warning, the offline mark and any trailing widgets. The
 * certificate warning follows Durum::degisti directly. The offline mark is refreshed on every
 * change of the connection state, and, from the first time the till is seen offline, on every
 * change of the outbox. The back button emits backPressed and, unless that is turned off, pops the
 * screen holding the bar from its Navigator.
 */
#include "title_bar.h"

#include "core/baglanti/baglanti.h"
#include "core/outbox/outbox.h"
#include "core/sertifika/sunucu_sertifikasi.h"
#include "glyphs.h"
#include "navigator.h"
#include "theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QToolButton>

TitleBar::TitleBar(const QString& title, bool showBack, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(64);

    m_layout = new QHBoxLayout(this);
    // Without the arrow the title keeps clear of the window's edge on its own.
    m_layout->setContentsMargins(showBack ? 8 : 24, 0, 16, 0);

    if (showBack) {
        m_back = new QToolButton(this);
        m_back->setObjectName(QStringLiteral("geriButton"));
        m_back->setToolTip(QStringLiteral("Geri"));
        m_back->setAccessibleName(QStringLiteral("Geri"));
        m_back->setAutoRaise(true);
        m_back->setIcon(glyphs::icon(glyphs::Glyph::Back, Qt::white, 28));
        m_back->setIconSize(QSize(28, 28));
        m_back->setCursor(Qt::PointingHandCursor);
        m_back->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 6px; }"
                                             "QToolButton:hover { background: rgba(255,255,255,40); border-radius: 8px; }"));
        connect(m_back, &QToolButton::clicked, this, &TitleBar::_back);
        m_layout->addWidget(m_back);
        m_layout->addSpacing(8);
    }

    m_title = new QLabel(title, this);
    m_title->setObjectName(QStringLiteral("titleBarTitle"));
    QFont f = m_title->font();
    f.setBold(true);
    f.setPixelSize(22);
    m_title->setFont(f);
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    m_layout->addWidget(m_title);
    // The stretch sends the certificate warning, the offline mark and anything added through
    // addTrailing to the far end.
    m_layout->addStretch(1);

    // The owner learns here, on every screen, that the tills will soon distrust the server.
    m_sertifika = new QLabel(vura::sertifika::uyariMetni, this);
    m_sertifika->setObjectName(QStringLiteral("sertifikaUyarisi"));
    m_sertifika->setStyleSheet(QStringLiteral("QLabel { color: #7A4F01; background: #FFE08A; border-radius: 8px;"
                                              " padding: 4px 12px; font-weight: bold; }"));
    // Starts in the current state; after that the signal's bool drives setVisible directly.
    m_sertifika->setVisible(vura::sertifika::Durum::instance().uyari());
    m_layout->addWidget(m_sertifika, 0, Qt::AlignVCenter);
    m_layout->addSpacing(8);
    connect(&vura::sertifika::Durum::instance(), &vura::sertifika::Durum::degisti, m_sertifika, &QLabel::setVisible);

    m_offline = new QLabel(this);
    m_offline->setObjectName(QStringLiteral("cevrimdisiEtiketi"));
    QFont of = m_offline->font();
    of.setBold(true);
    of.setPixelSize(18);
    m_offline->setFont(of);
    m_offline->setStyleSheet(QStringLiteral("QLabel { color: #B3261E; background: white; border-radius: 8px;"
                                            " padding: 4px 12px; }"));
    m_layout->addWidget(m_offline, 0, Qt::AlignVCenter);
    m_layout->addSpacing(8);
    // Each change of the connection state runs _refreshOffline again.
    connect(&vura::baglanti::Baglanti::instance(), &vura::baglanti::Baglanti::durumDegisti, this,
            &TitleBar::_refreshOffline);
    // The count is only read while offline, so a bar never opens the outbox by itself.
    _refreshOffline();
}

void TitleBar::_refreshOffline()
{
    const bool offline = vura::baglanti::Baglanti::instance().cevrimdisi();
    // The outbox is followed from the first time the till is offline and stays followed; the flag
    // stops a second connect that would refresh twice per change.
    if (offline && !m_outboxFollowed) {
        m_outboxFollowed = true;
        connect(&vura::outbox::Outbox::instance(), &vura::outbox::Outbox::changed, this, &TitleBar::_refreshOffline);
    }
    if (!offline) {
        m_offline->hide();
        return;
    }
    // Example: offline with 3 writes waiting gives the offline text, " · " and the outbox's
    // indicator text for 3; with none waiting, only the offline text.
    QString text = vura::baglanti::cevrimdisiMetni;
    if (const int n = vura::outbox::Outbox::instance().toplam(); n > 0)
        text += QStringLiteral(" · ") + vura::outbox::metin::gosterge(n);
    m_offline->setText(text);
    m_offline->show();
}

// Added after everything else, so trailing widgets sit to the right of the offline mark.
void TitleBar::addTrailing(QWidget* w) { m_layout->addWidget(w); }

void TitleBar::paintEvent(QPaintEvent*)
{
    // Painted here rather than through the palette or a style sheet, so that a screen's
    // own style sheet cannot change the bar's colour.
    QPainter p(this);
    p.fillRect(rect(), theme::titleRed());
}

void TitleBar::_back()
{
    // A backPressed handler may delete the bar; after that no member may be read.
    QPointer<TitleBar> self(this);
    emit backPressed();
    // A handler may already have closed the screen.
    if (!self || !m_popsOnBack) return;
    // With no Navigator above the bar, nothing more happens.
    if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
}
