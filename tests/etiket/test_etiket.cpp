// Shelf labels: which symbol a code gets, what a label says, where labels sit, and the
// labels themselves rendered to PDF, rasterised with pdftoppm and read back with ZXing
// (every label's code decodes to its product's barcode) and pdftotext.
#include "etiket/etiket_cizimi.h"
#include "etiket/etiket_kurallari.h"
#include "etiket/etiket_yazdir.h"
#include "cups_peer.h"
#include "platform/documents.h"
#include "platform/launcher.h"
#include "platform/preferences.h"
#include "test_env.h"
#include "widgets/overlay_dialog.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
// Defined before the header so that r.text() below is a UTF-8 std::string, as
// QString::fromStdString expects.
#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

namespace {

// Sale and normal price are set to the same value; a campaign price of 0 means none, with ADET and
// TRY as the defaults.
Urunler urun(const QString& ad, const QString& barkod, double satis, double kampanya = 0,
             const QString& birim = QStringLiteral("ADET"), const QString& doviz = QStringLiteral("TRY"))
{
    Urunler u;
    u.u_adi = ad;
    u.u_barkod = barkod;
    u.u_satis = u.u_normal_fiyat = satis;
    u.u_kampanyali_fiyat = kampanya;
    u.u_birim = birim;
    u.u_doviz = doviz;
    return u;
}

// What ZXing reads in each label's place on the PDF's pages (at 300 dpi), in label order:
// "<format>:<text>", or "" where nothing is read. One label at a time: this ZXing aborts
// when merging several linear codes of one frame.
QStringList okunanlar(const QString& pdf, const QString& klasor, const etiket::Ayarlar& a, int adet, QString* hata)
{
    QProcess p;
    // Renders every page at 300 dpi in grey to klasor/sayfa*.png.
    p.start(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("300"), QStringLiteral("-gray"),
                                         QStringLiteral("-png"), pdf, klasor + QStringLiteral("/sayfa")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        *hata = QStringLiteral("pdftoppm failed: ") + QString::fromUtf8(p.readAllStandardError());
        return {};
    }
    // The page files are taken in name order, which is used as page order.
    const QStringList sayfalar = QDir(klasor).entryList({QStringLiteral("sayfa*.png")}, QDir::Files, QDir::Name);
    const int sayfada = etiket::sayfaBasina(a);
    // Expects ceil(adet / per page) pages: 6 labels on a 58 x 40 roll, one per page, give 6 pages,
    // and on A4 with 24 per page they give 1.
    if (sayfalar.size() != (adet + sayfada - 1) / sayfada) {
        *hata = QStringLiteral("pages: %1").arg(sayfalar.size());
        return {};
    }
    // Pixels per millimetre at 300 dpi, about 11.81; a label at (5, 5) mm starts near pixel (59,
    // 59).
    const double mm = 300 / 25.4;
    QStringList out;
    for (int i = 0; i < adet; ++i) {
        // Label i sits on page i / sayfada in slot i % sayfada.
        const QImage sayfa = QImage(klasor + QLatin1Char('/') + sayfalar[i / sayfada]);
        const QRectF yer = etiket::yeri(a, i % sayfada);
        const QImage img = sayfa.copy(QRectF(yer.left() * mm, yer.top() * mm, yer.width() * mm, yer.height() * mm).toRect())
                               .convertToFormat(QImage::Format_Grayscale8);
        ZXing::ImageView v(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum, int(img.bytesPerLine()));
        ZXing::DecodeHints h;
        // Only linear symbologies are searched, so EAN and Code 128 are the candidates.
        h.setFormats(ZXing::BarcodeFormat::LinearCodes);
        const ZXing::Result r = ZXing::ReadBarcode(v, h);
        out << (r.isValid() ? QString::fromStdString(ZXing::ToString(r.format())) + QLatin1Char(':') +
                                  QString::fromStdString(r.text())
                            : QString());
    }
    return out;
}

QString pdfMetni(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // The exit code is not checked; a failed run gives empty text and the contains checks in the
    // test fail.
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class EtiketTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_ortam;
    CupsPeer m_cups;  // the system's printers: its "fis" queue writes the job into a file
    // Set once in initTestCase; the dialog test fails with m_cupsHatasi when the peer did not
    // start.
    bool m_cupsHazir = false;
    QString m_cupsHatasi;

private slots:
    void initTestCase()
    {
        isolateEnvironment(m_ortam);
        // Launches are recorded instead of performed; the dialog test looks for the PDF's file URL
        // among them.
        launcher::setRecording(true);
        m_cupsHazir = m_cups.start(&m_cupsHatasi);  // before anything asks for printers
    }
    void diyalogYaziciyaVePdfe();
    void sembol_data();
    void sembol();
    void etiketMetni();
    void yerlesim();
    void ayarlarSaklanir();
    void pdfOkunur_data();
    void pdfOkunur();
};

void EtiketTest::sembol_data()
{
    QTest::addColumn<QString>("kod");
    QTest::addColumn<int>("sembol");
    // The check digit of 869052600001 is 5: weights 1,3,1,3… give 55, and 60 − 55 = 5, so the code
    // is a valid EAN-13.
    QTest::newRow("EAN-13") << "8690526000015" << int(etiket::Sembol::Ean13);
    // The same twelve digits with 6 as the check digit fail the check and fall back to Code 128.
    QTest::newRow("13 digits, wrong check") << "8690526000016" << int(etiket::Sembol::Code128);
    // Weights 3,1,3… over 2700123 give 27, so 3 is the right check digit.
    QTest::newRow("EAN-8") << "27001233" << int(etiket::Sembol::Ean8);
    // 1234567 sums to 60 under those weights, so the valid check digit is 0 and 12345678 falls
    // back to Code 128.
    QTest::newRow("editor's eight digits") << "12345678" << int(etiket::Sembol::Code128);
    QTest::newRow("12 digits") << "869052600001" << int(etiket::Sembol::Code128);
    QTest::newRow("letters") << "KOD-12" << int(etiket::Sembol::Code128);
    QTest::newRow("none") << "" << int(etiket::Sembol::Yok);
}

void EtiketTest::sembol()
{
    QFETCH(QString, kod);
    QFETCH(int, sembol);
    QCOMPARE(int(etiket::sembol(kod)), sembol);
}

void EtiketTest::etiketMetni()
{
    const etiket::Etiket a = etiket::etiketi(urun(QStringLiteral(" Beyaz Peynir "), QStringLiteral("2000000123455"),
                                                  1234.5, 0, QStringLiteral("KG")));
    // The name is trimmed, 1234.5 becomes "1.234,50 ₺" with point thousands and comma decimals,
    // and no campaign gives an empty campaign field.
    QCOMPARE(a, (etiket::Etiket{QStringLiteral("Beyaz Peynir"), QStringLiteral("1.234,50 ₺"), QString(),
                                QStringLiteral("KG"), QStringLiteral("2000000123455")}));
    const etiket::Etiket b = etiket::etiketi(urun(QStringLiteral("Kulaklık"), QStringLiteral("X1"), 20, 17.5,
                                                  QStringLiteral("ADET"), QStringLiteral("USD")));
    // The currency symbol follows the product's currency, here USD and $.
    QCOMPARE(b.fiyat, QStringLiteral("20,00 $"));
    QCOMPARE(b.kampanyaFiyati, QStringLiteral("17,50 $"));
    // Three of one, none of another.
    const auto l = etiket::etiketler({{urun(QStringLiteral("A"), QStringLiteral("1"), 1), 3},
                                      {urun(QStringLiteral("B"), QStringLiteral("2"), 1), 0}});
    // Counts expand into copies: 3 + 0 gives 3 labels.
    QCOMPARE(l.size(), 3);
}

void EtiketTest::yerlesim()
{
    etiket::Ayarlar a;
    // The default is the roll layout: one 58 x 40 mm label per page.
    QCOMPARE(etiket::sayfaMm(a), QSizeF(58, 40));
    QCOMPARE(etiket::sayfaBasina(a), 1);
    a.duzen = etiket::Duzen::A4;
    QCOMPARE(etiket::sayfaBasina(a), 24);
    // A4 is 3 columns by 8 rows inside 5 mm margins: (210 − 10) / 3 wide and (297 − 10) / 8 high.
    QCOMPARE(etiket::yeri(a, 0), QRectF(5, 5, 200.0 / 3, 287.0 / 8));
    const QRectF son = etiket::yeri(a, 23);
    QVERIFY(qAbs(son.right() - 205) < 1e-9 && qAbs(son.bottom() - 292) < 1e-9);
    // Slots fill row by row: slot 4 is row 1, column 1, since 4 = 1 × 3 + 1.
    QCOMPARE(etiket::yeri(a, 4).topLeft(), QPointF(5 + 200.0 / 3, 5 + 287.0 / 8));
}

void EtiketTest::ayarlarSaklanir()
{
    QTemporaryDir dir;
    // A preferences file of its own; after reload nothing is stored, so reading gives the default
    // settings.
    qputenv("VURA_PREFERENCES_FILE", dir.filePath(QStringLiteral("prefs.ini")).toUtf8());
    Preferences::instance().reload();
    QCOMPARE(etiket::Ayarlar::oku(), etiket::Ayarlar{});
    etiket::Ayarlar a;
    a.yazici = QStringLiteral("Etiketçi");
    a.duzen = etiket::Duzen::A4;
    a.genislikMm = 50;
    a.yukseklikMm = 30;
    a.sutun = 4;
    a.satir = 10;
    a.kenarMm = 0;
    a.yaz();
    Preferences::instance().reload();
    QCOMPARE(etiket::Ayarlar::oku(), a);
    // A column count of 0 is out of range and reads back as the default 3.
    Preferences::instance().setInt(etiket::kSutunAnahtari, 0);  // out of range: the default
    QCOMPARE(etiket::Ayarlar::oku().sutun, 3);
}

void EtiketTest::pdfOkunur_data()
{
    QTest::addColumn<bool>("a4");
    QTest::newRow("label roll 58 x 40") << false;
    QTest::newRow("A4 sheet 3 x 8") << true;
}

void EtiketTest::pdfOkunur()
{
    QFETCH(bool, a4);
    // The counts add up to 6 labels: two EAN-13, one EAN-8, and three that fall back to Code 128
    // (wrong check, invalid EAN-8 check, letters).
    const QList<QPair<Urunler, int>> urunler{
        {urun(QStringLiteral("Beyaz Peynir Tam Yağlı Ezine Usulü Teneke"), QStringLiteral("8690526000015"), 245.9, 0,
              QStringLiteral("KG")), 2},
        {urun(QStringLiteral("Sakız"), QStringLiteral("27001233"), 10, 8.5), 1},
        {urun(QStringLiteral("Dükkan Kurabiyesi"), QStringLiteral("12345678"), 45), 1},
        {urun(QStringLiteral("Yanlış Haneli"), QStringLiteral("8690526000016"), 5), 1},
        {urun(QStringLiteral("Çörek"), QStringLiteral("CRK-77"), 30, 0, QStringLiteral("ADET"), QStringLiteral("EUR")), 1},
    };
    etiket::Ayarlar a;
    if (a4) a.duzen = etiket::Duzen::A4;
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("etiketler.pdf"));
    const vura::Status st = etiket::pdfYaz(pdf, etiket::etiketler(urunler), a);
    QVERIFY2(st.ok(), qPrintable(st.ok() ? QString() : st.error()));

    QString hata;
    // 6 is the total of the counts above.
    const QStringList okunan = okunanlar(pdf, dir.path(), a, 6, &hata);
    QVERIFY2(hata.isEmpty(), qPrintable(hata));
    const QStringList beklenen{QStringLiteral("EAN-13:8690526000015"), QStringLiteral("EAN-13:8690526000015"),
                               QStringLiteral("EAN-8:27001233"), QStringLiteral("Code128:12345678"),
                               QStringLiteral("Code128:8690526000016"), QStringLiteral("Code128:CRK-77")};
    QCOMPARE(okunan, beklenen);

    const QString metin = pdfMetni(pdf);
    // The text must include the campaign price (8,50 ₺), the EUR symbol and the unit as "/ KG".
    for (const QString& s : {QStringLiteral("Sakız"), QStringLiteral("Dükkan Kurabiyesi"), QStringLiteral("245,90 ₺"),
                             QStringLiteral("10,00 ₺"), QStringLiteral("8,50 ₺"), QStringLiteral("30,00 €"),
                             QStringLiteral("/ KG"), QStringLiteral("Beyaz Peynir")})
        QVERIFY2(metin.contains(s), qPrintable(s + QStringLiteral(" not in:\n") + metin));
}

// The dialog: counts per product (0 leaves one out), "YAZDIR" on the label printer of
// the settings (a CUPS queue whose job lands in a file), "PDF" into the documents folder
// on A4 sheets; each output's codes read back.
void EtiketTest::diyalogYaziciyaVePdfe()
{
    QVERIFY2(m_cupsHazir, qPrintable(m_cupsHatasi));
    etiket::Ayarlar a;
    // CupsPeer's "fis" queue writes each job into a file, so the printout can be read back.
    a.yazici = QStringLiteral("fis");
    a.yaz();
    QWidget ekran;
    ekran.resize(1200, 900);
    ekran.show();
    const QList<QPair<Urunler, int>> urunler{{urun(QStringLiteral("Sakız"), QStringLiteral("27001233"), 10, 8.5), 2},
                                            {urun(QStringLiteral("Çörek"), QStringLiteral("CRK-77"), 30), 1}};
    auto ac = [&] {
        OverlayDialog* d = etiket::yazdirDiyalogu(&ekran, urunler);
        auto* tablo = d->findChild<QTableWidget*>(QStringLiteral("etiketTablosu"));
        // Row 1 is Çörek; a count of 0 leaves it out, so only the two Sakız labels are printed.
        qobject_cast<QSpinBox*>(tablo->cellWidget(1, 2))->setValue(0);
        return d;
    };

    // Removed first so the wait below sees this job's file and not an older one.
    QFile::remove(m_cups.outputFile());
    ac()->findChild<QPushButton*>(QStringLiteral("etiketYazdirButton"))->click();
    const QString yazilan = m_cups.waitForPrintedText();
    QVERIFY2(yazilan.contains(QStringLiteral("Sakız")) && !yazilan.contains(QStringLiteral("Çörek")), qPrintable(yazilan));
    QTemporaryDir d1;
    QString hata;
    // The printed file is read like the PDF, with the roll layout of a: 2 labels on 2 pages.
    QCOMPARE(okunanlar(m_cups.outputFile(), d1.path(), a, 2, &hata),
             (QStringList{QStringLiteral("EAN-8:27001233"), QStringLiteral("EAN-8:27001233")}));
    QVERIFY2(hata.isEmpty(), qPrintable(hata));

    // A group chosen: only its products keep a count.
    {
        QList<QPair<Urunler, int>> gruplu = urunler;
        gruplu[0].first.u_kategori = 4;
        gruplu[1].first.u_kategori = 9;
        OverlayDialog* g = etiket::yazdirDiyalogu(&ekran, gruplu);
        auto* grup = g->findChild<QComboBox*>(QStringLiteral("etiketGrupCombo"));
        QVERIFY(grup);
        // Choosing group 9 keeps a count only for the product in category 9 and hides the other
        // row.
        grup->setCurrentIndex(grup->findData(qint64(9)));
        auto* tablo = g->findChild<QTableWidget*>(QStringLiteral("etiketTablosu"));
        QCOMPARE(qobject_cast<QSpinBox*>(tablo->cellWidget(0, 2))->value(), 0);
        QCOMPARE(qobject_cast<QSpinBox*>(tablo->cellWidget(1, 2))->value(), 1);
        QVERIFY(tablo->isRowHidden(0));
        g->closeDialog();
    }

    OverlayDialog* d = ac();
    auto* duzen = d->findChild<QComboBox*>(QStringLiteral("etiketDuzenCombo"));
    // Index 1 selects A4, as the stored settings read back further down confirm.
    duzen->setCurrentIndex(1);
    d->findChild<QPushButton*>(QStringLiteral("etiketPdfButton"))->click();
    const QString pdf = documents::folder() + etiket::kPdfDosyasi;
    QVERIFY(launcher::recorded().contains(QUrl::fromLocalFile(QFileInfo(pdf).absoluteFilePath()).toString()));
    a.duzen = etiket::Duzen::A4;
    QCOMPARE(etiket::Ayarlar::oku(), a);  // the layout chosen is kept
    QTemporaryDir d2;
    // In the A4 layout both labels sit on one page.
    QCOMPARE(okunanlar(pdf, d2.path(), a, 2, &hata),
             (QStringList{QStringLiteral("EAN-8:27001233"), QStringLiteral("EAN-8:27001233")}));
}

QTEST_MAIN(EtiketTest)
#include "test_etiket.moc"
