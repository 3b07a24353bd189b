// The product list's rules: search, the seven sort orders, the totals, the card lines,
// and the editor's rules that need no server.
#include "urun_listesi_kurallari.h"
#include "yeni_urun_kurallari.h"

#include <QTest>

using namespace urun_listesi;

namespace {

// Sets only id, name, quantity, sale price, cost and currency; anything else keeps the Urunler
// default.
Urunler urun(qint64 id, const QString& adi, double miktar = 1, double satis = 1, double maliyet = 0,
             const QString& doviz = QStringLiteral("TRY"))
{
    Urunler u;
    u.u_id = id;
    u.u_adi = adi;
    u.u_miktar = miktar;
    u.u_satis = satis;
    u.u_maliyet = maliyet;
    u.u_doviz = doviz;
    return u;
}

// Turns positions into names; the positions index d.urunler, the products as dizinle holds them.
QStringList adlar(const AramaDizini& d, const std::vector<int>& sira)
{
    QStringList out;
    for (int i : sira) out << d.urunler[i].u_adi;
    return out;
}

// Sent by the server in an order that is neither by id nor by name.
const QList<Urunler> kKatalog{
    urun(7, QStringLiteral("Zeytin"), 3, 120, 80),
    urun(2, QStringLiteral("Çay"), 10, 45.5, 30),
    urun(5, QStringLiteral("Kalem"), 100, 8, 4.5),
    urun(9, QStringLiteral("IRMAK"), 0, 15, 10),
    urun(1, QStringLiteral("Şeker Kamışı"), -2, 60, 40),
    urun(4, QStringLiteral("ırmak Taşı"), 5, 2.5, 1),
    urun(3, QStringLiteral("İncir"), 1, 99, 50),
};

} // namespace

class TestUrunListesiKurallari : public QObject {
    Q_OBJECT
private slots:
    // Each Siralama carries a key and a caption, and the keys must come in menu order.
    void menu()
    {
        QStringList keys, captions;
        for (const Siralama& s : siralamalar()) {
            keys << s.anahtar;
            captions << s.baslik;
        }
        QCOMPARE(keys, (QStringList{"none", "balance_asc", "balance_desc", "quantity_asc", "quantity_desc",
                                     "name_asc", "name_desc"}));
        QCOMPARE(captions.first(), QStringLiteral("SIRALAMA YOK"));
        QCOMPARE(captions.last(), QStringLiteral("İSİME GÖRE (Z-A)"));
    }

    void search_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("found");  // in id order
        // The id order of kKatalog is 1 Şeker Kamışı, 2 Çay, 3 İncir, 4 ırmak Taşı, 5 Kalem, 7
        // Zeytin, 9 IRMAK.
        QTest::newRow("empty keeps all") << QString()
                                         << QStringList{"Şeker Kamışı", "Çay", "İncir", "ırmak Taşı", "Kalem", "Zeytin", "IRMAK"};
        QTest::newRow("ka") << "ka" << QStringList{"Şeker Kamışı", "Kalem"};
        // Capitals match because search() below lower-cases the typed text with kucukHarf before
        // searching.
        QTest::newRow("KA typed in capitals") << "KA" << QStringList{"Şeker Kamışı", "Kalem"};
        QTest::newRow("ırmak not IRMAK") << "ırmak" << QStringList{"ırmak Taşı"};
        QTest::newRow("irmak finds IRMAK") << "irmak" << QStringList{"IRMAK"};
        QTest::newRow("no match") << "kahve" << QStringList{};
        QTest::newRow("turkish letters") << "çay" << QStringList{"Çay"};
    }
    void search()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, found);
        const AramaDizini d = dizinle(kKatalog);
        // gorunenler gets text that is already lower-cased; with kSiralamaYok the results stay in
        // id order, as the expected rows show.
        QCOMPARE(adlar(d, gorunenler(d, kucukHarf(typed), kSiralamaYok)), found);
    }

    void sort_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("none by id") << "none"
                                    << QStringList{"Şeker Kamışı", "Çay", "İncir", "ırmak Taşı", "Kalem", "Zeytin", "IRMAK"};
        // A key that is not in the menu falls back to id order.
        QTest::newRow("unknown by id") << "bogus"
                                       << QStringList{"Şeker Kamışı", "Çay", "İncir", "ırmak Taşı", "Kalem", "Zeytin", "IRMAK"};
        // Price means u_satis: 2.5, 8, 15, 45.5, 60, 99, 120.
        QTest::newRow("price up") << "balance_asc"
                                  << QStringList{"ırmak Taşı", "Kalem", "IRMAK", "Çay", "Şeker Kamışı", "İncir", "Zeytin"};
        QTest::newRow("price down") << "balance_desc"
                                    << QStringList{"Zeytin", "İncir", "Şeker Kamışı", "Çay", "IRMAK", "Kalem", "ırmak Taşı"};
        // Sorted by u_miktar: -2, 0, 1, 3, 5, 10, 100.
        QTest::newRow("quantity up") << "quantity_asc"
                                     << QStringList{"Şeker Kamışı", "IRMAK", "İncir", "Zeytin", "ırmak Taşı", "Çay", "Kalem"};
        QTest::newRow("quantity down") << "quantity_desc"
                                       << QStringList{"Kalem", "Çay", "ırmak Taşı", "Zeytin", "İncir", "IRMAK", "Şeker Kamışı"};
        // Code unit order of the lower case: Zeytin before Çay, İ (i + dot) among the i's.
        QTest::newRow("name a-z") << "name_asc"
                                  << QStringList{"IRMAK", "İncir", "Kalem", "Zeytin", "Çay", "ırmak Taşı", "Şeker Kamışı"};
        // This is the exact reverse of a-z. Ç is U+00E7, ı is U+0131 and Ş is U+015F, all above z,
        // and İ lowers to i plus U+0307, which sorts after the r of irmak.
        QTest::newRow("name z-a") << "name_desc"
                                  << QStringList{"Şeker Kamışı", "ırmak Taşı", "Çay", "Zeytin", "Kalem", "İncir", "IRMAK"};
    }
    void sort()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, order);
        const AramaDizini d = dizinle(kKatalog);
        QCOMPARE(adlar(d, gorunenler(d, QString(), key)), order);
    }

    void searchThenSort()
    {
        const AramaDizini d = dizinle(kKatalog);
        // The search keeps the five names with an a, dropping İncir and Zeytin, and the survivors
        // come in name order.
        QCOMPARE(adlar(d, gorunenler(d, QStringLiteral("a"), QStringLiteral("name_asc"))),
                 (QStringList{"IRMAK", "Kalem", "Çay", "ırmak Taşı", "Şeker Kamışı"}));
    }

    void totals()
    {
        const QList<Urunler> list{
            urun(1, "A", 3, 120, 80),                       // 240 / 360
            urun(2, "B", 0, 50, 40),                        // nothing
            urun(3, "C", -2, 60, 40),                       // -80 / -120
            urun(4, "D", 2, 5, 2.5, QStringLiteral("USD")), // dollars added as they are: 5 / 10
        };
        // Sums quantity × cost and quantity × sale: 240 + 0 - 80 + 5 = 165 and 360 + 0 - 120 + 10
        // = 250, so the profit is 85.
        const Toplamlar t = toplamlar(list);
        QCOMPARE(t.maliyet, 165.0);
        QCOMPARE(t.satis, 250.0);
        QCOMPARE(t.kar(), 85.0);
        // An empty list gives zero.
        QCOMPARE(toplamlar({}).kar(), 0.0);
    }

    void cardLines()
    {
        Urunler u = urun(1, "Kalem", 5, 1234.5);
        u.u_doviz = QStringLiteral("EUR");
        // The quantity keeps a point and at least one decimal; the price gets Turkish grouping and
        // two decimals.
        QCOMPARE(adetSatiri(u), QStringLiteral("Adet : 5.0"));
        QCOMPARE(fiyatSatiri(u), QStringLiteral("Fiyat : 1.234,50"));
        QCOMPARE(dovizSatiri(u), QStringLiteral("Para Birimi : EUR"));
        u.u_miktar = 2.25;
        QCOMPARE(adetSatiri(u), QStringLiteral("Adet : 2.25"));
    }

    // ---- the editor's rules ----

    void fieldRules()
    {
        yeni_urun::Form f;
        // Takes the form by reference: besides returning errors keyed by field name, it fills cost
        // and campaign price with "0".
        auto errors = yeni_urun::kurallariUygula(f);
        QCOMPARE(errors.value("adi"), QStringLiteral("Lütfen Ürün Adınızı Giriniz"));
        QCOMPARE(errors.value("miktar"), QStringLiteral("Lütfen Ürün Miktarını Giriniz"));
        QCOMPARE(errors.value("fiyat"), QStringLiteral("Lütfen Ürün Fiyatını Giriniz"));
        QCOMPARE(f.maliyet, QStringLiteral("0"));
        QCOMPARE(f.kampanya, QStringLiteral("0"));

        yeni_urun::Form g;
        g.adi = QStringLiteral(" ");  // a blank is a character
        g.miktar = QStringLiteral("3");
        g.fiyat = QStringLiteral("40");
        QVERIFY(yeni_urun::kurallariUygula(g).isEmpty());
        // The unit is filled in with "Adet" when left unset.
        QCOMPARE(g.birim, QStringLiteral("Adet"));
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("number");
        // Only a point is taken as the decimal sign; blanks around the number and an exponent
        // pass.
        QTest::newRow("point") << "12.5" << true;
        QTest::newRow("blanks") << " 12.5 " << true;
        QTest::newRow("exponent") << "1e3" << true;
        QTest::newRow("comma") << "12,5" << false;
        QTest::newRow("letters") << "12a" << false;
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, number);
        yeni_urun::Form f;
        // The other three fields hold "1", so any error can only come from fiyat.
        f.miktar = f.maliyet = f.kampanya = QStringLiteral("1");
        f.fiyat = text;
        QCOMPARE(yeni_urun::sayiOlmayanlar(f).isEmpty(), number);
        // A rejected value is reported by its field name.
        if (!number) QCOMPARE(yeni_urun::sayiOlmayanlar(f), QStringList{"fiyat"});
    }

    void vatInAmount()
    {
        // 3 × 40 = 120 including 20 percent VAT; 120 - 120 × 100 / 120 = 20.
        QCOMPARE(yeni_urun::kdvTutari(3, 40, 20), 20.0);
        QVERIFY(qAbs(yeni_urun::kdvTutari(2.5, 12.5, 10) - (31.25 - 31.25 * 100 / 110)) < 1e-12);
        // A rate given as a fraction becomes a whole percent.
        QCOMPARE(yeni_urun::kdvYuzdesi(0.2), 20);
        QCOMPARE(yeni_urun::kdvYuzdesi(0.01), 1);
        // Rates compare with a small tolerance: 0.1 and 0.1000001 match, 0.2 and 0.18 do not.
        QVERIFY(!yeni_urun::kdvSecili(0.2, 0.18));
        QVERIFY(yeni_urun::kdvSecili(0.1, 0.1000001));
    }

    void barcode()
    {
        QCOMPARE(yeni_urun::createBarkod([] { return 0; }), QStringLiteral("00000000"));
        int n = 0;
        // The generator is called once per digit, eight times in order: the counter gives 0 to 7,
        // hence "01234567".
        QCOMPARE(yeni_urun::createBarkod([&] { return n++; }), QStringLiteral("01234567"));
        for (int i = 0; i < 200; ++i) {
            // Without a generator the eight digits are random, so only the length and the digits
            // are checked.
            const QString b = yeni_urun::createBarkod();
            QCOMPARE(b.size(), 8);
            for (QChar c : b) QVERIFY(c.isDigit());
        }
    }

    void formOfStoredProduct()
    {
        Urunler u = urun(4, "Çay", 5, 12.5, 0);
        u.u_kampanyali_fiyat = 0;
        u.u_kdv = 18;
        const yeni_urun::Form f = yeni_urun::formFromUrun(u);
        // 5 comes back as "5.0" and 12.5 as "12.5"; with u_birim left unset, the form shows "Birim
        // Seç".
        QCOMPARE(f.miktar, QStringLiteral("5.0"));
        QCOMPARE(f.fiyat, QStringLiteral("12.5"));
        QCOMPARE(f.birim, QStringLiteral("Birim Seç"));
        QCOMPARE(f.kdv, 18);
        const auto g = yeni_urun::guncelleme(f, 4, 9);
        // The product id comes from the second argument and the VAT from the form.
        QCOMPARE(g.urunId, 4);
        QCOMPARE(g.kdv, 18);
    }
};

QTEST_GUILESS_MAIN(TestUrunListesiKurallari)
#include "test_urun_listesi_kurallari.moc"
