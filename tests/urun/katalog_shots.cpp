// Draws the product list, the product editor, their dialogs and the camera scanner to PNG
// files against the demo catalogue of a private reference server (look at them; not a test).
#include "katalog_fixture.h"
#include "shot_stage.h"
#include "test_env.h"

#include "barcode_scanner/barcode_scanner.h"
#include "platform/camera.h"
#include "urun/urun_listesi.h"
#include "urun/yeni_urun.h"
#include "widgets/overlay_dialog.h"

#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

namespace {

// A shelf-like frame with bars that are no code (a readable one would close the scanner
// before the picture is taken).
QImage cameraFrame()
{
    // Encodes the twelve given digits as an EAN-13 symbol; only its first row of modules is drawn
    // below.
    ZXing::MultiFormatWriter w(ZXing::BarcodeFormat::EAN13);
    const ZXing::BitMatrix m = w.encode(std::wstring(L"869052600001"), 0, 0);
    QImage frame(1280, 720, QImage::Format_RGB32);
    QLinearGradient g(0, 0, 0, 720);
    g.setColorAt(0, QColor(96, 84, 70));
    g.setColorAt(1, QColor(54, 46, 40));
    QPainter p(&frame);
    p.fillRect(frame.rect(), g);
    p.fillRect(QRect(380, 200, 520, 320), QColor(246, 244, 238));
    const int scale = 4;
    // Each module is 4 pixels wide, starting at x 440. Modules with x % 7 == 3 are left out, and
    // every bar is moved down by (x % 5) * 9, so module 4 lands at x 456, y 286 and the bars stop
    // lining up into a readable code.
    for (int x = 0; x < m.width(); ++x)
        if (m.get(x, 0) && (x % 7) != 3) p.fillRect(QRect(440 + x * scale, 250 + (x % 5) * 9, scale, 160), Qt::black);
    return frame;
}

class StillCamera : public camera::Source {
public:
    explicit StillCamera(QObject* parent) : camera::Source(parent) {}
    // Sends one frame at start and none after, so the scanner sees a single still picture.
    void start() override { m_on = true; emit frame(cameraFrame()); }
    void stop() override { m_on = false; }
    bool isActive() const override { return m_on; }
    void toggleTorch() override {}
    void switchCamera() override {}
    bool m_on = false;
};

OverlayDialog* dialogNamed(QWidget* host, const char* name)
{
    // Looks among the dialogs open on the widget's host; returns nullptr when none has that object
    // name.
    for (OverlayDialog* d : OverlayDialog::openDialogs(OverlayDialog::resolveHost(host)))
        if (d->objectName() == QLatin1String(name)) return d;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    ShotStage stage(argc, argv, 700);
    QTemporaryDir tmp;
    isolateEnvironment(tmp);
    RefServer server;
    QString error;
    if (!server.start(&error)) qFatal("server: %s", qPrintable(error));
    auto login = awaitOrAbort(vura::api::girisYap(server.demoUser(), server.demoPassword()), "demo login");
    const qint64 user = (**login)["girisKontrol"].get<qint64>();
    stage.window.show();

    auto* list = new UrunListesi(user);
    {
        // The spy exists before the push, so a draw that happens during the push is still caught;
        // a timed-out wait is ignored and the shot is taken anyway.
        QSignalSpy drawn(list, &UrunListesi::kartlarCizildi);
        stage.nav->push(list);
        drawn.wait(20000);
    }
    stage.shot("urun_listesi");
    list->findChild<QLineEdit*>("urunAra")->setText(QStringLiteral("ka"));
    QSignalSpy(list, &UrunListesi::alanGuncellendi).wait(20000);
    stage.shot("urun_listesi_arama");
    list->findChild<QLineEdit*>("urunAra")->clear();
    QSignalSpy(list, &UrunListesi::alanGuncellendi).wait(20000);
    list->siralamaSec(QStringLiteral("name_asc"));
    QSignalSpy(list, &UrunListesi::alanGuncellendi).wait(20000);
    // Opens the action dialog of the third visible card on the name-sorted list.
    list->kartaDokun(2);
    stage.shot("urun_listesi_dialog");
    // Pressing delete swaps the action dialog for the delete confirmation; the short wait lets it
    // show before the shot.
    dialogNamed(list, "urunIslemDialog")->findChild<QPushButton*>("silKarti")->click();
    QTest::qWait(100);
    stage.shot("urun_listesi_sil");
    // Closed without an answer, so the demo catalogue keeps the product.
    dialogNamed(list, "urunSilDialog")->closeDialog();

    auto* editor = new YeniUrun(user);
    stage.nav->push(editor);
    QSignalSpy(editor, &YeniUrun::gruplarYuklendi).wait(20000);
    stage.shot("yeni_urun");
    // Saving the empty form brings up the field errors captured in the next shot.
    editor->findChild<QPushButton*>("kaydetButton")->click();
    stage.shot("yeni_urun_hatalar");
    editor->showGroupDialog();
    stage.shot("yeni_urun_grup");
    dialogNamed(editor, "grupDialog")->closeDialog();
    editor->showImageDialog();
    stage.shot("yeni_urun_resim");
    dialogNamed(editor, "resimDialog")->closeDialog();
    stage.nav->pop();

    // value(5) gives a default Urunler if fewer than six products are visible.
    auto* edit = new YeniUrun(user, list->gorunenUrunler().value(5));
    stage.nav->push(edit);
    QSignalSpy(edit, &YeniUrun::gruplarYuklendi).wait(20000);
    stage.shot("yeni_urun_duzenle");
    stage.nav->pop();

    // From here the scanner's camera is a StillCamera; the empty factory set after the first shot
    // leaves the second scanner with no camera.
    camera::setFactory([](QObject* parent) { return std::make_unique<StillCamera>(parent); });
    auto scan = BarcodeScanner::tara(stage.nav->top());
    stage.shot("barkod_tarayici");
    stage.nav->pop();
    camera::setFactory({});
    auto scan2 = BarcodeScanner::tara(stage.nav->top());
    stage.shot("barkod_tarayici_kamera_yok");
    // The same scanner is drawn again in a narrower window.
    stage.window.resize(520, 800);
    stage.shot("barkod_tarayici_dar");
    stage.nav->pop();
    return 0;
}
