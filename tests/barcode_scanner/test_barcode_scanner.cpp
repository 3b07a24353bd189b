// The camera scanner without a camera: frames holding codes made with ZXing's writer at
// test time go through the real decoder; the screen gets them from a stand-in camera.
#include "barcode_scanner.h"
#include "barkod_okuma.h"

#include "anasayfa/screen_registry.h"
#include "app/screens.h"
#include "await.h"
#include "platform/camera.h"
#include "widgets/camera_view.h"
#include "widgets/navigator.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <ZXing/BitMatrix.h>
#include <ZXing/CharacterSet.h>
#include <ZXing/MultiFormatWriter.h>

using barkod_okuma::ilkKullanilabilir;
using barkod_okuma::kareyiOku;
using Kodlar = QList<std::optional<QString>>;
// Declared so the list of optional codes can be a QTest data column.
Q_DECLARE_METATYPE(Kodlar)

namespace {

// One code as a black-on-white picture, each module `scale` pixels, with a quiet zone.
QImage kod(ZXing::BarcodeFormat format, const QString& text, int scale = 4)
{
    // No margin from the writer: the quiet zone is added by hand below.
    ZXing::MultiFormatWriter writer(format);
    writer.setMargin(0);
    // QR text is encoded as UTF-8, so Turkish letters and ₺ come back unchanged.
    if (format == ZXing::BarcodeFormat::QRCode) writer.setEncoding(ZXing::CharacterSet::UTF8);
    // Width and height 0 leave the matrix at the writer's own size; scaling comes afterwards.
    const ZXing::BitMatrix m = writer.encode(text.toStdWString(), 0, 0);
    const int quiet = 10;
    // The white border of 10 pixels on each side is the quiet zone; max keeps the picture at least
    // one row high.
    QImage img(m.width() + 2 * quiet, std::max(m.height(), 1) + 2 * quiet, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = 0; y < m.height(); ++y)
        for (int x = 0; x < m.width(); ++x)
            if (m.get(x, y)) img.setPixel(x + quiet, y + quiet, qRgb(0, 0, 0));
    // Linear codes are one module high: make them tall enough to read.
    const bool linear = m.height() <= 1;
    // With scale 4 a QR code grows four times in both directions, while a linear code is stretched
    // to 120 pixels high.
    return img.scaled(img.width() * scale, linear ? 120 : img.height() * scale);
}

// A camera-sized frame (RGB, as a camera gives) with the codes placed side by side.
QImage kare(const QList<QImage>& codes)
{
    // 1280×720 in RGB32 with a light grey background, so the decoder must convert and find the
    // codes itself.
    QImage frame(1280, 720, QImage::Format_RGB32);
    frame.fill(QColor(235, 235, 228));
    QPainter p(&frame);
    int x = 40;
    for (const QImage& c : codes) {
        // Each code is centred vertically, and the next one starts 80 pixels to the right of it.
        p.drawImage(x, (frame.height() - c.height()) / 2, c);
        x += c.width() + 80;
    }
    return frame;
}

// The camera's place, fed by the test.
class StandInCamera : public camera::Source {
public:
    explicit StandInCamera(QStringList* calls, QObject* parent) : camera::Source(parent), m_calls(calls) {}
    void start() override { m_calls->append("start"); m_active = true; }
    void stop() override { m_calls->append("stop"); m_active = false; }
    bool isActive() const override { return m_active; }
    void toggleTorch() override { m_calls->append("torch"); }
    void switchCamera() override { m_calls->append("switch"); }
    void give(const QImage& img) { emit frame(img); }
    void breakDown(const QString& why) { emit failed(why); }

private:
    QStringList* m_calls;
    bool m_active = false;
};

} // namespace

class TestBarcodeScanner : public QObject {
    Q_OBJECT
    QStringList m_calls;
    // Set by the factory; the QPointer becomes null if the scanner destroys its camera, which the
    // feeding timer checks.
    QPointer<StandInCamera> m_camera;
    std::unique_ptr<Navigator> m_nav;

    // A running camera sends frames all the time; the decoder takes the next one when free.
    template <class Task>
    std::optional<std::optional<QString>> feedUntilDone(Task&& task, const QImage& frame)
    {
        // The frame is resent every 30 ms while the camera runs; an empty outer optional means the
        // task did not end within 20000 ms, an empty inner one means the scanner returned no code.
        QTimer feed;
        connect(&feed, &QTimer::timeout, this, [&] {
            if (m_camera && m_camera->isActive()) m_camera->give(frame);
        });
        feed.start(30);
        return awaitTask(std::move(task), 20000);
    }

    // Null once the scanner has left the top of the navigator.
    BarcodeScanner* scanner() { return qobject_cast<BarcodeScanner*>(m_nav->top()); }
    QToolButton* button(const char* name) { return scanner()->findChild<QToolButton*>(QLatin1String(name)); }

    // Opens a scanner over a home screen the way a caller does; the returned task ends
    // with the scanner's result.
    QCoro::Task<std::optional<QString>> open()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1024, 700);
        auto* home = new QWidget;
        m_nav->push(home);
        m_nav->show();
        auto task = BarcodeScanner::tara(home);
        // Only warns, so each test's own checks report the failure.
        if (!QTest::qWaitFor([&] { return scanner() && m_camera && m_camera->isActive(); }, 5000))
            qWarning("scanner did not start its camera");
        return task;
    }

private slots:
    void init()
    {
        m_calls.clear();
        camera::setFactory([this](QObject* parent) {
            auto c = std::make_unique<StandInCamera>(&m_calls, parent);
            m_camera = c.get();
            return std::unique_ptr<camera::Source>(std::move(c));
        });
    }
    void cleanup()
    {
        // The navigator and its screens go before the factory is cleared.
        m_nav.reset();
        camera::setFactory({});
    }

    void decodesFrames_data()
    {
        using F = ZXing::BarcodeFormat;
        QTest::addColumn<QImage>("frame");
        QTest::addColumn<QStringList>("codes");
        // Twelve digits written, and the decoder reads back the full thirteen-digit code with the
        // check digit the writer appended.
        QTest::newRow("ean-13") << kare({kod(F::EAN13, "869052600001")}) << QStringList{"8690526000015"};
        QTest::newRow("code 128") << kare({kod(F::Code128, "VD-0042/a")}) << QStringList{"VD-0042/a"};
        QTest::newRow("qr turkish") << kare({kod(F::QRCode, "Çay Bardağı 12,50 ₺", 6)})
                                    << QStringList{"Çay Bardağı 12,50 ₺"};
        QTest::newRow("two codes") << kare({kod(F::Code128, "SOL-1"), kod(F::QRCode, "SAG-2", 6)})
                                   << QStringList{"SOL-1", "SAG-2"};
        // A frame with no code gives an empty list.
        QTest::newRow("none") << kare({}) << QStringList{};
    }
    void decodesFrames()
    {
        QFETCH(QImage, frame);
        QFETCH(QStringList, codes);
        QStringList found;
        for (const auto& c : kareyiOku(frame)) found << c.value_or(QStringLiteral("<none>"));
        // Both lists are sorted, so the order the decoder reports codes in is not asserted.
        std::sort(found.begin(), found.end());
        std::sort(codes.begin(), codes.end());
        QCOMPARE(found, codes);
    }

    void firstUsableCode_data()
    {
        QTest::addColumn<Kodlar>("capture");
        QTest::addColumn<QString>("result");  // empty: nothing usable
        QTest::newRow("first of two") << Kodlar{QStringLiteral("A"), QStringLiteral("B")} << "A";
        QTest::newRow("no raw value skipped") << Kodlar{std::nullopt, QStringLiteral("B")} << "B";
        QTest::newRow("the placeholder text itself skipped")
            << Kodlar{QStringLiteral("Kod Bulunamadı"), QStringLiteral("C")} << "C";
        // An empty expected result stands for no usable code.
        QTest::newRow("only unusable") << Kodlar{std::nullopt, QStringLiteral("Kod Bulunamadı")} << "";
        QTest::newRow("empty capture") << Kodlar{} << "";
    }
    void firstUsableCode()
    {
        QFETCH(Kodlar, capture);
        QFETCH(QString, result);
        QCOMPARE(ilkKullanilabilir(capture).value_or(QString()), result);
    }

    void readsThroughTheWorkerAndStopsBeforeClosing()
    {
        auto task = open();
        QVERIFY(scanner());
        QCOMPARE(m_calls, QStringList{"start"});
        QStringList order;
        // The call list is copied when the scanner finishes, so it shows whether stop came before
        // closing.
        connect(scanner(), &BarcodeScanner::bitti, this, [&] { order = m_calls; order << "closed"; });
        // Frames without a code change nothing; scanning goes on.
        QSignalSpy captures(scanner()->findChild<barkod_okuma::KareCozucu*>(), &barkod_okuma::KareCozucu::yakalandi);
        QTimer empty;
        connect(&empty, &QTimer::timeout, this, [&] { m_camera->give(kare({})); });
        empty.start(30);
        // At least two empty captures prove that decoding carried on without closing or stopping
        // the camera.
        QTRY_VERIFY_WITH_TIMEOUT(captures.size() >= 2, 20000);
        empty.stop();
        QVERIFY(scanner());
        QCOMPARE(m_calls, QStringList{"start"});

        const auto result = feedUntilDone(std::move(task), kare({kod(ZXing::BarcodeFormat::EAN13, "869052600001")}));
        QVERIFY(result.has_value());
        QCOMPARE(result->value_or(QString()), QStringLiteral("8690526000015"));
        // The camera was stopped before the screen closed.
        QCOMPARE(order, (QStringList{"start", "stop", "closed"}));
        QTRY_VERIFY(!qobject_cast<BarcodeScanner*>(m_nav->top()));
    }

    void cancelGivesNothing()
    {
        auto task = open();
        QTest::mouseClick(button("iptalButton"), Qt::LeftButton);
        const auto result = awaitTask(std::move(task), 5000);
        QVERIFY(result.has_value());
        QVERIFY(!result->has_value());
        QVERIFY(m_calls.contains("stop"));
        // Depth 1 means only the home screen is left.
        QTRY_COMPARE(m_nav->depth(), 1);
    }

    void keyboardCancel()
    {
        auto task = open();
        m_nav->activateWindow();
        button("iptalButton")->setFocus();
        // Space on the focused cancel button presses it, as a keyboard user would.
        QTest::keyClick(button("iptalButton"), Qt::Key_Space);
        const auto result = awaitTask(std::move(task), 5000);
        QVERIFY(result.has_value() && !result->has_value());
    }

    void torchAndSwitchReachTheCamera()
    {
        auto task = open();
        QTest::mouseClick(button("flasButton"), Qt::LeftButton);
        QTest::mouseClick(button("kameraDegistirButton"), Qt::LeftButton);
        // Each button reaches the camera once, in the order clicked, with no stop.
        QCOMPARE(m_calls, (QStringList{"start", "torch", "switch"}));
        QTest::mouseClick(button("iptalButton"), Qt::LeftButton);
        QVERIFY(awaitTask(std::move(task), 5000).has_value());
    }

    void brokenCameraShowsWhyAndCancelStillWorks()
    {
        auto task = open();
        // The failure text is shown in the camera view while cancel stays usable.
        m_camera->breakDown(QStringLiteral("Kamera izni verilmedi"));
        auto* view = scanner()->findChild<CameraView*>();
        QVERIFY(view);
        QCOMPARE(view->errorText(), QStringLiteral("Kamera izni verilmedi"));
        QVERIFY(button("iptalButton")->isVisible());
        QTest::mouseClick(button("iptalButton"), Qt::LeftButton);
        const auto result = awaitTask(std::move(task), 5000);
        QVERIFY(result.has_value() && !result->has_value());
    }

    void machineWithoutCamera()
    {
        // Without a factory the real camera path is used, so the test only runs where there is no
        // video input.
        camera::setFactory({});
        if (!QMediaDevices::videoInputs().isEmpty()) QSKIP("this machine has a camera");
        QVERIFY(!camera::available());
        m_nav = std::make_unique<Navigator>();
        auto* home = new QWidget;
        m_nav->push(home);
        m_nav->show();
        auto task = BarcodeScanner::tara(home);
        QVERIFY(scanner());
        auto* view = scanner()->findChild<CameraView*>();
        QTRY_COMPARE(view->errorText(), camera::kKameraYok);
        QTest::mouseClick(button("iptalButton"), Qt::LeftButton);
        const auto result = awaitTask(std::move(task), 5000);
        QVERIFY(result.has_value() && !result->has_value());
    }

    void registeredForTheOtherScreens()
    {
        // The registry is emptied first, so the scanner found must be the one registered here.
        screen_registry::clear();
        registerBarcodeScannerScreen();
        const auto scan = screen_registry::barcodeScanner();
        QVERIFY(scan);
        m_nav = std::make_unique<Navigator>();
        auto* home = new QWidget;
        m_nav->push(home);
        m_nav->show();
        auto task = scan(home);
        QTRY_VERIFY(scanner() && m_camera && m_camera->isActive());
        const auto result = feedUntilDone(std::move(task), kare({kod(ZXing::BarcodeFormat::Code128, "12345678")}));
        QVERIFY(result.has_value());
        QCOMPARE(result->value_or(QString()), QStringLiteral("12345678"));
        // A screen without a navigator gets nothing at once.
        QWidget lone;
        // A widget with no navigator gets an empty result within 1000 ms.
        const auto none = awaitTask(scan(&lone), 1000);
        QVERIFY(none.has_value() && !none->has_value());
    }

    void screenDestroyedWhileWaiting()
    {
        auto task = open();
        // Deleting the screen while its task waits ends the task with no code.
        delete scanner();
        const auto result = awaitTask(std::move(task), 5000);
        QVERIFY(result.has_value() && !result->has_value());
    }
};

QTEST_MAIN(TestBarcodeScanner)
#include "test_barcode_scanner.moc"
