/*
 * Turns a product list reply into records without building a JSON tree: the parser calls the
 * Okuyucu handler for each event, and the handler tracks nesting depth to know whether a value is
 * the reply's "urunList" member, a list element, or a member of an element. The known members of
 * each element are collected into a fixed array of Deger values. When the element closes they are
 * turned into an Urunler with the same member-by-member rules as Urunler::fromJson. The first
 * broken element stops all later records and keeps its error text. bitir then picks the outcome
 * from whether the top value was an object and what "urunList" held.
 */
#include "urun_listesi_okuyucu.h"

#include "format.h"
#include "json_util.h"

#include <array>
#include <cstring>
#include <limits>

namespace vura::api {
namespace {

// The members Urunler::fromJson reads, in the order it reads them (the first broken one
// names the failure). u_normal_fiyat is not read: it always follows u_satis.
enum Alan { U_ID, U_TARIH, U_ADI, U_BARKOD, U_KODU, U_MIKTAR, U_BIRIM, U_MALIYET, U_SATIS, U_KAMPANYALI_FIYAT,
            U_KDV, U_DOVIZ, U_KATEGORI, U_ACIKLAMA, U_KULLANICI, U_IPTAL, ALAN_SAYISI };
constexpr std::array<std::string_view, ALAN_SAYISI> kAdlar{
    "u_id", "u_tarih", "u_adi", "u_barkod", "u_kodu", "u_miktar", "u_birim", "u_maliyet", "u_satis",
    "u_kampanyali_fiyat", "u_kdv", "u_doviz", "u_kategori", "u_aciklama", "u_kullanici", "u_iptal"};

int alanNo(std::string_view key)
{
    // Cheap rejection before any string compare: every known name starts with "u_" and the
    // shortest, "u_id", has 4 characters. Any key not in kAdlar gives -1, so the value that
    // follows it is ignored (deger and kapAcildi check m_alan >= 0).
    if (key.size() < 4 || key[0] != 'u' || key[1] != '_') return -1;
    for (int i = 0; i < ALAN_SAYISI; ++i)
        if (key == kAdlar[size_t(i)]) return i;
    return -1;
}

// One member's value as the parser gave it: the kinds the reading rules tell apart.
struct Deger {
    // Yok marks a member the current element has not given; Bos is null; Kap stands for an object,
    // array or binary value, which no reading rule below accepts.
    enum Tur { Yok, Bos, Mantiksal, Isaretli, Isaretsiz, Ondalik, Metin, Kap } tur = Yok;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
    std::string s;
};

[[noreturn]] void fail(int alan, const char* what)
{
    throw ReadError(std::string(kAdlar[size_t(alan)]) + ": " + what);
}

const Deger& uye(const std::array<Deger, ALAN_SAYISI>& e, int alan)
{
    // A member never seen in this element still has tur Yok from the reset in kapAcildi, so it
    // fails as "<name>: missing".
    if (e[size_t(alan)].tur == Deger::Yok) fail(alan, "missing");
    return e[size_t(alan)];
}

qint64 tamsayi(const std::array<Deger, ALAN_SAYISI>& e, int alan)
{
    const Deger& v = uye(e, alan);
    if (v.tur == Deger::Isaretsiz) {
        // The parser reports non-negative integers as unsigned, so most ids arrive here;
        // 9223372036854775808 fails as out of range instead of wrapping to a negative id.
        if (v.u > std::uint64_t(std::numeric_limits<qint64>::max())) fail(alan, "out of range");
        return qint64(v.u);
    }
    // A float such as 5.0, a string, null or a container all fail with "not an integer".
    if (v.tur != Deger::Isaretli) fail(alan, "not an integer");
    return v.i;
}

QString metin(const std::array<Deger, ALAN_SAYISI>& e, int alan)
{
    const Deger& v = uye(e, alan);
    if (v.tur != Deger::Metin) fail(alan, "not a string");
    return QString::fromUtf8(v.s.data(), qsizetype(v.s.size()));
}

// Any numeric kind widens to double; integers are never rejected here.
bool sayi(const Deger& v, double& out)
{
    switch (v.tur) {
    case Deger::Isaretli: out = double(v.i); return true;
    case Deger::Isaretsiz: out = double(v.u); return true;
    case Deger::Ondalik: out = v.d; return true;
    default: return false;
    }
}

// A number of any kind is taken as is (12 gives 12.0); a string goes through fmt::parseDecimal and
// fails when that gives nothing; null, bool and containers fail. fail is [[noreturn]], so no value
// is returned after it.
double ondalikVeyaMetin(const std::array<Deger, ALAN_SAYISI>& e, int alan)
{
    const Deger& v = uye(e, alan);
    double d = 0;
    if (sayi(v, d)) return d;
    if (v.tur == Deger::Metin) {
        if (auto p = fmt::parseDecimal(QString::fromUtf8(v.s.data(), qsizetype(v.s.size())))) return *p;
    }
    fail(alan, "not a decimal number");
}

qint64 tamsayiVeyaMetin(const std::array<Deger, ALAN_SAYISI>& e, int alan)
{
    const Deger& v = uye(e, alan);
    // Integers go through tamsayi so its range check still applies; a float such as 18.0 falls
    // through to the failure.
    if (v.tur == Deger::Isaretli || v.tur == Deger::Isaretsiz) return tamsayi(e, alan);
    if (v.tur == Deger::Metin) {
        if (auto p = fmt::parseInt(QString::fromUtf8(v.s.data(), qsizetype(v.s.size())))) return *p;
    }
    fail(alan, "not an integer");
}

// Urunler::fromJson, member for member, on the collected values.
Urunler oku(const std::array<Deger, ALAN_SAYISI>& e)
{
    Urunler u;
    u.u_id = tamsayi(e, U_ID);
    u.u_tarih = metin(e, U_TARIH);
    u.u_adi = metin(e, U_ADI);
    u.u_barkod = metin(e, U_BARKOD);
    u.u_kodu = metin(e, U_KODU);
    u.u_miktar = ondalikVeyaMetin(e, U_MIKTAR);
    u.u_birim = metin(e, U_BIRIM);
    u.u_maliyet = ondalikVeyaMetin(e, U_MALIYET);
    u.u_satis = ondalikVeyaMetin(e, U_SATIS);
    u.u_normal_fiyat = u.u_satis;
    u.u_kampanyali_fiyat = ondalikVeyaMetin(e, U_KAMPANYALI_FIYAT);
    u.u_kdv = tamsayiVeyaMetin(e, U_KDV);
    u.u_doviz = metin(e, U_DOVIZ);
    u.u_kategori = tamsayi(e, U_KATEGORI);
    u.u_aciklama = metin(e, U_ACIKLAMA);
    u.u_kullanici = tamsayi(e, U_KULLANICI);
    u.u_iptal = tamsayi(e, U_IPTAL);
    return u;
}

// Depths: 1 inside the reply object, 2 inside the list, 3 inside an element. Anything
// deeper is only walked through.
class Okuyucu : public nlohmann::json_sax<Json> {
public:
    explicit Okuyucu(bool silinenleriAtla) : m_atla(silinenleriAtla) {}
    // Filled while parsing; its outcome is only set by bitir.
    UrunListesiOkumasi sonuc;
    // True until the first value or container of the whole text; together with nesne it tells
    // whether the top-level value was an object.
    bool ilkDeger = true;
    bool nesne = false;

    bool null() override { return deger(Deger{Deger::Bos}); }
    bool boolean(bool) override { return deger(Deger{Deger::Mantiksal}); }
    bool number_integer(number_integer_t v) override
    {
        Deger d{Deger::Isaretli};
        d.i = v;
        return deger(std::move(d));
    }
    bool number_unsigned(number_unsigned_t v) override
    {
        Deger d{Deger::Isaretsiz};
        d.u = v;
        return deger(std::move(d));
    }
    bool number_float(number_float_t v, const string_t&) override
    {
        Deger d{Deger::Ondalik};
        d.d = v;
        return deger(std::move(d));
    }
    bool string(string_t& v) override
    {
        Deger d{Deger::Metin};
        d.s = std::move(v);
        return deger(std::move(d));
    }
    bool binary(binary_t&) override { return deger(Deger{Deger::Kap}); }

    bool start_object(std::size_t) override
    {
        // Only the very first value counts: for a reply of [..] or 5, nesne stays false and bitir
        // gives NesneDegil.
        if (m_derinlik == 0 && ilkDeger) nesne = true;
        // kapAcildi runs before the depth is raised, so it sees the depth at which the container
        // itself stands.
        kapAcildi(true);
        return true;
    }
    bool start_array(std::size_t) override
    {
        kapAcildi(false);
        return true;
    }
    bool end_object() override
    {
        kapandi();
        return true;
    }
    bool end_array() override
    {
        kapandi();
        return true;
    }

    bool key(string_t& k) override
    {
        // Every key of the reply object sets or clears m_listeAnahtari, so only the value after
        // "urunList" is looked at.
        if (m_derinlik == 1) {
            m_listeAnahtari = k == "urunList";
            if (m_listeAnahtari) {
                // A repeated key replaces what came before, as in a parsed object.
                sonuc.listeAnahtariVar = true;
                // With {"urunList":[a],"urunList":null} the second key drops a's record and any
                // earlier error, and the outcome is ListeYok, as with the last duplicate winning
                // in a parsed object.
                sonuc.urunler.clear();
                sonuc.hata.clear();
                m_hataVar = false;
                m_liste = Liste::Yok;
            }
        } else if (m_derinlik == 3 && m_elemanda) {
            // Keys of objects nested inside an element are at depth 4 and leave m_alan unchanged;
            // their contents are walked over.
            m_alan = alanNo(k);
        }
        return true;
    }

    // Returning false stops the parse, so sax_parse returns false and the caller reports
    // JsonDegil.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    void bitir()
    {
        if (!nesne) {
            sonuc.sonuc = UrunListesiOkumasi::Sonuc::NesneDegil;
            return;
        }
        switch (m_liste) {
        case Liste::Yok:
        // A missing member and a null one give the same outcome; sonuc.listeAnahtariVar is what
        // tells them apart.
        case Liste::Bos: sonuc.sonuc = UrunListesiOkumasi::Sonuc::ListeYok; break;
        case Liste::DiziDegil: sonuc.sonuc = UrunListesiOkumasi::Sonuc::ListeDegil; break;
        case Liste::Dizi:
            sonuc.sonuc = m_hataVar ? UrunListesiOkumasi::Sonuc::ElemanHatasi : UrunListesiOkumasi::Sonuc::Tamam;
            break;
        }
        // Only full success returns records; those appended before a broken element are dropped.
        if (sonuc.sonuc != UrunListesiOkumasi::Sonuc::Tamam) sonuc.urunler.clear();
    }

private:
    enum class Liste { Yok, Bos, DiziDegil, Dizi };

    // A scalar at the current depth.
    bool deger(Deger&& v)
    {
        ilkDeger = false;
        if (m_derinlik == 1 && m_listeAnahtari) {
            // A scalar as the "urunList" value: null gives Bos, any number, string or bool gives
            // DiziDegil.
            m_liste = v.tur == Deger::Bos ? Liste::Bos : Liste::DiziDegil;
        } else if (m_derinlik == 2 && m_listede) {
            // A scalar directly inside the list fails the list, with the text "element".
            elemanHatasi("element");  // a list element that is not an object
        } else if (m_derinlik == 3 && m_elemanda && m_alan >= 0) {
            // A repeated member inside an element overwrites the earlier value, as the last
            // duplicate would in a parsed object.
            m_eleman[size_t(m_alan)] = std::move(v);
        }
        return true;
    }

    void kapAcildi(bool nesneMi)
    {
        ilkDeger = false;
        if (m_derinlik == 1 && m_listeAnahtari) {
            // An object as "urunList" is DiziDegil; only an array starts element reading.
            m_liste = nesneMi ? Liste::DiziDegil : Liste::Dizi;
            m_listede = !nesneMi;
        } else if (m_derinlik == 2 && m_listede) {
            if (!nesneMi) {
                elemanHatasi("element");
            } else {
                m_elemanda = true;
                // Every slot is reset so a member given by the previous element cannot stand in
                // for one this element omits.
                for (Deger& d : m_eleman) d.tur = Deger::Yok;
            }
        } else if (m_derinlik == 3 && m_elemanda && m_alan >= 0) {
            // A container as a member's value is marked Kap so reading that member fails; its
            // contents, at depth 4 and deeper, change nothing.
            m_eleman[size_t(m_alan)].tur = Deger::Kap;
        }
        ++m_derinlik;
    }

    void kapandi()
    {
        // After the decrement the depth is the one at which the closing container opened: 2 for an
        // element, 1 for the list itself.
        --m_derinlik;
        if (m_derinlik == 2 && m_elemanda) {
            m_elemanda = false;
            elemanBitti();
        } else if (m_derinlik == 1 && m_listede) {
            m_listede = false;
        }
        // Back at the reply object's level, the "urunList" value is over until its key is seen
        // again.
        if (m_derinlik == 1) m_listeAnahtari = false;
    }

    void elemanBitti()
    {
        // After the first broken element, later elements are neither read nor stored.
        if (m_hataVar) return;  // reading stopped at the first broken element
        if (m_atla) {
            double iptal = 0;
            // Skipped only when u_iptal is a number equal to 1 (1 or 1.0); the text "1" or the
            // number 2 are kept and read. The check comes before reading, so a deleted element
            // with other broken members does not fail the list.
            if (sayi(m_eleman[U_IPTAL], iptal) && iptal == 1.0) return;
        }
        try {
            sonuc.urunler.append(oku(m_eleman));
        } catch (const ReadError& e) {
            // oku throws at the first bad member, so the text is like "u_kdv: not an integer".
            elemanHatasi(e.what());
        }
    }

    void elemanHatasi(const char* what)
    {
        // Only the first error's text is kept.
        if (m_hataVar) return;
        m_hataVar = true;
        sonuc.hata = what;
    }

    const bool m_atla;
    // 0 outside everything, 1 inside the reply object, 2 inside the list, 3 inside an element.
    int m_derinlik = 0;
    bool m_listeAnahtari = false;  // the member being read at depth 1 is "urunList"
    Liste m_liste = Liste::Yok;
    // Inside the "urunList" array, whose elements stand at depth 2.
    bool m_listede = false;
    bool m_elemanda = false;
    bool m_hataVar = false;
    // Index in kAdlar of the member whose value comes next in the current element; -1 for a key
    // not read.
    int m_alan = -1;
    std::array<Deger, ALAN_SAYISI> m_eleman;
};

} // namespace

UrunListesiOkumasi urunListesiOku(std::string_view utf8, bool silinenleriAtla)
{
    Okuyucu okuyucu(silinenleriAtla);
    // A product takes well over 250 bytes of reply: room reserved once instead of moving
    // every record on each growth (reserved pages not written to cost no memory).
    okuyucu.sonuc.urunler.reserve(qsizetype(utf8.size() / 250) + 8);
    // Fails on text that is not JSON; none of the handler's other events return false, so only
    // parse_error stops it.
    if (!Json::sax_parse(utf8.begin(), utf8.end(), &okuyucu)) {
        // A fresh result, so records appended before the syntax error are not returned.
        UrunListesiOkumasi bozuk;
        bozuk.sonuc = UrunListesiOkumasi::Sonuc::JsonDegil;
        return bozuk;
    }
    // The outcome is chosen only once the whole text has parsed.
    okuyucu.bitir();
    return std::move(okuyucu.sonuc);
}

} // namespace vura::api
