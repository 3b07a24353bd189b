/*
 * Shows a black, full-size camera picture with a translucent rounded panel of three buttons
 * centred near the bottom. Until the scanner finishes, each camera frame is drawn and passed to
 * the KareCozucu, and its yakalandi signal reaches yakalamaIsle. A usable code, "İptal" or
 * destruction each end through m_bitti, so bitti is emitted once over the widget's life. _bitir
 * then pops the screen from its navigator or closes it. tara pushes a new scanner and suspends its
 * coroutine on a local timer until bitti arrives.
 */
#include "barcode_scanner.h"

#include "barkod_okuma.h"

#include "platform/camera.h"
#include "widgets/camera_view.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"

#include <QCoro/QCoroTimer>
#include <QTimer>
#include <QGridLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QToolButton>

namespace {

constexpr int kAltBosluk = 20;     // panel above the bottom edge
constexpr int kYanAralik = 15;     // between buttons on one line
constexpr int kSatirAralik = 10;   // between wrapped lines
// _dugmeleriYerlestir derives the column count from this fixed width.
constexpr int kDugmeGenislik = 150;

// The cancel icon as a white outline: the kit's filled cancel glyph would be a white disc.
QIcon iptalIkonu()
{
    // At a device pixel ratio of 2, the 48x48 pixmap is a 24x24 logical icon, so the drawing uses
    // 24-unit coordinates: a circle of diameter 19 centred at 12, and a cross from 8.5 to 15.5
    // around the same centre.
    QPixmap pm(48, 48);
    pm.setDevicePixelRatio(2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
    p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
    p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
    return QIcon(pm);
}

QToolButton* dugme(const QString& metin, glyphs::Glyph g, const QString& ad, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(ad);
    b->setText(metin);
    b->setIcon(glyphs::icon(g, Qt::white, 24));
    b->setIconSize(QSize(24, 24));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedWidth(kDugmeGenislik);
    b->setFocusPolicy(Qt::StrongFocus);
    // Red accent at 70 % opacity so the picture stays visible behind the buttons.
    b->setStyleSheet(QStringLiteral(
        "QToolButton { background: rgba(220, 1, 1, 179); color: white; font-size: 12pt; border: none;"
        " border-radius: 10px; padding: 8px 6px; }"
        "QToolButton:hover { background: rgba(184, 1, 1, 204); }"
        "QToolButton:focus { border: 2px solid white; }"));
    return b;
}

} // namespace

BarcodeScanner::BarcodeScanner(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("barcodeScanner"));
    // With the fill on and a black Window colour, whatever the camera view leaves unpainted shows
    // black.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    m_goruntu = new CameraView(this);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("tarayiciPanel"));
    // A plain QWidget paints its style-sheet background only with this attribute set.
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#tarayiciPanel { background: rgba(0, 0, 0, 128); border-radius: 16px; }"));
    m_panelDuzen = new QGridLayout(m_panel);
    m_panelDuzen->setContentsMargins(14, 12, 14, 12);
    m_panelDuzen->setHorizontalSpacing(kYanAralik);
    m_panelDuzen->setVerticalSpacing(kSatirAralik);

    using glyphs::Glyph;
    auto* flas = dugme(QStringLiteral("Flaş Aç/Kapa"), Glyph::Flash, QStringLiteral("flasButton"), m_panel);
    auto* kamera = dugme(QStringLiteral("Kamera Değiştir"), Glyph::Barcode, QStringLiteral("kameraDegistirButton"), m_panel);
    auto* iptal = dugme(QStringLiteral("İptal"), Glyph::Cancel, QStringLiteral("iptalButton"), m_panel);
    iptal->setIcon(iptalIkonu());
    // The order matters: the grid positions follow it, and showEvent focuses index 2, the cancel
    // button.
    m_dugmeler = {flas, kamera, iptal};
    connect(flas, &QToolButton::clicked, this, &BarcodeScanner::_flas);
    connect(kamera, &QToolButton::clicked, this, &BarcodeScanner::_kameraDegistir);
    connect(iptal, &QToolButton::clicked, this, &BarcodeScanner::_iptal);

    m_cozucu = new barkod_okuma::KareCozucu(this);
    connect(m_cozucu, &barkod_okuma::KareCozucu::yakalandi, this, &BarcodeScanner::yakalamaIsle);

    m_kamera = camera::open(this);
    connect(m_kamera.get(), &camera::Source::frame, this, [this](const QImage& kare) {
        // Once finished, late frames are dropped, so neither the view nor the decoder receives
        // them.
        if (m_bitti) return;
        m_goruntu->setFrame(kare);
        m_cozucu->ver(kare);
    });
    connect(m_kamera.get(), &camera::Source::failed, this, [this](const QString& neden) {
        m_goruntu->setError(neden);
    });
    // m_sutun starts at 0, so this first call always fills the grid.
    _dugmeleriYerlestir();
}

BarcodeScanner::~BarcodeScanner()
{
    if (m_kamera) m_kamera->stop();
    // Whoever waits for the result is never left waiting.
    if (!m_bitti) {
        m_bitti = true;
        emit bitti(std::nullopt);
    }
}

void BarcodeScanner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The camera starts by itself once the picture is on screen.
    if (!m_basladi && !m_bitti) {
        m_basladi = true;
        m_kamera->start();
    }
    // QList::value gives nullptr for a missing index.
    if (auto* iptal = m_dugmeler.value(2)) iptal->setFocus();
}

void BarcodeScanner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_goruntu->setGeometry(rect());
    _dugmeleriYerlestir();
}

void BarcodeScanner::_dugmeleriYerlestir()
{
    // Three buttons on one line when they fit, otherwise wrapped onto further lines.
    const QMargins m = m_panelDuzen->contentsMargins();
    // Example: width 400 with margins 14+14 gives yer = 352. Three columns need 3*150+2*15 = 480,
    // too wide; two need 315, which fits. So flash and camera sit on row 0 and cancel on row 1.
    // The max keeps yer positive, and sutun never drops below 1.
    const int yer = std::max(1, width() - 20 - m.left() - m.right());
    int sutun = 3;
    while (sutun > 1 && sutun * kDugmeGenislik + (sutun - 1) * kYanAralik > yer) --sutun;
    // The buttons are taken out and re-added only when the column count changes; each goes to row
    // i/sutun, column i%sutun.
    if (sutun != m_sutun) {
        m_sutun = sutun;
        for (QToolButton* b : m_dugmeler) m_panelDuzen->removeWidget(b);
        for (int i = 0; i < m_dugmeler.size(); ++i) m_panelDuzen->addWidget(m_dugmeler[i], i / sutun, i % sutun);
    }
    m_panel->adjustSize();
    const QSize s = m_panel->sizeHint();
    // The panel is centred horizontally and sits kAltBosluk above the bottom edge. raise keeps it
    // above the camera view, which was created first.
    m_panel->setGeometry((width() - s.width()) / 2, height() - kAltBosluk - s.height(), s.width(), s.height());
    m_panel->raise();
}

void BarcodeScanner::yakalamaIsle(const QList<std::optional<QString>>& barkodlar)
{
    if (m_bitti) return;
    const std::optional<QString> kod = barkod_okuma::ilkKullanilabilir(barkodlar);
    // ilkKullanilabilir picks from the whole capture; when it finds nothing, the camera keeps
    // running.
    if (!kod) return;  // nothing usable in this frame: scanning goes on
    // Stopped first, so no further captures arrive while the screen closes.
    m_cozucu->durdur();
    m_kamera->stop();
    _bitir(kod);
}

void BarcodeScanner::_flas() { m_kamera->toggleTorch(); }

void BarcodeScanner::_kameraDegistir() { m_kamera->switchCamera(); }

void BarcodeScanner::_iptal()
{
    if (m_bitti) return;
    m_cozucu->durdur();
    _bitir(std::nullopt);
    m_kamera->stop();
}

void BarcodeScanner::_bitir(const std::optional<QString>& sonuc)
{
    if (m_bitti) return;
    m_bitti = true;
    // A slot connected to bitti may destroy this scanner; the guard stops any further use of it.
    QPointer<BarcodeScanner> self(this);
    emit bitti(sonuc);
    if (!self) return;
    // On a navigator stack the scanner is popped; otherwise it is closed as a window of its own.
    if (Navigator* nav = Navigator::of(this); nav && nav->indexOf(this) >= 0) nav->popScreen(this);
    else close();
}

QCoro::Task<std::optional<QString>> BarcodeScanner::tara(QWidget* from)
{
    Navigator* nav = from ? Navigator::of(from) : nullptr;
    // Without a navigator no scanner is created at all.
    if (!nav) co_return std::nullopt;
    auto* tarayici = new BarcodeScanner;
    // The result and the flag sit in shared state that the connection lambda holds copies of.
    auto sonuc = std::make_shared<std::optional<QString>>();
    auto bitti = std::make_shared<bool>(false);
    // The wake-up call lives in this frame rather than on the screen, so a screen that is
    // destroyed before its answer is delivered cannot leave the caller waiting.
    QTimer uyandir;
    uyandir.setSingleShot(true);
    // The connection's context is the timer, so the connection ends when this coroutine frame is
    // destroyed.
    QObject::connect(tarayici, &BarcodeScanner::bitti, &uyandir, [sonuc, bitti, &uyandir](const std::optional<QString>& s) {
        *sonuc = s;
        *bitti = true;
        // A zero-length start resumes the waiting coroutine on a later pass of the event loop, not
        // inside the emit, which may be running in the destructor.
        uyandir.start(0);
    });
    nav->push(tarayici);
    while (!*bitti) {
        // The hour-long timeout only re-arms the wait, and the flag is checked after every
        // wake-up. A timer already started at 0 by the lambda is left as it is.
        if (!uyandir.isActive()) uyandir.start(std::chrono::hours(1));
        co_await uyandir;
    }
    co_return *sonuc;
}
