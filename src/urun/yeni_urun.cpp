/*
 * Builds the product editor screen, which both adds a product (m_urun empty) and edits an existing
 * one, and saves the result through the API. The constructor lays out the form, fills it from the
 * product being edited and starts loading the user's groups. form() reads the widgets back into a
 * Form, and kaydet checks that Form, then updates or adds the product and records its
 * opening-stock movement. m_bekleyen holds an added product whose movement is not yet saved, so a
 * retry updates that product instead of adding a second one. Group adding and deleting run in
 * overlay dialogs and then reload the list. Coroutines that use the screen after an await check a
 * QPointer first.
 */
#include "yeni_urun.h"
#include "surumlu_yazim.h"

#include "urun_fotografi.h"
#include "urun_resmi.h"

#include "anasayfa/screen_registry.h"
#include "api.h"
#include "log.h"
#include "platform/camera.h"
#include "platform/file_picker.h"
#include "task_util.h"
#include "widgets/scan_burst.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QAbstractItemView>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace yeni_urun;

namespace {

// Worked: a 1200 px window gives a 700 px form. Any window narrower than 920 px keeps the form at
// kEnAzGenislik.
constexpr int kYanBosluk = 500;   // the form is as wide as the window less this
constexpr int kEnAzGenislik = 420;
// Side of the square picture box in pixels. The picture inside it is 4 px smaller so the border
// stays visible.
constexpr int kResimBoyu = 120;

const QString kAlanStili = QStringLiteral("padding: 9px; font-size: 14pt; color: #212121;");

// The placeholder also serves as the accessible name, because the field has no separate label.
QLineEdit* alan(const QString& etiket, const QString& ad)
{
    auto* e = new QLineEdit;
    e->setObjectName(ad);
    e->setPlaceholderText(etiket);
    e->setAccessibleName(etiket);
    e->setStyleSheet(theme::textFieldStyle(kAlanStili));
    return e;
}

// The label's object name is the given name plus Hata. It stays hidden until _hatalariGoster gives
// it a text.
QLabel* hataEtiketi(const QString& ad)
{
    auto* l = new QLabel;
    l->setObjectName(ad + QStringLiteral("Hata"));
    l->setStyleSheet(QStringLiteral("color: #D32F2F; font-size: 11pt;"));
    l->setWordWrap(true);
    l->hide();
    return l;
}

// A field with its error line under it.
QWidget* alanKutusu(QLineEdit* e, QLabel* hata)
{
    auto* w = new QWidget;
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(e);
    if (hata) v->addWidget(hata);
    return w;
}

// The button is checkable, but each click leads to _seciliGoster, which resets every button from
// the current value. A second click on the chosen button therefore leaves it checked.
QPushButton* secimDugmesi(const QString& metin, const QString& ad)
{
    auto* b = new QPushButton(metin);
    b->setObjectName(ad);
    b->setCheckable(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setMinimumHeight(40);
    b->setStyleSheet(QStringLiteral(
        "QPushButton { background: #F3EDF7; color: #49454F; border: 1px solid #CAC4D0; border-radius: 8px;"
        " padding: 6px 14px; font-size: 13pt; }"
        "QPushButton:checked { background: #E8DEF8; color: #1D192B; border: 2px solid %1; font-weight: bold; }"
        "QPushButton:focus { border: 2px solid %1; }")
                         .arg(theme::seedColor().name()));
    return b;
}

QToolButton* ikonDugmesi(glyphs::Glyph g, const QString& ad, const QString& ipucu)
{
    auto* b = new QToolButton;
    b->setObjectName(ad);
    b->setIcon(glyphs::icon(g, QColor(0x42, 0x42, 0x42), 28));
    b->setIconSize(QSize(28, 28));
    b->setToolTip(ipucu);
    b->setAccessibleName(ipucu);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QComboBox* acilirKutu(const QString& etiket, const QString& ad)
{
    auto* c = new QComboBox;
    c->setObjectName(ad);
    c->setPlaceholderText(etiket);
    c->setAccessibleName(etiket);
    c->setMinimumHeight(44);
    // The menu is at most 250 px high.
    c->setMaxVisibleItems(7);
    c->view()->setMaximumHeight(250);
    c->setStyleSheet(QStringLiteral("QComboBox { padding: 6px 10px; font-size: 14pt; border: 1px solid #9E9E9E;"
                                    " border-radius: 6px; background: white; color: #212121; }"
                                    "QComboBox:focus { border: 2px solid %1; }")
                         .arg(theme::seedColor().name()));
    return c;
}

// Returns a null pixmap when the file cannot be read as an image; the caller then shows the
// placeholder glyph.
QPixmap kirpilmisResim(const QString& yol, int boy)
{
    QImageReader r(yol);
    // Applies the image's orientation tag so that camera photos are not shown sideways.
    r.setAutoTransform(true);
    const QImage img = r.read();
    if (img.isNull()) return {};
    // Cropped to fill the square, corners rounded.
    const QImage kare = img.scaled(boy * 2, boy * 2, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap pm(boy * 2, boy * 2);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath yuvarlak;
    yuvarlak.addRoundedRect(QRectF(0, 0, boy * 2, boy * 2), 16, 16);
    p.setClipPath(yuvarlak);
    p.drawImage(QPointF((boy * 2 - kare.width()) / 2.0, (boy * 2 - kare.height()) / 2.0), kare);
    p.end();
    pm.setDevicePixelRatio(2);
    return pm;
}

} // namespace

YeniUrun::YeniUrun(qint64 kullaniciId, std::optional<Urunler> urun, QWidget* parent)
    : QWidget(parent), m_kullaniciId(kullaniciId), m_urun(std::move(urun))
{
    setObjectName(QStringLiteral("yeniUrun"));
    theme::makeWhite(this);

    auto* kok = new QVBoxLayout(this);
    kok->setContentsMargins(0, 0, 0, 0);
    kok->setSpacing(0);
    auto* bar = new TitleBar(kBaslik, true);
    bar->setObjectName(QStringLiteral("yeniUrunBaslik"));
    kok->addWidget(bar);

    auto* kaydirma = new QScrollArea;
    kaydirma->setWidgetResizable(true);
    kaydirma->setFrameShape(QFrame::NoFrame);
    auto* icerik = new QWidget;
    theme::makeWhite(icerik);
    auto* ortala = new QHBoxLayout(icerik);
    ortala->setContentsMargins(0, 0, 0, 0);
    // m_govde sits between two equal stretches, so it stays centred; resizeEvent sets its width.
    m_govde = new QWidget;
    m_govde->setObjectName(QStringLiteral("yeniUrunGovde"));
    ortala->addStretch(1);
    ortala->addWidget(m_govde);
    ortala->addStretch(1);
    kaydirma->setWidget(icerik);
    kok->addWidget(kaydirma, 1);

    auto* v = new QVBoxLayout(m_govde);
    v->setContentsMargins(16, 18, 16, 18);
    v->setSpacing(12);

    // 1. Picture box, barcode (pencil in front, scanner behind) and product code.
    auto* ust = new QHBoxLayout;
    ust->setSpacing(16);
    m_resimKutusu = new QPushButton;
    m_resimKutusu->setObjectName(QStringLiteral("resimKutusu"));
    m_resimKutusu->setFixedSize(kResimBoyu, kResimBoyu);
    m_resimKutusu->setIconSize(QSize(kResimBoyu - 4, kResimBoyu - 4));
    m_resimKutusu->setCursor(Qt::PointingHandCursor);
    m_resimKutusu->setAccessibleName(QStringLiteral("Ürün resmi"));
    m_resimKutusu->setStyleSheet(QStringLiteral("QPushButton { background: #F5F5F5; border: 1px dashed #9E9E9E;"
                                                " border-radius: 10px; }"
                                                "QPushButton:focus { border: 2px solid %1; }")
                                     .arg(theme::seedColor().name()));
    connect(m_resimKutusu, &QPushButton::clicked, this, &YeniUrun::showImageDialog);
    ust->addWidget(m_resimKutusu, 0, Qt::AlignTop);

    auto* sag = new QVBoxLayout;
    sag->setSpacing(10);
    auto* barkodSatiri = new QHBoxLayout;
    barkodSatiri->setSpacing(4);
    auto* kalem = ikonDugmesi(glyphs::Glyph::Pencil, QStringLiteral("barkodUretButton"), QStringLiteral("Barkod üret"));
    connect(kalem, &QToolButton::clicked, this, &YeniUrun::createBarkod);
    m_barkod = alan(kBarkod, QStringLiteral("barkodAlani"));
    scan_burst::barkodAlani(m_barkod);
    // A USB scanner types the code and presses Enter: that moves on, it never saves.
    connect(m_barkod, &QLineEdit::returnPressed, this, [this] { m_kodu->setFocus(); });
    auto* tara = ikonDugmesi(glyphs::Glyph::Barcode, QStringLiteral("barkodTaraButton"), QStringLiteral("Kamera ile tara"));
    // The scan runs as a detached coroutine, and the button does not wait for it.
    connect(tara, &QToolButton::clicked, this, [this] { vura::spawn(_scanBarcodeAndSet()); });
    barkodSatiri->addWidget(kalem);
    barkodSatiri->addWidget(m_barkod, 1);
    barkodSatiri->addWidget(tara);
    sag->addLayout(barkodSatiri);
    m_kodu = alan(kUrunKodu, QStringLiteral("urunKoduAlani"));
    sag->addWidget(m_kodu);
    sag->addStretch(1);
    ust->addLayout(sag, 1);
    v->addLayout(ust);

    // 2. Name.
    m_adi = alan(kUrunAdi, QStringLiteral("urunAdiAlani"));
    m_hataEtiketleri.insert(QStringLiteral("adi"), hataEtiketi(QStringLiteral("urunAdi")));
    v->addWidget(alanKutusu(m_adi, m_hataEtiketleri.value(QStringLiteral("adi"))));

    // 3. Unit and group drop-downs; the plus in front of the group opens the group dialog.
    auto* secimler = new QHBoxLayout;
    secimler->setSpacing(12);
    m_birimKutusu = acilirKutu(kBirimSeciniz, QStringLiteral("birimKutusu"));
    // activated fires only on a user choice, not on setCurrentIndex, so filling the box in
    // _seciliGoster never overwrites m_birim.
    connect(m_birimKutusu, &QComboBox::activated, this, [this](int i) { m_birim = m_birimKutusu->itemText(i); });
    secimler->addWidget(m_birimKutusu, 1);
    auto* grupEkle = ikonDugmesi(glyphs::Glyph::Add, QStringLiteral("grupDialogButton"), kGrupEkle);
    connect(grupEkle, &QToolButton::clicked, this, &YeniUrun::showGroupDialog);
    secimler->addWidget(grupEkle);
    m_grupKutusu = acilirKutu(kGrupSeciniz, QStringLiteral("grupKutusu"));
    // Like the unit box, redrawing the group box in _gruplariGoster does not call _grupSec.
    connect(m_grupKutusu, &QComboBox::activated, this, &YeniUrun::_grupSec);
    secimler->addWidget(m_grupKutusu, 1);
    v->addLayout(secimler);

    // 4. Currency.
    auto* dovizSatiri = new QHBoxLayout;
    dovizSatiri->setSpacing(10);
    for (const Doviz& d : dovizler()) {
        auto* b = secimDugmesi(d.isaret + QStringLiteral("  ") + d.kod, QStringLiteral("doviz") + d.kod);
        // The code is stored on the button so that _seciliGoster can compare it with m_doviz.
        b->setProperty("kod", d.kod);
        connect(b, &QPushButton::clicked, this, [this, k = d.kod] { _dovizSec(k); });
        m_dovizDugmeleri << b;
        dovizSatiri->addWidget(b);
    }
    dovizSatiri->addStretch(1);
    v->addLayout(dovizSatiri);

    // 5. VAT.
    auto* kdvSatiri = new QHBoxLayout;
    kdvSatiri->setSpacing(10);
    auto* kdvEtiket = new QLabel(kKdvOrani);
    kdvEtiket->setStyleSheet(QStringLiteral("font-size: 14pt; font-weight: bold; color: #212121;"));
    kdvSatiri->addWidget(kdvEtiket);
    for (double oran : kKdvOranlari) {
        // Labels and object names use the percent from kdvYuzdesi. The buttons are added in
        // kKdvOranlari order, and _seciliGoster relies on that order to pair each button with its
        // rate.
        const qint64 yuzde = kdvYuzdesi(oran);
        auto* b = secimDugmesi(QStringLiteral("%") + QString::number(yuzde), QStringLiteral("kdv%1").arg(yuzde));
        connect(b, &QPushButton::clicked, this, [this, oran] { _kdvSec(oran); });
        m_kdvDugmeleri << b;
        kdvSatiri->addWidget(b);
    }
    kdvSatiri->addStretch(1);
    v->addLayout(kdvSatiri);

    // 6, 7. Quantity and cost; price and campaign price.
    auto ikili = [&](QLineEdit* a, const QString& aHata, QLineEdit* b, const QString& bHata) {
        auto* h = new QHBoxLayout;
        h->setSpacing(12);
        // Each error label is stored under the short key that the rules use (miktar, maliyet,
        // fiyat, kampanya). Its object name follows the field, for example miktarAlaniHata.
        for (auto [e, key] : {std::pair{a, aHata}, std::pair{b, bHata}}) {
            auto* l = hataEtiketi(e->objectName());
            m_hataEtiketleri.insert(key, l);
            // Only a hint for an on-screen keyboard to offer digits; typed input is not
            // restricted.
            e->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
            h->addWidget(alanKutusu(e, l), 1);
        }
        v->addLayout(h);
    };
    m_miktar = alan(kMiktar, QStringLiteral("miktarAlani"));
    m_maliyet = alan(kMaliyet, QStringLiteral("maliyetAlani"));
    m_fiyat = alan(kFiyat, QStringLiteral("fiyatAlani"));
    m_kampanya = alan(kKampanya, QStringLiteral("kampanyaAlani"));
    ikili(m_miktar, QStringLiteral("miktar"), m_maliyet, QStringLiteral("maliyet"));
    ikili(m_fiyat, QStringLiteral("fiyat"), m_kampanya, QStringLiteral("kampanya"));

    // 8. Description, three lines.
    m_aciklama = new QPlainTextEdit;
    m_aciklama->setObjectName(QStringLiteral("aciklamaAlani"));
    m_aciklama->setPlaceholderText(kAciklama);
    // Tab moves focus on instead of inserting a tab character, so the keyboard can reach KAYDET.
    m_aciklama->setTabChangesFocus(true);
    m_aciklama->setStyleSheet(QStringLiteral("QPlainTextEdit { padding: 6px; font-size: 14pt; color: #212121;"
                                             " border: 1px solid #9E9E9E; border-radius: 6px; background: white; }"
                                             "QPlainTextEdit:focus { border: 2px solid %1; }")
                                  .arg(theme::seedColor().name()));
    const int satir = QFontMetrics(m_aciklama->font()).lineSpacing();
    // Three lines of the current font plus padding, but never less than 96 px. Worked: a line
    // spacing of 24 px gives 102 px.
    m_aciklama->setFixedHeight(std::max(96, satir * 3 + 30));
    v->addWidget(m_aciklama);

    // 9. KAYDET.
    m_kaydet = new QPushButton(kKaydet);
    m_kaydet->setObjectName(QStringLiteral("kaydetButton"));
    m_kaydet->setCursor(Qt::PointingHandCursor);
    m_kaydet->setMinimumHeight(54);
    m_kaydet->setStyleSheet(QStringLiteral(
        "QPushButton { background: %1; color: white; font-weight: bold; font-size: 16pt; border: none;"
        " border-radius: 8px; padding: 10px; }"
        "QPushButton:hover { background: #B80101; }"
        "QPushButton:focus { border: 3px solid #7A0000; }")
                                .arg(theme::titleRed().name()));
    // kaydet itself ignores a press while a save is still running.
    connect(m_kaydet, &QPushButton::clicked, this, [this] { vura::spawn(kaydet()); });
    v->addWidget(m_kaydet);
    v->addStretch(1);

    // Enter in the one-line fields after the barcode saves, as "KAYDET" does.
    for (QLineEdit* e : {m_kodu, m_adi, m_miktar, m_maliyet, m_fiyat, m_kampanya})
        connect(e, &QLineEdit::returnPressed, this, [this] { vura::spawn(kaydet()); });

    // Left to right as on the screen: the camera scan beside the barcode is reached too.
    setTabOrder(kalem, m_barkod);
    setTabOrder(m_barkod, tara);
    setTabOrder(tara, m_kodu);
    setTabOrder(m_kodu, m_adi);

    // The fixed units come first. A product's unit that is not in this list is appended later by
    // _seciliGoster.
    for (const QString& b : kBirimler) m_birimKutusu->addItem(b);
    if (m_urun) {
        // Filled at once, so an editor whose group list never arrives still shows the product.
        const Form f = formFromUrun(*m_urun);
        _formuDoldur(f);
        // Set before the groups arrive, so a save made before the list loads keeps the product's
        // group.
        m_grupId = f.kategori;
        // Looks for a stored picture under the product's name. If none is found, m_resim stays
        // empty and the placeholder shows.
        _getImageFromLocal(m_urun->u_adi);
    }
    _seciliGoster();
    _resimGoster();
    // Focus given to the screen goes to the barcode field, ready for a scanner.
    setFocusProxy(m_barkod);
    vura::spawn(kategoriGetir());
}

void YeniUrun::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Recomputed on every resize from the new window width, within the scroll area.
    m_govde->setFixedWidth(std::max(kEnAzGenislik, event->size().width() - kYanBosluk));
}

Form YeniUrun::form() const
{
    Form f;
    f.barkod = m_barkod->text();
    f.kodu = m_kodu->text();
    f.adi = m_adi->text();
    f.miktar = m_miktar->text();
    f.maliyet = m_maliyet->text();
    f.fiyat = m_fiyat->text();
    f.kampanya = m_kampanya->text();
    f.aciklama = m_aciklama->toPlainText();
    // Unit, currency, VAT and group come from the member values, not from the widgets; the boxes
    // and buttons only display them.
    f.birim = m_birim;
    f.doviz = m_doviz;
    f.kdv = m_kdv;
    f.kategori = m_grupId;
    return f;
}

QString YeniUrun::alanHatasi(const QString& ad) const
{
    QLabel* l = m_hataEtiketleri.value(ad);
    // Returns an empty text when no label has this key or the label is hidden, so a cleared error
    // reads as no error.
    return l && !l->isHidden() ? l->text() : QString();
}

// The group id is not set here, and the boxes and buttons are not redrawn; the caller sets
// m_grupId and calls _seciliGoster.
void YeniUrun::_formuDoldur(const Form& f)
{
    m_barkod->setText(f.barkod);
    m_kodu->setText(f.kodu);
    m_adi->setText(f.adi);
    m_miktar->setText(f.miktar);
    m_maliyet->setText(f.maliyet);
    m_fiyat->setText(f.fiyat);
    m_kampanya->setText(f.kampanya);
    m_aciklama->setPlainText(f.aciklama);
    m_birim = f.birim;
    m_doviz = f.doviz;
    m_kdv = f.kdv;
}

void YeniUrun::_seciliGoster()
{
    // The unit shows what is current, also a unit the list does not hold ("ADET").
    if (m_birim == kBirimSec) {
        m_birimKutusu->setCurrentIndex(-1);
    } else {
        int i = m_birimKutusu->findText(m_birim);
        if (i < 0) {
            m_birimKutusu->addItem(m_birim);
            i = m_birimKutusu->count() - 1;
        }
        m_birimKutusu->setCurrentIndex(i);
    }
    for (QPushButton* b : m_dovizDugmeleri) b->setChecked(b->property("kod").toString() == m_doviz);
    for (int i = 0; i < m_kdvDugmeleri.size(); ++i)
        m_kdvDugmeleri[i]->setChecked(kdvSecili(kKdvOranlari[i], double(m_kdv) / 100.0));
}

void YeniUrun::_dovizSec(const QString& kod)
{
    m_doviz = kod;
    _seciliGoster();
}

void YeniUrun::_kdvSec(double oran)
{
    m_kdv = kdvYuzdesi(oran);
    _seciliGoster();
}

// ---- groups ------------------------------------------------------------------------------

QCoro::Task<void> YeniUrun::kategoriGetir()
{
    // The request may outlive the screen, so self is checked right after the await.
    QPointer<YeniUrun> self(this);
    const auto gruplar = co_await vura::api::kategoriGetir(m_kullaniciId);
    if (!self) co_return;
    // On failure the old list is kept but still redrawn, and gruplarYuklendi fires either way.
    if (gruplar) {
        m_gruplar = *gruplar;
        // An edited product's group is shown once the groups are known. The typed texts are
        // not replaced: they were filled from the product at opening, and what the user has
        // typed since is kept.
        if (m_urun && m_ilkGruplar) m_grupId = m_urun->u_kategori;
        // Cleared only after a successful load. A failed first load leaves setting the product's
        // group to the next load, and later reloads keep the user's choice.
        m_ilkGruplar = false;
    }
    _gruplariGoster();
    emit gruplarYuklendi();
}

void YeniUrun::_gruplariGoster()
{
    // Clearing and refilling do not fire activated, so redrawing never changes m_grupId.
    m_grupKutusu->clear();
    int secili = -1;
    for (int i = 0; i < m_gruplar.size(); ++i) {
        m_grupKutusu->addItem(m_gruplar[i].kat_adi);
        // The first group whose id matches is selected. An id of 0, or an id not in the list,
        // leaves index −1 and shows the placeholder.
        if (secili < 0 && m_grupId != 0 && m_gruplar[i].kat_id == m_grupId) secili = i;
    }
    m_grupKutusu->setCurrentIndex(secili);
}

void YeniUrun::_grupSec(int index)
{
    if (index < 0 || index >= m_gruplar.size()) return;
    // The id of the first group with the chosen name.
    const QString ad = m_gruplar[index].kat_adi;
    // When names repeat, the earliest group with that name wins, and the redraw then selects that
    // one.
    for (const Kategori& k : m_gruplar) {
        if (k.kat_adi == ad) {
            m_grupId = k.kat_id;
            break;
        }
    }
    _gruplariGoster();
}

QCoro::Task<bool> YeniUrun::_kategoriKaydet(QString ad)
{
    Kategori k;
    k.kat_id = 0;
    k.kat_adi = ad;
    k.kat_kullanici = m_kullaniciId;
    const auto sonuc = co_await vura::api::kategoriKaydet(k);
    if (!sonuc) {
        vura::log::line(QStringLiteral("Hata: ") + sonuc.error());
        co_return false;
    }
    // True only when the server answers 200. A failed request is logged and also gives false.
    co_return *sonuc == 200;
}

void YeniUrun::showGroupDialog()
{
    auto* d = new OverlayDialog(this, kGrupEkle);
    d->setObjectName(QStringLiteral("grupDialog"));
    d->card()->setMinimumWidth(420);
    QPointer<OverlayDialog> dialog(d);

    auto* satir = new QHBoxLayout;
    auto* ad = alan(kGrupAdi, QStringLiteral("grupAdiAlani"));
    ad->clear();
    auto* ekle = ikonDugmesi(glyphs::Glyph::Add, QStringLiteral("grupEkleButton"), kGrupEkle);
    satir->addWidget(ad, 1);
    satir->addWidget(ekle);
    d->body()->addLayout(satir);

    auto* liste = new QListWidget;
    liste->setObjectName(QStringLiteral("grupListesi"));
    liste->setFixedHeight(250);
    liste->setStyleSheet(QStringLiteral("QListWidget { font-size: 14pt; border: 1px solid #E0E0E0; border-radius: 6px; }"
                                        "QListWidget::item { padding: 8px; }"));
    // Rows follow the order of m_gruplar, and sor maps a clicked row back to its group by index.
    for (const Kategori& k : m_gruplar) liste->addItem(k.kat_adi);
    d->body()->addWidget(liste);

    QPushButton* kapat = d->addButton(QStringLiteral("Kapat"), QStringLiteral("grupKapatButton"));
    connect(kapat, &QPushButton::clicked, d, &OverlayDialog::closeDialog);

    // The coroutine receives the screen, dialog and field as QPointer arguments instead of
    // captures. Arguments are copied into the coroutine frame, whereas a temporary lambda's
    // captures would be gone after its first suspension.
    auto ekleBas = [this, dialog, ad] {
        const QString metin = ad->text();
        // An empty name is ignored without any message.
        if (metin.isEmpty()) return;
        vura::spawn([](QPointer<YeniUrun> self, QPointer<OverlayDialog> dialog, QPointer<QLineEdit> ad,
                       QString metin) -> QCoro::Task<void> {
            const bool ok = co_await self->_kategoriKaydet(metin);
            if (!self) co_return;
            if (!ok) {
                // The dialog stays open with the name, to be corrected.
                snackbar::red(self, kGrupEklenemedi, 2);
                emit self->grupIslemiBitti(false);
                co_return;
            }
            // The box is emptied at once, so nothing out of date stays selectable while
            // kategoriGetir reloads it.
            self->m_gruplar.clear();
            self->_gruplariGoster();
            vura::spawn(self->kategoriGetir());
            if (dialog) dialog->closeDialog();
            snackbar::green(self, kGrupEklendi, 2);
            if (ad) ad->clear();
            emit self->grupIslemiBitti(true);
        }(QPointer<YeniUrun>(this), dialog, QPointer<QLineEdit>(ad), metin));
    };
    connect(ekle, &QToolButton::clicked, this, ekleBas);
    connect(ad, &QLineEdit::returnPressed, this, ekleBas);
    // A tap or Enter on a name asks whether to delete that group (one question at a time).
    auto sor = [this, dialog, liste](QListWidgetItem* it) {
        // itemClicked and itemActivated can both fire for one tap. Because _grupSilOnayi opens its
        // dialog before its first suspension, this check sees that dialog and stops a second one.
        for (OverlayDialog* o : OverlayDialog::openDialogs(OverlayDialog::resolveHost(this)))
            if (o->objectName() == QLatin1String("grupSilDialog")) return;
        const int i = liste->row(it);
        // The group is copied into the coroutine, so a reload of m_gruplar does not change what is
        // asked about.
        if (i >= 0 && i < m_gruplar.size()) vura::spawn(_grupSilOnayi(m_gruplar[i], dialog));
    };
    connect(liste, &QListWidget::itemClicked, this, sor);
    connect(liste, &QListWidget::itemActivated, this, sor);
    d->open();
    ad->setFocus();
}

QCoro::Task<void> YeniUrun::_grupSilOnayi(Kategori k, QPointer<OverlayDialog> grupDialog)
{
    auto* d = new OverlayDialog(this, k.kat_adi + kGrupSilSoruEki, false);
    d->setObjectName(QStringLiteral("grupSilDialog"));
    QPointer<OverlayDialog> onay(d);
    QPushButton* iptal = d->addButton(QStringLiteral("İptal"), QStringLiteral("grupSilIptal"));
    QPushButton* sil = d->addButton(QStringLiteral("Sil"), QStringLiteral("grupSilButton"), theme::buttonRed(), Qt::white);
    // Cancelling closes the group dialog as well, returning straight to the form.
    connect(iptal, &QPushButton::clicked, this, [onay, grupDialog] {
        if (onay) onay->closeDialog();
        if (grupDialog) grupDialog->closeDialog();
    });
    connect(sil, &QPushButton::clicked, this, [this, onay, grupDialog, sil, id = k.kat_id] {
        // Disabled so that a second press cannot send a second delete; it is enabled again only
        // when the delete fails.
        sil->setEnabled(false);
        vura::spawn([](QPointer<YeniUrun> self, QPointer<OverlayDialog> onay, QPointer<OverlayDialog> grupDialog,
                       QPointer<QPushButton> sil, qint64 id) -> QCoro::Task<void> {
            const vura::Status s = co_await vura::api::kategoriSil(id);
            if (!self) co_return;
            if (!s) {
                snackbar::red(self, kKategoriSilinemedi, 2);
                if (sil) sil->setEnabled(true);
                emit self->grupIslemiBitti(false);
                co_return;
            }
            snackbar::green(self, kKategoriSilindi, 2);
            if (onay) onay->closeDialog();
            if (grupDialog) grupDialog->closeDialog();
            // On success both dialogs are closed, and the box is cleared and reloaded, as after
            // adding a group.
            self->m_gruplar.clear();
            self->_gruplariGoster();
            vura::spawn(self->kategoriGetir());
            emit self->grupIslemiBitti(true);
        }(QPointer<YeniUrun>(this), onay, grupDialog, sil, id));
    });
    d->open();
    iptal->setFocus();
    co_return;
}

// ---- barcode -----------------------------------------------------------------------------

void YeniUrun::createBarkod() { m_barkod->setText(yeni_urun::createBarkod()); }

QCoro::Task<void> YeniUrun::_scanBarcodeAndSet()
{
    QPointer<YeniUrun> self(this);
    std::optional<QString> kod;
    // When no scanner is registered, kod stays empty and the user sees the cancel message.
    if (const auto tara = screen_registry::barcodeScanner()) kod = co_await tara(this);
    if (!self) co_return;
    if (!kod || kod->isEmpty()) {
        snackbar::show(this, kTaramaIptal, snackbar::Kind::Plain, 4);
        co_return;
    }
    m_barkod->setText(*kod);
}

// ---- picture -----------------------------------------------------------------------------

void YeniUrun::_resimGoster()
{
    // kResimBoyu − 4 keeps the picture within the box's border.
    const QPixmap pm = m_resim.isEmpty() ? QPixmap() : kirpilmisResim(m_resim, kResimBoyu - 4);
    if (pm.isNull()) m_resimKutusu->setIcon(glyphs::icon(glyphs::Glyph::AddPhoto, QColor(0x75, 0x75, 0x75), 56));
    else m_resimKutusu->setIcon(QIcon(pm));
    // The placeholder glyph stays at 56 px, while a picture fills the box minus its border.
    m_resimKutusu->setIconSize(pm.isNull() ? QSize(56, 56) : QSize(kResimBoyu - 4, kResimBoyu - 4));
}

void YeniUrun::showImageDialog()
{
    auto* d = new OverlayDialog(this, QStringLiteral("Resim"), false);
    d->setObjectName(QStringLiteral("resimDialog"));
    d->card()->setMinimumWidth(320);
    auto dugme = [&](const QString& metin, const QString& ad, const QColor& renk) {
        auto* b = new QPushButton(metin);
        b->setObjectName(ad);
        b->setMinimumHeight(48);
        b->setCursor(Qt::PointingHandCursor);
        b->setAutoDefault(true);  // Enter presses the focused choice ("GALERİ" first)
        b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-size: 14pt; font-weight: bold;"
                                        " border: none; border-radius: 8px; }"
                                        "QPushButton:focus { border: 3px solid #311B92; }")
                             .arg(renk.name()));
        d->body()->addWidget(b);
        return b;
    };
    auto* kamera = dugme(QStringLiteral("KAMERA"), QStringLiteral("kameraButton"), theme::seedColor());
    auto* galeri = dugme(QStringLiteral("GALERİ"), QStringLiteral("galeriButton"), theme::seedColor());
    auto* vazgec = dugme(QStringLiteral("VAZGEÇ"), QStringLiteral("vazgecButton"), QColor(0x75, 0x75, 0x75));
    // Each closes the dialog at once; the picker runs after, from the event loop.
    connect(kamera, &QPushButton::clicked, this, [this, d] {
        d->closeDialog();
        // With this as the context object, the queued call is dropped if the screen has been
        // destroyed by then.
        QTimer::singleShot(0, this, &YeniUrun::_getImageFromCamera);
    });
    connect(galeri, &QPushButton::clicked, this, [this, d] {
        d->closeDialog();
        QTimer::singleShot(0, this, &YeniUrun::_getImageFromGallery);
    });
    connect(vazgec, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    d->open();
    galeri->setFocus();
}

void YeniUrun::_getImageFromGallery()
{
    const QString yol = file_picker::pickImage(this, QStringLiteral("Ürün Resmi Seç"));
    if (yol.isEmpty()) return;
    // Checked before the path is kept, so an unreadable file never replaces the current picture.
    if (QImageReader(yol).canRead()) {
        m_resim = yol;
        _resimGoster();
    } else {
        snackbar::red(this, QStringLiteral("Resim okunamadı: ") + QFileInfo(yol).fileName(), 4);
    }
}

void YeniUrun::_getImageFromCamera()
{
    if (!camera::available()) {
        snackbar::red(this, kKameraYok, 4);
        return;
    }
    vura::spawn([](QPointer<YeniUrun> self) -> QCoro::Task<void> {
        // An empty path leaves the current picture unchanged.
        const QString yol = co_await UrunFotografi::cek(self);
        if (!self || yol.isEmpty()) co_return;
        self->m_resim = yol;
        self->_resimGoster();
    }(QPointer<YeniUrun>(this)));
}

void YeniUrun::_getImageFromLocal(const QString& urunAdi)
{
    // The current picture is kept when none is stored under this name.
    const QString yol = urun_resmi::bul(urunAdi);
    if (!yol.isEmpty()) m_resim = yol;
}

// Pictures are stored under the product name, which is the same key _getImageFromLocal reads with.
void YeniUrun::_saveImageToLocal(const QString& urunAdi)
{
    // A failed copy leaves the save in force; it is logged.
    if (!m_resim.isEmpty()) urun_resmi::kaydet(m_resim, urunAdi);
}

// ---- saving ------------------------------------------------------------------------------

void YeniUrun::_hatalariGoster(const QMap<QString, QString>& hatalar)
{
    // Every label is rewritten. Fields with no entry in hatalar are cleared and hidden, so errors
    // from the previous attempt disappear.
    for (auto it = m_hataEtiketleri.begin(); it != m_hataEtiketleri.end(); ++it) {
        const QString h = hatalar.value(it.key());
        it.value()->setText(h);
        it.value()->setVisible(!h.isEmpty());
    }
}

QCoro::Task<void> YeniUrun::kaydet()
{
    if (m_kaydediliyor) co_return;  // one save at a time, however often KAYDET is pressed
    QPointer<YeniUrun> self(this);
    Form f = form();
    // The rules can change f (cost and campaign price are saved as 0 when empty), so from here on
    // f is used, not the fields.
    QMap<QString, QString> hatalar = kurallariUygula(f);
    // Empty cost and campaign price show the 0 they are saved with.
    m_maliyet->setText(f.maliyet);
    m_kampanya->setText(f.kampanya);
    // The number check runs only after the rules pass, so each attempt shows one kind of error.
    if (hatalar.isEmpty()) {
        for (const QString& alan : sayiOlmayanlar(f)) hatalar.insert(alan, kSayiDegil);
        if (!hatalar.isEmpty()) vura::log::line(QStringLiteral("Hata: ") + kSayiDegil);
    }
    _hatalariGoster(hatalar);
    if (!hatalar.isEmpty()) {
        emit kayitBitti(false);
        co_return;
    }
    // The unit as the rules left it in f becomes current and is shown in the box.
    m_birim = f.birim;
    _seciliGoster();

    m_kaydediliyor = true;
    m_kaydet->setEnabled(false);
    // Checks self first, so it does nothing once the screen is gone. It re-enables KAYDET and
    // reports the result through kayitBitti.
    auto bitir = [&](bool ok) {
        if (!self) return;
        m_kaydediliyor = false;
        m_kaydet->setEnabled(true);
        emit kayitBitti(ok);
    };

    // An existing product, or the product this editor added already: an update.
    const qint64 guncellenecek = m_urun ? m_urun->u_id : (m_bekleyen ? m_bekleyen->urunId : 0);
    // On a retry after a failed movement, the update is skipped when the form still equals what
    // was added.
    const bool degisti = !m_bekleyen || !(m_bekleyen->eklenen == f);
    if (guncellenecek != 0 && degisti) {
        // Only what the user changed is written, onto the product as the server has it when
        // sent: a sale or receipt at another till meanwhile is kept.
        const auto hedef = vura::api::urunOlarak(guncelleme(f, guncellenecek, m_kullaniciId));
        if (!hedef) {
            bitir(false);
            co_return;
        }
        // An edit sends only the difference from the product as it was opened. A pending add sends
        // the whole product, because only the added form is known here.
        const vura::api::UrunDegisikligi degisiklik =
            m_urun ? vura::api::UrunDegisikligi::fark(*m_urun, *hedef) : vura::api::UrunDegisikligi::tam(*hedef);
        const auto sonuc = co_await vura::api::urunDegistir(guncellenecek, degisiklik, vura::api::GuncelleyenEkran::UrunEditoru);
        if (!self) co_return;
        if (!sonuc.ok()) {
            bitir(false);
            co_return;
        }
        _saveImageToLocal(f.adi);
        // The pending add now matches the updated form, so the next retry does not update it
        // again.
        if (m_bekleyen) m_bekleyen->eklenen = f;
        // Editing ends here. Only a new product goes on to the opening-stock movement.
        if (m_urun) {
            bitir(true);
            _kapat(kGuncellendi);
            co_return;
        }
    }

    // Reached both for a new product and for a pending one after its update; only a new one is
    // added to the server.
    if (!m_bekleyen) {
        const auto eklendi = co_await vura::api::urunEkle(eklenecekUrun(f, m_kullaniciId));
        if (!self) co_return;
        if (!eklendi) {
            vura::log::line(QStringLiteral("Hata: ") + eklendi.error());
            bitir(false);
            co_return;
        }
        // The outer result reports the request, and the inner optional holds the server's id; an
        // empty id means the server refused.
        if (!eklendi->has_value()) {  // refused: logged by the request
            bitir(false);
            co_return;
        }
        m_sonUrunId = **eklendi;
        // The movement is built and kept now. A retry then sends the movement for the values the
        // server accepted, even if the form has changed since.
        m_bekleyen = BekleyenHareket{m_sonUrunId, f, acilisHareketi(f, m_sonUrunId, m_kullaniciId)};
        _saveImageToLocal(f.adi);
        emit urunEklendi(m_sonUrunId);
    }

    // The opening-stock movement, with the values of the add the server accepted.
    const vura::Status h = co_await vura::api::hareketKaydet(m_bekleyen->hareket, vura::api::HareketKaynagi::UrunKayit);
    if (!self) co_return;
    if (!h) {
        bitir(false);
        co_return;
    }
    // Cleared before closing, so no pending add remains.
    m_bekleyen.reset();
    bitir(true);
    _kapat(kKayitYapildi);
}

void YeniUrun::_kapat(const QString& mesaj)
{
    Navigator* nav = Navigator::of(this);
    // Outside a navigator, or when not on its stack, the screen shows the message on itself and
    // closes itself.
    if (!nav || nav->indexOf(this) < 0) {
        snackbar::green(this, mesaj, 2);
        close();
        return;
    }
    nav->popScreen(this);
    // Shown on the screen below so that it stays in view once this one is gone.
    snackbar::green(nav->top() ? nav->top() : nav, mesaj, 2);
}
