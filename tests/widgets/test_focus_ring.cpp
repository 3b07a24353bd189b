// The kit's styled buttons show where the keyboard focus is: a ring after Tab or
// Shift+Tab, none after a click, and a ring again in a window opened later.
#include "widgets/focus_ring.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

class TestFocusRing : public QObject {
    Q_OBJECT

    struct Pencere {
        std::unique_ptr<QWidget> w = std::make_unique<QWidget>();
        QLineEdit* alan = new QLineEdit;
        QPushButton* satis = new QPushButton(QStringLiteral("SATIŞ YAP"));
        QPushButton* sil = new QPushButton(QStringLiteral("SİL"));
        Pencere()
        {
            auto* l = new QVBoxLayout(w.get());
            for (QWidget* c : {static_cast<QWidget*>(alan), static_cast<QWidget*>(satis), static_cast<QWidget*>(sil)})
                l->addWidget(c);
            // As the kit styles them: the style's own focus mark is gone.
            satis->setStyleSheet(QStringLiteral("QPushButton { background: #D50000; color: white; border: none; }"));
            sil->setStyleSheet(QStringLiteral("QPushButton { background: #EEEEEE; border: none; }"));
            w->resize(400, 300);
            w->show();
        }
    };

    static bool marks(QWidget* button)
    {
        QWidget* ring = FocusRing::ring();
        if (!ring || !ring->isVisible() || FocusRing::target() != button) return false;
        const QRect around(button->mapTo(ring->parentWidget(), QPoint(0, 0)), button->size());
        return ring->geometry().contains(around) && ring->geometry().adjusted(8, 8, -8, -8).width() <= around.width();
    }

private slots:
    void initTestCase() { FocusRing::install(); }

    void tabShowsClickDoesNot()
    {
        Pencere p;
        QVERIFY(QTest::qWaitForWindowActive(p.w.get()));
        p.alan->setFocus();
        QVERIFY(!FocusRing::ring() || !FocusRing::ring()->isVisible());

        QTest::keyClick(p.alan, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), p.satis);
        QVERIFY(marks(p.satis));
        QTest::keyClick(p.satis, Qt::Key_Tab);
        QVERIFY(marks(p.sil));
        QTest::keyClick(p.sil, Qt::Key_Backtab);
        QVERIFY(marks(p.satis));

        // A click moves the focus without a ring; so does focus on a text field.
        QTest::mouseClick(p.sil, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), p.sil);
        QVERIFY(!FocusRing::ring()->isVisible());
        QTest::keyClick(p.sil, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), p.alan);
        QVERIFY(!FocusRing::ring()->isVisible());

        // The ring follows its button when the layout moves it.
        QTest::keyClick(p.alan, Qt::Key_Tab);
        p.w->layout()->setContentsMargins(60, 60, 60, 60);
        p.w->layout()->activate();
        QVERIFY(marks(p.satis));
    }

    void aLaterWindowGetsItsOwnRing()
    {
        {
            Pencere once;
            QVERIFY(QTest::qWaitForWindowActive(once.w.get()));
            once.alan->setFocus();
            QTest::keyClick(once.alan, Qt::Key_Tab);
            QVERIFY(marks(once.satis));
        }  // the window and its ring are gone
        Pencere sonra;
        QVERIFY(QTest::qWaitForWindowActive(sonra.w.get()));
        sonra.alan->setFocus();
        QTest::keyClick(sonra.alan, Qt::Key_Tab);
        QVERIFY(marks(sonra.satis));
        QCOMPARE(FocusRing::ring()->parentWidget(), sonra.w.get());
    }
};

QTEST_MAIN(TestFocusRing)
#include "test_focus_ring.moc"
