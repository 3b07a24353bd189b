// The camera picture: frames cover the widget (cut at the edges, never letter-boxed), the
// error display replaces them, and the spinner turns only while shown.
#include "widgets/camera_view.h"
#include "widgets/spinner.h"

#include <QTest>

// Checks CameraView's cover geometry, its painting of a frame, then of an error, then of the frame
// again, and that Spinner animates only while shown.
class TestCameraView : public QObject {
    Q_OBJECT
private slots:
    void coverRect_data()
    {
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("same shape") << QSize(640, 480) << QSize(320, 240) << QRectF(0, 0, 320, 240);
        // Cover scales by the larger ratio. For 1280x720 into 400x800, 800 / 720 ≈ 1.111 beats 400
        // / 1280, giving 1422.222x800, centred at x = (400 − 1422.222) / 2 = −511.111.
        QTest::newRow("wide frame, tall widget") << QSize(1280, 720) << QSize(400, 800)
                                                 << QRectF(-511.111, 0, 1422.222, 800);
        QTest::newRow("tall frame, wide widget") << QSize(720, 1280) << QSize(800, 400)
                                                 << QRectF(0, -511.111, 800, 1422.222);
        // An empty frame must give a null rectangle, which also skips the containment check below.
        QTest::newRow("empty frame") << QSize() << QSize(100, 100) << QRectF();
    }
    void coverRect()
    {
        QFETCH(QSize, frame);
        QFETCH(QSize, widget);
        QFETCH(QRectF, expected);
        const QRectF r = CameraView::coverRect(frame, widget);
        // A tolerance of 0.01 absorbs the three-decimal rounding of the expected values.
        QVERIFY2(qAbs(r.x() - expected.x()) < 0.01 && qAbs(r.y() - expected.y()) < 0.01
                     && qAbs(r.width() - expected.width()) < 0.01 && qAbs(r.height() - expected.height()) < 0.01,
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
        // Each non-empty result must hold the whole widget, meaning the frame is cut at the edges
        // and never letter-boxed.
        if (!expected.isNull()) QVERIFY(r.contains(QRectF(QPointF(0, 0), QSizeF(widget))));
    }

    void paintsFrameThenError()
    {
        CameraView v;
        v.resize(200, 100);
        // Left half red, right half blue: the middle of each half keeps its colour.
        QImage f(100, 100, QImage::Format_RGB32);
        f.fill(Qt::red);
        for (int y = 0; y < 100; ++y)
            for (int x = 50; x < 100; ++x) f.setPixel(x, y, qRgb(0, 0, 255));
        v.setFrame(f);
        QImage shot = v.grab().toImage();
        // A 100x100 frame in a 200x100 widget scales by 2 to 200x200 and is cut top and bottom, so
        // x = 60 falls in the red half and x = 140 in the blue half.
        QCOMPARE(QColor(shot.pixel(60, 50)), QColor(Qt::red));
        QCOMPARE(QColor(shot.pixel(140, 50)), QColor(Qt::blue));
        QCOMPARE(QColor(shot.pixel(2, 2)), QColor(Qt::red));  // covered to the edge

        v.setError(QStringLiteral("Kamera bulunamadı"));
        QCOMPARE(v.errorText(), QStringLiteral("Kamera bulunamadı"));
        shot = v.grab().toImage();
        // With an error set, the frame is no longer painted, and the corner shows black.
        QCOMPARE(QColor(shot.pixel(2, 2)), QColor(Qt::black));
        v.setError(QString());
        shot = v.grab().toImage();
        // An empty error clears the display, and the last frame is painted again.
        QCOMPARE(QColor(shot.pixel(2, 2)), QColor(Qt::red));
    }

    void spinnerTurnsOnlyWhileShown()
    {
        Spinner s;
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        const QImage a = s.grab().toImage();
        // QTRY_VERIFY keeps grabbing until one grab differs from the first, proving the spinner
        // moved.
        QTRY_VERIFY(s.grab().toImage() != a);
        s.hide();
        const QImage b = s.grab().toImage();
        // After hiding, 100 ms of event processing must leave the picture unchanged, so the
        // animation has stopped.
        QTest::qWait(100);
        QCOMPARE(s.grab().toImage(), b);
    }
};

QTEST_MAIN(TestCameraView)
#include "test_camera_view.moc"
