/*
 * Runs a stock count screen. Products come in through the UrunSecici picker, typed, chosen or
 * scanned anywhere on the screen, and each one becomes a row in m_satirlar. The grid is rebuilt
 * from those rows after every change. A product that is already counted reopens its row's quantity
 * dialog instead of adding a second row. SAYIMI BİTİR checks the rows with bitirKarari, asks for
 * confirmation and hands the rows to m_sira; a failure keeps the confirmation open, and success
 * pops the screen.
 */
#include "sayim.h"

#include "api.h"
#include "katalog.h"
#include "log.h"
#include "stok_kaynaklari.h"
#include "stok_ortak.h"
#include "task_util.h"
#include "urun_secici.h"
#include "widgets/confirmation_bar.h"
#include "widgets/data_grid.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/scan_burst.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

using namespace sayim;

Sayim::Sayim(qint64 kullaniciId, QWidget* parent) : QWidget(parent), m_kullaniciId(kullaniciId)
{
    setObjectName(QStringLiteral("sayim"));
    const stok::Iskelet s = stok::iskelet(this, kBaslik, 500, QStringLiteral("sayim"));
    s.icerik->setSpacing(14);

    m_secici = new UrunSecici;
    s.icerik->addWidget(m_secici);
    connect(m_secici, &UrunSecici::urunSecildi, this, &Sayim::_urunEkle);
    setFocusProxy(m_secici);  // opens ready for a scanned barcode
    // A scan made elsewhere on the screen or under its dialogs picks the product as well.
    connect(new ScanBurst(this), &ScanBurst::scanned, m_secici, &UrunSecici::okut);

    m_grid = new DataGrid;
    m_grid->setObjectName(QStringLiteral("sayimGrid"));
    QList<grid::Column> cols;
    const QStringList names{QStringLiteral("barkod"), QStringLiteral("adi"), QStringLiteral("miktar"), QStringLiteral("sayim")};
    // kSutunlar must hold at least four headers, paired by position with these column keys.
    for (int i = 0; i < names.size(); ++i) cols.append({names[i], kSutunlar[i]});
    m_grid->setColumns(cols);
    DataGrid::RowAction sil;
    sil.id = QStringLiteral("silAction");
    sil.icon = glyphs::icon(glyphs::Glyph::Trash, Qt::white, 28);
    sil.background = QColor(0x75, 0x75, 0x75);
    sil.width = 110;
    sil.menuText = QStringLiteral("Satırı Sil");
    m_grid->setRowActions({}, {sil}, 110);
    // Tapping any cell edits that row's count, without the prefix used for a product scanned
    // again.
    connect(m_grid, &DataGrid::cellTapped, this, [this](int row, const QString&) { _guncelleDialog(row, QString()); });
    connect(m_grid, &DataGrid::rowActionTriggered, this, [this](const QString& id, int row) {
        if (id == QLatin1String("silAction")) _silSor(row);
    });
    s.icerik->addWidget(m_grid);

    m_bitir = stok::buton(QStringLiteral("SAYIMI BİTİR"), QStringLiteral("sayimiBitirButton"));
    s.icerik->addWidget(m_bitir);
    s.icerik->addStretch(1);
    connect(m_bitir, &QPushButton::clicked, this, &Sayim::_sayimiBitirBasildi);

    // The grid gets a source built from the still-empty rows before the products load.
    _yenile();
    vura::spawn(urunleriYukle());
}

void Sayim::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The grid takes two thirds of the screen height, at least 200 px; a screen 900 px tall gives
    // a 600 px grid.
    m_grid->setFixedHeight(qMax(200, int(event->size().height() / 1.5)));
}

// The till's copy of the catalogue at once, then the refresh.
QCoro::Task<void> Sayim::urunleriYukle()
{
    QPointer<Sayim> self(this);
    const vura::katalog::IcerikPtr acilan = co_await vura::katalog::ac(m_kullaniciId);
    // Each await may outlive the screen or see it popped, so both cases are checked after every
    // await.
    if (!self || stok::kapandi(this)) co_return;
    // The stored catalogue fills the picker at once when it holds products.
    if (acilan->dolu) co_await m_secici->urunleriKoy(acilan->urunler);
    if (!self || stok::kapandi(this)) co_return;
    co_await vura::katalog::yenile(m_kullaniciId);
    if (!self || stok::kapandi(this)) co_return;
    const vura::katalog::IcerikPtr icerik = vura::katalog::mevcut(m_kullaniciId);
    // After the refresh, a missing or empty catalogue reports failure, even if the stored copy
    // already filled the picker.
    if (!icerik || !icerik->dolu) {
        emit urunlerYuklendi(false);
        co_return;
    }
    // The picker is filled again only when the refresh produced a different content object.
    if (icerik != acilan) co_await m_secici->urunleriKoy(icerik->urunler);
    if (!self || stok::kapandi(this)) co_return;
    emit urunlerYuklendi(true);
}

void Sayim::_yenile() { m_grid->setSource(std::make_shared<SayimDataSource>(m_satirlar)); }

void Sayim::_urunEkle(const Urunler& urun)
{
    // satirBul matches by product id and gives a negative index when the product has no row.
    const int i = satirBul(m_satirlar, urun.u_id);
    if (i >= 0) _guncelleDialog(i, kMevcutOnEk);
    else _yeniSayimDialog(urun);
}

void Sayim::_yeniSayimDialog(const Urunler& urun)
{
    // Cleared so that a new product's dialog opens empty, while an update dialog opens with the
    // last text typed.
    m_sayimMetni.clear();
    _miktarDialog(kYeniDialog, [this, urun](double adet) {
        m_satirlar.append(satirYap(urun, adet));
        _yenile();
    });
}

void Sayim::_guncelleDialog(int satir, const QString& onEk)
{
    if (satir < 0 || satir >= m_satirlar.size()) return;
    // The product id is captured instead of the row index.
    const qint64 urunId = m_satirlar[satir].satisUrunId;
    _miktarDialog(onEk + kGuncelleDialog, [this, urunId](double adet) {
        // Found again by product: the row may have moved while the dialog was open.
        const int i = satirBul(m_satirlar, urunId);
        if (i < 0) return;
        m_satirlar[i].sayimAdet = adet;
        _yenile();
    });
}

void Sayim::_miktarDialog(const QString& baslik, std::function<void(double)> kaydet)
{
    auto* d = new OverlayDialog(this, baslik, true);
    d->setObjectName(QStringLiteral("sayimMiktarDialog"));
    // The field starts with the last text typed in any count dialog, and every edit is stored back
    // in m_sayimMetni.
    auto* alan = new QLineEdit(m_sayimMetni, d);
    alan->setObjectName(QStringLiteral("sayimMiktarField"));
    alan->setAlignment(Qt::AlignCenter);
    alan->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    alan->setMinimumWidth(320);
    alan->setStyleSheet(theme::textFieldStyle(QStringLiteral("padding: 8px; font-size: 16pt; color: #212121;")));
    connect(alan, &QLineEdit::textChanged, this, [this](const QString& t) { m_sayimMetni = t; });
    d->body()->addWidget(alan);
    auto* btn = d->addButton(QStringLiteral("KAYDET"), QStringLiteral("sayimKaydetButton"), theme::titleRed(), Qt::white);
    auto uygula = [this, d, alan, kaydet = std::move(kaydet)] {
        const auto adet = miktarOku(alan->text());
        if (!adet) return;  // an empty or non-numeric count keeps the dialog open
        // The row changes before the dialog closes; then the focus goes back to the picker's
        // field.
        kaydet(*adet);
        d->closeDialog();
        m_secici->dropdown()->lineEdit()->setFocus();  // ready for the next scan
    };
    // The dialog is the connection's context, so these handlers are disconnected when the dialog
    // is destroyed.
    connect(btn, &QPushButton::clicked, d, uygula);
    connect(alan, &QLineEdit::returnPressed, d, uygula);
    d->open();
    alan->setFocus();
    alan->selectAll();
}

void Sayim::_silSor(int satir)
{
    m_grid->closeActionPanel();
    if (satir < 0 || satir >= m_satirlar.size()) return;
    // The index is kept in m_silinecek and checked against the rows again when the answer comes,
    // so an index that now lies outside the rows does nothing.
    m_silinecek = satir;
    QPointer<Sayim> self(this);
    confirmation_bar::ask(this, kSilOnay, [self] {
        if (!self || self->m_silinecek < 0 || self->m_silinecek >= self->m_satirlar.size()) return;
        self->m_satirlar.removeAt(self->m_silinecek);
        self->m_silinecek = -1;
        self->_yenile();
    });
}

void Sayim::_sayimiBitirBasildi()
{
    // While m_onay is set, another press does nothing.
    if (m_onay) return;
    switch (bitirKarari(m_satirlar)) {
    case BitirKarari::UrunYok: {
        auto* d = new OverlayDialog(this, kUrunEkleyin, true);
        d->setObjectName(QStringLiteral("urunEkleyinDialog"));
        d->open();
        return;
    }
    // kMiktarBos shows in red for 2 seconds and nothing is written.
    case BitirKarari::MiktarBos:
        snackbar::show(this, kMiktarBos, snackbar::Kind::Red, 2);
        return;
    case BitirKarari::Onayla:
        break;
    }
    // The confirmation gets one callback that reports m_calisiyor and one that spawns sayimiBitir;
    // its handle is kept in m_onay.
    m_onay = stok::yazmaOnayi(
        this, kOnay, false, QStringLiteral("sayimOnay"), [this] { return m_calisiyor; },
        [this] { vura::spawn(sayimiBitir()); });
}

QCoro::Task<void> Sayim::sayimiBitir()
{
    // A second call while a write is running returns at once.
    if (m_calisiyor) co_return;
    m_calisiyor = true;
    QPointer<Sayim> self(this);
    const vura::Status sonuc = co_await m_sira.calistir(m_satirlar, m_kullaniciId);
    if (!self) co_return;
    // The busy flag is cleared even when the screen has already been popped; in that case nothing
    // else is shown.
    m_calisiyor = false;
    if (stok::kapandi(this)) co_return;
    if (!sonuc) {
        // Stopped at a failing request: the confirmation stays; EVET resumes from there.
        snackbar::show(this, sonuc.error(), snackbar::Kind::Red, 4);
        emit bitti(false);
        co_return;
    }
    emit bitti(true);
    // On success the confirmation closes; on failure it stays open.
    if (m_onay) m_onay->closeDialog();
    Navigator* nav = Navigator::of(this);
    // Without a navigator the screen simply closes itself.
    if (!nav) {
        close();
        co_return;
    }
    nav->popScreen(this);
    // The count choice the home screen left open under this screen closes as well.
    QWidget* alt = nav->top();
    const QList<OverlayDialog*> acik = OverlayDialog::openDialogs(alt);
    if (!acik.isEmpty()) acik.last()->closeDialog();
    // The green note shows for 2 seconds on the screen below, or on the navigator when there is no
    // such screen.
    snackbar::show(alt ? alt : nav, kGuncellendi, snackbar::Kind::Green, 2);
}
