// The product list is written straight into the reply text; it must be byte for byte
// what the JSON writer makes of Urunler::toJson, so replies, ETags and every client see
// no difference.
#include "urun_json.h"

#include <QRandomGenerator>
#include <QTest>
#include <limits>

using vura::Json;

class TestUrunJson : public QObject {
    Q_OBJECT
private slots:
    void sameBytesAsTheJsonWriter_data();
    void sameBytesAsTheJsonWriter();
    void sameForRandomProducts();
};

namespace {

Urunler ornek()
{
    Urunler u;
    u.u_id = 42;
    u.u_tarih = QStringLiteral("2024-03-05T14:07:09.123");
    u.u_adi = QStringLiteral("Çay Bardağı İnce");
    u.u_barkod = QStringLiteral("8690000000017");
    u.u_kodu = QStringLiteral("K-1");
    u.u_miktar = 12.5;
    u.u_birim = QStringLiteral("ADET");
    u.u_maliyet = 1;
    u.u_kdv = 20;
    u.u_doviz = QStringLiteral("TRY");
    u.u_satis = 2.5;
    u.u_normal_fiyat = 99;  // never written: the list price follows the sale price
    u.u_kampanyali_fiyat = 2;
    u.u_kategori = 3;
    u.u_aciklama = QString();
    u.u_kullanici = 7;
    u.u_iptal = 0;
    return u;
}

// The reference bytes come from the JSON writer. An indent of -1 gives the compact form, false
// keeps non-ASCII letters as UTF-8, and replace substitutes invalid UTF-8 instead of throwing.
std::string beklenen(const Urunler& u) { return u.toJson().dump(-1, ' ', false, Json::error_handler_t::replace); }

std::string yazilan(const Urunler& u)
{
    std::string out = "x";  // appended to what is there
    vura::server::urunJsonEkle(out, u);
    // Dropping the leading "x" checks that urunJsonEkle appends to out and leaves what was there.
    return out.substr(1);
}

// The lookup's form: the stored UTF-8 text of each member, no QString on the way.
std::string yazilanMetin(const Urunler& u)
{
    // The member texts are kept in locals that last until urunJsonEkle has written them.
    const std::string tarih = u.u_tarih.toStdString(), adi = u.u_adi.toStdString(), barkod = u.u_barkod.toStdString(),
                      kodu = u.u_kodu.toStdString(), birim = u.u_birim.toStdString(), doviz = u.u_doviz.toStdString(),
                      aciklama = u.u_aciklama.toStdString();
    vura::server::UrunMetni m;
    m.u_id = u.u_id;
    m.u_tarih = tarih;
    m.u_adi = adi;
    m.u_barkod = barkod;
    m.u_kodu = kodu;
    m.u_miktar = u.u_miktar;
    m.u_birim = birim;
    m.u_maliyet = u.u_maliyet;
    m.u_satis = u.u_satis;
    m.u_kampanyali_fiyat = u.u_kampanyali_fiyat;
    m.u_kdv = u.u_kdv;
    m.u_doviz = doviz;
    m.u_kategori = u.u_kategori;
    m.u_aciklama = aciklama;
    m.u_kullanici = u.u_kullanici;
    m.u_iptal = u.u_iptal;
    std::string out = "x";
    vura::server::urunJsonEkle(out, m);
    return out.substr(1);
}

} // namespace

void TestUrunJson::sameBytesAsTheJsonWriter_data()
{
    QTest::addColumn<Urunler>("urun");
    QTest::newRow("plain") << ornek();
    Urunler u = ornek();
    // Quotes, backslash, slash, every short escape, other control characters, DEL, Turkish
    // letters, a 3-byte € and a 4-byte emoji from a surrogate pair.
    u.u_adi = QStringLiteral("Kalem \"kırmızı\" \\ / 'tek' \b\f\n\r\t \x01\x1f\x7f ğüşıöç İĞÜŞÖÇ € 😀");
    QTest::newRow("escapes and letters") << u;
    u = ornek();
    // Half surrogates with no partner: text that is not valid UTF-16, which both writers must
    // treat the same way.
    u.u_adi = QString(QChar(0xD800)) + QStringLiteral("yarım") + QChar(0xDC00);
    QTest::newRow("lone surrogates") << u;
    u = ornek();
    // 0.1 + 0.2 needs 17 digits. 1e-7 and 1e21 sit at the edges where the number form changes, and
    // -0.0 must keep its sign.
    u.u_miktar = 0.1 + 0.2;
    u.u_maliyet = 1e-7;
    u.u_satis = -0.0;
    u.u_kampanyali_fiyat = 1e21;
    QTest::newRow("awkward numbers") << u;
    u = ornek();
    u.u_miktar = 123456789.123456;
    u.u_maliyet = -2.5;
    u.u_satis = 1e300;
    // 5e-324 is the smallest subnormal double, and 1e300 is near the top of the range.
    u.u_kampanyali_fiyat = 5e-324;
    QTest::newRow("extreme numbers") << u;
    u = ornek();
    // NaN and infinity cannot be written as JSON numbers. The hand writer must emit whatever the
    // JSON writer does for them.
    u.u_miktar = std::numeric_limits<double>::quiet_NaN();
    u.u_satis = std::numeric_limits<double>::infinity();
    QTest::newRow("non-finite") << u;
    u = ornek();
    u.u_id = std::numeric_limits<qint64>::max();
    u.u_kategori = std::numeric_limits<qint64>::min();
    u.u_kdv = -1;
    QTest::newRow("integer limits") << u;
    // A default-built product: empty texts and default numbers.
    QTest::newRow("empty") << Urunler{};
}

void TestUrunJson::sameBytesAsTheJsonWriter()
{
    QFETCH(Urunler, urun);
    QCOMPARE(yazilan(urun), beklenen(urun));
    // The QString path and the stored-text path must both produce the writer's bytes.
    QCOMPARE(yazilanMetin(urun), beklenen(urun));
}

void TestUrunJson::sameForRandomProducts()
{
    // A fixed seed makes a failing product reproducible.
    QRandomGenerator rng(151226);
    auto metin = [&] {
        QString s;
        const int n = int(rng.bounded(12));
        // Half the characters are ASCII, the rest any 16-bit unit, so lone surrogates and control
        // characters come up often.
        for (int i = 0; i < n; ++i) s += QChar(char16_t(rng.bounded(2) ? rng.bounded(0x80) : rng.bounded(0x10000)));
        return s;
    };
    auto sayi = [&] {
        switch (rng.bounded(3)) {
        // Three number shapes: large values with long fractions, values scaled across 2^-100 to
        // 2^99, and two-decimal prices such as 9,99.
        case 0: return double(qint64(rng.generate64())) / double(1 + rng.bounded(100000));
        case 1: return std::ldexp(rng.generateDouble(), int(rng.bounded(200)) - 100);
        default: return double(rng.bounded(1000)) / 100.0;
        }
    };
    for (int i = 0; i < 20000; ++i) {
        Urunler u;
        u.u_id = qint64(rng.generate64());
        u.u_tarih = metin();
        u.u_adi = metin();
        u.u_barkod = metin();
        u.u_kodu = metin();
        u.u_miktar = sayi();
        u.u_birim = metin();
        u.u_maliyet = sayi();
        u.u_kdv = qint64(rng.bounded(100));
        u.u_doviz = metin();
        u.u_satis = sayi();
        u.u_kampanyali_fiyat = sayi();
        u.u_kategori = qint64(rng.generate64());
        u.u_aciklama = metin();
        u.u_kullanici = qint64(rng.bounded(1000));
        u.u_iptal = qint64(rng.bounded(2));
        const std::string a = yazilan(u), b = beklenen(u), c = yazilanMetin(u);
        // On a mismatch the hand-written and the writer's text are printed one above the other.
        if (a != b || c != b) QFAIL(qPrintable(QString::fromStdString(a + "\n" + b)));
    }
}

// No application object is created.
QTEST_APPLESS_MAIN(TestUrunJson)
#include "test_urun_json.moc"
