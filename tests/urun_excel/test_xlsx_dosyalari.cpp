// The workbook reader, writer and import rules on real files: workbooks written by
// openpyxl or packed by hand at test time the way other spreadsheet programs lay them out,
// and our own export read back by openpyxl.
#include "excel_aktarim.h"
#include "xlsx_okuyucu.h"
#include "xlsx_peer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace excel_aktarim;

namespace {

// An array holding one array (a braced list of one array would copy it instead).
QJsonArray tek(const QJsonArray& a)
{
    QJsonArray d;
    d.append(a);
    return d;
}

// Our scanner and QXmlStreamReader read a file alike.
void ikiOkuyucuAyni(const QString& yol)
{
    // Reads the file once with the default limits and once with hizliTarayici off, then compares
    // sheet names and rows one sheet at a time.
    xlsx::Sinirlar qt;
    qt.hizliTarayici = false;
    const auto a = xlsx::oku(yol);
    const auto b = xlsx::oku(yol, qt);
    // A failed QVERIFY here returns only from this helper; the failure is still recorded for the
    // calling test.
    QVERIFY(a.ok() && b.ok());
    QCOMPARE(a->sayfalar.size(), b->sayfalar.size());
    for (qsizetype i = 0; i < a->sayfalar.size(); ++i) {
        QCOMPARE(a->sayfalar[i].ad, b->sayfalar[i].ad);
        QCOMPARE(a->sayfalar[i].satirlar, b->sayfalar[i].satirlar);
    }
}

// Turns a braced list into a QList<QStringList> so tables can be written inline in data rows and
// comparisons.
QList<QStringList> satirlar(std::initializer_list<QStringList> l) { return QList<QStringList>(l); }

// iptal set to 1 marks a product that eslesen must skip, as the matching test shows.
Urunler urun(qint64 id, const QString& barkod, qint64 iptal = 0)
{
    Urunler u;
    u.u_id = id;
    u.u_barkod = barkod;
    u.u_iptal = iptal;
    return u;
}

} // namespace

class XlsxDosyalariTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // openpyxl: shared strings, floats, an empty first sheet left out, gaps, Turkish text.
    void openpyxlWorkbookReadsAsTexts()
    {
        // The columns stand in an unusual order with an extra NOT column, so the rules must find
        // them by header text.
        const QJsonArray veri{
            QJsonArray{QStringLiteral("ÜRÜN ADI"), QStringLiteral("NOT"), QStringLiteral("BARKOD"), QStringLiteral("MİKTAR"),
                       QStringLiteral("PARA BİRİMİ"), QStringLiteral("KDV ORANI"), QStringLiteral("FİYAT"), QStringLiteral("ÜRÜN KODU")},
            QJsonArray{QStringLiteral("Çay Bardağı"), QJsonValue(), 8690000000017LL, 2.5, QJsonValue(), 18, 12, QStringLiteral("K-1")},
            QJsonArray{QStringLiteral("Şeker"), QStringLiteral("x"), QStringLiteral("0123"), QStringLiteral("2,5"), QStringLiteral("USD"),
                       QStringLiteral("18,9"), 0.1, QJsonValue()},
        };
        // Row 2's barcode and price stored as floating numbers, as some programs do.
        const QString yol = xlsx_peer::write(m_dir, QStringLiteral("openpyxl"),
                                           {xlsx_peer::sheet(QStringLiteral("Boş"), {}),
                                            xlsx_peer::sheet(QStringLiteral("Ürünler"), veri, {QJsonArray{2, 3}, QJsonArray{2, 7}}),
                                            xlsx_peer::sheet(QStringLiteral("Diğer"), tek(QJsonArray{QStringLiteral("a")}))});
        const auto kitap = xlsx::oku(yol);
        QVERIFY2(kitap.ok(), qPrintable(kitap.ok() ? QString() : kitap.error()));
        ikiOkuyucuAyni(yol);
        // The empty first sheet is left out, so only two sheets remain.
        QCOMPARE(kitap->sayfalar.size(), 2);
        QCOMPARE(kitap->sayfalar[0].ad, QStringLiteral("Ürünler"));
        QCOMPARE(kitap->sayfalar[1].ad, QStringLiteral("Diğer"));
        const auto& s = kitap->sayfalar[0].satirlar;
        QCOMPARE(s.size(), 3);
        // Numeric cells come back as their shortest text (8690000000017, 2.5, 18), while text
        // cells such as "2,5" are kept as written.
        QCOMPARE(s[1], (QStringList{QStringLiteral("Çay Bardağı"), QString(), QStringLiteral("8690000000017"), QStringLiteral("2.5"),
                                    QString(), QStringLiteral("18"), QStringLiteral("12"), QStringLiteral("K-1")}));
        // The empty trailing cell is dropped, so this row holds 7 entries against the header's 8.
        QCOMPARE(s[2], (QStringList{QStringLiteral("Şeker"), QStringLiteral("x"), QStringLiteral("0123"), QStringLiteral("2,5"),
                                    QStringLiteral("USD"), QStringLiteral("18,9"), QStringLiteral("0.1")}));

        // The rules find the columns wherever they stand.
        const auto sutunlar = kontrolEt(kitap->sayfalar[0]);
        QVERIFY(std::holds_alternative<Sutunlar>(sutunlar));
        // Column indexes in the kBasliklar order (barcode, code, name, quantity, price, VAT,
        // currency); the NOT column at index 1 is not used.
        QCOMPARE(std::get<Sutunlar>(sutunlar), (Sutunlar{2, 7, 0, 3, 6, 5, 4}));
        // The header width is 8; the code column (index 7) lies past this row's 7 cells, so kodu
        // comes back empty.
        const auto satir = satirOku(s[2], std::get<Sutunlar>(sutunlar), int(s[0].size()));
        QVERIFY(satir.ok());
        QCOMPARE(satir->barkod, QStringLiteral("0123"));
        QCOMPARE(satir->miktar, 2.5);
        // "18,9" gives the whole part 18 as the VAT rate.
        QCOMPARE(satir->kdv, qint64(18));
        QCOMPARE(satir->fiyat, 0.1);
        QCOMPARE(satir->doviz, QStringLiteral("USD"));
        QCOMPARE(satir->kodu, QString());
    }

    // A package laid out by hand: workbook part under another name, absolute targets,
    // sheet order from the workbook, chart and empty sheets, rich text, phonetic hints,
    // inline strings, cells without references, formulas' cached values, booleans, errors,
    // a date, a trailing row of formatting only.
    void packageOfAnotherProgram()
    {
        const QString yol = m_dir.filePath(QStringLiteral("other.xlsx"));
        // The "raw" command of the peer packs a workbook by hand in the layout named by its second
        // argument.
        xlsx_peer::run({QStringLiteral("raw"), QStringLiteral("other-programs"), yol});
        const auto kitap = xlsx::oku(yol);
        QVERIFY2(kitap.ok(), qPrintable(kitap.ok() ? QString() : kitap.error()));
        ikiOkuyucuAyni(yol);
        QCOMPARE(kitap->sayfalar.size(), 2);
        QCOMPARE(kitap->sayfalar[0].ad, QStringLiteral("Urunler"));
        QCOMPARE(kitap->sayfalar[1].ad, QStringLiteral("Ikinci"));
        QCOMPARE(kitap->sayfalar[1].satirlar, satirlar({{QStringLiteral("ikinci")}, {QStringLiteral("a<bı&\n")}}));
        const auto& s = kitap->sayfalar[0].satirlar;
        QCOMPARE(s.size(), 4);
        QCOMPARE(s[0], QStringList(kBasliklar.begin(), kBasliklar.end()));
        // Blanks around the name are kept: the reader does not trim cell text.
        QCOMPARE(s[1], (QStringList{QStringLiteral("8690000000017"), QStringLiteral("K-1"), QStringLiteral(" Çay Bardağı "),
                                    QStringLiteral("3.5"), QStringLiteral("12.5"), QStringLiteral("18"), QStringLiteral("USD")}));
        QCOMPARE(s[2], QStringList());  // row 3 is missing from the file
        // A boolean reads as "TRUE", an error cell as its error text and a date as ISO text.
        QCOMPARE(s[3], (QStringList{QStringLiteral("TRUE"), QStringLiteral("#DIV/0!"), QStringLiteral("2024-03-05")}));

        // A package without relationship parts must still give its single sheet.
        const QString minimal = m_dir.filePath(QStringLiteral("norels.xlsx"));
        xlsx_peer::run({QStringLiteral("raw"), QStringLiteral("no-rels"), minimal});
        const auto k2 = xlsx::oku(minimal);
        QVERIFY(k2.ok());
        QCOMPARE(k2->sayfalar.size(), 1);
        QCOMPARE(k2->sayfalar[0].satirlar, satirlar({{QStringLiteral("x")}}));
    }

    void unreadableFilesSayWhy_data()
    {
        QTest::addColumn<QString>("dosya");
        QTest::addColumn<QString>("neden");

        // A valid workbook whose bytes are reused to build the broken files below.
        const QString iyi = xlsx_peer::write(m_dir, QStringLiteral("good"),
                                           {xlsx_peer::sheet(QStringLiteral("S"), tek(QJsonArray{QStringLiteral("BARKOD"), 1}))});
        QFile f(iyi);
        f.open(QIODevice::ReadOnly);
        const QByteArray bayt = f.readAll();
        auto yaz = [&](const QString& ad, const QByteArray& icerik) {
            QFile o(m_dir.filePath(ad));
            o.open(QIODevice::WriteOnly);
            o.write(icerik);
            return o.fileName();
        };
        // Only the first half of the valid file.
        QTest::newRow("truncated") << yaz(QStringLiteral("truncated.xlsx"), bayt.left(bayt.size() / 2))
                                   << QStringLiteral("bir Excel (.xlsx) dosyası değil");
        // Plain text under an .xlsx name.
        QTest::newRow("text renamed") << yaz(QStringLiteral("text.xlsx"), "BARKOD;ÜRÜN ADI\n1;Çay\n")
                                      << QStringLiteral("bir Excel (.xlsx) dosyası değil");
        QTest::newRow("empty") << yaz(QStringLiteral("empty.xlsx"), QByteArray()) << QStringLiteral("bir Excel (.xlsx) dosyası değil");
        QTest::newRow("encrypted or xls")
            << yaz(QStringLiteral("enc.xlsx"), QByteArray::fromHex("D0CF11E0A1B11AE1") + QByteArray(512, '\0'))
            << QStringLiteral("dosya parola korumalı ya da eski .xls biçiminde; xlsx olarak kaydedin");
        QTest::newRow("zip without workbook")
            << yaz(QStringLiteral("zip.xlsx"), QByteArray::fromHex("504B0506") + QByteArray(18, '\0'))
            << QStringLiteral("bir Excel (.xlsx) dosyası değil");
        // A package in which one part fails its checksum; the message names that part.
        const QString crc = m_dir.filePath(QStringLiteral("crc.xlsx"));
        xlsx_peer::run({QStringLiteral("raw"), QStringLiteral("crc"), crc});
        QTest::newRow("checksum") << crc << QStringLiteral("dosya bozuk: xl/worksheets/sheet1.xml");
        QTest::newRow("missing") << m_dir.filePath(QStringLiteral("yok.xlsx")) << QStringLiteral("dosya açılamadı");
    }

    void unreadableFilesSayWhy()
    {
        QFETCH(QString, dosya);
        QFETCH(QString, neden);
        // These go through yukle, not xlsx::oku, so the reasons are the ones the import shows.
        const auto kitap = yukle(dosya);
        QVERIFY(!kitap.ok());
        // startsWith lets the message carry more detail after the reason.
        QVERIFY2(kitap.error().startsWith(neden), qPrintable(kitap.error()));
    }

    // A part that unpacks beyond the limit, and cells that spread far beyond it, are
    // refused without unpacking or spreading them.
    void bombsAreRefused()
    {
        const QString bomba = m_dir.filePath(QStringLiteral("bomb.xlsx"));
        xlsx_peer::run({QStringLiteral("raw"), QStringLiteral("bomb"), bomba});
        // The packed file stays under 1 MiB although one of its parts unpacks beyond the limit set
        // below.
        QVERIFY(QFileInfo(bomba).size() < 1024 * 1024);
        xlsx::Sinirlar s;
        // A 16 MiB limit per unpacked part; the error names the part that exceeds it.
        s.parcaBayt = 16 * 1024 * 1024;
        auto k = xlsx::oku(bomba, s);
        QVERIFY(!k.ok());
        QCOMPARE(k.error(), QStringLiteral("dosya çok büyük (xl/worksheets/sheet1.xml)"));

        const QString genis = m_dir.filePath(QStringLiteral("wide.xlsx"));
        xlsx_peer::run({QStringLiteral("raw"), QStringLiteral("wide"), genis});
        // 3000 × 16384 = 49,152,000 cells; this error names no part.
        k = xlsx::oku(genis);  // 3000 rows × 16384 cells with the default limits
        QVERIFY(!k.ok());
        QCOMPARE(k.error(), QStringLiteral("çalışma kitabı çok büyük"));
    }

    // Our export as openpyxl reads it: one sheet "Sheet1", the header, texts as texts,
    // quantity and price as numbers, VAT as a whole number.
    void exportReadByOpenpyxl()
    {
        // Leading zeros must survive, so the barcode has to be written as text.
        Urunler a = urun(1, QStringLiteral("0086900001"));
        a.u_kodu = QStringLiteral("K-1");
        // A quote, angle brackets and an ampersand check that the writer escapes text.
        a.u_adi = QStringLiteral("Çay Bardağı 6'lı <&>");
        a.u_miktar = 12;
        a.u_satis = 2.5;
        a.u_kdv = 18;
        a.u_doviz = QStringLiteral("TRY");
        // An empty barcode is written as an empty cell, which openpyxl reports as "none".
        Urunler b = urun(2, QString());
        b.u_adi = QStringLiteral("Şeker");
        // A negative fractional quantity must stay a float.
        b.u_miktar = -1.25;
        b.u_satis = 0.1;
        b.u_kdv = 1;
        b.u_doviz = QStringLiteral("USD");
        // The folders on this path do not exist yet, and the export is still expected to succeed.
        const QString yol = m_dir.filePath(QStringLiteral("out/sub/urunler.xlsx"));
        QVERIFY(disaAktar({a, b}, yol).ok());

        // The peer's "read" prints JSON: sheets with a title and rows of [type, value] pairs per
        // cell.
        const QJsonObject okunan = QJsonDocument::fromJson(xlsx_peer::run({QStringLiteral("read"), yol})).object();
        const QJsonArray sayfalar = okunan[QStringLiteral("sheets")].toArray();
        QCOMPARE(sayfalar.size(), 1);
        QCOMPARE(sayfalar[0][QStringLiteral("title")].toString(), QStringLiteral("Sheet1"));
        const QJsonArray rows = sayfalar[0][QStringLiteral("rows")].toArray();
        QCOMPARE(rows.size(), 3);
        auto hucre = [&](int r, int c) { return rows[r].toArray()[c].toArray(); };
        for (int c = 0; c < 7; ++c) QCOMPARE(hucre(0, c)[1].toString(), kBasliklar[size_t(c)]);
        QCOMPARE(hucre(1, 0), (QJsonArray{QStringLiteral("str"), QStringLiteral("0086900001")}));
        QCOMPARE(hucre(1, 2), (QJsonArray{QStringLiteral("str"), QStringLiteral("Çay Bardağı 6'lı <&>")}));
        // A whole quantity is written as an int (12) and a fraction as a float (2.5); VAT always
        // as a whole number.
        QCOMPARE(hucre(1, 3), (QJsonArray{QStringLiteral("int"), 12}));
        QCOMPARE(hucre(1, 4), (QJsonArray{QStringLiteral("float"), 2.5}));
        QCOMPARE(hucre(1, 5), (QJsonArray{QStringLiteral("int"), 18}));
        QCOMPARE(hucre(1, 6), (QJsonArray{QStringLiteral("str"), QStringLiteral("TRY")}));
        QCOMPARE(hucre(2, 0)[0].toString(), QStringLiteral("none"));
        QCOMPARE(hucre(2, 3), (QJsonArray{QStringLiteral("float"), -1.25}));
        QCOMPARE(hucre(2, 4), (QJsonArray{QStringLiteral("float"), 0.1}));

        ikiOkuyucuAyni(yol);
        // And our own reader gives back what went in (inline strings from the writer).
        const auto geri = yukle(yol);
        QVERIFY(geri.ok());
        // Our reader turns the numbers back into text: 12 becomes "12" and 2.5 becomes "2.5".
        QCOMPARE(geri->sayfalar[0].satirlar[1],
                 (QStringList{QStringLiteral("0086900001"), QStringLiteral("K-1"), QStringLiteral("Çay Bardağı 6'lı <&>"),
                              QStringLiteral("12"), QStringLiteral("2.5"), QStringLiteral("18"), QStringLiteral("TRY")}));
    }

    // A later export replaces the file; one that fails leaves the earlier file and no
    // temporary file behind.
    void exportReplacesOnlyWhenComplete()
    {
        // A directory of its own, so the listing at the end sees only this test's files.
        QTemporaryDir dir;
        const QString yol = dir.filePath(QStringLiteral("urunler.xlsx"));
        QVERIFY(disaAktar({urun(1, QStringLiteral("1"))}, yol).ok());
        QVERIFY(disaAktar({urun(1, QStringLiteral("1")), urun(2, QStringLiteral("2"))}, yol).ok());
        // A header row plus the second export's two rows gives 3: the file was replaced, not
        // appended to.
        QCOMPARE(yukle(yol)->sayfalar[0].satirlar.size(), 3);
        const QByteArray once = [&] { QFile f(yol); f.open(QIODevice::ReadOnly); return f.readAll(); }();

        // A text longer than a cell can hold makes the writer fail half-way.
        Urunler uzun = urun(3, QStringLiteral("3"));
        uzun.u_adi = QString(40000, QLatin1Char('a'));
        const auto s = disaAktar({urun(1, QStringLiteral("1")), uzun}, yol);
        QVERIFY(!s.ok());
        QFile f(yol);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The failed export left the earlier file byte for byte.
        QCOMPARE(f.readAll(), once);
        // Hidden is included so that a leftover temporary file with a leading dot would show up
        // too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("urunler.xlsx")});
    }

    void headerChecks_data()
    {
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QString>("hata");
        const QStringList tam(kBasliklar.begin(), kBasliklar.end());
        QStringList barkodKucuk = tam;
        // Header text must match exactly: the lower-case form is not accepted.
        barkodKucuk[0] = QStringLiteral("Barkod");
        QStringList barkodBosluk = tam;
        // A trailing blank in the header is not trimmed either.
        barkodBosluk[0] = QStringLiteral("BARKOD ");
        QStringList ikiEksik = tam;
        // Index 4 is removed first so that index 0 still names the first column; this drops FİYAT
        // and BARKOD.
        ikiEksik.removeAt(4);
        ikiEksik.removeAt(0);
        // A header with no rows after it gives kBosSayfa.
        QTest::newRow("header only") << satirlar({tam}) << kBosSayfa;
        QTest::newRow("Barkod") << satirlar({barkodKucuk, {QStringLiteral("1")}}) << kEksikSutun + QStringLiteral("BARKOD");
        QTest::newRow("trailing blank") << satirlar({barkodBosluk, {QStringLiteral("1")}})
                                        << kEksikSutun + QStringLiteral("BARKOD");
        // Missing columns are reported in kBasliklar order, not in removal order.
        QTest::newRow("two missing, table order") << satirlar({ikiEksik, {QStringLiteral("1")}})
                                                  << kEksikSutun + QStringLiteral("BARKOD, FİYAT");
        // A header followed by one empty row is enough to pass the check.
        QTest::newRow("ok") << satirlar({tam, {}}) << QString();
    }

    void headerChecks()
    {
        QFETCH(QList<QStringList>, rows);
        QFETCH(QString, hata);
        const auto r = kontrolEt(xlsx::Sayfa{QStringLiteral("S"), rows});
        // An empty hata means the check must give column indexes; otherwise the QString
        // alternative must hold exactly that error.
        if (hata.isEmpty()) QVERIFY(std::holds_alternative<Sutunlar>(r));
        else QCOMPARE(std::get<QString>(r), hata);
    }

    void firstColumnRule_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        QTest::newRow("float barcode") << "8690000000017.0" << "8690000000017";
        QTest::newRow("every .0") << "1.0.5.0" << "1.5";
        QTest::newRow("not at end") << "1.05" << "1.05";
        QTest::newRow("plain") << "ABC" << "ABC";
    }
    void firstColumnRule()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(ilkSutunKurali(in), out);
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<double>("out");
        QTest::newRow("comma") << "2,5" << 2.5;
        // Text that is not a number reads as 0 without an error.
        QTest::newRow("text") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("whole") << "18" << 18.0;
        QTest::newRow("blanks") << " 7.25 " << 7.25;
        // Exponent notation is accepted: 1e3 → 1000.
        QTest::newRow("exponent") << "1e3" << 1000.0;
        QTest::newRow("grouped is no number") << "1.234,5" << 0.0;
    }
    void numbers()
    {
        QFETCH(QString, in);
        QFETCH(double, out);
        QCOMPARE(sayiOku(in), out);
    }

    void rows_data()
    {
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QString>("hata");
        QTest::addColumn<qint64>("kdv");
        QTest::addColumn<QString>("doviz");
        // VAT "18,9" keeps the whole part 18, and an empty currency becomes TRY.
        QTest::newRow("vat whole part") << QStringList{"1", "", "a", "1", "2", "18,9", ""} << "" << qint64(18) << "TRY";
        // A row with only the barcode cell takes VAT 0 and TRY for the missing cells.
        QTest::newRow("missing cells") << QStringList{"1"} << "" << qint64(0) << "TRY";
        // The currency is trimmed but its case is kept: " eur " → "eur".
        QTest::newRow("currency kept") << QStringList{"1", "", "", "", "", "", " eur "} << "" << qint64(0) << "eur";
        // NaN, an out-of-range VAT and an infinite quantity are refused with the column name and
        // the raw text.
        QTest::newRow("vat nan") << QStringList{"1", "", "", "", "", "NaN", ""} << "KDV ORANI geçersiz: NaN" << qint64(0) << "";
        QTest::newRow("vat huge") << QStringList{"1", "", "", "", "", "1e300", ""} << "KDV ORANI geçersiz: 1e300" << qint64(0) << "";
        QTest::newRow("qty inf") << QStringList{"1", "", "", "inf", "", "", ""} << "MİKTAR geçersiz: inf" << qint64(0) << "";
    }
    void rows()
    {
        QFETCH(QStringList, row);
        QFETCH(QString, hata);
        QFETCH(qint64, kdv);
        QFETCH(QString, doviz);
        // Identity column mapping with a header width of 7.
        const auto s = satirOku(row, Sutunlar{0, 1, 2, 3, 4, 5, 6}, 7);
        if (!hata.isEmpty()) {
            QVERIFY(!s.ok());
            QCOMPARE(s.error(), hata);
            return;
        }
        QVERIFY(s.ok());
        QCOMPARE(s->kdv, kdv);
        QCOMPARE(s->doviz, doviz);
    }

    // Cells beyond the header row's width are not read.
    void cellsPastTheHeaderAreIgnored()
    {
        // The header width is 1, so column 1 (mapped to kodu) lies outside it and "x" is not read.
        const auto s = satirOku({"1", "x"}, Sutunlar{0, 1, 0, 0, 0, 0, 0}, 1);
        QVERIFY(s.ok());
        QCOMPARE(s->kodu, QString());
    }

    void matching()
    {
        // Product 1's barcode has blanks around it and comes before an exact "111", so trimming
        // decides which one matches; products 4 and 5 both have empty barcodes.
        const QList<Urunler> mevcut{urun(1, QStringLiteral(" 111 ")), urun(2, QStringLiteral("111")),
                                    urun(3, QStringLiteral("222"), 1), urun(4, QString()), urun(5, QString()),
                                    urun(0, QStringLiteral("333"))};
        QCOMPARE(eslesen(mevcut, QStringLiteral("111"))->u_id, qint64(1));  // first, trimmed
        QCOMPARE(eslesen(mevcut, QString())->u_id, qint64(4));               // first empty barcode
        QCOMPARE(eslesen(mevcut, QStringLiteral("222")), nullptr);          // marked deleted: add
        QCOMPARE(eslesen(mevcut, QStringLiteral("333")), nullptr);          // no id: add
        QCOMPARE(eslesen(mevcut, QStringLiteral("444")), nullptr);
        QCOMPARE(eslesen({}, QString()), nullptr);
    }

    // The preview keeps each cell under its header: blanks go at the end, extra cells go.
    void previewRows()
    {
        xlsx::Kitap k;
        // Each sheet's header row is left out and the rows of both sheets follow one another;
        // every row is brought to the given width of 3, padded or cut.
        k.sayfalar << xlsx::Sayfa{QStringLiteral("A"), satirlar({{"h1", "h2", "h3"}, {"1"}, {"1", "2", "3", "4"}})}
                   << xlsx::Sayfa{QStringLiteral("B"), satirlar({{"x"}, {"5", "6"}})};
        QCOMPARE(onizlemeSatirlari(k, 3),
                 satirlar({{"1", "", ""}, {"1", "2", "3"}, {"5", "6", ""}}));
    }

    void movementsAddVatOnTop()
    {
        Urunler u = urun(9, QStringLiteral("1"));
        u.u_satis = 40;
        u.u_kdv = 20;
        SatirVerisi s;
        s.miktar = 3;
        s.fiyat = 99;  // not used for an existing product
        s.kdv = 1;
        // For an existing product the amount uses its own sale price and VAT: 3 × 40 = 120, and 20
        // % of 120 = 24; the row's price and VAT are ignored.
        const auto h = hareketGuncel(u, s, 7);
        QCOMPARE(h.tutar, 120.0);
        QCOMPARE(h.kdvTutar, 24.0);
        QCOMPARE(h.urunId, qint64(9));
        // For a new product the row's values are used: 3 × 99 = 297, and 1 % of 297 = 2.97.
        const auto y = hareketYeni(11, s, 7);
        QCOMPARE(y.tutar, 297.0);
        QCOMPARE(y.kdvTutar, 2.97);
        QCOMPARE(y.kdv, qint64(1));
    }

private:
    QTemporaryDir m_dir;
};

QTEST_GUILESS_MAIN(XlsxDosyalariTest)
#include "test_xlsx_dosyalari.moc"
