/*
 * Runs the screen that writes the product catalogue to a workbook and imports products from a
 * chosen workbook, handing layout, checks and row booking to excel_aktarim. The constructor builds
 * the buttons, the hidden preview and import controls, and starts a product read. Choosing a file
 * loads the workbook into m_kitap and fills the preview. An import asks whether to add or replace,
 * checks the sheet, rereads the products, may delete them, and then books the rows under a busy
 * dialog. m_calisiyor keeps export, import and continuation from overlapping, and a stopped import
 * leaves its AktarimDurumu in m_devam for the continue button.
 */
#include "excell_urun_al.h"

#include "log.h"
#include "platform/documents.h"
#include "platform/file_picker.h"
#include "platform/launcher.h"
#include "task_util.h"
#include "widgets/data_grid.h"
#include "widgets/glyphs.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"
#include "widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

using namespace excel_aktarim;

namespace {

constexpr int kYanBosluk = 650;  // the content is as wide as the window less this
constexpr int kEnAzGenislik = 420;

// Closes the dialog only while it still exists (the QPointer is null once it is deleted), then
// clears the pointer so a second call does nothing.
void kapat(QPointer<OverlayDialog>& d)
{
    if (d) d->closeDialog();
    d = nullptr;
}

// The preview rows: every kept sheet's rows under the first sheet's header, each fitted
// to the header's width so a cell stays under its own column.
class _DataGridSource : public GridRowSource {
public:
    // Cell names c0, c1, … match the column keys that _onizlemeyiKur gives the grid, so each cell
    // is found under its own column.
    _DataGridSource(int genislik, QList<QStringList> satirlar) : m_genislik(genislik), m_satirlar(std::move(satirlar))
    {
        for (int i = 0; i < m_genislik; ++i) m_adlar << QStringLiteral("c%1").arg(i);
    }
    QStringList cellNames() const override { return m_adlar; }
    int rowCount() const override { return int(m_satirlar.size()); }
    QVariant value(int row, int cell) const override
    {
        // A row outside the list gives an empty QVariant instead of reading past the end.
        if (row < 0 || row >= m_satirlar.size()) return {};
        // A cell index past this row's length yields an empty string through QList::value, so
        // short rows show blanks.
        return m_satirlar.at(row).value(cell);
    }

private:
    int m_genislik;
    QStringList m_adlar;
    QList<QStringList> m_satirlar;
};

} // namespace

// The body sits between two equal stretches, so it stays centred, and resizeEvent sets its width.
// The preview, import and continue controls start hidden until a workbook is loaded or an import
// stops.
ExcellUrunAl::ExcellUrunAl(qint64 kullaniciId, QWidget* parent) : QWidget(parent), m_kullaniciId(kullaniciId)
{
    setObjectName(QStringLiteral("excellUrunAl"));
    theme::makeWhite(this);

    auto* kok = new QVBoxLayout(this);
    kok->setContentsMargins(0, 0, 0, 0);
    kok->setSpacing(0);
    kok->addWidget(new TitleBar(QStringLiteral("Excel İşlemleri"), true));

    auto* orta = new QHBoxLayout;
    orta->setContentsMargins(0, 0, 0, 0);
    m_govde = new QWidget;
    m_govde->setObjectName(QStringLiteral("excelGovde"));
    orta->addStretch(1);
    orta->addWidget(m_govde);
    orta->addStretch(1);
    kok->addLayout(orta, 1);

    auto* v = new QVBoxLayout(m_govde);
    v->setContentsMargins(0, 24, 0, 24);
    v->setSpacing(14);

    QPushButton* disa = _buildGridItem(glyphs::icon(glyphs::Glyph::Upload, Qt::white, 28),
                                       QStringLiteral("ÜRÜNLERİ EXCEL'E AKTAR"), QStringLiteral("disaAktarButton"));
    connect(disa, &QPushButton::clicked, this, [this] { vura::spawn(disaAktar()); });
    v->addWidget(disa);
    QPushButton* al = _buildGridItem(glyphs::icon(glyphs::Glyph::Download, Qt::white, 28),
                                     QStringLiteral("EXCEL'DEN ÜRÜNLERİ AL"), QStringLiteral("excelAlButton"));
    connect(al, &QPushButton::clicked, this, &ExcellUrunAl::_bilgiDiyalogu);
    v->addWidget(al);

    m_hata = new QLabel;
    m_hata->setObjectName(QStringLiteral("okumaHatasi"));
    m_hata->setWordWrap(true);
    m_hata->setStyleSheet(QStringLiteral("color: %1; font-size: 15px; font-weight: bold; padding: 6px 2px;")
                              .arg(theme::titleRed().name()));
    m_hata->hide();
    v->addWidget(m_hata);

    m_onizleme = new DataGrid;
    m_onizleme->setObjectName(QStringLiteral("excelOnizleme"));
    m_onizleme->setRowHeight(40);
    QFont govdeYazisi = m_onizleme->font();
    govdeYazisi.setPointSize(11);
    m_onizleme->setBodyFont(govdeYazisi);
    QFont baslikYazisi = govdeYazisi;
    baslikYazisi.setBold(true);
    m_onizleme->setHeaderFont(baslikYazisi);
    m_onizleme->hide();
    v->addWidget(m_onizleme, 1);

    m_aktar = _buildGridItem(glyphs::icon(glyphs::Glyph::Upload, Qt::white, 28), QStringLiteral("VERİLERİ AKTAR "),
                             QStringLiteral("verileriAktarButton"));
    connect(m_aktar, &QPushButton::clicked, this, [this] { vura::spawn(verileriAktar()); });
    m_aktar->hide();
    v->addWidget(m_aktar);
    m_devamButon = _buildGridItem(glyphs::icon(glyphs::Glyph::Upload, Qt::white, 28), kKaldigiYerdenDevam,
                                  QStringLiteral("kaldigiYerdenDevamButton"));
    connect(m_devamButon, &QPushButton::clicked, this, [this] { vura::spawn(kaldigiYerdenDevam()); });
    m_devamButon->hide();
    v->addWidget(m_devamButon);
    v->addStretch(0);

    // Not awaited: m_mevcut fills in later. The import does not depend on it, because _extractData
    // reads the list again just before matching.
    vura::spawn(urunGetir());
}

void ExcellUrunAl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The body is the window width less kYanBosluk, but never narrower than kEnAzGenislik: a
    // 1400-wide window gives 750, and a 900-wide window gives 250, which is raised to 420.
    m_govde->setFixedWidth(qMax(kEnAzGenislik, event->size().width() - kYanBosluk));
}

QPushButton* ExcellUrunAl::_buildGridItem(const QIcon& icon, const QString& caption, const QString& nesneAdi)
{
    // The two leading spaces keep the caption apart from the 28-pixel icon; hover and focus switch
    // to a darker red.
    auto* b = new QPushButton(icon, QStringLiteral("  ") + caption);
    b->setObjectName(nesneAdi);
    b->setIconSize(QSize(28, 28));
    b->setFixedHeight(65);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-size: 17px; font-weight: bold;"
                                    " border: none; border-radius: 10px; }"
                                    "QPushButton:hover, QPushButton:focus { background: #B80101; }")
                         .arg(theme::titleRed().name()));
    return b;
}

QCoro::Task<void> ExcellUrunAl::urunGetir()
{
    QPointer<ExcellUrunAl> self(this);
    vura::api::UrunListeSecenek secenek;
    secenek.missingListIsEmpty = true;
    const auto r = co_await vura::api::urunGetir(m_kullaniciId, secenek);
    // A failed read, or a screen destroyed during the await, leaves m_mevcut as it was.
    if (!self || !r) co_return;
    m_mevcut = *r;
}

// Reads the products afresh rather than using m_mevcut. The guard lets only one export, import or
// continuation run at a time. bitir releases it and emits islemBitti, but only while the screen
// still exists. A screen closed during the read returns without calling bitir.
QCoro::Task<void> ExcellUrunAl::disaAktar()
{
    QPointer<ExcellUrunAl> self(this);
    if (m_calisiyor) co_return;
    m_calisiyor = true;
    auto bitir = [&] {
        if (!self) return;
        m_calisiyor = false;
        emit islemBitti();
    };
    vura::api::UrunListeSecenek secenek;
    secenek.missingListIsEmpty = true;
    const auto urunler = co_await vura::api::urunGetir(m_kullaniciId, secenek);
    if (!self || _kapandi()) co_return;
    if (!urunler) {
        vura::log::line(QStringLiteral("Hata: ") + urunler.error());
        snackbar::red(this, QStringLiteral("Ürünler okunamadı: ") + urunler.error());
        bitir();
        co_return;
    }
    // With no products, no file is written; the user only sees a notice.
    if (urunler->isEmpty()) {
        co_await dialogs::alert(this, QStringLiteral("Kayıtlı Ürün Yok!!!"));
        bitir();
        co_return;
    }
    // kDosyaAdi begins with a slash, so this gives the documents folder followed by /urunler.xlsx.
    const QString yol = documents::folder() + kDosyaAdi;
    const auto yazildi = excel_aktarim::disaAktar(*urunler, yol);
    if (!yazildi) {
        vura::log::line(QStringLiteral("Excel kaydetme hatası: ") + yazildi.error());
        snackbar::red(this, QStringLiteral("Dosya kaydedilemedi: ") + yazildi.error());
        bitir();
        co_return;
    }
    // The file is opened only after the user closes the success notice.
    co_await dialogs::alert(this, QStringLiteral("Dosya başarıyla kaydedildi: ") + yol);
    // Then hand the file on (the desktop's share step: open it with its application).
    launcher::openFile(yol);
    bitir();
}

// Lists the seven required headers in kBasliklar order, followed by the accepted currency codes.
// The select button closes this dialog before the picker opens.
void ExcellUrunAl::_bilgiDiyalogu()
{
    auto* d = new OverlayDialog(this, QStringLiteral("Excel Dosyanızın Sütun Başlıkları Büyük Harflerle Aşağıdaki Sıralamada Olmalıdır."));
    d->setObjectName(QStringLiteral("sutunBilgisi"));
    QStringList satirlar(kBasliklar.begin(), kBasliklar.end());
    satirlar << QStringLiteral("(TRY,USD,EUR,GBP)");
    QLabel* l = d->addText(satirlar.join(QLatin1Char('\n')));
    l->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: bold; color: #424242;"));
    QPushButton* sec = d->addButton(QStringLiteral("Dosya Seç"), QStringLiteral("dosyaSecButton"), theme::titleRed());
    connect(sec, &QPushButton::clicked, this, [this, d] {
        d->closeDialog();
        _loadExcel();
    });
    d->open();
    sec->setFocus();
}

void ExcellUrunAl::_loadExcel()
{
    const QString yol = file_picker::pickFile(this, QStringLiteral("Excel Dosyası Seç"), QStringLiteral("Excel (*.xlsx)"));
    // A cancelled picker changes nothing: the earlier workbook, preview and continuation stay.
    if (yol.isEmpty()) {
        vura::log::line(QStringLiteral("Dosya seçilmedi."));
        return;
    }
    auto kitap = yukle(yol);
    // A continuation belongs to the rows of the earlier workbook, so it is dropped and its button
    // hidden as soon as a new file is chosen, whether or not it loads.
    m_devam.reset();
    _devamGoster();
    if (!kitap) {
        vura::log::line(QStringLiteral("Dosya seçme hatası: ") + kitap.error());
        // The earlier preview goes, so it cannot be imported in place of the chosen file.
        m_kitap = {};
        m_hata->setText(kOkunamadi + kitap.error());
        m_hata->show();
        _onizlemeyiKur();
        return;
    }
    m_kitap = std::move(*kitap);
    m_hata->hide();
    _onizlemeyiKur();
    vura::log::line(QStringLiteral("Excel verileri başarıyla yüklendi."));
}

// An empty workbook hides the grid and the import button. Otherwise the first sheet's first row
// supplies both the column count and the header texts. The count is at least 1, so an empty header
// row still gives one column. Example: a 7-cell header gives columns c0–c6; onizlemeSatirlari then
// cuts a 9-cell row to 7 and pads a 5-cell row with two blanks.
void ExcellUrunAl::_onizlemeyiKur()
{
    if (m_kitap.bos()) {
        m_onizleme->setSource(nullptr);
        m_onizleme->hide();
        m_aktar->hide();
        return;
    }
    const QStringList baslik = m_kitap.sayfalar.first().satirlar.first();
    const int genislik = qMax(1, int(baslik.size()));
    QList<grid::Column> sutunlar;
    for (int i = 0; i < genislik; ++i)
        sutunlar << grid::Column{QStringLiteral("c%1").arg(i), baslik.value(i), true, false, Qt::AlignCenter};
    m_onizleme->setColumns(sutunlar);
    m_onizleme->setSource(std::make_shared<_DataGridSource>(genislik, onizlemeSatirlari(m_kitap, genislik)));
    m_onizleme->show();
    m_aktar->show();
}

// The coroutine finishes only when the dialog closes, so callers that await it go on only after
// the user dismisses the error.
QCoro::Task<void> ExcellUrunAl::_showError(QString metin)
{
    auto* d = new OverlayDialog(this, QStringLiteral("Hata"));
    d->setObjectName(QStringLiteral("hataDiyalogu"));
    d->addText(metin);
    QPushButton* tamam = d->addButton(QStringLiteral("Tamam"), QStringLiteral("tamamButton"));
    connect(tamam, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
    d->open();
    co_await dialogs::waitClosed(d);
}

QCoro::Task<void> ExcellUrunAl::verileriAktar()
{
    // The guard is taken before the first question, so a second tap on the import button while a
    // dialog is open is ignored.
    if (m_calisiyor || m_kitap.bos()) co_return;
    m_calisiyor = true;
    QPointer<ExcellUrunAl> self(this);
    // Only the buttons answer: a tap beside the first question must not lead on to the
    // question that deletes the catalogue.
    const bool ekle = co_await dialogs::confirm(this, QStringLiteral("Ürünler mevcut listenin üzerine eklenecektir.\nOnaylıyor musunuz?"),
                                                QString(), false);
    if (!self || _kapandi()) co_return;
    bool degistir = false;
    // Declining to add leads to the replace question. Only EVET sets the shared flag, so any other
    // way of closing the dialog counts as no.
    if (!ekle) {
        auto* d = new OverlayDialog(this, QStringLiteral("Mevcut ürünleriniz silinip, yerine bu ürünler geçecektir.\nOnaylıyor musunuz?"),
                                    false);
        d->setObjectName(QStringLiteral("degistirSorusu"));
        // The flag is shared because the EVET handler writes it and this coroutine reads it after
        // the dialog has closed.
        auto cevap = std::make_shared<bool>(false);
        QPushButton* hayir = d->addButton(QStringLiteral("Hayır"), QStringLiteral("dialogNo"));
        QPushButton* evet = d->addButton(QStringLiteral("EVET"), QStringLiteral("dialogYes"), theme::titleRed());
        connect(hayir, &QPushButton::clicked, d, &OverlayDialog::closeDialog);
        connect(evet, &QPushButton::clicked, d, [d, cevap] {
            *cevap = true;
            d->closeDialog();
        });
        d->open();
        co_await dialogs::waitClosed(d);
        if (!self || _kapandi()) co_return;
        // Refusing both questions ends the run without touching the catalogue and releases the
        // guard.
        if (!*cevap) {
            m_calisiyor = false;
            emit islemBitti();
            co_return;
        }
        degistir = true;
    }
    co_await _extractData(degistir);
    if (!self) co_return;
    m_calisiyor = false;
    emit islemBitti();
}

// Steps run in order: check the sheet, reread the products, delete them if replacing, then import.
// A failure at any step returns before the later steps run. The caller releases the guard
// afterwards.
QCoro::Task<void> ExcellUrunAl::_extractData(bool degistir)
{
    QPointer<ExcellUrunAl> self(this);
    // Only the first sheet is checked and imported, while the preview shows the rows of every
    // sheet.
    const xlsx::Sayfa sayfa = m_kitap.sayfalar.first();
    // The workbook is checked before anything is deleted: a wrong file must never cost
    // the catalogue.
    const auto kontrol = kontrolEt(sayfa);
    if (const QString* hata = std::get_if<QString>(&kontrol)) {
        co_await _showError(*hata);
        co_return;
    }

    // Matched against the products as they are now, never against a read that failed
    // at opening (every row would become a new product) or one made before an earlier
    // import added its rows. No list, no import: nothing is written, not even the delete.
    vura::api::UrunListeSecenek secenek;
    secenek.missingListIsEmpty = true;
    const auto taze = co_await vura::api::urunGetir(m_kullaniciId, secenek);
    if (!self || _kapandi()) co_return;
    if (!taze) {
        vura::log::line(QStringLiteral("Hata: ") + taze.error());
        m_hata->setText(kListeAlinamadi);
        m_hata->show();
        snackbar::red(this, kListeAlinamadi, 4);
        co_return;
    }
    m_hata->hide();
    m_mevcut = *taze;

    if (degistir) {
        const auto silindi = co_await vura::api::urunListesiSil(m_kullaniciId);
        if (!self || _kapandi()) co_return;
        if (!silindi) co_return;  // logged by the request; nothing imported
        // The server has just deleted every product: the rows match none.
        m_mevcut.clear();
    }
    // A new import replaces any stopped one, and yeniAktarim gives it a new name, so its keys
    // cannot meet those of the earlier import.
    m_devam.reset();
    _devamGoster();
    co_await _aktar(yeniAktarim(m_mevcut));
}

// Needs a stored continuation and a loaded workbook. The stored state is copied into _aktar and
// stays in m_devam until the outcome replaces or clears it.
QCoro::Task<void> ExcellUrunAl::kaldigiYerdenDevam()
{
    if (m_calisiyor || !m_devam || m_kitap.bos()) co_return;
    m_calisiyor = true;
    QPointer<ExcellUrunAl> self(this);
    co_await _aktar(*m_devam);
    if (!self) co_return;
    m_calisiyor = false;
    emit islemBitti();
}

void ExcellUrunAl::_devamGoster()
{
    // The button shows only when there is both something to continue and a workbook to continue
    // with.
    m_devamButon->setVisible(m_devam.has_value() && !m_kitap.bos());
}

QCoro::Task<void> ExcellUrunAl::_aktar(AktarimDurumu durum)
{
    QPointer<ExcellUrunAl> self(this);
    // The columns are looked up again here because a continuation reaches _aktar without passing
    // through _extractData.
    const xlsx::Sayfa sayfa = m_kitap.sayfalar.first();
    const auto kontrol = kontrolEt(sayfa);
    if (!std::holds_alternative<Sutunlar>(kontrol)) co_return;  // checked before the import began
    const Sutunlar sutunlar = std::get<Sutunlar>(kontrol);

    // The progress text goes into the busy dialog's "dialogText" label, for example "İşlenen Ürün:
    // 3 / 10". The label is held through a QPointer, so updates after the label is gone do
    // nothing.
    QPointer<OverlayDialog> ilerleme = dialogs::showBusy(this, QString());
    ilerleme->titleLabel()->setText(QStringLiteral("Veriler Aktarılıyor..."));
    ilerleme->titleLabel()->show();
    QPointer<QLabel> satir = ilerleme->findChild<QLabel*>(QStringLiteral("dialogText"));
    // Named, not built inside the co_await: g++ 12 destroys such a converted temporary
    // twice, and the second release of the QPointer corrupts the heap.
    std::function<void(int, int)> ilerlemeyiGoster = [satir](int k, int n) {
        if (satir) satir->setText(QStringLiteral("İşlenen Ürün: %1 / %2").arg(k).arg(n));
    };
    const auto sonuc = co_await aktarKaldigiYerden(sayfa, sutunlar, std::move(durum), m_kullaniciId, ilerlemeyiGoster);
    // The busy dialog is closed before the screen checks are made, so it does not stay open over a
    // screen that was popped during the import.
    kapat(ilerleme);
    if (!self || _kapandi()) co_return;
    if (!sonuc.tamam()) {
        // Rows before the stop are booked: the screen offers to go on from that row
        // instead of applying them again, and says where it stopped.
        m_devam = sonuc.durum;
        _devamGoster();
        m_hata->setText(hataMetni(sonuc));
        m_hata->show();
        vura::log::line(hataMetni(sonuc));
        co_await _showError(hataMetni(sonuc));
        co_return;
    }
    // After a complete import no continuation is left, and the error line from an earlier stop is
    // hidden.
    m_devam.reset();
    _devamGoster();
    m_hata->hide();
    auto* d = new OverlayDialog(this, bitisBasligi(sonuc), false);
    d->setObjectName(QStringLiteral("aktarimSonucu"));
    d->addText(bitisMetni(sonuc));
    QPushButton* don = d->addButton(QStringLiteral("Anasayfaya Dön"), QStringLiteral("anasayfayaDonButton"), theme::titleRed());
    // Returns by popping this screen from its Navigator, or by closing the widget when it is not
    // inside one.
    connect(don, &QPushButton::clicked, this, [this, d] {
        d->closeDialog();
        if (Navigator* nav = Navigator::of(this)) nav->popScreen(this);
        else close();
    });
    d->open();
    don->setFocus();
    co_await dialogs::waitClosed(d);
}

// True only when the screen has a Navigator that no longer lists it, that is, after it was popped.
// A screen outside any Navigator never counts as closed.
bool ExcellUrunAl::_kapandi()
{
    Navigator* nav = Navigator::of(this);
    return nav && nav->indexOf(this) < 0;
}
