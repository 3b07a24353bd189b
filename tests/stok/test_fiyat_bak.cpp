// The price check: the lookup rule and the screen against the reference server, with
// pictures stored in the private documents folder.
#include "stok_fixture.h"

#include "katalog.h"
#include "log.h"
#include "platform/documents.h"
#include "urun/fiyat_bak_kurallari.h"
#include "urun/urun_fiyati.h"
#include "widgets/navigator.h"
#include "widgets/snackbar.h"

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <memory>

using namespace fiyat_bak;

class TestFiyatBak : public QObject {
    Q_OBJECT
    StokSunucu m_peer;
    std::unique_ptr<Navigator> m_nav;
    QStringList m_log;
    bool m_scanStock = false;
    bool m_teraziStock = false;

    FiyatBak* open(const QString& kod, const QString& barkod)
    {
        m_nav = std::make_unique<Navigator>();
        m_nav->resize(1400, 900);
        m_nav->push(new QWidget);
        auto* screen = new FiyatBak(kod, barkod, m_peer.userId);
        QSignalSpy loaded(screen, &FiyatBak::yuklendi);
        m_nav->push(screen);
        m_nav->show();
        // Without a code the screen is done at once, before the spy could see it.
        if (screen->yukleniyor() && !loaded.wait(30000)) qFatal("price check did not load");
        return screen;
    }

    QStringList fields(FiyatBak* s)
    {
        QStringList out;
        for (const char* n : {"barkodField", "urunKoduField", "urunAdiField", "miktarField", "fiyatField",
                              "kampanyaliFiyatField"})
            out << s->findChild<QLineEdit*>(QLatin1String(n))->text();
        out << s->findChild<QPlainTextEdit*>(QStringLiteral("aciklamaField"))->toPlainText();
        return out;
    }

    // A picture file stored as the editor stores it: the product name, no extension.
    QString storePicture(const QString& name)
    {
        QImage img(64, 48, QImage::Format_RGB32);
        img.fill(QColor(200, 30, 30));
        const QString path = documents::folder() + QLatin1Char('/') + name;
        if (!img.save(path, "PNG")) qFatal("could not write the picture");
        return path;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_peer.start(&error), qPrintable(error));
        vura::log::setSink([this](const QString& l) { m_log << l; });
    }

    void cleanup() { m_nav.reset(); }

    // Code and barcode both given: the code wins. The seven fields show the product.
    void productCodeWinsOverBarcode()
    {
        m_peer.urunEkle(QStringLiteral("Barkodlu Ürün"), QStringLiteral("5550001"), 3, 9);
        m_peer.urunEkle(QStringLiteral("Kodlu Ürün"), QStringLiteral("5550002"), 5, 12.5, 20, QStringLiteral("KOD 7&8"));
        const Sonuc r = awaitOrAbort(urunYukle(QStringLiteral("KOD 7&8"), QStringLiteral("5550001"), m_peer.userId), "lookup");
        QVERIFY(r.urun);
        QCOMPARE(r.urun->u_adi, QStringLiteral("Kodlu Ürün"));
        QVERIFY(r.mesaj.isEmpty());

        FiyatBak* s = open(QStringLiteral("KOD 7&8"), QStringLiteral("5550001"));
        QVERIFY(!s->yukleniyor());
        QCOMPARE(fields(s), (QStringList{QStringLiteral("5550002"), QStringLiteral("KOD 7&8"), QStringLiteral("Kodlu Ürün"),
                                         QStringLiteral("5.0"), QStringLiteral("12.5"), QStringLiteral("0.0"),
                                         QStringLiteral("açıklama")}));
        for (auto* f : s->findChildren<QLineEdit*>()) QVERIFY(f->isReadOnly());
    }

    // The code field takes a scanner's barcode: the code is looked up first, then the
    // barcode; a text that is both a code and another product's barcode finds the code's.
    void codeFieldTakesABarcode_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("found");
        QTest::newRow("a barcode") << QStringLiteral("5550101") << QStringLiteral("Okutulan Ürün");
        QTest::newRow("a code") << QStringLiteral("K-0101") << QStringLiteral("Okutulan Ürün");
        QTest::newRow("both: the code wins") << QStringLiteral("5550103") << QStringLiteral("Kodu Barkod Gibi");
        QTest::newRow("neither") << QStringLiteral("5559999") << QString();
    }

    void codeFieldTakesABarcode()
    {
        QFETCH(QString, typed);
        QFETCH(QString, found);
        if (!m_scanStock) {
            m_scanStock = true;
            m_peer.urunEkle(QStringLiteral("Okutulan Ürün"), QStringLiteral("5550101"), 3, 9, 0, QStringLiteral("K-0101"));
            m_peer.urunEkle(QStringLiteral("Barkodu Kod Gibi"), QStringLiteral("5550103"), 3, 9, 0, QStringLiteral("K-0103"));
            m_peer.urunEkle(QStringLiteral("Kodu Barkod Gibi"), QStringLiteral("5550104"), 3, 9, 0, QStringLiteral("5550103"));
        }
        const Sonuc r = awaitOrAbort(urunYukle(typed, QString(), m_peer.userId), "lookup");
        QCOMPARE(r.urun ? r.urun->u_adi : QString(), found);
        QVERIFY(r.mesaj.isEmpty());
        FiyatBak* s = open(typed, QString());
        QCOMPARE(fields(s).at(2), found);
    }

    // Unknown code or barcode: empty fields, the camera icon, no message.
    void unknownCodeShowsEmptyFields_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("barkod");
        QTest::newRow("code") << QStringLiteral("YOK-1") << QString();
        QTest::newRow("barcode") << QString() << QStringLiteral("0000000");
    }

    void unknownCodeShowsEmptyFields()
    {
        QFETCH(QString, kod);
        QFETCH(QString, barkod);
        FiyatBak* s = open(kod, barkod);
        QVERIFY(!s->urun());
        QCOMPARE(fields(s), QStringList(7));
        QVERIFY(s->resimDosyasi().isEmpty());
        QVERIFY(snackbar::visibleTexts(s).isEmpty());
    }

    void neitherGivenSaysSo()
    {
        m_log.clear();
        FiyatBak* s = open(QString(), QString());
        QCOMPARE(snackbar::visibleTexts(s), QStringList{kEksik});
        QVERIFY(m_log.contains(kEksikLog));
    }

    // A picture stored under the product's exact name (blanks and Turkish letters, no
    // extension) is shown; a product renamed after its picture was stored shows none.
    void pictureFoundUnderProductName()
    {
        const QString name = QStringLiteral("Kaşar Peyniri İnek 500 g");
        m_peer.urunEkle(name, QStringLiteral("5550003"), 2, 180);
        const QString path = storePicture(name);
        FiyatBak* s = open(QString(), QStringLiteral("5550003"));
        QCOMPARE(s->resimDosyasi(), path);
        QVERIFY(!s->findChild<QLabel*>(QStringLiteral("urunResmi"))->pixmap().isNull());

        m_peer.urunEkle(QStringLiteral("Kaşar Peyniri Yeni Ad"), QStringLiteral("5550004"), 2, 180);
        storePicture(QStringLiteral("Kaşar Peyniri Eski Ad"));
        s = open(QString(), QStringLiteral("5550004"));
        QVERIFY(s->resimDosyasi().isEmpty());
    }

    // The lookup rule over the till's copy: the code first, a code alone also as a
    // barcode, the first product by id.
    void lookupInTheCopy_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<QString>("barkod");
        QTest::addColumn<qint64>("bulunan");  // 0: none
        QTest::newRow("code") << "A" << "" << qint64(1);
        QTest::newRow("code that is another's barcode") << "111" << "" << qint64(2);
        QTest::newRow("code alone as a barcode") << "222" << "" << qint64(2);
        QTest::newRow("barcode, first by id") << "" << "111" << qint64(1);
        QTest::newRow("unknown code with a barcode") << "X" << "111" << qint64(0);
        QTest::newRow("neither") << "" << "" << qint64(0);
    }
    void lookupInTheCopy()
    {
        QFETCH(QString, kod);
        QFETCH(QString, barkod);
        QFETCH(qint64, bulunan);
        auto urun = [](qint64 id, const char* kodu, const char* barkodu) {
            Urunler u;
            u.u_id = id;
            u.u_kodu = QString::fromUtf8(kodu);
            u.u_barkod = QString::fromUtf8(barkodu);
            return u;
        };
        const QList<Urunler> liste{urun(1, "A", "111"), urun(2, "111", "222"), urun(3, "B", "111")};
        const auto u = listedeBul(liste, kod, barkod);
        QCOMPARE(u ? u->u_id : 0, bulunan);
    }

    // A scale's label at the price check: its product with the package's weight and price,
    // asked of the server and of the till's copy alike; a maker's code starting with 27
    // that is some product's barcode is that product, without a package.
    void scaleLabelShowsThePackage_data()
    {
        QTest::addColumn<bool>("kopya");
        QTest::newRow("server") << false;
        QTest::newRow("copy") << true;
    }

    void scaleLabelShowsThePackage()
    {
        QFETCH(bool, kopya);
        if (!m_teraziStock) {
            m_teraziStock = true;
            m_peer.urunEkle(QStringLiteral("Dil Peyniri"), QStringLiteral("5550301"), 6, 280, 1, QStringLiteral("00301"),
                            QStringLiteral("KG"));
            m_peer.urunEkle(QStringLiteral("Hazır Çorba"), QStringLiteral("2700301004506"), 6, 20, 1);
        }
        if (kopya) QVERIFY(awaitOrAbort(vura::katalog::yenileSonuclu(m_peer.userId), "yenile"));
        else vura::katalog::bellegiUnut();
        const Sonuc r = awaitOrAbort(urunYukle(QString(), QStringLiteral("2700301007507"), m_peer.userId), "lookup");
        QVERIFY(r.urun);
        QCOMPARE(r.urun->u_adi, QStringLiteral("Dil Peyniri"));
        FiyatBak* s = open(QString(), QStringLiteral("2700301007507"));
        QCOMPARE(fields(s).at(2), QStringLiteral("Dil Peyniri"));
        QCOMPARE(s->paketMetni(), QStringLiteral("Paket: 0,750 KG = 210,00 TRY"));
        s = open(QStringLiteral("2700301004506"), QString());
        QCOMPARE(fields(s).at(2), QStringLiteral("Hazır Çorba"));
        QVERIFY(s->paketMetni().isEmpty());
    }

    // With the server gone (a till restarted in an outage) the copy answers. Stops the
    // server: keep it last.
    void copyAnswersWithoutServer()
    {
        m_peer.urunEkle(QStringLiteral("Kopyadaki Ürün"), QStringLiteral("5550099"), 4, 21.5, 0, QStringLiteral("KOPYA-1"));
        QVERIFY(awaitOrAbort(vura::katalog::yenileSonuclu(m_peer.userId), "yenile"));
        m_peer.server.stop();
        vura::katalog::bellegiUnut();
        FiyatBak* s = open(QStringLiteral("KOPYA-1"), QString());
        QCOMPARE(fields(s).mid(0, 5), (QStringList{QStringLiteral("5550099"), QStringLiteral("KOPYA-1"),
                                                  QStringLiteral("Kopyadaki Ürün"), QStringLiteral("4.0"),
                                                  QStringLiteral("21.5")}));
        s = open(QStringLiteral("5550099"), QString());
        QCOMPARE(fields(s).value(2), QStringLiteral("Kopyadaki Ürün"));
        QString error;
        QVERIFY2(m_peer.restart(&error), qPrintable(error));
    }
};

QTEST_MAIN(TestFiyatBak)
#include "test_fiyat_bak.moc"
