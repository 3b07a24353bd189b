/*
 * Stock receipt screen: the picker, or a scan anywhere on it, fills the read-only fields and
 * remembers the product, GELEN takes the count, and "VURA GÜNCELLE" or Enter checks both through
 * karar before opening a confirmation. Its EVET spawns girisYap, which books the count through
 * girisKaydet and shows a success dialog whose TAMAM closes the screen. m_yaziliyor and the
 * QPointer m_onay keep a second press from starting a second confirmation or write.
 */
#include "vura_giris.h"

#include "api.h"
#include "katalog.h"
#include "format.h"
#include "log.h"
#include "stok_ortak.h"
#include "task_util.h"
#include "urun_secici.h"
#include "vura_giris_kurallari.h"
#include "widgets/overlay_dialog.h"
#include "widgets/scan_burst.h"
#include "widgets/snackbar.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace vura_giris;

VuraGiris::VuraGiris(qint64 kullaniciId, QWidget* parent) : QWidget(parent), m_kullaniciId(kullaniciId)
{
    setObjectName(QStringLiteral("vuraGiris"));
    const stok::Iskelet s = stok::iskelet(this, kBaslik, 500, QStringLiteral("vuraGiris"));

    m_secici = new UrunSecici;
    s.icerik->addWidget(m_secici);
    connect(m_secici, &UrunSecici::urunSecildi, this, &VuraGiris::_urunSecildi);
    setFocusProxy(m_secici);  // opens ready for a scanned barcode
    // A scan made elsewhere on the screen or under its dialogs picks the product as well.
    connect(new ScanBurst(this), &ScanBurst::scanned, m_secici, &UrunSecici::okut);

    m_barkod = stok::etiketliAlan(s.icerik, QStringLiteral("BARKOD NUMARASI"), QStringLiteral("barkodField"));
    m_kodu = stok::etiketliAlan(s.icerik, QStringLiteral("ÜRÜN KODU"), QStringLiteral("urunKoduField"));
    m_adi = stok::etiketliAlan(s.icerik, QStringLiteral("ÜRÜN ADI"), QStringLiteral("urunAdiField"));

    auto* sutunlar = new QGridLayout;
    sutunlar->setHorizontalSpacing(20);
    sutunlar->setVerticalSpacing(0);
    auto* sol = new QVBoxLayout;
    auto* sag = new QVBoxLayout;
    m_mevcut = stok::etiketliAlan(sol, QStringLiteral("MEVCUT"), QStringLiteral("mevcutField"));
    m_gelen = stok::etiketliAlan(sag, QStringLiteral("GELEN"), QStringLiteral("gelenField"), false);
    m_gelen->setValidator(new RakamFiltresi(m_gelen));
    m_gelen->setInputMethodHints(Qt::ImhDigitsOnly);
    m_gelen->setMaxLength(9);
    sol->addSpacing(18);
    sag->addSpacing(18);
    auto* kapat = stok::buton(QStringLiteral("KAPAT"), QStringLiteral("kapatButton"));
    m_guncelle = stok::buton(QStringLiteral("VURA GÜNCELLE"), QStringLiteral("vuraGuncelleButton"));
    sol->addWidget(kapat);
    sag->addWidget(m_guncelle);
    sutunlar->addLayout(sol, 0, 0);
    sutunlar->addLayout(sag, 0, 1);
    s.icerik->addLayout(sutunlar);
    s.icerik->addStretch(1);

    connect(kapat, &QPushButton::clicked, this, &VuraGiris::_kapat);
    connect(m_guncelle, &QPushButton::clicked, this, &VuraGiris::_vuraGuncelle);
    // A cashier types the count and presses Enter.
    connect(m_gelen, &QLineEdit::returnPressed, this, &VuraGiris::_vuraGuncelle);

    // Loading is started here and not awaited, so the form is usable while the catalogue arrives.
    vura::spawn(urunleriYukle());
}

// The till's copy of the catalogue at once, then the refresh.
QCoro::Task<void> VuraGiris::urunleriYukle()
{
    QPointer<VuraGiris> self(this);
    const vura::katalog::IcerikPtr acilan = co_await vura::katalog::ac(m_kullaniciId);
    // The widget may be destroyed while suspended, so self is checked after every await before
    // touching members; stok::kapandi ends the load as well.
    if (!self || stok::kapandi(this)) co_return;
    // The stored copy is shown first so the picker is usable before the refresh returns.
    if (acilan->dolu) co_await m_secici->urunleriKoy(acilan->urunler);
    if (!self || stok::kapandi(this)) co_return;
    co_await vura::katalog::yenile(m_kullaniciId);
    if (!self || stok::kapandi(this)) co_return;
    const vura::katalog::IcerikPtr icerik = vura::katalog::mevcut(m_kullaniciId);
    // A failed refresh reports false, but rows already put from the stored copy stay in the
    // picker.
    if (!icerik || !icerik->dolu) {
        emit urunlerYuklendi(false);
        co_return;
    }
    // Pointer comparison: the rows are built again only when the refresh produced a different
    // content object than the one opened.
    if (icerik != acilan) co_await m_secici->urunleriKoy(icerik->urunler);
    if (!self || stok::kapandi(this)) co_return;
    emit urunlerYuklendi(true);
}

void VuraGiris::_urunSecildi(const Urunler& u)
{
    // Picking the same product again keeps the count already typed.
    if (u.u_id != m_secilenId) m_gelen->clear();  // a count typed for another product is not this one's
    m_secilenId = u.u_id;
    m_secilen = u;
    m_barkod->setText(u.u_barkod);
    m_kodu->setText(u.u_kodu);
    m_adi->setText(u.u_adi);
    m_mevcut->setText(vura::fmt::doubleText(u.u_miktar));
    m_gelen->setFocus();
}

void VuraGiris::_vuraGuncelle()
{
    // m_onay is non-null while a confirmation is open, so a second press or Enter does not stack
    // another one.
    if (m_onay) return;
    // The barcode field is filled only by a pick, so an empty one means no product was chosen.
    switch (karar(m_barkod->text(), m_gelen->text())) {
    case Karar::BarkodYok:
        snackbar::show(this, kBarkodYok, snackbar::Kind::Red, 2);
        return;
    case Karar::AdetYok:
        snackbar::show(this, kAdetYok, snackbar::Kind::Red, 2);
        return;
    case Karar::Onayla:
        break;
    }
    m_onay = stok::yazmaOnayi(
        this, kOnay, true, QStringLiteral("vuraGirisOnay"), [this] { return m_yaziliyor; },
        [this] { vura::spawn(girisYap()); });
}

QCoro::Task<void> VuraGiris::girisYap()
{
    // Guards against a second EVET while a write is in flight and against having no product; an
    // unparsable count ends silently.
    if (m_yaziliyor || m_secilenId == 0) co_return;
    const auto n = vura::fmt::parseDecimal(m_gelen->text());
    if (!n) co_return;
    // The flag is cleared only when the widget still exists after the await, since it is a member.
    m_yaziliyor = true;
    QPointer<VuraGiris> self(this);
    const auto kayit = co_await girisKaydet(m_kullaniciId, m_secilen, *n);
    if (!self) co_return;
    m_yaziliyor = false;
    if (stok::kapandi(this)) co_return;
    if (!kayit) {
        // The confirmation stays open: EVET may be pressed again.
        snackbar::show(this, kayit.error(), snackbar::Kind::Red, 4);
        emit girisBitti(false);
        co_return;
    }
    if (m_onay) m_onay->closeDialog();
    auto* ok = new OverlayDialog(this, kBasarili, false);
    ok->setObjectName(QStringLiteral("vuraGirisBasarili"));
    auto* tamam = ok->addButton(QStringLiteral("TAMAM"), QStringLiteral("dialogOk"));
    // TAMAM closes the success dialog and then the whole screen through _kapat.
    connect(tamam, &QPushButton::clicked, this, [this, ok] {
        ok->closeDialog();
        _kapat();
    });
    ok->open();
    tamam->setFocus();
    emit girisBitti(true);
}

void VuraGiris::_kapat()
{
    // With the barcode field empty, karar reports BarkodYok until a new product is picked.
    m_barkod->clear();
    stok::kapat(this);
}
