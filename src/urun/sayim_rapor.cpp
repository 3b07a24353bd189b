/*
 * Builds the count report screen: a date button that opens a calendar overlay, a fetch button, a
 * four-column grid and a print button below the scrolling column. The selected day is kept as text
 * in m_tarih and set through tarihSec, by the constructor with today and by the calendar.
 * sayimGetir sends that text with the user id and swaps the grid's source on success, while
 * exportDataGridToPdf prints whatever rows the grid's source holds at that moment. Both coroutines
 * check a QPointer after their await and report through getirildi and pdfYazildi.
 */
#include "sayim_rapor.h"

#include "api.h"
#include "log.h"
#include "reports/pdf_report.h"
#include "sayim_rapor_kurallari.h"
#include "stok_kaynaklari.h"
#include "stok_ortak.h"
#include "task_util.h"
#include "widgets/data_grid.h"
#include "widgets/overlay_dialog.h"

#include <QCalendarWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

using namespace sayim_rapor;

SayimRapor::SayimRapor(qint64 kullaniciId, QWidget* parent) : QWidget(parent), m_kullaniciId(kullaniciId)
{
    setObjectName(QStringLiteral("sayimRapor"));
    const stok::Iskelet s = stok::iskelet(this, kBaslik, 500, QStringLiteral("sayimRapor"));
    s.icerik->setSpacing(14);

    m_tarihButon = new QPushButton;
    m_tarihButon->setObjectName(QStringLiteral("tarihButton"));
    m_tarihButon->setFlat(true);
    m_tarihButon->setCursor(Qt::PointingHandCursor);
    m_tarihButon->setStyleSheet(QStringLiteral("QPushButton { font-size: 20pt; color: #5E35B1; border: none; padding: 8px; }"
                                               "QPushButton:hover { background: #EDE7F6; border-radius: 8px; }"
                                               "QPushButton:focus { background: #EDE7F6; border-radius: 8px; }"));
    connect(m_tarihButon, &QPushButton::clicked, this, &SayimRapor::_tarihSeciciAc);
    s.icerik->addWidget(m_tarihButon);

    auto* getir = stok::buton(kGetir, QStringLiteral("sayimGetirButton"));
    // Each click spawns a fetch without waiting for the last one, so two quick clicks run two
    // fetches and the one that finishes last fills the grid.
    connect(getir, &QPushButton::clicked, this, [this] { vura::spawn(sayimGetir()); });
    s.icerik->addWidget(getir);

    m_grid = new DataGrid;
    m_grid->setObjectName(QStringLiteral("sayimRaporGrid"));
    QList<grid::Column> cols;
    const QStringList names{QStringLiteral("barkod"), QStringLiteral("adi"), QStringLiteral("miktar"), QStringLiteral("siparis")};
    // Internal cell names and headers are paired by position, so "miktar" is shown as "Miktar" and
    // "siparis" as "Sayım Miktarı"; kSutunlar needs at least as many entries as names.
    for (int i = 0; i < names.size(); ++i) cols.append({names[i], kSutunlar[i]});
    m_grid->setColumns(cols);
    // An empty source gives the grid its columns with no rows until the first successful fetch.
    m_grid->setSource(std::make_shared<SayimDataSource>(QList<Sayimlar>()));
    s.icerik->addWidget(m_grid);
    s.icerik->addStretch(1);

    // The print button stays at the bottom, outside the scrolling column.
    auto* pdf = stok::buton(kPdfOlustur, QStringLiteral("pdfOlusturButton"));
    auto* alt = new QWidget;
    auto* altSatir = new QVBoxLayout(alt);
    altSatir->setContentsMargins(16, 8, 16, 16);
    altSatir->addWidget(pdf);
    s.kok->addWidget(alt);
    connect(pdf, &QPushButton::clicked, this, [this] {
        // Not awaited; a failure is only logged.
        vura::spawn([](QPointer<SayimRapor> self) -> QCoro::Task<void> {
            if (self) (void)co_await self->exportDataGridToPdf();
        }(QPointer<SayimRapor>(this)));
    });

    // Today is chosen at start, so m_tarih and the button text are filled before the user picks
    // any day.
    tarihSec(QDate::currentDate());
}

void SayimRapor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The grid follows the window height divided by 1.75, at least 200: a 700 px window gives 400,
    // a 300 px window gives 171 and is raised to 200.
    m_grid->setFixedHeight(qMax(200, int(window()->height() / 1.75)));
}

void SayimRapor::tarihSec(const QDate& gun)
{
    m_tarih = tarihMetni(gun);
    m_tarihButon->setText(tarihButonu(m_tarih));
}

void SayimRapor::_tarihSeciciAc()
{
    auto* d = new OverlayDialog(this, QStringLiteral("Tarih Seçiniz"), true);
    d->setObjectName(QStringLiteral("tarihSecici"));
    auto* takvim = new QCalendarWidget(d);
    takvim->setObjectName(QStringLiteral("takvim"));
    takvim->setLocale(QLocale(QLocale::Turkish, QLocale::Turkey));
    takvim->setFirstDayOfWeek(Qt::Monday);
    // Selectable days run from 2000-01-01 to 2101-01-01.
    takvim->setMinimumDate(kEnErken);
    takvim->setMaximumDate(kEnGec);
    // The calendar always opens on today, not on the day already chosen.
    takvim->setSelectedDate(QDate::currentDate());
    takvim->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    takvim->setMinimumSize(420, 320);
    d->body()->addWidget(takvim);
    auto* iptal = d->addButton(QStringLiteral("İPTAL"), QStringLiteral("tarihIptal"));
    auto* tamam = d->addButton(QStringLiteral("TAMAM"), QStringLiteral("tarihTamam"));
    connect(iptal, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    // Shared by TAMAM and by activation on the calendar; both connections use the dialog as
    // context, so they end with the dialog object.
    auto sec = [this, d, takvim] {
        tarihSec(takvim->selectedDate());
        d->closeDialog();
    };
    connect(tamam, &QPushButton::clicked, d, sec);
    connect(takvim, &QCalendarWidget::activated, d, sec);  // Enter or a double click
    d->open();
    takvim->setFocus();
}

QCoro::Task<void> SayimRapor::sayimGetir()
{
    // m_tarih is read when the call starts, so a day picked during the wait does not change what
    // is fetched.
    QPointer<SayimRapor> self(this);
    const auto liste = co_await vura::api::sayimGetir(m_kullaniciId, m_tarih);
    // After the wait, nothing is touched or emitted when the screen is gone or closed.
    if (!self || stok::kapandi(this)) co_return;
    if (!liste) {
        emit getirildi(false);
        co_return;
    }
    // A successful reply replaces the source as a whole, an empty list included.
    m_grid->setSource(std::make_shared<SayimDataSource>(*liste));
    emit getirildi(true);
}

QCoro::Task<vura::Result<QString>> SayimRapor::exportDataGridToPdf()
{
    // Title and file name carry the selected day, even when the rows are an earlier day's.
    reports::TableReport r;
    // pdfDosyasi gives "/2025-03-07Sayım.pdf"; mid(1) drops the slash, leaving
    // "2025-03-07Sayım.pdf" as the file name, and the slash is put back in the returned path.
    r.fileName = pdfDosyasi(m_tarih).mid(1);
    r.title = pdfBasligi(m_tarih);
    r.titleFont = reports::reportFont(18, false);
    r.tableTop = 40;
    r.headers = kPdfSutunlar;
    // Rows come from the grid's current source through its own cell names; with no source the
    // sheet has only its header.
    if (GridRowSource* src = m_grid->source()) r.rows = reports::rowsFromSource(*src, src->cellNames());
    // The count sheet is the small print: 8 pt throughout, no shaded header.
    reports::CellStyle kucuk = reports::bodyStyle(8);
    r.header = kucuk;
    r.header.background = QColor();
    r.body = kucuk;
    const QString path = QStringLiteral("/") + r.fileName;
    // The self check guards only the signals: the result is still returned to the awaiting caller
    // when the screen is gone.
    QPointer<SayimRapor> self(this);
    const vura::Status yazildi = co_await reports::exportReport(std::move(r));
    if (!yazildi) {
        vura::log::line(QStringLiteral("PDF oluşturma hatası: ") + yazildi.error());
        if (self) emit pdfYazildi(false);
        co_return yazildi.failure();
    }
    if (self) emit pdfYazildi(true);
    co_return path;
}
