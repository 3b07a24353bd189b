// Screenshots of the sales screens, their dialogs and their PDF reports against the demo
// catalogue of the reference server (not a test). Usage: satis_shots [output folder].
#include "satis/hizli_satis.h"
#include "satis/satis_hareketleri.h"

#include "api.h"
#include "await.h"
#include "ref_server.h"
#include "shot_stage.h"
#include "test_env.h"

#include "platform/documents.h"
#include "platform/launcher.h"
#include "platform/preferences.h"
#include "task_util.h"
#include "widgets/confirmation_bar.h"
#include "widgets/data_grid.h"
#include "widgets/overlay_dialog.h"
#include "widgets/searchable_dropdown.h"

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>

// Opens each screen in turn and saves a shot, then renders the two exported PDFs to PNG with
// pdftoppm; a failure to start the server or to load the data stops the run through qFatal.
int main(int argc, char** argv)
{
    ShotStage stage(argc, argv, 400);
    QTemporaryDir dir;
    isolateEnvironment(dir);
    Preferences::instance().setDouble(QStringLiteral("kur_usd"), 32.5);
    Preferences::instance().setDouble(QStringLiteral("kur_eur"), 35.2);
    Preferences::instance().setDouble(QStringLiteral("kur_gbp"), 41.1);
    launcher::setRecording(true);
    RefServer server;
    QString error;
    if (!server.start(&error)) qFatal("server: %s", qPrintable(error));
    auto login = awaitOrAbort(vura::api::girisYap(server.demoUser(), server.demoPassword()), "login");
    const qint64 id = (**login)["girisKontrol"].get<qint64>();
    stage.window.show();

    auto* s = new HizliSatis(id);
    stage.nav->push(s);
    // Shots are taken only after both the products and the rates have loaded; otherwise the run
    // stops after 20 s.
    if (!QTest::qWaitFor([&] { return s->urunlerGeldi() && s->kurlarGeldi(); }, 20000)) qFatal("no products");
    stage.shot(QStringLiteral("hizli_satis_bos"));
    const auto& k = s->katalog();
    // Index 2 twice puts the same product in the cart twice, and at() needs the demo catalogue to
    // hold at least 21 items.
    for (int i : {0, 2, 2, 5, 8, 11, 20}) s->urunEkle(k.at(i));
    s->arama()->lineEdit()->setFocus();
    // The filter "çi" is set with the field focused, so the dropdown shows its matches in the
    // shot.
    s->arama()->setFilterText(QStringLiteral("çi"));
    stage.shot(QStringLiteral("hizli_satis_arama"));
    s->arama()->clearSelection();
    s->arama()->setFilterText(QString());
    // The second argument picks which panel variant opens for the row, so the two shots show the
    // two variants.
    s->sepetTablosu()->openActionPanel(1, true);
    stage.shot(QStringLiteral("hizli_satis_kampanya_eylemleri"));
    s->sepetTablosu()->openActionPanel(2, false);
    stage.shot(QStringLiteral("hizli_satis_satir_eylemleri"));
    // Cash and EUR are selected before the row is deleted, so the deletion shot shows the cart in
    // that state.
    s->findChild<QAbstractButton*>(QStringLiteral("nakitButton"))->click();
    s->findChild<QPushButton*>(QStringLiteral("dovizEUR"))->click();
    s->sepetTablosu()->openActionPanel(2, false);
    QTest::mouseClick(s->sepetTablosu()->findChild<QPushButton*>(QStringLiteral("satirSil")), Qt::LeftButton);
    stage.shot(QStringLiteral("hizli_satis_silme_cubugu"));
    QTest::qWait(2200);
    s->sepetTablosu()->openActionPanel(0, false);
    QTest::mouseClick(s->sepetTablosu()->findChild<QPushButton*>(QStringLiteral("miktarDuzenle")), Qt::LeftButton);
    stage.shot(QStringLiteral("hizli_satis_adet_dialogu"));
    for (auto* d : OverlayDialog::openDialogs(s)) d->closeDialog();
    // Switched back to TRY before the report dialog and the PDF export.
    s->findChild<QPushButton*>(QStringLiteral("dovizTRY"))->click();
    QTest::mouseClick(s->findChild<QAbstractButton*>(QStringLiteral("pdfButton")), Qt::LeftButton);
    stage.shot(QStringLiteral("rapor_baslik_dialogu"));
    for (auto* d : OverlayDialog::openDialogs(s)) d->closeDialog();
    // The lambda turns the member call into a task that awaitTask can wait on; it writes the
    // "Günlük Satış" PDF that is rendered to PNG at the end.
    awaitTask([](HizliSatis* s) -> QCoro::Task<void> { co_await s->exportDataGridToPdf(QStringLiteral("Günlük Satış"), true); }(s));
    // satisYap is spawned, not awaited, because it stops at a dialog; the 300 ms wait lets that
    // dialog appear before the shot.
    vura::spawn(s->satisYap());
    QTest::qWait(300);
    stage.shot(QStringLiteral("hizli_satis_onay"));
    // Only dialogs that have a dialogYes button are answered, which confirms the sale.
    for (auto* d : OverlayDialog::openDialogs(s))
        if (auto* b = d->findChild<QPushButton*>(QStringLiteral("dialogYes"))) b->click();
    QTest::qWait(800);
    stage.shot(QStringLiteral("hizli_satis_sonuc"));
    for (auto* d : OverlayDialog::openDialogs(s))
        if (auto* b = d->findChild<QPushButton*>(QStringLiteral("dialogOk"))) b->click();
    // A stock warning: more than the shelf holds.
    for (int i = 0; i < 5; ++i) s->urunEkle(k.at(6));
    // The same spawn, wait and confirm steps as the first sale; this time the shot captures the
    // stock warning.
    vura::spawn(s->satisYap());
    QTest::qWait(300);
    for (auto* d : OverlayDialog::openDialogs(s))
        if (auto* b = d->findChild<QPushButton*>(QStringLiteral("dialogYes"))) b->click();
    QTest::qWait(500);
    stage.shot(QStringLiteral("hizli_satis_stok_uyarisi"));
    for (auto* d : OverlayDialog::openDialogs(s)) d->closeDialog();
    // Popped before the movements screen is pushed, so only one screen is on the navigator.
    stage.nav->pop();

    auto* h = new SatisHareketleri(id);
    stage.nav->push(h);
    stage.shot(QStringLiteral("raporlar_bos"));
    h->findChild<QPushButton*>(QStringLiteral("tarihSecinizButton"))->click();
    // Loads the HEPSİ movements after the date button is pressed, so the shot shows a filled
    // table.
    awaitTask(h->hareketleriGetir(QStringLiteral("HEPSİ")));
    stage.shot(QStringLiteral("raporlar_hepsi"));
    h->findChild<QPushButton*>(QStringLiteral("baslangicTarihi"))->click();
    stage.shot(QStringLiteral("raporlar_tarih_secici"));
    for (auto* d : OverlayDialog::openDialogs(h)) d->closeDialog();
    // Reloads with the ÇIKIŞ filter, then spawns iptalEt on row 0 so that its dialog is open for
    // the shot.
    awaitTask(h->hareketleriGetir(QStringLiteral("ÇIKIŞ")));
    vura::spawn(h->iptalEt(0));
    QTest::qWait(300);
    stage.shot(QStringLiteral("raporlar_iptal_dialogu"));
    for (auto* d : OverlayDialog::openDialogs(h)) d->closeDialog();
    // With a nullopt title this export has to produce Raporlar.pdf, the second name the loop below
    // renders.
    awaitTask([](SatisHareketleri* h) -> QCoro::Task<void> { co_await h->exportDataGridToPdf(std::nullopt, true); }(h));

    // The PDF pages as pictures.
    for (const QString& pdf : {QStringLiteral("Günlük Satış"), QStringLiteral("Raporlar")}) {
        // At 60 dpi each page becomes a PNG in the output folder named after pdf_ and the report,
        // with blanks replaced by underscores; the exit status is not checked.
        QProcess::execute(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"),
                                                       documents::folder() + QLatin1Char('/') + pdf + QStringLiteral(".pdf"),
                                                       stage.out + QStringLiteral("/pdf_") + QString(pdf).replace(QLatin1Char(' '), QLatin1Char('_'))});
    }
    // Returns 0 whether or not each pdftoppm run succeeded.
    return 0;
}
