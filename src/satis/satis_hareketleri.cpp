/*
 * The sales movements report screen. The title bar's date button shows or hides a panel of start
 * and end dates, each picked in a calendar overlay. A type button fetches the range's movements
 * and filters them into m_hareketler, wrapped for the grid by m_kaynak. A tap, Enter or Delete on
 * a row opens the cancellation question, which keeps one idempotency key per movement. Each state
 * change ends in _yenile, which pushes the dates, panel visibility and source to the widgets. The
 * lower buttons export the grid to PDF or open the sales chart for the same range.
 */
#include "satis_hareketleri.h"

#include "satis_grafigi.h"
#include "widgets/navigator.h"

#include "satis_hareket_kurallari.h"
#include "satis_raporlari.h"

#include "api.h"
#include "log.h"
#include "task_util.h"
#include "widgets/data_grid.h"
#include "widgets/glyphs.h"
#include "widgets/overlay_dialog.h"
#include "widgets/report_title_dialog.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QList<grid::Column> sutunlar()
{
    // The first field of each column is one of HareketDataSource's cell names.
    return {{QStringLiteral("adi"), QStringLiteral("Ad"), true, false, Qt::AlignLeft | Qt::AlignVCenter},
            {QStringLiteral("miktar"), QStringLiteral("Miktar")},
            {QStringLiteral("fiyat"), QStringLiteral("Fiyat")},
            {QStringLiteral("kdv"), QStringLiteral("KDV %"), false},
            {QStringLiteral("doviz"), QStringLiteral("Döviz")},
            {QStringLiteral("tutar"), QStringLiteral("Tutar")},
            {QStringLiteral("tip"), QStringLiteral("Tip")},
            {QStringLiteral("aciklama"), QStringLiteral("Açıklama")}};
}

QPushButton* tipButonu(const QString& metin, const QColor& renk)
{
    auto* b = new QPushButton(metin);
    // E.g. "tip_HEPSİ". The label text doubles as the object name.
    b->setObjectName(QStringLiteral("tip_") + metin);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedHeight(50);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; font-size: 16px;"
                                    " border: none; border-radius: 8px; }"
                                    "QPushButton:hover { background: %2; }")
                         .arg(renk.name(), renk.darker(115).name()));
    return b;
}

} // namespace

SatisHareketleri::SatisHareketleri(qint64 kullaniciId, QWidget* parent)
    : QWidget(parent), m_kullaniciId(kullaniciId), m_rapor(std::make_shared<ReportTitleState>()),
      m_iptalAnahtarlari(std::make_unique<hareket_rapor::IptalAnahtarlari>())
{
    setObjectName(QStringLiteral("satisHareketleri"));
    theme::makeWhite(this);
    auto* kok = new QVBoxLayout(this);
    kok->setContentsMargins(0, 0, 0, 0);
    kok->setSpacing(0);
    auto* bar = new TitleBar(QStringLiteral("RAPORLAR"), true);
    auto* tarihButon = new QPushButton(QStringLiteral("Tarih\nSeçiniz"));
    tarihButon->setObjectName(QStringLiteral("tarihSecinizButton"));
    tarihButon->setCursor(Qt::PointingHandCursor);
    tarihButon->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: white; border: none;"
                                             " font-size: 13px; font-weight: bold; padding: 2px 12px; }"
                                             "QPushButton:hover { background: rgba(255,255,255,40); }"));
    connect(tarihButon, &QPushButton::clicked, this, [this] {
        // Only flips the flag; _yenile shows the panel or the spacer that stands in for it.
        m_panel = !m_panel;
        _yenile();
    });
    bar->addTrailing(tarihButon);
    kok->addWidget(bar);

    auto* orta = new QHBoxLayout;
    orta->addStretch(1);
    m_govde = new QWidget;
    orta->addWidget(m_govde);
    orta->addStretch(1);
    // The stretches on both sides centre m_govde, whose width is set in resizeEvent.
    kok->addLayout(orta, 1);

    auto* v = new QVBoxLayout(m_govde);
    v->setContentsMargins(0, 8, 0, 12);
    v->setSpacing(10);
    m_tarihPaneli = new QWidget;
    auto* pv = new QVBoxLayout(m_tarihPaneli);
    pv->setContentsMargins(0, 0, 0, 0);
    const QString tarihStil = QStringLiteral("QPushButton { background: transparent; border: none; color: #6750A4;"
                                             " font-size: 16px; padding: 4px; }"
                                             "QPushButton:hover { text-decoration: underline; }");
    m_baslangicButon = new QPushButton;
    m_baslangicButon->setObjectName(QStringLiteral("baslangicTarihi"));
    m_baslangicButon->setStyleSheet(tarihStil);
    m_baslangicButon->setCursor(Qt::PointingHandCursor);
    connect(m_baslangicButon, &QPushButton::clicked, this, [this] { _tarihSec(true); });
    m_bitisButon = new QPushButton;
    m_bitisButon->setObjectName(QStringLiteral("bitisTarihi"));
    m_bitisButon->setStyleSheet(tarihStil);
    m_bitisButon->setCursor(Qt::PointingHandCursor);
    connect(m_bitisButon, &QPushButton::clicked, this, [this] { _tarihSec(false); });
    pv->addWidget(m_baslangicButon, 0, Qt::AlignHCenter);
    pv->addWidget(m_bitisButon, 0, Qt::AlignHCenter);
    v->addWidget(m_tarihPaneli);
    m_bosluk = new QWidget;
    m_bosluk->setFixedHeight(10);
    v->addWidget(m_bosluk);

    auto* soru = new QLabel(QStringLiteral("Hareket Tipini Seçiniz!"));
    soru->setAlignment(Qt::AlignCenter);
    soru->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold; color: #212121;"));
    v->addWidget(soru);

    auto* tipler = new QHBoxLayout;
    tipler->setSpacing(12);
    const QList<QPair<QString, QColor>> tipListesi{{hareket_tip::cikis, QColor(0xD3, 0x2F, 0x2F)},
                                                   {hareket_tip::giris, QColor(0x0D, 0x23, 0x6E)},
                                                   {hareket_rapor::kHepsi, QColor(0x2E, 0x9E, 0x44)}};
    for (const auto& [tip, renk] : tipListesi) {
        QPushButton* b = tipButonu(tip, renk);
        const QString t = tip;
        // Each press starts its own fetch for its type. Nothing holds back a second press while
        // one is pending.
        connect(b, &QPushButton::clicked, this, [this, t] { vura::spawn(hareketleriGetir(t)); });
        tipler->addWidget(b);
    }
    v->addLayout(tipler);

    m_grid = new DataGrid;
    m_grid->setObjectName(QStringLiteral("hareketTablosu"));
    m_grid->setColumns(sutunlar());
    QFont baslik = font();
    baslik.setBold(true);
    baslik.setPixelSize(19);
    m_grid->setHeaderFont(baslik);
    QFont govde = font();
    govde.setPointSize(11);
    m_grid->setBodyFont(govde);
    m_grid->setRowHeight(44);
    // A tap on any cell leads to iptalEt, which checks itself whether the row can be cancelled.
    connect(m_grid, &DataGrid::cellTapped, this, [this](int row, const QString&) { vura::spawn(iptalEt(row)); });
    // By keys: Enter or Delete on the current row asks the same question as a tap.
    m_grid->setRowKeys({{Qt::Key_Return, QStringLiteral("iptal")}, {Qt::Key_Delete, QStringLiteral("iptal")}});
    connect(m_grid, &DataGrid::rowActionTriggered, this, [this](const QString& id, int row) {
        if (id == QLatin1String("iptal")) vura::spawn(iptalEt(row));
    });
    v->addWidget(m_grid);

    auto* kart = new QPushButton(QStringLiteral("  PDF OLUŞTUR"));
    kart->setObjectName(QStringLiteral("pdfOlusturKart"));
    kart->setIcon(glyphs::icon(glyphs::Glyph::Download, Qt::white, 28));
    kart->setIconSize(QSize(28, 28));
    kart->setFixedHeight(65);
    kart->setCursor(Qt::PointingHandCursor);
    kart->setStyleSheet(QStringLiteral("QPushButton { background: #2E9E44; color: white; font-weight: bold; font-size: 18px;"
                                       " border: none; border-radius: 12px; }"
                                       "QPushButton:hover { background: #268A3B; }"));
    connect(kart, &QPushButton::clicked, this, &SatisHareketleri::_pdf);
    auto* grafik = new QPushButton(QStringLiteral("  ") + satis_grafigi::kBaslik);
    grafik->setObjectName(QStringLiteral("satisGrafigiKart"));
    grafik->setFixedHeight(65);
    grafik->setCursor(Qt::PointingHandCursor);
    grafik->setStyleSheet(QStringLiteral("QPushButton { background: #0D236E; color: white; font-weight: bold; font-size: 18px;"
                                         " border: none; border-radius: 12px; }"
                                         "QPushButton:hover { background: #0A1B55; }"));
    connect(grafik, &QPushButton::clicked, this, &SatisHareketleri::grafigiAc);
    auto* kartlar = new QHBoxLayout;
    kartlar->setSpacing(12);
    kartlar->addWidget(kart, 1);
    kartlar->addWidget(grafik, 1);
    v->addLayout(kartlar);
    v->addStretch(1);

    tarihGoster();
    // A source over the still-empty list, so the grid has one before any fetch.
    m_kaynak = std::make_shared<HareketDataSource>(m_hareketler, hareket_rapor::tartiliUrunler(m_kullaniciId));
    _yenile();
}

SatisHareketleri::~SatisHareketleri() = default;

void SatisHareketleri::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The body is the width less 350, never under 600: 1280 gives 930.
    m_govde->setFixedWidth(qMax(600, event->size().width() - 350));
    const int h = window() ? window()->height() : event->size().height();
    // The grid takes 55% of the window's height, at least 200: 800 gives 440.
    m_grid->setFixedHeight(qMax(200, int(h * 0.55)));
}

void SatisHareketleri::tarihGoster()
{
    // Both dates start as today's text.
    m_baslangic = hareket_rapor::tarihMetni(QDate::currentDate());
    m_bitis = m_baslangic;
}

void SatisHareketleri::baslangicTarihSec(const QDate& d)
{
    m_baslangic = hareket_rapor::tarihMetni(d);
    _yenile();
}

void SatisHareketleri::bitisTarihSec(const QDate& d)
{
    m_bitis = hareket_rapor::tarihMetni(d);
    _yenile();
}

void SatisHareketleri::_yenile()
{
    m_baslangicButon->setText(QStringLiteral("Başlangıç Tarihi : ") + m_baslangic);
    m_bitisButon->setText(QStringLiteral("Bitiş Tarihi : ") + m_bitis);
    m_tarihPaneli->setVisible(m_panel);
    m_bosluk->setVisible(!m_panel);
    // The source is set again on every call, so a newly built m_kaynak always reaches the grid.
    m_grid->setSource(m_kaynak);
}

void SatisHareketleri::_tarihSec(bool baslangic)
{
    auto* d = new OverlayDialog(this, baslangic ? QStringLiteral("Başlangıç Tarihi") : QStringLiteral("Bitiş Tarihi"));
    d->setObjectName(QStringLiteral("tarihDialog"));
    auto* takvim = new QCalendarWidget(d->card());
    takvim->setObjectName(QStringLiteral("takvim"));
    takvim->setLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
    takvim->setMinimumDate(QDate(2000, 1, 1));
    takvim->setMaximumDate(QDate(2101, 1, 1));
    // The calendar opens on today, not on the date chosen before.
    takvim->setSelectedDate(QDate::currentDate());
    takvim->setGridVisible(false);
    takvim->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    takvim->setMinimumSize(360, 280);
    d->body()->addWidget(takvim);
    QPushButton* iptal = d->addButton(QStringLiteral("İPTAL"), QStringLiteral("tarihIptal"));
    QPushButton* tamam = d->addButton(QStringLiteral("TAMAM"), QStringLiteral("tarihTamam"));
    connect(iptal, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    // Shared by TAMAM and by activating a day in the calendar. With the dialog as context, both
    // connections end when it goes.
    auto sec = [this, d, takvim, baslangic] {
        if (baslangic) baslangicTarihSec(takvim->selectedDate());
        else bitisTarihSec(takvim->selectedDate());
        d->closeDialog();
    };
    connect(tamam, &QPushButton::clicked, d, sec);
    connect(takvim, &QCalendarWidget::activated, d, sec);
    d->open();
    takvim->setFocus();
}

QCoro::Task<void> SatisHareketleri::hareketleriGetir(QString tip)
{
    QPointer<SatisHareketleri> self(this);
    auto r = co_await vura::api::ikiTarihArasiHareketler(m_kullaniciId, m_baslangic, m_bitis);
    // On failure, or once the screen is gone, the list, source and grid stay as they were, and
    // listelendi is not emitted.
    if (!self || !r.ok()) co_return;  // logged; the list stays as it was
    m_hareketler = hareket_rapor::filtrele(*r, tip);
    // m_hareketler and m_kaynak are replaced together, so a grid row index always points at the
    // same entry of m_hareketler.
    m_kaynak = std::make_shared<HareketDataSource>(m_hareketler, hareket_rapor::tartiliUrunler(m_kullaniciId));
    _yenile();
    emit listelendi();
}

QCoro::Task<void> SatisHareketleri::iptalEt(int satir)
{
    // The grid's row index refers to m_hareketler; out of range does nothing.
    if (satir < 0 || satir >= m_hareketler.size()) co_return;
    // A copy, so a later fetch does not change which movement this dialog is about.
    const Hareketler h = m_hareketler[satir];
    if (!hareket_rapor::iptalEdilebilir(h)) co_return;
    const Sayilar istek = hareket_rapor::iptalIstegi(h);
    // The same movement always gets the same key on this screen, however often the dialog is
    // opened.
    const QString anahtar = m_iptalAnahtarlari->anahtar(h.h_id);
    QPointer<SatisHareketleri> self(this);
    auto* d = new OverlayDialog(this, QStringLiteral("SATIŞ İPTALİ"));
    d->setObjectName(QStringLiteral("satisIptalDialog"));
    d->addText(QStringLiteral("Satışı iptal etmek istediğinize emin misiniz?"));
    QPushButton* hayir = d->addButton(QStringLiteral("HAYIR"), QStringLiteral("dialogNo"));
    QPushButton* evet = d->addButton(QStringLiteral("EVET"), QStringLiteral("dialogYes"));
    connect(hayir, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    d->setDefaultButton(hayir);  // a cancellation is never one Enter away
    QPointer<OverlayDialog> guard(d);
    // Shared by the button handler and the request, so a press during a pending request is
    // ignored.
    auto calisiyor = std::make_shared<bool>(false);
    connect(evet, &QPushButton::clicked, d, [self, guard, istek, anahtar, calisiyor, h] {
        if (*calisiyor) return;  // one request per press
        *calisiyor = true;
        // Everything is passed as parameters, so the coroutine frame holds its own copies rather
        // than captures of a lambda that is gone once it returns.
        auto gonder = [](QPointer<SatisHareketleri> self, QPointer<OverlayDialog> guard, Sayilar istek, QString anahtar,
                         std::shared_ptr<bool> calisiyor, Hareketler h) -> QCoro::Task<void> {
            const auto r = co_await vura::api::satisIptal(istek, anahtar);
            *calisiyor = false;
            if (!r.ok()) co_return;  // logged; the dialog stays open for another try
            if (self) {
                // True means the server cancelled; false is a refusal, shown in red.
                if (*r) {
                    snackbar::green(self, QStringLiteral("SATIŞ İPTALİ BAŞARILI!"), 4);
                    // The row that was tapped, found again (the list may have changed
                    // meanwhile), stays listed as the server now holds it: cancelled.
                    const auto i = self->m_hareketler.indexOf(h);
                    if (i >= 0) {
                        self->m_hareketler[i].h_iptal = 1;
                        self->m_kaynak = std::make_shared<HareketDataSource>(
                            self->m_hareketler, hareket_rapor::tartiliUrunler(self->m_kullaniciId));
                        self->_yenile();
                    }
                } else {
                    snackbar::red(self, QStringLiteral("SATIŞ İPTALİ BAŞARISIZ!"), 4);
                }
            }
            // After a reply, cancelled or refused, the dialog closes if it is still open.
            if (guard) guard->closeDialog();
        };
        vura::spawn(gonder(self, guard, istek, anahtar, calisiyor, h));
    });
    d->open();
    // iptalEt ends only when the dialog closes, by HAYIR or after a reply.
    co_await dialogs::waitClosed(d);
}

// Both totals leave out cancelled movements.
double SatisHareketleri::_calculateAmount() const { return hareket_rapor::toplamTutar(m_hareketler); }
double SatisHareketleri::_calculateTotalKdvAmount() const { return hareket_rapor::toplamKdv(m_hareketler); }

void SatisHareketleri::_pdf()
{
    // The title field keeps its previous text here.
    QPointer<SatisHareketleri> self(this);
    // m_rapor is shared between opens, so the title field keeps its last text. The callback does
    // nothing once the screen is gone.
    report_title_dialog::open(this, m_rapor, true, [self](std::optional<QString> baslik, bool kdv) -> QCoro::Task<vura::Status> {
        if (!self) co_return vura::Failure{QStringLiteral("Ekran kapandı")};
        co_return co_await self->exportDataGridToPdf(baslik, kdv);
    });
}

QCoro::Task<vura::Status> SatisHareketleri::exportDataGridToPdf(std::optional<QString> baslik, bool kdv)
{
    // Built from the grid's current source and the totals of the same m_hareketler, so rows and
    // totals agree.
    const auto rapor = satis::hareketRaporu(*m_kaynak, baslik, kdv, _calculateTotalKdvAmount(), _calculateAmount());
    auto r = co_await reports::exportReport(rapor);
    // This report catches its own errors: logged, never shown.
    if (!r.ok()) vura::log::line(QStringLiteral("PDF oluşturma hatası: ") + r.error());
    // Success is returned even when the export failed.
    co_return vura::Unit{};
}

SatisGrafigi* SatisHareketleri::grafigiAc()
{
    // The report's own date range, read anew by the picture.
    auto* g = new SatisGrafigi(m_kullaniciId, QDate::fromString(m_baslangic, Qt::ISODate), QDate::fromString(m_bitis, Qt::ISODate));
    if (auto* nav = Navigator::of(this)) nav->push(g);
    // Loading starts only after the chart is pushed; the picture fetches the range itself.
    vura::spawn(g->yukle());
    return g;
}
