/*
 * Builds the parts the stock screens share, plus a few helpers for their lifetime. iskelet lays
 * out a screen as a title bar over a scroll area that holds a centred body column, and installs a
 * resize filter that ties that column's width to the screen's. etiketliAlan and buton fill the
 * column. barkodTara runs the registered camera scanner, and yazmaOnayi opens a confirmation whose
 * "HAYIR" and Escape do nothing while the caller reports a write under way. katalogGelince,
 * kapandi and kapat tie a screen to catalogue updates and to its navigator.
 */
#include "stok_ortak.h"

#include "anasayfa/screen_registry.h"
#include "katalog.h"
#include "log.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QKeyEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace stok {
namespace {

// Floor for the body width: on a screen 600 wide with a margin of 500, the column stays 420 rather
// than 100.
constexpr int kEnAzGenislik = 420;

// Keeps the body column as wide as the screen less the margin.
class GenislikIzleyici : public QObject {
public:
    // Parented to the screen, so the filter lives exactly as long as the screen and needs no other
    // owner.
    GenislikIzleyici(QWidget* screen, QWidget* govde, int bosluk) : QObject(screen), m_govde(govde), m_bosluk(bosluk)
    {
        screen->installEventFilter(this);
    }
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // m_govde is a QPointer, so a body deleted before the screen makes this a no-op instead of
        // a write through a dangling pointer.
        if (e->type() == QEvent::Resize && m_govde)
            m_govde->setFixedWidth(qMax(kEnAzGenislik, static_cast<QWidget*>(o)->width() - m_bosluk));
        // Returning false lets the resize reach the screen as usual.
        return false;
    }

private:
    QPointer<QWidget> m_govde;
    int m_bosluk;
};

} // namespace

Iskelet iskelet(QWidget* screen, const QString& baslik, int yanBosluk, const QString& ad)
{
    theme::makeWhite(screen);
    Iskelet s;
    s.kok = new QVBoxLayout(screen);
    s.kok->setContentsMargins(0, 0, 0, 0);
    s.kok->setSpacing(0);
    auto* bar = new TitleBar(baslik, true);
    bar->setObjectName(ad + QStringLiteral("BaslikCubugu"));
    s.kok->addWidget(bar);

    auto* kaydirma = new QScrollArea;
    kaydirma->setObjectName(ad + QStringLiteral("Kaydirma"));
    // Resizable, so the inner area follows the viewport and the stretches around the column can
    // centre it.
    kaydirma->setWidgetResizable(true);
    kaydirma->setFrameShape(QFrame::NoFrame);
    // A container, not a stop: Tab landed on it with nothing marked, and typing there went nowhere.
    kaydirma->setFocusPolicy(Qt::NoFocus);
    auto* alan = new QWidget;
    theme::makeWhite(alan);
    auto* ortala = new QHBoxLayout(alan);
    ortala->setContentsMargins(0, 0, 0, 0);
    s.govde = new QWidget;
    s.govde->setObjectName(ad + QStringLiteral("Govde"));
    // Equal stretches on both sides centre the fixed-width column.
    ortala->addStretch(1);
    ortala->addWidget(s.govde);
    ortala->addStretch(1);
    kaydirma->setWidget(alan);
    s.kok->addWidget(kaydirma, 1);

    s.icerik = new QVBoxLayout(s.govde);
    s.icerik->setContentsMargins(16, 20, 16, 20);
    s.icerik->setSpacing(6);
    // The body has no fixed width until the screen's first resize, when the filter sets it.
    new GenislikIzleyici(screen, s.govde, yanBosluk);
    return s;
}

QLineEdit* etiketliAlan(QVBoxLayout* into, const QString& etiket, const QString& ad, bool saltOkunur)
{
    auto* label = new QLabel(etiket);
    label->setObjectName(ad + QStringLiteral("Etiket"));
    label->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold; color: #424242; margin-top: 8px;"));
    auto* alan = new QLineEdit;
    alan->setObjectName(ad);
    alan->setAccessibleName(etiket);
    alan->setAlignment(Qt::AlignCenter);
    alan->setReadOnly(saltOkunur);
    // A read-only field takes focus only by click, so Tab skips it.
    if (saltOkunur) alan->setFocusPolicy(Qt::ClickFocus);
    // The read-only rule is appended after the theme style so that it adds the grey background.
    alan->setStyleSheet(theme::textFieldStyle(QStringLiteral("padding: 8px; font-size: 15pt; color: #212121;"))
                        + QStringLiteral("QLineEdit:read-only { background: #F5F5F5; }"));
    into->addWidget(label);
    into->addWidget(alan);
    return alan;
}

QPushButton* buton(const QString& metin, const QString& ad)
{
    auto* b = new QPushButton(metin);
    b->setObjectName(ad);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(52);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; font-weight: bold; font-size: 15pt; border: none;"
        " border-radius: 8px; padding: 10px 18px; }"
        "QPushButton:hover { background: #B80101; }"
        "QPushButton:focus { border: 3px solid #5E35B1; }"
        "QPushButton:disabled { background: #E0A0A0; color: #FBEAEA; }")
                         .arg(theme::titleRed().name()));
    return b;
}

QToolButton* kameraButonu(const QString& ad)
{
    auto* b = new QToolButton;
    b->setObjectName(ad);
    b->setToolTip(QStringLiteral("Kamera ile barkod okut"));
    b->setAccessibleName(QStringLiteral("Kamera ile barkod okut"));
    b->setIcon(glyphs::icon(glyphs::Glyph::Barcode, theme::titleRed(), 40));
    b->setIconSize(QSize(40, 40));
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(52);
    // Expands horizontally but keeps a fixed height, so it fills its row at the same 52 minimum
    // height as the action buttons.
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setStyleSheet(QStringLiteral("QToolButton { background: white; border: 1px solid #BDBDBD; border-radius: 8px; }"
                                    "QToolButton:hover { background: #FBEAEA; }"));
    return b;
}

QCoro::Task<std::optional<QString>> barkodTara(QWidget* from)
{
    // An empty function means no scanner has been registered yet; this is logged and gives
    // nullopt, like a cancelled scan.
    const auto scan = screen_registry::barcodeScanner();
    if (!scan) {
        vura::log::line(QStringLiteral("Ekran henüz hazır değil: BarcodeScanner"));
        co_return std::nullopt;
    }
    std::optional<QString> kod = co_await scan(from);
    // An empty code counts as nothing read, so callers see either nullopt or a non-empty string.
    if (!kod || kod->isEmpty()) co_return std::nullopt;
    co_return kod;
}

namespace {

// Escape that reaches the question (from any of its buttons) presses "HAYIR".
class KacisHayirDer : public QObject {
public:
    KacisHayirDer(QPushButton* hayir, QObject* parent) : QObject(parent), m_hayir(hayir) {}
    bool eventFilter(QObject*, QEvent* e) override
    {
        // Other events pass through; Escape is consumed even when the button is already gone.
        if (e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape) return false;
        if (m_hayir) m_hayir->click();
        return true;
    }

private:
    QPointer<QPushButton> m_hayir;
};

} // namespace

OverlayDialog* yazmaOnayi(QWidget* host, const QString& soru, bool disariDokununcaKapanir, const QString& ad,
                          std::function<bool()> yaziliyor, std::function<void()> evet)
{
    auto* d = new OverlayDialog(host, soru, disariDokununcaKapanir);
    d->setObjectName(ad);
    auto* hayir = d->addButton(QStringLiteral("HAYIR"), QStringLiteral("dialogNo"));
    auto* evetButonu = d->addButton(QStringLiteral("EVET"), QStringLiteral("dialogYes"));
    // HAYIR asks yaziliyor first; while it returns true, the click does nothing and the question
    // stays open.
    QObject::connect(hayir, &QPushButton::clicked, d, [d, yaziliyor = std::move(yaziliyor)] {
        if (!yaziliyor()) d->closeDialog();
    });
    // EVET does not close the dialog itself: closing it is left to evet or to the caller. The host
    // is the connection's context, so no call is made after the host is deleted.
    QObject::connect(evetButonu, &QPushButton::clicked, host, std::move(evet));
    // Escape answers "HAYIR" (closes, unless the write is under way): also after a refusal
    // left the question open.
    d->installEventFilter(new KacisHayirDer(hayir, d));
    // A write is never one Enter away: the question opens on "HAYIR".
    d->setDefaultButton(hayir);
    // Opened before returning, so the caller holds a visible dialog it can close once the write
    // ends.
    d->open();
    return d;
}

void katalogGelince(QWidget* screen, qint64 kullaniciId, std::function<void()> yukle)
{
    // The connection is shared so that the lambda stored in it can disconnect itself after the
    // first matching update.
    auto baglanti = std::make_shared<QMetaObject::Connection>();
    auto gelince = [baglanti, kullaniciId, yukle = std::move(yukle)](qint64 id) {
        // Updates for other users are ignored and leave the connection in place.
        if (id != kullaniciId) return;
        // Disconnected before yukle runs, so an update raised during loading does not start it a
        // second time.
        QObject::disconnect(*baglanti);
        yukle();
    };
    *baglanti = QObject::connect(vura::katalog::Bildirici::instance(), &vura::katalog::Bildirici::guncellendi, screen,
                                 gelince);
}

bool kapandi(QWidget* screen)
{
    // A screen with no navigator never counts as closed here; a negative index means it has been
    // popped.
    Navigator* nav = Navigator::of(screen);
    return nav && nav->indexOf(screen) < 0;
}

void kapat(QWidget* screen)
{
    // Without a navigator, the widget is closed directly.
    if (Navigator* nav = Navigator::of(screen)) nav->popScreen(screen);
    else screen->close();
}

} // namespace stok
