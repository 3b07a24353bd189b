/*
 * Shows one product's details on the price check screen and lets a scanned barcode replace them.
 * The constructor builds a two-page stack, a busy bar and a read-only form, then loads the product
 * on the next event-loop turn. Each load, scan or catalogue refresh ends in _goster, which fills
 * the fields, turns to the form and looks up the picture by the product's name. The coroutines
 * check a QPointer and stok::kapandi after each wait, so a screen deleted or taken off its
 * navigator in the meantime is left untouched.
 */
#include "urun_fiyati.h"

#include "katalog.h"

#include "fiyat_bak_kurallari.h"
#include "stok_ortak.h"
#include "task_util.h"
#include "urun_resmi.h"
#include "widgets/glyphs.h"
#include "widgets/scan_burst.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QTextOption>
#include <QTimer>
#include <QVBoxLayout>

using namespace fiyat_bak;

namespace {
// Side of the drawn picture; the label is 4 larger to leave room for its 2-pixel border.
constexpr int kResimBoyu = 120;

// The picture scaled to cover the box, cut to its rounded corners.
QPixmap kaplayan(const QImage& img, int boy)
{
    // Drawn at twice the size with a device pixel ratio of 2, so the 120 box stays sharp on dense
    // displays.
    const qreal dpr = 2.0;
    QPixmap out(QSize(boy, boy) * dpr);
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, boy, boy), 10, 10);
    p.setClipPath(clip);
    // Expanding fills the box and overflows one side: an 800×400 image becomes 240×120 and is
    // placed at x −60, so the centre shows and the rounded clip cuts the rest.
    const QSizeF s = QSizeF(img.size()).scaled(QSizeF(boy, boy), Qt::KeepAspectRatioByExpanding);
    p.drawImage(QRectF((boy - s.width()) / 2, (boy - s.height()) / 2, s.width(), s.height()), img);
    return out;
}
} // namespace

FiyatBak::FiyatBak(const QString& urunKodu, const QString& barkod, qint64 kullaniciId, QWidget* parent)
    : QWidget(parent), m_urunKodu(urunKodu), m_barkod(barkod), m_kullaniciId(kullaniciId)
{
    setObjectName(QStringLiteral("fiyatBak"));
    // A margin of 500 keeps the body 500 narrower than the screen, but never below 420.
    const stok::Iskelet s = stok::iskelet(this, kBaslik, 500, QStringLiteral("fiyatBak"));

    m_sayfalar = new QStackedWidget;
    s.icerik->addWidget(m_sayfalar);
    s.icerik->addStretch(1);

    auto* bekleSayfa = new QWidget;
    auto* bv = new QVBoxLayout(bekleSayfa);
    bv->addStretch(1);
    m_bekle = new QProgressBar;
    m_bekle->setObjectName(QStringLiteral("yukleniyor"));
    // A range of 0..0 makes the bar an endless busy indicator.
    m_bekle->setRange(0, 0);
    m_bekle->setTextVisible(false);
    m_bekle->setFixedSize(240, 8);
    bv->addWidget(m_bekle, 0, Qt::AlignCenter);
    bv->addStretch(1);
    // Keeps page 0 tall enough that the bar sits in the middle rather than at the top.
    bekleSayfa->setMinimumHeight(400);
    m_sayfalar->addWidget(bekleSayfa);

    auto* bilgi = new QWidget;
    auto* v = new QVBoxLayout(bilgi);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    auto* ust = new QHBoxLayout;
    ust->setSpacing(20);
    m_resim = new QLabel;
    m_resim->setObjectName(QStringLiteral("urunResmi"));
    m_resim->setFixedSize(kResimBoyu + 4, kResimBoyu + 4);
    m_resim->setAlignment(Qt::AlignCenter);
    m_resim->setStyleSheet(QStringLiteral("QLabel { border: 2px solid %1; border-radius: 12px; background: white; }")
                               .arg(theme::titleRed().name()));
    ust->addWidget(m_resim, 0, Qt::AlignBottom);
    auto* ustSag = new QVBoxLayout;
    ustSag->setSpacing(6);
    m_barkodAlan = stok::etiketliAlan(ustSag, QStringLiteral("BARKOD NUMARASI"), QStringLiteral("barkodField"));
    m_koduAlan = stok::etiketliAlan(ustSag, QStringLiteral("ÜRÜN KODU"), QStringLiteral("urunKoduField"));
    ust->addLayout(ustSag, 1);
    v->addLayout(ust);
    m_adiAlan = stok::etiketliAlan(v, QStringLiteral("ÜRÜN ADI"), QStringLiteral("urunAdiField"));
    m_miktarAlan = stok::etiketliAlan(v, QStringLiteral("MİKTAR"), QStringLiteral("miktarField"));
    m_fiyatAlan = stok::etiketliAlan(v, QStringLiteral("FİYATI"), QStringLiteral("fiyatField"));
    m_kampanyaAlan = stok::etiketliAlan(v, QStringLiteral("KAMPANYALI FİYATI"), QStringLiteral("kampanyaliFiyatField"));

    auto* aciklamaEtiket = new QLabel(QStringLiteral("AÇIKLAMA"));
    aciklamaEtiket->setStyleSheet(QStringLiteral("font-size: 13pt; font-weight: bold; color: #424242; margin-top: 8px;"));
    v->addWidget(aciklamaEtiket);
    m_aciklamaAlan = new QPlainTextEdit;
    m_aciklamaAlan->setObjectName(QStringLiteral("aciklamaField"));
    m_aciklamaAlan->setAccessibleName(QStringLiteral("AÇIKLAMA"));
    m_aciklamaAlan->setReadOnly(true);
    m_aciklamaAlan->document()->setDefaultTextOption(QTextOption(Qt::AlignCenter));  // centred like the others
    m_aciklamaAlan->setStyleSheet(QStringLiteral("QPlainTextEdit { font-size: 15pt; color: #212121; background: #F5F5F5;"
                                                 " border: 1px solid #BDBDBD; border-radius: 6px; padding: 6px; }"));
    // Fixed to three lines at 15 pt plus room for padding and border.
    const int satir = QFontMetrics(QFont(font().family(), 15)).lineSpacing();
    m_aciklamaAlan->setFixedHeight(3 * satir + 40);
    v->addWidget(m_aciklamaAlan);
    m_sayfalar->addWidget(bilgi);

    // Shows the camera placeholder until a product is displayed.
    _resimGoster(QString());
    // A barcode scanned here shows that product: the next price asked at the counter.
    connect(new ScanBurst(this), &ScanBurst::scanned, this, [this](const QString& kod) { vura::spawn(_okut(kod)); });
    // Started once the screen is in its window, so a message at once is seen.
    QTimer::singleShot(0, this, [this] { vura::spawn(_loadUrunDetails()); });
}

QCoro::Task<void> FiyatBak::_loadUrunDetails()
{
    QPointer<FiyatBak> self(this);
    const Sonuc sonuc = co_await urunYukle(m_urunKodu, m_barkod, m_kullaniciId);
    // Stops if the screen was deleted or popped during the wait.
    if (!self || stok::kapandi(this)) co_return;
    if (!sonuc.mesaj.isEmpty()) snackbar::show(this, sonuc.mesaj, snackbar::Kind::Red, 4);
    _goster(sonuc.urun);
    emit yuklendi();
    // The copy may be behind the server: refreshed, it shows the product as it is now.
    if (m_urun && !m_yenilemeBagli) {
        m_yenilemeBagli = true;
        connect(vura::katalog::Bildirici::instance(), &vura::katalog::Bildirici::guncellendi, this,
                [this](qint64 kullaniciId) {
                    // Ignored for other users, or while no product is shown.
                    if (kullaniciId != m_kullaniciId || !m_urun) return;
                    const vura::katalog::IcerikPtr icerik = vura::katalog::mevcut(kullaniciId);
                    if (!icerik) return;
                    // The product is looked up again by the current code and barcode, which _okut
                    // may have changed, so a refresh follows the last scanned product; a miss
                    // passes nullopt to _goster.
                    _goster(listedeBul(icerik->urunler, m_urunKodu, m_barkod));
                    emit yuklendi();
                });
        // The refresh runs detached; its result arrives through the signal connected above.
        vura::spawn(vura::katalog::yenile(m_kullaniciId));
    }
}

QCoro::Task<void> FiyatBak::_okut(QString kod)
{
    QPointer<FiyatBak> self(this);
    // Looked up by the barcode alone, with no product code.
    const Sonuc sonuc = co_await urunYukle(QString(), kod, m_kullaniciId);
    if (!self || stok::kapandi(this)) co_return;
    // On a miss, the product already shown stays on screen and only a warning appears.
    if (!sonuc.urun) {
        snackbar::show(this, QStringLiteral("Ürün Bulunamadı!"), snackbar::Kind::Red, 2);
        co_return;
    }
    // The code is cleared so that later catalogue refreshes match by the scanned barcode alone.
    m_urunKodu.clear();
    m_barkod = kod;
    _goster(sonuc.urun);
    emit yuklendi();
}

void FiyatBak::_goster(const std::optional<Urunler>& urun)
{
    m_urun = urun;
    m_yukleniyor = false;
    const Alanlar a = alanlar(m_urun);
    m_barkodAlan->setText(a.barkod);
    m_koduAlan->setText(a.kodu);
    m_adiAlan->setText(a.adi);
    m_miktarAlan->setText(a.miktar);
    m_fiyatAlan->setText(a.fiyat);
    m_kampanyaAlan->setText(a.kampanyaliFiyat);
    m_aciklamaAlan->setPlainText(a.aciklama);
    // Page 1 is the form; page 0 holds the busy bar.
    m_sayfalar->setCurrentIndex(1);
    _getImageFromLocal(m_urun ? m_urun->u_adi : QString());
}

void FiyatBak::_getImageFromLocal(const QString& ad)
{
    // With no product name there is nothing to look up, so the placeholder is shown.
    if (ad.isEmpty()) return _resimGoster(QString());
    _resimGoster(urun_resmi::bul(ad));
}

void FiyatBak::_resimGoster(const QString& dosya)
{
    QImage img;
    if (!dosya.isEmpty()) {
        QImageReader reader(dosya);
        reader.setDecideFormatFromContent(true);  // the file has no extension
        // Applies the orientation stored in the image file.
        reader.setAutoTransform(true);
        img = reader.read();
    }
    // A missing or unreadable file shows the grey camera glyph and clears m_resimDosyasi, so it
    // only ever names a file that is actually shown.
    if (img.isNull()) {
        m_resimDosyasi.clear();
        m_resim->setPixmap(glyphs::pixmap(glyphs::Glyph::Camera, QColor(0x9E, 0x9E, 0x9E), 56));
        return;
    }
    m_resimDosyasi = dosya;
    m_resim->setPixmap(kaplayan(img, kResimBoyu));
}
