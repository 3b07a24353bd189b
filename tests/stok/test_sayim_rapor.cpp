// The count report: the day's records from the reference server, the date picker and the
// count sheet read back with poppler.
#include "stok_fixture.h"

#include "platform/documents.h"
#include "platform/launcher.h"
#include "urun/sayim_rapor.h"
#include "urun/sayim_rapor_kurallari.h"
#include "widgets/data_grid.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"

#include <QCalendarWidget>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <memory>

using namespace sayim_rapor;

class TestSayimRapor : public QObject {
    Q_OBJECT
    StokSunucu m_peer;
    std::unique_ptr<Navigator> m_nav;

    // Pushes a plain widget first, so the report lies on top of another screen rather than being
    // the only one on the stack; each call builds a new navigator, and cleanup destroys the one
    // from the previous test.
    SayimRapor* open()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1400, 900);
        m_nav->push(new QWidget);
        auto* s = new SayimRapor(m_peer.userId);
        m_nav->push(s);
        m_nav->show();
        return s;
    }

    // Waits for the grid's PDF export. On failure it returns "failed: " plus the error and leaves
    // *path untouched, so the callers' contains checks fail and print that message. On success the
    // relative name, which starts with "/", is joined straight onto the documents folder.
    QString print(SayimRapor* s, QString* path)
    {
        auto r = awaitOrAbort(s->exportDataGridToPdf(), "count sheet");
        if (!r.ok()) return QStringLiteral("failed: ") + r.error();
        *path = documents::folder() + *r;
        return pdfTool(QStringLiteral("pdftotext"), *path);
    }

    // Stores one count record for the peer's user, stamped now. stok goes to s_miktar_vura and the
    // counted figure to s_miktar; the report shows these as its third and fourth columns. The
    // server must answer 200.
    void storeCount(qint64 urun, const QString& barkod, const QString& adi, double stok, double sayilan)
    {
        Sayimlar k;
        k.s_barkod = barkod;
        k.s_tarih = vura::fmt::plainNow();
        k.s_urun = urun;
        k.s_urun_adi = adi;
        k.s_miktar = sayilan;
        k.s_miktar_vura = stok;
        k.s_kullanici = m_peer.userId;
        QCOMPARE(awaitOrAbort(vura::api::sayimKaydet(k), "sayimKaydet").value(), 200);
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_peer.start(&error), qPrintable(error));
        launcher::setRecording(true);
    }

    // Runs after every test function, so no screen or dialog is left over for the next open().
    void cleanup() { m_nav.reset(); }

    void dateTexts_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("text");
        QTest::newRow("January") << QDate(2025, 1, 5) << QStringLiteral("2025-01-05");
        QTest::newRow("December") << QDate(2024, 12, 31) << QStringLiteral("2024-12-31");
    }

    // Worked case: 2024-12-31 gives the button "Sayım Tarihi Seç : 2024-12-31", the title
    // "2024-12-31 Sayım Fişi" and the file "/2024-12-312024…" no: "/2024-12-31Sayım.pdf", with no
    // space before Sayım.
    void dateTexts()
    {
        QFETCH(QDate, day);
        QFETCH(QString, text);
        QCOMPARE(tarihMetni(day), text);
        QCOMPARE(tarihButonu(text), QStringLiteral("Sayım Tarihi Seç : ") + text);
        QCOMPARE(pdfBasligi(text), text + QStringLiteral(" Sayım Fişi"));
        QCOMPARE(pdfDosyasi(text), QStringLiteral("/") + text + QStringLiteral("Sayım.pdf"));
    }

    // Printing at once: today's date in title and file name, the header row only.
    void printBeforeFetchingHoldsHeaderOnly()
    {
        SayimRapor* s = open();
        const QString today = tarihMetni(QDate::currentDate());
        QCOMPARE(s->findChild<QPushButton*>(QStringLiteral("tarihButton"))->text(), tarihButonu(today));
        QString path;
        const QString text = print(s, &path);
        QCOMPARE(path, documents::folder() + QStringLiteral("/") + today + QStringLiteral("Sayım.pdf"));
        QVERIFY2(text.contains(today + QStringLiteral(" Sayım Fişi")), qPrintable(text));
        const QStringList lines = textLines(text);
        QVERIFY2(lines.size() == 2, qPrintable(text));  // title and header
        // The header's columns are matched with any whitespace between them, since pdftotext's
        // spacing depends on the layout.
        QVERIFY(QRegularExpression(QStringLiteral("Barkod\\s+Ad\\s+Miktar\\s+Siparis")).match(lines[1]).hasMatch());
    }

    // Two counts of the day appear in the server's order; a new date without fetching
    // keeps the rows but names the sheet after the new date.
    void fetchedRecordsAndLaterDate()
    {
        const qint64 a = m_peer.urunEkle(QStringLiteral("Sayılan Çay"), QStringLiteral("3330001"), 7, 4);
        const qint64 b = m_peer.urunEkle(QStringLiteral("Sayılan Şeker"), QStringLiteral("3330002"), 5, 2);
        storeCount(a, QStringLiteral("3330001"), QStringLiteral("Sayılan Çay"), 7, 10);
        storeCount(b, QStringLiteral("3330002"), QStringLiteral("Sayılan Şeker"), 5, 3.5);

        SayimRapor* s = open();
        // The spy is made before the click, so a getirildi emitted quickly is still caught.
        QSignalSpy fetched(s, &SayimRapor::getirildi);
        QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("sayimGetirButton")), Qt::LeftButton);
        QVERIFY(fetched.wait(30000));
        GridRowSource* src = s->grid()->source();
        QCOMPARE(src->rowCount(), 2);
        QCOMPARE(src->text(0, 1), QStringLiteral("Sayılan Çay"));
        // Column 2 holds the stock figure and column 3 the counted one, each with one decimal: 7
        // becomes "7.0", 10 becomes "10.0" and 3.5 stays "3.5".
        QCOMPARE(src->text(0, 2), QStringLiteral("7.0"));
        QCOMPARE(src->text(0, 3), QStringLiteral("10.0"));
        QCOMPARE(src->text(1, 3), QStringLiteral("3.5"));

        // Changing the date does not fetch again: the two rows stay, and only the title and file
        // name follow the new date.
        s->tarihSec(QDate(2024, 2, 9));
        QCOMPARE(s->grid()->source()->rowCount(), 2);
        QString path;
        const QString text = print(s, &path);
        QVERIFY(path.endsWith(QStringLiteral("/2024-02-09Sayım.pdf")));
        QVERIFY2(text.contains(QStringLiteral("2024-02-09 Sayım Fişi")), qPrintable(text));
        // Row order in the PDF is barcode, name, stock, counted: 3330001, Sayılan Çay, 7.0, 10.0.
        QVERIFY(QRegularExpression(QStringLiteral("3330001\\s+Sayılan Çay\\s+7\\.0\\s+10\\.0")).match(text).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("3330002\\s+Sayılan Şeker\\s+5\\.0\\s+3\\.5")).match(text).hasMatch());
    }

    // The picker: TAMAM takes the chosen day, İPTAL changes nothing.
    void datePicker()
    {
        SayimRapor* s = open();
        const QString before = s->tarih();
        // Opens the picker each time from the button. Both calls expect the calendar on today,
        // because İPTAL leaves the report's date at today.
        auto pick = [&](const QDate& d, const char* button) {
            QTest::mouseClick(s->findChild<QPushButton*>(QStringLiteral("tarihButton")), Qt::LeftButton);
            auto* dlg = s->findChild<OverlayDialog*>(QStringLiteral("tarihSecici"));
            QVERIFY(dlg);
            auto* cal = dlg->findChild<QCalendarWidget*>(QStringLiteral("takvim"));
            QCOMPARE(cal->selectedDate(), QDate::currentDate());
            QCOMPARE(cal->minimumDate(), QDate(2000, 1, 1));
            QCOMPARE(cal->maximumDate(), QDate(2101, 1, 1));
            cal->setSelectedDate(d);
            QTest::mouseClick(dlg->findChild<QPushButton*>(QLatin1String(button)), Qt::LeftButton);
            // Waits until the dialog has gone, so the next pick cannot find the closing dialog by
            // name.
            QVERIFY(QTest::qWaitFor([&] { return !s->findChild<OverlayDialog*>(QStringLiteral("tarihSecici")); }, 5000));
        };
        pick(QDate(2023, 6, 1), "tarihIptal");
        // İPTAL left the date as it was, even though another day was selected in the calendar.
        QCOMPARE(s->tarih(), before);
        pick(QDate(2023, 6, 1), "tarihTamam");
        QCOMPARE(s->tarih(), QStringLiteral("2023-06-01"));
    }
};

QTEST_MAIN(TestSayimRapor)
#include "test_sayim_rapor.moc"
