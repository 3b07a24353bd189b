// Reading and writing the records exchanged with the server.
#include "hareketler.h"
#include "kategori.h"
#include "kullanicilar.h"
#include "sayilar.h"
#include "sayimlar.h"
#include "urunler.h"

#include <QtTest>
#include <cmath>
#include <limits>

using vura::Json;

namespace {

// The base object with `set` merged in and `drop` removed.
Json patched(const char* base, const QByteArray& set, const QByteArray& drop)
{
    // Keys in set are applied first, then drop removes a single key, so one call can change many
    // fields but remove at most one.
    Json j = Json::parse(base);
    if (!set.isEmpty()) {
        const Json extra = Json::parse(set.toStdString());
        // Only top-level keys are replaced. A null in set keeps the key with a JSON null value,
        // which the null rows depend on, while drop removes it.
        for (const auto& item : extra.items()) j[item.key()] = item.value();
    }
    if (!drop.isEmpty()) j.erase(drop.toStdString());
    return j;
}

// A product with every field present. Each row changes one field, and u_normal_fiyat starts equal
// to u_satis.
const char* kUrun = R"({"u_id":7,"u_tarih":"2024-03-05T14:07:09.123","u_adi":"Çay","u_barkod":"869","u_kodu":"C1",
  "u_miktar":5,"u_birim":"ADET","u_maliyet":1.5,"u_satis":2.5,"u_normal_fiyat":2.5,"u_kampanyali_fiyat":2,
  "u_kdv":18,"u_doviz":"TRY","u_kategori":3,"u_aciklama":"","u_kullanici":1,"u_iptal":0})";

// h_tutar 5 and h_kdv_tutar 0.76 are given as input values and are not computed by the test.
const char* kHareket = R"({"h_id":1,"h_tarih":"2024-03-05 14:07:09.123","urun_adi":"Çay","h_urun":7,"h_miktar":2,
  "h_satis":2.5,"h_tutar":5,"h_kdv":18,"h_kdv_tutar":0.76,"h_tip":"ÇIKIŞ","h_doviz":"TRY","h_iptal":0,
  "h_kullanici":1,"h_aciklama":"Hızlı satış"})";

// s_miktar is a whole 4 and s_miktar_vura is 5.5, so the fixture holds both integral and
// fractional numbers.
const char* kSayim = R"({"s_id":1,"s_barkod":"869","s_tarih":"2024-03-05 14:07:09.123","s_urun":7,"s_urun_adi":"Çay",
  "s_miktar":4,"s_miktar_vura":5.5,"s_kullanici":1})";

const char* kKategori = R"({"kat_id":3,"kat_adi":"İçecek","kat_kullanici":1})";

// Turns a vura::ReadError into false. Any other exception passes through and fails the test.
template <class F>
bool reads(F f)
{
    try {
        f();
        return true;
    } catch (const vura::ReadError&) {
        return false;
    }
}

} // namespace

class TstRecords : public QObject {
    Q_OBJECT
private slots:
    void urunlerRead_data();
    void urunlerRead();
    void hareketlerRead_data();
    void hareketlerRead();
    void sayimlarRead_data();
    void sayimlarRead();
    void kategoriRead_data();
    void kategoriRead();
    void write_data();
    void write();
    void nonFiniteFailsEncoding_data();
    void nonFiniteFailsEncoding();
};

void TstRecords::urunlerRead_data()
{
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("drop");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<double>("miktar");
    QTest::addColumn<double>("satis");
    QTest::addColumn<qint64>("kdv");

    // The columns after ok hold the expected quantity, sale price and VAT. Failing rows fill them
    // with zeros that are never fetched.
    QTest::newRow("plain") << QByteArray() << QByteArray() << true << 5.0 << 2.5 << qint64(18);
    // The list price in the input is not kept: reading sets u_normal_fiyat to the sale price, so
    // 12 becomes 10.
    QTest::newRow("list price follows sale price") << QByteArray(R"({"u_satis":10,"u_normal_fiyat":12})") << QByteArray()
                                                   << true << 5.0 << 10.0 << qint64(18);
    // A missing list-price key is allowed, while a missing campaign price or deletion mark fails
    // the read.
    QTest::newRow("no list price key") << QByteArray() << QByteArray("u_normal_fiyat") << true << 5.0 << 2.5 << qint64(18);
    // Product quantity and prices accept numbers written as text, with blanks trimmed: " 7.25 "
    // gives 7.25. A comma decimal is refused.
    QTest::newRow("quantity as text") << QByteArray(R"({"u_miktar":"5.5"})") << QByteArray() << true << 5.5 << 2.5
                                      << qint64(18);
    QTest::newRow("sale price as text") << QByteArray(R"({"u_satis":" 7.25 "})") << QByteArray() << true << 5.0 << 7.25
                                        << qint64(18);
    QTest::newRow("vat as text") << QByteArray(R"({"u_kdv":"18"})") << QByteArray() << true << 5.0 << 2.5 << qint64(18);
    // Product VAT accepts "18" as text but rejects the number 18.0 and null.
    QTest::newRow("vat 18.0") << QByteArray(R"({"u_kdv":18.0})") << QByteArray() << false << 0.0 << 0.0 << qint64(0);
    QTest::newRow("vat null") << QByteArray(R"({"u_kdv":null})") << QByteArray() << false << 0.0 << 0.0 << qint64(0);
    QTest::newRow("quantity null") << QByteArray(R"({"u_miktar":null})") << QByteArray() << false << 0.0 << 0.0 << qint64(0);
    QTest::newRow("price with comma") << QByteArray(R"({"u_satis":"7,5"})") << QByteArray() << false << 0.0 << 0.0
                                      << qint64(0);
    // The id does not accept the text form that quantity and prices accept.
    QTest::newRow("id as text") << QByteArray(R"({"u_id":"7"})") << QByteArray() << false << 0.0 << 0.0 << qint64(0);
    QTest::newRow("name null") << QByteArray(R"({"u_adi":null})") << QByteArray() << false << 0.0 << 0.0 << qint64(0);
    QTest::newRow("no name") << QByteArray() << QByteArray("u_adi") << false << 0.0 << 0.0 << qint64(0);
    QTest::newRow("no deletion mark") << QByteArray() << QByteArray("u_iptal") << false << 0.0 << 0.0 << qint64(0);
    QTest::newRow("no campaign price") << QByteArray() << QByteArray("u_kampanyali_fiyat") << false << 0.0 << 0.0
                                       << qint64(0);
}

void TstRecords::urunlerRead()
{
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, drop);
    QFETCH(bool, ok);
    Urunler u;
    QCOMPARE(reads([&] { u = Urunler::fromJson(patched(kUrun, set, drop)); }), ok);
    if (!ok) return;
    QFETCH(double, miktar);
    QFETCH(double, satis);
    QFETCH(qint64, kdv);
    QCOMPARE(u.u_miktar, miktar);
    QCOMPARE(u.u_satis, satis);
    // The list price is compared with satis, since reading makes it equal to the sale price.
    QCOMPARE(u.u_normal_fiyat, satis);
    QCOMPARE(u.u_kdv, kdv);
    QCOMPARE(u.u_adi, QStringLiteral("Çay"));
    QCOMPARE(u.u_kategori, qint64(3));
}

void TstRecords::hareketlerRead_data()
{
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("drop");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<qint64>("kdv");
    QTest::addColumn<qint64>("iptal");

    // Columns hold the expected direction, VAT and cancel mark. Movements are looser than products
    // for some fields and stricter for others.
    const QString cikis = QStringLiteral("ÇIKIŞ");
    QTest::newRow("plain") << QByteArray() << QByteArray() << true << cikis << qint64(18) << qint64(0);
    // A missing or null direction reads as an empty QString. Currency, date, product name and
    // cancel mark may also be absent.
    QTest::newRow("no direction") << QByteArray() << QByteArray("h_tip") << true << QString() << qint64(18) << qint64(0);
    QTest::newRow("null direction") << QByteArray(R"({"h_tip":null})") << QByteArray() << true << QString() << qint64(18)
                                    << qint64(0);
    QTest::newRow("no currency") << QByteArray() << QByteArray("h_doviz") << true << cikis << qint64(18) << qint64(0);
    QTest::newRow("no date") << QByteArray() << QByteArray("h_tarih") << true << cikis << qint64(18) << qint64(0);
    QTest::newRow("no product name") << QByteArray() << QByteArray("urun_adi") << true << cikis << qint64(18) << qint64(0);
    QTest::newRow("no cancel mark") << QByteArray() << QByteArray("h_iptal") << true << cikis << qint64(18) << qint64(0);
    // A null cancel mark reads as 0, the same as a missing one.
    QTest::newRow("null cancel mark") << QByteArray(R"({"h_iptal":null})") << QByteArray() << true << cikis << qint64(18)
                                      << qint64(0);
    QTest::newRow("cancelled") << QByteArray(R"({"h_iptal":1})") << QByteArray() << true << cikis << qint64(18) << qint64(1);
    // A fractional movement VAT is truncated toward zero: 18.9 gives 18 and -1.5 gives -1.
    QTest::newRow("vat 18.9") << QByteArray(R"({"h_kdv":18.9})") << QByteArray() << true << cikis << qint64(18) << qint64(0);
    QTest::newRow("vat -1.5") << QByteArray(R"({"h_kdv":-1.5})") << QByteArray() << true << cikis << qint64(-1) << qint64(0);
    // Unlike products, a movement refuses numbers written as text.
    QTest::newRow("quantity as text") << QByteArray(R"({"h_miktar":"2"})") << QByteArray() << false << QString()
                                      << qint64(0) << qint64(0);
    QTest::newRow("vat as text") << QByteArray(R"({"h_kdv":"18"})") << QByteArray() << false << QString() << qint64(0)
                                 << qint64(0);
    // The description must be present and not null, even though several other text fields may be
    // absent.
    QTest::newRow("no description") << QByteArray() << QByteArray("h_aciklama") << false << QString() << qint64(0)
                                    << qint64(0);
    QTest::newRow("null description") << QByteArray(R"({"h_aciklama":null})") << QByteArray() << false << QString()
                                      << qint64(0) << qint64(0);
    QTest::newRow("no id") << QByteArray() << QByteArray("h_id") << false << QString() << qint64(0) << qint64(0);
}

void TstRecords::hareketlerRead()
{
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, drop);
    QFETCH(bool, ok);
    Hareketler h;
    QCOMPARE(reads([&] { h = Hareketler::fromJson(patched(kHareket, set, drop)); }), ok);
    if (!ok) return;
    QFETCH(QString, tip);
    QFETCH(qint64, kdv);
    QFETCH(qint64, iptal);
    QCOMPARE(h.h_tip, tip);
    QCOMPARE(h.h_kdv, kdv);
    QCOMPARE(h.h_iptal, iptal);
    QCOMPARE(h.h_miktar, 2.0);
    // Only the field dropped in the current row is checked for an empty string.
    if (drop == "h_doviz") QCOMPARE(h.h_doviz, QString());
    if (drop == "h_tarih") QCOMPARE(h.h_tarih, QString());
    if (drop == "urun_adi") QCOMPARE(h.urun_adi, QString());
}

void TstRecords::sayimlarRead_data()
{
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("drop");
    QTest::addColumn<bool>("ok");

    // Count records are strict: a text number, a missing date or a null barcode each fail the
    // read.
    QTest::newRow("plain") << QByteArray() << QByteArray() << true;
    QTest::newRow("quantity as text") << QByteArray(R"({"s_miktar":"4"})") << QByteArray() << false;
    QTest::newRow("no date") << QByteArray() << QByteArray("s_tarih") << false;
    QTest::newRow("null barcode") << QByteArray(R"({"s_barkod":null})") << QByteArray() << false;
    // 7.0 is refused for the product id even though its value is whole.
    QTest::newRow("product id 7.0") << QByteArray(R"({"s_urun":7.0})") << QByteArray() << false;
}

void TstRecords::sayimlarRead()
{
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, drop);
    QFETCH(bool, ok);
    Sayimlar s;
    QCOMPARE(reads([&] { s = Sayimlar::fromJson(patched(kSayim, set, drop)); }), ok);
    if (ok) {
        // On success, only the fractional count and the non-ASCII name are checked.
        QCOMPARE(s.s_miktar_vura, 5.5);
        QCOMPARE(s.s_urun_adi, QStringLiteral("Çay"));
    }
}

void TstRecords::kategoriRead_data()
{
    QTest::addColumn<QByteArray>("set");
    QTest::addColumn<QByteArray>("drop");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("id");

    QTest::newRow("plain") << QByteArray() << QByteArray() << true << qint64(3);
    // kat_id accepts a floating number and truncates it, 3.7 to 3, while kat_kullanici refuses
    // even 1.0.
    QTest::newRow("id 3.0") << QByteArray(R"({"kat_id":3.0})") << QByteArray() << true << qint64(3);
    QTest::newRow("id 3.7") << QByteArray(R"({"kat_id":3.7})") << QByteArray() << true << qint64(3);
    QTest::newRow("id as text") << QByteArray(R"({"kat_id":"3"})") << QByteArray() << false << qint64(0);
    QTest::newRow("owner 1.0") << QByteArray(R"({"kat_kullanici":1.0})") << QByteArray() << false << qint64(0);
    QTest::newRow("no name") << QByteArray() << QByteArray("kat_adi") << false << qint64(0);
}

void TstRecords::kategoriRead()
{
    QFETCH(QByteArray, set);
    QFETCH(QByteArray, drop);
    QFETCH(bool, ok);
    Kategori k;
    QCOMPARE(reads([&] { k = Kategori::fromJson(patched(kKategori, set, drop)); }), ok);
    if (!ok) return;
    QFETCH(qint64, id);
    QCOMPARE(k.kat_id, id);
    QCOMPARE(k.kat_adi, QStringLiteral("İçecek"));
}

void TstRecords::write_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("expected");

    // A product read with a list price of 12 is written back with the sale price twice.
    const Urunler u = Urunler::fromJson(patched(kUrun, R"({"u_satis":10,"u_normal_fiyat":12,"u_miktar":"5.5"})", {}));
    // The output key order differs from the input, with u_kdv and u_doviz before the prices. Whole
    // doubles gain .0, so 10 becomes 10.0, integer fields like u_kdv stay 18, and the text "5.5"
    // is written as the number 5.5.
    QTest::newRow("Urunler") << vura::encodeJson(u.toJson())
                             << QByteArray(R"({"u_id":7,"u_tarih":"2024-03-05T14:07:09.123","u_adi":"Çay","u_barkod":"869",)"
                                           R"("u_kodu":"C1","u_miktar":5.5,"u_birim":"ADET","u_maliyet":1.5,"u_kdv":18,)"
                                           R"("u_doviz":"TRY","u_satis":10.0,"u_normal_fiyat":10.0,"u_kampanyali_fiyat":2.0,)"
                                           R"("u_kategori":3,"u_aciklama":"","u_kullanici":1,"u_iptal":0})");

    // Doubles h_miktar and h_tutar are written as 2.0 and 5.0, while h_kdv stays the integer 18.
    const Hareketler h = Hareketler::fromJson(Json::parse(kHareket));
    QTest::newRow("Hareketler") << vura::encodeJson(h.toJson())
                                << QByteArray(R"({"h_id":1,"h_tarih":"2024-03-05 14:07:09.123","urun_adi":"Çay","h_urun":7,)"
                                              R"("h_miktar":2.0,"h_satis":2.5,"h_tutar":5.0,"h_kdv":18,"h_kdv_tutar":0.76,)"
                                              R"("h_tip":"ÇIKIŞ","h_doviz":"TRY","h_iptal":0,"h_kullanici":1,)"
                                              R"("h_aciklama":"Hızlı satış"})");

    // s_tarih is written before s_barkod, unlike the fixture, and s_miktar 4 is written as 4.0.
    const Sayimlar s = Sayimlar::fromJson(Json::parse(kSayim));
    QTest::newRow("Sayimlar") << vura::encodeJson(s.toJson())
                              << QByteArray(R"({"s_id":1,"s_tarih":"2024-03-05 14:07:09.123","s_barkod":"869","s_urun":7,)"
                                            R"("s_urun_adi":"Çay","s_miktar":4.0,"s_miktar_vura":5.5,"s_kullanici":1})");

    // An id of 0 is still written, not left out.
    const Kategori k{0, QStringLiteral("İçecek"), 1};
    QTest::newRow("Kategori") << vura::encodeJson(k.toJson())
                              << QByteArray(R"({"kat_id":0,"kat_adi":"İçecek","kat_kullanici":1})");

    // Non-ASCII text is written as raw UTF-8, and the quote inside sifre is escaped as \".
    const Kullanicilar user{0, QStringLiteral("2024-03-05T14:07:09.123"), QStringLiteral("Ayşe Öztürk"),
                            QStringLiteral("ayse"), QStringLiteral("gizli\"1"), QStringLiteral("05321234567"),
                            QStringLiteral("ayse@example.com")};
    QTest::newRow("Kullanicilar") << vura::encodeJson(user.toJson())
                                  << QByteArray(R"({"id":0,"tarih":"2024-03-05T14:07:09.123","adSoyad":"Ayşe Öztürk",)"
                                                R"("kullaniciAdi":"ayse","sifre":"gizli\"1","tel":"05321234567",)"
                                                R"("mail":"ayse@example.com"})");

    // The middle field is a double, so 3 is written as 3.0, while id and sts_id stay integers.
    const Sayilar sy{7, 3, 12};
    QTest::newRow("Sayilar") << vura::encodeJson(sy.toJson()) << QByteArray(R"({"id":7,"sayi":3.0,"sts_id":12})");

    // 0.1 is written in its shortest round-trip form, not with the full digits of its binary
    // value.
    Sayilar small{1, 0.1, 2};
    QTest::newRow("shortest double") << vura::encodeJson(small.toJson()) << QByteArray(R"({"id":1,"sayi":0.1,"sts_id":2})");
}

void TstRecords::write()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, expected);
    // Compared as QStrings, so a mismatch shows both texts decoded.
    QCOMPARE(QString::fromUtf8(written), QString::fromUtf8(expected));
}

void TstRecords::nonFiniteFailsEncoding_data()
{
    QTest::addColumn<double>("value");
    // Each non-finite double must make encoding throw WriteError.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("-infinity") << -std::numeric_limits<double>::infinity();
}

void TstRecords::nonFiniteFailsEncoding()
{
    QFETCH(double, value);
    // One non-finite double field in a default-constructed record is enough to make encodeJson
    // throw, for both record types.
    Urunler u;
    u.u_maliyet = value;
    QVERIFY_THROWS_EXCEPTION(vura::WriteError, vura::encodeJson(u.toJson()));
    Hareketler h;
    h.h_kdv_tutar = value;
    QVERIFY_THROWS_EXCEPTION(vura::WriteError, vura::encodeJson(h.toJson()));
}

QTEST_GUILESS_MAIN(TstRecords)
#include "test_records.moc"
