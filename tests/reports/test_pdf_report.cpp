/*
 * Checks reports::write and reports::exportReport by reading the written PDFs back through the
 * pdf_tools wrappers around pdfinfo, pdffonts and pdftotext, so each assertion sees what those
 * tools see. initTestCase must run first: it isolates the environment in the temporary directory
 * and turns on launcher recording, which the last test counts. Most tests start from smallReport
 * and change the rows, the title or the file name, then check the page count, the text of each
 * page and the order of that text. The file-name test also lists the documents folder and the
 * temporary root before writing, so a refused name must leave both listings unchanged.
 */
#include "reports/pdf_report.h"

#include "pdf_tools.h"
#include "test_env.h"

#include "log.h"
#include "platform/documents.h"
#include "platform/launcher.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a two-row, four-column report with Turkish letters in the title, the headers and the
// cells, so reading the text back also checks that those glyphs survive; each caller changes only
// what its case needs.
reports::TableReport smallReport(const QString& fileName)
{
    reports::TableReport r;
    r.fileName = fileName;
    r.title = QStringLiteral("Günlük Satış Özeti");
    r.tableTop = 50;
    r.headers = {QStringLiteral("Ürün Adı"), QStringLiteral("Miktar"), QStringLiteral("Fiyat"), QStringLiteral("Tutar")};
    r.rows = {{QStringLiteral("Çiğ Köfte İğdır"), QStringLiteral("2.0"), QStringLiteral("45,00"), QStringLiteral("90,00")},
              {QStringLiteral("Şalgam Suyu"), QStringLiteral("1.5"), QStringLiteral("20,00"), QStringLiteral("30,00")}};
    // The column count 4 matches the four headers; the value carries a trailing space, and the
    // first test searches only for "120.00".
    r.totals = {reports::totalsRow(4, QStringLiteral("TOPLAM"), QStringLiteral("120.00 "))};
    return r;
}

} // namespace

class PdfReportTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void a4WithEmbeddedFontAndTurkishText();
    void longTableRunsOverPagesWithHeaderOnlyFirst();
    void tallRowIsSplitAcrossThePageBreak();
    void blankTitleIsNotDrawn();
    void fileNamesThatLeaveTheFolderAreRefused_data();
    void fileNamesThatLeaveTheFolderAreRefused();
    void aSecondReportReplacesTheFileAndIsOpened();

private:
    // Lives as long as the test object; the file-name test compares its top-level listing before
    // and after a refused write.
    QTemporaryDir m_dir;
};

void PdfReportTest::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Runs before any test writes, so documents::folder() is read only after the environment is
    // isolated.
    isolateEnvironment(m_dir);
    // With recording on, the last test counts opened files through launcher::recorded().
    launcher::setRecording(true);
}

void PdfReportTest::a4WithEmbeddedFontAndTurkishText()
{
    const auto path = reports::write(smallReport(QStringLiteral("ozet.pdf")));
    // write returns a result: ok() with the path read through *, or error(); the message is built
    // only when ok() is false, because error() is read only in that branch.
    QVERIFY2(path.ok(), qPrintable(path.ok() ? QString() : path.error()));
    QCOMPARE(*path, documents::folder() + QStringLiteral("/ozet.pdf"));
    const QString info = pdf_tools::info(*path);
    // pdfinfo prints the page size in points, and 595 x 842 is A4.
    QVERIFY2(info.contains(QStringLiteral("595 x 842 pts (A4)")), qPrintable(info));
    QCOMPARE(pdf_tools::pages(*path), 1);
    const QString fonts = pdf_tools::fonts(*path);
    QVERIFY2(fonts.contains(QStringLiteral("LiberationSans")), qPrintable(fonts));
    // pdffonts prints one font per line with yes/no columns that include embedding; each line
    // naming LiberationSans must show " yes " in at least one column.
    for (const QString& line : fonts.split(QLatin1Char('\n')))
        if (line.contains(QStringLiteral("LiberationSans"))) QVERIFY2(line.contains(QStringLiteral(" yes ")), qPrintable(line));
    const QString text = pdf_tools::text(*path);
    for (const QString& s : {QStringLiteral("Günlük Satış Özeti"), QStringLiteral("Ürün Adı"), QStringLiteral("Çiğ Köfte İğdır"),
                             QStringLiteral("Şalgam Suyu"), QStringLiteral("TOPLAM"), QStringLiteral("120.00")})
        QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" not in:\n") + text));
    // Title above the table, totals after the rows.
    QVERIFY(text.indexOf(QStringLiteral("Günlük")) < text.indexOf(QStringLiteral("Ürün Adı")));
    QVERIFY(text.indexOf(QStringLiteral("Şalgam")) < text.indexOf(QStringLiteral("TOPLAM")));
}

void PdfReportTest::longTableRunsOverPagesWithHeaderOnlyFirst()
{
    // 150 one-line rows starting at tableTop 50 are expected to need at least three A4 pages.
    reports::TableReport r = smallReport(QStringLiteral("uzun.pdf"));
    r.rows.clear();
    for (int i = 1; i <= 150; ++i)
        r.rows << QStringList{QStringLiteral("Ürün-%1").arg(i), QStringLiteral("1.0"), QStringLiteral("2,00"), QStringLiteral("2,00")};
    const auto path = reports::write(r);
    QVERIFY(path.ok());
    // pages() returns 0 when pdfinfo fails or prints no Pages: line, and 0 fails the check below.
    const int pages = pdf_tools::pages(*path);
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    QVERIFY(pdf_tools::text(*path, 1).contains(QStringLiteral("Ürün Adı")));
    // Pages 2 and later must not repeat the header row, so continuation pages carry only rows.
    for (int p = 2; p <= pages; ++p) QVERIFY(!pdf_tools::text(*path, p).contains(QStringLiteral("Ürün Adı")));
    // Every row once, in order.
    const QString all = pdf_tools::text(*path);
    // Starts at -1 so the first row may sit at index 0; each later row must then be found strictly
    // after the one before it.
    int at = -1;
    for (int i = 1; i <= 150; ++i) {
        // The trailing space stops "Ürün-1" from matching inside "Ürün-10" or "Ürün-150", so
        // count() == 1 really means the row appears once.
        const QString needle = QStringLiteral("Ürün-%1 ").arg(i);
        const int next = all.indexOf(needle);
        QVERIFY2(next > at, qPrintable(needle));
        QCOMPARE(all.count(needle), 1);
        at = next;
    }
    // The totals are expected on the last page, after the final row.
    QVERIFY(pdf_tools::text(*path, pages).contains(QStringLiteral("TOPLAM")));
}

void PdfReportTest::tallRowIsSplitAcrossThePageBreak()
{
    reports::TableReport r = smallReport(QStringLiteral("bolunen.pdf"));
    r.rows.clear();
    // Forty filler rows bring the table close to the bottom of page 1, so the 41st row, whose
    // first cell holds 30 words and wraps over many lines, has to cross the break; exactly two
    // pages are expected.
    for (int i = 0; i < 40; ++i)
        r.rows << QStringList{QStringLiteral("dolgu"), QStringLiteral("1.0"), QStringLiteral("1,00"), QStringLiteral("1,00")};
    QStringList words;
    // arg(i, 2, 10, '0') pads to two digits, giving kelime01 to kelime30, so no word is a prefix
    // of another (kelime1 would match inside kelime10) and count() is exact.
    for (int i = 1; i <= 30; ++i) words << QStringLiteral("kelime%1").arg(i, 2, 10, QLatin1Char('0'));
    r.rows << QStringList{words.join(QLatin1Char(' ')), QStringLiteral("1.0"), QStringLiteral("1,00"), QStringLiteral("1,00")};
    const auto path = reports::write(r);
    QVERIFY(path.ok());
    QCOMPARE(pdf_tools::pages(*path), 2);
    const QString first = pdf_tools::text(*path, 1);
    const QString second = pdf_tools::text(*path, 2);
    // The tall row starts at the bottom of page 1 and ends on page 2; no line is lost or doubled.
    QVERIFY2(first.contains(QStringLiteral("kelime01")), qPrintable(first));
    QVERIFY2(second.contains(QStringLiteral("kelime30")), qPrintable(second));
    // A sum of 1 over both pages means each wrapped line is drawn on exactly one page.
    for (const QString& w : words) QCOMPARE(first.count(w) + second.count(w), 1);
}

void PdfReportTest::blankTitleIsNotDrawn()
{
    // A file name made of blanks and .pdf must still be written under that exact name.
    reports::TableReport r = smallReport(QStringLiteral("   .pdf"));
    r.title = QStringLiteral("   ");
    const auto path = reports::write(r);
    QVERIFY(path.ok());
    QVERIFY(QFile::exists(documents::folder() + QStringLiteral("/   .pdf")));
    const QString text = pdf_tools::text(*path).trimmed();
    // A title of only spaces must leave no title line, so the trimmed text starts with the first
    // header.
    QVERIFY2(text.startsWith(QStringLiteral("Ürün Adı")), qPrintable(text));
}

void PdfReportTest::fileNamesThatLeaveTheFolderAreRefused_data()
{
    // Each row pairs a name with whether write must accept it: blank names and names holding dots
    // are accepted, while separators, bare dot segments, control characters and the empty string
    // are refused.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("plain") << QStringLiteral("UrunListesi.pdf") << true;
    QTest::newRow("Turkish title") << QStringLiteral("Günlük Satış.pdf") << true;
    QTest::newRow("blanks") << QStringLiteral("  .pdf") << true;
    QTest::newRow("slash") << QStringLiteral("a/b.pdf") << false;
    QTest::newRow("parent") << QStringLiteral("../b.pdf") << false;
    // A title ending in a period, or holding "..", still names one file in the folder.
    QTest::newRow("title ending in a period") << QStringLiteral("Satış..pdf") << true;
    QTest::newRow("title of two dots") << QStringLiteral("...pdf") << true;
    QTest::newRow("dots inside") << QStringLiteral("Ocak..Mart.pdf") << true;
    // Bare "." and ".." name a folder rather than a file, so they are refused even though the
    // dotted titles above are accepted.
    QTest::newRow("dot") << QStringLiteral(".") << false;
    QTest::newRow("dot dot") << QStringLiteral("..") << false;
    QTest::newRow("parent only") << QStringLiteral("../") << false;
    QTest::newRow("backslash") << QStringLiteral("a\\b.pdf") << false;
    QTest::newRow("control") << QStringLiteral("a\nb.pdf") << false;
    QTest::newRow("empty") << QString() << false;
}

void PdfReportTest::fileNamesThatLeaveTheFolderAreRefused()
{
    QFETCH(QString, name);
    QFETCH(bool, accepted);
    const QDir docs(documents::folder());
    // Hidden entries are listed too, so a refused write that leaves a dot-file behind still
    // changes the listing.
    const QStringList before = docs.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // The temporary root is listed as well, so a file that escapes the documents folder but lands
    // elsewhere under the root is caught.
    const QStringList parentBefore = QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const auto path = reports::write(smallReport(name));
    QCOMPARE(path.ok(), accepted);
    if (accepted) {
        // An accepted name must resolve to a file directly in the documents folder; comparing
        // absolute paths catches any subfolder.
        QCOMPARE(QFileInfo(*path).absolutePath(), QFileInfo(documents::folder()).absoluteFilePath());
        // Removed so that the later rows compare against the same listing.
        QFile::remove(*path);
    } else {
        // Every refusal is expected to carry the same error prefix.
        QVERIFY(path.error().startsWith(QStringLiteral("Geçersiz dosya adı: ")));
        QCOMPARE(docs.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), parentBefore);
    }
}

void PdfReportTest::aSecondReportReplacesTheFileAndIsOpened()
{
    // The size check of 2 below expects exactly this test's two exports to be recorded.
    launcher::setRecording(true);
    reports::TableReport a = smallReport(QStringLiteral("Raporlar.pdf"));
    // exportReport is a coroutine; QCoro::waitFor runs the event loop until it finishes.
    const auto first = QCoro::waitFor(reports::exportReport(a));
    QVERIFY(first.ok());
    // The same fileName with new rows: the second export must replace the file, so the old Şalgam
    // row must be gone.
    a.rows = {{QStringLiteral("İkinci rapor"), QStringLiteral("1.0"), QStringLiteral("1,00"), QStringLiteral("1,00")}};
    QVERIFY(QCoro::waitFor(reports::exportReport(a)).ok());
    const QString path = documents::folder() + QStringLiteral("/Raporlar.pdf");
    const QString text = pdf_tools::text(path);
    QVERIFY(text.contains(QStringLiteral("İkinci rapor")));
    QVERIFY(!text.contains(QStringLiteral("Şalgam")));
    // Each export is expected to open its file once, giving two recorded entries, and the last one
    // must name the report's file.
    QCOMPARE(launcher::recorded().size(), 2);
    QVERIFY(launcher::recorded().last().endsWith(QStringLiteral("/Raporlar.pdf")));
}

QTEST_MAIN(PdfReportTest)
#include "test_pdf_report.moc"
