// The product list read event by event must give exactly what parsing the whole reply and
// reading each element with Urunler::fromJson gives: the same records, the same failure.
#include "urun_listesi_okuyucu.h"

#include <QRandomGenerator>
#include <QTest>

// A data-driven table and a random-damage loop both feed the same text to agacla and to
// urunListesiOku, and ayni must hold between the two results.
class TestListReader : public QObject {
    Q_OBJECT
private slots:
    // Each row carries the raw reply bytes and atla, which says whether elements whose u_iptal is
    // the number 1 are skipped.
    void sameAsTheTreeRead_data();
    void sameAsTheTreeRead();
    // Random damage to a real reply: whatever it becomes, both reads agree.
    void sameAfterRandomDamage();
};

using vura::Json;
using vura::api::UrunListesiOkumasi;
using S = UrunListesiOkumasi::Sonuc;

namespace {

// The tree way, as the list read was written first.
UrunListesiOkumasi agacla(const std::string& text, bool atla)
{
    // Every early return hands back o with an empty list; listeAnahtariVar is set only once the
    // top level is known to be an object.
    UrunListesiOkumasi o;
    // Parsing with exceptions turned off and no callback gives a discarded value for malformed,
    // empty or trailing-garbage text instead of throwing.
    const Json j = Json::parse(text, nullptr, false);
    if (j.is_discarded()) return o;  // JsonDegil
    if (!j.is_object()) {
        o.sonuc = S::NesneDegil;
        return o;
    }
    auto it = j.find("urunList");
    // Key presence is recorded before the null check, so {"urunList":null} gives ListeYok with the
    // flag true, while a missing key gives ListeYok with it false.
    o.listeAnahtariVar = it != j.end();
    if (it == j.end() || it->is_null()) {
        o.sonuc = S::ListeYok;
        return o;
    }
    if (!it->is_array()) {
        o.sonuc = S::ListeDegil;
        return o;
    }
    // A ReadError from any element, whether thrown here or by Urunler::fromJson, throws away the
    // records already collected and keeps only its message.
    try {
        for (const Json& e : *it) {
            if (!e.is_object()) throw vura::ReadError("element");
            auto ip = e.find("u_iptal");
            // The skip test runs before fromJson, so a cancelled element is left out even when its
            // other members would fail to read; the value must be a JSON number equal to 1.0, so 1
            // and 1.0 match but "1" or true do not.
            if (atla && ip != e.end() && ip->is_number() && ip->get<double>() == 1.0) continue;
            o.urunler.append(Urunler::fromJson(e));
        }
    } catch (const vura::ReadError& e) {
        o.sonuc = S::ElemanHatasi;
        o.hata = e.what();
        o.urunler.clear();
        return o;
    }
    o.sonuc = S::Tamam;
    return o;
}

// Summarises a result in one line for the failure message, with sonuc as its integer value.
QString ne(const UrunListesiOkumasi& o)
{
    return QStringLiteral("sonuc %1, hata '%2', anahtar %3, %4 kayit")
        .arg(int(o.sonuc))
        .arg(QString::fromStdString(o.hata))
        .arg(o.listeAnahtariVar)
        .arg(o.urunler.size());
}

// Two reads agree only when outcome, error text, key flag and every record match, in order.
bool ayni(const UrunListesiOkumasi& a, const UrunListesiOkumasi& b)
{
    return a.sonuc == b.sonuc && a.hata == b.hata && a.listeAnahtariVar == b.listeAnahtariVar && a.urunler == b.urunler;
}

// One full product with quotes, a unicode escape, a newline, a float with many digits and a price
// given as comma text, so the two readers are compared on awkward values.
const char* const kUrun =
    R"({"u_id":7,"u_tarih":"2024-03-05T14:07:09.123","u_adi":"Çay 'tek' \"çift\" \u011f","u_barkod":"8690000000017",)"
    R"("u_kodu":"K-1","u_miktar":0.30000000000000004,"u_birim":"ADET","u_maliyet":1,"u_kdv":20,"u_doviz":"TRY",)"
    R"("u_satis":2.5,"u_normal_fiyat":99,"u_kampanyali_fiyat":"2,0","u_kategori":3,"u_aciklama":"a\nb",)"
    R"("u_kullanici":2,"u_iptal":0})";

// Replaces the first occurrence of degistir; the fragment must be present, because replace with
// npos as position throws std::out_of_range.
std::string urun(const std::string& degistir = {}, const std::string& ile = {})
{
    std::string u = kUrun;
    if (!degistir.empty()) u.replace(u.find(degistir), degistir.size(), ile);
    return u;
}

} // namespace

void TestListReader::sameAsTheTreeRead_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("atla");
    // For example liste("") gives {"statusCode":200,"urunList":[]}.
    const auto liste = [](const std::string& elemanlar) {
        return QByteArray::fromStdString(R"({"statusCode":200,"urunList":[)" + elemanlar + "]}");
    };
    QTest::newRow("two products") << liste(urun() + "," + urun(R"("u_id":7)", R"("u_id":8)")) << true;
    QTest::newRow("empty list") << liste("") << true;
    QTest::newRow("deleted left out") << liste(urun(R"("u_iptal":0)", R"("u_iptal":1.0)") + "," + urun()) << true;
    QTest::newRow("deleted kept") << liste(urun(R"("u_iptal":0)", R"("u_iptal":1)")) << false;
    std::string silinmisBozuk = urun(R"("u_iptal":0)", R"("u_iptal":1)");
    // The nine characters "u_id":7, become "x":"y",, so the element has no id but is still skipped
    // because it is cancelled.
    silinmisBozuk.replace(silinmisBozuk.find(R"("u_id":7,)"), 9, R"("x":"y",)");
    QTest::newRow("deleted and broken is still left out") << liste(silinmisBozuk) << true;
    QTest::newRow("broken and not deleted fails") << liste(urun(R"("u_id":7,)", R"("x":"y",)")) << true;
    QTest::newRow("missing member") << liste(urun(R"("u_birim":"ADET",)", "")) << true;
    QTest::newRow("id as text") << liste(urun(R"("u_id":7)", R"("u_id":"7")")) << true;
    QTest::newRow("id negative") << liste(urun(R"("u_id":7)", R"("u_id":-7)")) << true;
    QTest::newRow("id too large") << liste(urun(R"("u_id":7)", R"("u_id":18446744073709551615)")) << true;
    QTest::newRow("id beyond 64 bits") << liste(urun(R"("u_id":7)", R"("u_id":1e30)")) << true;
    QTest::newRow("quantity as text") << liste(urun(R"("u_miktar":0.30000000000000004)", R"("u_miktar":" 12.5 ")")) << true;
    QTest::newRow("quantity bad text") << liste(urun(R"("u_miktar":0.30000000000000004)", R"("u_miktar":"12,5")")) << true;
    QTest::newRow("vat as text") << liste(urun(R"("u_kdv":20)", R"("u_kdv":"+18")")) << true;
    QTest::newRow("vat fraction") << liste(urun(R"("u_kdv":20)", R"("u_kdv":20.5)")) << true;
    QTest::newRow("name null") << liste(urun(R"("u_adi":"Çay 'tek' \"çift\" \u011f")", R"("u_adi":null)")) << true;
    QTest::newRow("nested value") << liste(urun(R"("u_kodu":"K-1")", R"("u_kodu":{"a":[1,{"u_id":"x"}]})")) << true;
    QTest::newRow("nested unknown member") << liste(urun(R"("u_kodu":"K-1")", R"("u_kodu":"K-1","ek":[[{}],{"u_id":1}])")) << true;
    // In the parsed tree the later duplicate overwrites the earlier, so u_id is 9 and the text "x"
    // is never read.
    QTest::newRow("repeated member, last wins") << liste(urun(R"("u_id":7)", R"("u_id":"x","u_id":9)")) << true;
    QTest::newRow("element not an object") << liste(urun() + ",[1,2]," + urun()) << true;
    QTest::newRow("scalar element") << liste("3") << true;
    // The element with id true fails before the scalar 4 is reached, so both messages must name
    // that first failure.
    QTest::newRow("first failure names it") << liste(urun(R"("u_id":7)", R"("u_id":true)") + ",4") << true;
    QTest::newRow("no list") << QByteArray(R"({"statusCode":200})") << true;
    QTest::newRow("null list") << QByteArray(R"({"urunList":null})") << true;
    QTest::newRow("list an object") << QByteArray(R"({"urunList":{"a":1}})") << true;
    QTest::newRow("list a number") << QByteArray(R"({"urunList":5})") << true;
    QTest::newRow("repeated list, last wins") << QByteArray::fromStdString(R"({"urunList":[1],"urunList":[)" + urun() + "]}") << true;
    // Only a top-level urunList counts; the nested one must give ListeYok.
    QTest::newRow("list inside another member") << QByteArray::fromStdString(R"({"x":{"urunList":[)" + urun() + "]}}") << true;
    QTest::newRow("top an array") << QByteArray::fromStdString("[" + urun() + "]") << true;
    QTest::newRow("top a string") << QByteArray(R"("urunList")") << true;
    QTest::newRow("not json") << QByteArray("<html>502</html>") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("cut short") << liste(urun()).chopped(3) << true;
    QTest::newRow("trailing text") << liste(urun()) + "x" << true;
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + liste(urun()) << true;
}
void TestListReader::sameAsTheTreeRead()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, atla);
    const std::string s = text.toStdString();
    // The tree read is the expected side, so any difference is reported against it.
    const UrunListesiOkumasi beklenen = agacla(s, atla);
    const UrunListesiOkumasi okunan = vura::api::urunListesiOku(s, atla);
    QVERIFY2(ayni(okunan, beklenen), qPrintable(ne(okunan) + QStringLiteral(" <> ") + ne(beklenen)));
}

void TestListReader::sameAfterRandomDamage()
{
    std::string gercek = R"({"statusCode":200,"urunList":[)";
    // Four copies of the product with ids 1 to 4, e.g. the second starts {"u_id":2,.
    for (int i = 0; i < 4; ++i) gercek += (i ? "," : "") + urun(R"("u_id":7)", R"("u_id":)" + std::to_string(i + 1));
    gercek += "]}";
    const std::string parcalar[] = {"{", "}", "[", "]", ",", ":", "\"", "1", "-", "1.0", "null", "true",
                                    "\"u_iptal\":1,", "\"urunList\":", "\"x\"", " ", "\\", "e9", "\xC3"};
    // A fixed seed gives the same 4000 damaged replies on every run, so a failing text reproduces.
    QRandomGenerator rng(20261215);
    int bozuk = 0;
    for (int n = 0; n < 4000; ++n) {
        std::string s = gercek;
        // One to three edits per round: erase 1 to 6 bytes, insert a fragment, or overwrite one
        // byte with a fragment's first character.
        const int kac = 1 + int(rng.bounded(3));
        for (int k = 0; k < kac; ++k) {
            const size_t at = rng.bounded(quint32(s.size()));
            switch (rng.bounded(3)) {
            case 0: s.erase(at, 1 + rng.bounded(6)); break;
            case 1: s.insert(at, parcalar[rng.bounded(quint32(std::size(parcalar)))]); break;
            // Only the first character is used here, so "\xC3" puts a lone UTF-8 lead byte into
            // the text.
            default: s[at] = parcalar[rng.bounded(quint32(std::size(parcalar)))][0]; break;
            }
        }
        // atla is drawn per round so both skip modes meet damaged input.
        const bool atla = rng.bounded(2) == 0;
        const UrunListesiOkumasi beklenen = agacla(s, atla);
        const UrunListesiOkumasi okunan = vura::api::urunListesiOku(s, atla);
        if (beklenen.sonuc != S::Tamam) ++bozuk;
        QVERIFY2(ayni(okunan, beklenen),
                 qPrintable(QString::fromStdString(s) + QStringLiteral("\n") + ne(okunan) + QStringLiteral(" <> ") + ne(beklenen)));
    }
    // Of the 4000 rounds, over a quarter must end in a non-Tamam tree result.
    QVERIFY(bozuk > 1000);  // the damage really reached the failure paths
}

QTEST_APPLESS_MAIN(TestListReader)
#include "test_list_reader.moc"
