/*
 * Builds the label dialog over a screen: a table of products with a count per row, an optional
 * group filter, and layout fields that switch between roll and A4. On YAZDIR or PDF, `topla`
 * copies the fields into the stored settings, saves them, and turns the counts into labels with
 * `etiketler`. For YAZDIR, the PDF bytes from `pdfBaytlari` go to the printing system in
 * `yaziciyaGonder`; for PDF, `pdfYaz` writes a file that the launcher then opens. A `QPointer`
 * guard lets every report fall back to the screen when the dialog has already gone.
 */
#include "etiket_yazdir.h"

#include "etiket_cizimi.h"
#include "etiket_kurallari.h"
#include "katalog.h"
#include "platform/documents.h"
#include "platform/launcher.h"
#include "platform/printing.h"
#include "task_util.h"
#include "widgets/overlay_dialog.h"
#include "widgets/printer_choice.h"
#include "widgets/snackbar.h"
#include "widgets/theme.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHash>
#include <QHeaderView>
#include <QMap>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace etiket {

namespace {

const QString kYaziciYanitVermiyor = QStringLiteral("Yazıcı yanıt vermiyor: etiketler yazdırılamadı");

// The range is set before the value, so a stored size outside it is clamped by the spin box. With
// zero decimals only whole millimetres are entered.
QDoubleSpinBox* mmAlani(const QString& ad, double deger, double enAz, double enCok, QWidget* parent)
{
    auto* s = new QDoubleSpinBox(parent);
    s->setObjectName(ad);
    s->setRange(enAz, enCok);
    s->setDecimals(0);
    s->setSuffix(QStringLiteral(" mm"));
    s->setValue(deger);
    return s;
}

// The lower bound of 1 keeps a column or row count from ever being entered as 0.
QSpinBox* sayiAlani(const QString& ad, int deger, int enCok, QWidget* parent)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(ad);
    s->setRange(1, enCok);
    s->setValue(deger);
    return s;
}

// The paper the queue is asked for: the roll's own size, or A4 sheets.
QString medya(const Ayarlar& a)
{
    if (a.duzen == Duzen::A4) return QStringLiteral("A4");
    const QSizeF mm = sayfaMm(a);
    // For a roll whose `sayfaMm` is 58 × 40 this gives "Custom.58x40mm"; fractional millimetres
    // are rounded by `qRound`.
    return QStringLiteral("Custom.%1x%2mm").arg(qRound(mm.width())).arg(qRound(mm.height()));
}

// Hands the labels to the printing system off the interface thread and says the truth: done
// only when the job is reported printed. A job left waiting is cancelled, so a printer that
// answers late prints nothing the cashier then prints again.
QCoro::Task<void> yaziciyaGonder(QPointer<OverlayDialog> diyalog, QPointer<QWidget> ekran, QByteArray pdf, QString yazici,
                         QString media)
{
    const printing::Outcome sonuc = co_await printing::print(yazici, pdf, QStringLiteral("Etiketler"), media);
    // A cancel is sent only when the queue issued a job number; a failure before queueing has no
    // job to cancel.
    if (!sonuc.printed && sonuc.job > 0) co_await printing::cancel(yazici, sonuc.job);
    // After the awaits the dialog may have been closed and even the screen destroyed; messages go
    // to whichever still exists, and to nobody if neither does.
    QWidget* yer = diyalog ? static_cast<QWidget*>(diyalog) : ekran.data();
    if (!yer) co_return;
    if (!sonuc.printed) {
        // The spooler's "not answering" error is replaced by the local text; any other error is
        // shown as reported.
        snackbar::red(yer, sonuc.error == print_spool::kNotAnswering ? kYaziciYanitVermiyor : sonuc.error, 4);
        co_return;
    }
    // On success the dialog closes, so the green message is shown on the screen instead.
    if (diyalog) diyalog->closeDialog();
    if (ekran) snackbar::green(ekran, QStringLiteral("Etiketler yazdırıldı"), 2);
}

} // namespace

QWidget* yaziciSecici(QWidget* parent)
{
    auto* w = new QWidget(parent);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    auto* etiket = new QLabel(QStringLiteral("Etiket Yazıcısı"), w);
    QFont lf;
    lf.setPointSize(11);
    etiket->setFont(lf);
    v->addWidget(etiket);
    auto* combo = new QComboBox(w);
    combo->setObjectName(QStringLiteral("etiketYaziciCombo"));
    const Ayarlar a = Ayarlar::oku();
    combo->setProperty("focusRing", true);
    printer_choice::fill(combo, a.yazici);
    etiket->setBuddy(combo);
    v->addWidget(combo);
    // Settings are read again on each change, so layout values saved by the dialog since this
    // widget was built are not overwritten with stale ones.
    QObject::connect(combo, &QComboBox::currentIndexChanged, w, [combo] {
        Ayarlar yeni = Ayarlar::oku();
        yeni.yazici = combo->currentData().toString();
        yeni.yaz();
    });
    return w;
}

OverlayDialog* yazdirDiyalogu(QWidget* ekran, const QList<QPair<Urunler, int>>& urunler)
{
    auto* d = new OverlayDialog(ekran, kEtiketYazdir);
    d->setObjectName(QStringLiteral("etiketDialog"));
    const Ayarlar a = Ayarlar::oku();

    auto* tablo = new QTableWidget(int(urunler.size()), 3, d);
    tablo->setObjectName(QStringLiteral("etiketTablosu"));
    tablo->setHorizontalHeaderLabels({QStringLiteral("Ürün"), QStringLiteral("Barkod"), QStringLiteral("Adet")});
    tablo->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    tablo->verticalHeader()->hide();
    tablo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Height grows 34 per row over a base of 60, capped at 360: 3 products give 162, 10 give 360.
    tablo->setMinimumSize(560, qMin(360, 60 + 34 * int(urunler.size())));
    QList<QSpinBox*> adetler;
    for (int i = 0; i < urunler.size(); ++i) {
        tablo->setItem(i, 0, new QTableWidgetItem(urunler[i].first.u_adi));
        tablo->setItem(i, 1, new QTableWidgetItem(urunler[i].first.u_barkod));
        auto* adet = new QSpinBox(tablo);
        adet->setRange(0, 999);
        // A negative starting count is shown as 0.
        adet->setValue(qMax(0, urunler[i].second));
        tablo->setCellWidget(i, 2, adet);
        adetler << adet;
    }
    d->body()->addWidget(tablo);

    auto* form = new QFormLayout;
    // Products of several groups: the labels of one group (the others' rows hidden at 0).
    QMap<qint64, QString> gruplar;
    QHash<qint64, QString> adlar;
    // Group names come from the catalogue of the first product's user; without that catalogue each
    // group is shown as "Grup <id>".
    if (!urunler.isEmpty())
        if (const vura::katalog::IcerikPtr icerik = vura::katalog::mevcut(urunler.first().first.u_kullanici))
            for (const Kategori& k : icerik->kategoriler) adlar.insert(k.kat_id, k.kat_adi);
    for (const auto& [u, n] : urunler)
        if (u.u_kategori != 0) gruplar.insert(u.u_kategori, adlar.value(u.u_kategori, QStringLiteral("Grup %1").arg(u.u_kategori)));
    // The filter appears only when more than one group is present.
    if (gruplar.size() > 1) {
        auto* grup = new QComboBox(d);
        grup->setObjectName(QStringLiteral("etiketGrupCombo"));
        grup->addItem(QStringLiteral("Tüm ürünler"), qint64(-1));
        for (auto it = gruplar.cbegin(); it != gruplar.cend(); ++it) grup->addItem(it.value(), it.key());
        form->addRow(QStringLiteral("Grup"), grup);
        // `[=]` copies `urunler`, so the handler does not depend on the caller's list outliving
        // the call. Choosing a group resets every count: rows outside it are hidden at 0 so
        // `etiketler` drops them, and rows inside get their starting count but at least 1. "Tüm
        // ürünler" (-1) therefore also replaces counts typed by hand.
        QObject::connect(grup, &QComboBox::currentIndexChanged, d, [=] {
            const qint64 secilen = grup->currentData().toLongLong();
            for (int i = 0; i < urunler.size(); ++i) {
                const bool icinde = secilen < 0 || urunler[i].first.u_kategori == secilen;
                tablo->setRowHidden(i, !icinde);
                adetler[i]->setValue(icinde ? qMax(1, urunler[i].second) : 0);
            }
        });
    }
    auto* duzen = new QComboBox(d);
    duzen->setObjectName(QStringLiteral("etiketDuzenCombo"));
    duzen->addItem(QStringLiteral("Etiket rulosu"), int(Duzen::Rulo));
    duzen->addItem(QStringLiteral("A4 etiket sayfası"), int(Duzen::A4));
    // Index 1 means A4; `goster` and `topla` rely on this same item order.
    duzen->setCurrentIndex(a.duzen == Duzen::A4 ? 1 : 0);
    form->addRow(QStringLiteral("Düzen"), duzen);
    auto* genislik = mmAlani(QStringLiteral("etiketGenislik"), a.genislikMm, 20, 150, d);
    auto* yukseklik = mmAlani(QStringLiteral("etiketYukseklik"), a.yukseklikMm, 15, 150, d);
    auto* sutun = sayiAlani(QStringLiteral("etiketSutun"), a.sutun, 6, d);
    auto* satir = sayiAlani(QStringLiteral("etiketSatir"), a.satir, 16, d);
    auto* kenar = mmAlani(QStringLiteral("etiketKenar"), a.kenarMm, 0, 40, d);
    form->addRow(QStringLiteral("Genişlik"), genislik);
    form->addRow(QStringLiteral("Yükseklik"), yukseklik);
    form->addRow(QStringLiteral("Sütun"), sutun);
    form->addRow(QStringLiteral("Satır"), satir);
    form->addRow(QStringLiteral("Kenar boşluğu"), kenar);
    d->body()->addLayout(form);
    // A roll shows width and height, a sheet shows columns, rows and margin. `labelForField` finds
    // a label because every row was added with a caption.
    auto goster = [=] {
        const bool a4 = duzen->currentIndex() == 1;
        for (QWidget* w : {static_cast<QWidget*>(genislik), static_cast<QWidget*>(yukseklik)}) {
            w->setVisible(!a4);
            form->labelForField(w)->setVisible(!a4);
        }
        for (QWidget* w : {static_cast<QWidget*>(sutun), static_cast<QWidget*>(satir), static_cast<QWidget*>(kenar)}) {
            w->setVisible(a4);
            form->labelForField(w)->setVisible(a4);
        }
    };
    goster();
    QObject::connect(duzen, &QComboBox::currentIndexChanged, d, goster);

    // What the dialog holds now: the settings (kept) and the labels.
    auto topla = [=](QList<Etiket>* cikti) {
        Ayarlar s = Ayarlar::oku();
        s.duzen = duzen->currentIndex() == 1 ? Duzen::A4 : Duzen::Rulo;
        s.genislikMm = genislik->value();
        s.yukseklikMm = yukseklik->value();
        s.sutun = sutun->value();
        s.satir = satir->value();
        s.kenarMm = kenar->value();
        s.yaz();
        QList<QPair<Urunler, int>> secilen;
        for (int i = 0; i < urunler.size(); ++i) secilen.append({urunler[i].first, adetler[i]->value()});
        *cikti = etiketler(secilen);
        return s;
    };
    QPointer<OverlayDialog> guard(d);
    auto* yazdir = d->addButton(QStringLiteral("YAZDIR"), QStringLiteral("etiketYazdirButton"), theme::buttonRed(), Qt::white);
    auto* pdf = d->addButton(QStringLiteral("PDF"), QStringLiteral("etiketPdfButton"), theme::buttonRed(), Qt::white);
    auto bitir = [guard, ekran](const vura::Status& st, const QString& basari) {
        if (!st) {
            snackbar::red(guard ? static_cast<QWidget*>(guard) : ekran, st.error(), 4);
            return;
        }
        if (guard) guard->closeDialog();
        snackbar::green(ekran, basari, 2);
    };
    QObject::connect(yazdir, &QPushButton::clicked, d, [=] {
        QList<Etiket> e;
        const Ayarlar s = topla(&e);
        // Checks run in order: no labels first, then no printer.
        if (e.isEmpty()) return snackbar::red(guard, QStringLiteral("Etiket adedi girilmedi"), 2);
        if (s.yazici.isEmpty()) return snackbar::red(guard, QStringLiteral("Etiket yazıcısı seçilmemiş"), 4);
        const vura::Result<QByteArray> pdf = pdfBaytlari(e, s);
        // A failure to build the PDF is reported through `bitir`, which leaves the dialog open.
        if (!pdf) return bitir(vura::Failure(pdf.error()), QString());
        // The dialog stays open while the job runs; `yaziciyaGonder` closes it only once printing
        // is reported done.
        vura::spawn(yaziciyaGonder(guard, QPointer<QWidget>(ekran), *pdf, s.yazici, medya(s)));
    });
    QObject::connect(pdf, &QPushButton::clicked, d, [=] {
        QList<Etiket> e;
        const Ayarlar s = topla(&e);
        if (e.isEmpty()) return snackbar::red(guard, QStringLiteral("Etiket adedi girilmedi"), 2);
        // The same path in the documents folder is used on every run.
        const QString yol = documents::folder() + kPdfDosyasi;
        vura::Status st = pdfYaz(yol, e, s);
        // A file that was written but could not be opened still counts as a failure, and the
        // dialog stays open.
        if (st && !launcher::openFile(yol)) st = vura::Failure(QStringLiteral("Dosya açılamadı: ") + yol);
        bitir(st, QStringLiteral("Etiketler kaydedildi: ") + yol);
    });
    // Enter produces the PDF, not a print job.
    d->setDefaultButton(pdf);
    d->open();
    return d;
}

} // namespace etiket
