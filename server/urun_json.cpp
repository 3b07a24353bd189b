/*
 * Writes a product as exactly the JSON text the nlohmann dump of its toJson would give, appending
 * straight into the reply string instead of building a JSON value. Integers go through to_chars,
 * doubles through the library's own shortest formatter, and text is escaped inline. yaz fixes the
 * member order for both product forms. Text that is not valid UTF-8 is handed back to the library
 * dump, after what was written for it is dropped.
 */
#include "urun_json.h"

#include "json_util.h"

#include <charconv>
#include <cmath>

namespace vura::server {
namespace {

void tamsayi(std::string& out, qint64 v)
{
    // 24 bytes hold any 64-bit value: the longest, -9223372036854775808, is 20 characters.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

// nlohmann's own shortest form ("2.0", "1e-07"), and null for what JSON cannot hold.
void ondalik(std::string& out, double v)
{
    // NaN and the infinities become null, as the library writes them.
    if (!std::isfinite(v)) {
        out.append("null");
        return;
    }
    char buf[64];
    char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

// Length of the valid UTF-8 sequence starting at p (as the JSON writer accepts it:
// no overlong forms, no surrogates, nothing above U+10FFFF), or 0.
size_t utf8Uzunlugu(const unsigned char* p, const unsigned char* end)
{
    // Lead bytes C0, C1 and F5 to FF, and stray continuation bytes, give 0; the narrowed
    // second-byte ranges reject overlong forms after E0 and F0, surrogates after ED and code
    // points above U+10FFFF after F4. C3 A9 gives 2.
    const unsigned char c = p[0];
    // The bound is checked before reading, so a sequence cut off at end gives 0.
    auto devam = [&](size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return p + i < end && p[i] >= lo && p[i] <= hi;
    };
    if (c >= 0xC2 && c <= 0xDF) return devam(1) ? 2 : 0;
    if (c == 0xE0) return devam(1, 0xA0) && devam(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return devam(1) && devam(2) ? 3 : 0;
    if (c == 0xED) return devam(1, 0x80, 0x9F) && devam(2) ? 3 : 0;
    if (c == 0xF0) return devam(1, 0x90) && devam(2) && devam(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return devam(1) && devam(2) && devam(3) ? 4 : 0;
    if (c == 0xF4) return devam(1, 0x80, 0x8F) && devam(2) && devam(3) ? 4 : 0;
    return 0;
}

void metin(std::string& out, std::string_view s)
{
    // Remembered so the fallback can drop the partial output.
    const size_t basi = out.size();
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // A run of bytes written as they are, appended at once.
        const auto* run = p;
        while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
        if (p != run) out.append(reinterpret_cast<const char*>(run), size_t(p - run));
        if (p == end) break;
        const unsigned char c = *p;
        if (c >= 0x80) {
            const size_t n = utf8Uzunlugu(p, end);
            if (n == 0) {
                // Not UTF-8 (a text cannot normally get here): the JSON writer's own way.
                out.resize(basi);
                // The whole text is dumped again with invalid bytes replaced, so the output
                // matches the toJson path byte for byte.
                out.append(Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace));
                return;
            }
            out.append(reinterpret_cast<const char*>(p), n);
            p += n;
            continue;
        }
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char esc[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(esc, sizeof esc);
            } else {
                out.push_back(char(c));
            }
        }
        ++p;
    }
    out.push_back('"');
}

void metin(std::string& out, const QString& q)
{
    // Converted to UTF-8 once and then escaped as bytes.
    const std::string s = q.toStdString();
    metin(out, std::string_view(s));
}

// Both product forms share member names, so one template serves both; metin's overloads take
// QString or string_view members.
template <typename Urun>
void yaz(std::string& out, const Urun& u)
{
    // The members in the order Urunler::toJson writes them.
    out.append("{\"u_id\":");
    tamsayi(out, u.u_id);
    out.append(",\"u_tarih\":");
    metin(out, u.u_tarih);
    out.append(",\"u_adi\":");
    metin(out, u.u_adi);
    out.append(",\"u_barkod\":");
    metin(out, u.u_barkod);
    out.append(",\"u_kodu\":");
    metin(out, u.u_kodu);
    out.append(",\"u_miktar\":");
    ondalik(out, u.u_miktar);
    out.append(",\"u_birim\":");
    metin(out, u.u_birim);
    out.append(",\"u_maliyet\":");
    ondalik(out, u.u_maliyet);
    out.append(",\"u_kdv\":");
    tamsayi(out, u.u_kdv);
    out.append(",\"u_doviz\":");
    metin(out, u.u_doviz);
    out.append(",\"u_satis\":");
    ondalik(out, u.u_satis);
    out.append(",\"u_normal_fiyat\":");
    ondalik(out, u.u_satis);
    out.append(",\"u_kampanyali_fiyat\":");
    ondalik(out, u.u_kampanyali_fiyat);
    out.append(",\"u_kategori\":");
    tamsayi(out, u.u_kategori);
    out.append(",\"u_aciklama\":");
    metin(out, u.u_aciklama);
    out.append(",\"u_kullanici\":");
    tamsayi(out, u.u_kullanici);
    out.append(",\"u_iptal\":");
    tamsayi(out, u.u_iptal);
    out.push_back('}');
}

} // namespace

void urunJsonEkle(std::string& out, const Urunler& u) { yaz(out, u); }
void urunJsonEkle(std::string& out, const UrunMetni& u) { yaz(out, u); }

} // namespace vura::server
