// "YAZDIR" of the report dialog: the same document goes to a printer (a private CUPS
// daemon's file queue, read back with pdftotext), the PDF file is written all the same and
// nothing is opened; "PDF OLUŞTUR" prints nothing.
#include "reports/pdf_report.h"

#include "cups_peer.h"
#include "pdf_tools.h"
#include "test_env.h"

#include "platform/document_printer.h"
#include "platform/documents.h"
#include "platform/launcher.h"
#include "widgets/report_title_dialog.h"
#include "widgets/snackbar.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

reports::TableReport rapor(const std::optional<QString>& baslik)
{
    reports::TableReport r;
    r.fileName = QStringLiteral("YazdirRaporu.pdf");
    r.title = baslik;
    r.tableTop = 50;
    r.headers = {QStringLiteral("Ürün Adı"), QStringLiteral("Miktar"), QStringLiteral("Tutar")};
    for (int i = 1; i <= 60; ++i)  // two pages
        r.rows << QStringList{QStringLiteral("Çiğ Köfte %1").arg(i), QString::number(i), QStringLiteral("%1,50").arg(i)};
    r.totals << reports::totalsRow(3, QStringLiteral("Toplam"), QStringLiteral("1.860,00"));
    return r;
}

} // namespace

class ReportPrintTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    CupsPeer m_cups;
    QWidget m_host;

    // Opens the dialog, types the title and presses `button`; gives the report's outcome.
    vura::Status bas(const QString& button)
    {
        auto state = std::make_shared<ReportTitleState>();
        auto sonuc = std::make_shared<std::optional<vura::Status>>();
        report_title_dialog::Report r = [sonuc](std::optional<QString> baslik, bool) -> QCoro::Task<vura::Status> {
            const vura::Status s = co_await reports::exportReport(rapor(baslik));
            *sonuc = s;
            co_return s;
        };
        OverlayDialog* d = report_title_dialog::open(&m_host, state, false, r);
        if (!d) return vura::Failure(QStringLiteral("no dialog"));
        d->findChild<QLineEdit*>(QStringLiteral("reportTitleField"))->insert(QStringLiteral("Günün Şık Raporu"));
        QTest::mouseClick(d->findChild<QPushButton*>(button), Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return sonuc->has_value(); }, 30000)) return vura::Failure(QStringLiteral("no outcome"));
        return **sonuc;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_cups.start(&error), qPrintable(error));
        isolateEnvironment(m_dir);
        launcher::setRecording(true);
        m_host.resize(1000, 700);
        m_host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_host));
    }

    // The same document, laid out for the chosen printer's paper: A4 as it is, scaled to the
    // width of narrower sheets with every row and page kept, refused for an 80 mm roll (a
    // table there would be unreadable) rather than clipped.
    void yazdirLaysOutForThePaper_data()
    {
        QTest::addColumn<QString>("yazici");
        QTest::addColumn<int>("genislikPt");  // 0: refused
        QTest::addColumn<QString>("hata");
        QTest::newRow("A4") << QStringLiteral("a4") << 595 << QString();
        QTest::newRow("A5 scaled") << QStringLiteral("a5") << 420 << QString();
        QTest::newRow("80 mm roll refused") << QStringLiteral("fis") << 0
                                           << QStringLiteral("Rapor bu yazıcının 80 mm kağıdına okunur sığmıyor: A4 kağıtlı bir yazıcı seçiniz");
    }
    void yazdirLaysOutForThePaper()
    {
        QFETCH(QString, yazici);
        QFETCH(int, genislikPt);
        QFETCH(QString, hata);
        document_printer::setPrinterWithoutDialog(yazici);
        QFile::remove(m_cups.outputFile(yazici));
        const int isler = m_cups.jobCount();
        const int acilan = int(launcher::recorded().size());
        const vura::Status s = bas(QStringLiteral("reportPrintButton"));
        QVERIFY(!document_printer::requested());
        QCOMPARE(int(launcher::recorded().size()), acilan);  // nothing opened
        const QString dosya = documents::folder() + QStringLiteral("/YazdirRaporu.pdf");
        QVERIFY(QFile::exists(dosya));  // the file is written all the same
        if (genislikPt == 0) {
            QVERIFY(!s.ok());
            QCOMPARE(s.error(), hata);
            QVERIFY(snackbar::visibleTexts(&m_host).contains(hata));
            QCOMPARE(m_cups.jobCount(), isler);
            return;
        }
        QVERIFY2(s.ok(), qPrintable(s.ok() ? QString() : s.error()));
        const QString yazilan = m_cups.waitForPrintedText(30000, yazici).simplified();
        for (const QString& parca : {QStringLiteral("Günün Şık Raporu"), QStringLiteral("Ürün Adı"), QStringLiteral("Çiğ Köfte 1 "),
                                     QStringLiteral("Çiğ Köfte 60"), QStringLiteral("Toplam 1.860,00")})
            QVERIFY2(yazilan.contains(parca), qPrintable(parca + QStringLiteral(" missing in:\n") + yazilan));
        // As many pages as the PDF file, each as wide as the paper, A4's proportions kept.
        const QString cikti = m_cups.outputFile(yazici);
        QCOMPARE(pdf_tools::pages(cikti), pdf_tools::pages(dosya));
        QCOMPARE(pdf_tools::pages(dosya), 2);
        const auto olcu = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x ([0-9.]+)")).match(pdf_tools::info(cikti));
        QVERIFY(olcu.hasMatch());
        QCOMPARE(qRound(olcu.captured(1).toDouble()), genislikPt);
        QCOMPARE(qRound(olcu.captured(2).toDouble()), qRound(842.0 * genislikPt / 595));
        // Never clipped: the second page carries the rows the first could not hold, in the
        // same proportions (the last row and the totals on it, nothing outside the page).
        QVERIFY(pdf_tools::text(cikti, 2).contains(QStringLiteral("Toplam")));
    }

    // A printer that never answers: the report is said not printed, and its job, cancelled,
    // never comes out later unasked.
    void deadPrinterIsSaidAndCancelled()
    {
        document_printer::setPrinterWithoutDialog(QStringLiteral("olu"));
        const int once = int(m_cups.jobStates(QStringLiteral("olu")).size());
        const vura::Status s = bas(QStringLiteral("reportPrintButton"));
        QVERIFY(!s.ok());
        QCOMPARE(s.error(), QStringLiteral("Yazıcı yanıt vermiyor: belge yazdırılamadı"));
        const QList<int> isler = m_cups.jobStates(QStringLiteral("olu")).mid(once);
        QCOMPARE(isler, QList<int>{7});  // canceled
    }

    void pdfOlusturPrintsNothing()
    {
        document_printer::setPrinterWithoutDialog(QStringLiteral("fis"));
        const int isler = m_cups.jobCount();
        const int acilan = int(launcher::recorded().size());
        QVERIFY(bas(QStringLiteral("reportCreateButton")).ok());
        QCOMPARE(int(launcher::recorded().size()), acilan + 1);
        QCOMPARE(m_cups.jobCount(), isler);  // a job is the daemon's once submitted
    }

    void missingPrinterIsAFailure()
    {
        document_printer::setPrinterWithoutDialog(QStringLiteral("yok"));
        const vura::Status s = bas(QStringLiteral("reportPrintButton"));
        QVERIFY(!s.ok());
        QCOMPARE(s.error(), QStringLiteral("Yazıcı bulunamadı: yok"));
        QVERIFY(!document_printer::requested());
    }
};

QTEST_MAIN(ReportPrintTest)
#include "test_report_print.moc"
