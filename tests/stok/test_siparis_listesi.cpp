// The reorder list: the server's rows, the order cells, the check before printing and
// the PDF, against the reference server and read back with poppler.
#include "stok_fixture.h"

#include "katalog.h"
#include "platform/documents.h"
#include "platform/launcher.h"
#include "urun/siparis_kurallari.h"
#include "urun/siparis_listesi.h"
#include "urun/stok_kaynaklari.h"
#include "widgets/data_grid.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"
#include "widgets/snackbar.h"

#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <memory>

using namespace siparis;

class TestSiparisListesi : public QObject {
    Q_OBJECT
    StokSunucu m_peer;
    std::unique_ptr<Navigator> m_nav;

    SiparisListesi* open(qint64 esik)
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1400, 900);
        m_nav->push(new QWidget);
        auto* s = new SiparisListesi(m_peer.userId, esik);
        QSignalSpy loaded(s, &SiparisListesi::yuklendi);
        m_nav->push(s);
        m_nav->show();
        if (!loaded.wait(30000)) qFatal("reorder list did not load");
        return s;
    }

    // Types into a row's order cell through the grid's model, as the cell editor commits.
    void type(SiparisListesi* s, int row, const QString& text)
    {
        DataGridModel* m = s->grid()->model();
        m->setData(m->index(row, 3), text, Qt::EditRole);
    }

    QString cellText(SiparisListesi* s, int row)
    {
        DataGridModel* m = s->grid()->model();
        return m->data(m->index(row, 3), Qt::DisplayRole).toString();
    }

    // PDF OLUŞTUR, the title, the dialog's button; gives the written file's text.
    QString printWithTitle(SiparisListesi* s, const QString& title)
    {
        QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("pdfOlusturButton")), Qt::LeftButton);
        auto* d = s->findChild<OverlayDialog*>(QStringLiteral("reportTitleDialog"));
        if (!d) return QStringLiteral("no dialog");
        d->findChild<QLineEdit*>(QStringLiteral("reportTitleField"))->setText(title);
        QSignalSpy written(s, &SiparisListesi::pdfYazildi);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("reportCreateButton")), Qt::LeftButton);
        if ((written.isEmpty() && !written.wait(30000)) || !written.first().first().toBool()) return QStringLiteral("not written");
        return pdfTool(QStringLiteral("pdftotext"), documents::folder() + kDosya);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_peer.start(&error), qPrintable(error));
        launcher::setRecording(true);
    }

    void cleanup() { m_nav.reset(); }

    // What a typed order text does to the row's quantity.
    void orderCellRules_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<double>("quantity");
        QTest::addColumn<QString>("shown");
        QTest::newRow("3 then erased keeps 3") << QStringList{"3", ""} << 3.0 << QStringLiteral("3");
        QTest::newRow("comma ignored") << QStringList{"2,5"} << 0.0 << QString();
        QTest::newRow("comma after 4 keeps 4") << QStringList{"4", "2,5"} << 4.0 << QStringLiteral("4");
        QTest::newRow("negative counts") << QStringList{"-2"} << -2.0 << QStringLiteral("-2");
        QTest::newRow("decimal point") << QStringList{"1.5"} << 1.5 << QStringLiteral("1.5");
    }

    void orderCellRules()
    {
        QFETCH(QStringList, typed);
        QFETCH(double, quantity);
        QFETCH(QString, shown);
        UrunlerDataSource src({SiparisSatiri{QStringLiteral("1"), QStringLiteral("A"), 2, 0}});
        for (const QString& t : typed) src.setText(0, 3, t);
        QCOMPARE(src.satirlar()[0].siparis, quantity);
        QCOMPARE(src.text(0, 3), shown);
        QCOMPARE(siparisMiktariBosVarMi(src.satirlar()), quantity == 0);
    }

    // The server decides the rows; quantities typed in the grid go to the PDF, whose
    // title, columns and numbers poppler reads back.
    void listTypedQuantitiesAndPdf()
    {
        m_peer.urunEkle(QStringLiteral("Az Kalan Çikolata"), QStringLiteral("4440001"), 2, 10);
        m_peer.urunEkle(QStringLiteral("Çok Olan Su"), QStringLiteral("4440002"), 7, 5);
        m_peer.urunEkle(QStringLiteral("Biten Şeker"), QStringLiteral("4440003"), 0, 5);
        SiparisListesi* s = open(5);
        QVERIFY(!s->bosListeGorunuyor());
        GridRowSource* src = s->grid()->source();
        QCOMPARE(src->rowCount(), 2);
        QCOMPARE(src->text(0, 1), QStringLiteral("Az Kalan Çikolata"));
        QCOMPARE(src->text(0, 2), QStringLiteral("2.0"));
        QCOMPARE(cellText(s, 0), QString());  // empty until typed

        // One quantity still 0: only the red message.
        type(s, 0, QStringLiteral("3"));
        QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("pdfOlusturButton")), Qt::LeftButton);
        QCOMPARE(snackbar::visibleTexts(s), QStringList{kMiktarGiriniz});
        QVERIFY(!s->findChild<OverlayDialog*>(QStringLiteral("reportTitleDialog")));

        type(s, 0, QString());  // erased: still 3
        type(s, 1, QStringLiteral("-2"));
        const QString text = printWithTitle(s, QStringLiteral("Haftalık Sipariş"));
        QVERIFY2(text.contains(QStringLiteral("Haftalık Sipariş")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Barkod")) && text.contains(QStringLiteral("Sipariş")));
        QVERIFY(QRegularExpression(QStringLiteral("4440001\\s+Az Kalan Çikolata\\s+2\\.0\\s+3\\.0")).match(text).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("4440003\\s+Biten Şeker\\s+0\\.0\\s+-2\\.0")).match(text).hasMatch());
        QVERIFY(!text.contains(QStringLiteral("Çok Olan Su")));
        const QString info = pdfTool(QStringLiteral("pdfinfo"), documents::folder() + kDosya);
        QVERIFY2(info.contains(QStringLiteral("595 x 842")), qPrintable(info));
        QVERIFY(launcher::recorded().last().endsWith(documents::folder() + kDosya));  // handed to the share step
    }

    // The order quantities by keys: the focus arriving in the list opens the first row's
    // quantity field, Enter keeps what was typed, Down goes to the next row's field.
    void quantitiesTypedByKeys()
    {
        m_peer.urunEkle(QStringLiteral("Tuşla Sipariş Bir"), QStringLiteral("4440101"), 1, 10);
        m_peer.urunEkle(QStringLiteral("Tuşla Sipariş İki"), QStringLiteral("4440102"), 1, 10);
        SiparisListesi* s = open(2);
        QVERIFY(s->grid()->source()->rowCount() >= 2);
        s->grid()->view()->setFocus(Qt::TabFocusReason);
        auto typed = [](const QString& t) {
            QWidget* editor = QApplication::focusWidget();
            if (!editor || editor->objectName() != QStringLiteral("gridCellEditor")) return false;
            QTest::keyClicks(editor, t);
            QTest::keyClick(editor, Qt::Key_Return);
            return true;
        };
        QVERIFY(typed(QStringLiteral("4")));
        // Enter closed the field and gave the keys back to the list: Down goes on.
        QTest::keyClick(s->grid()->view(), Qt::Key_Down);
        QVERIFY2(typed(QStringLiteral("7")), qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("none")));
        // The field keeps its text on Enter from the event loop.
        QVERIFY(QTest::qWaitFor([&] { return s->grid()->source()->value(1, 3).toDouble() == 7.0; }, 5000));
        QCOMPARE(s->grid()->source()->value(0, 3).toDouble(), 4.0);
    }

    // Nothing under the threshold: the empty-list text; printing still works and holds
    // the header row only.
    void emptyListPrintsHeaderOnly()
    {
        SiparisListesi* s = open(-100);
        QVERIFY(s->bosListeGorunuyor());
        const QString text = printWithTitle(s, QString());
        QVERIFY2(text.contains(QStringLiteral("Barkod")), qPrintable(text));
        QVERIFY2(textLines(text).size() == 1, qPrintable(text));
    }

    // The server cannot be reached: the till's copy gives the products under the
    // threshold. Stops the server: keep it last.
    void serverAwayListsFromTheCopy()
    {
        m_peer.urunEkle(QStringLiteral("Az Kalan Kopya"), QStringLiteral("7770001"), 2, 5);
        m_peer.urunEkle(QStringLiteral("Çok Olan Kopya"), QStringLiteral("7770002"), 500, 5);
        QVERIFY(awaitOrAbort(vura::katalog::yenileSonuclu(m_peer.userId), "yenile"));
        m_peer.server.stop();
        vura::katalog::bellegiUnut();
        SiparisListesi* s = open(10);
        DataGridModel* m = s->grid()->model();
        QStringList adlar;
        for (int r = 0; r < m->rowCount(); ++r) adlar << m->data(m->index(r, 1), Qt::DisplayRole).toString();
        QVERIFY2(adlar.contains(QStringLiteral("Az Kalan Kopya")), qPrintable(adlar.join(',')));
        QVERIFY(!adlar.contains(QStringLiteral("Çok Olan Kopya")));
        QString error;
        QVERIFY2(m_peer.restart(&error), qPrintable(error));
    }
};

QTEST_MAIN(TestSiparisListesi)
#include "test_siparis_listesi.moc"
