// Not a test: draws each stock screen and dialog against the demo catalogue of a fresh
// reference server and writes PNG files (and the two PDFs) to the folder given.
//   stok_shots OUT_DIR
#include "api.h"
#include "await.h"
#include "shot_size.h"
#include "platform/documents.h"
#include "platform/launcher.h"
#include "ref_server.h"
#include "test_env.h"
#include "urun/fiyat_bak_kurallari.h"
#include "urun/sayim.h"
#include "urun/sayim_rapor.h"
#include "urun/siparis_listesi.h"
#include "urun/urun_fiyati.h"
#include "urun/urun_secici.h"
#include "urun/vura_giris.h"
#include "widgets/confirmation_bar.h"
#include "widgets/data_grid.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Output folder for every PNG and PDF. main sets it once, from argv[1] or the current directory,
// before any shot is taken.
QString g_out;
// Points at main's stack window, so it is only valid while main runs. shot() and the direct grab
// for shot 11 both capture this whole window.
QMainWindow* g_window = nullptr;

// Waits 400 ms so the event loop can process pending repaints and animations, then saves a grab of
// the window as g_out/name.png.
void shot(const QString& name)
{
    QTest::qWait(400);
    g_window->grab().save(g_out + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Returns the first open overlay on host whose object name matches, or nullptr when none does.
OverlayDialog* dialogOn(QWidget* host, const QString& name)
{
    for (OverlayDialog* d : OverlayDialog::openDialogs(host))
        if (d->objectName() == name) return d;
    return nullptr;
}

// Returns the same pointer it was given, so the caller keeps the screen's own type. The 1.5 s wait
// is taken on every push, whether or not the screen loads anything.
template <class Screen>
Screen* push(Navigator* nav, Screen* s)
{
    nav->push(s);
    QTest::qWait(1500);  // the product list arrives
    return s;
}

// Picking the barcode opens the count dialog. The count is typed in and saved. If no dialog
// appeared, the row is skipped silently.
void countRow(Sayim* s, const Urunler& u, const QString& count)
{
    s->secici()->barkodSec(u.u_barkod);
    OverlayDialog* d = dialogOn(s, QStringLiteral("sayimMiktarDialog"));
    if (!d) return;
    d->findChild<QLineEdit*>(QStringLiteral("sayimMiktarField"))->setText(count);
    d->findChild<QPushButton*>(QStringLiteral("sayimKaydetButton"))->click();
}

} // namespace

int main(int argc, char** argv)
{
    // Declared before app, so the temporary directory is destroyed after the application that
    // isolateEnvironment pointed at it.
    QTemporaryDir tmp;
    QApplication app(argc, argv);
    isolateEnvironment(tmp);
    app.setPalette(theme::paletteFromSeed(theme::seedColor()));
    launcher::setRecording(true);
    // For example, "stok_shots /tmp/shots" writes to /tmp/shots. mkpath also creates any missing
    // parent folders.
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_out);

    RefServer server;
    QString error;
    if (!server.start(&error)) qFatal("server: %s", qPrintable(error));
    auto login = awaitOrAbort(vura::api::girisYap(server.demoUser(), server.demoPassword()), "login");
    // The login reply's "girisKontrol" value is the user id that every screen below is built with.
    const qint64 user = (**login)["girisKontrol"].get<qint64>();
    // The indexes 0 to 4 are used below, so the demo catalogue must hold at least five products.
    const QList<Urunler> urunler = *awaitOrAbort(vura::api::urunGetir(user), "products");

    QMainWindow window;
    g_window = &window;
    auto* nav = new Navigator(&window);
    window.setCentralWidget(nav);
    window.resize(shotSize());
    window.show();
    // A blank white bottom screen, so popping each stock screen never empties the navigator.
    auto* home = new QWidget;
    theme::makeWhite(home);
    nav->push(home);

    // Stock receipt.
    auto* giris = push(nav, new VuraGiris(user));
    shot(QStringLiteral("01_vura_giris_bos"));
    // Typing "su" filters the drop-down. The 1.3 s wait lets the filtered list appear before shot
    // 02.
    giris->secici()->dropdown()->lineEdit()->setFocus();
    QTest::keyClicks(giris->secici()->dropdown()->lineEdit(), QStringLiteral("su"));
    QTest::qWait(1300);
    shot(QStringLiteral("02_vura_giris_arama"));
    giris->secici()->barkodSec(urunler[2].u_barkod);
    giris->findChild<QLineEdit*>(QStringLiteral("gelenField"))->setText(QStringLiteral("24"));
    shot(QStringLiteral("03_vura_giris_secili"));
    // The update button opens the "vuraGirisOnay" confirmation. The spy is created before
    // "dialogYes" is clicked, so girisBitti cannot be missed.
    giris->findChild<QPushButton*>(QStringLiteral("vuraGuncelleButton"))->click();
    shot(QStringLiteral("04_vura_giris_onay"));
    QSignalSpy bitti(giris, &VuraGiris::girisBitti);
    dialogOn(giris, QStringLiteral("vuraGirisOnay"))->findChild<QPushButton*>(QStringLiteral("dialogYes"))->click();
    bitti.wait(10000);
    shot(QStringLiteral("05_vura_giris_basarili"));
    nav->popScreen(giris);

    // Stock count.
    auto* sayim = push(nav, new Sayim(user));
    shot(QStringLiteral("06_sayim_bos"));
    countRow(sayim, urunler[0], QStringLiteral("118"));
    countRow(sayim, urunler[1], QStringLiteral("200"));
    countRow(sayim, urunler[3], QStringLiteral("6"));
    // Product 4 is not in the list yet, so it gets the plain count dialog (07). Product 0 was
    // already counted, so it gets the dialog for a product already listed (08).
    sayim->secici()->barkodSec(urunler[4].u_barkod);
    shot(QStringLiteral("07_sayim_miktar_dialog"));
    dialogOn(sayim, QStringLiteral("sayimMiktarDialog"))->closeDialog();
    sayim->secici()->barkodSec(urunler[0].u_barkod);
    shot(QStringLiteral("08_sayim_mevcut_dialog"));
    dialogOn(sayim, QStringLiteral("sayimMiktarDialog"))->closeDialog();
    shot(QStringLiteral("09_sayim_liste"));
    // Reveals row 1's action panel. The delete action raises a confirmation bar, which is grabbed
    // after only 100 ms. "confirmationNo" then keeps all three rows for the finish.
    sayim->grid()->openActionPanel(1, false);
    shot(QStringLiteral("10_sayim_kaydir_sil"));
    sayim->grid()->findChild<QPushButton*>(QStringLiteral("silAction"))->click();
    QTest::qWait(100);
    g_window->grab().save(g_out + QStringLiteral("/11_sayim_sil_onay.png"));
    confirmation_bar::currentQuestion(sayim)->findChild<QPushButton*>(QStringLiteral("confirmationNo"))->click();
    sayim->findChild<QPushButton*>(QStringLiteral("sayimiBitirButton"))->click();
    shot(QStringLiteral("12_sayim_bitir_onay"));
    // Created before "dialogYes" so that bitti is caught. Sending the count may take up to 20 s.
    QSignalSpy sayildi(sayim, &Sayim::bitti);
    dialogOn(sayim, QStringLiteral("sayimOnay"))->findChild<QPushButton*>(QStringLiteral("dialogYes"))->click();
    sayildi.wait(20000);
    shot(QStringLiteral("13_sayim_bitti"));

    // Count report.
    auto* rapor = push(nav, new SayimRapor(user));
    QSignalSpy getirildi(rapor, &SayimRapor::getirildi);
    rapor->findChild<QPushButton*>(QStringLiteral("sayimGetirButton"))->click();
    getirildi.wait(10000);
    shot(QStringLiteral("14_sayim_rapor"));
    rapor->findChild<QPushButton*>(QStringLiteral("tarihButton"))->click();
    shot(QStringLiteral("15_sayim_rapor_tarih"));
    dialogOn(rapor, QStringLiteral("tarihSecici"))->closeDialog();
    // The returned name is joined to the documents folder to find the written count sheet.
    auto pdf = awaitOrAbort(rapor->exportDataGridToPdf(), "count sheet");
    if (pdf) QFile::copy(documents::folder() + *pdf, g_out + QStringLiteral("/sayim_fisi.pdf"));
    nav->popScreen(rapor);

    // Reorder list.
    auto* siparis = push(nav, new SiparisListesi(user, 10));
    shot(QStringLiteral("16_siparis_listesi"));
    DataGridModel* m = siparis->grid()->model();
    // Column 3 of row r gets 12 + 6r: rows 0, 1 and 2 become "12", "18" and "24".
    for (int r = 0; r < m->rowCount(); ++r) m->setData(m->index(r, 3), QString::number(12 + r * 6), Qt::EditRole);
    shot(QStringLiteral("17_siparis_miktarli"));
    siparis->findChild<QPushButton*>(QStringLiteral("pdfOlusturButton"))->click();
    // Without the title dialog, shot 18 and the order-list PDF are skipped.
    if (auto* d = dialogOn(siparis, QStringLiteral("reportTitleDialog"))) {
        d->findChild<QLineEdit*>(QStringLiteral("reportTitleField"))->setText(QStringLiteral("Haftalık Sipariş"));
        shot(QStringLiteral("18_siparis_baslik"));
        QSignalSpy yazildi(siparis, &SiparisListesi::pdfYazildi);
        d->findChild<QPushButton*>(QStringLiteral("reportCreateButton"))->click();
        yazildi.wait(10000);
        QFile::copy(documents::folder() + QStringLiteral("/SiparisListesi.pdf"), g_out + QStringLiteral("/siparis_listesi.pdf"));
    }
    nav->popScreen(siparis);
    // A second list, built with -1, supplies the screen for shot 19.
    auto* bos = push(nav, new SiparisListesi(user, -1));
    shot(QStringLiteral("19_siparis_bos"));
    nav->popScreen(bos);

    // Price check, with a picture stored under the product's name.
    QImage img(300, 220, QImage::Format_RGB32);
    img.fill(QColor(0xF4, 0xE3, 0xC0));
    {
        QPainter p(&img);
        p.setBrush(QColor(0xC6, 0x28, 0x28));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(90, 30, 120, 170, 20, 20);
    }
    img.save(documents::folder() + QLatin1Char('/') + urunler[2].u_adi, "PNG");
    auto* fiyat = push(nav, new FiyatBak(urunler[2].u_kodu, QString(), user));
    shot(QStringLiteral("20_fiyat_bak"));
    nav->popScreen(fiyat);
    // An unknown code gives the empty price check. This screen stays pushed and goes away with the
    // window when main returns.
    fiyat = push(nav, new FiyatBak(QStringLiteral("YOK-999"), QString(), user));
    shot(QStringLiteral("21_fiyat_bak_bulunamadi"));
    return 0;
}
