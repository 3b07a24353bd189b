// The workbook import and export against the reference server, with workbooks written by
// openpyxl at test time. Every test works as a fresh user of its own.
#include "await.h"
#include "excel_aktarim.h"
#include "surumlu_yazim.h"
#include "fault_proxy.h"
#include "xlsx_peer.h"
#include "ref_server.h"
#include "test_env.h"

#include <QElapsedTimer>
#include <QDate>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace excel_aktarim;

namespace {


const QJsonArray kBaslikSatiri{QStringLiteral("BARKOD"), QStringLiteral("ÜRÜN KODU"), QStringLiteral("ÜRÜN ADI"),
                               QStringLiteral("MİKTAR"), QStringLiteral("FİYAT"), QStringLiteral("KDV ORANI"),
                               QStringLiteral("PARA BİRİMİ")};

} // namespace

class ExcelAktarimTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        isolateEnvironment(m_dir);
        QString error;
        QVERIFY2(m_server.start(&error), qPrintable(error));
    }

    // A fresh user, logged in, for each test.
    void init()
    {
        static int n = 0;
        ++n;
        const QString ad = QStringLiteral("excel%1").arg(n);
        QVERIFY(m_server.registerUser(ad, QStringLiteral("Gizli-123"), ad + QStringLiteral("@example.com"),
                                      QStringLiteral("Ayşe Yılmaz")));
        auto login = awaitOrAbort(vura::api::girisYap(ad, QStringLiteral("Gizli-123")), "login");
        QVERIFY(login.ok() && login->has_value());
        m_user = (**login)["girisKontrol"].get<qint64>();
    }

    // Headers in another order among other columns, a barcode stored as a floating
    // number, texts with commas, an empty currency, a row of empty cells: all add, each
    // with its "Excell giriş" movement. A second workbook then matches by barcode: name,
    // code and quantity change, the price stays.
    void importAddsThenMatchesByBarcode()
    {
        const QJsonArray ilk{
            QJsonArray{QStringLiteral("NOT"), QStringLiteral("FİYAT"), QStringLiteral("ÜRÜN ADI"), QStringLiteral("BARKOD"),
                       QStringLiteral("MİKTAR"), QStringLiteral("KDV ORANI"), QStringLiteral("RAF"), QStringLiteral("PARA BİRİMİ"),
                       QStringLiteral("ÜRÜN KODU")},
            QJsonArray{QStringLiteral("x"), 12, QStringLiteral("Çay Bardağı"), 8690000000017LL, QStringLiteral("2,5"), 18, 3,
                       QJsonValue(), QStringLiteral("K-1")},
            QJsonArray{QJsonValue(), QStringLiteral("0,1"), QStringLiteral(" Şeker "), QStringLiteral("0123"), QStringLiteral("abc"),
                       QStringLiteral("10,9"), QJsonValue(), QStringLiteral("USD"), QJsonValue()},
            QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), QStringLiteral("y")},
        };
        const auto sonuc = aktarDosya(yaz(QStringLiteral("ilk"), ilk, QJsonArray{QJsonArray{2, 4}, QJsonArray{2, 4}}));
        QVERIFY(sonuc.tamam());
        QCOMPARE(sonuc.islenen, 3);
        QVERIFY(sonuc.reddedilen.isEmpty());

        auto urunler = liste();
        QCOMPARE(urunler.size(), 3);
        const Urunler cay = urunler[0];
        QCOMPARE(cay.u_barkod, QStringLiteral("8690000000017"));
        QCOMPARE(cay.u_adi, QStringLiteral("Çay Bardağı"));
        QCOMPARE(cay.u_kodu, QStringLiteral("K-1"));
        QCOMPARE(cay.u_miktar, 2.5);
        QCOMPARE(cay.u_satis, 12.0);
        QCOMPARE(cay.u_kdv, qint64(18));
        QCOMPARE(cay.u_doviz, QStringLiteral("TRY"));
        QCOMPARE(cay.u_birim, QStringLiteral("ADET"));
        QCOMPARE(cay.u_kategori, qint64(0));
        const Urunler seker = urunler[1];
        QCOMPARE(seker.u_adi, QStringLiteral("Şeker"));
        QCOMPARE(seker.u_miktar, 0.0);
        QCOMPARE(seker.u_satis, 0.1);
        QCOMPARE(seker.u_kdv, qint64(10));
        QCOMPARE(seker.u_doviz, QStringLiteral("USD"));
        QCOMPARE(urunler[2].u_adi, QString());
        QCOMPARE(urunler[2].u_barkod, QString());

        auto hareketler = hareketListesi();
        QCOMPARE(hareketler.size(), 3);
        for (const Hareketler& h : hareketler) {
            QCOMPARE(h.h_aciklama, QStringLiteral("Excell giriş"));
            QCOMPARE(h.h_tip, QStringLiteral("GİRİŞ"));
        }
        QCOMPARE(hareketler[0].h_urun, cay.u_id);
        QCOMPARE(hareketler[0].h_tutar, 30.0);
        QCOMPARE(hareketler[0].h_kdv_tutar, 5.4);  // on top: 30 × 18 / 100

        const QJsonArray ikinci{
            kBaslikSatiri,
            QJsonArray{QStringLiteral("8690000000017"), QStringLiteral("K-2"), QStringLiteral("Çay Bardağı 6'lı"), 4, 99, 1,
                       QStringLiteral("EUR")},
        };
        const auto s2 = aktarDosya(yaz(QStringLiteral("ikinci"), ikinci), urunler);
        QVERIFY(s2.tamam());
        urunler = liste();
        QCOMPARE(urunler.size(), 3);
        QCOMPARE(urunler[0].u_id, cay.u_id);
        QCOMPARE(urunler[0].u_adi, QStringLiteral("Çay Bardağı 6'lı"));
        QCOMPARE(urunler[0].u_kodu, QStringLiteral("K-2"));
        QCOMPARE(urunler[0].u_miktar, 6.5);
        QCOMPARE(urunler[0].u_satis, 12.0);
        QCOMPARE(urunler[0].u_kdv, qint64(18));
        QCOMPARE(urunler[0].u_doviz, QStringLiteral("TRY"));
        hareketler = hareketListesi();
        QCOMPARE(hareketler.size(), 4);
        QCOMPARE(hareketler[3].h_urun, cay.u_id);
        QCOMPARE(hareketler[3].h_satis, 12.0);
        QCOMPARE(hareketler[3].h_tutar, 48.0);
    }

    // Export, then import the file with the products in place: every row matches its
    // product and adds its quantity once more, one movement per row.
    void exportThenImportAddsQuantitiesOnceMore()
    {
        for (auto [ad, barkod, miktar] : {std::tuple{"Kalem", "111", 3.0}, std::tuple{"Silgi", "0222", 0.5},
                                          std::tuple{"Defter", "", 10.0}}) {
            Urunler u;
            u.u_adi = QString::fromUtf8(ad);
            u.u_barkod = QString::fromUtf8(barkod);
            u.u_miktar = miktar;
            u.u_birim = QStringLiteral("ADET");
            u.u_satis = 5;
            u.u_kdv = 10;
            u.u_doviz = QStringLiteral("TRY");
            u.u_kullanici = m_user;
            const auto id = awaitOrAbort(vura::api::urunEkle(u), "add");
            QVERIFY(id.ok() && id->has_value());
        }
        const QList<Urunler> once = liste();
        const QString yol = m_dir.filePath(QStringLiteral("export-%1.xlsx").arg(m_user));
        QVERIFY(disaAktar(once, yol).ok());
        const auto sonuc = aktarDosya(yol, once);
        QVERIFY(sonuc.tamam());
        QCOMPARE(sonuc.islenen, 3);
        const QList<Urunler> sonra = liste();
        QCOMPARE(sonra.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(sonra[i].u_id, once[i].u_id);
            QCOMPARE(sonra[i].u_barkod, once[i].u_barkod);
            QCOMPARE(sonra[i].u_miktar, 2 * once[i].u_miktar);
        }
        QCOMPARE(hareketListesi().size(), 3);
    }

    // A row that cannot be read stops the import there; rows before it stay booked.
    void failingRowStopsTheImport()
    {
        const QJsonArray rows{kBaslikSatiri,
                              QJsonArray{QStringLiteral("1"), QJsonValue(), QStringLiteral("A"), 1, 1, 1, QJsonValue()},
                              QJsonArray{QStringLiteral("2"), QJsonValue(), QStringLiteral("B"), 1, 1, QStringLiteral("NaN"), QJsonValue()},
                              QJsonArray{QStringLiteral("3"), QJsonValue(), QStringLiteral("C"), 1, 1, 1, QJsonValue()}};
        QList<int> ilerleme;
        const QString yol = yaz(QStringLiteral("fail"), rows);
        const auto kitap = yukle(yol);
        QVERIFY(kitap.ok());
        const auto sonuc = awaitOrAbort(aktar(kitap->sayfalar[0], std::get<Sutunlar>(kontrolEt(kitap->sayfalar[0])), {},
                                              m_user, [&](int i, int n) {
                                                  QCOMPARE(n, 3);
                                                  ilerleme << i;
                                              }),
                                        "import");
        QVERIFY(!sonuc.tamam());
        QCOMPARE(*sonuc.hataSatiri, 2);
        QCOMPARE(hataMetni(sonuc), QStringLiteral("Satır 2 işlenirken hata oluştu: KDV ORANI geçersiz: NaN"));
        QCOMPARE(ilerleme, (QList<int>{0, 1}));
        const auto urunler = liste();
        QCOMPARE(urunler.size(), 1);
        QCOMPARE(urunler[0].u_adi, QStringLiteral("A"));
    }

    // Adds the server refuses (here: sent for a user id that is not the one logged in)
    // book no movement, the import goes on, and the result names the rows instead of
    // reporting every row as imported.
    void refusedAddsAreCounted()
    {
        const QJsonArray rows{kBaslikSatiri,
                              QJsonArray{QStringLiteral("1"), QJsonValue(), QStringLiteral("A"), 1, 1, 1, QJsonValue()},
                              QJsonArray{QStringLiteral("2"), QJsonValue(), QStringLiteral("B"), 1, 1, 1, QJsonValue()}};
        const auto kitap = yukle(yaz(QStringLiteral("refused"), rows));
        QVERIFY(kitap.ok());
        const auto sonuc = awaitOrAbort(aktar(kitap->sayfalar[0], std::get<Sutunlar>(kontrolEt(kitap->sayfalar[0])), {},
                                              m_user + 1000),
                                        "import");
        QVERIFY2(sonuc.tamam(), qPrintable(sonuc.hata));
        QCOMPARE(sonuc.islenen, 2);
        QCOMPARE(sonuc.reddedilen, (QList<int>{1, 2}));
        QCOMPARE(bitisBasligi(sonuc), QStringLiteral("AKTARIM TAMAMLANDI, BAZI SATIRLAR AKTARILAMADI!"));
        QCOMPARE(bitisMetni(sonuc),
                 QStringLiteral("Aktarılan satır: 0 / 2\nSunucunun kabul etmediği 2 satır aktarılamadı: Satır 1, 2"));
        QCOMPARE(liste().size(), 0);
        QCOMPARE(hareketListesi().size(), 0);

        AktarimSonucu hepsi;
        hepsi.toplam = hepsi.islenen = 3;
        QCOMPARE(bitisBasligi(hepsi), QStringLiteral("ÜRÜNLER BAŞARIYLA AKTARILDI!"));
        QCOMPARE(bitisMetni(hepsi), QStringLiteral("Aktarılan satır: 3 / 3"));
    }

    // An import stopped by a reply lost after the server applied the write (an add, a
    // movement, an update), then continued from where it stopped: every row is booked
    // once, no product or movement twice, the stock raised once.
    void stoppedImportContinuesWithoutDuplicates_data()
    {
        QTest::addColumn<QString>("yol");  // the request whose reply is lost
        QTest::addColumn<int>("atla");     // matching requests let through first
        QTest::addColumn<int>("satir");    // the row that stops
        QTest::newRow("update of row 1") << QStringLiteral("/api/Urun/UrunGuncelle") << 0 << 1;
        QTest::newRow("add of row 2") << QStringLiteral("/api/Urun/UrunEkle") << 0 << 2;
        QTest::newRow("movement of row 3") << QStringLiteral("/api/Hareket/HareketEkle") << 2 << 3;
    }
    void stoppedImportContinuesWithoutDuplicates()
    {
        QFETCH(QString, yol);
        QFETCH(int, atla);
        QFETCH(int, satir);
        Urunler var;
        var.u_adi = QStringLiteral("Kalem");
        var.u_barkod = QStringLiteral("111");
        var.u_miktar = 5;
        var.u_satis = 4;
        var.u_kdv = 10;
        var.u_birim = QStringLiteral("ADET");
        var.u_doviz = QStringLiteral("TRY");
        var.u_kullanici = m_user;
        const auto id = awaitOrAbort(vura::api::urunEkle(var), "add");
        QVERIFY(id.ok() && id->has_value());
        const QJsonArray rows{kBaslikSatiri,
                              QJsonArray{QStringLiteral("111"), QJsonValue(), QStringLiteral("Kalem"), 2, 4, 10, QJsonValue()},
                              QJsonArray{QStringLiteral("222"), QJsonValue(), QStringLiteral("Silgi"), 3, 1, 10, QJsonValue()},
                              QJsonArray{QStringLiteral("333"), QJsonValue(), QStringLiteral("Defter"), 4, 9, 10, QJsonValue()},
                              QJsonArray{QStringLiteral("444"), QJsonValue(), QStringLiteral("Cetvel"), 1, 6, 10, QJsonValue()}};
        const auto kitap = yukle(yaz(QStringLiteral("kesik%1").arg(m_user), rows));
        QVERIFY(kitap.ok());
        const Sutunlar sutunlar = std::get<Sutunlar>(kontrolEt(kitap->sayfalar[0]));

        FaultProxy proxy(m_server);
        QString error;
        QVERIFY2(proxy.start(&error), qPrintable(error));
        proxy.pointClientHere();
        // Lost until the test says otherwise (Qt sends a request again once by itself when
        // the connection dies before its reply).
        proxy.addRule({yol, FaultProxy::Action::DropReply, 1000, atla});
        const auto ilk = awaitOrAbort(aktar(kitap->sayfalar[0], sutunlar, liste(), m_user), "import", 120000);
        QVERIFY(proxy.faults() >= 1);
        proxy.clearRules();
        QVERIFY(!ilk.tamam());
        QCOMPARE(*ilk.hataSatiri, satir);
        QVERIFY(hataMetni(ilk).startsWith(QStringLiteral("Satır %1 işlenirken hata oluştu: ").arg(satir)));
        QCOMPARE(ilk.durum.sonraki, satir);

        const auto devam = awaitOrAbort(aktarKaldigiYerden(kitap->sayfalar[0], sutunlar, ilk.durum, m_user), "continue",
                                        120000);
        QVERIFY2(devam.tamam(), qPrintable(devam.hata));
        QCOMPARE(devam.islenen, 4);
        m_server.pointClientHere();

        const QList<Urunler> urunler = liste();
        QCOMPARE(urunler.size(), 4);
        const QList<std::pair<QString, double>> beklenen{{"111", 7}, {"222", 3}, {"333", 4}, {"444", 1}};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(urunler[i].u_barkod, beklenen[i].first);
            QCOMPARE(urunler[i].u_miktar, beklenen[i].second);
        }
        const QList<Hareketler> hareketler = hareketListesi();
        QCOMPARE(hareketler.size(), 4);
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(hareketler[i].h_urun, urunler[i].u_id);
            QCOMPARE(hareketler[i].h_miktar, beklenen[i].second - (i == 0 ? 5 : 0));
        }
    }

    // Against a server without the lookup by id an import of rows that match products
    // reads the product list once, and once more where a row names a product an earlier
    // row of the same import wrote: that row sees the earlier row's quantity.
    void plainServerImportReadsTheListOnce()
    {
        RefServer plain;
        plain.setPlainApi(true);
        QString error;
        QVERIFY2(plain.start(&error), qPrintable(error));
        QVERIFY(plain.registerUser(QStringLiteral("duz"), QStringLiteral("Gizli-123"), QStringLiteral("duz@example.com"),
                                   QStringLiteral("Ayşe Yılmaz")));
        auto login = awaitOrAbort(vura::api::girisYap(QStringLiteral("duz"), QStringLiteral("Gizli-123")), "login");
        QVERIFY(login.ok() && login->has_value());
        m_user = (**login)["girisKontrol"].get<qint64>();
        QJsonArray satirlar{kBaslikSatiri};
        for (int i = 0; i < 20; ++i)
            satirlar.append(QJsonArray{QStringLiteral("86900000%1").arg(1000 + i), QStringLiteral("K"),
                                       QStringLiteral("Düz %1").arg(i), 2, 10, 18, QStringLiteral("TRY")});
        QVERIFY(aktarDosya(yaz(QStringLiteral("duz_ilk"), satirlar)).tamam());
        const QList<Urunler> mevcut = liste();
        QCOMPARE(mevcut.size(), 20);
        // The first product once more at the end.
        satirlar.append(QJsonArray{QStringLiteral("869000001000"), QStringLiteral("K"), QStringLiteral("Düz 0"), 3, 10, 18,
                                   QStringLiteral("TRY")});
        const qint64 once = vura::api::paylasilanListeOkumalari();
        QElapsedTimer sure;
        sure.start();
        const auto sonuc = aktarDosya(yaz(QStringLiteral("duz_ikinci"), satirlar), mevcut);
        QVERIFY(sonuc.tamam());
        // One read, and one more after its own write of the repeated product; a machine slow
        // enough to outlast the hold reads again once per hold, never once per product.
        const qint64 okumalar = vura::api::paylasilanListeOkumalari() - once;
        QVERIFY2(okumalar >= 2 && okumalar <= 2 + sure.elapsed() / vura::api::OrtakListe::kTopluIslem,
                 qPrintable(QString::number(okumalar)));
        const QList<Urunler> sonra = liste();
        QCOMPARE(sonra.size(), 20);
        for (const Urunler& u : sonra) QCOMPARE(u.u_miktar, u.u_adi == QStringLiteral("Düz 0") ? 7.0 : 4.0);
        plain.stop();
        m_server.pointClientHere();
    }

private:
    QString yaz(const QString& ad, const QJsonArray& rows, const QJsonArray& ondalik = {})
    {
        return xlsx_peer::write(m_dir, ad, {xlsx_peer::sheet(QStringLiteral("Sheet1"), rows, ondalik)});
    }

    AktarimSonucu aktarDosya(const QString& yol, const QList<Urunler>& mevcut = {})
    {
        const auto kitap = yukle(yol);
        if (!kitap.ok()) qFatal("load failed: %s", qPrintable(kitap.error()));
        const auto sutunlar = kontrolEt(kitap->sayfalar[0]);
        if (!std::holds_alternative<Sutunlar>(sutunlar)) qFatal("check failed");
        return awaitOrAbort(aktar(kitap->sayfalar[0], std::get<Sutunlar>(sutunlar), mevcut, m_user), "import", 120000);
    }

    QList<Urunler> liste()
    {
        auto r = awaitOrAbort(vura::api::urunGetir(m_user), "list");
        if (!r.ok()) qFatal("list failed");
        return *r;
    }

    QList<Hareketler> hareketListesi()
    {
        const QDate bugun = QDate::currentDate();
        auto r = awaitOrAbort(vura::api::ikiTarihArasiHareketler(m_user, bugun.addDays(-1).toString(Qt::ISODate),
                                                                 bugun.addDays(1).toString(Qt::ISODate)),
                              "movements");
        if (!r.ok()) qFatal("movements failed");
        return *r;
    }

    QTemporaryDir m_dir;
    RefServer m_server;
    qint64 m_user = 0;
};

QTEST_GUILESS_MAIN(ExcelAktarimTest)
#include "test_excel_aktarim.moc"
