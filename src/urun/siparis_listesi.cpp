/*
 * Shows the reorder list in a stack that switches between an empty-list message and a grid of
 * products under the threshold, whose order column is typed into. The constructor starts
 * listeyiYukle, which asks the server and, when it cannot be reached, filters the till's local
 * catalogue; either way the rows go through _kaynak, which also chooses the page. The PDF button
 * checks that every row has an order quantity, asks for a title and writes the report from
 * m_kaynak's rows.
 */
#include "siparis_listesi.h"

#include "api.h"
#include "katalog.h"
#include "log.h"
#include "reports/pdf_report.h"
#include "siparis_kurallari.h"
#include "stok_kaynaklari.h"
#include "stok_ortak.h"
#include "task_util.h"
#include "widgets/data_grid.h"
#include "widgets/glyphs.h"
#include "widgets/report_title_dialog.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

using namespace siparis;

namespace {
// A plain coroutine (no lambda captures to outlive) that writes the report while the
// screen is still there.
QCoro::Task<vura::Status> raporYaz(QPointer<SiparisListesi> self, std::optional<QString> baslik)
{
    // A screen closed before the dialog calls back gives success with nothing written.
    if (!self) co_return vura::Unit{};
    co_return co_await self->exportDataGridToPdf(std::move(baslik));
}
} // namespace

SiparisListesi::SiparisListesi(qint64 kullaniciId, qint64 esik, QWidget* parent)
    : QWidget(parent), m_kullaniciId(kullaniciId), m_esik(esik), m_baslik(std::make_shared<ReportTitleState>())
{
    setObjectName(QStringLiteral("siparisListesi"));
    const stok::Iskelet s = stok::iskelet(this, kBaslik, 250, QStringLiteral("siparisListesi"));

    m_sayfalar = new QStackedWidget;
    m_bos = new QLabel(kBosListe);
    m_bos->setObjectName(QStringLiteral("bosListeText"));
    m_bos->setAlignment(Qt::AlignCenter);
    m_bos->setWordWrap(true);
    m_bos->setStyleSheet(QStringLiteral("font-size: 16pt; font-weight: bold; color: #424242;"));
    m_sayfalar->addWidget(m_bos);

    m_grid = new DataGrid;
    m_grid->setObjectName(QStringLiteral("siparisGrid"));
    QList<grid::Column> cols;
    const QStringList names{QStringLiteral("barkod"), QStringLiteral("adi"), QStringLiteral("miktar"), QStringLiteral("siparis")};
    // Only the fourth column, i == 3 (siparis), gets the last flag set.
    for (int i = 0; i < names.size(); ++i) cols.append({names[i], kSutunlar[i], true, i == 3});
    m_grid->setColumns(cols);
    m_sayfalar->addWidget(m_grid);
    s.icerik->addWidget(m_sayfalar, 1);
    s.govde->setMinimumHeight(500);

    auto* pdf = stok::buton(kPdfOlustur, QStringLiteral("pdfOlusturButton"));
    pdf->setIcon(glyphs::icon(glyphs::Glyph::Download, Qt::white, 24));
    pdf->setIconSize(QSize(24, 24));
    auto* alt = new QWidget;
    auto* altSatir = new QVBoxLayout(alt);
    altSatir->setContentsMargins(16, 8, 16, 16);
    altSatir->addWidget(pdf);
    s.kok->addWidget(alt);
    connect(pdf, &QPushButton::clicked, this, &SiparisListesi::_pdfOlustur);

    // m_kaynak starts as an empty source, so it is never null when _pdfOlustur reads it, and the
    // empty message shows until the load ends.
    _kaynak(std::make_shared<UrunlerDataSource>(QList<SiparisSatiri>()));
    vura::spawn(listeyiYukle());
}

bool SiparisListesi::bosListeGorunuyor() const { return m_sayfalar->currentWidget() == m_bos; }

void SiparisListesi::_kaynak(std::shared_ptr<UrunlerDataSource> kaynak)
{
    m_kaynak = std::move(kaynak);
    m_grid->setSource(m_kaynak);
    // A successful load with no rows also shows the empty message.
    m_sayfalar->setCurrentWidget(m_kaynak->rowCount() == 0 ? static_cast<QWidget*>(m_bos) : m_grid);
}

QCoro::Task<void> SiparisListesi::listeyiYukle()
{
    QPointer<SiparisListesi> self(this);
    auto liste = co_await vura::api::siparisListesi(m_kullaniciId, m_esik);
    if (!self || stok::kapandi(this)) co_return;
    // Only an unreachable server falls back; a refusal goes straight to yuklendi(false).
    if (!liste && ulasilamadi(liste.failure().httpStatus)) {
        // The server cannot be reached: the till's own copy of the products answers.
        const vura::katalog::IcerikPtr icerik = co_await vura::katalog::ac(m_kullaniciId);
        if (!self || stok::kapandi(this)) co_return;
        // The local list replaces the failure only when the catalogue is filled; otherwise the
        // failure stands.
        if (icerik->dolu) liste = esikAltindakiler(icerik->urunler, double(m_esik));
    }
    if (!liste) {
        emit yuklendi(false);
        co_return;
    }
    _kaynak(std::make_shared<UrunlerDataSource>(satirlar(*liste)));
    emit yuklendi(true);
}

void SiparisListesi::_pdfOlustur()
{
    // A quantity still being typed counts.
    if (QTableView* v = m_grid->view()) {
        if (QWidget* ed = v->indexWidget(v->currentIndex())) ed->clearFocus();
        v->setFocus();
    }
    if (siparisMiktariBosVarMi(m_kaynak->satirlar())) {
        snackbar::show(this, kMiktarGiriniz, snackbar::Kind::Red, 4);
        return;
    }
    // The title state is shared with the dialog, so it is cleared before each opening and no
    // earlier title is carried over.
    m_baslik->title.clear();
    QPointer<SiparisListesi> self(this);
    // The callback holds only a QPointer and hands the work to raporYaz, so the returned task does
    // not rely on this lambda's captures.
    report_title_dialog::open(this, m_baslik, false, [self](std::optional<QString> baslik, bool) {
        return raporYaz(self, std::move(baslik));
    });
}

QCoro::Task<vura::Status> SiparisListesi::exportDataGridToPdf(std::optional<QString> baslik)
{
    reports::TableReport r;
    r.fileName = kDosya.mid(1);
    r.title = baslik;
    // A blank or whitespace-only title leaves no room above the table.
    r.tableTop = baslik && !baslik->trimmed().isEmpty() ? 40 : 0;
    r.headers = kPdfSutunlar;
    // Rows are read from m_kaynak, with the typed order quantities, not from the view.
    for (const SiparisSatiri& s : m_kaynak->satirlar()) r.rows << pdfHucreleri(s);
    r.header = reports::headerStyle(12);
    r.body = reports::bodyStyle(14);
    QPointer<SiparisListesi> self(this);
    const vura::Status yazildi = co_await reports::exportReport(std::move(r));
    // The reorder list keeps its failures to the log.
    if (!yazildi) vura::log::line(QStringLiteral("PDF oluşturma hatası: ") + yazildi.error());
    if (self) emit pdfYazildi(yazildi.ok());
    // The result is always success; a failed write shows only in the log and in pdfYazildi(false).
    co_return vura::Unit{};
}
