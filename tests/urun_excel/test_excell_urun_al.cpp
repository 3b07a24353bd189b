// The workbook screen offscreen against the reference server, with workbooks written by
// openpyxl at test time and the file picker answered by the test.
#include "await.h"
#include "fault_proxy.h"
#include "ref_server.h"
#include "task_util.h"
#include "test_env.h"
#include "urun/excell_urun_al.h"
#include "xlsx_peer.h"
#include "widgets/data_grid.h"
#include "widgets/navigator.h"
#include "widgets/overlay_dialog.h"

#include "platform/documents.h"
#include "platform/file_picker.h"
#include "platform/launcher.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QDate>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Header row of seven column names placed first in every generated workbook; yukle expects the
// info dialog text to end with its last entry, the preview test expects it as column 6's header,
// and replaceChecksBeforeDeleting copies it and alters entry 0.
const QJsonArray kBaslik{QStringLiteral("BARKOD"), QStringLiteral("ÜRÜN KODU"), QStringLiteral("ÜRÜN ADI"), QStringLiteral("MİKTAR"),
                         QStringLiteral("FİYAT"), QStringLiteral("KDV ORANI"), QStringLiteral("PARA BİRİMİ")};

} // namespace

class ExcellUrunAlTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Started once in initTestCase and shared by every test, so each test registers its own user
    // name (ekran1 to ekran6) to keep its catalogue and movements apart from the others.
    RefServer m_server;
    // Owns the whole widget tree; cleanup resets it after each test, which also destroys the
    // screen, and the QPointer in m_screen then reads null.
    std::unique_ptr<Navigator> m_nav;
    QPointer<ExcellUrunAl> m_screen;
    // Set by each test through girisYap before ac or urunEkle, both of which read it.
    qint64 m_user = 0;
    // Path handed back by the file picker stub installed in initTestCase; yukle sets it just
    // before the click, and an empty value acts as a cancelled pick.
    QString m_secilen;

    // Registers the user with a fixed password, logs in and returns the reply's "girisKontrol"
    // field as the user id; any failure calls qFatal, ending the whole run instead of failing one
    // test.
    qint64 girisYap(const QString& ad)
    {
        if (!m_server.registerUser(ad, QStringLiteral("Gizli-123"), ad + QStringLiteral("@example.com"), QStringLiteral("Ali Veli")))
            qFatal("register failed");
        auto login = awaitOrAbort(vura::api::girisYap(ad, QStringLiteral("Gizli-123")), "login");
        if (!login.ok() || !login->has_value()) qFatal("login failed");
        // Unwraps the call result, then the optional reply, then reads the JSON field.
        return (**login)["girisKontrol"].get<qint64>();
    }

    // Returns the path of a one-sheet workbook named after ad inside the temporary directory, with
    // rows as given, header first.
    QString yaz(const QString& ad, const QJsonArray& rows)
    {
        return xlsx_peer::write(m_dir, ad, {xlsx_peer::sheet(QStringLiteral("Sayfa1"), rows)});
    }

    // Adds one product for m_user with fixed price 10, unit ADET, currency TRY and VAT 10; a
    // QVERIFY failure here returns only from this helper, so the calling test keeps running after
    // it is recorded.
    void urunEkle(const QString& ad, const QString& barkod, double miktar)
    {
        Urunler u;
        u.u_adi = ad;
        u.u_barkod = barkod;
        u.u_miktar = miktar;
        u.u_satis = 10;
        u.u_birim = QStringLiteral("ADET");
        u.u_doviz = QStringLiteral("TRY");
        u.u_kdv = 10;
        u.u_kullanici = m_user;
        const auto id = awaitOrAbort(vura::api::urunEkle(u), "add");
        QVERIFY(id.ok() && id->has_value());
    }

    // Reads the catalogue straight from the API, not from the screen, so assertions see what the
    // server stored.
    QList<Urunler> liste()
    {
        auto r = awaitOrAbort(vura::api::urunGetir(m_user), "list");
        if (!r.ok()) qFatal("list failed");
        return *r;
    }

    // Asks for movements from yesterday to tomorrow in ISO form, a three-day window around today,
    // so movements written during the test fall inside it.
    QList<Hareketler> hareketler()
    {
        const QDate bugun = QDate::currentDate();
        auto r = awaitOrAbort(vura::api::ikiTarihArasiHareketler(m_user, bugun.addDays(-1).toString(Qt::ISODate),
                                                                 bugun.addDays(1).toString(Qt::ISODate)),
                              "movements");
        if (!r.ok()) qFatal("movements failed");
        return *r;
    }

    // Builds a fresh navigator each time; the placeholder widget pushed first puts the screen at
    // depth 2, which lets replaceImportsAndGoesHome see the return home as depth 1.
    void ac()
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1280, 800);
        m_nav->push(new QWidget);
        m_screen = new ExcellUrunAl(m_user);
        m_nav->push(m_screen);
        m_nav->show();
        // Waits for the screen's own product read to finish so later clicks act on a loaded
        // screen.
        QVERIFY(awaitTask(m_screen->urunGetir()));
    }

    // Picks `yol` through the screen's tile and its header dialog.
    void yukle(const QString& yol)
    {
        // Must be set before the click, because the picker stub reads m_secilen when the dialog's
        // button asks for a file.
        m_secilen = yol;
        QTest::mouseClick(m_screen->findChild<QPushButton*>(QStringLiteral("excelAlButton")), Qt::LeftButton);
        OverlayDialog* bilgi = sonDiyalog();
        QVERIFY(bilgi);
        // The header dialog lists the required columns and ends with the last one and its allowed
        // currency codes.
        QVERIFY(bilgi->findChild<QLabel*>(QStringLiteral("dialogText"))->text().endsWith(QStringLiteral("PARA BİRİMİ\n(TRY,USD,EUR,GBP)")));
        // This click reaches the picker stub; with the xlsx filter it answers m_secilen, so the
        // screen loads that path or sees a cancel when it is empty.
        QTest::mouseClick(bilgi->findChild<QPushButton*>(QStringLiteral("dosyaSecButton")), Qt::LeftButton);
    }

    // Takes the last of the dialogs open over the screen, or null when none is open.
    OverlayDialog* sonDiyalog()
    {
        const auto d = OverlayDialog::openDialogs(m_screen);
        return d.isEmpty() ? nullptr : d.last();
    }
    // Polls for up to 60 seconds until the last dialog's title equals baslik; it returns false on
    // timeout, so callers wrap it in QVERIFY.
    bool diyalogBekle(const QString& baslik)
    {
        return QTest::qWaitFor([&] {
            OverlayDialog* d = sonDiyalog();
            return d && d->titleLabel()->text() == baslik;
        }, 60000);
    }
    // Clicks a named button in the last dialog; QVERIFY2 prints the name when the button is not
    // found.
    void tikla(const char* ad)
    {
        OverlayDialog* d = sonDiyalog();
        QVERIFY(d);
        QPushButton* b = d->findChild<QPushButton*>(QLatin1String(ad));
        QVERIFY2(b, ad);
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // Reads a preview cell's display text; a cell past the end of a short row reads as an empty
    // string.
    QString hucre(int satir, int sutun)
    {
        return m_screen->onizleme()->model()->index(satir, sutun).data(Qt::DisplayRole).toString();
    }

private slots:
    // Runs once before all tests: isolates the environment under the temporary directory, turns on
    // launcher recording so exportWritesAndOpens can read launcher::recorded(), and installs the
    // picker stub.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolateEnvironment(m_dir);
        launcher::setRecording(true);
        // Only a filter mentioning *.xlsx gets m_secilen; any other filter gets an empty string,
        // which the screen sees as a cancel.
        file_picker::setAnswer([this](const QString&, const QString& filtre) {
            return filtre.contains(QStringLiteral("*.xlsx")) ? m_secilen : QString();
        });
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    // Destroying the navigator after every test lets the next ac start from an empty tree.
    void cleanup() { m_nav.reset(); }

    // The preview follows the header row; a broken file afterwards clears it and says
    // why, so the earlier workbook cannot be imported by mistake.
    void previewThenBrokenFile()
    {
        m_user = girisYap(QStringLiteral("ekran1"));
        ac();
        // Before any workbook is picked the import button is hidden.
        QVERIFY(!m_screen->findChild<QPushButton*>(QStringLiteral("verileriAktarButton"))->isVisible());
        QJsonArray rows{kBaslik};
        // A full row; the price 2.5 is expected in the preview as "2.5", with a dot.
        rows.append(QJsonArray{QStringLiteral("111"), QStringLiteral("K1"), QStringLiteral("Kalem"), 3, 2.5, 18, QStringLiteral("TRY")});
        // A row with only a barcode stays in the preview as its own row, its other six cells
        // blank.
        rows.append(QJsonArray{QStringLiteral("222")});
        yukle(yaz(QStringLiteral("iyi"), rows));
        QVERIFY(m_screen->yuklu());
        QVERIFY(m_screen->onizleme()->isVisible());
        QVERIFY(m_screen->findChild<QPushButton*>(QStringLiteral("verileriAktarButton"))->isVisible());
        auto* model = m_screen->onizleme()->model();
        // Seven columns come from the header row; the two data rows count, the header does not.
        QCOMPARE(model->columnCount(), 7);
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->headerData(6, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("PARA BİRİMİ"));
        QCOMPARE(hucre(0, 2), QStringLiteral("Kalem"));
        QCOMPARE(hucre(0, 4), QStringLiteral("2.5"));
        QCOMPARE(hucre(1, 0), QStringLiteral("222"));
        QCOMPARE(hucre(1, 6), QString());

        // Plain semicolon-separated text saved under an .xlsx name, so the extension alone does
        // not make it readable.
        const QString bozuk = m_dir.filePath(QStringLiteral("bozuk.xlsx"));
        QFile f(bozuk);
        f.open(QIODevice::WriteOnly);
        f.write("BARKOD;ÜRÜN ADI\n111;Kalem\n");
        f.close();
        yukle(bozuk);
        QVERIFY(!m_screen->yuklu());
        QVERIFY(!m_screen->onizleme()->isVisible());
        QVERIFY(!m_screen->findChild<QPushButton*>(QStringLiteral("verileriAktarButton"))->isVisible());
        auto* hata = m_screen->findChild<QLabel*>(QStringLiteral("okumaHatasi"));
        QVERIFY(hata->isVisible());
        QCOMPARE(hata->text(), QStringLiteral("Dosya okunamadı: bir Excel (.xlsx) dosyası değil"));
        // Neither pick imported anything for this user.
        QCOMPARE(liste().size(), 0);

        // A cancelled pick changes nothing.
        yukle(QString());
        QVERIFY(hata->isVisible());
    }

    // Replace with a workbook whose headers are wrong: the error is shown and the
    // catalogue is still there (it is checked before anything is deleted).
    void replaceChecksBeforeDeleting()
    {
        m_user = girisYap(QStringLiteral("ekran2"));
        urunEkle(QStringLiteral("Kalem"), QStringLiteral("111"), 5);
        ac();
        QJsonArray baslik = kBaslik;
        // Only the case of the first header changes, yet the error names BARKOD as missing, so the
        // header match is case-sensitive.
        baslik[0] = QStringLiteral("Barkod");
        QJsonArray rows{baslik};
        // QJsonValue() leaves a cell empty in the written workbook.
        rows.append(QJsonArray{QStringLiteral("1"), QJsonValue(), QStringLiteral("Yeni"), 1, 1, 1, QJsonValue()});
        yukle(yaz(QStringLiteral("yanlis"), rows));
        // The spy is made before the click so islemBitti cannot be emitted before it listens.
        QSignalSpy bitti(m_screen.data(), &ExcellUrunAl::islemBitti);
        QTest::mouseClick(m_screen->findChild<QPushButton*>(QStringLiteral("verileriAktarButton")), Qt::LeftButton);
        QVERIFY(diyalogBekle(QStringLiteral("Ürünler mevcut listenin üzerine eklenecektir.\nOnaylıyor musunuz?")));
        // Declining the add prompt leads to the replace prompt; accepting that one chooses
        // replacement.
        tikla("dialogNo");
        QVERIFY(diyalogBekle(QStringLiteral("Mevcut ürünleriniz silinip, yerine bu ürünler geçecektir.\nOnaylıyor musunuz?")));
        tikla("dialogYes");
        QVERIFY(diyalogBekle(QStringLiteral("Hata")));
        QCOMPARE(sonDiyalog()->findChild<QLabel*>(QStringLiteral("dialogText"))->text(), QStringLiteral("Eksik sütun(lar): BARKOD"));
        tikla("tamamButton");
        // islemBitti comes only after the error dialog has been dismissed.
        QVERIFY(bitti.wait(10000));
        const auto urunler = liste();
        QCOMPARE(urunler.size(), 1);
        QCOMPARE(urunler[0].u_adi, QStringLiteral("Kalem"));
    }

    // Replace with a good workbook: the catalogue becomes the workbook's rows, the closing
    // dialog leads back home.
    void replaceImportsAndGoesHome()
    {
        m_user = girisYap(QStringLiteral("ekran3"));
        urunEkle(QStringLiteral("Kalem"), QStringLiteral("111"), 5);
        ac();
        QJsonArray rows{kBaslik};
        // Same barcode as the existing product with quantity 2; after a replace it reads 2,
        // whereas the add path in unreadableListWritesNothing sums 5 + 2 into 7.
        rows.append(QJsonArray{QStringLiteral("111"), QJsonValue(), QStringLiteral("Kalem"), 2, 4, 10, QJsonValue()});
        rows.append(QJsonArray{QStringLiteral("333"), QJsonValue(), QStringLiteral("Silgi"), 7, 1.5, 20, QStringLiteral("USD")});
        yukle(yaz(QStringLiteral("yeni"), rows));
        QTest::mouseClick(m_screen->findChild<QPushButton*>(QStringLiteral("verileriAktarButton")), Qt::LeftButton);
        QVERIFY(diyalogBekle(QStringLiteral("Ürünler mevcut listenin üzerine eklenecektir.\nOnaylıyor musunuz?")));
        tikla("dialogNo");
        QVERIFY(diyalogBekle(QStringLiteral("Mevcut ürünleriniz silinip, yerine bu ürünler geçecektir.\nOnaylıyor musunuz?")));
        tikla("dialogYes");
        QVERIFY(diyalogBekle(QStringLiteral("ÜRÜNLER BAŞARIYLA AKTARILDI!")));
        const auto urunler = liste();
        QCOMPARE(urunler.size(), 2);
        QCOMPARE(urunler[0].u_adi, QStringLiteral("Kalem"));
        QCOMPARE(urunler[0].u_miktar, 2.0);  // the old product went; this one is new
        QCOMPARE(urunler[1].u_doviz, QStringLiteral("USD"));
        // Placeholder plus screen; the home button pops back to the placeholder alone.
        QCOMPARE(m_nav->depth(), 2);
        tikla("anasayfayaDonButton");
        QVERIFY(QTest::qWaitFor([&] { return m_nav->depth() == 1; }, 5000));
    }

    // The product list cannot be read, neither at opening nor when the import starts: the
    // import says so in red and writes nothing (it used to turn every row into a new
    // product). Once the list can be read, the rows match their products.
    void unreadableListWritesNothing()
    {
        m_user = girisYap(QStringLiteral("ekran5"));
        urunEkle(QStringLiteral("Kalem"), QStringLiteral("111"), 5);
        // Requests go through the proxy once pointClientHere runs; m_server.pointClientHere at the
        // end points the client back for later tests.
        FaultProxy proxy(m_server);
        QString error;
        QVERIFY2(proxy.start(&error), qPrintable(error));
        proxy.pointClientHere();
        // Every product list request is answered with status 503, both the screen's read in ac and
        // the one the import makes.
        proxy.addRule({QStringLiteral("/api/Urun/UrunlerListe"), FaultProxy::Action::Answer, 1000, 0, 503});
        ac();
        QJsonArray rows{kBaslik};
        rows.append(QJsonArray{QStringLiteral("111"), QJsonValue(), QStringLiteral("Kalem"), 2, 4, 10, QJsonValue()});
        rows.append(QJsonArray{QStringLiteral("222"), QJsonValue(), QStringLiteral("Silgi"), 3, 1, 10, QJsonValue()});
        yukle(yaz(QStringLiteral("listesiz"), rows));
        QSignalSpy bitti(m_screen.data(), &ExcellUrunAl::islemBitti);
        auto* aktar = m_screen->findChild<QPushButton*>(QStringLiteral("verileriAktarButton"));
        QTest::mouseClick(aktar, Qt::LeftButton);
        QVERIFY(diyalogBekle(QStringLiteral("Ürünler mevcut listenin üzerine eklenecektir.\nOnaylıyor musunuz?")));
        // Accepting the first prompt chooses adding onto the existing list.
        tikla("dialogYes");
        QVERIFY(bitti.wait(30000));
        auto* hata = m_screen->findChild<QLabel*>(QStringLiteral("okumaHatasi"));
        QVERIFY(hata->isVisible());
        QCOMPARE(hata->text(), QStringLiteral("Ürün listesi alınamadı, içe aktarma yapılmadı."));
        // With the rules cleared, liste and hareketler pass through the proxy to the server
        // unchanged.
        proxy.clearRules();
        QList<Urunler> urunler = liste();
        QCOMPARE(urunler.size(), 1);
        QCOMPARE(urunler[0].u_miktar, 5.0);
        // The failed import recorded no movement.
        QVERIFY(hareketler().isEmpty());

        // Retrying with the list readable: barcode 111 matches Kalem, 5 + 2 gives 7, Silgi is new,
        // and one movement is written per row.
        QTest::mouseClick(aktar, Qt::LeftButton);
        QVERIFY(diyalogBekle(QStringLiteral("Ürünler mevcut listenin üzerine eklenecektir.\nOnaylıyor musunuz?")));
        tikla("dialogYes");
        QVERIFY(diyalogBekle(QStringLiteral("ÜRÜNLER BAŞARIYLA AKTARILDI!")));
        QVERIFY(!hata->isVisible());
        urunler = liste();
        QCOMPARE(urunler.size(), 2);
        QCOMPARE(urunler[0].u_miktar, 7.0);
        QCOMPARE(urunler[1].u_adi, QStringLiteral("Silgi"));
        QCOMPARE(hareketler().size(), 2);
        m_server.pointClientHere();
    }

    // An import stopped part way says at which row and offers to go on from it; going on
    // applies the rest once, not the rows before it again.
    void stoppedImportGoesOnFromItsRow()
    {
        m_user = girisYap(QStringLiteral("ekran6"));
        FaultProxy proxy(m_server);
        QString error;
        QVERIFY2(proxy.start(&error), qPrintable(error));
        proxy.pointClientHere();
        // The server adds row 2's product; its reply is lost (also when Qt sends it again).
        proxy.addRule({QStringLiteral("/api/Urun/UrunEkle"), FaultProxy::Action::DropReply, 1000, 1});
        ac();
        QJsonArray rows{kBaslik};
        rows.append(QJsonArray{QStringLiteral("111"), QJsonValue(), QStringLiteral("Kalem"), 2, 4, 10, QJsonValue()});
        rows.append(QJsonArray{QStringLiteral("222"), QJsonValue(), QStringLiteral("Silgi"), 3, 1, 10, QJsonValue()});
        rows.append(QJsonArray{QStringLiteral("333"), QJsonValue(), QStringLiteral("Defter"), 4, 9, 10, QJsonValue()});
        yukle(yaz(QStringLiteral("yarida"), rows));
        // The go-on button stays hidden until an import stops part way.
        auto* devam = m_screen->findChild<QPushButton*>(QStringLiteral("kaldigiYerdenDevamButton"));
        QVERIFY(!devam->isVisible());
        QSignalSpy bitti(m_screen.data(), &ExcellUrunAl::islemBitti);
        QTest::mouseClick(m_screen->findChild<QPushButton*>(QStringLiteral("verileriAktarButton")), Qt::LeftButton);
        QVERIFY(diyalogBekle(QStringLiteral("Ürünler mevcut listenin üzerine eklenecektir.\nOnaylıyor musunuz?")));
        tikla("dialogYes");
        QVERIFY(diyalogBekle(QStringLiteral("Hata")));
        const QString metin = sonDiyalog()->findChild<QLabel*>(QStringLiteral("dialogText"))->text();
        QVERIFY2(metin.startsWith(QStringLiteral("Satır 2 işlenirken hata oluştu: ")), qPrintable(metin));
        tikla("tamamButton");
        // Rules are cleared before going on, so the rest of the import reaches the server and its
        // replies come back.
        proxy.clearRules();
        QVERIFY(bitti.wait(10000));
        QVERIFY(devam->isVisible());
        QVERIFY(devam->text().contains(QStringLiteral("KALDIĞI YERDEN DEVAM")));
        // The red label also names the row after the error dialog closes.
        QVERIFY(m_screen->findChild<QLabel*>(QStringLiteral("okumaHatasi"))->text().startsWith(QStringLiteral("Satır 2 ")));

        // Going on shows the success dialog with no add/replace prompt first.
        QTest::mouseClick(devam, Qt::LeftButton);
        QVERIFY(diyalogBekle(QStringLiteral("ÜRÜNLER BAŞARIYLA AKTARILDI!")));
        QVERIFY(!devam->isVisible());
        const QList<Urunler> urunler = liste();
        // Three products, with Silgi present once and quantity 3, so row 2 was not added a second
        // time.
        QCOMPARE(urunler.size(), 3);
        QCOMPARE(urunler[1].u_adi, QStringLiteral("Silgi"));
        QCOMPARE(urunler[1].u_miktar, 3.0);
        // One movement for each of the three rows.
        QCOMPARE(hareketler().size(), 3);
        // Row 2's add was sent more than once and applied once.
        QCOMPARE(proxy.count(QStringLiteral("/api/Urun/UrunEkle")), 3 + proxy.faults());
        m_server.pointClientHere();
    }

    // Export: nothing to export says so and writes nothing; otherwise the file is written,
    // announced with its path, then handed to the desktop.
    void exportWritesAndOpens()
    {
        m_user = girisYap(QStringLiteral("ekran4"));
        ac();
        // Removed first so the existence checks reflect this run only.
        const QString yol = documents::folder() + QStringLiteral("/urunler.xlsx");
        QFile::remove(yol);
        QTest::mouseClick(m_screen->findChild<QPushButton*>(QStringLiteral("disaAktarButton")), Qt::LeftButton);
        QVERIFY(diyalogBekle(QStringLiteral("Kayıtlı Ürün Yok!!!")));
        tikla("dialogOk");
        QVERIFY(!QFile::exists(yol));

        // The product is added through the API after the screen has loaded, and the export still
        // finds it, so the export reads the list when clicked.
        urunEkle(QStringLiteral("Çay Bardağı"), QStringLiteral("0086"), 6);
        QTest::mouseClick(m_screen->findChild<QPushButton*>(QStringLiteral("disaAktarButton")), Qt::LeftButton);
        QVERIFY(diyalogBekle(QStringLiteral("Dosya başarıyla kaydedildi: ") + yol));
        QVERIFY(QFile::exists(yol));
        // Nothing is handed to the desktop while the success dialog is still open.
        QVERIFY(launcher::recorded().isEmpty());
        tikla("dialogOk");
        // Dismissing the success dialog is what triggers the hand-off.
        QVERIFY(QTest::qWaitFor([&] { return !launcher::recorded().isEmpty(); }, 5000));
        QVERIFY(launcher::recorded().last().endsWith(QStringLiteral("urunler.xlsx")));
        // Reads the exported file back; row 0 is the header, so row 1 column 2 holds the product
        // name.
        const auto kitap = excel_aktarim::yukle(yol);
        QVERIFY(kitap.ok());
        QCOMPARE(kitap->sayfalar[0].satirlar[1][2], QStringLiteral("Çay Bardağı"));
    }
};

// QTEST_MAIN supplies main and runs the private slots in order; the moc include is needed because
// the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ExcellUrunAlTest)
#include "test_excell_urun_al.moc"
