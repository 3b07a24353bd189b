// Scale barcodes: the code read as one table over a small catalogue (exact barcode first,
// then prefix + product part + value + check digit), the settings kept, and weighed
// packages in the cart (a line each, + and − refused, weight edited, printed amount kept,
// stock checked per product, kilograms shown in the Turkish form).
#include "platform/preferences.h"
#include "satis/fis_kurallari.h"
#include "satis/satis_islemi.h"
#include "satis/satis_sepeti.h"
#include "satis/terazi_barkodu.h"
#include "satis/urun_katalogu.h"

#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds one catalogue product. Sale and list price are the same, and the campaign price is 90 %
// of it: 200 gives 180, and 150 gives 135. The stock is 2 and the tax field is 1.
Urunler urun(qint64 id, const QString& ad, const QString& kodu, const QString& birim, double satis,
             const QString& doviz = QStringLiteral("TRY"), const QString& barkod = QString())
{
    Urunler u;
    u.u_id = id;
    u.u_adi = ad;
    u.u_kodu = kodu;
    u.u_birim = birim;
    u.u_satis = u.u_normal_fiyat = satis;
    u.u_kampanyali_fiyat = satis * 0.9;
    u.u_doviz = doviz;
    // With no barcode given, the id is padded to five digits after 86900000, so id 5 gets
    // 8690000000005. Only the çay passes its own barcode.
    u.u_barkod = barkod.isEmpty() ? QStringLiteral("86900000%1").arg(id, 5, 10, QLatin1Char('0')) : barkod;
    // Every product has 2 in stock. The stock check test relies on this: 2 kg of peynir, 2 simit.
    u.u_miktar = 2;
    u.u_kdv = 1;
    return u;
}

// Beyaz peynir is coded "00123", zeytin "456" (the scale prints it as 00456); a maker's
// code that starts with 27 belongs to the çay, and its "product part" 12345 is the fındık's code.
QList<Urunler> katalog()
{
    // The list order is the index that listedeBul reports as sira. The tests use it directly: [0]
    // peynir, [1] zeytin, [4] simit.
    return {
        urun(1, QStringLiteral("Beyaz Peynir"), QStringLiteral("00123"), QStringLiteral("KG"), 200),
        urun(2, QStringLiteral("Siyah Zeytin"), QStringLiteral("456"), QStringLiteral("kg"), 150),
        urun(3, QStringLiteral("Çay 500 g"), QStringLiteral("C1"), QStringLiteral("ADET"), 80, QStringLiteral("TRY"),
             QStringLiteral("2712345000017")),
        urun(4, QStringLiteral("Fındık"), QStringLiteral("12345"), QStringLiteral("KG"), 400),
        urun(5, QStringLiteral("Simit"), QStringLiteral("777"), QStringLiteral("ADET"), 10),
        urun(6, QStringLiteral("Parmesan"), QStringLiteral("888"), QStringLiteral("KG"), 30, QStringLiteral("EUR")),
    };
}

// Only 29 is a price prefix here. The prefixes that are read, and the other settings, stay at the
// Ayarlar defaults unless the product part length is passed.
terazi::Ayarlar ayar(int urunHane = 5)
{
    terazi::Ayarlar a;
    a.urunHane = urunHane;
    a.fiyatOnekleri = {QStringLiteral("29")};
    return a;
}

} // namespace

class TeraziTest : public QObject {
    Q_OBJECT
private slots:
    void okuma_data();
    void okuma();
    void katalogIleListeAyniBulur();
    void onekMetni_data();
    void onekMetni();
    void gtin_data();
    void gtin();
    void ayarlarSaklanir();
    void kgMetni_data();
    void kgMetni();
    void ikiPaketIkiSatir();
    void artiEksiTartiliSatirdaCalismaz();
    void adetDiyaloguAgirligiDuzeltir();
    void basiliTutarKalir();
    void stokKontroluUrunBasinaToplar();
};

void TeraziTest::okuma_data()
{
    QTest::addColumn<QString>("kod");
    QTest::addColumn<int>("urunHane");
    QTest::addColumn<QString>("doviz");     // the cart's currency
    // For urunId 0 only the lookup is checked, and the cart part of the row is never used.
    QTest::addColumn<qint64>("urunId");     // 0: "Ürün Bulunamadı!"
    QTest::addColumn<bool>("terazi");       // found through the scale code
    QTest::addColumn<double>("kg");         // -1: refused
    QTest::addColumn<double>("tutar");      // -1: price x weight
    QTest::addColumn<QString>("hata");

    const QString tl = QStringLiteral("TRY");
    // 27 | 00123 | 00750 | 1 gives product 00123 and 750 g, so 0,750 kg of peynir.
    QTest::newRow("27 weight, code with its zeros") << "2700123007501" << 5 << tl << qint64(1) << true << 0.75 << -1.0 << "";
    // 28 | 00456 | 01250 | 7: the scale's 00456 still finds the product coded 456, and 1250 g is
    // 1,25 kg.
    QTest::newRow("28 weight, code without zeros") << "2800456012507" << 5 << tl << qint64(2) << true << 1.25 << -1.0 << "";
    QTest::newRow("blanks around") << " 2700123015001 " << 5 << tl << qint64(1) << true << 1.5 << -1.0 << "";
    // 29 | 00123 | 04500 | 2 is a label price of 45,00 TL. At 200 TL/kg that is 45 / 200 = 0,225
    // kg.
    QTest::newRow("29 price, exact") << "2900123045002" << 5 << tl << qint64(1) << true << 0.225 << 45.0 << "";
    // 10,00 TL at 150 TL/kg is 0,0666… kg, kept as 0,067. The amount stays the printed 10,00.
    QTest::newRow("29 price, weight rounded to grams") << "2900456010005" << 5 << tl << qint64(2) << true << 0.067 << 10.0 << "";
    // With a 4-digit product part the split is 27 | 0456 | 000500 | 7, which gives product 0456
    // and 0,5 kg.
    QTest::newRow("4-digit product part") << "2704560005007" << 4 << tl << qint64(2) << true << 0.5 << -1.0 << "";
    // The exact barcode is tried before the scale split, so this finds the çay. Read as a scale
    // code, 27 | 12345 would have found the fındık.
    QTest::newRow("maker's code starting 27 wins") << "2712345000017" << 5 << tl << qint64(3) << false << 1.0 << -1.0 << "";
    QTest::newRow("wrong check digit") << "2700123007502" << 5 << tl << qint64(0) << false << 0.0 << 0.0 << "";
    QTest::newRow("prefix not the scale's") << "2600123007504" << 5 << tl << qint64(0) << false << 0.0 << 0.0 << "";
    QTest::newRow("no product with that code") << "2700999005007" << 5 << tl << qint64(0) << false << 0.0 << 0.0 << "";
    QTest::newRow("EAN-8 is no scale code") << "27001233" << 5 << tl << qint64(0) << false << 0.0 << 0.0 << "";
    // The unit decides whether a product may take a weight. KG and kg are both accepted, and ADET
    // is refused with the product's name appended to the message.
    QTest::newRow("a piece product refuses a weight") << "2700777005007" << 5 << tl << qint64(5) << true << -1.0 << -1.0
                                                      << terazi::kTartiliDegil + "Simit";
    QTest::newRow("zero grams") << "2700123000007" << 5 << tl << qint64(1) << true << -1.0 << -1.0 << terazi::kMiktarYok;
    // A price code is refused when either the product or the cart is not in TL. A weight code for
    // the same EUR product is accepted below.
    QTest::newRow("price code for a EUR product") << "2900888010000" << 5 << tl << qint64(6) << true << -1.0 << -1.0
                                                  << terazi::kFiyatTlOlmali;
    QTest::newRow("price code while the cart is in USD") << "2900123045002" << 5 << "USD" << qint64(1) << true << -1.0
                                                         << -1.0 << terazi::kFiyatTlOlmali;
    QTest::newRow("weight of a EUR product") << "2700888005002" << 5 << tl << qint64(6) << true << 0.5 << -1.0 << "";
}

void TeraziTest::okuma()
{
    QFETCH(QString, kod);
    QFETCH(int, urunHane);
    QFETCH(QString, doviz);
    QFETCH(qint64, urunId);
    QFETCH(bool, terazi);
    QFETCH(double, kg);
    QFETCH(double, tutar);
    QFETCH(QString, hata);

    const QList<Urunler> urunler = katalog();
    // listedeBul gives an optional hit: sira indexes the list it was given, and terazi holds the
    // decoded scale part only when the scale split matched.
    const auto b = terazi::listedeBul(urunler, kod, ayar(urunHane));
    if (urunId == 0) {
        QVERIFY(!b);
        return;
    }
    QVERIFY(b);
    const Urunler& u = urunler.at(b->sira);
    QCOMPARE(u.u_id, urunId);
    QCOMPARE(b->terazi.has_value(), terazi);

    // Into a cart: the line that lands, or the refusal said.
    SatisSepeti sepet;
    // The three rates are set even for TL rows, because a EUR product is converted into the cart
    // currency.
    sepet.setKurlar({32.0, 35.0, 41.0});
    if (doviz != QLatin1String("TRY")) sepet.dovizSec(doviz);
    const SepetMesaji m = sepet.okutulanEkle(u, b->terazi);
    // A negative kg marks a refusal. The cart must answer with a red message of exactly that text
    // and stay empty.
    if (kg < 0) {
        QCOMPARE(m.tur, SepetMesaji::Tur::Kirmizi);
        QCOMPARE(m.metin, hata);
        QVERIFY(sepet.bos());
        return;
    }
    // Yok means the line was added without any message.
    QCOMPARE(m.tur, SepetMesaji::Tur::Yok);
    QCOMPARE(sepet.satirlar().size(), 1);
    const SatisTablosu& s = sepet.satirlar().first();
    QCOMPARE(s.satisMiktar, kg);
    QCOMPARE(s.tartili, terazi);
    // The expected unit price is the product price converted into the cart's currency. For the EUR
    // row this is not u_satis itself.
    const double fiyat = *satis::kurluFiyat(u.u_satis, u.u_doviz, sepet.secilenDoviz(), sepet.kurlar());
    QCOMPARE(s.satisFiyat, fiyat);
    // For price codes the line keeps the label amount (45,00, 10,00) rather than price x rounded
    // weight.
    QCOMPARE(s.satisTutar, tutar < 0 ? fiyat * kg : tutar);
}

void TeraziTest::katalogIleListeAyniBulur()
{
    // The quick sale's indexed catalogue and the pickers' plain list give the same answers.
    UrunKatalogu k;
    k.setUrunler(katalog());
    for (const QString& kod : {QStringLiteral("2700123007501"), QStringLiteral("2800456012507"),
                               QStringLiteral("2712345000017"), QStringLiteral("2700123007502"),
                               QStringLiteral("869000000005"), QStringLiteral("yok")}) {
        const auto a = k.okut(kod, ayar());
        // katalog() is built again on each pass. Its fixed order keeps sira comparable with the
        // indexed catalogue's answer.
        const auto b = terazi::listedeBul(katalog(), kod, ayar());
        QCOMPARE(a.has_value(), b.has_value());
        if (a) {
            QCOMPARE(a->sira, b->sira);
            // Both the product index and the decoded scale part must agree, not only whether
            // something was found.
            QCOMPARE(a->terazi, b->terazi);
        }
    }
}

void TeraziTest::onekMetni_data()
{
    QTest::addColumn<QString>("metin");
    QTest::addColumn<QString>("okunan");  // empty: refused
    QTest::newRow("default") << "27, 28, 29" << "27, 28, 29";
    // Commas, semicolons and spaces all separate. A repeated 27 is dropped, first appearances keep
    // their order, and a single digit is accepted.
    QTest::newRow("tight and repeated") << "27,28;27  2" << "27, 28, 2";
    // One bad entry refuses the whole list, shown here as an empty expected text.
    QTest::newRow("letters") << "27, 2a" << "";
    QTest::newRow("too long") << "2712" << "";
    QTest::newRow("empty") << " , " << "";
}

void TeraziTest::onekMetni()
{
    QFETCH(QString, metin);
    QFETCH(QString, okunan);
    const auto l = terazi::onekleriOku(metin);
    // A refused list is compared as an empty string. An accepted one is written back joined with
    // ", ".
    QCOMPARE(l ? terazi::onekMetni(*l) : QString(), okunan);
}

void TeraziTest::gtin_data()
{
    QTest::addColumn<QString>("kod");
    QTest::addColumn<bool>("gecerli");
    // Only 13- and 8-digit all-digit codes with a matching check digit pass.
    QTest::newRow("ean13") << "8690526000015" << true;
    QTest::newRow("ean13 good") << "2000000123455" << true;
    QTest::newRow("ean13 bad") << "2000000123456" << false;
    QTest::newRow("ean8 good") << "27001233" << true;
    QTest::newRow("ean8 bad") << "27001234" << false;
    // Eight digits whose last digit is not their check digit.
    QTest::newRow("editor's eight digits") << "12345678" << false;
    QTest::newRow("letters") << "2000000A23455" << false;
    QTest::newRow("length 11") << "20000001234" << false;
}

void TeraziTest::gtin()
{
    QFETCH(QString, kod);
    QFETCH(bool, gecerli);
    QCOMPARE(terazi::gecerliGtin(kod), gecerli);
}

void TeraziTest::ayarlarSaklanir()
{
    QTemporaryDir dir;
    // The preferences file is pointed into the temporary directory. reload() makes Preferences
    // read it, so the test starts from an empty file.
    qputenv("VURA_PREFERENCES_FILE", dir.filePath(QStringLiteral("prefs.ini")).toUtf8());
    Preferences::instance().reload();
    // Nothing stored yet reads back as a default-built Ayarlar. By default prefix 27 carries
    // grams.
    QCOMPARE(terazi::Ayarlar::oku(), terazi::Ayarlar{});
    QCOMPARE(terazi::Ayarlar::oku().deger(QStringLiteral("27")), terazi::Deger::Gram);

    terazi::Ayarlar a;
    a.onekler = {QStringLiteral("2"), QStringLiteral("21")};
    a.urunHane = 6;
    a.fiyatOnekleri = {QStringLiteral("21")};
    // The written settings are read back after a reload and must equal what was set, field by
    // field.
    a.yaz();
    Preferences::instance().reload();
    QCOMPARE(terazi::Ayarlar::oku(), a);

    // Something unreadable keeps the default of that setting only.
    Preferences::instance().setInt(terazi::kUrunHaneAnahtari, 11);
    Preferences::instance().setString(terazi::kOnekAnahtari, QStringLiteral("x"));
    const terazi::Ayarlar b = terazi::Ayarlar::oku();
    QCOMPARE(b.urunHane, 5);
    QCOMPARE(b.onekler, terazi::Ayarlar{}.onekler);
    // The price prefixes were stored readably by yaz() above, so they survive while the two bad
    // settings fall back.
    QCOMPARE(b.fiyatOnekleri, a.fiyatOnekleri);
}

void TeraziTest::kgMetni_data()
{
    QTest::addColumn<double>("kg");
    QTest::addColumn<QString>("metin");
    QTest::newRow("750 g") << 0.75 << "0,750 KG";
    QTest::newRow("whole") << 2.0 << "2,000 KG";
    // Kilograms are shown with three decimals, a comma as the decimal sign and a dot for
    // thousands. Rounding to grams can carry into the whole part, so 1,9996 becomes 2,000.
    QTest::newRow("grams rounded") << 0.0666666 << "0,067 KG";
    QTest::newRow("carry") << 1.9996 << "2,000 KG";
    QTest::newRow("grouped") << 1234.5 << "1.234,500 KG";
    QTest::newRow("below zero") << -0.25 << "-0,250 KG";
}

void TeraziTest::kgMetni()
{
    QFETCH(double, kg);
    QFETCH(QString, metin);
    QCOMPARE(terazi::kgMetni(kg), metin);
}

namespace {
SatisSepeti ikiPaketliSepet()
{
    const QList<Urunler> u = katalog();
    SatisSepeti s;
    // Two peynir packages and two simit scans. The packages stay separate lines while the second
    // simit joins the first, which leaves three lines: 0,750 peynir, 2 simit, 1,500 peynir.
    s.okutulanEkle(u[0], terazi::coz(QStringLiteral("2700123007501"), ayar()));   // 0,750 peynir
    s.okutulanEkle(u[4], std::nullopt);                                            // 1 simit
    s.okutulanEkle(u[0], terazi::coz(QStringLiteral("2700123015001"), ayar()));   // 1,500 peynir
    s.okutulanEkle(u[4], std::nullopt);                                            // 2 simit
    return s;
}
} // namespace

void TeraziTest::ikiPaketIkiSatir()
{
    const SatisSepeti s = ikiPaketliSepet();
    QCOMPARE(s.satirlar().size(), 3);
    QCOMPARE(s.satirlar()[0].satisMiktar, 0.75);
    QCOMPARE(s.satirlar()[1].satisMiktar, 2.0);
    QCOMPARE(s.satirlar()[2].satisMiktar, 1.5);
    EmployeeDataSource src(s.satirlar());
    const int miktar = src.cellIndex(QStringLiteral("miktar"));
    // Weighed lines show their quantity as kilograms in the table. The 1,500 kg line costs 1,5 x
    // 200 = 300,00.
    QCOMPARE(src.text(0, miktar), QStringLiteral("0,750 KG"));
    QCOMPARE(src.text(2, miktar), QStringLiteral("1,500 KG"));
    QCOMPARE(src.text(2, src.cellIndex(QStringLiteral("tutar"))), QStringLiteral("300,00"));

    // The slip says the weight as well.
    satis::FisGirdisi g;
    g.satirlar = s.satirlar();
    g.doviz = s.secilenDoviz();
    QStringList metin;
    for (const auto& l : satis::fisSatirlari(g)) metin << l.left;
    // A slip line holds the weight and unit price together. The whole slip is printed if it is
    // missing.
    QVERIFY2(metin.contains(QStringLiteral("  0,750 KG x 200,00")), qPrintable(metin.join('\n')));
}

void TeraziTest::artiEksiTartiliSatirdaCalismaz()
{
    SatisSepeti s = ikiPaketliSepet();
    for (auto islem : {&SatisSepeti::miktarArttir, &SatisSepeti::miktarAzalt}) {
        const SepetMesaji m = (s.*islem)(0);
        QCOMPARE(m.tur, SepetMesaji::Tur::Kirmizi);
        QVERIFY(!m.metin.isEmpty());
        QCOMPARE(s.satirlar()[0].satisMiktar, 0.75);
        QCOMPARE(s.satirlar()[0].satisTutar, 150.0);
    }
    // The simit line is not weighed, so plus still works and takes it from 2 to 3.
    QCOMPARE(s.miktarArttir(1).tur, SepetMesaji::Tur::Yok);  // the simit line still counts pieces
    QCOMPARE(s.satirlar()[1].satisMiktar, 3.0);
}

void TeraziTest::adetDiyaloguAgirligiDuzeltir()
{
    SatisSepeti s = ikiPaketliSepet();
    // Success is a falsy result. The typed weight is rounded to grams, so 0.8254 becomes 0,825,
    // and the amount is 200 x 0,825 = 165. The line stays weighed.
    QVERIFY(!s.miktarAyarla(0, QStringLiteral("0.8254")));
    QCOMPARE(s.satirlar()[0].satisMiktar, 0.825);
    QCOMPARE(s.satirlar()[0].satisTutar, 200 * 0.825);
    QVERIFY(s.satirlar()[0].tartili);
}

void TeraziTest::basiliTutarKalir()
{
    // 10,00 TL of zeytin at 150 TL/kg is 0,067 kg: the line costs what the label says,
    // not 150 x 0,067 = 10,05, in the movement too.
    SatisSepeti s;
    // The USD amount below is the TL amount divided by 32, the first rate.
    s.setKurlar({32.0, 40.0, 41.0});
    s.okutulanEkle(katalog()[1], terazi::coz(QStringLiteral("2900456010005"), ayar()));
    QCOMPARE(s.satirlar()[0].satisTutar, 10.0);
    // The movement built for saving carries the same printed 10,00, as does the cart total.
    QCOMPARE(satis::hareketGirdisi(s.satirlar()[0], s.secilenDoviz(), 7).tutar, 10.0);
    QCOMPARE(s._calculateAmount(), 10.0);
    // In another currency it is the same amount converted.
    QCOMPARE(s.dovizSec(QStringLiteral("USD")).tur, SepetMesaji::Tur::Yok);
    QCOMPARE(s.satirlar()[0].satisTutar, 10.0 / 32.0);
    QCOMPARE(s.dovizSec(QStringLiteral("TRY")).tur, SepetMesaji::Tur::Yok);
    // Back in TL the line is exactly 10,00 again, not a value sent through division and
    // multiplication.
    QCOMPARE(s.satirlar()[0].satisTutar, 10.0);
    // Another price per kilogram: price x weight again.
    s.kampanyaUygula(0);
    // Campaign index 0 gives the 90 % price, 135. Once the price per kilogram changes, the printed
    // amount is dropped and the amount becomes 135 x 0,067.
    QCOMPARE(s.satirlar()[0].satisTutar, 135.0 * 0.067);
}

void TeraziTest::stokKontroluUrunBasinaToplar()
{
    // Stock 2 kg of peynir: 0,750 and 1,500 are each below it, together 0,250 too much.
    const satis::StokKontrolu k = satis::stokKontrol(ikiPaketliSepet().satirlar());
    QCOMPARE(k.yetersiz.size(), 1);
    QCOMPARE(k.yetersiz[0].ad, QStringLiteral("Beyaz Peynir"));
    QCOMPARE(satis::yetersizSatiri(k.yetersiz[0]), QStringLiteral("Beyaz Peynir-Miktar :2,000 KG"));
    QCOMPARE(k.dusuk.size(), 1);  // 2 simit of 2: none left is low, not insufficient
    // Selling both simit leaves 0 of 2, which is reported as low but not insufficient.
    QCOMPARE(satis::dusukSatiri(k.dusuk[0]), QStringLiteral("Simit-Miktar : 0.0"));
}

// Runs with a core application and no GUI.
QTEST_GUILESS_MAIN(TeraziTest)
#include "test_terazi.moc"
