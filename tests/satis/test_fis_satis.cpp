// The slip of a sale on the quick-sale screen, printed through a private CUPS daemon: offered
// after the sale (Enter still presses TAMAM), printed by itself when the setting says so,
// offered on the low-stock list after the stock warning; a missing printer is said in red
// and the sale stays done.
#include "satis/fis_kurallari.h"
#include "satis/fis_yazdirma.h"
#include "satis/hizli_satis.h"

#include "cups_peer.h"
#include "satis_fixture.h"
#include "settings.h"
#include "task_util.h"
#include "widgets/searchable_dropdown.h"
#include "widgets/snackbar.h"

#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int kBound = 15000;

QWidget* odak() { return QApplication::focusWidget(); }

// Red snackbars now shown in the window.
QStringList kirmizilar(QWidget* window)
{
    QStringList out;
    for (auto* l : window->findChildren<QLabel*>(QStringLiteral("snackbar")))
        if (l->isVisible() && l->property("kind").toString() == QStringLiteral("red")) out << l->text();
    return out;
}

} // namespace

class FisSatisTest : public QObject {
    Q_OBJECT
    CupsPeer m_cups;
    SatisDukkani m_d;
    qint64 m_sut = 0, m_cay = 0, m_az = 0, m_dort = 0;

    HizliSatis* ekran()
    {
        // A case starts without the last one's messages: a printer fault's red stays 15 s.
        qDeleteAll(m_d.window->findChildren<QLabel*>(QStringLiteral("snackbar")));
        [&] { QVERIFY(snackbar::visibleTexts(m_d.window.get()).isEmpty()); }();
        auto* s = new HizliSatis(m_d.kullanici);
        m_d.nav->push(s);
        [&] { QVERIFY(QTest::qWaitFor([&] { return s->urunlerGeldi() && s->kurlarGeldi(); }, kBound)); }();
        return s;
    }
    void ekle(HizliSatis* s, qint64 id, int kez)
    {
        for (int i = 0; i < kez; ++i) s->urunEkle(s->katalog().at(*s->katalog().idIle(id)));
    }
    // The checkout up to its question, answered EVET.
    void sat(HizliSatis* s)
    {
        vura::spawn(s->satisYap());
        QVERIFY(tikla(bekleDialog(s, QStringLiteral("Tüm Listenin Satışını Yapmak İstiyor Musunuz?")), QStringLiteral("dialogYes")));
    }
    void ayarla(const QString& yazici, bool otomatik, int genislik = 80)
    {
        satis::FisAyarlari a;
        a.yazici = yazici;
        a.otomatik = otomatik;
        a.genislikMm = genislik;
        a.yaz();
        QFile::remove(m_cups.outputFile());
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_cups.start(&error), qPrintable(error));
        qputenv("VURA_SHOP_NAME", QStringLiteral("Öğün Büfe").toUtf8());
        QVERIFY(m_d.baslat());
        QCOMPARE(vura::InstallSettings::get().shopName, QStringLiteral("Öğün Büfe"));
        m_sut = m_d.urunEkle(QStringLiteral("Şişe Süt"), QStringLiteral("8690000000103"), 100, 27.5, QStringLiteral("TRY"), 0, 10);
        m_cay = m_d.urunEkle(QStringLiteral("Çay Ölçüsü"), QStringLiteral("8690000000110"), 100, 12, QStringLiteral("TRY"), 0, 20);
        m_az = m_d.urunEkle(QStringLiteral("Az Kalan Gıda"), QStringLiteral("8690000000127"), 1, 3, QStringLiteral("TRY"), 0, 1);
        m_dort = m_d.urunEkle(QStringLiteral("Dört Kalacak"), QStringLiteral("8690000000134"), 6, 4);
    }

    // By keys: the success dialog opens on TAMAM, Tab reaches FİŞ YAZDIR, Enter prints and
    // closes, the focus is back in the search.
    void fisYazdirPrintsTheSale()
    {
        ayarla(QStringLiteral("fis"), false);
        HizliSatis* s = ekran();
        ekle(s, m_sut, 2);
        ekle(s, m_cay, 1);
        sat(s);
        OverlayDialog* ok = bekleDialog(s, QStringLiteral("satisBasariliDialog"));
        QVERIFY(ok);
        auto* tamam = ok->findChild<QPushButton*>(QStringLiteral("dialogOk"));
        auto* fis = ok->findChild<QPushButton*>(QStringLiteral("fisYazdirButton"));
        QVERIFY(tamam && fis);
        QCOMPARE(fis->text(), QStringLiteral("FİŞ YAZDIR"));
        QVERIFY(QTest::qWaitFor([&] { return odak() == tamam; }, kBound));
        if (qEnvironmentVariableIsSet("VURA_FIS_RESMI"))  // a picture of the dialog, to look at
            m_d.window->grab().save(qEnvironmentVariable("VURA_FIS_RESMI"));
        QTest::keyClick(odak(), Qt::Key_Tab);
        QCOMPARE(odak(), static_cast<QWidget*>(fis));
        QTest::keyClick(odak(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(s).isEmpty(); }, kBound));
        QVERIFY(s->sepet().bos());
        QVERIFY(QTest::qWaitFor([&] { return s->arama()->lineEdit()->hasFocus(); }, kBound));

        const QString yazilan = m_cups.waitForPrintedText().simplified();
        // Said green once the printing system reports the job done (and gone before the next test).
        QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(m_d.window.get()).contains(satis::kFisYazdirildi); }, kBound));
        for (const QString& parca :
             {QStringLiteral("Öğün Büfe"), QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")), QStringLiteral("Şişe Süt"),
              QStringLiteral("2 x 27,50"), QStringLiteral("55,00"), QStringLiteral("Çay Ölçüsü"), QStringLiteral("1 x 12,00"),
              QStringLiteral("KDV %10"), QStringLiteral("5,00 ₺"), QStringLiteral("KDV %20"), QStringLiteral("2,00 ₺"),
              QStringLiteral("TOPLAM"), QStringLiteral("67,00 ₺"), QStringLiteral("Bu belge mali değeri olmayan bilgi fişidir.")})
            QVERIFY2(yazilan.contains(parca), qPrintable(parca + QStringLiteral(" missing in:\n") + yazilan));
        QVERIFY(QTest::qWaitFor([&] { return m_d.hareketlerOf(m_sut).size() == 1 && m_d.hareketlerOf(m_cay).size() == 1; }, kBound));
        m_d.nav->pop();
    }

    // Enter on the success dialog is TAMAM: nothing printed.
    void enterIsTamam()
    {
        ayarla(QStringLiteral("fis"), false);
        HizliSatis* s = ekran();
        ekle(s, m_cay, 1);
        sat(s);
        OverlayDialog* ok = bekleDialog(s, QStringLiteral("satisBasariliDialog"));
        QVERIFY(ok);
        QVERIFY(QTest::qWaitFor([&] { return odak() == ok->findChild<QPushButton*>(QStringLiteral("dialogOk")); }, kBound));
        QTest::keyClick(odak(), Qt::Key_Return);
        QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(s).isEmpty(); }, kBound));
        QVERIFY(s->sepet().bos());
        QVERIFY(!QFile::exists(m_cups.outputFile()));
        m_d.nav->pop();
    }

    // Missing or stopped: said in red, the sale is done once, the next scan can follow.
    void printerFaultSaidInRed_data()
    {
        QTest::addColumn<QString>("yazici");
        QTest::addColumn<QString>("hata");
        QTest::newRow("missing") << QStringLiteral("yok") << QStringLiteral("Yazıcı bulunamadı: yok");
        QTest::newRow("stopped") << QStringLiteral("kapali") << satis::kFisYazdirilamadi;
    }
    void printerFaultSaidInRed()
    {
        QFETCH(QString, yazici);
        QFETCH(QString, hata);
        ayarla(yazici, false);
        const qsizetype once = m_d.hareketlerOf(m_sut).size();
        HizliSatis* s = ekran();
        ekle(s, m_sut, 1);
        sat(s);
        QVERIFY(tikla(bekleDialog(s, QStringLiteral("satisBasariliDialog")), QStringLiteral("fisYazdirButton")));
        QVERIFY(QTest::qWaitFor([&] { return kirmizilar(m_d.window.get()).contains(hata); }, kBound));
        QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(s).isEmpty(); }, kBound));
        QVERIFY(s->sepet().bos());
        QVERIFY(QTest::qWaitFor([&] { return s->arama()->lineEdit()->hasFocus(); }, kBound));
        QVERIFY(QTest::qWaitFor([&] { return m_d.hareketlerOf(m_sut).size() == once + 1; }, kBound));
        m_d.nav->pop();
    }

    // Every sale prints by itself: no button to press, the slip is in the queue.
    void automaticPrinting()
    {
        ayarla(QStringLiteral("fis"), true, 58);
        HizliSatis* s = ekran();
        ekle(s, m_cay, 3);
        sat(s);
        OverlayDialog* ok = bekleDialog(s, QStringLiteral("satisBasariliDialog"));
        QVERIFY(ok);
        QVERIFY(!ok->findChild<QPushButton*>(QStringLiteral("fisYazdirButton")));
        const QString yazilan = m_cups.waitForPrintedText().simplified();
        // Said green once the printing system reports the job done (and gone before the next test).
        QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(m_d.window.get()).contains(satis::kFisYazdirildi); }, kBound));
        QVERIFY2(yazilan.contains(QStringLiteral("3 x 12,00")) && yazilan.contains(QStringLiteral("36,00 ₺")), qPrintable(yazilan));
        QVERIFY(tikla(ok, QStringLiteral("dialogOk")));
        m_d.nav->pop();
    }

    // After the stock warning's EVET the sale ends on the low-stock list, which offers the slip.
    void stockWarningListOffersTheSlip()
    {
        ayarla(QStringLiteral("fis"), false);
        HizliSatis* s = ekran();
        ekle(s, m_az, 2);   // 1 in stock: the warning
        ekle(s, m_dort, 2);   // 4 left: the low-stock list
        sat(s);
        QVERIFY(tikla(bekleDialog(s, QStringLiteral("stokUyariDialog")), QStringLiteral("dialogYes")));
        OverlayDialog* liste = bekleDialog(s, QStringLiteral("dusukStokDialog"));
        QVERIFY(liste);
        QVERIFY(tikla(liste, QStringLiteral("fisYazdirButton")));
        const QString yazilan = m_cups.waitForPrintedText().simplified();
        // Said green once the printing system reports the job done (and gone before the next test).
        QVERIFY(QTest::qWaitFor([&] { return snackbar::visibleTexts(m_d.window.get()).contains(satis::kFisYazdirildi); }, kBound));
        QVERIFY2(yazilan.contains(QStringLiteral("Az Kalan Gıda")) && yazilan.contains(QStringLiteral("Dört Kalacak")), qPrintable(yazilan));
        QVERIFY(QTest::qWaitFor([&] { return s->arama()->lineEdit()->hasFocus(); }, kBound));
        m_d.nav->pop();
    }

    // A printer that never answers, and a print server that never answers: the slip is
    // handed over and the till goes on at once (the next sale is recorded while the print
    // waits), no "Fiş yazdırıldı" for a job that did not print, the red message comes with
    // "TEKRAR YAZDIR", which first cancels the waiting job: once the printer answers, one
    // slip comes out, not two.
    void deadPrinterNeverHoldsTheTill_data()
    {
        QTest::addColumn<QString>("yazici");
        QTest::addColumn<bool>("sunucuSessiz");
        QTest::newRow("printer never answers") << QStringLiteral("olu") << false;
        QTest::newRow("print server never answers") << QStringLiteral("fis") << true;
    }
    void deadPrinterNeverHoldsTheTill()
    {
        QFETCH(QString, yazici);
        QFETCH(bool, sunucuSessiz);
        ayarla(yazici, false);
        QFile::remove(m_cups.outputFile(yazici));
        const QList<int> onceki = m_cups.jobStates(yazici);
        const QByteArray sunucu = qgetenv("CUPS_SERVER");
        if (sunucuSessiz) qputenv("CUPS_SERVER", m_cups.silentAddress().toLatin1());
        const qsizetype sut = m_d.hareketlerOf(m_sut).size(), cay = m_d.hareketlerOf(m_cay).size();
        HizliSatis* s = ekran();
        ekle(s, m_sut, 1);
        sat(s);
        QVERIFY(tikla(bekleDialog(s, QStringLiteral("satisBasariliDialog")), QStringLiteral("fisYazdirButton")));
        QVERIFY(QTest::qWaitFor([&] { return OverlayDialog::openDialogs(s).isEmpty() && s->arama()->lineEdit()->hasFocus(); }, kBound));

        // The next customer while the slip waits on its printer.
        ekle(s, m_cay, 2);
        sat(s);
        QVERIFY(tikla(bekleDialog(s, QStringLiteral("satisBasariliDialog")), QStringLiteral("dialogOk")));
        QVERIFY(QTest::qWaitFor([&] { return m_d.hareketlerOf(m_cay).size() == cay + 1; }, kBound));
        QVERIFY(m_d.hareketlerOf(m_sut).size() == sut + 1);
        const auto redMessage = [&] { return kirmizilar(m_d.window.get()).contains(satis::kFisYazdirilamadi); };
        QVERIFY(!redMessage());  // the next sale was done before the print was given up

        const auto yesil = [&] { return snackbar::visibleTexts(m_d.window.get()).contains(satis::kFisYazdirildi); };
        bool yalanYesil = false;
        QVERIFY(QTest::qWaitFor([&] {
            yalanYesil = yalanYesil || yesil();
            return redMessage();
        }, kBound));
        QVERIFY(!yalanYesil);
        auto* tekrar = m_d.window->findChild<QPushButton*>(QStringLiteral("tekrarYazdirButton"));
        QVERIFY(tekrar && tekrar->isVisible());
        QCOMPARE(tekrar->text(), satis::kTekrarYazdir);
        QVERIFY(s->arama()->lineEdit()->hasFocus());  // the message takes no scan
        if (qEnvironmentVariableIsSet("VURA_FIS_HATA_RESMI"))  // a picture of the message, to look at
            m_d.window->grab().save(qEnvironmentVariable("VURA_FIS_HATA_RESMI"));

        // The printer (or its server) answers again; the cashier asks for the slip once more.
        if (sunucuSessiz) qputenv("CUPS_SERVER", sunucu);
        else QVERIFY(m_cups.setDevice(yazici, QStringLiteral("file://") + m_cups.outputFile(yazici)));
        QTest::mouseClick(tekrar, Qt::LeftButton);
        QVERIFY(QTest::qWaitFor(yesil, 30000));
        const QString yazilan = m_cups.waitForPrintedText(30000, yazici).simplified();
        QVERIFY2(yazilan.contains(QStringLiteral("Şişe Süt")) && yazilan.contains(QStringLiteral("27,50 ₺")), qPrintable(yazilan));
        // One job printed; the first one, where there was one, cancelled and never printed.
        const QList<int> isler = m_cups.jobStates(yazici).mid(onceki.size());
        const QList<int> beklenen = sunucuSessiz ? QList<int>{9} : QList<int>{7, 9};
        QCOMPARE(isler, beklenen);
        m_d.nav->pop();
    }
};

QTEST_MAIN(FisSatisTest)
#include "test_fis_satis.moc"
