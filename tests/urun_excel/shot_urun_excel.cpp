// Not a test: screenshots of the workbook and bulk price screens with their dialogs, on
// the demo catalogue of a reference server started here.
//   QT_QPA_PLATFORM=offscreen shot_urun_excel OUTDIR
#include "await.h"
#include "shot_size.h"
#include "excel_aktarim.h"
#include "ref_server.h"
#include "task_util.h"
#include "test_env.h"
#include "urun/excell_urun_al.h"
#include "urun/indirim.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/theme.h"

#include "platform/documents.h"
#include "platform/file_picker.h"
#include "platform/launcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Output directory for the screenshots, set once in main before any shot.
QString g_out;
// The window that shot grabs; main sets it before the first shot.
QMainWindow* g_window = nullptr;

// Waits half a second for painting and animations to settle, then saves the window as
// OUT/name.png.
void shot(const QString& ad)
{
    QTest::qWait(500);
    g_window->grab().save(g_out + QLatin1Char('/') + ad + QStringLiteral(".png"));
}

// The last of the host's open dialogs, or null when none is open.
OverlayDialog* sonDiyalog(QWidget* host)
{
    const auto d = OverlayDialog::openDialogs(host);
    return d.isEmpty() ? nullptr : d.last();
}

// Polls for up to 30 seconds until the last dialog has the given title. The result of the wait is
// ignored, so after a timeout the following shot shows whatever is on screen.
void bekle(QWidget* host, const QString& baslik)
{
    QTest::qWaitFor([&] {
        OverlayDialog* d = sonDiyalog(host);
        return d && d->titleLabel()->text() == baslik;
    }, 30000);
}

// Clicks the named button of the last dialog when both exist, and does nothing otherwise. It then
// gives the screen 300 ms to react.
void tikla(QWidget* host, const char* ad)
{
    if (OverlayDialog* d = sonDiyalog(host))
        if (auto* b = d->findChild<QPushButton*>(QLatin1String(ad))) QTest::mouseClick(b, Qt::LeftButton);
    QTest::qWait(300);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir tmp;
    isolateEnvironment(tmp);
    // The Turkish locale is the default, so numbers and dates in the screens are formatted as in
    // Turkish.
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    app.setStyle(QStringLiteral("Fusion"));
    app.setPalette(theme::paletteFromSeed(theme::seedColor()));
    // The first argument names the output directory, the current directory is used without one,
    // and it is created when missing.
    g_out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(g_out);
    launcher::setRecording(true);

    RefServer server;
    QString error;
    if (!server.start(&error)) qFatal("server: %s", qPrintable(error));
    auto login = awaitOrAbort(vura::api::girisYap(server.demoUser(), server.demoPassword()), "login");
    // The user id is read from the girisKontrol member of the login reply.
    const qint64 user = (**login)["girisKontrol"].get<qint64>();

    QMainWindow window;
    g_window = &window;
    auto* nav = new Navigator(&window);
    window.setCentralWidget(nav);
    window.resize(shotSize());
    // A blank page below the screens, so each screen can be popped back to it.
    nav->push(new QWidget);
    window.show();

    // ---- bulk prices
    auto* indirim = new Indirim(user);
    nav->push(indirim);
    awaitTask(indirim->kategoriGetir());
    shot(QStringLiteral("indirim"));
    // islemAc returns the dialog it opened, so its dropdown and input can be filled here directly.
    OverlayDialog* d = indirim->islemAc(3);
    auto* secim = d->findChild<SearchableDropdown*>();
    secim->selectData(0);
    d->findChild<QLineEdit*>(QStringLiteral("indirimGirdisi"))->setText(QStringLiteral("10"));
    shot(QStringLiteral("indirim_diyalog"));
    tikla(indirim, "uygulaButton");
    bekle(indirim, QStringLiteral("Kategoriye Göre Yüzdelik Zam"));
    shot(QStringLiteral("indirim_onay"));
    tikla(indirim, "dialogYes");
    bekle(indirim, QStringLiteral("FİYATLAR GÜNCELLENDİ"));
    shot(QStringLiteral("indirim_sonuc"));
    tikla(indirim, "dialogOk");
    d = indirim->islemAc(6);
    // Non-numeric text is entered and applied, to capture the dialog in its invalid-input state.
    d->findChild<QLineEdit*>(QStringLiteral("indirimGirdisi"))->setText(QStringLiteral("on beş"));
    tikla(indirim, "uygulaButton");
    shot(QStringLiteral("indirim_hatali_girdi"));
    d->closeDialog();
    // uygula is started directly, without its dialog, and the screen then waits for the "Fiyatlar
    // Değiştirilmedi" dialog.
    vura::spawn(indirim->uygula(6, QStringLiteral("100"), std::nullopt));
    bekle(indirim, QStringLiteral("Fiyatlar Değiştirilmedi"));
    shot(QStringLiteral("indirim_red"));
    tikla(indirim, "dialogOk");
    nav->pop();

    // ---- workbook screen
    auto* excel = new ExcellUrunAl(user);
    nav->push(excel);
    awaitTask(excel->urunGetir());
    shot(QStringLiteral("excel"));
    QTest::mouseClick(excel->findChild<QPushButton*>(QStringLiteral("disaAktarButton")), Qt::LeftButton);
    // Export writes urunler.xlsx into the documents folder, and the success dialog names the full
    // path.
    bekle(excel, QStringLiteral("Dosya başarıyla kaydedildi: ") + documents::folder() + QStringLiteral("/urunler.xlsx"));
    shot(QStringLiteral("excel_disa_aktarildi"));
    tikla(excel, "dialogOk");
    const QString kopya = tmp.filePath(QStringLiteral("katalog.xlsx"));
    QFile::copy(documents::folder() + QStringLiteral("/urunler.xlsx"), kopya);
    QString secilen = kopya;
    // The answer captures secilen by reference, so assigning secilen later changes what the picker
    // returns without registering it again.
    file_picker::setAnswer([&](const QString&, const QString&) { return secilen; });
    QTest::mouseClick(excel->findChild<QPushButton*>(QStringLiteral("excelAlButton")), Qt::LeftButton);
    shot(QStringLiteral("excel_sutun_bilgisi"));
    tikla(excel, "dosyaSecButton");
    shot(QStringLiteral("excel_onizleme"));
    QTest::mouseClick(excel->findChild<QPushButton*>(QStringLiteral("verileriAktarButton")), Qt::LeftButton);
    shot(QStringLiteral("excel_soru1"));
    tikla(excel, "dialogYes");
    bekle(excel, QStringLiteral("ÜRÜNLER BAŞARIYLA AKTARILDI!"));
    shot(QStringLiteral("excel_sonuc"));
    OverlayDialog* sonuc = sonDiyalog(excel);
    if (sonuc) sonuc->closeDialog();
    QTest::qWait(300);
    // A text file under an .xlsx name stands in the picker's answer, to capture the dialog for a
    // workbook that can't be read.
    secilen = tmp.filePath(QStringLiteral("bozuk.xlsx"));
    QFile f(secilen);
    f.open(QIODevice::WriteOnly);
    f.write("BARKOD;ÜRÜN ADI\n");
    f.close();
    QTest::mouseClick(excel->findChild<QPushButton*>(QStringLiteral("excelAlButton")), Qt::LeftButton);
    tikla(excel, "dosyaSecButton");
    shot(QStringLiteral("excel_okunamadi"));
    return 0;
}
