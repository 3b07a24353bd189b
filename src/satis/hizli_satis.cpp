#include "hizli_satis.h"

#include "menu_item_card.h"
#include "payment_method_button.h"
#include "fis_kurallari.h"
#include "satis_raporlari.h"
#include "tab_button.h"

#include "api.h"
#include "katalog.h"
#include "outbox.h"
#include "log.h"
#include "platform/preferences.h"
#include "fis_yazdirma.h"
#include "settings.h"
#include "rates/exchange_rates.h"
#include "task_util.h"
#include "widgets/bekleyen_islemler.h"
#include "widgets/confirmation_bar.h"
#include "widgets/data_grid.h"
#include "widgets/glyphs.h"
#include "widgets/overlay_dialog.h"
#include "widgets/report_title_dialog.h"
#include "widgets/scan_burst.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QApplication>
#include <QCoroFuture>
#include <QCoroSignal>
#include <QtConcurrent/QtConcurrentRun>
#include <QCompleter>
#include <QStandardItem>
#include <QFrame>
#include <functional>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTableView>
#include <QToolButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

namespace {

constexpr int kKartSutun = 6;

QList<grid::Column> sepetSutunlari()
{
    return {{QStringLiteral("adi"), QStringLiteral("Ürün")},
            {QStringLiteral("miktar"), QStringLiteral("Miktar")},
            {QStringLiteral("fiyat"), QStringLiteral("Fiyat")},
            {QStringLiteral("kdv_oran"), QStringLiteral("KDV %"), false},
            {QStringLiteral("tutar"), QStringLiteral("Tutar")}};
}

struct DovizCipi {
    QString kod;
    QString simge;
    QColor renk;
};

const QList<DovizCipi>& dovizCipleri()
{
    static const QList<DovizCipi> c{{satis::kTRY, QStringLiteral("₺"), QColor(0xFF, 0xF5, 0x9D)},
                                    {satis::kUSD, QStringLiteral("$"), QColor(0xC8, 0xE6, 0xC9)},
                                    {satis::kEUR, QStringLiteral("€"), QColor(0xBB, 0xDE, 0xFB)},
                                    {satis::kGBP, QStringLiteral("£"), QColor(0xFF, 0xCD, 0xD2)}};
    return c;
}

// A dialog body: a scrolling list 250 high of lines in size 22.
void listeEkle(OverlayDialog* d, const QStringList& satirlar)
{
    auto* alan = new QScrollArea(d->card());
    alan->setObjectName(QStringLiteral("stokListesi"));
    alan->setFixedHeight(250);
    alan->setMinimumWidth(520);
    alan->setWidgetResizable(true);
    alan->setFrameShape(QFrame::NoFrame);
    auto* icerik = new QWidget;
    auto* v = new QVBoxLayout(icerik);
    v->setContentsMargins(4, 4, 4, 4);
    for (const QString& s : satirlar) {
        auto* l = new QLabel(s);
        l->setObjectName(QStringLiteral("stokSatiri"));
        l->setWordWrap(true);
        l->setStyleSheet(QStringLiteral("font-size: 22px; color: #212121;"));
        v->addWidget(l);
    }
    v->addStretch(1);
    alan->setWidget(icerik);
    d->body()->addWidget(alan);
    d->titleLabel()->setStyleSheet(d->titleLabel()->styleSheet() + QStringLiteral("font-size: 16px;"));
}

} // namespace

HizliSatis::HizliSatis(qint64 kullaniciId, QWidget* parent)
    : QWidget(parent), m_kullaniciId(kullaniciId), m_rapor(std::make_shared<ReportTitleState>())
{
    setObjectName(QStringLiteral("hizliSatis"));
    theme::makeWhite(this);

    auto* kok = new QVBoxLayout(this);
    kok->setContentsMargins(0, 0, 0, 0);
    kok->setSpacing(0);
    auto* bar = new TitleBar(QStringLiteral("HIZLI SATIŞ"), true);
    m_bar = bar;
    m_indirim = new QPushButton(m_sepet.indirimEtiketi());
    m_indirim->setObjectName(QStringLiteral("indirimButton"));
    m_indirim->setCursor(Qt::PointingHandCursor);
    m_indirim->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: white; border: none;"
                                            " font-size: 14px; font-weight: bold; padding: 2px 12px; }"
                                            "QPushButton:hover { background: rgba(255,255,255,40); }"));
    connect(m_indirim, &QPushButton::clicked, this, &HizliSatis::_indirim);
    bar->addTrailing(new BekleyenIslemGostergesi(bar));
    bar->addTrailing(m_indirim);
    kok->addWidget(bar);

    auto* govde = new QHBoxLayout;
    govde->setContentsMargins(12, 12, 12, 12);
    govde->setSpacing(16);
    kok->addLayout(govde, 1);

    // ---- product side
    auto* urunTarafi = new QVBoxLayout;
    urunTarafi->setSpacing(10);
    govde->addLayout(urunTarafi, 2);

    m_arama = new SearchableDropdown;
    m_arama->setObjectName(QStringLiteral("urunArama"));
    m_arama->setFixedHeight(50);
    m_arama->lineEdit()->setPlaceholderText(QStringLiteral("Ürün Seçiniz"));
    m_arama->lineEdit()->addAction(glyphs::icon(glyphs::Glyph::Barcode, QColor(0x75, 0x75, 0x75), 20),
                                   QLineEdit::LeadingPosition);
    m_arama->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid #9E9E9E; border-radius: 8px; padding: 4px 10px;"
                                          " font-size: 16px; background: white; }"
                                          "QComboBox:focus { border: 2px solid #2E9E44; }"));
    if (auto* c = m_arama->findChild<QCompleter*>()) {
        c->popup()->setMaximumHeight(300);
        // Installed after the completer's own filter, so it sees the list's keys first.
        c->popup()->installEventFilter(this);
    }
    // A scanner ends its code with Enter. With the list open, the completer hands Enter to
    // the field first, so this sees both a typed code and a choice made in the list.
    connect(m_arama->lineEdit(), &QLineEdit::returnPressed, this, &HizliSatis::_aramaEnter);
    connect(m_arama, &SearchableDropdown::entryChosen, this, &HizliSatis::_aramadanSecildi);
    connect(m_arama->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& t) {
        m_listeGezildi = false;
        m_aramaMetni = t;
        _kartlariYenile();
    });
    urunTarafi->addWidget(m_arama);

    m_tablar = new WrapRow(8);
    m_tablar->setObjectName(QStringLiteral("kategoriTablari"));
    urunTarafi->addWidget(m_tablar);

    m_kartModeli = new UrunKartModeli(&m_katalog, this);
    m_kartCizici = new MenuItemCard(this);
    m_kartlar = new QListView;
    m_kartlar->setObjectName(QStringLiteral("urunKartlari"));
    // List mode flowing left to right with wrapping: with one tile size its layout is
    // arithmetic, where icon mode keeps a rectangle per item.
    m_kartlar->setViewMode(QListView::ListMode);
    m_kartlar->setFlow(QListView::LeftToRight);
    m_kartlar->setWrapping(true);
    m_kartlar->setResizeMode(QListView::Adjust);
    m_kartlar->setMovement(QListView::Static);
    m_kartlar->setUniformItemSizes(true);
    m_kartlar->setSelectionMode(QAbstractItemView::NoSelection);
    m_kartlar->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_kartlar->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_kartlar->setMouseTracking(true);
    m_kartlar->setFrameShape(QFrame::NoFrame);
    m_kartlar->setFocusPolicy(Qt::NoFocus);  // the search keeps the keyboard
    m_kartlar->setItemDelegate(m_kartCizici);
    m_kartlar->setModel(m_kartModeli);
    m_kartlar->setStyleSheet(QStringLiteral("QListView { background: white; }"));
    connect(m_kartlar, &QListView::clicked, this, &HizliSatis::_kartaDokunuldu);
    m_kartlar->viewport()->installEventFilter(this);
    urunTarafi->addWidget(m_kartlar, 1);

    // ---- cart side
    auto* sepetTarafi = new QVBoxLayout;
    sepetTarafi->setSpacing(10);
    govde->addLayout(sepetTarafi, 1);

    auto* cipler = new QHBoxLayout;
    cipler->setSpacing(6);
    for (const auto& c : dovizCipleri()) {
        auto* b = new QPushButton(c.simge + QLatin1Char(' ') + c.kod);
        b->setObjectName(QStringLiteral("doviz") + c.kod);
        b->setCursor(Qt::PointingHandCursor);
        b->setMinimumHeight(36);
        b->setProperty("renk", c.renk.name());
        const QString kod = c.kod;
        connect(b, &QPushButton::clicked, this, [this, kod] { _dovizSec(kod); });
        cipler->addWidget(b);
        m_dovizler << b;
    }
    sepetTarafi->addLayout(cipler);

    m_cerceve = new QFrame;
    m_cerceve->setObjectName(QStringLiteral("sepetCercevesi"));
    m_cerceve->setStyleSheet(QStringLiteral("#sepetCercevesi { border: 2px solid %1; border-radius: 12px; background: white; }")
                                 .arg(theme::panelRed().name()));
    auto* cv = new QVBoxLayout(m_cerceve);
    cv->setContentsMargins(4, 4, 4, 4);
    m_grid = new DataGrid;
    m_grid->setObjectName(QStringLiteral("sepetTablosu"));
    m_grid->setColumns(sepetSutunlari());
    QFont baslik = font();
    baslik.setBold(true);
    baslik.setPixelSize(19);
    m_grid->setHeaderFont(baslik);
    m_grid->setRowHeight(50);
    m_grid->setFooterHeight(49);
    const QColor beyaz(Qt::white);
    m_grid->setRowActions(
        {{QStringLiteral("kampanyaUygula"), QStringLiteral("Kampanyalı Fiyat Uygula"), {}, QColor(0x2E, 0x9E, 0x44)},
         {QStringLiteral("normalUygula"), QStringLiteral("Normal Fiyat \nUygula"), {}, QColor(0xD3, 0x2F, 0x2F)}},
        {{QStringLiteral("miktarArttir"), {}, glyphs::icon(glyphs::Glyph::PlusOne, beyaz, 28), QColor(0x2E, 0x9E, 0x44), beyaz, 50, QStringLiteral("Miktarı Artır")},
         {QStringLiteral("miktarAzalt"), {}, glyphs::icon(glyphs::Glyph::MinusOne, beyaz, 28), QColor(0xD3, 0x2F, 0x2F), beyaz, 50, QStringLiteral("Miktarı Azalt")},
         {QStringLiteral("miktarDuzenle"), {}, glyphs::icon(glyphs::Glyph::Pencil, beyaz, 28), QColor(0x75, 0x75, 0x75), beyaz, 0, QStringLiteral("Miktarı Düzenle")},
         {QStringLiteral("satirSil"), {}, glyphs::icon(glyphs::Glyph::Trash, beyaz, 28), QColor(0x42, 0x42, 0x42), beyaz, 0, QStringLiteral("Satırı Sil")}},
        200);
    connect(m_grid, &DataGrid::rowActionTriggered, this, &HizliSatis::_satirEylemi);
    cv->addWidget(m_grid);
    sepetTarafi->addWidget(m_cerceve, 100);  // the room left, up to its height below

    auto* odeme = new QHBoxLayout;
    odeme->setSpacing(12);
    m_nakitButon = new PaymentMethodButton(glyphs::Glyph::Cash, QStringLiteral("NAKİT"));
    m_nakitButon->setObjectName(QStringLiteral("nakitButton"));
    m_kartButon = new PaymentMethodButton(glyphs::Glyph::Card, QStringLiteral("KART"));
    m_kartButon->setObjectName(QStringLiteral("kartButton"));
    connect(m_nakitButon, &QToolButton::clicked, this, [this] { _odeme(true); });
    connect(m_kartButon, &QToolButton::clicked, this, [this] { _odeme(false); });
    odeme->addWidget(m_nakitButon);
    odeme->addWidget(m_kartButon);
    sepetTarafi->addLayout(odeme);

    auto* alt = new QHBoxLayout;
    alt->setSpacing(10);
    m_pdfButon = new QToolButton;
    m_pdfButon->setObjectName(QStringLiteral("pdfButton"));
    m_pdfButon->setIcon(glyphs::icon(glyphs::Glyph::Pdf, theme::titleRed(), 40));
    m_pdfButon->setIconSize(QSize(40, 40));
    m_pdfButon->setToolTip(QStringLiteral("PDF"));
    m_pdfButon->setAutoRaise(true);
    m_pdfButon->setCursor(Qt::PointingHandCursor);
    connect(m_pdfButon, &QToolButton::clicked, this, &HizliSatis::_pdf);
    m_satisButon = new QPushButton(QStringLiteral("SATIŞ YAP"));
    m_satisButon->setObjectName(QStringLiteral("satisYapButton"));
    m_satisButon->setCursor(Qt::PointingHandCursor);
    m_satisButon->setMinimumHeight(56);
    m_satisButon->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; font-size: 20px;"
                                               " border: none; border-radius: 10px; }"
                                               "QPushButton:hover { background: #B80101; }")
                                    .arg(theme::titleRed().name()));
    connect(m_satisButon, &QPushButton::clicked, this, [this] { vura::spawn(satisYap()); });
    m_copButon = new QToolButton;
    m_copButon->setObjectName(QStringLiteral("copButton"));
    m_copButon->setIcon(glyphs::icon(glyphs::Glyph::Trash, QColor(0x42, 0x42, 0x42), 45));
    m_copButon->setIconSize(QSize(45, 45));
    m_copButon->setAutoRaise(true);
    m_copButon->setCursor(Qt::PointingHandCursor);
    connect(m_copButon, &QToolButton::clicked, this, [this] { vura::spawn(_clearCart()); });
    alt->addWidget(m_pdfButon, 1);
    alt->addWidget(m_satisButon, 5);
    alt->addWidget(m_copButon, 1);
    sepetTarafi->addLayout(alt);
    sepetTarafi->addStretch(1);

    _yenile();
    vura::spawn(_urunGetir());
    vura::spawn(_kurlariYukleAcilista());
    // Whoever gives the screen the focus (opening it, a closed dialog) gives it to the
    // search: a scanner's barcode and Enter must land there without a click.
    setFocusProxy(m_arama->lineEdit());
    m_arama->lineEdit()->installEventFilter(this);

    scan_burst::barkodAlani(m_arama->lineEdit());  // a scan elsewhere (a button, a dialog) comes here:
    auto* tarama = new ScanBurst(this, [this] { return m_gosterilen != nullptr; });  // held until the products show
    connect(this, &HizliSatis::_katalogUygulandi, tarama, &ScanBurst::hazirOldu);
    connect(tarama, &ScanBurst::scanned, this, [this](const QString& kod) { _barkodIsle(kod); });

    // The cart by keys: + and - change the current line, Enter opens its quantity, Delete
    // asks to remove it, as the row's buttons do.
    m_grid->setRowKeys({{Qt::Key_Plus, QStringLiteral("miktarArttir")},
                        {Qt::Key_Minus, QStringLiteral("miktarAzalt")},
                        {Qt::Key_Return, QStringLiteral("miktarDuzenle")},
                        {Qt::Key_Delete, QStringLiteral("satirSil")}});
}

HizliSatis::~HizliSatis()
{
    // A whole catalogue is freed on a worker thread: closing the screen must not stop the
    // next one.
    m_kartModeli->setSiralar({});
    vura::katalog::arkadaBirak(std::move(m_katalog));
    vura::katalog::arkadaBirak(std::move(m_gosterilen));
    m_arama->setItems({});
}

void HizliSatis::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int h = window() ? window()->height() : event->size().height();
    // At most its share of a tall window; on a short one the buttons below keep their room.
    m_cerceve->setMinimumHeight(160);
    m_cerceve->setMaximumHeight(qMax(200, int(h / 1.58)));
}

void HizliSatis::_kartBoyu()
{
    // Six square tiles per row; the card drawn inside leaves 16 between neighbours.
    const int w = m_kartlar->viewport()->width();
    const int kare = qMax(80, (w - 2) / kKartSutun);
    if (m_kartlar->gridSize() == QSize(kare, kare)) return;
    m_kartCizici->setTileSize(kare);
    m_kartlar->setGridSize(QSize(kare, kare));
}

// ---- loading -----------------------------------------------------------------------------

// The till's copy of the catalogue first (at once, with or without the server), then the
// refresh; later refreshes (a reconnect, another screen) are applied as they come.
QCoro::Task<void> HizliSatis::_urunGetir()
{
    QPointer<HizliSatis> self(this);
    const vura::katalog::IcerikPtr acilan = co_await vura::katalog::ac(m_kullaniciId);
    if (!self) co_return;
    if (acilan->dolu) co_await _katalogUygula();
    if (!self) co_return;
    co_await vura::katalog::yenile(m_kullaniciId);
    if (!self) co_return;
    co_await _katalogUygula();
    if (!self) co_return;
    auto* bildirici = vura::katalog::Bildirici::instance();
    connect(bildirici, &vura::katalog::Bildirici::guncellendi, this, [this](qint64 kullaniciId) {
        if (kullaniciId == m_kullaniciId) vura::spawn(_katalogUygula());
    });
    // Without a copy and without the server the product area stays empty. The products
    // count as arrived once the refresh has had its say (the copy alone may be behind).
    if (!m_gosterilen) co_return;
    m_urunlerGeldi = true;
    emit urunlerYuklendi();
    emit kategorilerYuklendi();
}

QCoro::Task<void> HizliSatis::_katalogUygula()
{
    QPointer<HizliSatis> self(this);
    // One at a time: a newer copy that arrives meanwhile is taken by the next round.
    // Polled, not awaited on the signal: a signal awaiter left connected to this screen was
    // called after its coroutine had gone (seen as a crash in QTimer::stop inside QCoro).
    while (m_uygulaniyor) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(10));
        if (!self) co_return;
    }
    m_uygulaniyor = true;
    for (;;) {
        const vura::katalog::IcerikPtr icerik = vura::katalog::mevcut(m_kullaniciId);
        if (!icerik || !icerik->dolu || icerik == m_gosterilen) break;
        // Names folded and barcodes indexed on a worker thread; the screen only swaps
        // them in. The tiles first, the search's rows after them.
        auto hazirla = [icerik, onceki = m_gosterilen]() {
            auto k = std::make_shared<UrunKatalogu>();
            k->setUrunler(icerik->urunler);
            bool ayni = onceki && onceki->urunler.size() == icerik->urunler.size();
            for (qsizetype i = 0; ayni && i < icerik->urunler.size(); ++i) {
                const Urunler& a = onceki->urunler.at(i);
                const Urunler& b = icerik->urunler.at(i);
                ayni = a.u_id == b.u_id && a.u_adi == b.u_adi && a.u_barkod == b.u_barkod;
            }
            return std::make_pair(k, ayni);
        };
        auto [yeni, aramaAyni] = co_await QtConcurrent::run(hazirla);
        if (!self) co_return;
        const bool gruplarDegisti = !m_gosterilen || m_gosterilen->kategoriler != icerik->kategoriler;
        vura::katalog::arkadaBirak(std::exchange(m_gosterilen, icerik));
        emit urunListesiAlindi();
        vura::katalog::arkadaBirak(std::exchange(m_katalog, std::move(*yeni)));
        _kartlariYenile();
        if (gruplarDegisti) _kategoriGetir();
        // A refresh that changed stocks or prices leaves the search's rows as they are.
        if (aramaAyni) continue;
        auto aramaSatirlari = [icerik]() {
            QList<QPair<QString, QVariant>> girdiler;
            QStringList barkodlar;
            girdiler.reserve(icerik->urunler.size());
            barkodlar.reserve(icerik->urunler.size());
            for (const auto& u : icerik->urunler) {
                girdiler.append({u.u_adi, QVariant::fromValue(u.u_id)});
                barkodlar << u.u_barkod;
            }
            return SearchableDropdown::makeItems(girdiler, barkodlar);
        };
        QList<QStandardItem*> satirlar = co_await QtConcurrent::run(aramaSatirlari);
        if (!self) {
            qDeleteAll(satirlar);
            co_return;
        }
        m_arama->setItems(std::move(satirlar));
    }
    m_uygulaniyor = false;
    emit _katalogUygulandi();
}

void HizliSatis::_kategoriGetir()
{
    m_kategoriler = m_gosterilen->kategoriler;
    QList<QWidget*> tablar;
    for (int i = 0; i < m_kategoriler.size(); ++i) {
        auto* t = new TabButton(m_kategoriler[i].kat_adi, i, m_seciliTab);
        connect(t, &TabButton::tapped, this, &HizliSatis::_tabSecildi);
        tablar << t;
    }
    m_tablar->setItems(tablar);
}

QCoro::Task<void> HizliSatis::_kurlariYukleAcilista()
{
    QPointer<HizliSatis> self(this);
    // hangiKurYuklenecek: the stored choice; absent counts as by hand.
    const bool otomatik = Preferences::instance().getBool(QStringLiteral("otomatik_kur")).value_or(false);
    if (otomatik) {
        auto r = co_await vura::fetchExchangeRates();
        if (!self) co_return;
        if (!r.ok()) {
            vura::log::line(QStringLiteral("Kur çekme hatası: ") + r.error());
            snackbar::show(this, QStringLiteral("Kur bilgileri alınamadı: ") + r.error());
        } else {
            satis::Kurlar k;
            k.usd = satis::ikiBasamak(r->value(satis::kUSD));
            k.eur = satis::ikiBasamak(r->value(satis::kEUR));
            k.gbp = satis::ikiBasamak(r->value(satis::kGBP));
            m_sepet.setKurlar(k);
        }
    } else {
        // _fetchKullaniciKur: the user's own rates as stored.
        const Preferences& p = Preferences::instance();
        satis::Kurlar k;
        k.usd = p.getDouble(QStringLiteral("kur_usd")).value_or(0);
        k.eur = p.getDouble(QStringLiteral("kur_eur")).value_or(0);
        k.gbp = p.getDouble(QStringLiteral("kur_gbp")).value_or(0);
        m_sepet.setKurlar(k);
    }
    m_kurlarGeldi = true;
    _yenile();
    emit kurlarYuklendi();
}

// ---- products ----------------------------------------------------------------------------

void HizliSatis::filtreleUrunler(std::optional<qint64> kategoriId)
{
    m_kategori = kategoriId;
    _kartlariYenile();
}

void HizliSatis::_kartlariYenile()
{
    m_kartModeli->setSiralar(m_katalog.filtrele(m_kategori, m_aramaMetni));
}

int HizliSatis::gosterilenKartSayisi() const { return m_kartModeli->rowCount(); }

void HizliSatis::_tabSecildi(int index)
{
    if (index < 0 || index >= m_kategoriler.size()) return;
    m_seciliTab = index;
    for (auto* t : m_tablar->findChildren<TabButton*>()) t->setSelectedIndex(index);
    filtreleUrunler(m_kategoriler[index].kat_id);
}

void HizliSatis::urunEkle(const Urunler& u, const std::optional<terazi::Kod>& terazi)
{
    _goster(m_sepet.okutulanEkle(u, terazi));
    _yenile();
}

void HizliSatis::_kartaDokunuldu(const QModelIndex& index)
{
    if (!index.isValid()) return;
    // While a sale is being recorded the cart is the confirmed one: a late tap adds nothing.
    if (m_satisSuruyor) return;
    const Urunler& u = m_katalog.at(m_kartModeli->siraOf(index.row()));
    m_arama->selectData(QVariant::fromValue(u.u_id));
    urunEkle(u);
    // The tapped name stays in the search, selected, so the next scan replaces it.
    _aramayaDon();
}

void HizliSatis::_aramayaDon()
{
    QLineEdit* e = m_arama->lineEdit();
    e->setFocus(Qt::OtherFocusReason);
    e->selectAll();
}

void HizliSatis::_aramayiTemizle()
{
    m_arama->clearSelection();
    m_arama->lineEdit()->clear();
    m_aramaMetni.clear();
    m_listeGezildi = false;
    _kartlariYenile();
}

void HizliSatis::_aramadanSecildi(const QVariant& data)
{
    const auto sira = m_katalog.idIle(data.toLongLong());
    if (sira) urunEkle(m_katalog.at(*sira));
    // The list's Enter still reaches the field after the choice and the completer writes
    // the chosen name back: the search is cleared once both are done.
    m_secimYeni = true;
    QTimer::singleShot(0, this, [this] {
        m_secimYeni = false;
        m_arama->clearSelection();
        m_aramaMetni.clear();
        m_listeGezildi = false;
        _kartlariYenile();
        m_arama->lineEdit()->setFocus();
    });
}

bool HizliSatis::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_kartlar->viewport()) {
        if (event->type() == QEvent::Resize) _kartBoyu();
        return QWidget::eventFilter(watched, event);
    }
    if (watched == m_arama->lineEdit()) {
        // The focus coming back (a dialog closed, Tab) selects what the search holds, so
        // the next scan starts a new code instead of being appended to the old text.
        if (event->type() == QEvent::FocusIn && static_cast<QFocusEvent*>(event)->reason() != Qt::MouseFocusReason) {
            QPointer<QLineEdit> e(m_arama->lineEdit());
            QTimer::singleShot(0, this, [e] {
                if (e && e->hasFocus()) e->selectAll();
            });
        }
        return QWidget::eventFilter(watched, event);
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp || key == Qt::Key_PageDown)
            m_listeGezildi = true;
        // The list marks its first line by itself; only a line the cashier moved to is a
        // choice. Otherwise Enter ends a typed code, however the list looks.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !m_listeGezildi) {
            static_cast<QWidget*>(watched)->hide();
            _aramaEnter();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HizliSatis::_aramaEnter()
{
    if (m_secimYeni) return;  // this Enter made a choice in the list
    if (auto* c = m_arama->findChild<QCompleter*>(); c && c->popup()->isVisible()) {
        if (m_listeGezildi) return;  // a line picked in the list: the completer chooses it
        c->popup()->hide();
    }
    const QString metin = m_arama->lineEdit()->text();
    if (metin.trimmed().isEmpty()) return;
    _barkodIsle(metin);
}

void HizliSatis::_barkodIsle(const QString& metin)
{
    if (m_satisSuruyor) return;  // dialogs hold the screen while a sale runs
    const auto bulunan = m_katalog.okut(metin, terazi::Ayarlar::oku());
    if (!bulunan) {
        // The code stays in the search, selected: the cashier sees what was read, and the
        // next scan replaces it instead of being glued to it.
        snackbar::red(this, QStringLiteral("Ürün Bulunamadı!"), 2);
        m_arama->clearSelection();
        m_arama->lineEdit()->setText(metin);
        _aramayaDon();
        return;
    }
    urunEkle(m_katalog.at(bulunan->sira), bulunan->terazi);
    _aramayiTemizle();
    m_arama->lineEdit()->setFocus(Qt::OtherFocusReason);
}

// ---- cart --------------------------------------------------------------------------------

void HizliSatis::_goster(const SepetMesaji& m)
{
    switch (m.tur) {
    case SepetMesaji::Tur::Yok: break;
    case SepetMesaji::Tur::Yesil: snackbar::green(this, m.metin, m.saniye); break;
    case SepetMesaji::Tur::Kirmizi: snackbar::red(this, m.metin, m.saniye); break;
    case SepetMesaji::Tur::Uyari: vura::spawn(dialogs::alert(this, m.metin)); break;
    }
}

void HizliSatis::_yenile()
{
    _dataSource = std::make_shared<EmployeeDataSource>(m_sepet.satirlar());
    m_grid->setSource(_dataSource);
    m_grid->setFooterText(m_sepet.toplamMetni());
    m_indirim->setText(m_sepet.indirimEtiketi());
    for (int i = 0; i < m_dovizler.size(); ++i) {
        const auto& c = dovizCipleri()[i];
        const bool secili = c.kod == m_sepet.secilenDoviz();
        m_dovizler[i]->setProperty("selected", secili);
        m_dovizler[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; color: #212121; border: 1px solid %2; border-radius: 18px;"
                           " font-size: 14px; font-weight: %3; padding: 4px 8px; }")
                .arg(secili ? c.renk.name() : QStringLiteral("#FAFAFA"), secili ? c.renk.darker(140).name() : QStringLiteral("#BDBDBD"),
                     secili ? QStringLiteral("bold") : QStringLiteral("normal")));
    }
}

void HizliSatis::_dovizSec(const QString& kod)
{
    _goster(m_sepet.dovizSec(kod));
    _yenile();
}

void HizliSatis::_indirim()
{
    _goster(m_sepet.tumListeIndirim());
    _yenile();
}

void HizliSatis::_satirEylemi(const QString& id, int row)
{
    if (id == QLatin1String("kampanyaUygula")) _goster(m_sepet.kampanyaUygula(row));
    else if (id == QLatin1String("normalUygula")) _goster(m_sepet.normalFiyatUygula(row));
    else if (id == QLatin1String("miktarArttir")) _goster(m_sepet.miktarArttir(row));
    else if (id == QLatin1String("miktarAzalt")) _goster(m_sepet.miktarAzalt(row));
    else if (id == QLatin1String("miktarDuzenle")) _miktarDialogu(row);
    else if (id == QLatin1String("satirSil")) _showTopSnackbar(row);
    _yenile();
}

void HizliSatis::_miktarDialogu(int row)
{
    auto* d = new OverlayDialog(this, QStringLiteral("Adet Giriniz"));
    d->setObjectName(QStringLiteral("adetDialog"));
    auto* alan = new QLineEdit(m_miktarMetni, d->card());
    alan->setObjectName(QStringLiteral("adetField"));
    alan->setPlaceholderText(QStringLiteral("Adet"));
    alan->setMinimumWidth(300);
    alan->setStyleSheet(theme::textFieldStyle());
    alan->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(alan, &QLineEdit::textChanged, this, [this](const QString& t) { m_miktarMetni = t; });
    d->body()->addWidget(new QLabel(QStringLiteral("Adet"), d->card()));
    d->body()->addWidget(alan);
    QPushButton* uygula = d->addButton(QStringLiteral("UYGULA"), QStringLiteral("uygulaButton"), theme::titleRed());
    QPointer<OverlayDialog> guard(d);
    auto uygulaFn = [this, guard, row] {
        if (!guard) return;
        const auto sonuc = m_sepet.miktarAyarla(row, m_miktarMetni);
        if (sonuc) {
            _goster(*sonuc);  // not a number: nothing; 0 or below: refused
            return;
        }
        m_miktarMetni.clear();
        _yenile();
        guard->closeDialog();
    };
    connect(uygula, &QPushButton::clicked, d, uygulaFn);
    connect(alan, &QLineEdit::returnPressed, d, uygulaFn);
    d->open();
    alan->setFocus();
}

void HizliSatis::_showTopSnackbar(int row)
{
    m_silinecekSatir = row;
    QPointer<HizliSatis> self(this);
    // Asked from the cart by keys, the bar takes the keys ("Evet" by Enter) and gives
    // them back to the cart, on the next line after a delete, when it goes.
    const bool klavyeden = m_grid->view()->hasFocus();
    QWidget* bar = confirmation_bar::ask(this, QStringLiteral("Silmek İstediğinize Emin Misiniz?"), [self] {
        if (!self) return;
        self->m_sepet.satirSil(self->m_silinecekSatir);
        self->_yenile();
    });
    if (!klavyeden || !bar) return;
    if (auto* evet = bar->findChild<QPushButton*>(QStringLiteral("confirmationYes"))) evet->setFocus(Qt::TabFocusReason);
    QPointer<DataGrid> grid(m_grid);
    auto geriVer = [grid, row] {
        if (!grid) return;
        grid->view()->setFocus(Qt::OtherFocusReason);
        grid->setCurrentRow(row);
    };
    for (auto* b : bar->findChildren<QPushButton*>()) connect(b, &QPushButton::clicked, this, geriVer);
    connect(bar, &QObject::destroyed, this, geriVer);  // left alone until it went
}

void HizliSatis::_hideTopSnackbar()
{
    if (QWidget* bar = confirmation_bar::currentQuestion(this)) {
        bar->hide();
        bar->deleteLater();
    }
}

void HizliSatis::_odeme(bool nakit)
{
    m_nakit = nakit;
    m_kart = !nakit;
    m_nakitButon->setSelected(m_nakit);
    m_kartButon->setSelected(m_kart);
}

QCoro::Task<void> HizliSatis::_clearCart()
{
    QPointer<HizliSatis> self(this);
    struct AramayaDon {
        QPointer<HizliSatis> ekran;
        ~AramayaDon()
        {
            if (ekran) ekran->_aramayaDon();
        }
    } aramayaDon{self};
    if (m_sepet.bos()) {
        co_await dialogs::alert(this, QStringLiteral("Satış listesi zaten boş!"));
        co_return;
    }
    const bool evet = co_await dialogs::confirm(this, QStringLiteral("Tüm Listeyi Silmek İstiyor Musunuz?"));
    if (!self || !evet) co_return;
    _bosaltVeYenile();
}

void HizliSatis::_bosaltVeYenile()
{
    m_sepet.bosalt();
    _yenile();
    // A tapped name left in the search belongs to the cart just emptied.
    _aramayiTemizle();
}

// ---- report ------------------------------------------------------------------------------

void HizliSatis::_pdf()
{
    if (m_sepet.bos()) {
        vura::spawn(dialogs::alert(this, QStringLiteral("Tabloya Ürün Ekleyin!!!")));
        return;
    }
    m_rapor->title.clear();
    QPointer<HizliSatis> self(this);
    OverlayDialog* d = report_title_dialog::open(this, m_rapor, true,
                              [self](std::optional<QString> baslik, bool kdv) -> QCoro::Task<vura::Status> {
                                  if (!self) co_return vura::Failure{QStringLiteral("Ekran kapandı")};
                                  co_return co_await self->exportDataGridToPdf(baslik, kdv);
                              });
    // However the title dialog ends, the next scan goes to the search.
    if (d) connect(d, &OverlayDialog::closed, this, &HizliSatis::_aramayaDon);
}

QCoro::Task<vura::Status> HizliSatis::exportDataGridToPdf(std::optional<QString> baslik, bool kdv)
{
    const auto rapor = satis::hizliSatisRaporu(*_dataSource, baslik, kdv, m_sepet._calculateTotalKdvAmount(),
                                               m_sepet._calculateAmount());
    co_return co_await reports::exportReport(rapor);
}

// ---- checkout ----------------------------------------------------------------------------

void HizliSatis::_satildi(const SatisTablosu& s)
{
    // What was sent lowers the stock held here, so a later sale starts from it.
    m_katalog.stokDusur(s.satisUrunId, s.satisMiktar);
    m_sepet.stokDusur(s.satisUrunId, s.satisMiktar);
}

bool HizliSatis::_kaydet(const QList<SatisTablosu> satirlar)
{
    satis::SatisIslemi islem(satirlar, m_sepet.secilenDoviz(), m_kullaniciId);
    const auto kayit = islem.kaydet();
    if (!kayit.ok()) {
        // Nothing recorded: no success is reported and the cart stays for another try.
        snackbar::red(this, kayit.error(), 4);
        return false;
    }
    for (const auto& s : satirlar) _satildi(s);
    // satisGonderildi follows when the server has taken every write of this sale.
    const QList<qint64> ids = kayit.value();
    auto& outbox = vura::outbox::Outbox::instance();
    auto baglanti = std::make_shared<QMetaObject::Connection>();
    auto bak = [this, ids, baglanti, &outbox] {
        if (outbox.kalan(ids) > 0) return;
        QObject::disconnect(*baglanti);
        emit satisGonderildi();
    };
    *baglanti = connect(&outbox, &vura::outbox::Outbox::changed, this, bak);
    bak();
    return true;
}

QCoro::Task<void> HizliSatis::satisYap()
{
    if (m_satisSuruyor) co_return;  // a double press sells once
    m_satisSuruyor = true;
    const int no = ++m_satisNo;
    QPointer<HizliSatis> self(this);
    // Ends this run only: a later run may have started when a dialog closed.
    auto bitir = [self, no] {
        if (self && self->m_satisNo == no) self->m_satisSuruyor = false;
    };
    struct Bitir {
        std::function<void()> f;
        ~Bitir() { f(); }
    } bitirGuard{bitir};
    // However the run ends (sold, "HAYIR", a warning), its dialogs give the focus back to
    // the sale button; the next customer's first scan must land in the search instead.
    struct AramayaDon {
        QPointer<HizliSatis> ekran;
        ~AramayaDon()
        {
            if (ekran) ekran->_aramayaDon();
        }
    } aramayaDon{self};

    if (m_sepet.bos()) {
        co_await dialogs::alert(this, QStringLiteral("Lütfen Ürün Ekleyiniz"));
        co_return;
    }
    const bool evet = co_await dialogs::confirm(this, QStringLiteral("Tüm Listenin Satışını Yapmak İstiyor Musunuz?"));
    if (!self || !evet || m_sepet.bos()) co_return;

    const satis::StokKontrolu kontrol = satis::stokKontrol(m_sepet.satirlar());
    if (!kontrol.yetersiz.isEmpty()) {
        co_await _stokUyarisi(kontrol);
        co_return;
    }

    // The sale is recorded on disk before it is reported: a sale made while the server is
    // away is sent when it is back, never lost.
    const QList<SatisTablosu> satilan = m_sepet.satirlar();
    const QString doviz = m_sepet.secilenDoviz();
    if (!_kaydet(satilan)) co_return;
    if (satis::FisAyarlari::oku().otomatik) _fisYazdir(satilan, doviz);

    if (kontrol.dusuk.isEmpty()) {
        auto* d = new OverlayDialog(this, QStringLiteral("SATIŞ BAŞARILI!"), false);
        d->setObjectName(QStringLiteral("satisBasariliDialog"));
        connect(d, &OverlayDialog::closed, this, bitir);  // the next sale may start at once
        QPushButton* tamam = d->addButton(QStringLiteral("TAMAM"), QStringLiteral("dialogOk"));
        connect(tamam, &QPushButton::clicked, d, [this, d] {
            _bosaltVeYenile();
            d->closeDialog();
        });
        _fisDugmesi(d, satilan, doviz, [this] { _bosaltVeYenile(); });
        scan_burst::satisSonu(d, tamam);  // Enter keeps pressing TAMAM, and a scan
        d->open();
        co_await dialogs::waitClosed(d);
    } else {
        QStringList satirlar;
        for (const auto& s : kontrol.dusuk) satirlar << satis::dusukSatiri(s);
        auto* d = new OverlayDialog(this, QStringLiteral("Satış Başarılı \nMiktarı 5ten Düşük Olan Ürünler"), true);
        d->setObjectName(QStringLiteral("dusukStokDialog"));
        // The sale is recorded: however the list closes (TAMAM, Escape, a tap outside), the
        // cart goes with it, or a second "SATIŞ YAP" would sell the same cart again.
        connect(d, &OverlayDialog::closed, this, [this, bitir] {
            _bosaltVeYenile();
            bitir();
        });
        listeEkle(d, satirlar);
        QPushButton* tamam = d->addButton(QStringLiteral("TAMAM"), QStringLiteral("dialogOk"));
        connect(tamam, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
        _fisDugmesi(d, satilan, doviz);
        scan_burst::satisSonu(d, tamam);
        d->open();
        co_await dialogs::waitClosed(d);
    }
}

bool HizliSatis::focusNextPrevChild(bool next)
{
    // The search is this screen's focus proxy, so Qt's chain wraps from the last control
    // straight back to it and never reaches the header. Walk instead: ... last control ->
    // back arrow -> header buttons -> search, and Shift+Tab from the search to the header.
    auto aramada = [this](QWidget* w) { return w && (w == m_arama || m_arama->isAncestorOf(w)); };
    QWidget* once = QApplication::focusWidget();
    const bool baslikta = once && m_bar->isAncestorOf(once);
    if (!next && aramada(once) && m_indirim->isVisible()) {
        m_indirim->setFocus(Qt::BacktabFocusReason);
        return true;
    }
    const bool sonuc = QWidget::focusNextPrevChild(next);
    if (!next) return sonuc;
    QWidget* simdi = QApplication::focusWidget();
    if (!baslikta && !aramada(once) && aramada(simdi) && m_bar->backButton()) {
        m_bar->backButton()->setFocus(Qt::TabFocusReason);
        return true;
    }
    if (baslikta && simdi && !m_bar->isAncestorOf(simdi)) {
        m_arama->lineEdit()->setFocus(Qt::TabFocusReason);
        return true;
    }
    return sonuc;
}

QCoro::Task<void> HizliSatis::_stokUyarisi(satis::StokKontrolu kontrol)
{
    QPointer<HizliSatis> self(this);
    QStringList satirlar;
    for (const auto& s : kontrol.yetersiz) satirlar << satis::yetersizSatiri(s);
    auto* dlg = new OverlayDialog(this, QStringLiteral("Yetersiz Vura Sayısı Olan Ürünler \nSatış Yapmak İstiyor Musunuz?"), true);
    QPointer<OverlayDialog> d(dlg);
    dlg->setObjectName(QStringLiteral("stokUyariDialog"));
    listeEkle(dlg, satirlar);
    QPushButton* hayir = dlg->addButton(QStringLiteral("HAYIR"), QStringLiteral("dialogNo"));
    QPushButton* evet = dlg->addButton(QStringLiteral("EVET"), QStringLiteral("dialogYes"));
    connect(hayir, &QPushButton::clicked, dlg, &OverlayDialog::closeDialog);
    auto secim = std::make_shared<bool>(false);
    // Wakes this task on EVET (the dialog stays open while the lines are sent) or on close.
    auto uyandir = std::make_unique<QTimer>();
    uyandir->setSingleShot(true);
    uyandir->setInterval(0);
    QTimer* u = uyandir.get();
    connect(evet, &QPushButton::clicked, u, [secim, evet, u] {
        if (*secim) return;
        *secim = true;
        evet->setEnabled(false);  // one sale per press
        u->start();
    });
    connect(dlg, &OverlayDialog::closed, u, [u] { u->start(); });
    dlg->open();
    co_await qCoro(u, &QTimer::timeout);
    if (!self || !*secim || !d) co_return;

    // Recorded as one: the warning closes and the cart empties even when the server is
    // away, so a second EVET can never sell the cart twice.
    const QList<SatisTablosu> satilan = m_sepet.satirlar();
    const QString doviz = m_sepet.secilenDoviz();
    if (!_kaydet(satilan)) {
        // Nothing was recorded: the warning goes (its EVET is spent), the failure is said
        // in red and the cart stays for another try.
        if (d) d->closeDialog();
        co_return;
    }
    if (d) d->closeDialog();
    _bosaltVeYenile();
    if (satis::FisAyarlari::oku().otomatik) _fisYazdir(satilan, doviz);
    if (!kontrol.dusuk.isEmpty()) {
        QStringList dusuk;
        for (const auto& s : kontrol.dusuk) dusuk << satis::dusukSatiri(s);
        auto* son = new OverlayDialog(this, QStringLiteral("Satış Başarılı \nMiktarı 5ten Düşük Olan Ürünler"), true);
        son->setObjectName(QStringLiteral("dusukStokDialog"));
        listeEkle(son, dusuk);
        connect(son, &OverlayDialog::closed, this, &HizliSatis::_aramayaDon);
        QPushButton* tamam = son->addButton(QStringLiteral("TAMAM"), QStringLiteral("dialogOk"));
        connect(tamam, &QPushButton::clicked, son, &OverlayDialog::closeDialog);
        _fisDugmesi(son, satilan, doviz);
        scan_burst::satisSonu(son, tamam);
        son->open();
    }
}

// ---- sales slip ----------------------------------------------------------------------------

void HizliSatis::_fisYazdir(const QList<SatisTablosu>& satirlar, const QString& doviz)
{
    satis::FisGirdisi g;
    g.dukkan = vura::InstallSettings::get().shopName;
    g.zaman = QDateTime::currentDateTime();
    g.satirlar = satirlar;
    g.doviz = doviz;
    satis::fisYazdir(this, g);  // returns at once; says itself what became of the slip
}

void HizliSatis::_fisDugmesi(OverlayDialog* d, const QList<SatisTablosu>& satirlar, const QString& doviz,
                             std::function<void()> sonra)
{
    if (satis::FisAyarlari::oku().otomatik) return;  // printed already
    QPushButton* fis = d->addButton(satis::kFisYazdir, QStringLiteral("fisYazdirButton"));
    QPointer<OverlayDialog> guard(d);
    connect(fis, &QPushButton::clicked, this, [this, guard, satirlar, doviz, sonra, fis] {
        fis->setEnabled(false);  // one slip per press
        _fisYazdir(satirlar, doviz);
        if (sonra) sonra();
        if (guard) guard->closeDialog();
    });
}
