// The sales slip: its rows for 80 and 58 mm paper, the VAT contained per rate, and the
// slip printed through a private CUPS daemon and read back from the spooled PDF.
#include "cups_peer.h"
#include "satis/fis_kurallari.h"

#include "await.h"
#include "platform/printing.h"
#include "platform/slip_printer.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QTest>

using slip_printer::Line;

namespace {

// Builds one TRY sale line whose total is quantity times price, for example 1.5 × 30 = 45.
SatisTablosu satir(const QString& ad, double miktar, double fiyat, qint64 kdv)
{
    SatisTablosu s;
    s.satisUrunAdi = ad;
    s.satisMiktar = miktar;
    s.satisFiyat = fiyat;
    s.satisTutar = miktar * fiyat;
    s.kdv = kdv;
    s.satisDoviz = satis::kTRY;
    return s;
}

// The sample slip: a name too long for either width, a fractional quantity, a 0 % line and a price
// above a thousand, at the given paper width in millimetres.
satis::FisGirdisi ornekFis(int genislik)
{
    satis::FisGirdisi g;
    g.dukkan = QStringLiteral("Çiğdem Şarküteri");
    // A fixed time, so the expected header reads 05.03.2026 and 14:07.
    g.zaman = QDateTime(QDate(2026, 3, 5), QTime(14, 7));
    g.satirlar = {satir(QStringLiteral("Ülker Çikolatalı Gofret Büyük Boy Aile Paketi İkili"), 2, 12.5, 20),
                  satir(QStringLiteral("Süt"), 1.5, 30, 10), satir(QStringLiteral("Ekmek"), 3, 10, 0),
                  satir(QStringLiteral("Ayran"), 1, 1200, 20)};
    g.doviz = satis::kTRY;
    g.genislikMm = genislik;
    return g;
}

// Flattens slip lines to text for comparison: a rule becomes ---- and any other line becomes
// left|right, one line each.
QString metin(const QList<Line>& lines)
{
    QStringList out;
    for (const auto& l : lines) out << (l.rule ? QStringLiteral("----") : l.left + QLatin1Char('|') + l.right);
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestFis : public QObject {
    Q_OBJECT
    CupsPeer m_cups;
    // Set once in initTestCase; the printing tests check it first and report m_cupsHatasi, rather
    // than failing later inside libcups.
    bool m_cupsHazir = false;
    QString m_cupsHatasi;

private slots:
    void initTestCase()
    {
        // Before anything asks libcups for printers.
        m_cupsHazir = m_cups.start(&m_cupsHatasi);
    }

    void icKdv_data()
    {
        QTest::addColumn<double>("tutar");
        QTest::addColumn<qint64>("oran");
        QTest::addColumn<double>("kdv");
        // Amounts include VAT, so the VAT is amount × rate / (100 + rate): 120 at 20 % gives 20,
        // 101 at 1 % gives 1, and 45 at 10 % gives 4.0909…
        QTest::newRow("20%") << 120.0 << qint64(20) << 20.0;
        QTest::newRow("10%") << 45.0 << qint64(10) << 45.0 * 10 / 110;
        QTest::newRow("1%") << 101.0 << qint64(1) << 1.0;
        QTest::newRow("0%") << 50.0 << qint64(0) << 0.0;
    }
    void icKdv()
    {
        QFETCH(double, tutar);
        QFETCH(qint64, oran);
        QFETCH(double, kdv);
        // Compared within 1e-9 because the 10 % result is not exact in binary.
        QVERIFY(qAbs(satis::icKdv(tutar, oran) - kdv) < 1e-9);
    }

    void kdvOranBasina()
    {
        // Two lines at 20 % add up; rate 0 has no row; rising order.
        const auto k = satis::kdvToplamlari(ornekFis(80).satirlar);
        // Per rate: 10 % holds Süt at 45; 20 % holds the wafer at 25 and Ayran at 1200, 1225 in
        // all; Ekmek at 0 % gives no entry.
        QCOMPARE(k.size(), 2);
        QCOMPARE(k[0].oran, 10);
        QVERIFY(qAbs(k[0].tutar - 45.0 * 10 / 110) < 1e-9);
        QCOMPARE(k[1].oran, 20);
        // 1225 × 20 / 120 ≈ 204.17 and 45 × 10 / 110 ≈ 4.09, the two values the slip rows show.
        QVERIFY(qAbs(k[1].tutar - 1225.0 * 20 / 120) < 1e-9);
    }

    void satirlar_data()
    {
        QTest::addColumn<int>("genislik");
        QTest::addColumn<QString>("beklenen");
        // At 80 mm the long name is cut to 42 characters and at 58 mm to 29; amounts use a decimal
        // comma and a thousands dot, whole quantities lose their decimals, and only the VAT and
        // total rows carry the currency sign.
        QTest::newRow("80 mm") << 80
                               << QStringLiteral("Çiğdem Şarküteri|\n05.03.2026|14:07\n----\n"
                                                 "Ülker Çikolatalı Gofret Büyük Boy Aile Pak|\n  2 x 12,50|25,00\n"
                                                 "Süt|\n  1,5 x 30,00|45,00\nEkmek|\n  3 x 10,00|30,00\n"
                                                 "Ayran|\n  1 x 1.200,00|1.200,00\n----\n"
                                                 "KDV %10|4,09 ₺\nKDV %20|204,17 ₺\nTOPLAM|1.300,00 ₺\n----\n"
                                                 "Bu belge mali değeri olmayan bilgi fişidir.|");
        QTest::newRow("58 mm") << 58
                               << QStringLiteral("Çiğdem Şarküteri|\n05.03.2026|14:07\n----\n"
                                                 "Ülker Çikolatalı Gofret Büyük|\n  2 x 12,50|25,00\n"
                                                 "Süt|\n  1,5 x 30,00|45,00\nEkmek|\n  3 x 10,00|30,00\n"
                                                 "Ayran|\n  1 x 1.200,00|1.200,00\n----\n"
                                                 "KDV %10|4,09 ₺\nKDV %20|204,17 ₺\nTOPLAM|1.300,00 ₺\n----\n"
                                                 "Bu belge mali değeri olmayan bilgi fişidir.|");
    }
    void satirlar()
    {
        QFETCH(int, genislik);
        QFETCH(QString, beklenen);
        // The whole slip is compared as one string, so any change of order, rule or wording fails.
        QCOMPARE(metin(satis::fisSatirlari(ornekFis(genislik))), beklenen);
    }

    void dovizIsareti_data()
    {
        QTest::addColumn<QString>("doviz");
        QTest::addColumn<QString>("isaret");
        QTest::newRow("TRY") << QStringLiteral("TRY") << QStringLiteral("₺");
        QTest::newRow("USD") << QStringLiteral("USD") << QStringLiteral("$");
        QTest::newRow("EUR") << QStringLiteral("EUR") << QStringLiteral("€");
        QTest::newRow("GBP") << QStringLiteral("GBP") << QStringLiteral("£");
    }
    void dovizIsareti()
    {
        // The total is in the sale's own currency.
        QFETCH(QString, doviz);
        QFETCH(QString, isaret);
        // Only the currency changes, so the total stays 1.300,00 and the sign is the only
        // difference.
        auto g = ornekFis(80);
        g.doviz = doviz;
        const auto lines = satis::fisSatirlari(g);
        // The total is found by its left text rather than by a fixed position.
        const auto it = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.left == QStringLiteral("TOPLAM"); });
        QVERIFY(it != lines.end());
        QCOMPARE(it->right, QStringLiteral("1.300,00 ") + isaret);
    }

    void cupsIleYazdirilir()
    {
        // Fails with the daemon's own start error when initTestCase could not start it.
        QVERIFY2(m_cupsHazir, qPrintable(m_cupsHatasi));
        const auto adlar = awaitTask(printing::printers());
        // The awaited result must be present and ok, and must list the fis queue.
        QVERIFY(adlar && adlar->ok());
        QVERIFY(adlar->value().contains(QStringLiteral("fis")));
        for (int genislik : {80, 58}) {
            // Removed before each width, so a file left from the previous width cannot satisfy the
            // checks.
            QFile::remove(m_cups.outputFile());
            const auto fis = slip_printer::render(satis::fisSatirlari(ornekFis(genislik)), genislik);
            // Prints the rendered PDF with its media to the fis queue, waiting up to 60 s.
            const auto sonuc = awaitTask(printing::print(QStringLiteral("fis"), fis.pdf, QStringLiteral("Fiş"), fis.media), 60000);
            QVERIFY(sonuc);
            QVERIFY2(sonuc->printed, qPrintable(sonuc->error));
            // A printed job comes back with job 0; yazdirilamayanIs expects a positive id only
            // when a job is left waiting.
            QCOMPARE(sonuc->job, 0);
            const QString yazilan = m_cups.waitForPrintedText().simplified();
            QVERIFY2(!yazilan.isEmpty(), "no job reached the file queue");
            // Text stays text (pdftotext reads it back), Turkish letters and ₺ intact.
            for (const QString& parca :
                 {QStringLiteral("Çiğdem Şarküteri"), QStringLiteral("05.03.2026"), QStringLiteral("Süt"),
                  QStringLiteral("1,5 x 30,00"), QStringLiteral("1.200,00"), QStringLiteral("KDV %20"),
                  QStringLiteral("204,17 ₺"), QStringLiteral("KDV %10"), QStringLiteral("4,09 ₺"), QStringLiteral("TOPLAM"),
                  QStringLiteral("1.300,00 ₺"), QStringLiteral("Bu belge mali değeri olmayan bilgi fişidir.")})
                QVERIFY2(yazilan.contains(parca), qPrintable(parca + QStringLiteral(" missing in:\n") + yazilan));
            QVERIFY2(yazilan.contains(genislik == 80 ? QStringLiteral("Ülker Çikolatalı Gofret Büyük Boy Aile Pak")
                                                     : QStringLiteral("Ülker Çikolatalı Gofret Büyük")),
                     qPrintable(yazilan));
            // The part of the name past the cut must be absent, so the cut happens before
            // rendering.
            QVERIFY(!yazilan.contains(QStringLiteral("Paketi")));
            // The page is the roll's width.
            QProcess info;
            info.start(QStringLiteral("pdfinfo"), {m_cups.outputFile()});
            info.waitForFinished(20000);
            const QString bilgi = QString::fromUtf8(info.readAllStandardOutput());
            const auto olcu = QRegularExpression(QStringLiteral("Page size:\\s+([0-9.]+) x")).match(bilgi);
            QVERIFY2(olcu.hasMatch(), qPrintable(bilgi));
            // The page width in points is millimetres × 72 / 25.4: 80 mm gives 226.77, rounded to
            // 227, and 58 mm gives 164.41, rounded to 164.
            QCOMPARE(qRound(olcu.captured(1).toDouble()), qRound(genislik * 72 / 25.4));
            if (qEnvironmentVariableIsSet("VURA_FIS_KOPYA"))  // keep a copy to look at
                QFile::copy(m_cups.outputFile(), qEnvironmentVariable("VURA_FIS_KOPYA") + QString::number(genislik) + QStringLiteral(".pdf"));
        }
    }

    // What a job that does not print comes back as: the printing system's word, and the job
    // left waiting (to be cancelled before another try) only when one was taken.
    void yazdirilamayanIs_data()
    {
        QTest::addColumn<QString>("yazici");
        QTest::addColumn<bool>("sunucuSessiz");
        QTest::addColumn<QString>("hata");
        QTest::addColumn<bool>("isBekliyor");
        // Four failures: a missing queue, a stopped queue, a queue that takes a job and never
        // prints, and a print server that never answers; only the third leaves a job.
        QTest::newRow("missing") << QStringLiteral("yok") << false << QStringLiteral("Yazıcı bulunamadı: yok") << false;
        QTest::newRow("stopped") << QStringLiteral("kapali") << false << print_spool::kNotAnswering << false;
        QTest::newRow("printer never answers") << QStringLiteral("olu") << false << print_spool::kNotAnswering << true;
        QTest::newRow("print server never answers") << QStringLiteral("fis") << true << print_spool::kNotAnswering << false;
    }
    void yazdirilamayanIs()
    {
        QVERIFY2(m_cupsHazir, qPrintable(m_cupsHatasi));
        QFETCH(QString, yazici);
        QFETCH(bool, sunucuSessiz);
        QFETCH(QString, hata);
        QFETCH(bool, isBekliyor);
        // CUPS_SERVER is saved here and restored right after the call, so the silent address never
        // reaches later rows.
        const QByteArray sunucu = qgetenv("CUPS_SERVER");
        if (sunucuSessiz) qputenv("CUPS_SERVER", m_cups.silentAddress().toLatin1());
        const auto fis = slip_printer::render(satis::fisSatirlari(ornekFis(80)), 80);
        // The interface thread runs all along: its timer keeps ticking while the job waits.
        int tikler = 0;
        // A 50 ms timer counts ticks while print runs; in the waiting cases, a count above zero
        // shows the event loop kept running.
        QTimer saat;
        connect(&saat, &QTimer::timeout, this, [&] { ++tikler; });
        saat.start(50);
        const auto sonuc = awaitTask(printing::print(yazici, fis.pdf, QStringLiteral("Fiş"), fis.media, 1500), 30000);
        saat.stop();
        qputenv("CUPS_SERVER", sunucu);
        QVERIFY(sonuc);
        QVERIFY(!sonuc->printed);
        QCOMPARE(sonuc->error, hata);
        // job is above zero only when a job was taken and left waiting.
        QCOMPARE(sonuc->job > 0, isBekliyor);
        // Ticks are checked only where the call has to wait; the other cases may return before the
        // first tick.
        if (isBekliyor || sunucuSessiz) QVERIFY(tikler > 0);
        if (!isBekliyor) return;
        // Still waiting in the queue until cancelled; cancelled, it never prints.
        QCOMPARE(m_cups.jobStates(yazici).constLast() < 7, true);
        // Cancelled through the same printing API; the daemon must then report state 7 within 15
        // s.
        const auto iptal = awaitTask(printing::cancel(yazici, sonuc->job));
        QVERIFY(iptal && iptal->ok());
        QVERIFY(QTest::qWaitFor([&] { return m_cups.jobStates(yazici).constLast() == 7; }, 15000));  // canceled
    }
};

QTEST_MAIN(TestFis)
#include "test_fis.moc"
