/*
 * Lists a user's products as painted cards in a wrapping list view, filtered by a search text and
 * ordered by a chosen sort, with cost, sale and profit totals underneath. Each redraw (_yenile)
 * takes a new number and spawns _oku, which reads the list through _listeOku, builds the
 * lowered-name index and the order on a worker thread, and swaps them into KartModeli only if no
 * newer redraw started. Totals run separately through _toplamlar with their own counter. Tapping a
 * card opens an update or delete dialog; the editor closing and a delete both refresh the
 * catalogue before the list is read again.
 */
#include "urun_listesi.h"

#include "yeni_urun.h"

#include "anasayfa/screen_registry.h"

#include "api.h"
#include "katalog.h"
#include "assets/assets.h"
#include "format.h"
#include "log.h"
#include "task_util.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/scan_burst.h"
#include "widgets/snackbar.h"
#include "widgets/spinner.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QAbstractListModel>
#include <QCoroSignal>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QActionGroup>
#include <QElapsedTimer>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace urun_listesi;

namespace {

// Card height in px, also used as the grid cell height; kKartEnAz is the narrowest a column may
// get.
constexpr int kKartYukseklik = 132;
constexpr int kKartEnAz = 300;
constexpr int kAralik = 10;
constexpr int kAnimSure = 400;     // ms of one card's slide-up and fade-in
constexpr int kAnimGecikme = 45;   // ms between two cards entering
constexpr int kAnimKayma = 50;     // px of the slide-up

// The cards shown: the list last read and the order of the positions drawn.
class KartModeli : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    // Resets the whole model; only the raw index pointer is kept, so the caller must keep the
    // index alive while it is set, and sira holds positions in dizin->urunler in display order.
    void ayarla(const AramaDizini* dizin, std::vector<int> sira)
    {
        beginResetModel();
        m_dizin = dizin;
        m_sira = std::move(sira);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override
    {
        // No index means no rows, so a model cleared with nullptr shows nothing even if an order
        // is still held.
        return parent.isValid() || !m_dizin ? 0 : int(m_sira.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || !m_dizin) return {};
        const Urunler& u = urun(index.row());
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return u.u_adi;
        return {};
    }
    // Row r shows the product at position m_sira[r] of the index's list; there is no bounds check,
    // so callers pass rows below rowCount.
    const Urunler& urun(int row) const { return m_dizin->urunler[m_sira[size_t(row)]]; }
    const std::vector<int>& sira() const { return m_sira; }

private:
    const AramaDizini* m_dizin = nullptr;
    std::vector<int> m_sira;
};

// Cards enter one after another by position: those on screen when a list is shown
// slide up and fade in; cards scrolled to later are simply there.
struct Giris {
    QElapsedTimer saat;
    int ilkSatir = 0;
    int sayi = 0;
    // Runs one gap past the last card's start plus one card's time: 10 entering cards keep it true
    // for 10*45+400 = 850 ms.
    bool suruyor() const { return saat.isValid() && saat.elapsed() < sayi * kAnimGecikme + kAnimSure; }
    qreal ilerleme(int row) const
    {
        if (!saat.isValid() || row < ilkSatir || row >= ilkSatir + sayi) return 1;
        // Each card starts kAnimGecikme later than the one before: with ilkSatir 0, row 3 at 200
        // ms elapsed gives (200-135)/400 = 0.1625; rows outside the entering range, or any row
        // before the clock is started, are fully shown (1).
        const qreal t = qreal(saat.elapsed() - (row - ilkSatir) * kAnimGecikme) / kAnimSure;
        return std::clamp(t, 0.0, 1.0);
    }
};

// Paints each card itself rather than using widgets: a shadowed rounded panel holding the name and
// three detail lines, moved and faded by the entry progress.
class KartCizici : public QStyledItemDelegate {
public:
    KartCizici(const KartModeli* model, const Giris* giris, std::function<void()> ilkCizim, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_giris(giris), m_ilkCizim(std::move(ilkCizim))
    {
    }
    void yeniListe() { m_cizildi = false; }

    // One fixed size for every card; the cell actually used is the grid size set by _gridAyarla.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return {kKartEnAz, kKartYukseklik}; }

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& index) const override
    {
        const Urunler& u = m_model->urun(index.row());
        // The progress passes through an out-cubic curve; a card at 0 is skipped entirely, and t
        // also sets the opacity and how far below its place, up to kAnimKayma px, the card is
        // drawn.
        const qreal t = QEasingCurve(QEasingCurve::OutCubic).valueForProgress(m_giris->ilerleme(index.row()));
        if (t <= 0) return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setOpacity(t);
        // Inset by half the gap on each side, so two neighbouring cards end up kAralik apart.
        const QRectF kart = QRectF(opt.rect).adjusted(kAralik / 2.0, kAralik / 2.0, -kAralik / 2.0, -kAralik / 2.0)
                                .translated(0, (1 - t) * kAnimKayma);
        // A raised card: a soft shadow under a white rounded panel.
        QPainterPath golge;
        golge.addRoundedRect(kart.translated(0, 2), 10, 10);
        p->fillPath(golge, QColor(0, 0, 0, 28));
        QPainterPath yuzey;
        yuzey.addRoundedRect(kart, 10, 10);
        // Focus draws a 2 px border in the theme colour; the mouse hovering only tints the panel.
        const bool secili = opt.state & QStyle::State_HasFocus;
        const bool ustunde = opt.state & QStyle::State_MouseOver;
        p->fillPath(yuzey, ustunde ? QColor(0xFA, 0xF5, 0xFF) : QColor(Qt::white));
        p->setPen(QPen(secili ? theme::seedColor() : QColor(0xE0, 0xE0, 0xE0), secili ? 2 : 1));
        p->drawPath(yuzey);

        const QRectF ic = kart.adjusted(18, 12, -18, -12);
        QFont kalin = opt.font;
        kalin.setPixelSize(19);
        kalin.setBold(true);
        p->setFont(kalin);
        p->setPen(QColor(0x21, 0x21, 0x21));
        const QFontMetricsF ka(kalin);
        p->drawText(QRectF(ic.left(), ic.top(), ic.width(), ka.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    ka.elidedText(u.u_adi, Qt::ElideRight, ic.width()));
        QFont duz = opt.font;
        duz.setPixelSize(15);
        p->setFont(duz);
        p->setPen(QColor(0x42, 0x42, 0x42));
        const QFontMetricsF da(duz);
        qreal y = ic.top() + ka.height() + 6;
        // Quantity, price and currency lines under the name, each elided to the card width and
        // spaced by the font height plus 2 px.
        for (const QString& satir : {adetSatiri(u), fiyatSatiri(u), dovizSatiri(u)}) {
            p->drawText(QRectF(ic.left(), y, ic.width(), da.height()), Qt::AlignLeft | Qt::AlignVCenter,
                        da.elidedText(satir, Qt::ElideRight, ic.width()));
            y += da.height() + 2;
        }
        p->restore();
        // The first paint after yeniListe reports once per list; m_cizildi is mutable because
        // paint is const.
        if (!m_cizildi) {
            m_cizildi = true;
            // Reported from the event loop, never from inside a paint.
            QTimer::singleShot(0, parent(), m_ilkCizim);
        }
    }

private:
    const KartModeli* m_model;
    const Giris* m_giris;
    std::function<void()> m_ilkCizim;
    mutable bool m_cizildi = false;
};

// Adds one framed title/value pair to into and returns the value label, which starts at zero money
// and is later written by _toplamlariGoster; ad names the value label and, with "Kutu" appended,
// the frame its style sheet targets.
QLabel* toplamKutusu(QVBoxLayout* into, const QString& baslik, const QString& ad)
{
    auto* kutu = new QFrame;
    kutu->setObjectName(ad + QStringLiteral("Kutu"));
    kutu->setStyleSheet(QStringLiteral("#%1Kutu { background: #FAFAFA; border: 1px solid #E0E0E0; border-radius: 8px; }")
                            .arg(ad));
    auto* h = new QHBoxLayout(kutu);
    h->setContentsMargins(16, 8, 16, 8);
    auto* b = new QLabel(baslik);
    b->setStyleSheet(QStringLiteral("font-size: 15pt; color: #424242;"));
    auto* v = new QLabel(vura::fmt::moneyTr(0));
    v->setObjectName(ad);
    v->setStyleSheet(QStringLiteral("font-size: 15pt; font-weight: bold; color: #212121;"));
    h->addWidget(b);
    h->addSpacing(8);
    h->addWidget(v);
    h->addStretch(1);
    into->addWidget(kutu);
    return v;
}

} // namespace

namespace {

// Runs f on a worker thread; its result always comes back through the event loop, so a
// redraw asked for now is never finished before the call returns (the spinner shows).
template <class F>
auto arkada(const F& f) -> QCoro::Task<decltype(f())>
{
    using T = decltype(f());
    QFutureWatcher<T> izleyici;
    izleyici.setFuture(QtConcurrent::run(f));
    co_await qCoro(&izleyici, &QFutureWatcher<T>::finished);
    co_return izleyici.result();
}

} // namespace

// State the cards depend on: the shared index the model points into, the model, the delegate, the
// entry animation state and the timer that repaints during it.
struct UrunListesi::Gorunum {
    std::shared_ptr<const AramaDizini> dizin;
    KartModeli* model = nullptr;
    KartCizici* cizici = nullptr;
    Giris giris;
    QTimer* animasyon = nullptr;
};

UrunListesi::UrunListesi(qint64 kullaniciId, QWidget* parent)
    : QWidget(parent), m_gorunum(std::make_unique<Gorunum>()), m_kullaniciId(kullaniciId)
{
    setObjectName(QStringLiteral("urunListesi"));
    theme::makeWhite(this);

    auto* kok = new QVBoxLayout(this);
    kok->setContentsMargins(0, 0, 0, 0);
    kok->setSpacing(0);

    auto* bar = new TitleBar(kBaslik, true);
    bar->setObjectName(QStringLiteral("urunListesiBaslik"));
    auto* ekle = new QToolButton;
    ekle->setObjectName(QStringLiteral("urunEkleButton"));
    ekle->setIcon(glyphs::icon(glyphs::Glyph::Add, Qt::white, 30));
    ekle->setIconSize(QSize(30, 30));
    ekle->setToolTip(QStringLiteral("Yeni Ürün"));
    ekle->setAutoRaise(true);
    ekle->setCursor(Qt::PointingHandCursor);
    connect(ekle, &QToolButton::clicked, this, &UrunListesi::_yeniUrun);
    bar->addTrailing(ekle);

    m_siralamaDugmesi = new QToolButton;
    m_siralamaDugmesi->setObjectName(QStringLiteral("siralamaButton"));
    m_siralamaDugmesi->setIcon(glyphs::icon(glyphs::Glyph::Sort, Qt::white, 30));
    m_siralamaDugmesi->setIconSize(QSize(30, 30));
    m_siralamaDugmesi->setToolTip(QStringLiteral("Sıralama"));
    m_siralamaDugmesi->setAutoRaise(true);
    m_siralamaDugmesi->setCursor(Qt::PointingHandCursor);
    m_siralamaDugmesi->setPopupMode(QToolButton::InstantPopup);
    m_siralamaDugmesi->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    m_siralamaMenusu = new QMenu(m_siralamaDugmesi);
    m_siralamaMenusu->setObjectName(QStringLiteral("siralamaMenu"));
    m_siralamaMenusu->setStyleSheet(QStringLiteral("QMenu { font-size: 13pt; } QMenu::item { padding: 8px 24px; }"));
    auto* grup = new QActionGroup(m_siralamaMenusu);
    // One checkable action per sort, grouped so only one is checked; each starts checked when its
    // key equals the current m_siralama.
    for (const Siralama& s : siralamalar()) {
        QAction* a = m_siralamaMenusu->addAction(s.baslik);
        a->setObjectName(s.anahtar);
        a->setCheckable(true);
        a->setChecked(s.anahtar == m_siralama);
        grup->addAction(a);
        connect(a, &QAction::triggered, this, [this, k = s.anahtar] { siralamaSec(k); });
    }
    m_siralamaDugmesi->setMenu(m_siralamaMenusu);
    bar->addTrailing(m_siralamaDugmesi);
    kok->addWidget(bar);

    auto* govde = new QVBoxLayout;
    govde->setContentsMargins(16, 12, 16, 12);
    govde->setSpacing(10);
    kok->addLayout(govde, 1);

    m_aramaAlani = new QLineEdit;
    m_aramaAlani->setObjectName(QStringLiteral("urunAra"));
    m_aramaAlani->setPlaceholderText(kAra);
    m_aramaAlani->setClearButtonEnabled(true);
    scan_burst::barkodAlani(m_aramaAlani);  // a scanned barcode finds its product
    m_aramaAlani->setStyleSheet(theme::textFieldStyle(QStringLiteral("padding: 10px; font-size: 15pt; color: #212121;")));
    connect(m_aramaAlani, &QLineEdit::textChanged, this, &UrunListesi::_aramaDegisti);
    govde->addWidget(m_aramaAlani);

    m_alan = new QStackedWidget;
    m_alan->setObjectName(QStringLiteral("urunAlani"));
    auto* bekle = new QWidget;
    auto* bekleDuzen = new QVBoxLayout(bekle);
    bekleDuzen->addWidget(new Spinner(bekle), 0, Qt::AlignCenter);
    m_alanEtiketi = new QLabel;
    m_alanEtiketi->setObjectName(QStringLiteral("urunAlaniMetni"));
    m_alanEtiketi->setAlignment(Qt::AlignCenter);
    m_alanEtiketi->setWordWrap(true);
    m_alanEtiketi->setStyleSheet(QStringLiteral("font-size: 15pt; color: #424242;"));
    m_alanEtiketi->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_gorunum->model = new KartModeli(this);
    m_liste = new QListView;
    m_liste->setObjectName(QStringLiteral("urunKartlari"));
    m_liste->setModel(m_gorunum->model);
    m_liste->setViewMode(QListView::ListMode);
    m_liste->setFlow(QListView::LeftToRight);
    m_liste->setWrapping(true);
    m_liste->setResizeMode(QListView::Adjust);
    m_liste->setUniformItemSizes(true);
    m_liste->setMovement(QListView::Static);
    m_liste->setSelectionMode(QAbstractItemView::NoSelection);
    m_liste->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_liste->verticalScrollBar()->setSingleStep(24);
    m_liste->setFrameShape(QFrame::NoFrame);
    m_liste->setMouseTracking(true);
    m_liste->setCursor(Qt::PointingHandCursor);
    m_liste->viewport()->setAutoFillBackground(false);
    // The delegate reads the model and the entry state held in m_gorunum; the first paint of each
    // new list emits kartlarCizildi.
    m_gorunum->cizici = new KartCizici(m_gorunum->model, &m_gorunum->giris, [this] { emit kartlarCizildi(); }, this);
    m_liste->setItemDelegate(m_gorunum->cizici);
    // The columns follow the width the view really gets, which is known only after layout.
    m_liste->viewport()->installEventFilter(this);
    connect(m_liste, &QListView::clicked, this, [this](const QModelIndex& i) { kartaDokun(i.row()); });
    connect(m_liste, &QListView::activated, this, [this](const QModelIndex& i) { kartaDokun(i.row()); });

    m_gorunum->animasyon = new QTimer(this);
    // About 60 repaints a second while the entry runs; the timer stops itself once giris reports
    // it has finished.
    m_gorunum->animasyon->setInterval(16);
    connect(m_gorunum->animasyon, &QTimer::timeout, this, [this] {
        m_liste->viewport()->update();
        if (!m_gorunum->giris.suruyor()) m_gorunum->animasyon->stop();
    });

    // Page order matters: _durumGoster switches by index, 0 for the spinner, 1 for the message
    // label, 2 for the cards.
    m_alan->addWidget(bekle);
    m_alan->addWidget(m_alanEtiketi);
    m_alan->addWidget(m_liste);
    govde->addWidget(m_alan, 1);

    m_maliyet = toplamKutusu(govde, kToplamMaliyet, QStringLiteral("toplamMaliyet"));
    m_satis = toplamKutusu(govde, kToplamSatis, QStringLiteral("toplamSatis"));
    m_kar = toplamKutusu(govde, kToplamKar, QStringLiteral("toplamKar"));

    setFocusProxy(m_aramaAlani);
    // Opening: one redraw, then one totals run once the cards' read is back, so that the
    // totals are answered from the kept list instead of decoding the catalogue twice.
    m_acilisToplami = true;
    // With m_acilisToplami set, the first _oku to return also starts the single opening totals
    // run.
    _yenile();
    vura::spawn(_acilisYenilemesi());
    // A newer copy of the catalogue (this screen's refresh, a reconnect, another screen):
    // the cards and the totals follow it.
    connect(vura::katalog::Bildirici::instance(), &vura::katalog::Bildirici::guncellendi, this,
            [this](qint64 kullaniciId) {
                // The totals keep their values until the next sort, delete or opening.
                if (kullaniciId == m_kullaniciId) _yenile();
            });
}

QCoro::Task<void> UrunListesi::_acilisYenilemesi()
{
    QPointer<UrunListesi> self(this);
    const vura::katalog::IcerikPtr acilan = co_await vura::katalog::ac(m_kullaniciId);
    // Without a copy the first read waits for the refresh itself.
    if (!self || !acilan->dolu) co_return;
    // The copies are compared by pointer: if mevcut now returns a different one than acilan, the
    // totals drawn from the older copy are computed again.
    co_await vura::katalog::yenile(m_kullaniciId);
    // Still the opening: totals of a copy that was behind are made again.
    if (self && vura::katalog::mevcut(m_kullaniciId) != acilan) vura::spawn(_toplamlar());
}

UrunListesi::~UrunListesi()
{
    // A whole catalogue is freed on a worker thread: closing the screen must not stop the
    // next one.
    m_gorunum->model->ayarla(nullptr, {});
    vura::katalog::arkadaBirak(std::move(m_gorunum->dizin));
}

QString UrunListesi::alanMetni() const { return m_alanMetni; }

const QList<Urunler>& UrunListesi::gorunenUrunler() const
{
    // The static empty list gives a reference that stays valid when no index is held.
    static const QList<Urunler> bos;
    return m_gorunum->dizin ? m_gorunum->dizin->urunler : bos;
}

std::vector<int> UrunListesi::gorunenSira() const { return m_gorunum->model->sira(); }

QStringList UrunListesi::gorunenAdlar() const
{
    QStringList out;
    // Names only while the cards page is shown; while loading, on an error or with no products it
    // returns an empty list even if the model still holds rows.
    if (m_durum != Durum::Kartlar) return out;
    for (int i = 0; i < m_gorunum->model->rowCount(); ++i) out << m_gorunum->model->urun(i).u_adi;
    return out;
}

void UrunListesi::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _gridAyarla();
}

bool UrunListesi::eventFilter(QObject* watched, QEvent* event)
{
    // A viewport resize, such as a scroll bar appearing, changes the width the cards share, so the
    // grid is worked out again; the event still goes on to the view.
    if (watched == m_liste->viewport() && event->type() == QEvent::Resize) _gridAyarla();
    return QWidget::eventFilter(watched, event);
}

void UrunListesi::_gridAyarla()
{
    // As many columns of at least kKartEnAz as fit; the cards share the width.
    const int w = m_liste->viewport()->width() - 2;
    const int sutun = std::max(1, w / kKartEnAz);
    const QSize hucre(std::max(kKartEnAz / 2, w / sutun), kKartYukseklik);
    // Set only on a change, so an unchanged width causes no new layout.
    if (m_liste->gridSize() != hucre) m_liste->setGridSize(hucre);
}

// The till's copy of the catalogue; without one, what the refresh brings; without that,
// the list read (its failure is what the screen shows).
QCoro::Task<vura::Result<QList<Urunler>>> UrunListesi::_listeOku()
{
    // Counts every list read, for the cards and for the totals alike.
    ++m_okumaSayisi;
    // Copied before the first suspension: after it nothing in this coroutine touches this, which
    // may be gone by then.
    const qint64 kullaniciId = m_kullaniciId;
    vura::katalog::IcerikPtr icerik = co_await vura::katalog::ac(kullaniciId);
    if (icerik->dolu) co_return icerik->urunler;
    co_await vura::katalog::yenile(kullaniciId);
    icerik = vura::katalog::mevcut(kullaniciId);
    if (icerik && icerik->dolu) co_return icerik->urunler;
    // Last resort is the API read; its failure reaches the caller as the Result's error.
    co_return co_await vura::api::urunGetir(kullaniciId);
}

void UrunListesi::_aramaDegisti(const QString& metin)
{
    // Every keystroke starts a new redraw; older reads still running are dropped by the number
    // check in _oku.
    m_arama = kucukHarf(metin);
    _yenile();
}

void UrunListesi::siralamaSec(const QString& anahtar)
{
    // A new sort redraws the cards and also zeroes the totals on screen before recomputing them,
    // so old figures are not shown meanwhile.
    m_siralama = anahtar;
    for (QAction* a : m_siralamaMenusu->actions()) a->setChecked(a->objectName() == anahtar);
    _yenile();
    m_toplam = {};
    _toplamlariGoster();
    vura::spawn(_toplamlar());
}

void UrunListesi::_yenile()
{
    // Each redraw takes a new number; an _oku carrying an older number discards its result, so
    // only the latest search or sort reaches the screen.
    const quint64 no = ++m_okumaNo;
    _durumGoster(Durum::Yukleniyor);
    vura::spawn(_oku(no));
}

QCoro::Task<void> UrunListesi::_oku(quint64 no)
{
    QPointer<UrunListesi> self(this);
    // Search and sort are copied now: later keystrokes change the members, but this read orders by
    // what was asked when it began.
    const QString arama = m_arama;
    const QString siralama = m_siralama;
    auto sonuc = co_await _listeOku();
    // The first read to come back starts the opening totals run, even when a newer redraw has
    // already replaced it.
    if (self && m_acilisToplami) {
        m_acilisToplami = false;
        vura::spawn(_toplamlar());
    }
    // Only the latest redraw decides what the area shows; a closed screen shows nothing.
    if (!self || no != m_okumaNo) co_return;
    if (!sonuc) {
        _durumGoster(Durum::Hata, kHata + sonuc.error());
        co_return;
    }
    Gorunum& g = *m_gorunum;
    // Copying the QList shares its data, which lets the data-pointer and size comparison below
    // recognise the same copy as the current index.
    const QList<Urunler> urunler = *sonuc;
    if (urunler.isEmpty()) {
        g.model->ayarla(nullptr, {});
        g.dizin.reset();
        _durumGoster(Durum::UrunYok, kUrunYok);
        co_return;
    }
    // The same copy as before: the lower-cased names made for it are still good.
    const std::shared_ptr<const AramaDizini> eski =
        g.dizin && urunler.constData() == g.dizin->urunler.constData() && urunler.size() == g.dizin->urunler.size()
            ? g.dizin
            : nullptr;
    // Names lowered and the order made on a worker thread: a large catalogue never stops
    // the screen; the cards are swapped in at once.
    auto hazirla = [urunler, eski, arama, siralama]() {
        // Reuses the earlier index when eski is set, otherwise lowers the names of the whole list
        // into a new one; either way the order is computed for this read's search and sort.
        std::shared_ptr<const AramaDizini> dizin = eski ? eski : std::make_shared<const AramaDizini>(dizinle(urunler));
        std::vector<int> sira = gorunenler(*dizin, arama, siralama);
        return std::make_pair(dizin, std::move(sira));
    };
    auto hazir = co_await arkada(hazirla);
    // Checked again after the worker: a newer redraw or a closed screen throws away the index
    // built here.
    if (!self || no != m_okumaNo) co_return;
    // The model is emptied before the old index is swapped out and handed to arkadaBirak, then set
    // again with the new index and its order.
    g.model->ayarla(nullptr, {});
    vura::katalog::arkadaBirak(std::exchange(g.dizin, hazir.first));
    // Rearms the delegate so the first paint of this list emits kartlarCizildi again.
    g.cizici->yeniListe();
    g.model->ayarla(g.dizin.get(), std::move(hazir.second));
    m_liste->scrollToTop();
    _durumGoster(Durum::Kartlar);
    // The cards now on screen enter one after another.
    _gridAyarla();
    const QSize hucre = m_liste->gridSize();
    // Cards that enter are those fitting the viewport plus one partial row: 3 columns and a 500 px
    // tall viewport with 132 px cells give 3*(500/132+1) = 12, capped at the row count.
    const int sutun = std::max(1, m_liste->viewport()->width() / std::max(1, hucre.width()));
    const int satir = m_liste->viewport()->height() / std::max(1, hucre.height()) + 1;
    g.giris.ilkSatir = 0;
    g.giris.sayi = std::min(sutun * satir, g.model->rowCount());
    // The clock starts before the timer, so the first repaint already measures progress from this
    // moment.
    g.giris.saat.start();
    g.animasyon->start();
}

void UrunListesi::_durumGoster(Durum d, const QString& metin)
{
    m_durum = d;
    m_alanMetni = metin;
    switch (d) {
    case Durum::Yukleniyor: m_alan->setCurrentIndex(0); break;
    case Durum::Hata:
    case Durum::UrunYok:
        m_alanEtiketi->setText(metin);
        m_alan->setCurrentIndex(1);
        break;
    case Durum::Kartlar: m_alan->setCurrentIndex(2); break;
    }
    // Every state but loading emits alanGuncellendi, so listeners hear when a read has settled
    // into cards, a message or an error.
    if (d != Durum::Yukleniyor) emit alanGuncellendi();
}

QCoro::Task<void> UrunListesi::_toplamlar()
{
    QPointer<UrunListesi> self(this);
    // A counter of its own, apart from the redraw one: a failure is reported only by the latest
    // run, and a success is shown only if no newer run began before the read and the sum came
    // back.
    const quint64 no = ++m_toplamNo;
    auto sonuc = co_await _listeOku();
    if (!self) co_return;
    if (!sonuc) {
        // The totals keep the values they had; nothing is shown.
        vura::log::line(kToplamHata + sonuc.error());
        if (no == m_toplamNo) emit toplamlarBitti(false);
        co_return;
    }
    if (no != m_toplamNo) co_return;
    // One run is one redraw of the totals, however many products it adds up; added up on
    // a worker thread.
    auto topla = [urunler = *sonuc]() { return urun_listesi::toplamlar(urunler); };
    const urun_listesi::Toplamlar toplam = co_await arkada(topla);
    // Checked again after the worker, since a sort or a delete may have started a newer run
    // meanwhile.
    if (!self || no != m_toplamNo) co_return;
    m_toplam = toplam;
    _toplamlariGoster();
    emit toplamlarBitti(true);
}

void UrunListesi::_toplamlariGoster()
{
    m_maliyet->setText(vura::fmt::moneyTr(m_toplam.maliyet));
    m_satis->setText(vura::fmt::moneyTr(m_toplam.satis));
    // Profit comes from kar() on the stored totals, not from a field of its own.
    m_kar->setText(vura::fmt::moneyTr(m_toplam.kar()));
}

// Builds one tappable tile with a 55 px picture from assets, given baslik's first letter for its
// placeholder, over its title; the object name depends on whether baslik is the delete title.
QWidget* UrunListesi::_buildGridItem(const QString& resim, const QString& baslik, std::function<void()> eylem)
{
    auto* kart = new QPushButton;
    kart->setObjectName(baslik == kSil ? QStringLiteral("silKarti") : QStringLiteral("guncelleKarti"));
    kart->setCursor(Qt::PointingHandCursor);
    kart->setFixedSize(104, 108);
    kart->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; border: 1px solid #E0E0E0; border-bottom: 3px solid #C8C8C8;"
        " border-radius: 10px; }"
        "QPushButton:hover, QPushButton:focus { border-color: %1; }").arg(theme::seedColor().name()));
    auto* v = new QVBoxLayout(kart);
    v->setContentsMargins(4, 8, 4, 6);
    v->setSpacing(4);
    auto* r = new QLabel;
    r->setPixmap(assets::pixmapOrPlaceholder(resim, QSize(55, 55), baslik.left(1)));
    r->setAlignment(Qt::AlignCenter);
    // Both labels let clicks through, so a press anywhere on the tile lands on the button.
    r->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* t = new QLabel(baslik);
    t->setAlignment(Qt::AlignCenter);
    t->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 12pt; color: #212121; background: transparent;"));
    t->setAttribute(Qt::WA_TransparentForMouseEvents);
    v->addWidget(r);
    v->addWidget(t);
    connect(kart, &QPushButton::clicked, this, std::move(eylem));
    return kart;
}

void UrunListesi::kartaDokun(int sira)
{
    // Only one action dialog at a time while m_kartDialog is set; rows outside the model are
    // ignored.
    if (m_kartDialog || sira < 0 || sira >= m_gorunum->model->rowCount()) return;
    // Copied by value: the tile actions keep their own product even if a redraw resets the model
    // before one is tapped.
    const Urunler u = m_gorunum->model->urun(sira);
    auto* d = new OverlayDialog(this, QString());
    d->setObjectName(QStringLiteral("urunIslemDialog"));
    d->setTransparentCard(true);
    d->card()->setMinimumSize(200, 125);
    auto* satir = new QHBoxLayout;
    satir->setSpacing(12);
    satir->addStretch(1);
    auto* guncelle = _buildGridItem(QStringLiteral("guncelle"), kGuncelle, [this, u] { _guncelle(u); });
    // Delete closes this dialog first, then runs the confirmation as its own coroutine.
    auto* sil = _buildGridItem(QStringLiteral("delete"), kSil, [this, u] {
        if (m_kartDialog) m_kartDialog->closeDialog();
        vura::spawn(_silOnayi(u));
    });
    satir->addWidget(guncelle);
    satir->addWidget(sil);
    satir->addStretch(1);
    d->body()->addLayout(satir);
    m_kartDialog = d;
    d->open();
    guncelle->setFocus();
}

void UrunListesi::_guncelle(const Urunler& u)
{
    // When cevrimdisiEngeli returns true the editor is not opened.
    if (screen_registry::cevrimdisiEngeli(this, QStringLiteral("YeniUrun"))) return;
    auto* editor = new YeniUrun(m_kullaniciId, u);
    _editorKapaninca(editor);
    if (Navigator* nav = Navigator::of(this)) nav->push(editor);
    else editor->show();
}

void UrunListesi::_yeniUrun()
{
    if (screen_registry::cevrimdisiEngeli(this, QStringLiteral("YeniUrun"))) return;
    auto* editor = new YeniUrun(m_kullaniciId);
    _editorKapaninca(editor);
    if (Navigator* nav = Navigator::of(this)) nav->push(editor);
    else editor->show();
}

void UrunListesi::_editorKapaninca(QWidget* editor)
{
    // However the editor closes, the list is read again (a new product shows at once)
    // and the product dialog closes. The totals stay until the next sort or delete.
    connect(editor, &QObject::destroyed, this, [this] {
        if (m_kartDialog) m_kartDialog->closeDialog();
        // What the editor wrote reaches the copy first, then the cards are drawn again.
        vura::spawn([](QPointer<UrunListesi> self, qint64 kullaniciId) -> QCoro::Task<void> {
            co_await vura::katalog::yenile(kullaniciId);
            if (self) self->_yenile();
        }(QPointer<UrunListesi>(this), m_kullaniciId));
    });
}

QCoro::Task<void> UrunListesi::_silOnayi(Urunler u)
{
    // The offline check runs before any dialog is built; when it blocks, nothing is shown.
    if (screen_registry::cevrimdisiEngeli(this)) co_return;
    auto* d = new OverlayDialog(this, kSilSoru);
    d->setObjectName(QStringLiteral("urunSilDialog"));
    QPushButton* hayir = d->addButton(QStringLiteral("HAYIR"), QStringLiteral("dialogNo"), theme::buttonRed(), Qt::white);
    QPushButton* evet = d->addButton(QStringLiteral("EVET"), QStringLiteral("dialogYes"), theme::saveGreen(), Qt::white);
    connect(hayir, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    QPointer<OverlayDialog> dialog(d);
    connect(evet, &QPushButton::clicked, this, [this, dialog, evet, u] {
        evet->setEnabled(false);  // one delete per confirmation, however often it is pressed
        // The coroutine takes guarded pointers and the id by value, and checks the screen after
        // every suspension because the screen, the dialog or the button may be gone by then.
        vura::spawn([](QPointer<UrunListesi> self, QPointer<OverlayDialog> dialog, QPointer<QPushButton> evet,
                       qint64 id) -> QCoro::Task<void> {
            auto sonuc = co_await vura::api::urunSil(id);
            if (!self) co_return;
            // The deletion reaches the copy before the list and the totals are read again.
            if (sonuc) co_await vura::katalog::yenile(self->m_kullaniciId);
            if (!self) co_return;
            if (!sonuc) {
                // The confirmation stays open; the list and the totals stay as they were.
                if (evet) evet->setEnabled(true);
                snackbar::red(self, sonuc.error(), 2);
                emit self->silmeBitti(false);
                co_return;
            }
            // On success the totals on screen are zeroed and recomputed, the cards are redrawn,
            // and only then does the confirmation close.
            self->m_toplam = {};
            self->_toplamlariGoster();
            vura::spawn(self->_toplamlar());
            self->_yenile();
            if (dialog) dialog->closeDialog();
            emit self->silmeBitti(true);
        }(QPointer<UrunListesi>(this), dialog, evet, u.u_id));
    });
    d->open();
    // Focus starts on HAYIR, so activating the focused button declines.
    hayir->setFocus();
    co_return;
}
